#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include <string>
#include <vector>

#include "host/Texto.h"
#include "host/VersaoPE.h"
#include "support/AmbienteDados.h"
#include "support/ExecutavelPE.h"
#include "support/ServidorCentralFake.h"
#include "support/ServidorLocal.h"
#include "support/Textos.h"
#include "web/DataClientTolvikID.h"

namespace tolvik::web {
namespace {

using namespace std::chrono_literals;
using teste::AmbienteDados;
using teste::ApiCentralFake;
using Modo = ApiCentralFake::Modo;

const std::string kToken = "tok-instalacao-5a7f";
const std::string kChave = "chave-teste-77";

using teste::EmOrdem;

class DataClientTolvikIDTest : public ::testing::Test {
 protected:
  DataClientTolvikIDTest() : api(kToken, kChave) {}

  void SetUp() override {
    Configura(api.base() + "api/", true);
    amb.Conecta();
    amb.Sql("INSERT INTO PESSOAS (ID_PESSOA, XNOME, CNPJCPF) VALUES (1, 'Empresa Teste', '12.345.678/0001-95')");
    ASSERT_TRUE(cli.PreparaModulo(amb.Conexoes()));
    amb.inst.limpaLog();
  }

  void Configura(const std::string& urlBase, bool comChave) {
    amb.EscreveConfig("[WEBAPI]\nUrlBase=" + urlBase + "\nToken=" + kToken + "\n" +
                      (comChave ? "Chave=" + kChave + "\n" : ""));
  }

  static std::string Pedido() {
    TConteudoAtualizaSistema c;
    c.FArquivo = "vBrn.exe";
    c.FVersao = "1.2.3.45";
    return c.AsJson();
  }

  int Conta(const std::string& tabela) { return std::stoi(amb.Valor("SELECT COUNT(*) FROM " + tabela)); }

  // Every text of the four request tables.
  std::string TextoTabelas() {
    std::string t;
    for (const char* sql : {"SELECT URL FROM WEB_REQUISICAO", "SELECT CONTEUDO FROM WEB_REQUISICAO_CONTEUDO",
                            "SELECT CODIGO || ' ' || RESPOSTA FROM WEB_RESPOSTA",
                            "SELECT CONTEUDO FROM WEB_RESPOSTA_CONTEUDO"})
      for (const auto& linha : amb.Sql(sql).linhas) t += linha.at(0).AsString() + "\n";
    return t;
  }

  void SemSegredos() {
    const std::string log = amb.Log(), tabelas = TextoTabelas();
    for (const std::string& segredo : {kToken, kChave, std::string("wuxtel8364")}) {
      EXPECT_EQ(log.find(segredo), std::string::npos) << segredo;
      EXPECT_EQ(tabelas.find(segredo), std::string::npos) << segredo;
    }
  }

  AmbienteDados amb;
  ApiCentralFake api;
  TDataClientTolvikID cli;
};

TEST_F(DataClientTolvikIDTest, AtualizaSistemaIdaEVolta) {
  // The content as the file update sends it; a hash held by the object (read from an earlier
  // answer) is not sent.
  TConteudoAtualizaSistema pedido;
  pedido.AsJson(Pedido());
  pedido.FHashSHA256 = std::string(64, 'a');
  const std::string conteudo = ConteudoCriptografado(pedido);
  EXPECT_EQ(conteudo, CriptografaByte(kChave, Pedido()));
  std::string resposta;
  ASSERT_TRUE(cli.EnviaComando(TApiWeb::cmdAtualizaSistema, conteudo, resposta)) << amb.Log();

  // What the file update reads: the answer, then its content as plain JSON.
  TConteudoResposta r;
  r.AsJson(resposta);
  EXPECT_EQ(r.Codigo(), "006");
  TConteudoAtualizaSistema atual;
  atual.AsJson(r.Conteudo());
  EXPECT_EQ(atual.FArquivo, "vBrn.exe");
  EXPECT_EQ(atual.FVersao, "1.2.3.50");
  EXPECT_EQ(atual.FURL, api.base() + "vBrn.zip");
  EXPECT_EQ(atual.FHashSHA256, api.hash);

  // What the central service received.
  const int id = std::stoi(amb.Valor("SELECT ID_WEBREQUISICAO FROM WEB_REQUISICAO"));
  std::string envelope =
      EnvelopeComando(VersaoEmExecucao(), kToken, "12345678000195", TApiWeb::cmdAtualizaSistema, conteudo);
  envelope.replace(envelope.find("\"IdcRequisicao\": 0"), 18, "\"IdcRequisicao\": " + std::to_string(id));
  EXPECT_EQ(api.corpoRecebido(), envelope);
  EXPECT_EQ(api.tipoConteudo(), "application/json; charset = \"UTF-8\"");
  EXPECT_EQ(api.conteudoDecodificado(), R"({"arquivo":"vBrn.exe","versao":"1.2.3.45","uRL":""})");
  EXPECT_EQ(r.IdwRequisicao(), 9000 + id);

  // The four request rows, the token masked.
  EXPECT_EQ(amb.Valor("SELECT METODO FROM WEB_REQUISICAO"), "1");
  EXPECT_EQ(amb.Valor("SELECT URL FROM WEB_REQUISICAO"), api.base() + "api/");
  // Stored with the token masked and the enciphered content hidden, its length kept.
  std::string gravado = envelope;
  gravado.replace(gravado.find(kToken), kToken.size(), "********");
  gravado.replace(gravado.find(conteudo), conteudo.size(), std::string(conteudo.size(), '*'));
  EXPECT_EQ(amb.Valor("SELECT CONTEUDO FROM WEB_REQUISICAO_CONTEUDO WHERE ID_WEBREQUISICAO = " + std::to_string(id)),
            gravado);
  EXPECT_EQ(amb.Valor("SELECT IDW_RESPOSTA FROM WEB_RESPOSTA"), std::to_string(9000 + id));
  EXPECT_EQ(amb.Valor("SELECT CODIGO FROM WEB_RESPOSTA"), "200");
  EXPECT_EQ(amb.Valor("SELECT RESPOSTA FROM WEB_RESPOSTA"), "HTTP/1.1 200 OK");
  EXPECT_EQ(amb.Valor("SELECT CONTEUDO FROM WEB_RESPOSTA_CONTEUDO"), resposta);

  const std::string ids = std::to_string(id), idw = std::to_string(9000 + id);
  EXPECT_TRUE(EmOrdem(amb.Log(),
                      {"EnviaComando:", "-Comando = cmdAtualizaSistema;", "-Prepara: Dados do emitente;",
                       "-Prepara: Api;", "-Prepara: Conteudo;", "-Executa: Envio da requisição;",
                       "ApiWebClientHttpTransmiteRequisicao:", "-Prepara: Conteúdo da requisição;",
                       "-Registra: Dados da requisição;", "-Idc da requisição = " + ids + ";",
                       "-URL = " + api.base() + "api/;", "-Prepara: Componente de envio;",
                       "-Transmite: Requisição http;", "-Retorno = 200 - HTTP/1.1 200 OK;",
                       "-Verifica: Resposta da requisição http;", "ApiWebClientHttpRecebeResposta:",
                       "-Idc da requisição = " + ids + ";", "-Verifica: Conteudo da resposta;",
                       "-Exibe: Mensagem de retorno do servidor;", "-Retorno = 006 - Versão atual informada;",
                       "=Registra dados da resposta;", "-Idw da requisição = " + idw + ";",
                       "ApiWebClientHttpRecebeResposta;", "ApiWebClientHttpTransmiteRequisicao;",
                       "-Verifica resposta;", "-EnviaComando = OK;", "EnviaComando;"}));
  SemSegredos();
}

TEST_F(DataClientTolvikIDTest, ServidorAntigoCodigo008EChavePadrao) {
  // No Chave in Config.ini: the built-in default key, which the central service shares.
  Configura(api.base() + "api/", false);
  api.chave = "wuxtel8364";
  api.modo = Modo::SemHash;
  std::string resposta;
  ASSERT_TRUE(cli.EnviaComando(TApiWeb::cmdAtualizaSistema, ConteudoCriptografado([] {
                                 TConteudoAtualizaSistema c;
                                 c.AsJson(Pedido());
                                 return c;
                               }()),
                               resposta));
  EXPECT_EQ(api.conteudoDecodificado(), Pedido());
  TConteudoResposta r;
  r.AsJson(resposta);
  TConteudoAtualizaSistema atual;
  atual.AsJson(r.Conteudo());
  EXPECT_EQ(atual.FVersao, "1.2.3.50");
  EXPECT_EQ(atual.FHashSHA256, "");

  api.modo = Modo::Codigo008;
  EXPECT_TRUE(cli.EnviaComando(TApiWeb::cmdAtualizaSistema, CriptografaByte("wuxtel8364", Pedido()), resposta));
  EXPECT_EQ(Conta("WEB_RESPOSTA"), 2);
  SemSegredos();
}

TEST_F(DataClientTolvikIDTest, RespostasRecusadas) {
  std::string portaFechada;
  {
    ApiCentralFake outro(kToken, kChave);
    portaFechada = outro.base() + "api/";
  }
  struct Caso {
    const char* nome;
    Modo modo;
    std::string token;        // what the central service expects
    std::string url;          // empty: the fake's
    int linhasResposta;       // response rows written
    std::vector<std::string> linhas;
  };
  const std::vector<Caso> casos = {
      {"json malformado", Modo::JsonInvalido, kToken, "", 0,
       {"-Exibe: Mensagem de retorno do servidor;", "=Resposta não informada;", "ApiWebClientHttpRecebeResposta;",
        "ApiWebClientHttpTransmiteRequisicao;", "-Verifica resposta;", "-Comando não executado;", "EnviaComando;"}},
      {"json que não é objeto", Modo::NaoObjeto, kToken, "", 0,
       {"-Verifica: Conteudo da resposta;", "=Erro: The input value is not a valid Object;",
        "=Resposta não informada;", "ApiWebClientHttpRecebeResposta;", "=Erro ao receber resposta da requisição;",
        "ApiWebClientHttpTransmiteRequisicao;", "-Não foi possível transmitir a requisição;", "EnviaComando;"}},
      {"sem código", Modo::SemCodigo, kToken, "", 0, {"=Resposta não informada;", "-Comando não executado;"}},
      {"204 sem corpo", Modo::Vazio204, kToken, "", 0,
       {"-Retorno = 204 - HTTP/1.1 204 No Content;", "=Resposta não informada;", "-Comando não executado;"}},
      {"404", Modo::Status404, kToken, "", 0,
       {"-Transmite: Requisição http;", "=Erro: HTTP/1.1 404 Not Found;", "ApiWebClientHttpTransmiteRequisicao;",
        "-Não foi possível transmitir a requisição;", "EnviaComando;"}},
      {"500", Modo::Status500, kToken, "", 0,
       {"=Erro: HTTP/1.1 500 Internal Server Error;", "-Não foi possível transmitir a requisição;"}},
      {"tempo esgotado", Modo::Demora, kToken, "", 0,
       {"-Transmite: Requisição http;", "=Erro: Read timed out.;", "-Não foi possível transmitir a requisição;"}},
      {"sem servidor", Modo::Normal, kToken, portaFechada, 0,
       {"-Transmite: Requisição http;", "=Erro: ", "-Não foi possível transmitir a requisição;"}},
      {"código 003", Modo::Normal, "outro-token", "", 1,
       {"-Retorno = 003 - Token não reconhecido;", "=Registra dados da resposta;", "-Verifica resposta;",
        "-Comando não executado;", "EnviaComando;"}},
  };
  cli.TempoLimite = 300ms;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Configura(c.url.empty() ? api.base() + "api/" : c.url, true);
    api.modo = c.modo;
    api.token = c.token;
    amb.inst.limpaLog();
    const int requisicoes = Conta("WEB_REQUISICAO"), conteudos = Conta("WEB_REQUISICAO_CONTEUDO");
    const int respostas = Conta("WEB_RESPOSTA"), corpos = Conta("WEB_RESPOSTA_CONTEUDO");
    std::string resposta;
    EXPECT_FALSE(cli.EnviaComando(TApiWeb::cmdAtualizaSistema, CriptografaByte(kChave, Pedido()), resposta));
    EXPECT_TRUE(EmOrdem(amb.Log(), c.linhas));
    EXPECT_EQ(amb.Log().find("-EnviaComando = OK;"), std::string::npos);
    // The request rows stay; response rows only for an answer with a code.
    EXPECT_EQ(Conta("WEB_REQUISICAO"), requisicoes + 1);
    EXPECT_EQ(Conta("WEB_REQUISICAO_CONTEUDO"), conteudos + 1);
    EXPECT_EQ(Conta("WEB_RESPOSTA"), respostas + c.linhasResposta);
    EXPECT_EQ(Conta("WEB_RESPOSTA_CONTEUDO"), corpos + c.linhasResposta);
    SemSegredos();
  }
}

TEST_F(DataClientTolvikIDTest, VersaoDoExecutavelSoComDigitos) {
  if (!teste::FerramentasPE()) GTEST_SKIP() << "sem as ferramentas mingw";
  teste::CriaExecutavelPE(amb.inst.app() / "TolvikSvcArquivo", "1,2,3,45");
  std::string resposta;
  ASSERT_TRUE(cli.EnviaComando(TApiWeb::cmdAtualizaSistema, CriptografaByte(kChave, Pedido()), resposta));
  EXPECT_NE(api.corpoRecebido().find(",  \"Versao\": \"12345\",  "), std::string::npos) << api.corpoRecebido();
}

TEST_F(DataClientTolvikIDTest, SemEmpresaNadaEhEnviado) {
  amb.Sql("DELETE FROM PESSOAS");
  std::string resposta;
  EXPECT_FALSE(cli.EnviaComando(TApiWeb::cmdAtualizaSistema, "00", resposta));
  EXPECT_EQ(api.requisicoes(), 0);
  EXPECT_EQ(Conta("WEB_REQUISICAO"), 0);
  EXPECT_TRUE(EmOrdem(amb.Log(), {"-Prepara: Dados do emitente;", "EnviaComando;"}));
  EXPECT_EQ(amb.Log().find("-Prepara: Api;"), std::string::npos);
}

// An installation without the web API's address: a plain line, no request row, no error line.
TEST_F(DataClientTolvikIDTest, SemUrlBaseNadaEhEnviadoSemErro) {
  Configura("", true);
  std::string resposta;
  EXPECT_FALSE(cli.EnviaComando(TApiWeb::cmdAtualizaSistema, "00", resposta));
  EXPECT_EQ(api.requisicoes(), 0);
  EXPECT_EQ(Conta("WEB_REQUISICAO"), 0);
  EXPECT_TRUE(EmOrdem(amb.Log(), {"-Prepara: Api;", "-Api web não configurada ([WEBAPI] UrlBase); comando não enviado;",
                                  "EnviaComando;"}));
  EXPECT_EQ(amb.Log().find("Erro"), std::string::npos) << amb.Log();
}


// A central API played by a handler of the test's own.
class ApiLocal {
 public:
  explicit ApiLocal(httplib::Server::Handler h) {
    srv_.Post("/api/", std::move(h));
    execucao_.Inicia();
  }
  ~ApiLocal() {
    parar = true;
    execucao_.Para();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(execucao_.porta()) + "/api/"; }
  std::atomic<bool> parar{false};

 private:
  httplib::Server srv_;
  teste::ServidorEmExecucao execucao_{srv_};
};

// An answer trickled one byte at a time, each gap shorter than the read time-out: the whole
// exchange's limit ends it.
TEST_F(DataClientTolvikIDTest, RespostaEmGotasTemLimiteTotal) {
  const std::string corpo = std::string(200, ' ') + R"({"Codigo":"006","Mensagem":"ok","Conteudo":"","IdwRequisicao":1})";
  ApiLocal* local = nullptr;
  ApiLocal servidor([&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [&, corpo](size_t offset, httplib::DataSink& sink) {
      if (local->parar || offset >= corpo.size()) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(100ms);
      return sink.write(corpo.data() + offset, 1);
    });
  });
  local = &servidor;
  Configura(servidor.url(), true);
  cli.TempoLimite = 1000ms;
  std::string resposta;
  EXPECT_FALSE(cli.EnviaComando(TApiWeb::cmdAtualizaSistema, CriptografaByte(kChave, Pedido()), resposta));
  EXPECT_TRUE(EmOrdem(amb.Log(), {"-Transmite: Requisição http;", "=Erro: Read timed out.;",
                                  "-Não foi possível transmitir a requisição;"}));
}

// A quote in the token, a large answer with credentials in its download address: the envelope stays
// valid JSON, the answer keeps its row, and neither the log nor the tables hold the credentials,
// the enciphered request content or the whole answer.
TEST_F(DataClientTolvikIDTest, TokenComAspasRespostaGrandeECredenciais) {
  std::string recebido;
  const std::string mensagem(200000, 'm');
  ApiLocal servidor([&](const httplib::Request& req, httplib::Response& res) {
    recebido = req.body;
    nlohmann::json r;
    r["Codigo"] = "006";
    r["Mensagem"] = mensagem;
    r["Conteudo"] = R"({"arquivo":"vBrn.exe","versao":"1","uRL":"https://usuario:senha-da-cdn@cdn.exemplo/vBrn.zip"})";
    r["IdwRequisicao"] = 1;
    res.set_content(r.dump(), "application/json");
  });
  amb.EscreveConfig("[WEBAPI]\nUrlBase=" + servidor.url() + "\nToken=tok\"en,\"x\": \"y\nChave=" + kChave + "\n");
  const std::string conteudo = CriptografaByte(kChave, Pedido());
  std::string resposta;
  ASSERT_TRUE(cli.EnviaComando(TApiWeb::cmdAtualizaSistema, conteudo, resposta)) << amb.Log();
  const auto envelope = nlohmann::json::parse(recebido, nullptr, false);
  ASSERT_TRUE(envelope.is_object()) << recebido;
  EXPECT_EQ(envelope.value("Token", ""), "tok\"en,\"x\": \"y");
  EXPECT_FALSE(envelope.contains("x"));
  EXPECT_EQ(envelope.value("Conteudo", ""), conteudo);

  EXPECT_EQ(Conta("WEB_RESPOSTA_CONTEUDO"), 1);
  const std::string gravada = amb.Valor("SELECT CONTEUDO FROM WEB_RESPOSTA_CONTEUDO");
  EXPECT_NE(gravada.find(mensagem), std::string::npos);
  EXPECT_NE(gravada.find("https://cdn.exemplo/vBrn.zip"), std::string::npos);
  const std::string log = amb.Log(), tabelas = TextoTabelas();
  for (const std::string& proibido : {std::string("senha-da-cdn"), conteudo}) {
    EXPECT_EQ(log.find(proibido), std::string::npos) << proibido.substr(0, 40);
    EXPECT_EQ(tabelas.find(proibido), std::string::npos) << proibido.substr(0, 40);
  }
  EXPECT_NE(tabelas.find(std::string(conteudo.size(), '*')), std::string::npos);
  EXPECT_EQ(tabelas.find("tok\\\"en"), std::string::npos) << "o token, como está no JSON, fica mascarado";
  EXPECT_LT(log.size(), mensagem.size());
}

}  // namespace
}  // namespace tolvik::web
