/*
 * Converts text between UTF-8 and Windows-1252 and counts the characters of a UTF-8 text. From
 * UTF-8, each code point is decoded by Decodifica and mapped to a byte by ParaByte. Strict mode
 * then throws ErroCodificacao on a failure, while tolerant mode writes '?'. In the reverse
 * direction, each byte is mapped to a code point and encoded by AcrescentaUtf8. Both directions
 * read the same kAltos table, so a change to it changes both.
 */
#include "host/Codificacao.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace tolvik {
namespace {

// Code points of bytes 0x80..0x9F in Windows-1252 (0 = undefined).
constexpr std::array<char32_t, 32> kAltos = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code points below 0x80 and from 0xA0 to 0xFF are their own byte. Code points 0x80 to 0x9F are
// not in kAltos, so they end at -1. Any other code point is searched for linearly in kAltos, and
// its index i gives the byte 0x80 + i.
int ParaByte(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (size_t i = 0; i < kAltos.size(); ++i)
    if (kAltos[i] == cp && cp != 0) return static_cast<int>(0x80 + i);
  return -1;
}

// Encodes in one to four bytes by range. For example, U+00E9 is below 0x800 and gives 0xC3 0xA9.
void AcrescentaUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one code point at s[i]; returns -1 on invalid UTF-8.
long long Decodifica(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  int n;
  char32_t cp;
  if (b < 0x80) { ++i; return b; }
  if ((b & 0xE0) == 0xC0) { n = 1; cp = b & 0x1F; }
  else if ((b & 0xF0) == 0xE0) { n = 2; cp = b & 0x0F; }
  else if ((b & 0xF8) == 0xF0) { n = 3; cp = b & 0x07; }
  else { ++i; return -1; }
  // A sequence cut off by the end of the text consumes the rest of it, so the caller's loop ends.
  if (i + n >= s.size()) { i = s.size(); return -1; }
  for (int k = 1; k <= n; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    // i only advances to the bad byte, so decoding resumes there and a possible lead byte is not
    // skipped.
    if ((c & 0xC0) != 0x80) { i += k; return -1; }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += n + 1;
  return cp;
}

std::string Converte(std::string_view utf8, bool tolerante) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    long long cp = Decodifica(utf8, i);
    int byte = cp < 0 ? -1 : ParaByte(static_cast<char32_t>(cp));
    // Invalid UTF-8 (cp < 0) and code points with no byte share this branch. Only strict mode
    // tells them apart, through the message.
    if (byte < 0) {
      if (!tolerante) {
        if (cp < 0) throw ErroCodificacao("Texto com codificação UTF-8 inválida");
        // The code point is written in at least four hex digits, e.g. U+4E2D.
        throw ErroCodificacao("Caractere sem representação em WIN1252: U+" +
                              [&] { char b[16]; snprintf(b, sizeof b, "%04llX", cp); return std::string(b); }());
      }
      out += '?';
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

}  // namespace

std::string Utf8ParaWin1252(std::string_view utf8) { return Converte(utf8, false); }
std::string Utf8ParaWin1252Tolerante(std::string_view utf8) { return Converte(utf8, true); }

std::string Win1252ParaUtf8(std::string_view win) {
  std::string out;
  // The extra eighth leaves room for bytes that grow to two or three UTF-8 bytes.
  out.reserve(win.size() + win.size() / 8);
  for (char ch : win) {
    auto b = static_cast<unsigned char>(ch);
    char32_t cp = b;
    // An undefined byte becomes U+FFFD, which takes three UTF-8 bytes.
    if (b >= 0x80 && b < 0xA0) cp = kAltos[b - 0x80] ? kAltos[b - 0x80] : 0xFFFD;
    AcrescentaUtf8(out, cp);
  }
  return out;
}

// Counts every byte that is not a continuation byte (10xxxxxx). For example, "ação" has 6 bytes
// and gives 4.
std::size_t TamanhoUtf8(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace tolvik
