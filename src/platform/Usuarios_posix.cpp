/*
 * Answers the user and group questions with stat, the passwd and group databases and the
 * id-changing calls. The lookups go by number or name; the identity switch changes this process's
 * credentials.
 */
#include "platform/Usuarios.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvik::platform {

std::optional<DonoArquivo> DonoDe(const std::string& caminho) {
  struct stat st {};
  if (caminho.empty() || ::stat(caminho.c_str(), &st) != 0) return std::nullopt;
  DonoArquivo d;
  d.Uid = static_cast<std::uint32_t>(st.st_uid);
  // A uid with no passwd entry still yields an owner, with an empty name.
  if (const passwd* pw = ::getpwuid(st.st_uid); pw && pw->pw_name) d.Nome = pw->pw_name;
  return d;
}

// An empty name is refused without a lookup.
bool GrupoExiste(const std::string& nome) { return !nome.empty() && ::getgrnam(nome.c_str()) != nullptr; }

bool ProcessoComoRoot() { return ::geteuid() == 0; }

bool AssumeUsuario(std::uint32_t uid, std::string& erro) {
  const passwd* pw = ::getpwuid(static_cast<uid_t>(uid));
  if (!pw || !pw->pw_name) {
    erro = "uid " + std::to_string(uid) + " não é um usuário conhecido";
    return false;
  }
  // The name and group are copied first, because `pw` points to storage that the next passwd
  // lookup may overwrite.
  const std::string nome = pw->pw_name;
  const gid_t gid = pw->pw_gid;
  // Order matters: initgroups and setgid need the privileges that setuid gives up, so they come
  // first. The chain stops at the first failing call, whose errno goes into the message.
  if (::initgroups(nome.c_str(), gid) != 0 || ::setgid(gid) != 0 || ::setuid(static_cast<uid_t>(uid)) != 0) {
    erro = "não foi possível assumir o usuário " + nome + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tolvik::platform
