#include "platform/ProcessoFilho.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/Arquivos.h"
#include "platform/ErroSistema.h"

extern char** environ;

namespace tolvik::platform {
namespace {

using Relogio = std::chrono::steady_clock;

// argv and envp of the child, built before it starts.
struct Preparo {
  std::vector<std::string> ambiente;
  std::vector<char*> argv, envp;

  explicit Preparo(const TComandoProcesso& c) {
    for (const auto& a : c.Argumentos) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto nome = [](std::string_view e) { return e.substr(0, e.find('=')); };
    for (char** e = environ; e && *e; ++e) {
      const std::string_view atual(*e);
      const bool trocado = std::any_of(c.Ambiente.begin(), c.Ambiente.end(),
                                       [&](const std::string& novo) { return nome(novo) == nome(atual); });
      if (!trocado) ambiente.emplace_back(atual);
    }
    ambiente.insert(ambiente.end(), c.Ambiente.begin(), c.Ambiente.end());
    for (auto& e : ambiente) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

bool Executavel(const std::string& caminho) {
  struct stat st {};
  return ::stat(caminho.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(caminho.c_str(), X_OK) == 0;
}

// The program's path: as given when it has a "/", otherwise the first match in PATH.
std::string Localiza(const std::string& programa) {
  if (programa.find('/') != std::string::npos) return programa;
  const char* path = std::getenv("PATH");
  std::string_view lista = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto fim = lista.find(':');
    std::string pasta(lista.substr(0, fim));
    if (pasta.empty()) pasta = ".";
    std::string candidato = pasta + "/" + programa;
    if (Executavel(candidato)) return candidato;
    if (fim == std::string_view::npos) break;
    lista.remove_prefix(fim + 1);
  }
  return {};
}

void Anexa(TResultadoProcesso& r, std::size_t limite, const char* dados, std::size_t n) {
  r.Saida.append(dados, n);
  if (r.Saida.size() > limite) {
    r.SaidaTruncada = true;
    // Trimmed in large steps so a long output is not moved for every block.
    if (r.Saida.size() > 2 * limite + 65536) r.Saida.erase(0, r.Saida.size() - limite);
  }
}

// Reads what the pipe has; false at its end or on an error.
bool LeCanal(int fd, TResultadoProcesso& r, std::size_t limite) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      Anexa(r, limite, buf, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < sizeof buf) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

void Decodifica(int status, TResultadoProcesso& r) {
  if (WIFEXITED(status)) {
    r.CodigoSaida = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.Sinal = WTERMSIG(status);
  }
}

bool EsperaBloqueando(pid_t pid, int& status) {
  for (;;) {
    const pid_t w = ::waitpid(pid, &status, 0);
    if (w == pid) return true;
    if (w < 0 && errno != EINTR) return false;
  }
}

// Waits for the child, reading its output, until it ends or the time limit runs out.
void Acompanha(pid_t pid, DescritorArquivo saida, const TComandoProcesso& c, TResultadoProcesso& r) {
  DescritorArquivo pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  const bool comLimite = c.TempoLimiteMs > 0;
  const auto limite = Relogio::now() + std::chrono::milliseconds(comLimite ? c.TempoLimiteMs : 0);
  int status = 0;
  for (;;) {
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) {
      // Reaped elsewhere (SIGCHLD ignored): the exit code is lost.
      r.Erro = "waitpid: " + MensagemUltimoErro();
      return;
    }
    int espera = -1;
    if (comLimite) {
      const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Relogio::now()).count();
      if (resta <= 0) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        if (EsperaBloqueando(pid, status)) Decodifica(status, r);
        r.TempoEsgotado = true;
        if (saida) LeCanal(saida.Fd(), r, c.LimiteSaida);  // what was written before the kill
        return;
      }
      espera = static_cast<int>(std::min<long long>(resta, 1000));
    }
    // Without a process descriptor (older kernels) the end is looked for every 10 ms.
    if (!pidfd) espera = espera < 0 ? 10 : std::min(espera, 10);
    pollfd fds[2];
    nfds_t n = 0;
    if (pidfd) fds[n++] = {pidfd.Fd(), POLLIN, 0};
    const nfds_t iSaida = n;
    if (saida) fds[n++] = {saida.Fd(), POLLIN, 0};
    const int p = ::poll(fds, n, espera);
    if (p > 0 && saida && (fds[iSaida].revents & (POLLIN | POLLHUP | POLLERR)) &&
        !LeCanal(saida.Fd(), r, c.LimiteSaida))
      saida.Fecha();
  }
  Decodifica(status, r);
  // What the program wrote before it ended is in the pipe; a descendant that still holds the
  // pipe open is not waited for.
  if (saida) LeCanal(saida.Fd(), r, c.LimiteSaida);
}

// False, with the reason in `r`, when the command names no program.
bool TemPrograma(const TComandoProcesso& c, TResultadoProcesso& r) {
  if (!c.Argumentos.empty() && !c.Argumentos.front().empty()) return true;
  r.Erro = "programa não informado";
  return false;
}

bool AbreCanal(DescritorArquivo& leitura, DescritorArquivo& escrita, TResultadoProcesso& r) {
  int canal[2];
  if (::pipe2(canal, O_CLOEXEC) != 0) {
    r.Erro = "pipe: " + MensagemUltimoErro();
    return false;
  }
  leitura = DescritorArquivo(canal[0]);
  escrita = DescritorArquivo(canal[1]);
  return true;
}

}  // namespace

TResultadoProcesso ExecutaProcesso(const TComandoProcesso& c) {
  TResultadoProcesso r;
  if (!TemPrograma(c, r)) return r;
  const Preparo preparo(c);
  DescritorArquivo leitura, escrita;
  if (c.CapturaSaida) {
    if (!AbreCanal(leitura, escrita, r)) return r;
    // Read without blocking: a descendant may keep the pipe open after the program ends.
    ::fcntl(leitura.Fd(), F_SETFL, ::fcntl(leitura.Fd(), F_GETFL) | O_NONBLOCK);
  }

  posix_spawn_file_actions_t acoes;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&acoes);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&acoes, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (escrita) {
    posix_spawn_file_actions_adddup2(&acoes, escrita.Fd(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&acoes, escrita.Fd(), STDERR_FILENO);
  }
  // Nothing but stdin, stdout and stderr reaches the program.
  posix_spawn_file_actions_addclosefrom_np(&acoes, 3);
  if (!c.Pasta.empty()) posix_spawn_file_actions_addchdir_np(&acoes, c.Pasta.c_str());
  // The child starts with no blocked signals and default handlers, whatever the service set up,
  // in a process group of its own so that the time limit reaches its descendants too.
  sigset_t vazio, padrao;
  sigemptyset(&vazio);
  sigfillset(&padrao);
  sigdelset(&padrao, SIGKILL);
  sigdelset(&padrao, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &vazio);
  posix_spawnattr_setsigdefault(&attr, &padrao);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  const std::string& programa = c.Argumentos.front();
  pid_t pid = 0;
  const int erro = programa.find('/') == std::string::npos
                       ? ::posix_spawnp(&pid, programa.c_str(), &acoes, &attr, preparo.argv.data(),
                                        preparo.envp.data())
                       : ::posix_spawn(&pid, programa.c_str(), &acoes, &attr, preparo.argv.data(),
                                       preparo.envp.data());
  posix_spawn_file_actions_destroy(&acoes);
  posix_spawnattr_destroy(&attr);
  escrita.Fecha();
  if (erro != 0) {
    r.Erro = MensagemErroSistema(erro);
    return r;
  }
  r.Iniciado = true;
  Acompanha(pid, std::move(leitura), c, r);
  if (r.Saida.size() > c.LimiteSaida) r.Saida.erase(0, r.Saida.size() - c.LimiteSaida);
  return r;
}

TResultadoProcesso IniciaDesacoplado(const TComandoProcesso& c) {
  TResultadoProcesso r;
  if (!TemPrograma(c, r)) return r;
  // Everything the children need is prepared before fork: after it, only calls that are safe
  // in a copy of a multi-threaded process.
  const Preparo preparo(c);
  const std::string caminho = Localiza(c.Argumentos.front());
  if (caminho.empty()) {
    r.Erro = MensagemErroSistema(ENOENT);
    return r;
  }
  DescritorArquivo nulo(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!nulo) {
    r.Erro = "/dev/null: " + MensagemUltimoErro();
    return r;
  }
  DescritorArquivo leitura, escrita;
  if (!AbreCanal(leitura, escrita, r)) return r;
  const char* pasta = c.Pasta.empty() ? nullptr : c.Pasta.c_str();

  const pid_t intermediario = ::fork();
  if (intermediario < 0) {
    r.Erro = "fork: " + MensagemUltimoErro();
    return r;
  }
  if (intermediario == 0) {
    auto falha = [&](int codigo) {
      [[maybe_unused]] auto n = ::write(escrita.Fd(), &codigo, sizeof codigo);
      ::_exit(127);
    };
    ::setsid();
    const pid_t programa = ::fork();
    if (programa < 0) falha(errno);
    if (programa > 0) ::_exit(0);
    sigset_t vazio;
    sigemptyset(&vazio);
    ::sigprocmask(SIG_SETMASK, &vazio, nullptr);
    struct sigaction padrao {};
    padrao.sa_handler = SIG_DFL;
    sigemptyset(&padrao.sa_mask);
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &padrao, nullptr);
    if (::dup2(nulo.Fd(), STDIN_FILENO) < 0) falha(errno);
    if (pasta && ::chdir(pasta) != 0) falha(errno);
    // Nothing but stdin, stdout and stderr reaches the program (the report pipe closes on exec).
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(caminho.c_str(), preparo.argv.data(), preparo.envp.data());
    falha(errno);
  }
  escrita.Fecha();
  int status = 0;
  EsperaBloqueando(intermediario, status);
  // The pipe ends without a word when the program was executed.
  int codigo = 0;
  ssize_t n;
  do {
    n = ::read(leitura.Fd(), &codigo, sizeof codigo);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof codigo)) {
    r.Erro = MensagemErroSistema(codigo);
    return r;
  }
  r.Iniciado = true;
  return r;
}

}  // namespace tolvik::platform
