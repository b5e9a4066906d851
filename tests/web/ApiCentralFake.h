// The maker's central web API played by an in-process HTTP server on 127.0.0.1: it decodes the
// command envelope and its scrambled content and answers as the central service does. Modes
// make it misbehave for the failure cases.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "host/Texto.h"
#include "web/ApiWeb.h"

namespace tolvik::teste {

// Serves POST /api/ through Atende and a fixed zip body at /vBrn.zip. Atende first records the
// request, then either fails as the current mode dictates or checks the token and command and
// answers with the version data built from the public fields.
class ApiCentralFake {
 public:
  enum class Modo { Normal, SemHash, Codigo008, JsonInvalido, NaoObjeto, SemCodigo, Vazio204, Status404, Status500,
                    Demora };

  ApiCentralFake(std::string token_, std::string chave_) : token(std::move(token_)), chave(std::move(chave_)) {
    // Each POST to /api/ is routed to Atende.
    srv_.Post("/api/", [this](const httplib::Request& req, httplib::Response& res) { Atende(req, res); });
    srv_.Get("/vBrn.zip", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("conteudo do zip", "application/zip");
    });
    // Binding to a free loopback port before the listening thread starts makes base() valid at
    // once; the loop below waits until the server runs so the first request cannot race its
    // startup.
    porta_ = srv_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // The order matters: the flag and the notify wake a Demora handler waiting on cv_, otherwise
  // stop and join could wait up to five seconds for it.
  ~ApiCentralFake() {
    {
      std::lock_guard<std::mutex> l(mtx_);
      encerrando_ = true;
    }
    cv_.notify_all();
    srv_.stop();
    thread_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(porta_) + "/"; }
  std::string url() const { return base() + "api/"; }
  int porta() const { return porta_; }

  // Atomic because a test may change the mode while the server thread reads it.
  std::atomic<Modo> modo{Modo::Normal};
  // What the installation is known by; set before a request.
  std::string token;
  std::string chave;
  std::string versaoAtual = "1.2.3.50";
  // Sent as hashSHA256 in every answer except in SemHash mode.
  std::string hash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

  // What the last request carried.
  std::string corpoRecebido() const { std::lock_guard<std::mutex> l(mtx_); return corpo_; }
  std::string tipoConteudo() const { std::lock_guard<std::mutex> l(mtx_); return tipo_; }
  std::string conteudoDecodificado() const { std::lock_guard<std::mutex> l(mtx_); return conteudo_; }
  // Counts every POST to /api/, including those answered by a failure mode.
  int requisicoes() const { return requisicoes_; }

 private:
  void Atende(const httplib::Request& req, httplib::Response& res) {
    // Counting and recording happen before the mode switch, so even failing modes capture the body
    // and content type.
    ++requisicoes_;
    {
      std::lock_guard<std::mutex> l(mtx_);
      corpo_ = req.body;
      tipo_ = req.get_header_value("Content-Type");
    }
    // Each failure mode answers before the envelope is parsed: truncated JSON, a bare string, an
    // object without Codigo, an empty 204, or plain-text 404 and 500.
    switch (modo.load()) {
      case Modo::JsonInvalido: res.set_content("{\"Codigo\": \"006\", ", "application/json"); return;
      case Modo::NaoObjeto: res.set_content("\"006\"", "application/json"); return;
      case Modo::SemCodigo: res.set_content("{\"Mensagem\": \"sem código\"}", "application/json"); return;
      case Modo::Vazio204: res.status = 204; return;
      case Modo::Status404: res.status = 404; res.set_content("não encontrado", "text/plain"); return;
      case Modo::Status500: res.status = 500; res.set_content("falhou", "text/plain"); return;
      // Holds the answer for up to five seconds, or until the destructor sets encerrando_, so a
      // client's timeout can be exercised.
      case Modo::Demora: {
        std::unique_lock<std::mutex> l(mtx_);
        cv_.wait_for(l, std::chrono::seconds(5), [this] { return encerrando_; });
        res.set_content("{}", "application/json");
        return;
      }
      default: break;
    }
    nlohmann::json resposta;
    const auto env = nlohmann::json::parse(req.body, nullptr, false);
    // A body that is not a JSON object gets a bare 400.
    if (env.is_discarded() || !env.is_object()) {
      res.status = 400;
      return;
    }
    const int idc = env.value("IdcRequisicao", 0);
    // Echoes the client's IdcRequisicao plus 9000, e.g. 12 gives 9012; a missing id gives 9000.
    resposta["IdwRequisicao"] = 9000 + idc;
    // Checks run in order: token first (003), then command (002), and only then is the content
    // decoded.
    if (env.value("Token", "") != token) {
      resposta["Codigo"] = "003";
      resposta["Mensagem"] = "Token não reconhecido";
      resposta["Conteudo"] = "";
    } else if (env.value("Comando", "") != "cmdAtualizaSistema") {
      resposta["Codigo"] = "002";
      resposta["Mensagem"] = "Comando desconhecido";
      resposta["Conteudo"] = "";
    } else {
      // The content is decoded with chave and kept for conteudoDecodificado.
      const std::string conteudo = DescriptografaByte(chave, env.value("Conteudo", ""));
      {
        std::lock_guard<std::mutex> l(mtx_);
        conteudo_ = conteudo;
      }
      TConteudoAtualizaSistema pedido;
      pedido.AsJson(conteudo);
      TConteudoAtualizaSistema atual;
      // The answer echoes the requested file, reports versaoAtual and points its URL at this
      // server's zip.
      atual.FArquivo = pedido.FArquivo;
      atual.FVersao = versaoAtual;
      atual.FURL = base() + "vBrn.zip";
      if (modo != Modo::SemHash) atual.FHashSHA256 = hash;
      auto j = atual.ParaJson();
      // In SemHash mode the key is removed, so the field is absent rather than empty.
      if (modo == Modo::SemHash) j.erase("hashSHA256");
      // Codigo008 changes only the code; the content is the same as in the normal answer.
      resposta["Codigo"] = modo == Modo::Codigo008 ? "008" : "006";
      resposta["Mensagem"] = "Versão atual informada";
      resposta["Conteudo"] = j.dump();
    }
    res.set_content(resposta.dump(), "application/json; charset=utf-8");
  }

  httplib::Server srv_;
  int porta_ = 0;
  std::thread thread_;
  mutable std::mutex mtx_;
  std::condition_variable cv_;
  bool encerrando_ = false;
  std::string corpo_, tipo_, conteudo_;
  std::atomic<int> requisicoes_{0};
};

}  // namespace tolvik::teste
