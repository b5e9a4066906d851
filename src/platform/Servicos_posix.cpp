/*
 * Controls systemd units by running the configured program (default systemctl) through
 * ExecutaPrograma and waiting for its exit. NomeSeguro checks each name before it becomes an
 * argument or a file name. Install keeps the previous unit file, writes the new one, then reloads
 * and enables, restoring the old file when a step fails. Uninstall disables, removes and reloads,
 * continuing past failures. g_mutex guards the program name that DefineProgramaServicos shares
 * with every request.
 */
#include "platform/Servicos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/Processos.h"

namespace tolvik::platform {
namespace {

std::mutex g_mutex;
std::string g_programa;

// Letters, digits and the few punctuation marks unit and host names use; never an option.
bool NomeSeguro(const std::string& nome, const std::string& extras) {
  // A leading '-' is refused so the name cannot be read as an option; longer than 255 is refused
  // too.
  if (nome.empty() || nome.size() > 255 || nome[0] == '-') return false;
  return std::all_of(nome.begin(), nome.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || extras.find(c) != std::string::npos;
  });
}

std::string Programa() {
  std::lock_guard lock(g_mutex);
  // A copy is returned under the lock, so a concurrent DefineProgramaServicos cannot change it
  // mid-call.
  return g_programa.empty() ? "systemctl" : g_programa;
}

// Runs systemctl with `args`; false with the reason added to `erro`.
bool Systemctl(const std::vector<std::string>& args, std::string& erro) {
  // Runs in "/" so the caller's working folder does not matter.
  const auto r = ExecutaPrograma(Programa(), args, "/", true);
  if (r.Iniciado && r.CodigoSaida == 0) return true;
  std::string comando = "systemctl";
  for (const auto& a : args) comando += " " + a;
  // Successive failures pile up in erro, separated by "; ".
  if (!erro.empty()) erro += "; ";
  erro += comando + (r.Iniciado ? " terminou com código " + std::to_string(r.CodigoSaida) : " não iniciou: " + r.Erro);
  return false;
}

// The whole content of a file (nullopt when it does not exist or cannot be read).
std::optional<std::string> Le(const std::string& caminho) {
  // O_NOFOLLOW makes a symbolic link at the path give nullopt, the same as a missing file.
  const int fd = ::open(caminho.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string r;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    r.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return r;
}

bool Grava(const std::string& caminho, const std::string& conteudo, std::string& erro) {
  // O_NOFOLLOW refuses to write through a symbolic link, and O_TRUNC replaces any previous
  // content.
  const int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    erro = "Não foi possível gravar " + caminho + ": " + std::strerror(errno);
    return false;
  }
  // The mode is the unit's own, whatever the umask (or the previous file) said.
  if (::fchmod(fd, 0644) != 0) {
    erro = "Não foi possível gravar " + caminho + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  const char* p = conteudo.data();
  std::size_t resta = conteudo.size();
  while (resta > 0) {
    const ssize_t n = ::write(fd, p, resta);
    if (n < 0 && errno == EINTR) continue;
    // A zero write or a non-EINTR error ends the loop; the leftover resta then marks the write as
    // failed.
    if (n <= 0) break;
    p += n;
    resta -= static_cast<std::size_t>(n);
  }
  // fsync makes the content durable before systemd is told to reload.
  const bool ok = resta == 0 && ::fsync(fd) == 0;
  // errno is saved because close may overwrite it.
  const int e = errno;
  ::close(fd);
  if (!ok) erro = "Não foi possível gravar " + caminho + ": " + std::strerror(e);
  return ok;
}

}  // namespace

void DefineProgramaServicos(const std::string& programa) {
  std::lock_guard lock(g_mutex);
  g_programa = programa;
}

bool ParaServico(const std::string& maquina, const std::string& servico) {
  // Service names may also hold ':' and '\\'; host names may hold '[' and ']'.
  if (!NomeSeguro(servico, "-_.@:\\")) return false;
  if (!maquina.empty() && !NomeSeguro(maquina, "-_.@:[]")) return false;
  std::vector<std::string> args;
  if (!maquina.empty()) args.insert(args.end(), {"-H", maquina});
  args.insert(args.end(), {"stop", "--no-block", servico});
  auto r = ExecutaPrograma(Programa(), args, "/", true);
  // With --no-block, success means systemd accepted the stop request, not that the service
  // stopped.
  return r.Iniciado && r.CodigoSaida == 0;
}

bool InstalaServico(const std::string& pastaUnidades, const std::string& servico, const std::string& conteudo,
                    std::string& erro) {
  erro.clear();
  // The install name allows neither ':' nor '\\', because it becomes part of a file name.
  if (!NomeSeguro(servico, "-_.@")) {
    erro = "Nome de serviço inválido: " + servico;
    return false;
  }
  const std::string unidade = pastaUnidades + "/" + servico + ".service";
  const std::optional<std::string> anterior = Le(unidade);
  if (!Grava(unidade, conteudo, erro)) {
    std::string outro;
    // A failed restore goes to outro and is dropped; erro keeps the write error.
    if (anterior) Grava(unidade, *anterior, outro);
    else ::unlink(unidade.c_str());
    return false;
  }
  // Enabling runs only after a successful reload; short-circuiting leaves the first failure's
  // reason in erro.
  if (Systemctl({"daemon-reload"}, erro) && Systemctl({"enable", servico + ".service"}, erro)) return true;
  // Undo: the previous unit (or none) and systemd told again.
  std::string outro;
  if (anterior) Grava(unidade, *anterior, outro);
  else if (::unlink(unidade.c_str()) != 0 && errno != ENOENT) outro = unidade + ": " + std::strerror(errno);
  if (!outro.empty()) erro += "; " + outro;
  // The reload lets systemd drop the new unit; its own error goes only to outro.
  Systemctl({"daemon-reload"}, outro);
  return false;
}

bool DesinstalaServico(const std::string& pastaUnidades, const std::string& servico, std::string& erro) {
  erro.clear();
  if (!NomeSeguro(servico, "-_.@")) {
    erro = "Nome de serviço inválido: " + servico;
    return false;
  }
  const std::string unidade = pastaUnidades + "/" + servico + ".service";
  // --now also stops the unit; a failure here still lets the file removal and reload run.
  bool ok = Systemctl({"disable", "--now", servico + ".service"}, erro);
  if (::unlink(unidade.c_str()) != 0) {
    if (!erro.empty()) erro += "; ";
    erro += unidade + ": " + std::strerror(errno);
    ok = false;
  }
  // The reload always runs; the result is true only when every step succeeded.
  return Systemctl({"daemon-reload"}, erro) && ok;
}

}  // namespace tolvik::platform
