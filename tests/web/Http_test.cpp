#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "support/Instalacao.h"
#include "platform/Arquivos.h"
#include "support/ServidorLocal.h"
#include "web/Http.h"

namespace tolvik::web {
namespace {

using namespace std::chrono_literals;

// A file host and echo service on 127.0.0.1.
class Servidor {
 public:
  // ociosoSegundos: an idle kept-alive connection is closed after that many seconds (0: default).
  explicit Servidor(int ociosoSegundos = 0) {
    if (ociosoSegundos > 0) srv_.set_keep_alive_timeout(ociosoSegundos);
    // The client's port: tells which connection a request came over.
    srv_.Get("/porta", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    srv_.Get("/pausa", [](const httplib::Request& req, httplib::Response& res) {
      std::this_thread::sleep_for(300ms);
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    srv_.Post("/eco", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 201;
      res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    // Every method answers with its own name and the body it received.
    const auto metodo = [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + "|" + req.body, "text/plain");
    };
    srv_.Get("/metodo", metodo);
    srv_.Post("/metodo", metodo);
    srv_.Put("/metodo", metodo);
    srv_.Patch("/metodo", metodo);
    srv_.Delete("/metodo", metodo);
    srv_.Options("/metodo", metodo);
    srv_.Get("/arquivo", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(100000, 'x'), "application/octet-stream");
    });
    srv_.Get("/desvio", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/arquivo"); });
    srv_.Get("/ftp", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/x"); });
    srv_.Get("/falta", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("sem arquivo", "text/plain");
    });
    srv_.Get("/lento", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> l(mtx_);
      cv_.wait_for(l, 5s, [this] { return fim_; });
      res.set_content("tarde", "text/plain");
    });
    // 400 bytes, one every 20 ms: never a long gap, a long whole.
    srv_.Get("/gotas", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(400, "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 {
                                   std::unique_lock<std::mutex> l(mtx_);
                                   if (cv_.wait_for(l, 20ms, [this] { return fim_; })) return false;
                                 }
                                 return sink.write("g", 1) && offset < 400;
                               });
    });
    execucao_.Inicia();
  }
  ~Servidor() {
    {
      std::lock_guard<std::mutex> l(mtx_);
      fim_ = true;
    }
    cv_.notify_all();
    execucao_.Para();
  }
  std::string url(const std::string& caminho) const {
    return "http://127.0.0.1:" + std::to_string(execucao_.porta()) + caminho;
  }

 private:
  httplib::Server srv_;
  teste::ServidorEmExecucao execucao_{srv_};
  std::mutex mtx_;
  std::condition_variable cv_;
  bool fim_ = false;
};

TEST(Http, PostDevolveStatusLinhaECorpo) {
  Servidor s;
  THttpOpcoes op;
  op.Cabecalhos = {"Content-Type: application/json; charset = \"UTF-8\""};
  auto r = HttpPost(s.url("/eco"), "{\"a\": \"ção\"}", op);
  ASSERT_TRUE(r.Transmitida) << r.Erro;
  EXPECT_EQ(r.Codigo, 201);
  EXPECT_EQ(r.LinhaStatus, "HTTP/1.1 201 Created");
  EXPECT_EQ(r.TextoStatus, "Created");
  EXPECT_EQ(r.Corpo, "application/json; charset = \"UTF-8\"|{\"a\": \"ção\"}");
  EXPECT_TRUE(r.Sucesso());

  auto f = HttpGet(s.url("/falta"));
  ASSERT_TRUE(f.Transmitida);
  EXPECT_EQ(f.Codigo, 404);
  EXPECT_EQ(f.LinhaStatus, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(f.Corpo, "sem arquivo");
  EXPECT_FALSE(f.Sucesso());
}

TEST(Http, ConexaoMantidaEntrePedidos) {
  const auto porta = [](const std::string& url, const THttpOpcoes& op) {
    const THttpResposta r = HttpGet(url, op);
    EXPECT_TRUE(r.Sucesso()) << r.Erro;
    return r.Corpo;
  };
  {
    // Kept: the same connection; what one request set does not reach the next one.
    Servidor s;
    THttpOpcoes op;
    op.Conexoes = std::make_shared<TConexoesHttp>();
    const std::string p = porta(s.url("/porta"), op);
    EXPECT_EQ(HttpPost(s.url("/metodo"), "corpo", op).Corpo, "POST|corpo");
    EXPECT_EQ(HttpGet(s.url("/metodo"), op).Corpo, "GET|");
    THttpOpcoes curto = op;
    curto.LimiteBytes = 10;
    EXPECT_FALSE(HttpGet(s.url("/arquivo"), curto).Sucesso());
    EXPECT_EQ(HttpGet(s.url("/arquivo"), op).Corpo.size(), 100000u);
    EXPECT_FALSE(p.empty());
    EXPECT_EQ(porta(s.url("/porta"), op), porta(s.url("/porta"), op));
  }
  {
    // Without: a connection per request.
    Servidor s;
    EXPECT_NE(porta(s.url("/porta"), {}), porta(s.url("/porta"), {}));
  }
  {
    // The server closed the idle connection: the next request connects again.
    Servidor s(1);
    THttpOpcoes op;
    op.Conexoes = std::make_shared<TConexoesHttp>();
    const std::string p = porta(s.url("/porta"), op);
    std::this_thread::sleep_for(1600ms);
    EXPECT_NE(porta(s.url("/porta"), op), p);
  }
  {
    // Two requests at once: the second does not wait for the kept handle.
    Servidor s;
    THttpOpcoes op;
    op.Conexoes = std::make_shared<TConexoesHttp>();
    std::string a, b;
    std::thread t([&] { a = porta(s.url("/pausa"), op); });
    b = porta(s.url("/pausa"), op);
    t.join();
    EXPECT_FALSE(a.empty());
    EXPECT_NE(a, b);
  }
}

TEST(Http, MetodoEnviadoComOCorpo) {
  Servidor s;
  struct Caso {
    THttpMethod metodo;
    const char* corpo;
    const char* recebido;  // what the server saw, "" for HEAD (no body in the answer)
  };
  const Caso casos[] = {
      {hmGet, "", "GET|"},          {hmPost, "", "POST|"},        {hmPost, "p", "POST|p"},
      {hmPut, "x", "PUT|x"},        {hmPatch, "", "PATCH|"},      {hmDelete, "d", "DELETE|d"},
      {hmOptions, "", "OPTIONS|"}, {hmHead, "ignorado", ""},
  };
  for (const auto& c : casos) {
    auto r = HttpRequisicao(c.metodo, s.url("/metodo"), c.corpo);
    EXPECT_TRUE(r.Sucesso()) << VerboHttp(c.metodo) << ": " << r.Erro;
    EXPECT_EQ(r.Corpo, c.recebido) << VerboHttp(c.metodo);
  }
  // CONNECT is refused without sending anything.
  auto connect = HttpRequisicao(hmConnect, s.url("/metodo"), "");
  EXPECT_FALSE(connect.Transmitida);
  EXPECT_FALSE(connect.Erro.empty());
}

TEST(Http, FalhasDeTransporte) {
  Servidor s;
  THttpOpcoes op;
  op.TempoLeitura = 300ms;
  auto lento = HttpGet(s.url("/lento"), op);
  EXPECT_FALSE(lento.Transmitida);
  EXPECT_EQ(lento.Erro, "Read timed out.");

  // A port nobody listens on.
  std::string fechada;
  {
    Servidor outro;
    fechada = outro.url("/eco");
  }
  auto recusada = HttpPost(fechada, "x");
  EXPECT_FALSE(recusada.Transmitida);
  EXPECT_FALSE(recusada.Erro.empty());

  // Only http and https, also through a redirection.
  for (const std::string& url : {std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/x")}) {
    auto r = HttpGet(url);
    EXPECT_FALSE(r.Transmitida) << url;
    EXPECT_FALSE(r.Erro.empty()) << url;
  }
  THttpOpcoes segue;
  segue.SegueRedirecionamentos = true;
  EXPECT_FALSE(HttpGet(s.url("/ftp"), segue).Transmitida);
}

TEST(Http, BaixaArquivoComLimiteSemDeixarRestos) {
  Servidor s;
  teste::Instalacao inst;
  const auto destino = (inst.raiz() / "baixado.bin").string();
  THttpOpcoes op;
  op.SegueRedirecionamentos = true;
  op.LimiteBytes = 200000;

  auto r = HttpBaixaArquivo(s.url("/desvio"), destino, op);
  ASSERT_TRUE(r.Sucesso()) << r.Erro;
  EXPECT_EQ(r.Bytes, 100000);
  EXPECT_EQ(std::filesystem::file_size(destino), 100000u);
  EXPECT_TRUE(r.Corpo.empty());
  std::filesystem::remove(destino);

  struct Caso {
    const char* caminho;
    std::int64_t limite;
    std::chrono::milliseconds leitura;
    bool transmitida;
  };
  const Caso casos[] = {{"/arquivo", 99999, 10s, false}, {"/falta", 0, 10s, true}, {"/lento", 0, 300ms, false}};
  for (const auto& c : casos) {
    THttpOpcoes o = op;
    o.LimiteBytes = c.limite;
    o.TempoLeitura = c.leitura;
    auto f = HttpBaixaArquivo(s.url(c.caminho), destino, o);
    EXPECT_FALSE(f.Sucesso()) << c.caminho;
    EXPECT_EQ(f.Transmitida, c.transmitida) << c.caminho;
    EXPECT_FALSE(std::filesystem::exists(destino)) << c.caminho;
    EXPECT_FALSE(std::filesystem::exists(platform::SubstituicaoAtomica::CaminhoTemporario(destino))) << c.caminho;
  }
  // Without following, the redirection itself is the answer.
  THttpOpcoes sem = op;
  sem.SegueRedirecionamentos = false;
  auto d = HttpBaixaArquivo(s.url("/desvio"), destino, sem);
  EXPECT_EQ(d.Codigo, 302);
  EXPECT_FALSE(std::filesystem::exists(destino));
}

// The certificate of a self-signed https server is refused unless its issuer is trusted.
TEST(Http, CertificadoTlsVerificado) {
  teste::Instalacao inst;
  const auto cert = inst.raiz() / "cert.pem", chave = inst.raiz() / "chave.pem";
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                          "-addext subjectAltName=IP:127.0.0.1 -keyout '" + chave.string() + "' -out '" +
                          cert.string() + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "sem openssl";
  httplib::SSLServer srv(cert.c_str(), chave.c_str());
  srv.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("seguro", "text/plain"); });
  teste::ServidorEmExecucao execucao(srv);
  const int porta = execucao.Inicia();
  const std::string url = "https://127.0.0.1:" + std::to_string(porta) + "/ok";

  auto recusada = HttpGet(url);
  EXPECT_FALSE(recusada.Transmitida);
  EXPECT_FALSE(recusada.Erro.empty());
  THttpOpcoes op;
  op.CaBundle = cert.string();
  auto aceita = HttpGet(url, op);
  EXPECT_TRUE(aceita.Sucesso()) << aceita.Erro;
  EXPECT_EQ(aceita.Corpo, "seguro");
}

// Mutual TLS: the server asks for a certificate issued by its client CA; the client presents the
// certificate and key held in memory.
TEST(Http, CertificadoDoClienteDaMemoria) {
  teste::Instalacao inst;
  const auto p = [&](const char* nome) { return "'" + (inst.raiz() / nome).string() + "'"; };
  const std::string q = " >/dev/null 2>&1";
  const std::string cmds[] = {
      // The server's own self-signed certificate, trusted by the client as its CA.
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
      " -keyout " + p("srv.key") + " -out " + p("srv.pem") + q,
      // The client CA and a client certificate issued by it, its key also kept encrypted.
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=CA-Clientes -keyout " + p("ca.key") +
          " -out " + p("ca.pem") + q,
      "openssl req -newkey rsa:2048 -nodes -subj /CN=cliente -keyout " + p("cli.key") + " -out " + p("cli.csr") + q,
      "openssl x509 -req -days 1 -in " + p("cli.csr") + " -CA " + p("ca.pem") + " -CAkey " + p("ca.key") +
          " -CAcreateserial -out " + p("cli.pem") + q,
      "openssl pkey -in " + p("cli.key") + " -aes256 -passout pass:s3nh4 -out " + p("cli-cifrada.key") + q,
  };
  for (const auto& cmd : cmds)
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "sem openssl: " << cmd;
  const auto le = [&](const char* nome) { return teste::Instalacao::leArquivo(inst.raiz() / nome); };

  httplib::SSLServer srv((inst.raiz() / "srv.pem").c_str(), (inst.raiz() / "srv.key").c_str(),
                         (inst.raiz() / "ca.pem").c_str());
  srv.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("mutuo", "text/plain"); });
  teste::ServidorEmExecucao execucao(srv);
  const int porta = execucao.Inicia();
  const std::string url = "https://127.0.0.1:" + std::to_string(porta) + "/ok";

  struct Caso {
    const char* nome;
    std::string cert, chave, senha;
    bool aceito;
  };
  const Caso casos[] = {
      {"sem certificado", "", "", "", false},
      {"certificado e chave", le("cli.pem"), le("cli.key"), "", true},
      {"chave no mesmo texto", le("cli.pem") + le("cli.key"), "", "", true},
      {"chave cifrada e senha", le("cli.pem"), le("cli-cifrada.key"), "s3nh4", true},
      {"senha errada", le("cli.pem"), le("cli-cifrada.key"), "errada", false},
      {"certificado de outro emissor", le("srv.pem"), le("srv.key"), "", false},
  };
  // Each request on its own, then all of them through one kept connection holder: a connection
  // accepted for one client is never reused by a request with another certificate, password or none.
  std::vector<const Caso*> ordem;
  for (const auto& c : casos) ordem.push_back(&c);
  ordem.push_back(&casos[0]);
  for (const bool mantida : {false, true}) {
    const auto conexoes = mantida ? std::make_shared<TConexoesHttp>() : nullptr;
    for (const Caso* caso : ordem) {
      const Caso& c = *caso;
      SCOPED_TRACE(std::string(c.nome) + (mantida ? " (conexão mantida)" : ""));
      THttpOpcoes op;
      op.CaBundle = (inst.raiz() / "srv.pem").string();
      op.CertificadoPEM = c.cert;
      op.ChavePEM = c.chave;
      op.SenhaChave = c.senha;
      op.Conexoes = conexoes;
      auto r = HttpGet(url, op);
      EXPECT_EQ(r.Sucesso(), c.aceito) << r.Erro;
      EXPECT_EQ(r.Corpo, c.aceito ? "mutuo" : "");
      if (!c.aceito) {
        EXPECT_FALSE(r.Erro.empty());
      }
      // Neither the key nor its password shows in an error.
      EXPECT_EQ(r.Erro.find("s3nh4"), std::string::npos);
      EXPECT_EQ(r.Erro.find("PRIVATE KEY"), std::string::npos);
    }
  }
}

// The whole exchange has its limit even while bytes keep arriving; the download's part file is
// never written through a link planted in its place, and the result has a fixed mode.
TEST(Http, LimiteTotalEArquivoParcialSemLink) {
  Servidor s;
  teste::Instalacao inst;
  THttpOpcoes op;
  op.TempoLeitura = 10s;
  op.TempoTotal = 300ms;
  auto r = HttpGet(s.url("/gotas"), op);
  EXPECT_FALSE(r.Sucesso());
  EXPECT_EQ(r.Erro, "Read timed out.");
  EXPECT_LT(r.Bytes, 400);

  const auto destino = inst.raiz() / "baixado.bin", vitima = inst.raiz() / "vitima";
  inst.escreveArquivo(vitima, "intocada");
  std::filesystem::create_symlink(vitima, platform::SubstituicaoAtomica::CaminhoTemporario(destino.string()));
  op = {};
  op.LimiteBytes = 200000;
  auto ok = HttpBaixaArquivo(s.url("/arquivo"), destino.string(), op);
  ASSERT_TRUE(ok.Sucesso()) << ok.Erro;
  EXPECT_EQ(teste::Instalacao::leArquivo(vitima), "intocada");
  EXPECT_EQ(std::filesystem::file_size(destino), 100000u);
  EXPECT_EQ(std::filesystem::status(destino).permissions(), static_cast<std::filesystem::perms>(0644));
  std::filesystem::create_symlink(vitima, platform::SubstituicaoAtomica::CaminhoTemporario(destino.string()));
  auto falha = HttpBaixaArquivo(s.url("/falta"), destino.string(), op);
  EXPECT_FALSE(falha.Sucesso());
  EXPECT_EQ(teste::Instalacao::leArquivo(vitima), "intocada");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(platform::SubstituicaoAtomica::CaminhoTemporario(destino.string()))));
}

TEST(Http, UrlSemCredenciais) {
  EXPECT_EQ(UrlRemoveCredenciais("https://user:senha@host:8080/api/?a=b@c"), "https://host:8080/api/?a=b@c");
  EXPECT_EQ(UrlRemoveCredenciais("http://host/api/x@y"), "http://host/api/x@y");
  EXPECT_EQ(UrlSemCredenciais("https://user:senha@host:8080/api/?a=b@c"), "https://***@host:8080/api/?a=b@c");
  EXPECT_EQ(UrlSemCredenciais("http://host/api/x@y"), "http://host/api/x@y");
  EXPECT_EQ(UrlSemCredenciais("sem esquema"), "sem esquema");
}

}  // namespace
}  // namespace tolvik::web
