// INI reader and writer on any text and any names. Input: section, key and value as
// FuzzedDataProvider strings (backslash-terminated), then the INI text.
// With plain names and value, the key written by GravaValorIni reads back, and every other key of
// the section keeps its value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <string>

#include "Fuzz.h"
#include "host/Ini.h"

using tolvik::fuzz::Mostra;

namespace {

bool NomeSimples(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '_') return false;
  return true;
}

bool ValorSimples(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  if (!s.empty() && (s.front() == ' ' || s.back() == ' ')) return false;
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) return false;
  return true;
}

// The reader's own test of the file's encoding: UTF-8 when its lead and continuation bytes fit,
// Windows-1252 otherwise.
bool PareceUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 0 : b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : 9;
    if (n == 9 || i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

bool MesmoNome(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  const std::string secao = fdp.ConsumeRandomLengthString(64);
  const std::string chave = fdp.ConsumeRandomLengthString(64);
  const std::string valor = fdp.ConsumeRandomLengthString(128);
  const std::string texto = fdp.ConsumeRemainingBytesAsString();

  auto lido = tolvik::LeValorIni(texto, secao, chave);
  const auto antes = tolvik::LeSecaoIni(texto, secao);
  const std::string novo = tolvik::GravaValorIni(texto, secao, chave, valor);
  if (!lido) {
    // A key of the section that LeSecaoIni lists is found by LeValorIni.
    for (const auto& [nome, v] : antes)
      FUZZ_EXIGE(!MesmoNome(nome, chave) || !NomeSimples(chave), "chave %s", Mostra(chave).c_str());
  }

  if (!NomeSimples(secao) || !NomeSimples(chave) || !ValorSimples(valor)) return 0;
  auto relido = tolvik::LeValorIni(novo, secao, chave);
  FUZZ_EXIGE(relido && *relido == valor, "[%s] %s=%s\ntexto: %s\nnovo: %s", secao.c_str(), chave.c_str(),
             valor.c_str(), Mostra(texto).c_str(), Mostra(novo).c_str());

  // Overwriting the only bytes that made a file Windows-1252 turns it into UTF-8: the other
  // non-ASCII values then read differently, as they would after any edit of that kind.
  if (PareceUtf8(texto) != PareceUtf8(novo)) return 0;
  auto esperado = antes;
  bool achou = false;
  for (auto& [nome, v] : esperado)
    if (MesmoNome(nome, chave)) {
      v = valor;
      achou = true;
    }
  if (!achou) esperado.emplace_back(chave, valor);
  const auto depois = tolvik::LeSecaoIni(novo, secao);
  FUZZ_EXIGE(depois == esperado, "[%s] %s=%s\ntexto: %s\nnovo: %s", secao.c_str(), chave.c_str(), valor.c_str(),
             Mostra(texto).c_str(), Mostra(novo).c_str());
  return 0;
}
