/*
 * Tests the notification data module against a seeded database. SetUp inserts people, two
 * operations, a sale order, an execution row, phones and a WhatsApp configuration. It then
 * restarts the notice and notification sequences just below kIdGrande and prepares the module with
 * an empty log. Each test adds configurations (Config) with integer flags and message templates
 * (Modelo), then calls RegistraNotificacoesOperacao or the single-row registration methods. It
 * checks the written rows through SQL, the table counts through Contagens, and the expected log
 * lines in order through EmOrdem.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/Sql.h"
#include "messaging/DataNotificacao.h"
#include "messaging/DataSistema.h"
#include "support/GatewayWhatsappFake.h"
#include "support/AmbienteDados.h"

namespace tolvik {
namespace {

using teste::AmbienteDados;
using teste::EmOrdem;

constexpr std::int64_t kIdGrande = 5000000000;  // above 32 bits

// Fixture in which operation 10 has company person 1, participant person 3 and user person 2, and
// operation 11 has none of them; tests add their own configurations and templates on top.
class NotificacaoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    amb.Conecta();
    amb.Sql("INSERT INTO PESSOAS (ID_PESSOA, XNOME) VALUES (1, 'Empresa')");
    amb.Sql("INSERT INTO PESSOAS (ID_PESSOA, XNOME) VALUES (2, 'Usuária')");
    amb.Sql("INSERT INTO PESSOAS (ID_PESSOA, XNOME) VALUES (3, 'Cliente')");
    // Operation 10 of company 1, participant 3, user (and seller) 2; no equipment (a NULL column).
    amb.Sql("INSERT INTO OPERACAO (ID_OPERACAO, NUMERO, DATAHORA, ID_EMITENTE, ID_PARTICIPANTE, ID_USUARIO) "
            "VALUES (10, 123, TIMESTAMP '05.03.2024 14:30:15.250', 1, 3, 2)");
    // The total 1234.5 is what [V_OPERACAO] becomes, and the tests expect it written as R$
    // 1.234,50.
    amb.Sql("INSERT INTO OPERACAO_TOTAL (ID_OPERACAO, V_OPERACAO) VALUES (10, 1234.5)");
    // Operation 11 without company, participant or user.
    amb.Sql("INSERT INTO OPERACAO (ID_OPERACAO, NUMERO) VALUES (11, 124)");
    // The sale order gives operation 10 the number 77 and an opening time, which only the
    // order-finished motive reads (see CadaMotivoLeSuaFonteDeDados).
    amb.Sql("INSERT INTO PEDIDO_DE_VENDA (ID_PEDIDO, ID_OPERACAO, NUMERO, DH_ABERTURA) "
            "VALUES (1, 10, 77, TIMESTAMP '04.03.2024 09:00:00')");
    // The execution row gives operation 10 a second time stamp, and the viewed motive fills
    // [DATAHORA] from it instead of from the operation.
    amb.Sql("INSERT INTO OPERACAO_EXECUCAO (ID_OPERACAO, ID_USUARIO, DATAHORA) "
            "VALUES (10, 2, TIMESTAMP '06.03.2024 08:00:00')");
    // WhatsApp phones (TIPOF 3); the company's lacks country and area codes; a fixed one is left out.
    Fone(1, 1, "99998888", 3);
    Fone(2, 2, "61 98888-2222", 3);
    // Person 3 has three WhatsApp numbers, so a participant WhatsApp notification writes three
    // messages, logged as FFone[0] to FFone[2] in this order.
    Fone(3, 3, "556197777001", 3);
    Fone(4, 3, "556197777002", 3);
    Fone(5, 3, "556197777003", 3);
    Fone(6, 3, "6133334444", 0);
    // Company 1's WhatsApp configuration, whose FONE becomes the sender (DE) of every message the
    // tests expect to be written.
    amb.Sql("INSERT INTO WHATSAPP_CONFIG (ID_EMITENTE, API, ATIVO, TOKEN, FONE) "
            "VALUES (1, 3, 1, 'zap', '5561999990000')");
    // Restarting one below kIdGrande makes the next drawn ids kIdGrande, kIdGrande + 1 and so on,
    // which the tests compare to check that ids are kept as 64-bit values.
    amb.Sql("ALTER SEQUENCE GEN_ID_AVISO RESTART WITH " + std::to_string(kIdGrande - 1));
    amb.Sql("ALTER SEQUENCE GEN_ID_NOTIFICACAO RESTART WITH " + std::to_string(kIdGrande - 1));
    ASSERT_TRUE(notif.PreparaModulo(amb.Conexoes()));
    // Cleared so each test's EmOrdem checks see only the lines of its own calls.
    amb.inst.limpaLog();
  }

  // ORDEM is set equal to the id, so a person's phones keep their insertion order.
  void Fone(int id, int pessoa, const std::string& numero, int tipo) {
    amb.Sql("INSERT INTO PESSOA_FONES (ID_PESFONE, ID_PESSOA, NUMERO, TIPOF, ORDEM) VALUES (" + SqlInt(id) + ", " +
            SqlInt(pessoa) + ", " + QuotedStr(numero) + ", " + SqlInt(tipo) + ", " + SqlInt(id) + ")");
  }

  // A configuration with its flags ("EMPRESA", "PESSOA", "USUARIO", "VENDEDOR", "ID_CONFIGNOTMSG").
  void Config(int id, TMotivoNotificacao motivo, TTipoNotificacao tipo,
              const std::vector<std::pair<std::string, int>>& parametros) {
    // One configuration row for a motive and kind; each flag becomes an integer parameter row, and
    // the tests see only value 1 logged as "Sim" (2 logs as empty).
    amb.Sql("INSERT INTO CONFIG_NOTIFICACAO (ID_CONFIGNOTIF, MOTIVO, TIPO) VALUES (" + SqlInt(id) + ", " +
            SqlInt(motivo) + ", " + SqlInt(tipo) + ")");
    for (const auto& [nome, valor] : parametros)
      amb.Sql("INSERT INTO CONFIG_NOTIFICACAO_PARAMETRO (ID_CONFIGNOTIF, PARAMETRO, VINTEGER) VALUES (:I, :P, :V)",
              {{"I", TVariant(id)}, {"P", TVariant(nome)}, {"V", TVariant(valor)}});
  }

  // Template with subject and text; ID_CONFIGNOTMSG selects one by id, even a template stored for
  // another motive or kind.
  void Modelo(int id, TMotivoNotificacao motivo, TTipoNotificacao tipo, const std::string& assunto,
              const std::string& mensagem) {
    amb.Sql("INSERT INTO CONFIG_NOTIFICACAO_MENSAGEM (ID_CONFIGNOTMSG, MOTIVO, TIPO, ASSUNTO, MENSAGEM) "
            "VALUES (:I, :M, :T, :A, :X)",
            {{"I", TVariant(id)},
             {"M", TVariant(static_cast<int>(motivo))},
             {"T", TVariant(static_cast<int>(tipo))},
             {"A", TVariant(assunto)},
             {"X", TVariant(mensagem)}});
  }

  // Rows of every table an event writes, as "table=count".
  std::string Contagens() {
    std::string r;
    for (const char* t : {"SISTEMA_AVISO", "NOTIFICACAO", "NOTIFICACAO_REGISTRO", "NOTIFICACAO_AVISO",
                          "NOTIFICACAO_WHATSAPP", "WHATSAPP_MENSAGEM", "WHATSAPP_TEXTO"})
      r += std::string(r.empty() ? "" : " ") + t + "=" + amb.Valor(std::string("SELECT COUNT(*) FROM ") + t);
    return r;
  }

  // The Contagens result when an event has left no row in any table.
  static std::string Vazio() {
    return "SISTEMA_AVISO=0 NOTIFICACAO=0 NOTIFICACAO_REGISTRO=0 NOTIFICACAO_AVISO=0 NOTIFICACAO_WHATSAPP=0 "
           "WHATSAPP_MENSAGEM=0 WHATSAPP_TEXTO=0";
  }

  AmbienteDados amb;
  TDataNotificacao notif;
};

// Motive names and families: an unknown motive such as 21 prints as its number, and the table
// probes both ends of the operation family (2 and 20) and values just outside it, which fall back
// to tipmotOutros.
TEST(NotificacaoEnumeracoes, NomesEFamilias) {
  EXPECT_EQ(TipoNotificacaoToStr(tipnotAviso), "tipnotAviso");
  EXPECT_EQ(TipoNotificacaoToStr(tipnotPushNotf), "tipnotPushNotf");
  EXPECT_EQ(MotivoNotificacaoToStr(motnotOperacaoCriacao), "motnotOperacaoCriacao");
  EXPECT_EQ(MotivoNotificacaoToStr(motnotSrvOrdOticaEntrega), "motnotSrvOrdOticaEntrega");
  EXPECT_EQ(MotivoNotificacaoToStr(static_cast<TMotivoNotificacao>(21)), "21");
  const std::pair<int, TTipoMotivo> familias[] = {{0, tipmotOutros},    {1, tipmotOutros},  {2, tipmotOperacao},
                                                  {20, tipmotOperacao}, {21, tipmotOutros}, {-1, tipmotOutros}};
  for (const auto& [o, f] : familias)
    EXPECT_EQ(TipoMotFromMotivo(static_cast<TMotivoNotificacao>(o)), f) << o;
}

// Only operation id 0 makes the call return false; a time two days away or a missing configuration
// still returns true, yet in every case nothing is executed and no table gains a row.
TEST_F(NotificacaoTest, SemOperacaoForaDoDiaOuSemConfiguracaoNadaERegistrado) {
  using namespace std::chrono;
  struct Caso {
    std::string nome;
    std::int32_t idOperacao;
    TDateTime quando;
    bool configurado, resultado;
    std::string linha;
  };
  const Caso casos[] = {
      {"sem operação", 0, Agora(), true, false, "-Verifica: Dados para notificação;"},
      {"dois dias antes", 10, Agora() - days(2), true, true, "-Data da notificação anterior ao dia atual;"},
      {"dois dias depois", 10, Agora() + days(2), true, true, "-Data da notificação anterior ao dia atual;"},
      {"sem configuração", 10, Agora(), false, true, "-Nenhuma notificação configurada;"},
  };
  Modelo(1, motnotOperacaoCriacao, tipnotAviso, "Nova", "Operação [NUMERO]");
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Configurations are cleared each round so only the current case's configuration, if any, is
    // present.
    amb.Sql("DELETE FROM CONFIG_NOTIFICACAO");
    amb.Sql("DELETE FROM CONFIG_NOTIFICACAO_PARAMETRO");
    if (c.configurado) Config(1, motnotOperacaoCriacao, tipnotAviso, {{"EMPRESA", 1}});
    // Cleared so the EmOrdem check covers just this call.
    amb.inst.limpaLog();
    EXPECT_EQ(notif.RegistraNotificacoesOperacao(motnotOperacaoCriacao, c.idOperacao, c.quando), c.resultado);
    EXPECT_TRUE(EmOrdem(amb.Log(), {"RegistraNotificacoesOperacao:", "-FMotivo = motnotOperacaoCriacao\r\n",
                                    "-FIdOperacao = " + std::to_string(c.idOperacao) + "\r\n", c.linha,
                                    "RegistraNotificacoesOperacao;"}));
    EXPECT_EQ(amb.Log().find("-Executa:"), std::string::npos);
    EXPECT_EQ(Contagens(), Vazio());
  }
  // 23 hours before now is still processed.
  Config(1, motnotOperacaoCriacao, tipnotAviso, {{"EMPRESA", 1}});
  // With the configuration back, an event 23 hours old writes one notice, while the two-days-off
  // cases above wrote none.
  EXPECT_TRUE(notif.RegistraNotificacoesOperacao(motnotOperacaoCriacao, 10, Agora() - hours(23)));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM SISTEMA_AVISO"), "1");
}

TEST_F(NotificacaoTest, AvisosParaEmpresaUsuarioEVendedorComIdsDe64Bits) {
  // PESSOA is 2, not 1, and logs as empty; ID_CONFIGNOTMSG 9 picks the text of template 9 even
  // though it belongs to another motive and to WhatsApp.
  Config(1, motnotOperacaoCriacao, tipnotAviso, {{"EMPRESA", 1}, {"USUARIO", 1}, {"VENDEDOR", 1}, {"PESSOA", 2},
                                                  {"ID_CONFIGNOTMSG", 9}});
  // Template 8 matches the motive and kind, so it supplies only the subject; its own text is never
  // used.
  Modelo(8, motnotOperacaoCriacao, tipnotAviso, "Assunto do motivo",
         "Operação [NUMERO] de [DATAHORA] às [HORA]: [V_OPERACAO] [ID_EQUIPAMENTO]|[NAO_EXISTE]");
  Modelo(9, motnotOperacaoEdicao, tipnotWhatsapp, "Outro assunto", "Escolhido: [NUMERO] [V_OPERACAO]");
  // Three notices result: company person 1, user 2, then seller 2 again, because operation 10's
  // user is also its seller; their ids are kIdGrande, +1 and +2 in that order.
  ASSERT_TRUE(notif.RegistraNotificacoesOperacao(motnotOperacaoCriacao, 10, Agora()));

  // The text comes from template 9, the subject from the template of the motive and kind.
  const std::string msg = "Escolhido: 123 R$ 1.234,50";
  const std::string g = std::to_string(kIdGrande);
  const std::string g1 = std::to_string(kIdGrande + 1), g2 = std::to_string(kIdGrande + 2);
  EXPECT_EQ(amb.Linhas("SELECT ID_AVISO, ID_USUARIO, ASSUNTO, MENSAGEM FROM SISTEMA_AVISO ORDER BY ID_AVISO"),
            (std::vector<std::string>{g + "|1|Assunto do motivo|" + msg, g1 + "|2|Assunto do motivo|" + msg,
                                      g2 + "|2|Assunto do motivo|" + msg}));
  // Each notification stores motive 2 and kind 1 (the values of motnotOperacaoCriacao and
  // tipnotAviso), one registry row naming ID_OPERACAO 10, and a link to the notice with the same
  // id, since both sequences start at kIdGrande.
  EXPECT_EQ(amb.Linhas("SELECT N.ID_NOTIFICACAO, N.MOTIVO, N.TIPO, R.REGISTRO, R.IDENTIFICADOR, A.ID_AVISO "
                   "FROM NOTIFICACAO N JOIN NOTIFICACAO_REGISTRO R ON R.ID_NOTIFICACAO = N.ID_NOTIFICACAO "
                   "JOIN NOTIFICACAO_AVISO A ON A.ID_NOTIFICACAO = N.ID_NOTIFICACAO ORDER BY N.ID_NOTIFICACAO"),
            (std::vector<std::string>{g + "|2|1|ID_OPERACAO|10|" + g, g1 + "|2|1|ID_OPERACAO|10|" + g1,
                                      g2 + "|2|1|ID_OPERACAO|10|" + g2}));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM NOTIFICACAO WHERE DATAHORA IS NOT NULL"), "3");
  // Per recipient the log runs verify, prepare, execute, then the notice, the notification with
  // input id 0 (a new id is drawn), its registry row and its link; the other recipient and
  // WhatsApp checks follow before the event ends OK.
  EXPECT_TRUE(EmOrdem(amb.Log(),
                      {"RegistraNotificacoesOperacao:", "-Verifica: Motivo configurado;",
                       "-Executa: Registro de notificações;", "-ID_CONFIGNOTIF = 1;",
                       "-MOTIVO = motnotOperacaoCriacao;", "-TIPO = tipnotAviso;", "-EMPRESA = Sim;", "-PESSOA = ;",
                       "-USUARIO = Sim;", "-VENDEDOR = Sim;", "-ID_CONFIGNOTMSG = 9;",
                       "-Verifica: Aviso para Empresa;", "-Prepara: Aviso para Empresa;",
                       "-Executa: Aviso para Empresa;", "-FIdPessoa = 1\r\n", "-FAssunto = Assunto do motivo\r\n",
                       "-FMensagem = " + msg + "\r\n", "RegistraAviso:", "RegistraAviso = OK", "RegistraAviso;",
                       "RegistraNotificacao:", "-FIdNotificacao = 0\r\n", "RegistraNotificacao = OK",
                       "RegistraNotificacaoRegistro = OK", "RegistraNotificacaoAviso:",
                       "-FIdAviso = " + g + "\r\n", "RegistraNotificacaoAviso = OK", "-Aviso para Empresa = OK;",
                       "-Verifica: Aviso para Usuário;", "-Verifica: Aviso para Vendedor;",
                       "-Verifica: Whatsapp para Empresa;", "-Verifica: Whatsapp para Pessoa;",
                       "-Verifica: Whatsapp para Usuário;", "-Verifica: Whatsapp para Vendedor;",
                       "RegistraNotificacoesOperacao = OK;", "RegistraNotificacoesOperacao;"}));
}

TEST_F(NotificacaoTest, WhatsappUmaMensagemPorFoneComNumerosCompletos) {
  // USUARIO 2 counts as off: it logs as empty and no WhatsApp to the user is prepared.
  Config(1, motnotOperacaoCriacao, tipnotWhatsapp, {{"EMPRESA", 1}, {"PESSOA", 1}, {"USUARIO", 2}});
  Modelo(1, motnotOperacaoCriacao, tipnotWhatsapp, "", "Pedido [NUMERO]: [V_OPERACAO] às [HORA]");
  ASSERT_TRUE(notif.RegistraNotificacoesOperacao(motnotOperacaoCriacao, 10, Agora()));
  // The company's stored eight-digit number comes out as the full 556199998888, the participant's
  // numbers are used as stored, DE is the configuration's FONE, ENVIADO 0 leaves each message
  // queued, and [HORA] takes the time of the operation's DATAHORA.
  EXPECT_EQ(amb.Linhas("SELECT M.PARA, M.DE, M.ENVIADO, T.TEXTO FROM WHATSAPP_MENSAGEM M "
                   "JOIN WHATSAPP_TEXTO T ON T.ID_WHATSAPPMSG = M.ID_WHATSAPPMSG ORDER BY M.ID_WHATSAPPMSG"),
            (std::vector<std::string>{"556199998888|5561999990000|0|Pedido 123: R$ 1.234,50 às 14:30:15",
                                      "556197777001|5561999990000|0|Pedido 123: R$ 1.234,50 às 14:30:15",
                                      "556197777002|5561999990000|0|Pedido 123: R$ 1.234,50 às 14:30:15",
                                      "556197777003|5561999990000|0|Pedido 123: R$ 1.234,50 às 14:30:15"}));
  // Four notifications of kind 3, each linked to a different message and registered against
  // operation 10.
  EXPECT_EQ(amb.Linhas("SELECT COUNT(*), COUNT(DISTINCT W.ID_WHATSAPPMSG), MIN(N.TIPO), MAX(N.TIPO) FROM NOTIFICACAO N "
                   "JOIN NOTIFICACAO_WHATSAPP W ON W.ID_NOTIFICACAO = N.ID_NOTIFICACAO "
                   "JOIN NOTIFICACAO_REGISTRO R ON R.ID_NOTIFICACAO = N.ID_NOTIFICACAO AND R.IDENTIFICADOR = 10 "
                   "JOIN WHATSAPP_MENSAGEM M ON M.ID_WHATSAPPMSG = W.ID_WHATSAPPMSG"),
            std::vector<std::string>{"4|4|3|3"});
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM SISTEMA_AVISO"), "0");
  EXPECT_TRUE(EmOrdem(amb.Log(), {"-USUARIO = ;", "-Verifica: Whatsapp para Empresa;",
                                  "-Prepara: Whatsapp para Empresa;", "-FFone[0] = 556199998888;",
                                  "-Executa: Whatsapp para Empresa;", "-FPara = 556199998888\r\n",
                                  "RegistraNotificacaoWhatsapp = OK", "-Whatsapp para Empresa = OK;",
                                  "-Verifica: Whatsapp para Pessoa;", "-FFone[0] = 556197777001;",
                                  "-FFone[1] = 556197777002;", "-FFone[2] = 556197777003;",
                                  "-Whatsapp para Pessoa = OK;", "-Verifica: Whatsapp para Usuário;",
                                  "-Verifica: Whatsapp para Vendedor;", "RegistraNotificacoesOperacao = OK;"}));
  EXPECT_EQ(amb.Log().find("-Prepara: Whatsapp para Usuário;"), std::string::npos);
}

TEST_F(NotificacaoTest, DestinatarioAusenteOuSemTemplateNadaRegistra) {
  Config(1, motnotOperacaoCriacao, tipnotAviso, {{"EMPRESA", 1}, {"USUARIO", 1}});
  Config(2, motnotOperacaoCriacao, tipnotWhatsapp, {{"PESSOA", 1}});  // no WhatsApp template
  Modelo(1, motnotOperacaoCriacao, tipnotAviso, "A", "Operação [NUMERO]");
  // Operation 11 has no company or user: the company step logs person 0 and still reports OK, but
  // writes no row, and the call returns true.
  ASSERT_TRUE(notif.RegistraNotificacoesOperacao(motnotOperacaoCriacao, 11, Agora()));  // no company or user
  // For operation 10 both notices are written; the participant's phones are prepared, but no
  // WhatsApp message is written because no WhatsApp template exists, so NOTIFICACAO holds just the
  // two notice notifications.
  ASSERT_TRUE(notif.RegistraNotificacoesOperacao(motnotOperacaoCriacao, 10, Agora() - std::chrono::hours(1)));
  EXPECT_EQ(amb.Linhas("SELECT ID_USUARIO, MENSAGEM FROM SISTEMA_AVISO ORDER BY ID_AVISO"),
            (std::vector<std::string>{"1|Operação 123", "2|Operação 123"}));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM NOTIFICACAO"), "2");
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM WHATSAPP_MENSAGEM"), "0");
  EXPECT_TRUE(EmOrdem(amb.Log(), {"-FIdOperacao = 11", "-FIdPessoa = 0\r\n", "-Aviso para Empresa = OK;",
                                  "-FIdOperacao = 10", "-FFone[0] = 556197777001;", "-FFone[2] = 556197777003;",
                                  "RegistraNotificacoesOperacao = OK;"}));
}

// Each motive fills the template from its own source; motives without one keep the placeholders,
// also after an event of another motive on the same module.
TEST_F(NotificacaoTest, CadaMotivoLeSuaFonteDeDados) {
  // Four placeholders from different sources, so the filled text shows which source each motive
  // read.
  const std::string modelo = "[ID_OPERACAO]/[NUMERO]/[DATAHORA]/[DH_ABERTURA]";
  struct Caso {
    TMotivoNotificacao motivo;
    std::string texto;
  };
  // The viewed motive reads the execution row (no NUMERO there), the order-finished motive reads
  // the sale order (77 and DH_ABERTURA), the other listed operation motives read the operation
  // row, and cancellation, motnotOutros and 25 fill nothing.
  const Caso casos[] = {
      {motnotOperacaoCriacao, "10/123/05/03/2024 14:30:15.250/[DH_ABERTURA]"},
      {motnotOperacaoCancelamento, modelo},
      {motnotOperacaoVisualizada, "10/[NUMERO]/06/03/2024 08:00:00.000/[DH_ABERTURA]"},
      {motnotVndPedidoFinalizado, "10/77/[DATAHORA]/04/03/2024 09:00:00.000"},
      {motnotOutros, modelo},
      {motnotSrvOrdemEntrega, "10/123/05/03/2024 14:30:15.250/[DH_ABERTURA]"},
      {motnotVndCondicionalAbertura, "10/123/05/03/2024 14:30:15.250/[DH_ABERTURA]"},
      {motnotSrvOrdOticaAbertura, "10/123/05/03/2024 14:30:15.250/[DH_ABERTURA]"},
      {motnotVndCondicionalConfirmacao, "10/123/05/03/2024 14:30:15.250/[DH_ABERTURA]"},
      {static_cast<TMotivoNotificacao>(25), modelo},
  };
  int id = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(MotivoNotificacaoToStr(c.motivo));
    // Fresh config and template ids each round; earlier configurations remain but belong to other
    // motives, and the checks look only at the newest notice and notification.
    ++id;
    Config(id, c.motivo, tipnotAviso, {{"USUARIO", 1}});
    Modelo(id, c.motivo, tipnotAviso, "", modelo);
    ASSERT_TRUE(notif.RegistraNotificacoesOperacao(c.motivo, 10, Agora()));
    EXPECT_EQ(amb.Valor("SELECT MENSAGEM FROM SISTEMA_AVISO WHERE ID_AVISO = (SELECT MAX(ID_AVISO) FROM SISTEMA_AVISO)"),
              c.texto);
    // Even when no placeholder is filled, a notification with the case's motive is recorded.
    EXPECT_EQ(amb.Valor("SELECT MAX(MOTIVO) FROM NOTIFICACAO WHERE ID_NOTIFICACAO = "
                        "(SELECT MAX(ID_NOTIFICACAO) FROM NOTIFICACAO)"),
              std::to_string(static_cast<int>(c.motivo)));
  }
}

// Without an id the lowest template id for the motive and kind wins (5 before 7); a given id wins
// regardless of motive (6); an unknown id (99) falls back to the default pick.
TEST_F(NotificacaoTest, TemplatesEscolhidosEmOrdemEstavelComRecuo) {
  Modelo(7, motnotOperacaoCriacao, tipnotAviso, "sete", "modelo 7");
  Modelo(5, motnotOperacaoCriacao, tipnotAviso, "cinco", "modelo 5");
  Modelo(6, motnotOperacaoEdicao, tipnotAviso, "seis", "modelo 6");
  struct Caso {
    int idMsg;
    std::string texto;
  };
  for (const Caso& c : {Caso{0, "modelo 5"}, Caso{7, "modelo 7"}, Caso{6, "modelo 6"}, Caso{99, "modelo 5"}})
    EXPECT_EQ(notif.MensagemFromMotivo(motnotOperacaoCriacao, tipnotAviso, c.idMsg), c.texto) << c.idMsg;
  // With no template for the motive and kind, both text and subject are empty strings.
  EXPECT_EQ(notif.MensagemFromMotivo(motnotOperacaoCriacao, tipnotWhatsapp, 0), "");
  EXPECT_EQ(notif.AssuntoFromMotivo(motnotOperacaoCriacao, tipnotAviso), "cinco");
  EXPECT_EQ(notif.AssuntoFromMotivo(motnotOperacaoExclusao, tipnotAviso), "");
  Config(3, motnotOperacaoCriacao, tipnotAviso, {{"EMPRESA", 1}, {"VENDEDOR", 0}});
  // A PESSOA row with a null VINTEGER.
  amb.Sql("INSERT INTO CONFIG_NOTIFICACAO_PARAMETRO (ID_CONFIGNOTIF, PARAMETRO) VALUES (3, 'PESSOA')");
  // ParametroInteger returns the stored value, 0 for a null, and the default 7 only when no row
  // has that name; a name holding quotes and SQL text is matched literally and finds nothing.
  EXPECT_EQ(notif.ParametroInteger(3, "EMPRESA", 7), 1);
  EXPECT_EQ(notif.ParametroInteger(3, "VENDEDOR", 7), 0);
  EXPECT_EQ(notif.ParametroInteger(3, "PESSOA", 7), 0);  // null value
  EXPECT_EQ(notif.ParametroInteger(3, "USUARIO", 7), 7);
  EXPECT_EQ(notif.ParametroInteger(3, "x') OR (1=1", 7), 7);
}

// A failure part-way (the second notice does not fit its column) leaves nothing of the event; once
// the template is fixed, running the event again writes each notice exactly once.
TEST_F(NotificacaoTest, FalhaNoMeioDoEventoNaoDeixaNadaEORetornoNaoDuplica) {
  // Template 2 has 1014 characters plus [DATAHORA], and the filled date-time adds 23 more (1037),
  // too long for the notice column; the first notice is written before this one fails.
  Config(1, motnotOperacaoCriacao, tipnotAviso, {{"EMPRESA", 1}, {"ID_CONFIGNOTMSG", 1}});
  Config(2, motnotOperacaoCriacao, tipnotAviso, {{"USUARIO", 1}, {"ID_CONFIGNOTMSG", 2}});
  Config(3, motnotOperacaoCriacao, tipnotWhatsapp, {{"PESSOA", 1}});
  Modelo(1, motnotOperacaoCriacao, tipnotAviso, "A", "Curto [NUMERO]");
  Modelo(2, motnotOperacaoEdicao, tipnotAviso, "B", std::string(1014, 'x') + "[DATAHORA]");
  Modelo(3, motnotOperacaoCriacao, tipnotWhatsapp, "", "Zap [NUMERO]");
  const TDateTime quando = Agora();
  // The false result and the all-empty Contagens show that the company notice written before the
  // failure was undone too.
  EXPECT_FALSE(notif.RegistraNotificacoesOperacao(motnotOperacaoCriacao, 10, quando));
  EXPECT_EQ(Contagens(), Vazio());
  EXPECT_TRUE(EmOrdem(amb.Log(), {"-Aviso para Empresa = OK;", "-ID_CONFIGNOTIF = 2;", "RegistraAviso:",
                                  "-Erro = ", "RegistraAviso;", "=Registro de notificações desfeito;",
                                  "RegistraNotificacoesOperacao;"}));
  EXPECT_EQ(amb.Log().find("RegistraNotificacoesOperacao = OK;"), std::string::npos);

  amb.Sql("UPDATE CONFIG_NOTIFICACAO_MENSAGEM SET MENSAGEM = 'Longo [V_OPERACAO]' WHERE ID_CONFIGNOTMSG = 2");
  // Same event, same time, after the template is shortened: 2 notices plus 3 WhatsApp messages
  // give 5 notifications, with nothing left over from the failed run.
  ASSERT_TRUE(notif.RegistraNotificacoesOperacao(motnotOperacaoCriacao, 10, quando));
  EXPECT_EQ(amb.Linhas("SELECT ID_USUARIO, MENSAGEM FROM SISTEMA_AVISO ORDER BY ID_AVISO"),
            (std::vector<std::string>{"1|Curto 123", "2|Longo R$ 1.234,50"}));
  EXPECT_EQ(Contagens(),
            "SISTEMA_AVISO=2 NOTIFICACAO=5 NOTIFICACAO_REGISTRO=5 NOTIFICACAO_AVISO=2 NOTIFICACAO_WHATSAPP=3 "
            "WHATSAPP_MENSAGEM=3 WHATSAPP_TEXTO=3");
}

TEST_F(NotificacaoTest, OperacoesDeRegistroAvulsas) {
  std::int64_t id = 42;
  // The 42 passed in is logged, then replaced by a newly drawn id.
  ASSERT_TRUE(notif.RegistraNotificacao(id, motnotOutros, tipnotEmail, Agora()));
  EXPECT_EQ(id, kIdGrande);  // always a new id
  EXPECT_TRUE(notif.RegistraNotificacaoRegistro(id, 10, "ID_OPERACAO"));
  // Repeating the registry link still returns true and leaves a single row.
  EXPECT_TRUE(notif.RegistraNotificacaoRegistro(id, 10, "ID_OPERACAO"));  // the same link once
  EXPECT_TRUE(notif.RegistraNotificacaoEmail(id, 3));
  EXPECT_TRUE(notif.RegistraNotificacaoAviso(id, kIdGrande + 7));
  EXPECT_TRUE(notif.RegistraNotificacaoWhatsapp(id, 4));
  // motnotOutros and tipnotEmail are stored as 1 and 2.
  EXPECT_EQ(amb.Linhas("SELECT ID_NOTIFICACAO, MOTIVO, TIPO FROM NOTIFICACAO"),
            std::vector<std::string>{std::to_string(kIdGrande) + "|1|2"});
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM NOTIFICACAO_REGISTRO"), "1");
  EXPECT_EQ(amb.Valor("SELECT ID_AVISO FROM NOTIFICACAO_AVISO"), std::to_string(kIdGrande + 7));
  EXPECT_EQ(amb.Valor("SELECT ID_EMAIL FROM NOTIFICACAO_EMAIL"), "3");
  EXPECT_TRUE(EmOrdem(amb.Log(), {"RegistraNotificacao:", "-FIdNotificacao = 42\r\n", "-FMotivo = motnotOutros\r\n",
                                  "-FTipo = tipnotEmail\r\n", "RegistraNotificacao = OK", "RegistraNotificacao;",
                                  "RegistraNotificacaoEmail:", "-FIdEmail = 3\r\n", "RegistraNotificacaoEmail = OK",
                                  "RegistraNotificacaoEmail;"}));

  TDataSistema sistema;
  // A separate system module on the same connections writes notices directly.
  ASSERT_TRUE(sistema.PreparaModulo(amb.Conexoes()));
  std::int64_t aviso = 0;
  // With user 0 the call fails and logs no OK line.
  EXPECT_FALSE(sistema.RegistraAviso(aviso, 0, "a", "b", Agora()));
  aviso = 77;
  // A nonzero id is kept as given (77); writing it again fails, leaving one row.
  EXPECT_TRUE(sistema.RegistraAviso(aviso, 2, "a", "b", Agora()));
  EXPECT_FALSE(sistema.RegistraAviso(aviso, 2, "a", "b", Agora()));  // the id exists already
  EXPECT_EQ(amb.Linhas("SELECT ID_AVISO, ID_USUARIO FROM SISTEMA_AVISO"), std::vector<std::string>{"77|2"});
  EXPECT_TRUE(EmOrdem(amb.Log(), {"DataSistema.PreparaModulo = OK;", "RegistraAviso:", "RegistraAviso;",
                                  "RegistraAviso:", "RegistraAviso = OK", "RegistraAviso;"}));
}

}  // namespace
}  // namespace tolvik
