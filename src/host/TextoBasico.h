// The one home of the small text primitives: trimming, case-insensitive comparison, case of ASCII
// letters, digits and integer parsing. ASCII rules; bytes above 0x7F pass unchanged, so UTF-8 texts
// are safe. Stateless; they never log and never throw (except std::bad_alloc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvik {

// Blanks are the space and every control byte below it (tab, CR, LF, VT, FF, NUL ...).
constexpr bool EhBranco(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The text without leading and trailing blanks. The view form points into `s`.
std::string_view AparaVista(std::string_view s);
std::string Apara(std::string_view s);
// The text with every blank removed.
std::string SemBrancos(std::string_view s);

// Equal ignoring the case of ASCII letters.
constexpr bool IguaisSemCaixa(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// ASCII letters to upper / lower case (for accented letters: MaiusculasUtf8, MinusculasUtf8).
std::string Maiusculas(std::string_view s);
std::string Minusculas(std::string_view s);

// Only the characters '0' to '9' of the text, in order.
std::string SoDigitos(std::string_view s);

// StrToIntDef: integer of a text (leading/trailing blanks allowed) within the 32-bit range, or the
// default.
std::int64_t StrToIntDef(const std::string& s, std::int64_t padrao);

}  // namespace tolvik
