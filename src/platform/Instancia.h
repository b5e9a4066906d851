// One running instance per program folder: a lock file in the folder, held for the life of the
// process and holding its PID, through which the control requests find that instance.
#pragma once

#include <cstdint>
#include <string>

namespace tolvik::platform {

// The lock file of the running program: "<executable name>.lock" in the program folder.
std::string ArquivoTravaInstancia();

enum class EstadoTrava { Obtida, EmUso, Erro };

// The lock of one file. The file is created with mode 0600, never opened through a link, and
// never removed (removing it would let two holders exist at once).
class TravaInstancia {
 public:
  TravaInstancia() = default;
  ~TravaInstancia();
  TravaInstancia(const TravaInstancia&) = delete;
  TravaInstancia& operator=(const TravaInstancia&) = delete;

  // Takes the lock of `caminho` without waiting and writes this process's PID in it. EmUso:
  // another process holds it (Dono() is its PID when the file tells). Erro: Erro() says why.
  EstadoTrava Obtem(const std::string& caminho);
  // Releases the lock (also done by the destructor and by the end of the process).
  void Libera();

  std::int64_t Dono() const { return dono_; }
  const std::string& Erro() const { return erro_; }

 private:
  int fd_ = -1;
  std::int64_t dono_ = 0;
  std::string erro_;
};

// The PID of the process that holds the lock `caminho`, provided that process runs the
// executable `executavel` (compared by real path). 0 when no process holds the lock; -1 when it
// cannot be told (`erro` says why).
std::int64_t ProcessoDaTrava(const std::string& caminho, const std::string& executavel, std::string& erro);

}  // namespace tolvik::platform
