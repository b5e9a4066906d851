/*
 * Base64 encoding goes through OpenSSL's EVP_EncodeBlock, while decoding uses a hand-written
 * six-bit accumulator. The SHA-256 functions share one EVP digest context owned by Dono, created
 * by NovoResumo, fed by Atualiza and closed by Finaliza. Each returns an empty string when an
 * OpenSSL step fails. Hex also turns the raw file digest into text.
 */
#include "host/Codecs.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

#include "host/Dono.h"
#include "host/TextoBasico.h"

namespace tolvik {
namespace {

using ContextoResumo = Dono<EVP_MD_CTX, EVP_MD_CTX_free>;

int ValorBase64(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool Atualiza(EVP_MD_CTX* ctx, const void* dados, std::size_t tamanho) {
  return EVP_DigestUpdate(ctx, dados, tamanho) == 1;
}

std::string Finaliza(EVP_MD_CTX* ctx) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(ctx, md, &n) != 1) return {};
  return std::string(reinterpret_cast<const char*>(md), n);
}

ContextoResumo NovoResumo() {
  ContextoResumo ctx(EVP_MD_CTX_new());
  if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) ctx.reset();
  return ctx;
}

}  // namespace

void AcrescentaBase64(std::string& saida, std::string_view bytes) {
  std::size_t escrito = saida.size();
  // The exact size: EVP_EncodeBlock's closing NUL lands on the string's own terminator.
  saida.resize(escrito + 4 * ((bytes.size() + 2) / 3));
  // EVP_EncodeBlock takes an int length: long inputs go in pieces of whole groups of three.
  constexpr std::size_t kPedaco = 3 * (std::size_t{1} << 28);
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kPedaco);
    escrito += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(saida.data() + escrito),
                                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                                        static_cast<int>(n)));
    bytes.remove_prefix(n);
  }
}

std::string CodificaBase64(std::string_view bytes) {
  std::string r;
  AcrescentaBase64(r, bytes);
  return r;
}

std::optional<std::string> DecodificaBase64(std::string_view texto) {
  std::string r;
  r.reserve(texto.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t caracteres = 0, pads = 0;
  for (char c : texto) {
    if (EhBranco(c)) continue;
    ++caracteres;
    if (c == '=') {
      ++pads;
      continue;
    }
    if (pads) return std::nullopt;  // data after padding
    const int v = ValorBase64(c);
    if (v < 0) return std::nullopt;
    // acc holds at most 7 pending bits after each emitted byte, so losing its high bits to the
    // shift does no harm. "TWFu" gives 24 bits, which is 3 bytes.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      r += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Leftover bits below 8 are dropped. "TQ==" yields 12 bits, so one byte, and is accepted with 4
  // characters and 2 pads.
  if (caracteres % 4 != 0 || pads > 2) return std::nullopt;
  return r;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigitos[] = "0123456789abcdef";
  std::string r;
  r.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    r += kDigitos[b >> 4];
    r += kDigitos[b & 0x0F];
  }
  return r;
}

std::string Sha256(std::string_view bytes) {
  ContextoResumo ctx = NovoResumo();
  if (!ctx || !Atualiza(ctx.get(), bytes.data(), bytes.size())) return {};
  return Finaliza(ctx.get());
}

std::string Sha256Partes(std::initializer_list<std::string_view> partes) {
  ContextoResumo ctx = NovoResumo();
  if (!ctx) return {};
  for (const std::string_view parte : partes) {
    // Because each length precedes its part, the parts "ab","c" and "a","bc" hash different
    // inputs.
    const std::uint64_t tamanho = parte.size();
    if (!Atualiza(ctx.get(), &tamanho, sizeof tamanho) || !Atualiza(ctx.get(), parte.data(), parte.size()))
      return {};
  }
  return Finaliza(ctx.get());
}

std::string Sha256HexArquivo(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  if (!f) return {};
  ContextoResumo ctx = NovoResumo();
  if (!ctx) return {};
  std::vector<char> bloco(1 << 16);
  // Reads 64 KiB blocks. The final short read sets eof and fail, but gcount still counts its
  // bytes, so they are hashed before the loop ends. Only bad() means a read failure.
  while (f) {
    f.read(bloco.data(), static_cast<std::streamsize>(bloco.size()));
    const auto n = f.gcount();
    if (n > 0 && !Atualiza(ctx.get(), bloco.data(), static_cast<std::size_t>(n))) return {};
  }
  if (f.bad()) return {};
  return Hex(Finaliza(ctx.get()));
}

}  // namespace tolvik
