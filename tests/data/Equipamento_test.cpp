/*
 * Tests how TDataAux builds and stores this computer's equipment record against a test database
 * set up by AmbienteDados. The local record's name, IPv4 and volume serial are read from the
 * machine, and its data-server flag is read from the file system. Its web-server and
 * support-terminal roles come from environment variables and Config.ini. The record is matched to
 * a CONFIG_EQUIPAMENTO_PC row by volume. The fixture connects and prepares the module before each
 * test, Registra inserts rows directly, and limpaLog is called before a step whose log lines are
 * checked. Tests that need the volume serial skip when it cannot be read.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "data/DataAux.h"
#include "host/Utilitarios.h"
#include "support/AmbienteDados.h"

namespace tolvik {
namespace {

using teste::AmbienteDados;

// Sets an environment variable for the scope of a test and restores the previous value.
class VariavelAmbiente {
 public:
  // The previous value is kept only when the variable existed, so the destructor can choose
  // between restoring it and removing the variable.
  VariavelAmbiente(const char* nome, const std::string& valor) : nome_(nome) {
    if (const char* v = std::getenv(nome)) anterior_ = v;
    ::setenv(nome, valor.c_str(), 1);
  }
  ~VariavelAmbiente() {
    // When guards for the same variable overlap in one scope, they are destroyed in reverse order,
    // so the value from before the outermost guard is what remains.
    if (anterior_) ::setenv(nome_, anterior_->c_str(), 1);
    else ::unsetenv(nome_);
  }

 private:
  // Holds the pointer as passed, not a copy, so the caller's string must outlive the guard; the
  // tests pass string literals.
  const char* nome_;
  std::optional<std::string> anterior_;
};

class EquipamentoTest : public ::testing::Test {
 protected:
  // A failed preparation stops the test here, so no test body runs without a prepared module.
  void SetUp() override {
    amb.Conecta();
    ASSERT_TRUE(aux.PreparaModulo(amb.Conexoes(), 1));
  }
  void Registra(int id, int servidor, const std::string& nome, const std::string& volume) {
    amb.Sql("INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP,SERVIDOR,PC_NOME,PC_CODIGO,PC_IPV4) VALUES (" +
            std::to_string(id) + "," + std::to_string(servidor) + ",'" + nome + "','" + volume + "','10.0.0." +
            std::to_string(id) + "')");
  }
  AmbienteDados amb;
  TDataAux aux;
};

TEST_F(EquipamentoTest, LocalLeSistemaEIdentificaPeloVolume) {
  // Appending an empty component gives the program folder with a trailing separator, and the
  // expected serial comes from the same SerialVolume call the code under test is compared with.
  const std::string volume = SerialVolume((amb.inst.app() / "").string());
  if (volume.empty()) GTEST_SKIP() << "volume serial not readable here";
  ASSERT_EQ(volume.size(), 8u);

  // Not registered yet: identifier 0; the database file beside the program makes it a data server.
  TEquipamentoPC e = aux.EquipamentoPCLocal();
  // With no matching row in the table, the identifier stays 0.
  EXPECT_EQ(e.IdEquipamento, 0);
  EXPECT_EQ(e.Nome, NomeMaquina());
  EXPECT_EQ(e.IPv4, IPv4Maquina());
  EXPECT_EQ(e.Volume, volume);
  EXPECT_TRUE(e.Servidor);
  EXPECT_FALSE(e.ServidorWeb);
  EXPECT_FALSE(e.TerminalSuporte);

  // Row 3's volume differs from this computer's, so only row 7 can match; both rows are stored
  // with SERVIDOR 0.
  Registra(3, 0, "OUTRO", "00000000");
  Registra(7, 0, "ESTE", volume);
  // Clearing the log here means the checks below see only what the second EquipamentoPCLocal call
  // wrote.
  amb.inst.limpaLog();
  e = aux.EquipamentoPCLocal();
  EXPECT_EQ(e.IdEquipamento, 7);
  // The flag of the local record comes from the file system, not from the table.
  EXPECT_TRUE(e.Servidor);
  const std::string log = amb.Log();
  for (const std::string& linha : std::vector<std::string>{"EquipamentoPCLocal:", "-Nome da máquina = " + e.Nome + ";", "-IPv4 = " + e.IPv4 + ";",
        "-Volume = " + volume + ";", "-Servidor dados = 1;", "-Servidor web = 0;", "-Terminal de suporte = 0;",
        "-EquipamentoPCLocal = OK;", "EquipamentoPCLocal;"})
    EXPECT_NE(log.find(linha), std::string::npos) << linha;

  // PreparaModulo keeps this computer.
  ASSERT_TRUE(aux.PreparaModulo(amb.Conexoes(), 1));
  EXPECT_EQ(aux.Equipamento().IdEquipamento, 7);
  EXPECT_EQ(aux.Equipamento().Volume, volume);
}

TEST_F(EquipamentoTest, ServidorCentralEhOMaiorIdentificadorMarcado) {
  // An empty table yields identifier 0 and an empty name, and the lookup still logs success.
  amb.inst.limpaLog();
  TEquipamentoPC c = aux.EquipamentoPCCentral();
  EXPECT_EQ(c.IdEquipamento, 0);
  EXPECT_TRUE(c.Nome.empty());
  EXPECT_NE(amb.Log().find("-FEquipIdent = 0;"), std::string::npos);
  EXPECT_NE(amb.Log().find("-EquipamentoPCCentral = OK;"), std::string::npos);

  // Rows 4 and 9 are marked as servers and 12 is not, so 9 is expected even though 12 is the
  // highest identifier.
  Registra(4, 1, "SRV-A", "0000ABCD");
  Registra(9, 1, "SRV-B", "0012EF00");
  Registra(12, 0, "CAIXA", "11111111");
  EXPECT_EQ(aux.IdEquipamentoPCServidor(), 9);
  c = aux.EquipamentoPCCentral();
  EXPECT_EQ(c.IdEquipamento, 9);
  EXPECT_EQ(c.Nome, "SRV-B");
  EXPECT_EQ(c.Volume, "0012EF00");  // leading zeros kept
  EXPECT_EQ(c.IPv4, "10.0.0.9");
  EXPECT_TRUE(c.Servidor);
  EXPECT_FALSE(c.ServidorWeb);
  EXPECT_FALSE(c.TerminalSuporte);

  // An unknown identifier or volume gives an empty record or 0 rather than failing.
  EXPECT_EQ(aux.EquipamentoPCFromId(12).Servidor, false);
  EXPECT_EQ(aux.EquipamentoPCFromId(99).IdEquipamento, 0);
  EXPECT_EQ(aux.IdEquipamentoPCFromVolume("0000ABCD"), 4);
  EXPECT_EQ(aux.IdEquipamentoPCFromVolume("FFFFFFFF"), 0);
  // A quote in the volume is a value, never part of the statement.
  EXPECT_EQ(aux.IdEquipamentoPCFromVolume("' OR '1'='1"), 0);
}

TEST_F(EquipamentoTest, SeriaisDesignadosEConfigIni) {
  const std::string volume = SerialVolume((amb.inst.app() / "").string());
  if (volume.empty()) GTEST_SKIP() << "volume serial not readable here";

  // This computer's own serial among the web-server serials (any position).
  {
    // The list may have spaces after commas, and this computer's serial sits in the middle entry.
    VariavelAmbiente web("TOLVIK_SERIAIS_SERVIDOR_WEB", "AAAAAAAA, " + volume + ",CCCCCCCC");
    TEquipamentoPC e = aux.EquipamentoPCLocal();
    EXPECT_TRUE(e.ServidorWeb);
    EXPECT_FALSE(e.TerminalSuporte);
  }
  {
    VariavelAmbiente sup("TOLVIK_SERIAL_TERMINAL_SUPORTE", volume);
    TEquipamentoPC e = aux.EquipamentoPCLocal();
    EXPECT_FALSE(e.ServidorWeb);
    EXPECT_TRUE(e.TerminalSuporte);
  }

  // Config.ini [EQUIPAMENTO] Equipamento gives another computer a designated role: only the first
  // web-server serial counts; the support serial makes a support terminal, not a web server.
  VariavelAmbiente web("TOLVIK_SERIAIS_SERVIDOR_WEB", "AAAAAAAA,BBBBBBBB,CCCCCCCC");
  VariavelAmbiente sup("TOLVIK_SERIAL_TERMINAL_SUPORTE", "DDDDDDDD");
  // BBBBBBBB is the second web-server serial, so it gives no role; an empty value gives neither
  // flag.
  struct Caso {
    std::string valor;
    bool web, suporte;
  } casos[] = {
      {"AAAAAAAA", true, false}, {"BBBBBBBB", false, false}, {"DDDDDDDD", false, true}, {"", false, false}};
  for (const auto& c : casos) {
    // Config.ini is rewritten on each pass, so each case sees only its own value.
    amb.EscreveConfig("[EQUIPAMENTO]\nEquipamento=" + c.valor + "\n");
    TEquipamentoPC e = aux.EquipamentoPCLocal();
    EXPECT_EQ(e.ServidorWeb, c.web) << c.valor;
    EXPECT_EQ(e.TerminalSuporte, c.suporte) << c.valor;
  }
  // The variable is split on commas, and index 1 is the second entry.
  EXPECT_EQ(SeriaisServidorWeb()[1], "BBBBBBBB");
  EXPECT_EQ(SerialTerminalSuporte(), "DDDDDDDD");
}

TEST_F(EquipamentoTest, VerificaRegistroCriaEDepoisAtualiza) {
  // Identifier 0 and Servidor true; the quote in the name checks that text values are passed as
  // data.
  TEquipamentoPC e{0, "PC d'Ana", "192.168.0.10", "0A0B0C0D", true, false, false};
  amb.inst.limpaLog();
  ASSERT_TRUE(aux.VerificaRegistroEquipamento(e));
  const std::string id = amb.Valor("SELECT ID_CONFIGEQUIP FROM CONFIG_EQUIPAMENTO_PC WHERE PC_CODIGO = '0A0B0C0D'");
  ASSERT_FALSE(id.empty());
  // The new key equals the generator's current value, so it was drawn from GEN_ID_CONFIGEQUIP.
  EXPECT_EQ(id, amb.Valor("SELECT GEN_ID(GEN_ID_CONFIGEQUIP, 0) FROM RDB$DATABASE"));
  EXPECT_EQ(amb.Valor("SELECT DESCRICAO FROM CONFIG_EQUIPAMENTO WHERE ID_CONFIGEQUIP = " + id), "PC d'Ana");
  EXPECT_EQ(amb.Valor("SELECT TP_EQUIPAMENTO || '/' || ATIVO FROM CONFIG_EQUIPAMENTO WHERE ID_CONFIGEQUIP = " + id),
            "1/1");
  std::string log = amb.Log();
  for (const std::string& linha : std::vector<std::string>{"-Verifica registro do equipamento;", "-Cria novo registro para o equipamento;",
                                  "-Identificador do equipamento = " + id + ";",
                                  "Verificação de registro do equipamento realizada com sucesso;"})
    EXPECT_NE(log.find(linha), std::string::npos) << linha;

  TEquipamentoPC lido = aux.EquipamentoPCFromId(std::stoi(id));
  EXPECT_EQ(lido.Nome, "PC d'Ana");
  EXPECT_EQ(lido.IPv4, "192.168.0.10");
  EXPECT_TRUE(lido.Servidor);

  // Same volume again: the rows are updated in place.
  e.Nome = "Caixa 2'; DELETE FROM CONFIG_EQUIPAMENTO; --";
  e.IPv4 = "192.168.0.11";
  e.Servidor = false;
  amb.inst.limpaLog();
  ASSERT_TRUE(aux.VerificaRegistroEquipamento(e));
  EXPECT_NE(amb.Log().find("-Atualiza registro do equipamento;"), std::string::npos);
  // A single row after the second call shows the update matched by volume instead of inserting.
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM CONFIG_EQUIPAMENTO_PC"), "1");
  EXPECT_EQ(amb.Valor("SELECT DESCRICAO FROM CONFIG_EQUIPAMENTO WHERE ID_CONFIGEQUIP = " + id), e.Nome);
  lido = aux.EquipamentoPCFromId(std::stoi(id));
  EXPECT_EQ(lido.Nome, e.Nome);
  EXPECT_EQ(lido.IPv4, "192.168.0.11");
  EXPECT_FALSE(lido.Servidor);
}

// Without PreparaModulo there is no connection: registration fails and logs this, and the lookups
// return 0 or empty records.
TEST(Equipamento, SemConexaoNaoRegistraEConsultasDaoVazio) {
  teste::Instalacao inst;
  TDataAux aux;  // not prepared: no connection
  TEquipamentoPC e{0, "PC", "10.0.0.1", "12345678", false, false, false};
  EXPECT_FALSE(aux.VerificaRegistroEquipamento(e));
  EXPECT_NE(inst.textoLog().find("-Sem conexão ao banco de dados;"), std::string::npos);
  EXPECT_EQ(aux.IdEquipamentoPCServidor(), 0);
  EXPECT_EQ(aux.EquipamentoPCFromId(1).IdEquipamento, 0);
  // No database file below the program folder's parent: not a data server.
  TEquipamentoPC local = aux.EquipamentoPCLocal();
  EXPECT_FALSE(local.Servidor);
  EXPECT_EQ(local.IdEquipamento, 0);
  EXPECT_NE(inst.textoLog().find("-Servidor dados = 0;"), std::string::npos);
}

// Databases elsewhere (Config.ini points at them) and no Base/DADOS.FDB: a computer registered
// with SERVIDOR = 1 is still not a data server locally.
TEST(Equipamento, SemBancoLocalServidorFalsoMesmoRegistradoComoServidor) {
  // The databases are copied to Remoto and the local DADOS.FDB is deleted. Config.ini then points
  // both connections at the copies, adding a password line only in server mode.
  AmbienteDados amb;
  const auto outra = amb.inst.raiz() / "Remoto";
  teste::CopiaBancos(outra);
  std::filesystem::remove(amb.inst.base() / "DADOS.FDB");
  const std::string senha = teste::ModoServidor() ? "Password=" + teste::SenhaServidor() + "\n" : "";
  amb.inst.escreveArquivo(amb.inst.app() / "Config.ini",
                          "[DADOS]\nDatabase=" + teste::ConexaoBanco(outra / "DADOS.FDB") + "\n" + senha +
                              "\n[XML]\nDatabase=" + teste::ConexaoBanco(outra / "XML.FDB") + "\n" + senha);
  amb.Conecta();
  TDataAux aux;
  ASSERT_TRUE(aux.PreparaModulo(amb.Conexoes(), 1));
  EXPECT_FALSE(aux.Equipamento().Servidor);

  const std::string volume = SerialVolume((amb.inst.app() / "").string());
  if (volume.empty()) GTEST_SKIP() << "volume serial not readable here";
  ASSERT_TRUE(aux.VerificaRegistroEquipamento({0, "SRV", "10.0.0.1", volume, true, false, false}));
  TEquipamentoPC local = aux.EquipamentoPCLocal();
  // The row is found by volume, but the local flag still comes from the missing file. The stored
  // row stays a server, so it is also the central one.
  EXPECT_GT(local.IdEquipamento, 0);
  EXPECT_FALSE(local.Servidor);
  EXPECT_TRUE(aux.EquipamentoPCFromId(local.IdEquipamento).Servidor);
  EXPECT_EQ(aux.EquipamentoPCCentral().IdEquipamento, local.IdEquipamento);
}

}  // namespace
}  // namespace tolvik
