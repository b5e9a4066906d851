// Processes: listing, close requests, starting a program and waiting for it, sleeping.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvik::platform {

struct InfoProcesso {
  std::int64_t Id = 0;
  std::string Nome;         // file name of the process's executable
  std::string NomeComando;  // file name in its first argument (a Windows program run through a
                            // loader shows its own name here)
  std::string Executavel;   // full path of its executable (/proc/PID/exe)
  std::vector<std::string> Argumentos;  // its first two arguments, as given
  std::int64_t Usuario = -1;  // effective user id
};

// Running processes that this process may examine (those it cannot are left out).
std::vector<InfoProcesso> ListaProcessos();

// The processes whose `Nome` or `NomeComando` equals `nome` ignoring case (this process excluded).
std::vector<InfoProcesso> ProcessosDoExecutavel(const std::string& nome);

// Asks every process of that executable name to close (the Linux form of the window close
// message: SIGTERM). Returns how many were asked.
int SolicitaFechamento(const std::string& nomeExecutavel);

// The processes that run the file `caminho` (a full path): processes of this process's own user
// whose executable is that file, or (a Windows program run through a compatibility layer) whose
// first argument, or the one after the layer's name, is that file's full path (also in the
// layer's "Z:\\..." form). Never a match by bare name, never another user's process; this process
// excluded.
std::vector<InfoProcesso> ProcessosDoArquivo(const std::string& caminho);

// Asks every process of ProcessosDoArquivo(caminho) to close (SIGTERM); how many were asked.
int SolicitaFechamentoArquivo(const std::string& caminho);

struct ResultadoExecucao {
  bool Iniciado = false;   // the program was started
  int CodigoSaida = -1;    // exit code (128 + signal when killed); -1 when not waited for
  std::string Erro;        // why it could not be started
};

// Starts `programa` (a path, or a bare name looked up in PATH) with the given arguments, no shell,
// stdin from /dev/null, in folder `pasta` (empty: current folder); waits for its end when
// `espera` is true, otherwise starts it detached (see ProcessoFilho.h: no zombie is left).
ResultadoExecucao ExecutaPrograma(const std::string& programa, const std::vector<std::string>& argumentos,
                                  const std::string& pasta, bool espera);

// Whether this process runs with the administrator's rights (effective user root).
bool UsuarioAdministrador();
// Tests that run as root stand in for an ordinary user (and back): nullopt restores the real answer.
void DefineUsuarioAdministrador(std::optional<bool> valor);

// Sleeps on the calling thread.
void Dorme(std::int64_t milissegundos);

// This process's identifier.
std::int64_t IdProcessoAtual();
// False only when no process of that identifier exists (one of another user still counts).
bool ProcessoExiste(std::int64_t pid);

}  // namespace tolvik::platform
