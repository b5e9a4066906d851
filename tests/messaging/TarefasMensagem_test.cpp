// The message tasks of the task module: the WhatsApp dispatch rule and handler, the notification
// handler, and the greeting of the web-server computer.
#include "messaging/TarefasMensagem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/Sql.h"
#include "host/Utilitarios.h"
#include "support/GatewayWhatsappFake.h"
#include "support/AmbienteDados.h"

namespace tolvik {
namespace {

using teste::AmbienteDados;
using teste::EmOrdem;

// Id of the equipment row that SetUp registers for this computer.
constexpr int kEquipamento = 4;
const std::string kFone = "5561999990000";

// Wraps text as it ends a log line after ": ", so Contem matches only a line's full tail, not a
// fragment inside it.
std::string Linha(const std::string& texto) { return ": " + texto + "\r\n"; }

class TarefasMensagemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The equipment is matched by the volume serial of the application folder, which the row below
    // stores as PC_CODIGO; without a readable serial the test is skipped.
    const std::string volume = SerialVolume((amb.inst.app() / "").string());
    if (volume.empty()) GTEST_SKIP() << "volume serial not readable here";
    // The config file is written before the module is prepared; its [WHATSAPP] section points at
    // the fake gateway.
    Configura("");
    amb.Sql("INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP, SERVIDOR, PC_NOME, PC_CODIGO, PC_IPV4) VALUES (" +
            std::to_string(kEquipamento) + ", 1, 'SERVIDOR', " + QuotedStr(volume) + ", '10.0.0.4')");
    amb.Conecta();
    Prepara();
  }
  void Configura(const std::string& extra) { amb.EscreveConfig("[WHATSAPP]\nUrlBase=" + gw.base() + "\n" + extra); }
  // Builds a new module so a rewritten config file takes effect; the assertion confirms this
  // computer was recognised as equipment 4.
  void Prepara() {
    dm = std::make_unique<TDataTarefa>();
    ASSERT_TRUE(dm->PreparaModulo(amb.Conexoes()));
    ASSERT_EQ(dm->DataBase().Equipamento().IdEquipamento, kEquipamento);
    amb.inst.limpaLog();
  }
  void ConfiguraWhatsapp() {
    amb.Sql("INSERT INTO WHATSAPP_CONFIG (ID_EMITENTE, API, ATIVO, TOKEN, FONE) VALUES (1, 3, 1, 'chave-zap-9931', '" +
            kFone + "')");
  }
  // Queues one unsent message dated by an offset from now, such as -2 MINUTE.
  void Mensagem(int id, const std::string& idade) {
    amb.Sql("INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, ID_EMITENTE, DATAHORA, DE, PARA, TIPO, ENVIADO) VALUES (" +
            std::to_string(id) + ", 1, DATEADD(" + idade + " TO CURRENT_TIMESTAMP), '" + kFone +
            "', '556188887777', 0, 0)");
    amb.Sql("INSERT INTO WHATSAPP_TEXTO (ID_WHATSAPPMSG, TEXTO) VALUES (" + std::to_string(id) + ", 'Pedido pronto')");
  }
  // An entry as the service loads it.
  void Carrega(TTarefa& t, TTipoTarefa tipo, TComando comando, const std::vector<TParametro>& parametros = {}) {
    std::int32_t id = 0;
    // The unique-run entry is registered first so runs and attempts have a row to update; the
    // fixed scheduled time is what the log check expects.
    ASSERT_TRUE(dm->RegistraAgendamento(id, kEquipamento, tipo, tagUnico, comando, Agora()));
    t.TpTarefa = tipo;
    t.Agendamento.Id = id;
    t.Agendamento.Comando = comando;
    t.Agendamento.TpAgendamento = tagUnico;
    t.Agendamento.Agendamento = MontaDataHora(2026, 12, 14, 9, 5);
    for (const auto& p : parametros) t.Agendamento.AdicionaParametro(p);
    amb.inst.limpaLog();
  }
  std::string Execucao(const TTarefa& t) {
    // EXECUCAO is set only when the entry ran; attempts are counted separately, so an entry can be
    // pending with an attempt.
    return amb.Valor("SELECT IIF(EXECUCAO IS NULL, 'pendente', 'executada') FROM TAREFA_AGENDAMENTO "
                     "WHERE ID_AGENDAMENTO = " + std::to_string(t.Agendamento.Id));
  }
  std::string Tentativas(const TTarefa& t) {
    return amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_EXECUCAO WHERE ID_AGENDAMENTO = " +
                     std::to_string(t.Agendamento.Id));
  }
  std::string Entradas(TComando comando) {
    return amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = " + QuotedStr(ComandoToStr(comando)));
  }
  bool Contem(const std::string& linha) { return amb.Log().find(Linha(linha)) != std::string::npos; }

  teste::GatewayWhatsappFake gw;
  AmbienteDados amb;
  std::unique_ptr<TDataTarefa> dm;
};

TEST_F(TarefasMensagemTest, WhatsappRegistraDespachoSoComMensagensRecentes) {
  // No WhatsApp configured: stops without a further line.
  Mensagem(1, "-1 HOUR");
  // No WhatsApp configuration: returns false before looking for unsent messages.
  EXPECT_FALSE(VerificaTarefasWhatsapp(*dm));
  EXPECT_FALSE(Contem("-Verifica: Registro de mensagens não enviadas;"));
  ConfiguraWhatsapp();
  // Only messages older than 24 hours: nothing to do.
  amb.Sql("UPDATE WHATSAPP_MENSAGEM SET DATAHORA = DATEADD(-25 HOUR TO CURRENT_TIMESTAMP)");
  amb.inst.limpaLog();
  EXPECT_FALSE(VerificaTarefasWhatsapp(*dm));
  EXPECT_TRUE(Contem("=Nenhum registro de mensagen(s) não enviada(s);"));
  EXPECT_EQ(Entradas(cmdApiWhatsappEnviarMensagem), "0");
  // A recent one: one dispatch entry; while it is pending, no second one.
  Mensagem(2, "-2 MINUTE");
  amb.inst.limpaLog();
  // A message two minutes old yields one dispatch entry; a second check while it is pending
  // returns true but adds none.
  EXPECT_TRUE(VerificaTarefasWhatsapp(*dm));
  EXPECT_TRUE(Contem("-VerificaTarefasWhatsapp = OK;"));
  amb.inst.limpaLog();
  EXPECT_TRUE(VerificaTarefasWhatsapp(*dm));
  EXPECT_TRUE(Contem("=Agendamento já existente;"));
  EXPECT_EQ(Entradas(cmdApiWhatsappEnviarMensagem), "1");
  // Once it ran, a new one is registered for the messages still unsent.
  amb.Sql("UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = CURRENT_TIMESTAMP");
  EXPECT_TRUE(VerificaTarefasWhatsapp(*dm));
  EXPECT_EQ(Entradas(cmdApiWhatsappEnviarMensagem), "2");
  // Switched off.
  amb.Sql("DELETE FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'TarefaWhatsappVerificar'");
  amb.Sql("INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR, DESCRICAO) VALUES ('TarefaWhatsappVerificar', '0', 'x')");
  amb.inst.limpaLog();
  EXPECT_FALSE(VerificaTarefasWhatsapp(*dm));
  EXPECT_TRUE(Contem("=Verificação da tarefa desativada;"));
}

// One run sends the pending message through the fake gateway, marks it sent, sets EXECUCAO and
// records one attempt.
TEST_F(TarefasMensagemTest, ExecucaoDoDespachoEnviaMarcaERegistraATentativa) {
  ConfiguraWhatsapp();
  Mensagem(7, "-5 MINUTE");
  TTarefa t;
  Carrega(t, ttaApiWhatsapp, cmdApiWhatsappEnviarMensagem);
  EXPECT_TRUE(ExecutaAgendamentoWhatsapp(*dm, t));
  EXPECT_EQ(gw.pedidos().size(), 1u);
  EXPECT_EQ(amb.Valor("SELECT ENVIADO FROM WHATSAPP_MENSAGEM WHERE ID_WHATSAPPMSG = 7"), "1");
  EXPECT_EQ(Execucao(t), "executada");
  EXPECT_EQ(Tentativas(t), "1");
  EXPECT_TRUE(EmOrdem(amb.Log(), {"ExecutaAgendamentoWhatsapp:", "-Identificador do agendamento = " +
                                      std::to_string(t.Agendamento.Id) + ";",
                                  "-Agendada para = 14/12/2026 09:05;", "-Executa: Comando definido;",
                                  "-Comando =cmdApiWhatsappEnviarMensagem;", "ComandoEnviaMensagensPendentes;",
                                  "-Verifica: Erro;", "-Registra: Execução;", "UPDATE TAREFA_AGENDAMENTO SET EXECUCAO",
                                  "-ExecutaAgendamentoWhatsapp = OK;", "ExecutaAgendamentoWhatsapp;"}));
}

// A command the WhatsApp handler does not know returns false before any attempt is recorded.
TEST_F(TarefasMensagemTest, ComandoDesconhecidoFicaPendenteSemTentativa) {
  TTarefa t;
  Carrega(t, ttaApiWhatsapp, cmdBackupExecutar);
  EXPECT_FALSE(ExecutaAgendamentoWhatsapp(*dm, t));
  EXPECT_TRUE(Contem("=Comando não configurado. Tarefa não executada;"));
  EXPECT_EQ(Execucao(t), "pendente");
  EXPECT_EQ(Tentativas(t), "0");
}

// An error already set on the entry is reported and counted as an attempt, but EXECUCAO stays
// empty.
TEST_F(TarefasMensagemTest, ErroMarcadoNaEntradaDeixaPendenteComTentativa) {
  ConfiguraWhatsapp();
  TTarefa t;
  Carrega(t, ttaApiWhatsapp, cmdApiWhatsappEnviarMensagem);
  t.Agendamento.Erro = true;
  t.Agendamento.ErroMensagem = "falha anterior";
  EXPECT_FALSE(ExecutaAgendamentoWhatsapp(*dm, t));
  EXPECT_TRUE(Contem("=Erro ao executar tarefa agendada: falha anterior;"));
  EXPECT_EQ(Execucao(t), "pendente");
  EXPECT_EQ(Tentativas(t), "1");
}

// A notification entry whose MOTIVO parameter is 1 writes no notification yet succeeds, leaving
// the entry executed with one attempt.
TEST_F(TarefasMensagemTest, NotificacaoDeOutroMotivoContaComoFeita) {
  TTarefa t;
  TParametro motivo;
  motivo.Nome = "MOTIVO";
  motivo.vInteger = 1;
  Carrega(t, ttaNotificacao, cmdNotificacaoVerificacao, {motivo});
  EXPECT_TRUE(ExecutaAgendamentoNotificacao(*dm, t));
  EXPECT_TRUE(Contem("-Comando = cmdNotificacaoVerificacao;"));
  EXPECT_TRUE(Contem("=\"ExecutaAgendamentoNotificacao\" executado com sucesso;"));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM NOTIFICACAO"), "0");
  EXPECT_EQ(Execucao(t), "executada");
  EXPECT_EQ(Tentativas(t), "1");
}

TEST_F(TarefasMensagemTest, SaudacaoSoNoServidorWeb) {
  ConfiguraWhatsapp();
  amb.Sql("INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR, DESCRICAO) VALUES ('TarefaEggVerificar', '1', 'x')");
  // Not the web-server computer.
  EXPECT_FALSE(VerificaTarefasEgg(*dm));
  EXPECT_TRUE(Contem("-Equipamento não programado para esta função;"));
  TTarefa t;
  Carrega(t, ttaEgg, cmdEggLoveYou);
  EXPECT_FALSE(ExecutaAgendamentoEgg(*dm, t));
  EXPECT_TRUE(Contem("-Equipamento não programado para esta função;"));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM WHATSAPP_MENSAGEM"), "0");

  // Designated as the web server: tomorrow's entry once, and the greeting to the company's number.
  Configura("[EQUIPAMENTO]\nEquipamento=5A3C19E7\n");
  Prepara();
  ASSERT_TRUE(dm->DataBase().Equipamento().ServidorWeb);
  // Two checks register a single entry for the next day; the second finds it already there.
  EXPECT_TRUE(VerificaTarefasEgg(*dm));
  EXPECT_TRUE(VerificaTarefasEgg(*dm));
  EXPECT_TRUE(Contem("-Agendamento já existente;"));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = 'cmdEggLoveYou' AND "
                      "CAST(AGENDAMENTO AS DATE) = CURRENT_DATE + 1"),
            "1");
  TTarefa t2;
  Carrega(t2, ttaEgg, cmdEggLoveYou);
  // The run queues kTextoEgg to the FONE of company 1's WhatsApp configuration.
  EXPECT_TRUE(ExecutaAgendamentoEgg(*dm, t2));
  EXPECT_EQ(amb.Valor("SELECT PARA FROM WHATSAPP_MENSAGEM"), kFone);
  EXPECT_EQ(amb.Valor("SELECT TEXTO FROM WHATSAPP_TEXTO"), kTextoEgg);
  EXPECT_EQ(Execucao(t2), "executada");
}

}  // namespace
}  // namespace tolvik
