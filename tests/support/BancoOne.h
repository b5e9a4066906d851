// A fresh ONE database (db/one.sql) for tests: built once per build tree into
// TOLVIK_BINARY_DIR/template-one/ (rebuilt when the script is newer) and copied for each test.
#pragma once

#include <filesystem>
#include <string>

namespace tolvik::teste {

// Copies a fresh ONE.FDB into `pasta` and returns its path. Throws std::runtime_error (with
// isql's output) when the template cannot be built.
std::filesystem::path CopiaBancoOne(const std::filesystem::path& pasta);

// Config.ini section [ONE] pointing at `arquivo` (through the server in server mode, with its
// password).
std::string SecaoConfigOne(const std::filesystem::path& arquivo);

}  // namespace tolvik::teste
