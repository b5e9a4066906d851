// Deciphering of the web API content on any key and text (input: the key as a FuzzedDataProvider
// string, then the text): always UTF-8 of one character per pair, and the ciphered form of a
// Latin-1 text comes back intact.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "Fuzz.h"
#include "host/Texto.h"

using tolvik::fuzz::Latin1ParaUtf8;
using tolvik::fuzz::Mostra;

namespace {

// Code points of valid UTF-8 (no overlong forms, no surrogates); -1 when invalid.
long Caracteres(const std::string& s) {
  long n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t k;
    char32_t cp, minimo;
    if (b < 0x80) k = 0, cp = b, minimo = 0;
    else if ((b & 0xE0) == 0xC0) k = 1, cp = b & 0x1F, minimo = 0x80;
    else if ((b & 0xF0) == 0xE0) k = 2, cp = b & 0x0F, minimo = 0x800;
    else if ((b & 0xF8) == 0xF0) k = 3, cp = b & 0x07, minimo = 0x10000;
    else return -1;
    if (i + k >= s.size()) return -1;
    for (std::size_t j = 1; j <= k; ++j) {
      const auto c = static_cast<unsigned char>(s[i + j]);
      if ((c & 0xC0) != 0x80) return -1;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    i += k + 1;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  const std::string chave = fdp.ConsumeRandomLengthString(64);
  const std::string texto = fdp.ConsumeRemainingBytesAsString();

  const std::string claro = tolvik::DescriptografaByte(chave, texto);
  const long n = Caracteres(claro);
  FUZZ_EXIGE(n >= 0, "não é UTF-8: %s", Mostra(claro).c_str());
  const long m = Caracteres(texto);
  if (m >= 0) FUZZ_EXIGE(n == m / 2, "%ld caracteres de %ld", n, m);

  const std::string original = Latin1ParaUtf8(texto);
  const std::string cifrado = tolvik::CriptografaByte(chave, original);
  const std::string volta = tolvik::DescriptografaByte(chave, cifrado);
  FUZZ_EXIGE(volta == original, "chave %s\noriginal %s\ncifrado %s\nvolta %s", Mostra(chave).c_str(),
             Mostra(original).c_str(), Mostra(cifrado).c_str(), Mostra(volta).c_str());
  return 0;
}
