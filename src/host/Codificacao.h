// Conversion between the program's UTF-8 texts and Windows-1252 (database and log files).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tolvik {

struct ErroCodificacao : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws ErroCodificacao when a character has no Windows-1252 form or the input is not UTF-8.
std::string Utf8ParaWin1252(std::string_view utf8);
// Like Utf8ParaWin1252 but replaces what cannot be converted by '?' (log files).
std::string Utf8ParaWin1252Tolerante(std::string_view utf8);
// Windows-1252 bytes to UTF-8 (the five undefined bytes map to U+FFFD).
std::string Win1252ParaUtf8(std::string_view win);

// Number of characters of a UTF-8 text (column and field lengths count characters, not bytes).
std::size_t TamanhoUtf8(std::string_view utf8);

}  // namespace tolvik
