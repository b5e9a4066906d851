/*
 * Exercises the text helpers: amounts in words in reais, weekday names, padding and wrapping text
 * into lines, splitting, name capitalization, yes/no conversions, phone numbers, DFe access keys
 * and status codes, the XOR-to-hex cipher and UTF-8 case mapping. Each test drives one function
 * through a table of cases and compares the results with expected strings. The cipher tests also
 * feed seeded random input through decryption and back through encryption.
 */
#include "host/Texto.h"

#include <gtest/gtest.h>

#include <random>

#include "data/Variante.h"
#include "host/Codificacao.h"

namespace tolvik {
namespace {

// Valid amounts run from one cent to 999999.99 after rounding. Thousands are joined with ", e ".
// 2.675 is stored just below the midpoint, so it gives 67 cents, while 0.125 is exact and gives
// 13. Zero, negatives, NaN, 0.004 and anything that rounds to a million give "".
TEST(TextoExtenso, ValoresPorExtenso) {
  struct Caso {
    double valor;
    std::string esperado;
  } casos[] = {
      {1, "Um Real"},
      {2, "Dois Reais"},
      {10, "Dez Reais"},
      {11, "Onze Reais"},
      {15, "Quinze Reais"},
      {20, "Vinte Reais"},
      {21, "Vinte e Um Reais"},
      {100, "Cem Reais"},
      {101, "Cento e Um Reais"},
      {110, "Cento e Dez Reais"},
      {119, "Cento e Dezenove Reais"},
      {200, "Duzentos Reais"},
      {1000, "Um Mil Reais"},
      {1001, "Um Mil, e Um Reais"},
      {1500, "Um Mil, e Quinhentos Reais"},
      {2.50, "Dois Reais, e Cinqüenta Centavos"},
      {0.01, "Um Centavo"},
      {0.10, "Dez Centavos"},
      {0.99, "Noventa e Nove Centavos"},
      {1.01, "Um Real, e Um Centavo"},
      {1000.50, "Um Mil Reais, e Cinqüenta Centavos"},
      {100000, "Cem Mil Reais"},
      {123456.78, "Cento e Vinte e Três Mil, e Quatrocentos e Cinqüenta e Seis Reais, e Setenta e Oito Centavos"},
      {999999.99,
       "Novecentos e Noventa e Nove Mil, e Novecentos e Noventa e Nove Reais, e Noventa e Nove Centavos"},
      // Rounding to cents: half up on the exact value.
      {0.125, "Treze Centavos"},
      {2.675, "Dois Reais, e Sessenta e Sete Centavos"},
      {0.004, ""},
      {0, ""},
      {-1, ""},
      {999999.995, ""},
      {1000000, ""},
      {std::nan(""), ""},
  };
  for (const auto& c : casos) EXPECT_EQ(Extenso(c.valor), c.esperado) << c.valor;
}

TEST(TextoDiaSemanaExtenso, NomesDeDomingoASabado) {
  const char* esperados[] = {"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"};
  // 07/01/2024 was a Sunday.
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(DiaSemanaExtenso(MontaDataHora(2024, 1, static_cast<unsigned>(7 + i), 23, 59, 59, 999)),
              esperados[i]);
  EXPECT_EQ(DiaSemanaExtenso(), DiaSemanaExtenso(Agora()));
}

// Blanks at both ends are trimmed before padding. A multi-character fill is repeated whole, so
// "ab" to width 6 gives "Nomeabab", 8 characters. A width of zero or less returns the text
// unpadded.
TEST(TextoCompletaString, PreencheADireitaEAEsquerda) {
  struct Caso {
    std::string texto, car;
    int largura;
    bool direita;
    std::vector<std::string> linhas;
  } casos[] = {
      {"Nome", "-", 10, true, {"Nome------"}},
      {"Nome   ", "-", 10, true, {"Nome------"}},
      {"  Nome", "*", 8, false, {"****Nome"}},
      {"Ação", "-", 6, true, {"Ação--"}},  // columns count characters, not bytes
      {"", "-", 3, true, {"---"}},         // blank text is taken as "-"
      {"   ", "-", 3, false, {"---"}},
      {"Exatamente", "-", 10, true, {"Exatamente"}},
      {"Nome", "ab", 6, true, {"Nomeabab"}},
      {"Nome", "-", 0, true, {"Nome"}},
      {"Nome", "-", -5, false, {"Nome"}},
      // Wrapping at blanks, hyphens and tabs at or before the width.
      {"um dois tres", "-", 8, true, {"um dois-", "tres----"}},
      {"abc-defgh ij", "*", 6, true, {"abc-**", "defgh*", "ij****"}},
      {"um dois tres", ".", 8, false, {"um dois ", "....tres"}},
      // A word longer than the width is cut at the first break after it.
      {"abcdefghij klm", "-", 5, true, {"abcdefghij", "klm--"}},
      {"abcdefghij", "-", 5, true, {"abcdefghij"}},
      // Existing line breaks are kept as separate lines.
      {"ab\r\ncd\nef", "-", 4, true, {"ab--", "cd--", "ef--"}},
  };
  for (const auto& c : casos) {
    // With false as the last argument, each wrapped line is kept as its own entry in Linhas.
    const auto lista = CompletaString(c.texto, c.car, c.largura, c.direita, false);
    EXPECT_EQ(lista.Linhas, c.linhas) << c.texto << " / " << c.largura;
  }
}

TEST(TextoCompletaString, TextoComOuSemQuebraDeLinha) {
  auto comQuebra = CompletaString("um dois tres", "-", 8, true, false);
  // Text() puts CRLF after every line when breaks are kept. With true it concatenates the lines,
  // while Count() still reports two.
  EXPECT_EQ(comQuebra.Text(), "um dois-\r\ntres----\r\n");
  auto semQuebra = CompletaString("um dois tres", "-", 8, true, true);
  EXPECT_EQ(semQuebra.Text(), "um dois-tres----");
  EXPECT_EQ(semQuebra.Count(), 2u);
}

TEST(TextoCompletaString, LarguraImpossivelDevolveOTexto) {
  // Huge widths return the text untouched; the second case even keeps " Nome " with its blanks.
  EXPECT_EQ(CompletaString("Nome", "-", 1 << 30, true, false).Linhas, std::vector<std::string>{"Nome"});
  EXPECT_EQ(CompletaString(" Nome ", "-", 2147483647, false, true).Linhas, std::vector<std::string>{" Nome "});
}

// Empty pieces are kept, trailing ones included. The separator is matched left to right, so
// "a;;b;;;c" leaves ";c". Empty text or a negative max gives nothing, an empty separator returns
// the whole text, and max caps the number of pieces.
TEST(TextoSplitStringAux, Casos) {
  using V = std::vector<std::string>;
  struct Caso {
    std::string sep, texto;
    int max;
    V esperado;
  } casos[] = {
      {",", "a,,b,", 0, {"a", "", "b", ""}},
      {",", "a,b,c", 0, {"a", "b", "c"}},
      {",", ",a", 0, {"", "a"}},
      {",", "abc", 0, {"abc"}},
      {";;", "a;;b;;;c", 0, {"a", "b", ";c"}},
      {",", "", 0, {}},
      {",", "a,b", -1, {}},
      {"", "a,b", 0, {"a,b"}},
      {",", "a,b,c,d", 2, {"a", "b"}},
      {",", "a,b", 5, {"a", "b"}},
  };
  for (const auto& c : casos) EXPECT_EQ(SplitStringAux(c.sep, c.texto, c.max), c.esperado) << c.texto;
}

// The particles da, das, de, do, dos and e are lowered only as whole words. Accented initials such
// as É and Ç are raised.
TEST(TextoNomeFormatado, CapitalizaComParticulasMinusculas) {
  struct Caso {
    std::string nome, esperado;
  } casos[] = {
      {"JOSÉ DA SILVA E SOUZA", "José da Silva e Souza"},
      {"maria DAS dores DOS santos", "Maria das Dores dos Santos"},
      {"ANA DE OLIVEIRA DO ÇARAÍ", "Ana de Oliveira do Çaraí"},
      {"ÉDSON ÁVILA", "Édson Ávila"},
      {"DANIEL DAVI", "Daniel Davi"},  // particles only as whole words
      {"", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(NomeFormatado(c.nome), c.esperado);
}

// Only 0 and 1 map to text. IntToBool is true for 1 alone.
TEST(TextoSimNao, Conversoes) {
  EXPECT_EQ(IntToSimNao(0), "Não");
  EXPECT_EQ(IntToSimNao(1), "Sim");
  EXPECT_EQ(IntToSimNao(2), "");
  EXPECT_EQ(IntToSimNao(-1), "");
  EXPECT_EQ(BoolToSimNao(true), "Sim");
  EXPECT_EQ(BoolToSimNao(false), "Não");
  EXPECT_TRUE(IntToBool(1));
  EXPECT_FALSE(IntToBool(0));
  EXPECT_FALSE(IntToBool(2));
  EXPECT_FALSE(IntToBool(-1));
  EXPECT_EQ(BoolToInt(true), 1);
  EXPECT_EQ(BoolToInt(false), 0);
}

TEST(TextoFone, FuncaoEmTresDigitos) {
  EXPECT_EQ(FoneFuncaoToString(fonfunNenhum), "000");
  EXPECT_EQ(FoneFuncaoToString(fonfunWhatsapp), "002");
  EXPECT_EQ(FoneFuncaoToString(fonfunWhatsappSuportePedidoVendaLimiteDesconto), "011");
  int esperado = 0;
  // Ordinals follow the table order, 0 to 11, and print as three zero-padded digits.
  for (const auto& item : TabelaEnumerado<TFoneFuncao>::itens()) EXPECT_EQ(OrdinalDe(item.valor), esperado++);
  EXPECT_EQ(esperado, 12);
}

// With country 55 and area 61, WhatsApp numbers gain the missing prefixes and lose a mobile 9
// after the area code. Fixo keeps every digit, Celular keeps only the digits given, and numbers
// too short to recognize stay as they are.
TEST(TextoFone, NumeroTratado) {
  struct Caso {
    std::string numero;
    TFoneTipo tipo;
    std::string esperado;
  } casos[] = {
      {"3344-5566", fontipWhatsapp, "556133445566"},
      {"(61) 3344-5566", fontipWhatsapp, "556133445566"},
      {"(61) 93344-5566", fontipWhatsapp, "556133445566"},
      {"+55 (61) 93344-5566", fontipWhatsapp, "556133445566"},
      {"55 61 3344-5566", fontipWhatsapp, "556133445566"},
      {"(61) 83344-5566", fontipWhatsapp, "61833445566"},  // 11 digits, no "9": only the digits
      {"12345", fontipWhatsapp, "12345"},
      {"1234567", fontipWhatsapp, "1234567"},
      {"(61) 93344-5566", fontipFixo, "61933445566"},
      {"3344-5566", fontipCelular, "33445566"},
      {"", fontipWhatsapp, ""},
  };
  for (const auto& c : casos) EXPECT_EQ(FoneNumeroTratado(c.numero, c.tipo, "55", "61"), c.esperado) << c.numero;
  // An incomplete number is returned with no mask applied.
  EXPECT_EQ(FoneNumeroMascara("(61) 3344", fontipFixo), "(61) 3344");
}

TEST(TextoStrToForcarGeracaoTag, ValoresDoParametro) {
  // Only "1" to "3", with blanks trimmed, select another value. Everything else falls to fgtNunca.
  EXPECT_EQ(StrToForcarGeracaoTag("0"), fgtNunca);
  EXPECT_EQ(StrToForcarGeracaoTag("1"), fgtSempre);
  EXPECT_EQ(StrToForcarGeracaoTag("2"), fgtSomenteProducao);
  EXPECT_EQ(StrToForcarGeracaoTag(" 3 "), fgtSomenteHomologacao);
  EXPECT_EQ(StrToForcarGeracaoTag("4"), fgtNunca);
  EXPECT_EQ(StrToForcarGeracaoTag("-1"), fgtNunca);
  EXPECT_EQ(StrToForcarGeracaoTag("x"), fgtNunca);
  EXPECT_EQ(StrToForcarGeracaoTag(""), fgtNunca);
}

TEST(TextoUtilitarios, OcorrenciasCaminhoEArray) {
  EXPECT_EQ(OccurrencesOfChar("a\\b\\c\\", '\\'), 3);
  EXPECT_EQ(OccurrencesOfChar("", 'a'), 0);
  // Counting is by code point: U'ã' matches once in "ação" and once at the end.
  EXPECT_EQ(OccurrencesOfChar("ação e ônibus ã", U'ã'), 2);

  EXPECT_EQ(WithDelim("/tmp/App"), "/tmp/App/");
  EXPECT_EQ(WithDelim("/tmp/App/"), "/tmp/App/");
  EXPECT_EQ(WithDelim("C:\\App\\"), "C:\\App\\");
  EXPECT_EQ(WithDelim(""), "");

  std::vector<std::int32_t> v;
  ArrayIntegerAdd(v, 5);
  ArrayIntegerAdd(v, -2);
  EXPECT_EQ(v, (std::vector<std::int32_t>{5, -2}));
}

TEST(TextoDFe, ModeloDaChaveESituacoes) {
  const std::string nfce = "53240112345678000199650010000000011000000010";
  const std::string nfe = "53240112345678000199550010000000011000000010";
  // The model is read from the two digits that follow the first twenty, "65" or "55" here. A key
  // too short, or with a non-digit in that place, gives 0.
  EXPECT_EQ(DFeTipoFromChave(nfce), 65);
  EXPECT_EQ(DFeTipoFromChave(nfe), 55);
  EXPECT_EQ(DFeTipoFromChave("5324011234567800019"), 0);
  EXPECT_EQ(DFeTipoFromChave("53240112345678000199X50010000000011000000010"), 0);
  EXPECT_EQ(DFeTipoFromChave(""), 0);

  // Only the listed codes count as processed. Among them, 100 and 150 are authorized, 101 is
  // cancelled and 102 is voided.
  for (int c : {100, 101, 102, 110, 135, 150, 151, 205, 206, 218, 240, 256, 301, 303, 420})
    EXPECT_TRUE(DFeSituacaoProcessado(c)) << c;
  for (int c : {0, 99, 103, 204, 217, 421, -100}) EXPECT_FALSE(DFeSituacaoProcessado(c)) << c;
  EXPECT_TRUE(DFeSituacaoAutorizado(100));
  EXPECT_TRUE(DFeSituacaoAutorizado(150));
  EXPECT_FALSE(DFeSituacaoAutorizado(101));
  EXPECT_TRUE(DFeSituacaoCancelado(101));
  EXPECT_FALSE(DFeSituacaoCancelado(100));
  EXPECT_TRUE(DFeSituacaoInutilizado(102));
  EXPECT_FALSE(DFeSituacaoInutilizado(101));
}

TEST(TextoCifra, FormatoConhecido) {
  // Each character's low byte is XORed with the cycled key and written as lowercase hex. An empty
  // key leaves the bytes unchanged, and empty text gives "".
  EXPECT_EQ(CriptografaByte("", "AB"), "4142");
  EXPECT_EQ(CriptografaByte("chave", "chave"), "0000000000");
  EXPECT_EQ(CriptografaByte("k", ""), "");
  // 'A' (0x41) ^ 'k' (0x6B) = 0x2A; 'é' (0xE9) ^ 'k' = 0x82.
  EXPECT_EQ(CriptografaByte("k", "Aé"), "2a82");
  // The key cycles: "ab" under "x" gives 0x61^0x78, 0x62^0x78.
  EXPECT_EQ(CriptografaByte("x", "ab"), "191a");
  // Characters above U+00FF keep only their low byte ('€' is U+20AC).
  EXPECT_EQ(CriptografaByte("", "€"), "ac");
}

TEST(TextoCifra, IdaEVolta) {
  const std::string chave = "wuxtel8364";
  const std::string textos[] = {
      "", "a", R"({"FArquivo":"vBrn.exe","FVersao":"","FURL":""})",
      "Ação às 10h; preço: R$ 5,00 ÿ\x01\x7f",
      std::string("nul\0meio", 8),
  };
  for (const auto& t : textos) {
    // Both a real key and an empty one must round-trip. NUL, 0x01, 0x7F and Latin-1 letters all
    // come back exactly, at two hex digits per character.
    for (const std::string& k : {chave, std::string()}) {
      const std::string c = CriptografaByte(k, t);
      EXPECT_EQ(c.size(), 2 * TamanhoUtf8(t));
      EXPECT_EQ(c.find_first_not_of("0123456789abcdef"), std::string::npos);
      EXPECT_EQ(DescriptografaByte(k, c), t) << t;
    }
  }
  // Above U+00FF only the low byte survives: '—' (U+2014) comes back as U+0014.
  EXPECT_EQ(DescriptografaByte(chave, CriptografaByte(chave, "a—b")), "a\x14" "b");
  EXPECT_EQ(DescriptografaByte("", "4142"), "AB");
  EXPECT_EQ(DescriptografaByte("", "4A4b"), "JK");  // upper-case hex is read too
}

TEST(TextoCifra, DescriptografaEntradaMalformada) {
  // Non-hex pairs read as a blank before the key is applied; a lone last character is ignored.
  EXPECT_EQ(DescriptografaByte("", "zz41"), " A");
  EXPECT_EQ(DescriptografaByte("", "414"), "A");
  EXPECT_EQ(DescriptografaByte("", "4"), "");
  EXPECT_EQ(DescriptografaByte("", "çã41"), " A");  // a pair counts characters, not bytes
  EXPECT_EQ(DescriptografaByte("", "\xff\xfe"), " ");
  // The key byte 0x01 XOR the substituted blank 0x20 gives 0x21, '!', which shows that the blank
  // is applied before the key.
  EXPECT_EQ(DescriptografaByte("\x01", "zz"), "!");

  // Arbitrary bytes, keys and lengths: never fails and always yields one character per pair.
  std::mt19937 gerador(20240131);
  std::uniform_int_distribution<int> byte(0, 255), tamanho(0, 40);
  for (int n = 0; n < 2000; ++n) {
    std::string chave, texto;
    for (int k = tamanho(gerador) / 4; k > 0; --k) chave.push_back(static_cast<char>(byte(gerador)));
    for (int k = tamanho(gerador); k > 0; --k) texto.push_back(static_cast<char>(byte(gerador)));
    const std::string r = DescriptografaByte(chave, texto);
    EXPECT_LE(TamanhoUtf8(r), texto.size() / 2);
    EXPECT_EQ(CriptografaByte(chave, r).size(), 2 * TamanhoUtf8(r));
  }
}

TEST(TextoCaixa, MaiusculasEMinusculas) {
  // ß has no single-letter upper case and stays as it is. ÿ maps to Ÿ even though Ÿ lies outside
  // Latin-1.
  EXPECT_EQ(MaiusculasUtf8("ação não é ñ ÿ ß x1"), "AÇÃO NÃO É Ñ Ÿ ß X1");
  EXPECT_EQ(MinusculasUtf8("AÇÃO NÃO É Ñ Ÿ X1"), "ação não é ñ ÿ x1");
  EXPECT_EQ(MaiusculasUtf8("a\xff" "b"), "A\xff" "B");  // invalid bytes pass through
}

}  // namespace
}  // namespace tolvik
