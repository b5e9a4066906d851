// --status: what the service of this program folder has to do today, what it did last, and the
// end of today's log; --tsv gives the same as tab-separated rows.

#include <algorithm>
#include <cstdio>
#include <functional>

#include "data/ConexoesComando.h"
#include "data/Componentes.h"
#include "data/DataAux.h"
#include "data/Sql.h"
#include "host/Codificacao.h"
#include "host/DataHora.h"
#include "host/Log.h"
#include "platform/Arquivos.h"
#include "platform/Executavel.h"
#include "service/Opcoes.h"
#include "service/Status.h"

namespace tolvik {
namespace {

constexpr std::size_t kLinhasLog = 20;
// Only the last 64 KiB of today's log are read, so the cost stays bounded however large the file
// grows; if those bytes hold fewer than kLinhasLog whole lines, fewer lines come back.
constexpr std::uint64_t kCaudaLog = 64 * 1024;

// The retry throttle of the execution run: admitted now, and from when on otherwise.
constexpr const char* kSqlTarefasHoje =
    "SELECT v.ID_AGENDAMENTO, v.TIPO_TAREFA, v.COMANDO, v.AGENDAMENTO, COALESCE(v.TENTATIVAS,0) AS TENTATIVAS, "
    "v.EXECUCAO, "
    "(SELECT FIRST 1 p.VSTRING FROM TAREFA_AGENDAMENTO_PARAMETRO p WHERE p.ID_AGENDAMENTO = v.ID_AGENDAMENTO "
    "AND p.NOME = 'ARQUIVO') AS ARQUIVO, "
    "IIF(COALESCE(v.TENTATIVAS,0) < ((1+TRUNC(DATEDIFF(MINUTE,COALESCE(v.TENTATIVA,v.AGENDAMENTO),CURRENT_TIMESTAMP)/60))*3), "
    "1, 0) AS ADMITIDA, "
    "DATEADD(MINUTE, IIF(COALESCE(v.TENTATIVAS,0) < 3, -59, 60*TRUNC(COALESCE(v.TENTATIVAS,0)/3)), "
    "COALESCE(v.TENTATIVA,v.AGENDAMENTO)) AS PROXIMA "
    "FROM VIEW_GRID_AGENDAMENTO v WHERE (CAST(v.AGENDAMENTO AS DATE) = CURRENT_DATE) AND (v.ID_EQUIPAMENTO = ";

// Unlike kSqlTarefasHoje this has no date filter, so it covers every schedule entry of the
// computer; the LEFT JOIN keeps commands with no execution row, whose TENTATIVA is then null. The
// caller appends the id and the GROUP BY.
constexpr const char* kSqlUltimas =
    "SELECT a.COMANDO, MAX(e.DATAHORA) AS TENTATIVA, MAX(a.EXECUCAO) AS EXECUCAO "
    "FROM TAREFA_AGENDAMENTO a LEFT JOIN TAREFA_AGENDAMENTO_EXECUCAO e ON e.ID_AGENDAMENTO = a.ID_AGENDAMENTO "
    "WHERE a.ID_EQUIPAMENTO = ";

// An empty date prints as "-" in the text report and as an empty field in TSV, so a reader of the
// rows finds no value rather than a dash.
std::string Hora(TDateTime d) { return DataHoraVazia(d) ? "-" : FormataDataHora("hh:nn", d); }
std::string Momento(TDateTime d) { return DataHoraVazia(d) ? "-" : FormataDataHora("dd/MM/yyyy hh:nn:ss", d); }
std::string MomentoTsv(TDateTime d) { return DataHoraVazia(d) ? "" : FormataDataHora("yyyy-MM-dd hh:nn:ss", d); }

// Tabs and line breaks would break a row.
std::string CampoTsv(std::string s) {
  std::replace_if(s.begin(), s.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return s;
}

// Pads a cell to `largura` characters and adds one separating space; longer text is not cut, so it
// pushes the following cells to the right.
std::string Coluna(std::string s, std::size_t largura) {
  std::size_t n = 0;
  // Counting every byte except UTF-8 continuation bytes (10xxxxxx) counts code points: "SITUAÇÃO"
  // has 10 bytes but n = 8, so width 23 appends 15 spaces.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  if (n < largura) s.append(largura - n, ' ');
  return s + " ";
}

}  // namespace

// Opens today's log, reads its last kCaudaLog bytes at once and splits them into lines; a failed
// open or a nonzero result of LeNaPosicao yields no lines at all.
std::vector<std::string> UltimasLinhasLog(std::size_t quantas) {
  std::error_code ec;
  std::uint64_t tamanho = 0;
  platform::DescritorArquivo fd = platform::AbreParaLeitura(ArquivoLog(Agora()), ec, &tamanho);
  if (ec) return {};
  // Example: a 100000-byte log gives inicio = 100000 - 65536 = 34464 and a 65536-byte read; a log
  // of 64 KiB or less is read whole from 0.
  const std::uint64_t inicio = tamanho > kCaudaLog ? tamanho - kCaudaLog : 0;
  std::string bruto(tamanho - inicio, '\0');
  if (!bruto.empty() && platform::LeNaPosicao(fd.Fd(), bruto.data(), bruto.size(), inicio)) return {};
  std::vector<std::string> linhas;
  std::size_t pos = 0;
  // A read that starts mid-file begins inside a line, so everything up to the first newline is
  // dropped; a tail with no newline at all yields nothing.
  if (inicio > 0) pos = bruto.find('\n') == std::string::npos ? bruto.size() : bruto.find('\n') + 1;  // partial line
  while (pos < bruto.size()) {
    std::size_t fim = bruto.find('\n', pos);
    if (fim == std::string::npos) fim = bruto.size();
    std::string l = bruto.substr(pos, fim - pos);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    linhas.push_back(Win1252ParaUtf8(l));
    // A file ending in '\n' sets pos to the size here and ends the loop, so no empty last line is
    // added; empty lines inside are kept.
    pos = fim + 1;
  }
  if (linhas.size() > quantas) linhas.erase(linhas.begin(), linhas.end() - static_cast<std::ptrdiff_t>(quantas));
  return linhas;
}

// Fills TStatus in stages: log tail, this computer's equipment, then the two queries; any
// exception ends the reading with its message in Erro.
TStatus LeStatus() {
  TStatus s;
  s.Log = UltimasLinhasLog(kLinhasLog);  // before this command's own connection lines
  TConexoesComando conexoes;
  try {
    conexoes.Abre();
    TDataAux aux;
    if (!aux.PreparaModulo(conexoes.Conexoes(), 1)) {
      s.Erro = "módulo de dados não preparado (veja o log)";
      return s;
    }
    s.Equipamento = aux.EquipamentoPCLocal();
    const std::string equip = std::to_string(s.Equipamento.IdEquipamento);

    TSQLQuery q{"QryStatus"};
    q.Connection = &conexoes.xCon;
    // The ')' closes the parenthesis left open at the end of kSqlTarefasHoje; ordering by id after
    // the time keeps entries of the same minute in a fixed order.
    q.SQL = std::string(kSqlTarefasHoje) + equip + ") ORDER BY v.AGENDAMENTO ASC, v.ID_AGENDAMENTO ASC";
    q.Open();
    const TDateTime amanha = Hoje() + std::chrono::days(1);
    for (q.First(); !q.Eof(); q.Next()) {
      TEntradaStatus e;
      e.Id = q.AsInteger("ID_AGENDAMENTO");
      e.Tipo = q.AsString("TIPO_TAREFA");
      e.Comando = q.AsString("COMANDO");
      e.Arquivo = q.AsString("ARQUIVO");
      e.Agendamento = q.AsDateTime("AGENDAMENTO");
      e.Tentativas = q.AsInteger("TENTATIVAS");
      e.Execucao = q.IsNull("EXECUCAO") ? DataHoraZero : q.AsDateTime("EXECUCAO");
      // An executed entry is reported as such whatever its attempts; the throttle columns decide
      // only for entries not yet executed.
      if (!DataHoraVazia(e.Execucao)) {
        e.Situacao = "executada";
      } else if (q.AsInteger("ADMITIDA") == 1) {
        e.Situacao = "pendente";
      } else {
        e.Proxima = q.AsDateTime("PROXIMA");
        // Example: 3 attempts, the last at 10:30, read at 11:00: 3 < (1+0)*3 fails and PROXIMA =
        // 10:30 + 60*1 = 11:30, so "aguardando"; a PROXIMA at or past Hoje() plus one day cannot
        // come today.
        e.Situacao = e.Proxima >= amanha ? "sem nova tentativa hoje" : "aguardando";
      }
      s.Entradas.push_back(std::move(e));
    }
    // Closed before the SQL is replaced so the same query object can be opened with the second
    // statement.
    q.Close();
    q.SQL = std::string(kSqlUltimas) + equip + " GROUP BY a.COMANDO ORDER BY a.COMANDO";
    q.Open();
    for (q.First(); !q.Eof(); q.Next())
      s.Ultimas.push_back({q.AsString("COMANDO"), q.IsNull("TENTATIVA") ? DataHoraZero : q.AsDateTime("TENTATIVA"),
                           q.IsNull("EXECUCAO") ? DataHoraZero : q.AsDateTime("EXECUCAO")});
    // Reached only if both queries read through; an exception from any step above leaves BancosOk
    // false.
    s.BancosOk = true;
  } catch (const std::exception& e) {
    s.Erro = e.what();
  } catch (...) {
    s.Erro = "erro desconhecido";
  }
  conexoes.Fecha();
  return s;
}

std::string FormataStatus(const TStatus& s, bool tsv) {
  std::string r;
  if (tsv) {
    auto linha = [&](std::initializer_list<std::string> campos) {
      bool primeiro = true;
      for (const auto& c : campos) {
        r += (primeiro ? "" : "\t") + CampoTsv(c);
        primeiro = false;
      }
      r += "\n";
    };
    linha({"bancos", s.BancosOk ? "ok" : "falha", MascaraSegredos(s.Erro)});
    // The equipamento row needs BancosOk, but the tarefa and ultima rows below are written
    // whatever its value, so entries read before a later failure still appear in TSV while the
    // text report hides them.
    if (s.BancosOk)
      linha({"equipamento", std::to_string(s.Equipamento.IdEquipamento), s.Equipamento.Nome, s.Equipamento.Volume});
    for (const auto& e : s.Entradas)
      linha({"tarefa", std::to_string(e.Id), e.Tipo, e.Comando, e.Arquivo, MomentoTsv(e.Agendamento),
             std::to_string(e.Tentativas), e.Situacao, MomentoTsv(e.Proxima), MomentoTsv(e.Execucao)});
    for (const auto& u : s.Ultimas) linha({"ultima", u.Comando, MomentoTsv(u.Tentativa), MomentoTsv(u.Execucao)});
    for (const auto& l : s.Log) linha({"log", l});
    return r;
  }
  r += "TolvikSvcArquivo em " + platform::PastaExecutavel() + "\n";
  if (!s.BancosOk) {
    r += "Bancos de dados: sem resposta: " + MascaraSegredos(s.Erro) + "\n";
  } else {
    r += "Bancos de dados: OK; equipamento " + std::to_string(s.Equipamento.IdEquipamento) + " (" +
         s.Equipamento.Nome + ", volume " + s.Equipamento.Volume + ")\n";
    r += "\nTarefas de hoje deste equipamento:\n";
    if (s.Entradas.empty()) r += "  nenhuma\n";
    else
      r += "  " + Coluna("ID", 6) + Coluna("TIPO", 14) + Coluna("COMANDO", 26) + Coluna("ARQUIVO", 16) +
           Coluna("HORA", 5) + Coluna("TENT.", 5) + Coluna("SITUAÇÃO", 23) + "PRÓXIMA\n";
    for (const auto& e : s.Entradas)
      r += "  " + Coluna(std::to_string(e.Id), 6) + Coluna(e.Tipo, 14) + Coluna(e.Comando, 26) +
           Coluna(e.Arquivo.empty() ? "-" : e.Arquivo, 16) + Coluna(Hora(e.Agendamento), 5) +
           Coluna(std::to_string(e.Tentativas), 5) + Coluna(e.Situacao, 23) +
           (e.Situacao == "executada" ? "às " + Hora(e.Execucao)
            : e.Situacao == "pendente" ? "agora"
                                       : Hora(e.Proxima)) +
           "\n";
    r += "\nÚltima execução de cada comando:\n";
    if (s.Ultimas.empty()) r += "  nenhuma\n";
    else r += "  " + Coluna("COMANDO", 26) + Coluna("ÚLTIMA TENTATIVA", 19) + "ÚLTIMA CONCLUSÃO\n";
    for (const auto& u : s.Ultimas)
      r += "  " + Coluna(u.Comando, 26) + Coluna(Momento(u.Tentativa), 19) + Momento(u.Execucao) + "\n";
  }
  // The log section follows in both outcomes, since reading the log needs no database.
  r += "\nLog de hoje (" + ArquivoLog(Agora()) + "), últimas linhas:\n";
  if (s.Log.empty()) r += "  (vazio ou inexistente)\n";
  for (const auto& l : s.Log) r += "  " + l + "\n";
  return r;
}

// Exit codes: 2 for any option other than --tsv, 1 when the databases did not answer, 0 otherwise;
// the report goes to stdout in both of the last two cases.
int ComandoStatus(const std::vector<std::string>& args) {
  bool tsv = false;
  for (const auto& a : args) {
    if (a == "--tsv") {
      tsv = true;
      continue;
    }
    std::fprintf(stderr, "Opção desconhecida para --status: %s\n", a.c_str());
    return 2;
  }
  const TStatus s = LeStatus();
  const std::string texto = FormataStatus(s, tsv);
  std::fwrite(texto.data(), 1, texto.size(), stdout);
  // Flushed before the stderr line so a terminal shows the report before the error.
  std::fflush(stdout);
  if (!s.BancosOk) std::fprintf(stderr, "Bancos de dados sem resposta: %s\n", MascaraSegredos(s.Erro).c_str());
  return s.BancosOk ? 0 : 1;
}

}  // namespace tolvik
