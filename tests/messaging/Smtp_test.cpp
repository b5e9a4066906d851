// The address and header rules of the SMTP sender.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/Codecs.h"
#include "messaging/Smtp.h"

namespace tolvik::smtp {
namespace {

// Accepted: dots, plus, underscore, hyphen and apostrophe in the local part. Rejected: missing or
// repeated @, a domain without a dot or with a digit in its last label, dots or hyphens at edges,
// spaces, brackets, quotes, control characters, non-ASCII letters and lists.
TEST(Smtp, EnderecoValido) {
  for (const char* e : {"a@exemplo.com", "joao.silva+nfe@empresa.com.br", "x_y-z@sub-dominio.exemplo.org",
                        "O'Brien@exemplo.ie"})
    EXPECT_TRUE(EnderecoValido(e)) << e;
  for (const char* e : {"", "exemplo.com", "a@exemplo", "a@@exemplo.com", "a@b@exemplo.com", ".a@exemplo.com",
                        "a.@exemplo.com", "a..b@exemplo.com", "a@-exemplo.com", "a@exemplo-.com", "a@exemplo..com",
                        "a@exemplo.c0m", "a b@exemplo.com", "<a@exemplo.com>", "a@exemplo.com> NOTIFY=NEVER",
                        "\"a\"@exemplo.com", "a@exemplo.com\r\n", "a\tb@exemplo.com", "joão@exemplo.com",
                        "a@exemplo.com,b@exemplo.com"})
    EXPECT_FALSE(EnderecoValido(e)) << e;
  // The local part may be 64 characters long but not 65.
  EXPECT_TRUE(EnderecoValido(std::string(64, 'a') + "@exemplo.com"));
  EXPECT_FALSE(EnderecoValido(std::string(65, 'a') + "@exemplo.com"));
}

TEST(Smtp, LinhasEndereco) {
  // Lines split on LF or CRLF, are trimmed of spaces and tabs, and blank ones are dropped.
  EXPECT_EQ(LinhasEndereco("a@x.com\r\nb@x.com\nc@x.com\r\n\r\n  \n d@x.com \t"),
            (std::vector<std::string>{"a@x.com", "b@x.com", "c@x.com", "d@x.com"}));
  EXPECT_TRUE(LinhasEndereco("").empty());
  EXPECT_TRUE(LinhasEndereco("\r\n \r\n").empty());
  // A lone CR does not split: the line stays and fails the address check.
  EXPECT_EQ(LinhasEndereco("a@x.com\rBcc: b@x.com"), std::vector<std::string>{"a@x.com\rBcc: b@x.com"});
}

// Words are at most 75 characters, folded, and each holds whole UTF-8 characters.
TEST(Smtp, CodificaCabecalhoEmPalavrasInteiras) {
  EXPECT_EQ(CodificaCabecalho("Backup diario 01/03"), "Backup diario 01/03");
  std::string texto;
  // Forty repeats of two- and three-byte characters force several encoded words.
  for (int i = 0; i < 40; ++i) texto += "ação€";
  const std::string c = CodificaCabecalho(texto);
  std::string decodificado;
  std::size_t inicio = 0;
  while (inicio < c.size()) {
    // Each fold is CRLF plus a space, so words are cut at those three characters.
    auto fim = c.find("\r\n ", inicio);
    const std::string palavra = c.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio);
    inicio = fim == std::string::npos ? c.size() : fim + 3;
    ASSERT_LE(palavra.size(), 75u);
    ASSERT_EQ(palavra.rfind("=?UTF-8?B?", 0), 0u);
    // The ten-character =?UTF-8?B? prefix and the two-character ?= suffix are stripped before
    // decoding.
    const std::string b64 = palavra.substr(10, palavra.size() - 12);
    const std::optional<std::string> decodificada = DecodificaBase64(b64);
    ASSERT_TRUE(decodificada && !decodificada->empty()) << b64;
    const std::string& bytes = *decodificada;
    // No word starts with a continuation byte.
    EXPECT_NE(static_cast<unsigned char>(bytes[0]) & 0xC0, 0x80);
    decodificado += bytes;
  }
  EXPECT_EQ(decodificado, texto);
  // Text that already looks like an encoded word is encoded again rather than passed through.
  EXPECT_NE(CodificaCabecalho("=?UTF-8?B?x?="), "=?UTF-8?B?x?=");
}

}  // namespace
}  // namespace tolvik::smtp
