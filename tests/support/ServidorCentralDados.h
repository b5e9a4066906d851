// The maker's central data service, played by an in-process HTTP server on 127.0.0.1: checks Basic
// auth, decodes the events with the client's codec, keeps them and answers Result / Mensagem /
// JsonData.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backup/EventosCentral.h"
#include "support/ServidorLocal.h"

namespace tolvik::teste {

class CentralFake {
 public:
  struct Evento {
    std::string caminho;  // "/Grupo/Evento"
    std::vector<central::TParametroEvento> parametros;
    const central::TParametroEvento* p(const std::string& nome) const { return central::Procura(parametros, nome); }
  };
  CentralFake();
  ~CentralFake();
  int porta() const { return execucao_.porta(); }
  std::vector<Evento> eventos() const;
  std::size_t recusasAutenticacao() const;

  bool result = true;
  std::string mensagem;
  std::string jsonData;  // answer of the phone events
  std::string usuario = "central", senha = "c3ntr@l-Senha";
  // When set, the answer goes one byte at a time at this interval (a slow peer).
  std::chrono::milliseconds gotejamento{0};

 private:
  httplib::Server srv_;
  ServidorEmExecucao execucao_{srv_};
  mutable std::mutex m_;
  std::vector<Evento> eventos_;
  std::size_t recusas_ = 0;
  std::atomic<bool> parando_{false};
};

}  // namespace tolvik::teste
