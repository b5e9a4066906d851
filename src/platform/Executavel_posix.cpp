#include "platform/Executavel.h"

#include <filesystem>
#include <mutex>

namespace tolvik::platform {
namespace {
std::mutex g_mutex;
std::string g_override;
std::string g_lido;
}  // namespace

std::string CaminhoExecutavel() {
  std::lock_guard lock(g_mutex);
  if (!g_override.empty()) return g_override;
  // Read once: the path stays that of the program as started, also after an update replaced
  // its file (the link would then read "... (deleted)").
  if (g_lido.empty()) {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) g_lido = p.string();
  }
  return g_lido;
}

void DefineCaminhoExecutavel(const std::string& caminho) {
  std::lock_guard lock(g_mutex);
  g_override = caminho;
}

std::string PastaExecutavel() {
  std::filesystem::path p(CaminhoExecutavel());
  std::string pasta = p.parent_path().string();
  if (pasta.empty() || pasta.back() != '/') pasta += '/';
  return pasta;
}

std::string NomeExecutavel() { return std::filesystem::path(CaminhoExecutavel()).filename().string(); }

std::string NomeExecutavelSemExtensao() {
  return std::filesystem::path(CaminhoExecutavel()).stem().string();
}

}  // namespace tolvik::platform
