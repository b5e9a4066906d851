/*
 * Implements the instance lock with flock on a file that holds the holder's PID. Obtem opens or
 * creates the file without following links, accepts only a regular file with one link, takes an
 * exclusive lock without waiting and rewrites the file with its own PID; the lock lasts while fd_
 * stays open. ProcessoDaTrava probes the same file with a shared lock: if the lock is granted
 * there is no holder, and if it is refused the holder's PID is read with LePid and checked against
 * /proc/<pid>/exe.
 */
#include "platform/Instancia.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/Executavel.h"

namespace tolvik::platform {
namespace {

std::string Motivo(const std::string& o_que, int erro) { return o_que + ": " + std::strerror(erro); }

// The PID written in the lock file (0 when it holds none).
std::int64_t LePid(int fd) {
  char buf[32] = {};
  ssize_t n;
  // pread at offset 0 ignores the descriptor's position; EINTR retries the read.
  do n = ::pread(fd, buf, sizeof buf - 1, 0);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return 0;
  std::int64_t pid = 0;
  // Only leading digits count: "1234\n" gives 1234, text starting with a non-digit gives 0, and
  // anything above INT_MAX gives 0.
  for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) {
    pid = pid * 10 + (buf[i] - '0');
    if (pid > INT_MAX) return 0;
  }
  return pid;
}

// On false, errno tells why; EWOULDBLOCK means another descriptor holds a conflicting lock.
bool LockNaoBloqueante(int fd, int modo) {
  int r;
  do r = ::flock(fd, modo | LOCK_NB);
  while (r != 0 && errno == EINTR);
  return r == 0;
}

// Real path of a running process's executable; a replaced executable shows " (deleted)".
std::string ExecutavelDoProcesso(std::int64_t pid, int& erro) {
  char buf[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n < 0) {
    erro = errno;
    return {};
  }
  std::string r(buf, static_cast<std::size_t>(n));
  const std::string apagado = " (deleted)";
  // The kernel appends this suffix when the file was replaced, so "/opt/x (deleted)" compares as
  // "/opt/x".
  if (r.size() > apagado.size() && r.compare(r.size() - apagado.size(), apagado.size(), apagado) == 0)
    r.resize(r.size() - apagado.size());
  return r;
}

std::string CaminhoReal(const std::string& caminho) {
  char buf[PATH_MAX];
  // An unresolvable path is returned as given, so the comparison then is purely textual.
  return ::realpath(caminho.c_str(), buf) ? std::string(buf) : caminho;
}

}  // namespace

std::string ArquivoTravaInstancia() { return PastaExecutavel() + NomeExecutavel() + ".lock"; }

TravaInstancia::~TravaInstancia() { Libera(); }

void TravaInstancia::Libera() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
  fd_ = -1;
}

EstadoTrava TravaInstancia::Obtem(const std::string& caminho) {
  // Drops a lock kept from an earlier call before trying again.
  Libera();
  dono_ = 0;
  erro_.clear();
  const int fd = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    erro_ = Motivo(caminho, errno);
    return EstadoTrava::Erro;
  }
  struct stat st {};
  // A second hard link would make the same lock reachable under another name, so it is refused.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    ::close(fd);
    erro_ = caminho + ": não é um arquivo comum";
    return EstadoTrava::Erro;
  }
  if (!LockNaoBloqueante(fd, LOCK_EX)) {
    const int e = errno;
    if (e == EWOULDBLOCK) dono_ = LePid(fd);
    ::close(fd);
    if (e == EWOULDBLOCK) return EstadoTrava::EmUso;
    erro_ = Motivo(caminho, e);
    return EstadoTrava::Erro;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Truncating first leaves only this process's PID and a newline in the file; on failure the lock
  // goes with the closed descriptor.
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    erro_ = Motivo(caminho, errno);
    ::close(fd);
    return EstadoTrava::Erro;
  }
  fd_ = fd;
  return EstadoTrava::Obtida;
}

std::int64_t ProcessoDaTrava(const std::string& caminho, const std::string& executavel, std::string& erro) {
  erro.clear();
  const int fd = ::open(caminho.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    erro = Motivo(caminho, errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    erro = caminho + ": não é um arquivo comum";
    return -1;
  }
  // A shared lock conflicts only with an exclusive one, and closing the descriptor drops this
  // probe at once.
  if (LockNaoBloqueante(fd, LOCK_SH)) {  // nobody holds it
    ::close(fd);
    return 0;
  }
  const int e = errno;
  const std::int64_t pid = e == EWOULDBLOCK ? LePid(fd) : 0;
  ::close(fd);
  if (e != EWOULDBLOCK) {
    erro = Motivo(caminho, e);
    return -1;
  }
  // 0 is what LePid returns for an empty or unreadable file, so the holder cannot be identified.
  if (pid <= 1) {
    erro = caminho + ": a trava está em uso mas não informa o processo";
    return -1;
  }
  int erroExe = 0;
  const std::string exe = ExecutavelDoProcesso(pid, erroExe);
  if (exe.empty()) {
    erro = Motivo("não foi possível verificar o processo " + std::to_string(pid), erroExe);
    return -1;
  }
  // The /proc link is already resolved, so only `executavel` goes through realpath before
  // comparing.
  if (exe != CaminhoReal(executavel)) {
    erro = "o processo " + std::to_string(pid) + " que detém " + caminho + " executa " + exe + ", não " + executavel;
    return -1;
  }
  return pid;
}

}  // namespace tolvik::platform
