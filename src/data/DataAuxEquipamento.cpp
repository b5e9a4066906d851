// Identity of the local computer, of the central computer and the register of computers
// (CONFIG_EQUIPAMENTO, CONFIG_EQUIPAMENTO_PC).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "data/DataAux.h"
#include "data/Sql.h"
#include "host/Configuracao.h"
#include "host/Log.h"
#include "host/TextoBasico.h"
#include "host/Utilitarios.h"
#include "platform/Executavel.h"

namespace tolvik {
namespace {

// Built-in designated serials; the environment may replace them (see Equipamento.h).
constexpr const char* kSeriaisServidorWebPadrao[3] = {"5A3C19E7", "8B0D42F1", "C46E07A9"};
constexpr const char* kSerialTerminalSuportePadrao = "1F9B6D30";

// Passes the text through SemBrancos and then Maiusculas, so serials from the environment, from
// the configuration parameter and from the volume are all compared in the same form.
std::string Normaliza(const std::string& s) { return Maiusculas(SemBrancos(s)); }

// An unset variable yields an empty string, so callers treat "unset" and "set to empty" alike and
// fall back to the built-in values.
std::string Ambiente(const char* nome) {
  const char* v = std::getenv(nome);
  return v ? v : "";
}

// Lookups write no block of their own: only a failure is logged ("=Erro: ...;").
constexpr LogBlock::Opcoes kSemBloco{.erro = FormaErro::Igual, .fecha = false, .soErros = true};

// Reads the current row of the dataset, so the caller must have run a query and checked that it is
// not empty. Servidor is true only when SERVIDOR is exactly 1.
TEquipamentoPC EquipamentoDaLinha(const TDataSet& q) {
  TEquipamentoPC e;
  e.IdEquipamento = static_cast<int>(q.AsInteger("ID_CONFIGEQUIP"));
  e.Servidor = q.AsInteger("SERVIDOR") == 1;
  e.Nome = q.AsString("PC_NOME");
  e.Volume = q.AsString("PC_CODIGO");
  e.IPv4 = q.AsString("PC_IPV4");
  return e;
}

}  // namespace

// Splits the environment list on ',' or ';' and fills the three slots in order. An empty entry
// keeps that slot's default but still moves to the next slot, and entries past the third are
// ignored. For example, "a1,,c3" gives {"A1", default 2, "C3"}. When the variable is unset, the
// only segment is empty, so all three defaults stay.
std::array<std::string, 3> SeriaisServidorWeb() {
  std::array<std::string, 3> r{kSeriaisServidorWebPadrao[0], kSeriaisServidorWebPadrao[1],
                               kSeriaisServidorWebPadrao[2]};
  const std::string lista = Ambiente("TOLVIK_SERIAIS_SERVIDOR_WEB");
  size_t pos = 0, inicio = 0;
  // The loop runs to i == lista.size(), so the last segment, which has no trailing separator, is
  // still taken.
  for (size_t i = 0; i <= lista.size() && pos < r.size(); ++i) {
    if (i == lista.size() || lista[i] == ',' || lista[i] == ';') {
      std::string s = Normaliza(lista.substr(inicio, i - inicio));
      if (!s.empty()) r[pos] = s;
      ++pos;
      inicio = i + 1;
    }
  }
  return r;
}

// A non-empty, normalized environment value replaces the built-in serial; otherwise the default is
// returned.
std::string SerialTerminalSuporte() {
  std::string s = Normaliza(Ambiente("TOLVIK_SERIAL_TERMINAL_SUPORTE"));
  return s.empty() ? kSerialTerminalSuportePadrao : s;
}

// Builds the identity of this machine from its name, IPv4, the volume serial of the executable's
// folder and whether the default DADOS database file exists. It then sets the web-server and
// support-terminal flags and looks up the registered ID. Each value is written to the log block as
// it is found.
TEquipamentoPC TDataAux::EquipamentoPCLocal() {
  LogBlock log("EquipamentoPCLocal");
  TEquipamentoPC r;
  log.guard([&] {
    r.Nome = NomeMaquina();
    log.valor("Nome da máquina", r.Nome);
    r.IPv4 = IPv4Maquina();
    log.valor("IPv4", r.IPv4);
    r.Volume = SerialVolume(platform::PastaExecutavel());
    log.valor("Volume", r.Volume);
    r.Servidor = ExisteArquivo(ArquivoBancoPadrao("DADOS"));
    log.valor("Servidor dados", r.Servidor ? 1 : 0);

    const auto web = SeriaisServidorWeb();
    const std::string suporte = SerialTerminalSuporte();
    const std::string designado = Normaliza(ParametroConfig(chEquipamento));
    const bool temVolume = !r.Volume.empty();
    // The machine is a web server when its volume matches any of the three serials, or when the
    // configured equipment parameter equals the first serial. The second and third serials are
    // matched only through the volume.
    r.ServidorWeb = (temVolume && std::find(web.begin(), web.end(), r.Volume) != web.end()) ||
                    (!designado.empty() && designado == web[0]);
    log.valor("Servidor web", r.ServidorWeb ? 1 : 0);
    // Here the configured parameter and the volume are both checked against the same single
    // support serial.
    r.TerminalSuporte = (temVolume && r.Volume == suporte) || (!designado.empty() && designado == suporte);
    log.valor("Terminal de suporte", r.TerminalSuporte ? 1 : 0);

    // An unreadable volume matches no registered computer.
    r.IdEquipamento = temVolume ? IdEquipamentoPCFromVolume(r.Volume) : 0;
    log.ok();
  });
  return r;
}

// Returns a default-built TEquipamentoPC when the query fails or no row has that ID.
TEquipamentoPC TDataAux::EquipamentoPCFromId(int FIdEquipamento) {
  LogBlock log("EquipamentoPCFromId", kSemBloco);
  return log.guard([&] {
    if (!ConsultaAux("SELECT * FROM CONFIG_EQUIPAMENTO_PC WHERE ID_CONFIGEQUIP = " + SqlInt(FIdEquipamento) + "; ") ||
        qryAux.IsEmpty())
      return TEquipamentoPC{};
    return EquipamentoDaLinha(qryAux);
  });
}

// Returns 0 when the query fails or no computer is registered with that volume code.
int TDataAux::IdEquipamentoPCFromVolume(const std::string& FVolume) {
  LogBlock log("IdEquipamentoPCFromVolume", kSemBloco);
  return log.guard([&] {
    if (!ConsultaAux("SELECT * FROM CONFIG_EQUIPAMENTO_PC WHERE PC_CODIGO = " + QuotedStr(FVolume) + "; ") ||
        qryAux.IsEmpty())
      return 0;
    return static_cast<int>(qryAux.AsInteger("ID_CONFIGEQUIP"));
  });
}

// Several rows may have SERVIDOR = 1. The descending order makes the first row, and so the result,
// the one with the highest ID. Returns 0 when none exists.
int TDataAux::IdEquipamentoPCServidor() {
  LogBlock log("IdEquipamentoPCServidor", kSemBloco);
  return log.guard([&] {
    if (!ConsultaAux("SELECT * FROM CONFIG_EQUIPAMENTO_PC WHERE SERVIDOR = 1 ORDER BY ID_CONFIGEQUIP DESC; ") ||
        qryAux.IsEmpty())
      return 0;
    return static_cast<int>(qryAux.AsInteger("ID_CONFIGEQUIP"));
  });
}

// Unlike the other lookups, this one logs its own block. When no server row exists, the ID 0 is
// passed on to EquipamentoPCFromId unchanged.
TEquipamentoPC TDataAux::EquipamentoPCCentral() {
  LogBlock log("EquipamentoPCCentral", {.erro = FormaErro::Igual});
  return log.guard([&] {
    const int id = IdEquipamentoPCServidor();
    log.valor("FEquipIdent", id);
    TEquipamentoPC r = EquipamentoPCFromId(id);
    log.ok();
    return r;
  });
}

// Inserts or updates the local computer's register, keyed by the volume code. It returns false
// only when there is no open connection. The results of the ExecutaAux calls are not checked, so a
// failed write still ends in true.
bool TDataAux::VerificaRegistroEquipamento(const TEquipamentoPC& FEquipamento) {
  LogBlock log("VerificaRegistroEquipamento", kSemBloco);
  return log.guard([&] {
    AdicionaLog("-Verifica registro do equipamento;");
    if (!qryAux.Connection || !qryAux.Connection->Connected()) {
      AdicionaLog("-Sem conexão ao banco de dados;");
      return false;
    }
    const std::string nome = QuotedStr(FEquipamento.Nome);
    const std::string volume = QuotedStr(FEquipamento.Volume);
    const std::string ipv4 = QuotedStr(FEquipamento.IPv4);
    const std::string servidor = FEquipamento.Servidor ? "1" : "0";
    if (ConsultaAux("SELECT ID_CONFIGEQUIP FROM CONFIG_EQUIPAMENTO_PC WHERE PC_CODIGO = " + volume + "; ") &&
        !qryAux.IsEmpty()) {
      AdicionaLog("-Atualiza registro do equipamento;");
      // The ID is taken from qryAux before any ExecutaAux call, because PesqFieldNameFromGridName
      // shows that ExecutaAux prepares statements on qryAux itself and would replace this row.
      const std::string id = SqlInt(qryAux.AsInteger("ID_CONFIGEQUIP"));
      AdicionaLog("-Identificador do equipamento = " + id + ";");
      // Both tables are updated under the same ID. The computer's name goes to DESCRICAO in
      // CONFIG_EQUIPAMENTO as well as to PC_NOME.
      ExecutaAux("UPDATE CONFIG_EQUIPAMENTO SET DESCRICAO = " + nome + " WHERE ID_CONFIGEQUIP = " + id + "; ");
      ExecutaAux("UPDATE CONFIG_EQUIPAMENTO_PC SET SERVIDOR = " + servidor + ", PC_NOME = " + nome +
                 ", PC_CODIGO = " + volume + ", PC_IPV4 = " + ipv4 + " WHERE ID_CONFIGEQUIP = " + id + "; ");
    } else {
      AdicionaLog("-Cria novo registro para o equipamento;");
      // A new ID is taken from the GEN_ID_CONFIGEQUIP generator. The CONFIG_EQUIPAMENTO row is
      // inserted before the CONFIG_EQUIPAMENTO_PC row that shares its ID, with TP_EQUIPAMENTO and
      // ATIVO both set to 1.
      const std::string id = SqlInt(NovoID("GEN_ID_CONFIGEQUIP", 1));
      AdicionaLog("-Identificador do equipamento = " + id + ";");
      ExecutaAux("INSERT INTO CONFIG_EQUIPAMENTO (ID_CONFIGEQUIP,TP_EQUIPAMENTO,DESCRICAO,ATIVO) VALUES (" + id +
                 ",1," + nome + ",1); ");
      ExecutaAux("INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP,SERVIDOR,PC_NOME,PC_CODIGO,PC_IPV4) VALUES (" +
                 id + "," + servidor + "," + nome + "," + volume + "," + ipv4 + "); ");
    }
    AdicionaLog("Verificação de registro do equipamento realizada com sucesso;");
    return true;
  });
}

}  // namespace tolvik
