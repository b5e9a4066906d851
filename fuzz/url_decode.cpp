// URL decoding and hexadecimal values on any text: escaped ASCII comes back intact, a text without
// '%' and '+' is unchanged, and HexToInt reads back any 64-bit value written in hexadecimal.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "Fuzz.h"
#include "host/Utilitarios.h"

using tolvik::fuzz::Mostra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string texto(reinterpret_cast<const char*>(data), size);

  const std::string decodificado = tolvik::UrlDecode(texto);
  if (texto.find_first_of("%+") == std::string::npos)
    FUZZ_EXIGE(decodificado == texto, "%s -> %s", Mostra(texto).c_str(), Mostra(decodificado).c_str());
  (void)tolvik::GetURLFilename(texto);
  (void)tolvik::HexToInt(texto);

  // Every byte as an escape (ASCII, no NUL).
  std::string ascii, escapado;
  for (unsigned char c : texto) {
    c &= 0x7F;
    if (c == 0) continue;
    ascii += static_cast<char>(c);
    char b[4];
    std::snprintf(b, sizeof b, "%%%02X", c);
    escapado += (c & 1) ? b : std::string(1, c == '%' || c == '+' ? ' ' : static_cast<char>(c));
    if (!(c & 1) && (c == '%' || c == '+')) ascii.back() = ' ';
  }
  FUZZ_EXIGE(tolvik::UrlDecode(escapado) == ascii, "%s -> %s", Mostra(escapado).c_str(),
             Mostra(tolvik::UrlDecode(escapado)).c_str());

  std::uint64_t v = 0;
  std::memcpy(&v, data, std::min(size, sizeof v));
  char hex[24];
  std::snprintf(hex, sizeof hex, (size & 1) ? "%" PRIX64 "%s" : "%" PRIx64 "%s", v, (size & 2) ? "h" : "");
  FUZZ_EXIGE(tolvik::HexToInt(hex) == static_cast<std::int64_t>(v), "%s -> %" PRId64, hex, tolvik::HexToInt(hex));
  return 0;
}
