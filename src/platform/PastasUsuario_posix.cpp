/*
 * Finds the user's home folder and the XDG documents and downloads folders. PastaPerfilUsuario
 * takes HOME, or else the password database entry, and accepts only absolute paths. PastaXdg
 * builds on it: it reads user-dirs.dirs under XDG_CONFIG_HOME or home/.config and expands a
 * leading $HOME. A folder that equals home counts as disabled.
 */
#include "platform/PastasUsuario.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace tolvik::platform {
namespace {

// Strips trailing slashes but keeps a lone root: "/home/u//" gives "/home/u", and "/" stays "/".
std::string SemBarraFinal(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Value of `chave` in user-dirs.dirs: KEY="$HOME/Pasta" or KEY="/caminho/absoluto".
std::string PastaXdg(const std::string& chave) {
  std::string home = PastaPerfilUsuario();
  const char* cfg = std::getenv("XDG_CONFIG_HOME");
  std::string base = (cfg && *cfg == '/') ? std::string(cfg) : (home.empty() ? std::string() : home + "/.config");
  if (base.empty()) return {};
  std::ifstream f(base + "/user-dirs.dirs");
  std::string linha;
  while (std::getline(f, linha)) {
    auto ini = linha.find_first_not_of(" \t");
    if (ini == std::string::npos || linha[ini] == '#') continue;
    // The key is matched together with its "=", so a longer key that shares the prefix is not
    // taken.
    if (linha.compare(ini, chave.size() + 1, chave + "=") != 0) continue;
    std::string v = linha.substr(ini + chave.size() + 1);
    while (!v.empty() && (v.back() == '\r' || v.back() == ' ' || v.back() == '\t')) v.pop_back();
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    std::string r;
    if (v.rfind("$HOME", 0) == 0) {
      if (home.empty()) return {};
      // "$HOME/Docs" with home "/home/u" gives "/home/u/Docs".
      r = home + v.substr(5);
    } else if (!v.empty() && v[0] == '/') {
      r = v;
    } else {
      return {};
    }
    r = SemBarraFinal(r);
    // The first matching line decides. "$HOME/" resolves to home itself, so the result is empty.
    return r == SemBarraFinal(home) ? std::string() : r;
  }
  return {};
}

}  // namespace

std::string PastaPerfilUsuario() {
  const char* h = std::getenv("HOME");
  if (h && *h == '/') return SemBarraFinal(h);
  if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return SemBarraFinal(pw->pw_dir);
  return {};
}

std::string PastaDocumentosUsuario() { return PastaXdg("XDG_DOCUMENTS_DIR"); }
std::string PastaDownloadsUsuario() { return PastaXdg("XDG_DOWNLOAD_DIR"); }

}  // namespace tolvik::platform
