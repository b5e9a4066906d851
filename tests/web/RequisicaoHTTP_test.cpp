/*
 * Tests RequisicaoHTTP against a local httplib server that records every method and body it
 * receives. Each call adds a row to API_REQUISICAO, adds the body to API_REQUISICAO_CORPO when it
 * is not blank, and adds the answer to API_REQUISICAO_RESPOSTA in the 200 and 204 cases, but not
 * for 302, 404 or a connection failure. Each call also writes its steps to the log in a fixed
 * order, with every listed secret shown as asterisks. The fixture connects to a test database,
 * prepares the module and clears the log before each test. InternetOK is checked with the internet
 * parameter switched off and on.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/DataAux.h"
#include "host/Utilitarios.h"
#include "support/AmbienteDados.h"
#include "support/ServidorLocal.h"
#include "support/Textos.h"
#include "web/RequisicaoHTTP.h"

namespace tolvik::web {
namespace {

using teste::AmbienteDados;

// Answers every method on 127.0.0.1 and records what arrived.
class Servidor {
 public:
  Servidor() {
    // The handler records under mtx_ because it runs on the server's threads while the test reads
    // through metodos() and corpos().
    const auto trata = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> l(mtx_);
        metodos_.push_back(req.method);
        corpos_.push_back(req.body);
      }
      // /falta gives 404, /vazio gives 204 with no body, /desvio redirects, and any other path
      // echoes the method along with the secret text so masking of answers can be checked.
      if (req.path == "/falta") {
        res.status = 404;
        res.set_content("sem recurso", "text/plain");
      } else if (req.path == "/vazio") {
        res.status = 204;
      } else if (req.path == "/desvio") {
        res.set_redirect("/ok");
      } else {
        res.set_content("resposta de " + req.method + " com segredo-do-cliente", "text/plain");
      }
    };
    // The ".*" pattern sends every path to the same handler for each verb; no Head handler is
    // registered, yet CadaMetodo expects "HEAD" to be recorded.
    srv_.Get(".*", trata);
    srv_.Post(".*", trata);
    srv_.Put(".*", trata);
    srv_.Patch(".*", trata);
    srv_.Delete(".*", trata);
    srv_.Options(".*", trata);
    // url() uses the port that execucao_ reports once the server is running.
    execucao_.Inicia();
  }
  ~Servidor() {
    // Stops serving before the members are destroyed, so no handler touches the vectors
    // afterwards.
    execucao_.Para();
  }
  std::string url(const std::string& caminho) const {
    return "http://127.0.0.1:" + std::to_string(execucao_.porta()) + caminho;
  }
  std::vector<std::string> metodos() const {
    std::lock_guard<std::mutex> l(mtx_);
    return metodos_;
  }
  std::vector<std::string> corpos() const {
    std::lock_guard<std::mutex> l(mtx_);
    return corpos_;
  }

 private:
  httplib::Server srv_;
  // Declared after srv_ so it is built with an already constructed server.
  teste::ServidorEmExecucao execucao_{srv_};
  // Mutable so the const getters can lock it.
  mutable std::mutex mtx_;
  std::vector<std::string> metodos_, corpos_;
};

using teste::EmOrdem;

class RequisicaoHTTPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    amb.Conecta();
    ASSERT_TRUE(db.PreparaModulo(amb.Conexoes()));
    // Clearing the log leaves only this test's lines for EmOrdem to search.
    amb.inst.limpaLog();
  }
  int Conta(const std::string& tabela) { return std::stoi(amb.Valor("SELECT COUNT(*) FROM " + tabela)); }
  std::string Linha(const std::string& sql) { return amb.Valor(sql); }

  Servidor srv;
  AmbienteDados amb;
  TDataAux db;
  THttpOpcoes op;
};

TEST_F(RequisicaoHTTPTest, PostRegistraRequisicaoCorpoERespostaComSegredosMascarados) {
  // Pre-filled to show that the answer replaces the old text rather than being appended to it.
  std::string resposta = "lixo anterior";
  TRegistroRequisicao reg;
  // Every occurrence of this text in the URL, the stored body, the stored answer and the log
  // becomes "********".
  reg.Segredos = {"segredo-do-cliente"};
  const std::string corpo = "{\r\n  \"chave\": \"segredo-do-cliente\",\r\n  \"n\": 1 }";
  ASSERT_TRUE(RequisicaoHTTP(db, op, srv.url("/ok?token=segredo-do-cliente"), corpo, resposta, hmPost,
                             apiWhatsappGW, reg));
  // Only the first CR LF goes.
  ASSERT_EQ(srv.corpos().size(), 1u);
  EXPECT_EQ(srv.corpos()[0], "{  \"chave\": \"segredo-do-cliente\",\r\n  \"n\": 1 }");
  EXPECT_EQ(resposta, "resposta de POST com segredo-do-cliente");
  const int id = db.IdUltimaRequisicao;
  ASSERT_GT(id, 0);
  const std::string sid = std::to_string(id);
  EXPECT_EQ(Linha("SELECT ID_APIREQUISICAO || '|' || API || '|' || METODO || '|' || URL FROM API_REQUISICAO"),
            sid + "|3|2|" + srv.url("/ok?token=********"));
  EXPECT_EQ(Linha("SELECT TXT FROM API_REQUISICAO_CORPO WHERE ID_APIREQUISICAO = " + sid),
            "{  \"chave\": \"********\",\r\n  \"n\": 1 }");
  EXPECT_EQ(Linha("SELECT CODIGO || '|' || RESPOSTA || '|' || CORPOTXT FROM API_REQUISICAO_RESPOSTA WHERE "
                  "ID_APIREQUISICAO = " + sid),
            "200|OK|resposta de POST com ********");
  // EmOrdem requires these fragments in sequence; the request id is logged before the INSERT that
  // uses it.
  EXPECT_TRUE(EmOrdem(amb.Log(), {"RequisicaoHTTP:", "-URL = " + srv.url("/ok?token=********") + ";",
                                  "-Api = apiWhatsappGW;", "-Method = hmPost;", "-Prepara: Corpo da requisição;",
                                  "-Id. da requisição = " + sid + ";", "INSERT INTO API_REQUISICAO (",
                                  "-Transmite: Requisição HTTP;", "-Retorno = 200 - OK;", "-Registra: Dados do retorno;",
                                  "-RequisicaoHTTP = OK;", "RequisicaoHTTP;"}));
  // The unmasked secret must appear nowhere in the log.
  EXPECT_EQ(amb.Log().find("segredo-do-cliente"), std::string::npos);

  // A body given for the tables takes the place of the sent one there.
  reg.Corpo = "(3 bytes, resumo)";
  // reg.Corpo changes only what is stored; the server still receives "abc".
  ASSERT_TRUE(RequisicaoHTTP(db, op, srv.url("/ok"), "abc", resposta, hmPost, apiNenhuma, reg));
  EXPECT_EQ(srv.corpos().back(), "abc");
  EXPECT_EQ(Linha("SELECT TXT FROM API_REQUISICAO_CORPO WHERE ID_APIREQUISICAO = " +
                  std::to_string(db.IdUltimaRequisicao)),
            "(3 bytes, resumo)");
}

TEST_F(RequisicaoHTTPTest, GetComErro404FicaSemLinhaDeResposta) {
  std::string resposta;
  // A 404 fails but keeps the request row; the empty body adds no body row, and no answer row is
  // written.
  EXPECT_FALSE(RequisicaoHTTP(db, op, srv.url("/falta"), "", resposta, hmGet, apiTolvik));
  EXPECT_TRUE(EmOrdem(amb.Log(), {"-Transmite: Requisição HTTP;", "=Erro: HTTP/1.1 404 Not Found;", "RequisicaoHTTP;"}));
  EXPECT_GT(db.IdUltimaRequisicao, 0);
  EXPECT_EQ(Conta("API_REQUISICAO"), 1);
  EXPECT_EQ(Conta("API_REQUISICAO_CORPO"), 0);
  EXPECT_EQ(Conta("API_REQUISICAO_RESPOSTA"), 0);
}

TEST_F(RequisicaoHTTPTest, PostEmBrancoERespostaVazia) {
  std::string resposta;
  // A body of only spaces and CR LF counts as blank; the 204 answer is stored with a NULL
  // CORPOTXT.
  ASSERT_TRUE(RequisicaoHTTP(db, op, srv.url("/vazio"), " \r\n ", resposta, hmPost, apiTolvik));
  EXPECT_EQ(Conta("API_REQUISICAO_CORPO"), 0);
  EXPECT_EQ(Linha("SELECT CODIGO || '|' || RESPOSTA || '|' || COALESCE(CORPOTXT, 'nulo') FROM API_REQUISICAO_RESPOSTA"),
            "204|No Content|nulo");
  EXPECT_TRUE(EmOrdem(amb.Log(), {"-Retorno = 204 - No Content;", "-RequisicaoHTTP = OK;"}));
}

TEST_F(RequisicaoHTTPTest, OutrosStatusETransporte) {
  std::string resposta;
  // A redirect is not followed and not a success.
  EXPECT_FALSE(RequisicaoHTTP(db, op, srv.url("/desvio"), "", resposta, hmGet, apiTolvik));
  EXPECT_TRUE(EmOrdem(amb.Log(), {"-Retorno = 302 - Found;", "=Requisição não processada;", "RequisicaoHTTP;"}));
  // Nobody listening.
  amb.inst.limpaLog();
  // Nothing listens on port 1, so this is a transport error rather than an HTTP status.
  EXPECT_FALSE(RequisicaoHTTP(db, op, "http://127.0.0.1:1/x", "", resposta, hmGet, apiTolvik));
  EXPECT_TRUE(EmOrdem(amb.Log(), {"-Transmite: Requisição HTTP;", "=Erro: ", "RequisicaoHTTP;"}));
  // Both failed calls still recorded their request rows.
  EXPECT_EQ(Conta("API_REQUISICAO"), 2);
  EXPECT_EQ(Conta("API_REQUISICAO_RESPOSTA"), 0);
}

TEST_F(RequisicaoHTTPTest, CadaMetodo) {
  struct Caso {
    THttpMethod metodo;
    std::string verbo;  // as the server saw it; empty: nothing sent
    bool guardaResposta;
  };
  // HEAD, OPTIONS and DELETE are sent but leave resposta empty; hmConnect sends nothing, logs
  // status 0 and fails, yet still gets a request row.
  const std::vector<Caso> casos = {
      {hmHead, "HEAD", false},      {hmGet, "GET", true},         {hmPost, "POST", true},
      {hmOptions, "OPTIONS", false}, {hmPut, "PUT", true},        {hmDelete, "DELETE", false},
      {hmPatch, "PATCH", true},     {hmConnect, "", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(NomeDe(c.metodo)));
    const auto antes = srv.metodos().size();
    amb.inst.limpaLog();
    std::string resposta;
    const bool ok = RequisicaoHTTP(db, op, srv.url("/ok"), "x", resposta, c.metodo, apiTolvik);
    EXPECT_EQ(ok, !c.verbo.empty());
    if (c.verbo.empty()) {
      EXPECT_EQ(srv.metodos().size(), antes);
      EXPECT_TRUE(EmOrdem(amb.Log(), {"-Retorno = 0 - ;", "=Requisição não processada;"}));
    } else {
      ASSERT_EQ(srv.metodos().size(), antes + 1);
      EXPECT_EQ(srv.metodos().back(), c.verbo);
    }
    EXPECT_EQ(resposta, c.guardaResposta ? "resposta de " + c.verbo + " com segredo-do-cliente" : "");
    // METODO holds the method's numeric value in every case, including the one that was never
    // sent.
    EXPECT_EQ(Linha("SELECT METODO FROM API_REQUISICAO WHERE ID_APIREQUISICAO = " +
                    std::to_string(db.IdUltimaRequisicao)),
              std::to_string(static_cast<int>(c.metodo)));
  }
}

TEST_F(RequisicaoHTTPTest, InternetOK) {
  // Off: true without looking.
  ASSERT_TRUE(db.GravaParametro("VerificaInternet", TVariant("0")));
  // With the parameter set to "0", true comes back without any check.
  EXPECT_TRUE(InternetOK(db, true));
  // On (the default): whatever this computer reports.
  ASSERT_TRUE(db.GravaParametro("VerificaInternet", TVariant("1")));
  amb.inst.limpaLog();
  // Compared with ConexaoInternet so the test holds both online and offline.
  const bool conectado = ConexaoInternet();
  EXPECT_EQ(InternetOK(db, true), conectado);
  // The warning is logged only when there is no connection.
  EXPECT_EQ(amb.Log().find("-Verifique a conexão de internet.") != std::string::npos, !conectado);
}

}  // namespace
}  // namespace tolvik::web
