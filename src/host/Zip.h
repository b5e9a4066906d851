// Extraction of zip archives (libzip).
//
// Safe forms: an archive holding an absolute entry, an entry with a ".." component or a symbolic
// link entry is refused as a whole (one "=Arquivo ZIP recusado: ...;" log line, nothing
// extracted); so is an archive whose entries add up to more than the extraction limit, or (when
// asked) one whose entry expands beyond a ratio of its compressed size. Each file is written to a
// temporary sibling with a fixed mode (0755 when the archive marks it executable, 0644 otherwise)
// and renamed into place when complete. An extraction that fails removes every file and folder it
// wrote.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvik {

struct ErroZip : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Default limit of the total uncompressed size of one extraction.
inline constexpr std::uint64_t kLimitePadraoExtracaoZip = 16ull << 30;  // 16 GiB

// Process-wide limit (0 restores the default).
void DefineLimiteExtracaoZip(std::uint64_t FBytes);
std::uint64_t LimiteExtracaoZip();

struct TOpcoesExtracaoZip {
  std::uint64_t LimiteBytes = 0;  // total uncompressed size; 0 = LimiteExtracaoZip()
  // Largest uncompressed/compressed ratio of an entry above kTamanhoMinimoRazaoZip; 0 = none.
  std::uint32_t RazaoMaxima = 0;
  // Names (at the archive's root, exact) of the only entries extracted; every other entry is left
  // in the archive with the line "=Entrada do arquivo ZIP não extraída: " + name + ";", and a
  // folder entry of one of these names refuses the archive. Empty: every entry.
  std::vector<std::string> Somente;
};
inline constexpr std::uint64_t kTamanhoMinimoRazaoZip = 1u << 20;

// Extracts the entries that FOpcoes admits into FPathDestino (empty: the zip's own folder). True
// unless the extraction failed or was refused (logged, never thrown).
bool ExtraiZip(const std::string& FArquivoZip, const std::string& FPathDestino, const TOpcoesExtracaoZip& FOpcoes);

// Extracts every entry of FArquivoZip into FPathDestino (empty: the zip's own folder), creating the
// folder. True unless the extraction failed (failures are logged, never thrown). On success and
// with FAutoDelete the zip is deleted. FLimiteBytes 0 = LimiteExtracaoZip().
bool ExtraiZip(const std::string& FArquivoZip, const std::string& FPathDestino, bool FAutoDelete,
               std::uint64_t FLimiteBytes = 0);

// List form: FFiles receives the names of all entries in archive order, then everything is
// extracted. The result is whether the first listed name exists in the destination afterwards;
// when true and FAutoDelete, the zip is deleted. Failures (not a zip, truncated, no entries,
// refused, write errors) reach the caller as ErroZip.
bool ExtraiZip(const std::string& FArquivoZip, const std::string& FPathDestino, bool FAutoDelete,
               std::vector<std::string>& FFiles, std::uint64_t FLimiteBytes = 0);

}  // namespace tolvik
