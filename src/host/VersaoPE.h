// Version numbers of the installation's executables (Windows PE files), read from the fixed file
// version (VS_FIXEDFILEINFO) of their version resource.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/Arquivo.h"

namespace tolvik {

// The four 16-bit parts (major, minor, release, build) of the file version of a PE image held in
// memory; nullopt for anything that is not a PE image with a version resource. Never reads
// outside `imagem`.
std::optional<std::array<std::uint16_t, 4>> VersaoFixaPE(std::span<const std::uint8_t> imagem);

// "a.b.c.d" of the file, or empty (missing file, not a PE file, no version resource).
std::string VersaoArquivo(const std::string& FArquivo);

// VersaoArquivo, empty for a missing file; only its digits when FOnlyNumber (1.4.0.12 -> "14012").
std::string VersaoExe(const std::string& FArquivo, bool FOnlyNumber);

// Digits of the running executable's version. A native (ELF) build has no version resource and
// reports the build's version instead.
std::string VersaoEmExecucao();

// Whether the installation's file `FArquivo` (a name or path) is the running executable's own
// file: the names without extension compared ignoring case (the Linux binary has no extension,
// its list entry is "TolvikSvcArquivo.exe").
bool ArquivoEmExecucaoProprio(const std::string& FArquivo);

// Digits of the version of the installation's file `FArquivo` (a bare name) in the program folder.
// The running executable's own entry reports VersaoEmExecucao: its list name need not exist
// beside the running binary.
std::string VersaoExecucao(const std::string& FArquivo);

// Nome = executable's file name, Caminho = its folder with separator, Versao = VersaoEmExecucao.
TArquivo ArquivoEmExecucao();

}  // namespace tolvik
