// The Firebird service manager (libfbclient's services API): backup and restore run by the engine
// itself. Without a server name the embedded engine of this process does the work, so a database
// this process holds open is backed up by the same engine instance; with "host" or "host/port" the
// server's service manager does it. Failures are thrown as fb::Erro, like the rest of this layer.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "data/Firebird.h"

namespace tolvik::fb {

// A database name split for the service manager: "host/port:path" gives {"host/port", "path"};
// a plain path gives {"", path}.
struct BancoServico {
  std::string servidor;
  std::string caminho;
};
BancoServico SeparaServidor(const std::string& banco);

struct ParametrosServico {
  std::string servidor;  // empty: the embedded engine of this process
  std::string usuario = "SYSDBA";
  std::string senha;     // travels in the service parameter block only
};

// What one backup or restore exchanges with the caller while the service runs.
struct ExecucaoServico {
  // One line of the verbose output (without its line end).
  std::function<void(std::string_view)> linha;
  // Backup to the client: each piece of the backup stream, in order.
  std::function<void(std::string_view)> dados;
  // Restore from the client: fills up to `tamanho` bytes, returns how many (0 at the end).
  std::function<std::size_t(char* destino, std::size_t tamanho)> le;
  // Called after every answer of the service manager (at least once a second while it runs and
  // asks for no input).
  std::function<void()> aCadaResposta;
  // Past it the run is abandoned (the service detached) and fb::Erro thrown with `tempoEsgotado`.
  std::chrono::steady_clock::time_point limite = std::chrono::steady_clock::time_point::max();
};

struct ErroTempoEsgotado : Erro {
  explicit ErroTempoEsgotado(const std::string& msg) : Erro(msg, 0, "HY008", "", Categoria::Permanente) {}
};

// One attachment to a service manager. Move-only; detached by its destructor.
class Servico {
 public:
  Servico() = default;
  ~Servico();
  Servico(Servico&& o) noexcept;
  Servico& operator=(Servico&& o) noexcept;
  Servico(const Servico&) = delete;
  Servico& operator=(const Servico&) = delete;

  static Servico Conecta(const ParametrosServico& p);
  // The one place the handle is given up.
  void Desconecta() noexcept;
  bool Aberto() const { return handle_ != 0; }

  // Backs up `banco` (a path as the service manager's engine sees it) into `arquivo`, a file the
  // engine writes; an empty `arquivo` streams the backup to the caller through `e.dados` (the
  // engine then gives no verbose output). Returns when the service has finished.
  void Backup(const std::string& banco, const std::string& arquivo, ExecucaoServico& e);
  // Restores `arquivo` (read by the engine; empty: read from the caller through `e.le`) into the
  // new database `banco`, which must not exist.
  void Restaura(const std::string& arquivo, const std::string& banco, ExecucaoServico& e);

 private:
  void Acompanha(ExecucaoServico& e, bool fluxoSaida, bool fluxoEntrada);

  unsigned int handle_ = 0;  // isc_svc_handle
  std::string nome_;         // "service_mgr" or "host:service_mgr", for error messages
};

}  // namespace tolvik::fb
