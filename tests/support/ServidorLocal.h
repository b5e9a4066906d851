// The stand-in HTTP servers' start and stop: an httplib server (or SSLServer) serving on a free
// port of 127.0.0.1 from a thread of its own.
#pragma once

#include <httplib.h>

#include <thread>

namespace tolvik::teste {

// Serves `srv` from Inicia until Para or the end of this object. Declare it after the server (and
// after whatever the handlers use), so that it stops first.
class ServidorEmExecucao {
 public:
  explicit ServidorEmExecucao(httplib::Server& srv) : srv_(srv) {}
  ~ServidorEmExecucao() { Para(); }
  ServidorEmExecucao(const ServidorEmExecucao&) = delete;
  ServidorEmExecucao& operator=(const ServidorEmExecucao&) = delete;

  // Binds a free port, starts serving and returns the port once the server runs. Throws
  // std::runtime_error when no port can be bound.
  int Inicia();
  // Stops serving and waits for the thread; nothing when not serving.
  void Para();
  int porta() const { return porta_; }

 private:
  httplib::Server& srv_;
  std::thread thread_;
  int porta_ = 0;
};

}  // namespace tolvik::teste
