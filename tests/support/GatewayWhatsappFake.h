// The WhatsGw gateway for the tests: the gateway played by an in-process HTTP server on
// 127.0.0.1, which records every request as it arrived and answers as scripted.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/ServidorLocal.h"
#include "support/Textos.h"

namespace tolvik::teste {

class GatewayWhatsappFake {
 public:
  // Sucesso answers {"result": resultado}; Falha {"result": "fail"}; Vazio a 200 without body;
  // NaoJson a text; SemResult an object without "result"; Status500 an error status; Demora
  // holds the answer for three seconds (or until the server stops); Gotejamento sends a success
  // one byte every three seconds (about a minute in all, each gap within the read time-out).
  enum class Modo { Sucesso, Falha, Vazio, NaoJson, SemResult, Status500, Demora, Gotejamento };

  struct Pedido {
    std::string caminho, corpo, tipoConteudo, agente;
  };

  GatewayWhatsappFake() {
    srv_.Post(R"(/api/WhatsGw/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> l(mtx_);
        pedidos_.push_back({req.path, req.body, req.get_header_value("Content-Type"),
                            req.get_header_value("User-Agent")});
      }
      switch (modo.load()) {
        case Modo::Sucesso: {
          std::lock_guard<std::mutex> l(mtx_);
          res.set_content(resposta.empty() ? "{\"result\": \"" + resultado + "\"}" : resposta, "application/json");
          break;
        }
        case Modo::Falha:
          res.set_content(R"({"result": "fail", "message": "numero invalido"})", "application/json");
          break;
        case Modo::Vazio: res.status = 200; break;
        case Modo::NaoJson: res.set_content("<html>ok</html>", "text/html"); break;
        case Modo::SemResult: res.set_content(R"({"status": "ok"})", "application/json"); break;
        case Modo::Status500:
          res.status = 500;
          res.set_content("erro interno", "text/plain");
          break;
        case Modo::Gotejamento:
          res.set_chunked_content_provider("application/json", [this](size_t offset, httplib::DataSink& sink) {
            static const std::string corpo = R"({"result": "success"})";
            if (offset >= corpo.size()) {
              sink.done();
              return true;
            }
            std::unique_lock<std::mutex> l(mtx_);
            if (cv_.wait_for(l, std::chrono::seconds(3), [this] { return fim_; })) return false;
            l.unlock();
            return sink.write(corpo.data() + offset, 1);
          });
          break;
        case Modo::Demora: {
          std::unique_lock<std::mutex> l(mtx_);
          cv_.wait_for(l, std::chrono::seconds(3), [this] { return fim_; });
          res.set_content(R"({"result": "success"})", "application/json");
          break;
        }
      }
    });
    execucao_.Inicia();
  }
  ~GatewayWhatsappFake() {
    {
      std::lock_guard<std::mutex> l(mtx_);
      fim_ = true;
    }
    cv_.notify_all();
    execucao_.Para();
  }
  GatewayWhatsappFake(const GatewayWhatsappFake&) = delete;
  GatewayWhatsappFake& operator=(const GatewayWhatsappFake&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(execucao_.porta()); }
  std::vector<Pedido> pedidos() const {
    std::lock_guard<std::mutex> l(mtx_);
    return pedidos_;
  }
  // Set before the request.
  void Responde(const std::string& corpo) {
    std::lock_guard<std::mutex> l(mtx_);
    resposta = corpo;
  }
  void Resultado(const std::string& r) {
    std::lock_guard<std::mutex> l(mtx_);
    resposta.clear();
    resultado = r;
  }

  std::atomic<Modo> modo{Modo::Sucesso};

 private:
  httplib::Server srv_;
  ServidorEmExecucao execucao_{srv_};
  mutable std::mutex mtx_;
  std::condition_variable cv_;
  bool fim_ = false;
  std::vector<Pedido> pedidos_;
  std::string resultado = "success";
  std::string resposta;
};

}  // namespace tolvik::teste
