/*
 * Checks the ASCII-only text helpers: trimming blanks and control bytes at both ends, folding the
 * case of ASCII letters only, keeping ASCII digits, and parsing an integer with a fallback
 * default.
 */
#include "host/TextoBasico.h"

#include <gtest/gtest.h>


namespace tolvik {
namespace {

TEST(TextoBasico, AparaTiraBrancosEControlesDasPontas) {
  struct Caso { std::string entrada, esperado; } casos[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"\x01 a b \x1F", "a b"},
      {std::string("\0x\0", 3), "x"},
      {" Ação\t", "Ação"},  // bytes of UTF-8 letters are never blanks
      {"\xA0x\xA0", "\xA0x\xA0"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(Apara(c.entrada), c.esperado) << c.entrada;
    // Apara and AparaVista must agree on every case. Byte 0xA0 lies above ASCII and is not
    // trimmed.
    EXPECT_EQ(AparaVista(c.entrada), c.esperado) << c.entrada;
  }
  EXPECT_EQ(SemBrancos(" o r\t\r\n"), "or");
}

TEST(TextoBasico, CaixaEDigitos) {
  EXPECT_TRUE(IguaisSemCaixa("Database", "DATABASE"));
  EXPECT_TRUE(IguaisSemCaixa("", ""));
  EXPECT_FALSE(IguaisSemCaixa("Database", "Databas"));
  EXPECT_FALSE(IguaisSemCaixa("[a]", "{A}"));  // only letters fold: '[' + 32 is '{'
  EXPECT_FALSE(IguaisSemCaixa("ação", "AÇÃO"));  // ASCII rules
  EXPECT_EQ(Maiusculas("from ação"), "FROM AçãO");  // accented letters: MaiusculasUtf8
  EXPECT_EQ(Minusculas("X.ZIP"), "x.zip");
  EXPECT_EQ(SoDigitos("(11) 9 8765-4321 ٣"), "11987654321");
}

TEST(TextoBasico, StrToIntDef) {
  struct Caso { std::string texto; std::int64_t esperado; } casos[] = {
      {"600", 600}, {" 42\t", 42}, {"600\r", 600}, {"-7", -7}, {"", 9},   {"  ", 9},
      {"12a", 9},   {"1 2", 9},    {"2147483647", 2147483647},   {"2147483648", 9}, {"0x10", 9},
  };
  // The default 9 comes back for empty text, blank-only text, trailing letters, inner blanks, hex
  // notation and 2147483648, which lies just past the 32-bit range.
  for (const auto& c : casos) EXPECT_EQ(StrToIntDef(c.texto, 9), c.esperado) << c.texto;
}

}  // namespace
}  // namespace tolvik
