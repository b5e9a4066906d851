/*
 * Test helpers for file-installation tests: an environment that builds a TDataArquivo module with
 * short waits, and a fake running program that responds to SIGTERM in a set way. They also provide
 * file polling, script writing, version reading and SHA-256 hex helpers. ProgramaTeste blocks
 * until its child has written a ready file.
 */
#include "files/ApoioArquivo.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "data/DataAux.h"
#include "host/Codecs.h"
#include "host/VersaoPE.h"

namespace tolvik::teste {

namespace fs = std::filesystem;

// The server computer uses base "Base"; any other uses "Outro/Base".
AmbienteArquivo::AmbienteArquivo(Computador computador, const std::string& executavel)
    : AmbienteDados(Acesso::Padrao, executavel, computador == Computador::Servidor ? "Base" : "Outro/Base") {}

std::unique_ptr<TDataArquivo> AmbienteArquivo::Modulo() {
  // Connects lazily, so the module always gets live connections.
  if (!FConDADOS.Connected()) Conecta();
  auto m = std::make_unique<TDataArquivo>();
  m->PreparaModulo(Conexoes());
  m->Esperas = {.Fechamento = 300, .Download = 100, .VerificacoesDownload = 50, .Instalador = 10,
                .EntreInstalacoes = 10};
  return m;
}

ProgramaTeste::ProgramaTeste(const fs::path& pasta, const std::string& nome, int sinais) {
  fs::create_directories(pasta);
  const fs::path exe = pasta / nome, pronto = pasta / (nome + ".pronto");
  // A copy of /bin/sh under the given name makes the process run as that executable.
  fs::copy_file("/bin/sh", exe, fs::copy_options::overwrite_existing);
  std::error_code ec;
  fs::remove(pronto, ec);
  // With sinais 0, TERM is ignored; with sinais 3, the third TERM exits with status 0.
  const std::string trap = sinais == 0 ? "trap '' TERM; "
                                       : "n=0; trap 'n=$((n+1)); [ $n -ge " + std::to_string(sinais) +
                                             " ] && exit 0' TERM; ";
  const std::string script = trap + ": > '" + pronto.string() + "'; while :; do sleep 0.05; done";
  pid_ = ::fork();
  if (pid_ == 0) {
    ::execl(exe.c_str(), exe.c_str(), "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Reaps the child, retrying waitpid after EINTR, then sets terminou_.
  espera_ = std::thread([this] {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    terminou_ = true;
  });
  AguardaArquivo(pronto);
}

ProgramaTeste::~ProgramaTeste() {
  // SIGKILL ends a child that is still running, so the join can return.
  if (!terminou_) ::kill(pid_, SIGKILL);
  espera_.join();
}

std::string Versao(const fs::path& p) { return VersaoExe(p.string(), true); }

bool AguardaArquivo(const fs::path& p) {
  // 500 checks, 10 ms apart, wait about 5 s; one last check follows.
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(p)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fs::exists(p);
}

std::string LeTexto(const fs::path& p) { return Instalacao::leArquivo(p); }

void EscreveScript(const fs::path& p, const std::string& texto) {
  fs::create_directories(p.parent_path());
  {
    std::ofstream f(p, std::ios::binary);
    f << texto;
  }
  // Gives mode 0750.
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::string Sha256Texto(const std::string& texto) { return Hex(Sha256(texto)); }

}  // namespace tolvik::teste
