// Verification rules for the telephone check, the monthly closing, the annual
// inventory reminder and notifications, on a central computer and on another one.
#include "backup/TarefasBackup.h"
#include "messaging/TarefasMensagem.h"
#include "reports/TarefasFechamento.h"
#include "tasks/VerificacaoTarefas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "data/Sql.h"
#include "host/Utilitarios.h"
#include "support/AmbienteDados.h"

namespace tolvik {
namespace {

using teste::AmbienteDados;

// Configuration id of the equipment row inserted in SetUp; every registered entry carries it as
// its first field, hence the leading "3|".
constexpr int kEquipamento = 3;

// Wraps the text as a full log line, ": " before it and CRLF after, so Contem only matches text
// that ends a line.
std::string Linha(const std::string& texto) { return ": " + texto + "\r\n"; }

// The first day of the previous month, as the rules compute it from today.
TDateTime MesAnterior() {
  // Subtracting one month from a year_month wraps January into the previous December, e.g. January
  // 2026 gives 1 December 2025.
  const auto ymd = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(Hoje())};
  const auto m = std::chrono::year_month{ymd.year(), ymd.month()} - std::chrono::months{1};
  return MontaDataHora(static_cast<int>(m.year()), static_cast<unsigned>(m.month()), 1);
}

int AnoAtual() {
  return static_cast<int>(std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(Hoje())}.year());
}

class VerificacaoTest : public ::testing::Test {
 protected:
  // "Base" holds the databases treated as this computer's own; OutroComputadorTest passes "Rede"
  // to be seen as another computer.
  explicit VerificacaoTest(const char* pastaBancos = "Base") : amb(teste::Acesso::Padrao, "TolvikSvcArquivo", pastaBancos) {}

  void SetUp() override {
    // The equipment row's PC_CODIGO is the volume serial of the app folder, which is how the
    // module finds its own row; without a readable serial nothing could match, so the test is
    // skipped.
    const std::string volume = SerialVolume((amb.inst.app() / "").string());
    if (volume.empty()) GTEST_SKIP() << "volume serial not readable here";
    // SERVIDOR = 1 marks this computer as the central one, which every rule requires.
    amb.Sql("INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP, SERVIDOR, PC_NOME, PC_CODIGO, PC_IPV4) VALUES (" +
            std::to_string(kEquipamento) + ", 1, 'CAIXA', " + QuotedStr(volume) + ", '10.0.0.3')");
    amb.Conecta();
    ASSERT_TRUE(dm.PreparaModulo(amb.Conexoes()));
    // The module must have resolved the inserted row, or the rules would be judged against some
    // other equipment.
    ASSERT_EQ(dm.DataBase().Equipamento().IdEquipamento, kEquipamento);
    // Clearing the log here leaves only the lines of the test itself.
    amb.inst.limpaLog();
  }

 public:
  void Parametro(const std::string& nome, const std::string& valor) {
    // Deleting first keeps one row per parameter even when a test sets the same one twice.
    amb.Sql("DELETE FROM CONFIG_PARAMETRO WHERE PARAMETRO = " + QuotedStr(nome));
    amb.Sql("INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR, DESCRICAO) VALUES (" + QuotedStr(nome) + ", " +
            QuotedStr(valor) + ", " + QuotedStr(nome) + ")");
  }
  void Marca(const std::string& chave) {
    // Rules read these registry keys as markers that a check or command has already run.
    amb.Sql("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES (" + QuotedStr(chave) + ")");
  }
  bool TemMarca(const std::string& chave) {
    return amb.Valor("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO = " + QuotedStr(chave)) != "0";
  }
  // Entries of a command as "computer|kind|today?|parameter", in registration order.
  std::vector<std::string> Entradas(TComando comando) {
    std::vector<std::string> v;
    // Each entry is the equipment id, the schedule kind, whether it is scheduled for today, and
    // the first parameter's integer or else its date, or "-" when it has no parameter.
    for (const auto& l :
         amb.Sql("SELECT a.ID_EQUIPAMENTO || '|' || a.TIPO || '|' || TRIM(IIF(CAST(a.AGENDAMENTO AS DATE) = "
                 "CURRENT_DATE, 'hoje', 'outro dia')) || '|' || COALESCE((SELECT FIRST 1 COALESCE(CAST(p.VINTEGER AS "
                 "VARCHAR(20)), CAST(p.VDATE AS VARCHAR(20))) FROM TAREFA_AGENDAMENTO_PARAMETRO p WHERE "
                 "p.ID_AGENDAMENTO = a.ID_AGENDAMENTO), '-') FROM TAREFA_AGENDAMENTO a WHERE a.COMANDO = " +
                 QuotedStr(ComandoToStr(comando)) + " ORDER BY a.ID_AGENDAMENTO")
             .linhas)
      v.push_back(l[0].AsString());
    return v;
  }
  bool Contem(const std::string& linha) { return amb.Log().find(Linha(linha)) != std::string::npos; }

  AmbienteDados amb;
  TDataTarefa dm;
};

TEST_F(VerificacaoTest, TelefoneDiarioRegistraUmaVezPorDia) {
  // The first run registers a daily entry for today; the second finds it, logs it as existing and
  // still succeeds, leaving a single entry.
  EXPECT_TRUE(VerificaTarefasRegistro(dm));
  EXPECT_TRUE(Contem("-Dia = " + DataTexto(Hoje()) + ";"));
  EXPECT_TRUE(Contem("-DataTarefa.VerificaTarefasRegistro = OK;"));
  amb.inst.limpaLog();
  EXPECT_TRUE(VerificaTarefasRegistro(dm));
  EXPECT_TRUE(Contem("-Agendamento já existente;"));
  EXPECT_NE(amb.Log().find(" (existente);"), std::string::npos);
  EXPECT_TRUE(Contem("DataTarefa.VerificaTarefasRegistro;"));
  EXPECT_EQ(Entradas(cmdRegistroRegistrarNumero), std::vector<std::string>{"3|tagDiario|hoje|-"});
}

TEST_F(VerificacaoTest, FechamentoMensalDoMesAnteriorComMarcaDoDia) {
  // Month of the previous month in MMyyyy form, e.g. "022026".
  const std::string textoMes = FormataDataHora("MMyyyy", MesAnterior());
  // Key of today's day marker, which the rule writes after registering.
  const std::string marcaDia = "VERIFICACAOTAREFAFECHAMENTOMENSAL" + FormataDataHora("yyyyMMdd", Hoje());
  EXPECT_TRUE(VerificaTarefasFechamentoMensal(dm));
  EXPECT_TRUE(Contem("-Fechamento mensal: Executar;"));
  EXPECT_TRUE(Contem("-Mês = " + textoMes + ";"));
  EXPECT_TRUE(Contem("-Registra verificação;"));
  EXPECT_TRUE(Contem("-VerificaTarefasFechamentoMensal = OK;"));
  EXPECT_TRUE(TemMarca(marcaDia));
  // The month's integer loses a leading zero ("022026" is 22026).
  EXPECT_EQ(Entradas(cmdFechamentoMensalExecutar),
            std::vector<std::string>{"3|tagMensal|hoje|" + std::to_string(std::stoi(textoMes))});
  amb.inst.limpaLog();
  // A second run on the same day stops at the day marker, returns false and adds no entry.
  EXPECT_FALSE(VerificaTarefasFechamentoMensal(dm));
  EXPECT_TRUE(Contem("-Verificação de tarefa já executada para o dia;"));
  EXPECT_EQ(Entradas(cmdFechamentoMensalExecutar).size(), 1u);
}

TEST_F(VerificacaoTest, FechamentoMensalRecusado) {
  struct Caso {
    const char* nome;
    std::function<void(VerificacaoTest&)> prepara;
    std::string linha;
  };
  // Marker of a closing already run for the previous month, in yyyyMM form, e.g.
  // "EXECFECHAMENTOMENSAL202602".
  const std::string mesFechado = "EXECFECHAMENTOMENSAL" + FormataDataHora("yyyyMM", MesAnterior());
  const std::vector<Caso> casos = {
      {"modo mensal", [](VerificacaoTest& t) { t.Parametro("MensalModo", "1"); },
       "-Fechamento mensal automático desativado;"},
      {"chave desligada", [](VerificacaoTest& t) { t.Parametro("TarefaFechamentoMensalVerificar", "0"); },
       "-Verificação da tarefa desativada;"},
      {"mês já fechado", [&](VerificacaoTest& t) { t.Marca(mesFechado); }, "-Comando já executado neste mês;"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Both tables are cleared before each case so one case's parameter or marker does not leak
    // into the next.
    amb.Sql("DELETE FROM CONFIG_PARAMETRO");
    amb.Sql("DELETE FROM SISTEMA_REGISTRO");
    c.prepara(*this);
    amb.inst.limpaLog();
    // Each refusal returns false, logs its own reason and the closing line, and registers nothing.
    EXPECT_FALSE(VerificaTarefasFechamentoMensal(dm));
    EXPECT_TRUE(Contem(c.linha)) << amb.Log();
    EXPECT_TRUE(Contem("VerificaTarefasFechamentoMensal;"));
    EXPECT_TRUE(Entradas(cmdFechamentoMensalExecutar).empty());
  }
}

TEST_F(VerificacaoTest, InventarioAnualDataDoAnoAnteriorEReminderNaoExecutadoNaoConta) {
  // The rule's date parameter is 31 December of the previous year, logged as dd/MM/yyyy and read
  // back from SQL as yyyy-MM-dd.
  const std::string data = "31/12/" + std::to_string(AnoAtual() - 1);
  EXPECT_TRUE(VerificaTarefasInventarioAnual(dm));
  EXPECT_TRUE(Contem("-Inventário anual: Executar;"));
  EXPECT_TRUE(Contem("-Data = " + data + ";"));
  EXPECT_TRUE(Contem("-VerificaTarefasInventarioAnual = OK;"));
  const std::string dataSql = std::to_string(AnoAtual() - 1) + "-12-31";
  ASSERT_EQ(Entradas(cmdInventarioAnualEnviarAviso).size(), 1u);
  EXPECT_EQ(Entradas(cmdInventarioAnualEnviarAviso)[0], "3|tagAnual|hoje|" + dataSql);
  // Same day: stops at the day marker.
  amb.inst.limpaLog();
  EXPECT_FALSE(VerificaTarefasInventarioAnual(dm));
  EXPECT_TRUE(Contem("-Verificação de tarefa já executada para o dia;"));
  // Another day, the reminder still not executed: one more is registered.
  amb.Sql("DELETE FROM SISTEMA_REGISTRO");
  // With the day marker gone, a reminder that has not been executed does not count as existing, so
  // a second one is registered.
  EXPECT_TRUE(VerificaTarefasInventarioAnual(dm));
  EXPECT_EQ(Entradas(cmdInventarioAnualEnviarAviso).size(), 2u);
  // Once executed, it counts as existing.
  amb.Sql("UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = CURRENT_TIMESTAMP");
  amb.Sql("DELETE FROM SISTEMA_REGISTRO");
  amb.inst.limpaLog();
  EXPECT_TRUE(VerificaTarefasInventarioAnual(dm));
  EXPECT_TRUE(Contem("-Agendamento já existente;"));
  EXPECT_EQ(Entradas(cmdInventarioAnualEnviarAviso).size(), 2u);
}

TEST_F(VerificacaoTest, InventarioAnualJaFeito) {
  // Either the previous year's inventory execution key or the current year's sending key stops the
  // rule for the whole year.
  for (const std::string& marca :
       {"EXECINVENTARIOANUAL3112" + std::to_string(AnoAtual() - 1), "EXECUCAOENVIOCONFERENCIAINVENTARIO" +
                                                                        std::to_string(AnoAtual())}) {
    SCOPED_TRACE(marca);
    amb.Sql("DELETE FROM SISTEMA_REGISTRO");
    Marca(marca);
    amb.inst.limpaLog();
    EXPECT_FALSE(VerificaTarefasInventarioAnual(dm));
    EXPECT_TRUE(Contem("-Comando já executado para o ano;"));
    EXPECT_TRUE(Entradas(cmdInventarioAnualEnviarAviso).empty());
  }
}

TEST_F(VerificacaoTest, NotificacaoNadaRegistra) {
  // The notification check succeeds without scheduling anything; its lines start with "=" where
  // the other rules use "-".
  EXPECT_TRUE(VerificaTarefasNotificacao(dm));
  EXPECT_TRUE(Contem("VerificaTarefasNotificacao;"));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO"), "0");
  Parametro("TarefaNotificacaoVerificar", "0");
  amb.inst.limpaLog();
  EXPECT_FALSE(VerificaTarefasNotificacao(dm));
  EXPECT_TRUE(Contem("=Verificação da tarefa desativada;"));
}

// The databases in a folder that is not this computer's "Base": not the central computer.
class OutroComputadorTest : public VerificacaoTest {
 protected:
  // "Rede" is not this computer's "Base", so the equipment found is not the central one.
  OutroComputadorTest() : VerificacaoTest("Rede") {}
};

TEST_F(OutroComputadorTest, TodasAsRegrasRecusam) {
  ASSERT_FALSE(dm.DataBase().Equipamento().Servidor);
  struct Caso {
    const char* nome;
    bool (*regra)(TDataTarefa&);
    std::string linha;
  };
  // Every rule refuses on a non-central computer; only the notification line starts with "=".
  const std::vector<Caso> casos = {
      {"registro", &VerificaTarefasRegistro, "-Verificação executada somente pelo equipamento central;"},
      {"fechamento", &VerificaTarefasFechamentoMensal, "-Verificação executada somente pelo equipamento central;"},
      {"inventário", &VerificaTarefasInventarioAnual, "-Verificação executada somente pelo equipamento central;"},
      {"notificação", &VerificaTarefasNotificacao, "=Verificação executada somente pelo equipamento central;"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    amb.inst.limpaLog();
    EXPECT_FALSE(c.regra(dm));
    EXPECT_TRUE(Contem(c.linha)) << amb.Log();
  }
  // The refusals write neither schedule entries nor registry markers.
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO"), "0");
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM SISTEMA_REGISTRO"), "0");
}

}  // namespace
}  // namespace tolvik
