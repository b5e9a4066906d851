// Small Windows executables (PE32+) with a chosen file version, built with binutils-mingw-w64, for
// the tests of the system file update.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tolvik::teste {

// True when the mingw assembler, resource compiler and linker are installed.
bool FerramentasPE();

// Writes a PE executable at `destino` whose fixed file version is `versao` ("1,4,0,12"); empty:
// no version resource. Each version is built once per test program and then copied.
// Throws std::runtime_error when the tools fail.
void CriaExecutavelPE(const std::filesystem::path& destino, const std::string& versao);

}  // namespace tolvik::teste
