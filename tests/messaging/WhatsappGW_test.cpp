/*
 * Exercises TDataClientWhatsappGW against a local GatewayWhatsappFake whose base URL is written
 * into the [WHATSAPP] config section. The tests check the exact JSON bodies posted for text, file
 * and number-check calls, the rows left in the three API_REQUISICAO tables, and the order of lines
 * in the log. The fake's Modo and Responde choose each answer, and gw.pedidos() returns every
 * request received so far, which is how tests count sends. Most tests end with SemChave, which
 * searches the log and every stored request text for the API key.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "messaging/DataClientWhatsappGW.h"
#include "support/GatewayWhatsappFake.h"
#include "support/AmbienteDados.h"

namespace tolvik {
namespace {

using teste::AmbienteDados;
using teste::EmOrdem;
using teste::GatewayWhatsappFake;
using Modo = GatewayWhatsappFake::Modo;

// A distinctive key, so a plain substring search finds any leak; stored copies must show eight
// asterisks in its place.
const std::string kChave = "gw-chave-9f3k2";
// Every posted request is expected to carry exactly this User-Agent header.
const std::string kAgente =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/51.0.2704.103 Safari/537.36";

class WhatsappGWTest : public ::testing::Test {
 protected:
  // The config is written and the connection opened before PreparaModulo runs, and the log is
  // cleared last so preparation lines never reach a test's log assertions.
  void SetUp() override {
    Configura(gw.base());
    amb.Conecta();
    ASSERT_TRUE(cli.PreparaModulo(amb.Conexoes()));
    amb.inst.limpaLog();
  }

  // Rewrites the whole config file with only the gateway URL. EnderecoDoGateway calls this between
  // sends and each send obeys the new address, so the URL is read per call rather than fixed in
  // SetUp.
  void Configura(const std::string& url) { amb.EscreveConfig("[WHATSAPP]\nUrlBase=" + url + "\n"); }

  // Valor returns text, so the count is converted; std::stoi throws if the query gives nothing
  // numeric.
  int Conta(const std::string& tabela) { return std::stoi(amb.Valor("SELECT COUNT(*) FROM " + tabela)); }

  // Every text the request tables hold.
  std::string TextoTabelas() {
    // Joins every URL, stored body, status code with reason, and response body across the request
    // tables, one per line, into one text that SemChave can search.
    std::string t;
    for (const char* sql : {"SELECT URL FROM API_REQUISICAO", "SELECT TXT FROM API_REQUISICAO_CORPO",
                            "SELECT CODIGO || ' ' || RESPOSTA FROM API_REQUISICAO_RESPOSTA",
                            "SELECT CORPOTXT FROM API_REQUISICAO_RESPOSTA"})
      for (const auto& linha : amb.Sql(sql).linhas) t += linha.at(0).AsString() + "\n";
    return t;
  }

  // Each assertion streams the searched text, so a failure shows where the key leaked.
  void SemChave() {
    EXPECT_EQ(amb.Log().find(kChave), std::string::npos) << amb.Log();
    EXPECT_EQ(TextoTabelas().find(kChave), std::string::npos) << TextoTabelas();
  }

  // A fixed text send with custom id 7, reused where only the gateway's answer or the address
  // varies.
  bool Texto() { return cli.EnviaTexto(kChave, "5561999990000", "5561988887777", "Olá", "7"); }

  GatewayWhatsappFake gw;
  AmbienteDados amb;
  TDataClientWhatsappGW cli;
};

TEST_F(WhatsappGWTest, EnviaTextoPostaOCorpoDeUmaLinhaERegistraARequisicao) {
  // CR LF, double quotes, a backslash and a tab all need JSON escaping; the body must carry them
  // escaped and still parse back to this exact string.
  const std::string texto = "linha 1\r\n\"citação\" \\ fim\ttab";
  ASSERT_TRUE(cli.EnviaTexto(kChave, "5561999990000", "5561988887777", texto, "42"));

  const auto p = gw.pedidos();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].caminho, "/api/WhatsGw/Send");
  EXPECT_EQ(p[0].tipoConteudo, "application/json");
  EXPECT_EQ(p[0].agente, kAgente);
  std::smatch m;
  // The schedule field holds the send time, which differs between runs, so it is captured here and
  // spliced into the expected body; the pattern also fixes its shape as yyyy/mm/dd hh:mm:ss.
  ASSERT_TRUE(std::regex_search(p[0].corpo, m, std::regex(R"re("schedule": "(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)")re")))
      << p[0].corpo;
  // The body is compared byte for byte, spacing included, so this builds it for any key: the real
  // one for the wire, the mask for the stored copy.
  const auto corpo = [&](const std::string& chave) {
    return "{  \"apikey\": \"" + chave +
           "\",   \"phone_number\": \"5561999990000\",   \"contact_phone_number\": \"5561988887777\","
           "   \"message_custom_id\": \"42\",   \"message_type\": \"text\","
           "   \"message_body\": \"linha 1\\r\\n\\\"citação\\\" \\\\ fim\\ttab\",   \"check_status\": \"1\","
           "   \"schedule\": \"" +
           m[1].str() + "\",   \"message_to_group\": \"0\" }";
  };
  EXPECT_EQ(p[0].corpo, corpo(kChave));
  // Parsing the body proves the escaping is reversible, not merely present.
  EXPECT_EQ(nlohmann::json::parse(p[0].corpo).at("message_body"), texto);

  // The request rows: kind 3 (web::apiWhatsappGW), method 2 (POST), the body with the key masked.
  EXPECT_EQ(amb.Valor("SELECT API || '|' || METODO || '|' || URL FROM API_REQUISICAO"),
            "3|2|" + gw.base() + "/api/WhatsGw/Send");
  // Only the key differs between the stored body and the one sent; every other field is kept as
  // posted.
  EXPECT_EQ(amb.Valor("SELECT TXT FROM API_REQUISICAO_CORPO"), corpo("********"));
  EXPECT_EQ(amb.Valor("SELECT CODIGO || '|' || RESPOSTA || '|' || CORPOTXT FROM API_REQUISICAO_RESPOSTA"),
            "200|OK|{\"result\": \"success\"}");

  // The log masks the key as well; the message_body fragment is matched only up to its first line,
  // since the text carries a line break.
  EXPECT_TRUE(EmOrdem(amb.Log(), {"EnviaTexto:", "-apikey= ********;", "-phone_number= 5561999990000;",
                                  "-contact_phone_number= 5561988887777;", "-message_body= linha 1",
                                  "-message_custom_id= 42;", "-Prepara: Parâmetro(s) de envio;",
                                  "-Prepara: Componente de envio;", "-Executa: Envio da requsição;",
                                  "RequisicaoHTTP:", "-RequisicaoHTTP = OK;", "RequisicaoHTTP;",
                                  "-Verifica: Resultado;", "-Response= {\"result\": \"success\"};",
                                  "-Result= success;", "-EnviaTexto = OK;", "EnviaTexto;"}));
  SemChave();
}

TEST_F(WhatsappGWTest, RespostasDoGateway) {
  // Each case sets the gateway mode and, for Sucesso, its literal answer, then lists the log
  // fragments expected in order for that call.
  struct Caso {
    Modo modo;
    std::string resposta;  // for Sucesso; empty: {"result": "success"}
    bool esperado;
    std::vector<std::string> linhas;
  };
  // Among these cases a string result is accepted unless it reads fail in any letter case, an
  // empty string included. A numeric result counts as a missing member. The refusal line shows the
  // answer uppercased, with an echoed key masked. Only Status500 stops before a response is read.
  const std::vector<Caso> casos = {
      {Modo::Sucesso, R"({"result": "success"})", true, {"-Result= success;", "-EnviaTexto = OK;"}},
      {Modo::Sucesso, R"({"result": "ok", "result_message": "enfileirada"})", true,
       {"-Result= ok;", "-Result_message= enfileirada;", "-EnviaTexto = OK;"}},
      {Modo::Sucesso, R"({"result": ""})", true, {"-Result= ;", "-EnviaTexto = OK;"}},
      {Modo::Sucesso, R"({"result": "fail"})", false, {"=Resultado não confirmado. [{\"RESULT\":\"FAIL\"}];"}},
      {Modo::Sucesso, R"({"result": "Fail", "echo": ")" + kChave + R"("})", false,
       {"=Resultado não confirmado. [{\"ECHO\":\"********\",\"RESULT\":\"FAIL\"}];"}},
      {Modo::Falha, "", false,
       {"-Result_message= numero invalido;",
        "=Resultado não confirmado. [{\"MESSAGE\":\"NUMERO INVALIDO\",\"RESULT\":\"FAIL\"}];"}},
      {Modo::Sucesso, R"({"result": 1})", false, {"=Erro: Resposta do gateway sem o membro \"result\";"}},
      {Modo::Sucesso, R"(["result"])", false, {"=Erro: Resposta do gateway não é um objeto JSON;"}},
      {Modo::SemResult, "", false, {"-Response= {\"status\": \"ok\"};", "=Erro: Resposta do gateway sem o membro"}},
      {Modo::NaoJson, "", false, {"-Response= <html>ok</html>;", "=Erro: [json.exception.parse_error"}},
      {Modo::Vazio, "", false, {"-Response= ;", "=Erro: [json.exception.parse_error"}},
      {Modo::Status500, "", false,
       {"=Erro: HTTP/1.1 500 Internal Server Error;", "RequisicaoHTTP;", "=Requisição não enviada;"}},
  };
  // The log is cleared per case so a fragment can't be matched by an earlier case's lines; every
  // call, accepted or not, must still log its closing EnviaTexto line.
  for (const auto& c : casos) {
    // The trace names the answer and the mode's number, since several cases share an empty answer.
    SCOPED_TRACE(c.resposta + " / modo " + std::to_string(static_cast<int>(c.modo)));
    amb.inst.limpaLog();
    gw.modo = c.modo;
    gw.Responde(c.resposta);
    EXPECT_EQ(Texto(), c.esperado);
    EXPECT_TRUE(EmOrdem(amb.Log(), c.linhas));
    EXPECT_TRUE(EmOrdem(amb.Log(), {"EnviaTexto;"}));
  }
  // One request row per call; response rows only for the 2xx answers.
  EXPECT_EQ(Conta("API_REQUISICAO"), static_cast<int>(casos.size()));
  // Twelve cases and Status500 is the only non-2xx mode, so it alone leaves no response row;
  // refused and malformed 2xx answers are still stored.
  EXPECT_EQ(Conta("API_REQUISICAO_RESPOSTA"), static_cast<int>(casos.size()) - 1);
  SemChave();
}

TEST_F(WhatsappGWTest, RespostaAlemDoTempoDeLeituraFalhaSemLinhaDeResposta) {
  // Demora answers after this 300 ms read limit. The request and its body are recorded before
  // transmission, so both rows exist while no response row does.
  cli.TempoLeitura = std::chrono::milliseconds(300);
  gw.modo = Modo::Demora;
  EXPECT_FALSE(Texto());
  EXPECT_TRUE(EmOrdem(amb.Log(), {"RequisicaoHTTP:", "-Transmite: Requisição HTTP;", "=Erro: Read timed out.;",
                                  "RequisicaoHTTP;", "=Requisição não enviada;", "EnviaTexto;"}));
  EXPECT_EQ(Conta("API_REQUISICAO"), 1);
  EXPECT_EQ(Conta("API_REQUISICAO_CORPO"), 1);
  EXPECT_EQ(Conta("API_REQUISICAO_RESPOSTA"), 0);
}

TEST_F(WhatsappGWTest, EnderecoDoGateway) {
  struct Caso {
    std::string url;
    bool aceito;
    std::string linha;
  };
  const std::vector<Caso> casos = {
      {"", false, "=Endereço do gateway de WhatsApp não configurado ([WHATSAPP] UrlBase);"},
      {"http://example.com", false, "=Endereço do gateway de WhatsApp recusado: http só é aceito em endereço local;"},
      {"http://127.0.0.1.example.com/", false, "=Endereço do gateway de WhatsApp recusado: http só"},
      {"ftp://127.0.0.1", false, "=Endereço do gateway de WhatsApp recusado: use https;"},
      {"127.0.0.1", false, "=Endereço do gateway de WhatsApp recusado: use https;"},
      {gw.base() + "/", true, "-EnviaTexto = OK;"},
      {"HTTP://LocalHost:" + gw.base().substr(gw.base().rfind(':') + 1), true, "-EnviaTexto = OK;"},
  };
  // Counts accepted addresses; the fake's request total must equal it after every case, so a
  // refusal never reaches the network.
  size_t enviados = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.url);
    Configura(c.url);
    amb.inst.limpaLog();
    EXPECT_EQ(Texto(), c.aceito);
    EXPECT_TRUE(EmOrdem(amb.Log(), {"-Prepara: Componente de envio;", c.linha, "EnviaTexto;"}));
    if (c.aceito) ++enviados;
    EXPECT_EQ(gw.pedidos().size(), enviados);
  }
  // A refused address sends nothing and records nothing.
  EXPECT_EQ(Conta("API_REQUISICAO"), static_cast<int>(enviados));
}

TEST_F(WhatsappGWTest, EnviaArquivoLevaOBase64MasRegistraSoTamanhoEHash) {
  std::string base64;
  // 2000 copies of a 4-character group make 8000 characters, which the summary reports as (8000
  // bytes, SHA-256 followed by the hash.
  for (int i = 0; i < 2000; ++i) base64 += "QUJD";
  const std::string resumo = ResumoConteudo(base64);
  EXPECT_TRUE(resumo.rfind("(8000 bytes, SHA-256 ", 0) == 0) << resumo;
  // The caption holds double quotes, which the body must escape while the log shows them raw.
  ASSERT_TRUE(cli.EnviaArquivo(kChave, "5561999990000", "5561988887777", "9", "document", "Nota \"fiscal\"",
                               "application/pdf", "nota.pdf", base64));
  const auto corpo = [&](const std::string& chave, const std::string& conteudo) {
    return "{  \"apikey\": \"" + chave +
           "\",   \"phone_number\": \"5561999990000\",   \"contact_phone_number\": \"5561988887777\","
           "   \"message_custom_id\": \"9\",   \"message_type\": \"document\","
           "   \"message_caption\": \"Nota \\\"fiscal\\\"\",   \"message_body_mimetype\": \"application/pdf\","
           "   \"message_body_filename\": \"nota.pdf\",   \"message_body\": \"" +
           conteudo + "\" }";
  };
  ASSERT_EQ(gw.pedidos().size(), 1u);
  // The wire carries the full base64 content, while the stored body swaps it for the summary and
  // the key for the mask.
  EXPECT_EQ(gw.pedidos()[0].corpo, corpo(kChave, base64));
  EXPECT_EQ(amb.Valor("SELECT TXT FROM API_REQUISICAO_CORPO"), corpo("********", resumo));
  EXPECT_TRUE(EmOrdem(amb.Log(), {"EnviaArquivo:", "-Fmessage_type= document;", "-Fmessage_caption= Nota \"fiscal\";",
                                  "-Fmessage_body_mimetype= application/pdf;", "-Fmessage_body_filename= nota.pdf;",
                                  "-message_body= " + resumo + ";", "-EnviaArquivo = OK;", "EnviaArquivo;"}));
  // No run of the content reaches the log, only its summary.
  EXPECT_EQ(amb.Log().find("QUJDQUJD"), std::string::npos);
  SemChave();
}

// The gateway reports a number as absent, yet the call succeeds: only the exchange is judged, not
// the numbers it returns.
TEST_F(WhatsappGWTest, CheckExistNumbersAceitoQualquerQueSejaAResposta) {
  gw.Responde(R"({"result": "success", "numbers": [{"5561988887777": false}]})");
  // The numbers go as one comma-joined string and are posted unchanged in the numbers field.
  ASSERT_TRUE(cli.CheckExistNumbers(kChave, "5561999990000", "5561988887777,556133334444"));
  ASSERT_EQ(gw.pedidos().size(), 1u);
  EXPECT_EQ(gw.pedidos()[0].caminho, "/api/WhatsGw/CheckExistNumbers");
  EXPECT_EQ(gw.pedidos()[0].corpo, "{  \"apikey\": \"" + kChave +
                                       "\",   \"phone_number\": \"5561999990000\","
                                       "   \"numbers\": \"5561988887777,556133334444\" }");
  EXPECT_TRUE(EmOrdem(amb.Log(), {"CheckExistNumbers:", "-apikey= ********;", "-phone_number= 5561999990000;",
                                  "-Fnumbers= 5561988887777,556133334444;",
                                  "-Response= {\"result\": \"success\", \"numbers\": [{\"5561988887777\": false}]};",
                                  "-CheckExistNumbers = OK;", "CheckExistNumbers;"}));
  SemChave();
}

}  // namespace
}  // namespace tolvik
