// Peers and fixtures of the file update tests: an installation with its databases (on this
// computer, the central one, or elsewhere), the central web API and file host
// (support/ServidorCentralFake.h), and helper processes standing in for the installation's programs.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "files/DataArquivo.h"
#include "support/AmbienteDados.h"
#include "support/ServidorCentralFake.h"

namespace tolvik::teste {

// Where the databases live: in <tmp>/Base (this computer is the server) or elsewhere.
enum class Computador { Servidor, Terminal };

class AmbienteArquivo : public AmbienteDados {
 public:
  explicit AmbienteArquivo(Computador computador = Computador::Terminal,
                           const std::string& executavel = "TolvikSvcArquivo");

  // A prepared module with short pauses.
  std::unique_ptr<TDataArquivo> Modulo();

  std::filesystem::path exec() const { return inst.app(); }
  std::filesystem::path download() const { return inst.app() / "Temp" / "Download"; }
};

// A process that runs under the name of one of the installation's programs: a copy of /bin/sh
// named `nome`, which ends after `sinais` close requests (0: ignores them); killed at destruction.
class ProgramaTeste {
 public:
  ProgramaTeste(const std::filesystem::path& pasta, const std::string& nome, int sinais);
  ~ProgramaTeste();
  pid_t pid() const { return pid_; }
  bool terminou() const { return terminou_; }

 private:
  pid_t pid_ = -1;
  std::thread espera_;
  std::atomic<bool> terminou_{false};
};

// Version of a file as the module reads it ("" when missing).
std::string Versao(const std::filesystem::path& p);
// Waits (bounded) until `p` exists.
bool AguardaArquivo(const std::filesystem::path& p);
std::string LeTexto(const std::filesystem::path& p);
// Writes an executable script.
void EscreveScript(const std::filesystem::path& p, const std::string& texto);
// The SHA-256 of a text, as the server would announce it.
std::string Sha256Texto(const std::string& texto);

}  // namespace tolvik::teste
