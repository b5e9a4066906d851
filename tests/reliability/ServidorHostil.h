// A central API and file host on 127.0.0.1 that answer badly on purpose: bodies cut short, bodies
// far larger than anything legitimate, answers that come too late, or any bytes the test chooses.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "support/ServidorLocal.h"

namespace tolvik::teste {

class ServidorHostil {
 public:
  enum class Modo {
    Normal,    // `corpo` as it is
    Truncado,  // announces twice the length of `corpo`, sends `corpo` and hangs up
    Enorme,    // `corpo`, then `enorme` bytes of 'x', then `fim` (streamed, never held in memory)
    Lento,     // `corpo` after `atrasoMs` (or when the server stops)
  };

  ServidorHostil() {
    srv_.Post("/api/", [this](const httplib::Request&, httplib::Response& res) { Responde(res, "application/json"); });
    srv_.Get(R"(/arquivos/(.+))",
             [this](const httplib::Request&, httplib::Response& res) { Responde(res, "application/zip"); });
    execucao_.Inicia();
  }
  ~ServidorHostil() {
    {
      std::lock_guard<std::mutex> l(mtx_);
      encerrando_ = true;
    }
    cv_.notify_all();
    execucao_.Para();
  }

  std::string urlApi() const { return base() + "api/"; }
  std::string urlArquivos() const { return base() + "arquivos/"; }

  void Define(Modo modo, std::string corpo, std::int64_t enorme = 0, std::string fim = "", int atrasoMs = 0) {
    std::lock_guard<std::mutex> l(mtx_);
    modo_ = modo;
    corpo_ = std::move(corpo);
    enorme_ = enorme;
    fim_ = std::move(fim);
    atrasoMs_ = atrasoMs;
  }
  int requisicoes() const { return requisicoes_; }

 private:
  std::string base() const { return "http://127.0.0.1:" + std::to_string(execucao_.porta()) + "/"; }

  void Responde(httplib::Response& res, const char* tipo) {
    ++requisicoes_;
    std::unique_lock<std::mutex> l(mtx_);
    const std::string corpo = corpo_, fim = fim_;
    const std::int64_t enorme = enorme_;
    switch (modo_) {
      case Modo::Normal:
        res.set_content(corpo, tipo);
        return;
      case Modo::Lento:
        cv_.wait_for(l, std::chrono::milliseconds(atrasoMs_), [this] { return encerrando_; });
        res.set_content(corpo, tipo);
        return;
      case Modo::Truncado:
        res.set_content_provider(corpo.size() * 2, tipo, [corpo](size_t, size_t, httplib::DataSink& sink) {
          sink.write(corpo.data(), corpo.size());
          return false;  // hangs up before the announced length
        });
        return;
      case Modo::Enorme: {
        const std::uint64_t total = corpo.size() + static_cast<std::uint64_t>(enorme) + fim.size();
        res.set_content_provider(total, tipo, [corpo, fim, enorme](size_t pos, size_t, httplib::DataSink& sink) {
          std::string bloco;
          const std::uint64_t inicioFim = corpo.size() + static_cast<std::uint64_t>(enorme);
          if (pos < corpo.size()) {
            bloco = corpo.substr(pos);
          } else if (pos < inicioFim) {
            bloco.assign(static_cast<size_t>(std::min<std::uint64_t>(inicioFim - pos, 1 << 16)), 'x');
          } else {
            bloco = fim.substr(static_cast<size_t>(pos - inicioFim));
          }
          return sink.write(bloco.data(), bloco.size());
        });
        return;
      }
    }
  }

  httplib::Server srv_;
  ServidorEmExecucao execucao_{srv_};
  std::mutex mtx_;
  std::condition_variable cv_;
  bool encerrando_ = false;
  Modo modo_ = Modo::Normal;
  std::string corpo_, fim_;
  std::int64_t enorme_ = 0;
  int atrasoMs_ = 0;
  std::atomic<int> requisicoes_{0};
};

}  // namespace tolvik::teste
