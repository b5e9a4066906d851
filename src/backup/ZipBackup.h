// Zip archives of the backups: writing one archive (libzip, Deflate, ZIP64 when needed), splitting
// into volumes with Info-ZIP `zip -s` (P.zip, P.z01, P.z02, ...), and extracting chosen entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tolvik::backup {

// Writes FArquivoZip holding each file of FArquivos under its bare name (Deflate). The archive
// is written under a temporary sibling, given mode 0600 and renamed into place when complete, so
// an existing file of that name is replaced only by a complete archive. Empty on success, else
// the reason. `antesDeRenomear`, when given, runs once the complete archive is on disk, before it
// takes the name; false from it abandons the archive.
std::string CriaZip(const std::string& FArquivoZip, const std::vector<std::string>& FArquivos,
                    const std::function<bool()>& antesDeRenomear = {});

// The entry names of an archive in order; throws std::runtime_error when it cannot be read.
std::vector<std::string> EntradasZip(const std::string& FArquivoZip);

// Extracts the entries whose name FAceita admits (compared as stored: a name with a folder or
// ".." never matches a bare name) into FPasta, each created exclusively (an existing file is
// never overwritten) with mode 0600; the others are listed in FIgnoradas. FLimiteBytes bounds the
// total uncompressed size. Returns the extracted names; throws std::runtime_error on failure
// (what was written by this call is removed).
std::vector<std::string> ExtraiEntradas(const std::string& FArquivoZip, const std::string& FPasta,
                                        const std::function<bool(const std::string&)>& FAceita,
                                        std::vector<std::string>& FIgnoradas, std::uint64_t FLimiteBytes,
                                        std::uint32_t FRazaoMaxima = 0);

// Largest expansion of a backup entry over its compressed size (above 1 MiB): a database backup
// packs well, never by hundreds of times.
inline constexpr std::uint32_t kRazaoMaximaBackup = 200;
// The extraction limit, never more than the space free in `FPasta`'s file system.
std::uint64_t LimiteExtracaoNaPasta(const std::string& FPasta);

// Volume names of a split archive P: the volume FNumero (1, 2, ...) is P with the extension
// ".z" + at least two digits.
std::string NomeVolume(const std::string& FArquivoZip, int FNumero);

// Splits FArquivo into volumes of FTamanho bytes for the upload: the first parts go to
// FVolumeFinal's ".z01", ".z02", ... and the last (or only) part to FVolumeFinal itself, so the
// volumes joined in the order z01, z02, ..., final give FArquivo back byte for byte. Each volume is
// created exclusively with mode 0600; on success FArquivo is removed. Empty on success, else the
// reason (the volumes written by this call are removed).
std::string DivideVolumes(const std::string& FArquivo, const std::string& FVolumeFinal, std::uint64_t FTamanho);

// The number of consecutive volumes P.z01, P.z02, ... that exist, counted until the first gap.
int ContaVolumes(const std::string& FArquivoZip);

}  // namespace tolvik::backup
