#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "host/Codecs.h"
#include "support/Instalacao.h"

namespace tolvik {
namespace {

std::string TodosOsBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

TEST(Codecs, Base64DosVetoresDaRfc4648) {
  const std::pair<std::string, std::string> casos[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, texto] : casos) {
    EXPECT_EQ(CodificaBase64(bytes), texto) << bytes;
    EXPECT_EQ(DecodificaBase64(texto), bytes) << texto;
  }
  const std::string todos = TodosOsBytes();
  EXPECT_EQ(CodificaBase64(todos).find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(DecodificaBase64(CodificaBase64(todos)), todos);
}

TEST(Codecs, Base64EmPedacosDeTresBytesJuntaNumTexto) {
  const std::string todos = TodosOsBytes() + "xy";
  std::string emPedacos;
  for (std::size_t i = 0; i < todos.size(); i += 12) AcrescentaBase64(emPedacos, std::string_view(todos).substr(i, 12));
  EXPECT_EQ(emPedacos, CodificaBase64(todos));
}

TEST(Codecs, DecodificaBase64Estrito) {
  struct Caso {
    const char* texto;
    std::optional<std::string> bytes;
  };
  const Caso casos[] = {
      {"SGVs\nbG8=", "Hello"},        // line breaks between characters
      {" Zm9v\r\nYmFy\r\n", "foobar"},  // blanks around
      {"SGV*", std::nullopt},         // outside the alphabet
      {"Zm9v-_==", std::nullopt},     // the URL alphabet is not this one
      {"SG==VsbG8", std::nullopt},    // data after padding
      {"Zg==Zg==", std::nullopt},     // padding in the middle
      {"Zm9", std::nullopt},          // cut short
      {"Zg=", std::nullopt},          // padding short
      {"Z===", std::nullopt},         // three pads
      {"Zm9vY", std::nullopt},        // one character beyond a group
  };
  for (const Caso& c : casos) EXPECT_EQ(DecodificaBase64(c.texto), c.bytes) << c.texto;
}

TEST(Codecs, HexESha256) {
  EXPECT_EQ(Hex(std::string("\x00\x0f\xf0\xff", 4)), "000ff0ff");
  EXPECT_EQ(Hex(""), "");
  EXPECT_EQ(Hex(Sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Hex(Sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Parts are told apart by their lengths: moving a byte across a border changes the digest.
  EXPECT_EQ(Sha256Partes({"ab", "c"}).size(), 32u);
  EXPECT_NE(Sha256Partes({"ab", "c"}), Sha256Partes({"a", "bc"}));
  EXPECT_NE(Sha256Partes({"abc", ""}), Sha256Partes({"abc"}));
}

TEST(Codecs, Sha256HexArquivoLeOArquivoInteiro) {
  teste::Instalacao inst;
  // Larger than one read block, so every block counts.
  std::string conteudo(200000, '\0');
  for (std::size_t i = 0; i < conteudo.size(); ++i) conteudo[i] = static_cast<char>(i * 7);
  const std::string caminho = (inst.raiz() / "a.bin").string();
  std::ofstream(caminho, std::ios::binary) << conteudo;
  EXPECT_EQ(Sha256HexArquivo(caminho), Hex(Sha256(conteudo)));
  EXPECT_EQ(Sha256HexArquivo((inst.raiz() / "nao-existe").string()), "");
}

}  // namespace
}  // namespace tolvik
