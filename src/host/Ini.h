// Config.ini beside the executable: reading and writing single keys.
//
// Sections and keys compare ignoring case; blanks around keys and values are dropped; lines that
// start with ';' or '#' are comments; the first section and the first key of a name win. The file
// may be UTF-8 or Windows-1252 (Windows-made); a written value keeps the file's encoding and line
// endings, and every other byte of the file stays as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvik {

// PastaExec + "Config.ini".
std::string ArquivoConfigIni();

// Config.ini is used only as a regular file of at most this size; anything else (a FIFO, a folder,
// a larger file) reads as a missing file, with one "=Config.ini: ... ignorado: ...;" log line per
// state of the file. Its content is read again only when the file changed (identity, size or
// modification time, or a modification in the last seconds), not at every lookup.
inline constexpr std::uint64_t kLimiteConfigIni = 1u << 20;

// Value of FSecao/FParametro in Config.ini; empty when the file, the section or the key is
// missing. When the key is missing and FCriar is true, FDefault is written under it (only if the
// file exists: Config.ini is never created).
std::string ParametroIni(const std::string& FSecao, const std::string& FParametro,
                         const std::string& FDefault = "", bool FCriar = false);

// Writes FSecao/FParametro = FValor into Config.ini when the file exists (adding the section or
// the key when missing); does nothing otherwise. Line breaks in FValor become blanks.
void GravaParametroIni(const std::string& FSecao, const std::string& FParametro, const std::string& FValor);

// Every key of a section in file order (first occurrence of each key), values as read.
std::vector<std::pair<std::string, std::string>> SecaoIni(const std::string& FSecao);

// The same rules on texts (UTF-8), for any INI file.
std::optional<std::string> LeValorIni(std::string_view texto, std::string_view secao, std::string_view chave);
std::vector<std::pair<std::string, std::string>> LeSecaoIni(std::string_view texto, std::string_view secao);
// Returns `texto` with the key set (raw bytes of the file in, raw bytes out).
std::string GravaValorIni(std::string_view texto, std::string_view secao, std::string_view chave,
                          std::string_view valor);

}  // namespace tolvik
