// Archives written for the tests with libzip.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tolvik::teste {

// Writes a zip archive at `destino` with the given entries (name inside the archive, file to put
// there). Throws std::runtime_error on failure.
void CriaZip(const std::filesystem::path& destino,
             const std::vector<std::pair<std::string, std::filesystem::path>>& entradas);

struct EntradaZip {
  std::string nome;      // ending in "/": a folder
  std::string conteudo;  // a link's target when `link`
  unsigned modo = 0;     // unix permission bits stored with the entry (0: none)
  bool link = false;     // stored as a unix symbolic link
};

// Writes an archive (Deflate) with entries made of texts, in the given order. Throws
// std::runtime_error on failure.
void CriaZipDeTextos(const std::filesystem::path& destino, const std::vector<EntradaZip>& entradas);

}  // namespace tolvik::teste
