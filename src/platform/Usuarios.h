// Users and groups of the machine: who owns a file, which groups exist, and a root process taking
// on another user's identity.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolvik::platform {

struct DonoArquivo {
  std::uint32_t Uid = 0;
  std::string Nome;  // empty when the user is not known to the machine
};
// The owner of what `caminho` names (links followed); nullopt when it cannot be reached.
std::optional<DonoArquivo> DonoDe(const std::string& caminho);

// Whether the group `nome` exists.
bool GrupoExiste(const std::string& nome);

// Whether this process's effective user is root.
bool ProcessoComoRoot();

// Takes on the user `uid` for good (its groups, then its group and user ids). False with `erro`
// when the user is unknown or a step fails.
bool AssumeUsuario(std::uint32_t uid, std::string& erro);

}  // namespace tolvik::platform
