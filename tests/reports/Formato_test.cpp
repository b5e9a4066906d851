// pt-BR number, currency and date formats.
#include <gtest/gtest.h>

#include <clocale>

#include "reports/FormatoBR.h"

namespace tolvik {
namespace {

// Checks the pt-BR text produced for numbers, money and dates. FormataValorBR applies either a
// printf-like mask such as "%2.2m" or a picture such as "#,##0.00" to a double. TextoValorBR
// chooses the text from the variant's type, the mask and a money flag. Each case gives the full
// expected string, with a decimal comma and dot thousands.
TEST(FormatoBR, ValoresEMascaras) {
  struct Caso {
    double valor;
    const char* formato;
    const char* esperado;
  };
  // Two edge cases: 999.995 rounds up across the thousands group, and -0.001 rounds to zero and
  // loses its minus sign.
  const Caso casos[] = {
      {1234.56, "%2.2m", "R$ 1.234,56"},      {-1234.5, "%2.2m", "-R$ 1.234,50"},
      {0, "%2.2m", "R$ 0,00"},                {1234567.891, "#n%2,2n", "1.234.567,89"},
      {999.995, "%2,2n", "1.000,00"},         {0.005, "%2,2n", "0,01"},
      {1234.5, "#,##0.00", "1.234,50"},       {1234.5, "R$ #,##0.00", "R$ 1.234,50"},
      {-7.25, "R$ #,##0.00", "-R$ 7,25"},     {12.3456, "#,##0.000", "12,346"},
      {1234.5, "0.00", "1234,50"},            {2.5, "", "2,5"},
      {3, "", "3"},                           {-0.001, "%2.2m", "R$ 0,00"},
  };
  for (const auto& c : casos) EXPECT_EQ(FormataValorBR(c.valor, c.formato), c.esperado) << c.valor << " " << c.formato;
  EXPECT_EQ(FormataMoedaBR(1e9), "R$ 1.000.000.000,00");
}

TEST(FormatoBR, CamposDoRelatorio) {
  // The process locale plays no part.
  std::setlocale(LC_ALL, "C.utf8");
  EXPECT_EQ(TextoValorBR(TVariant(TDecimal{123456, 2}), "", true), "R$ 1.234,56");
  EXPECT_EQ(TextoValorBR(TVariant(TDecimal{123456, 2}), "", false), "1234,56");
  // TDecimal{15000, 4} is 1.5, so the three-decimal picture prints 1,500 and not fifteen hundred.
  EXPECT_EQ(TextoValorBR(TVariant(TDecimal{15000, 4}), "#,##0.000", true), "1,500");
  EXPECT_EQ(TextoValorBR(TVariant(2.5), "", true), "R$ 2,50");
  // An integer stays plain even when the money flag is on.
  EXPECT_EQ(TextoValorBR(TVariant(std::int64_t{5102}), "", true), "5102");
  EXPECT_EQ(TextoValorBR(TVariant(MontaDataHora(2026, 3, 9)), "", false), "09/03/2026");
  EXPECT_EQ(TextoValorBR(TVariant(MontaDataHora(2026, 3, 9, 14, 5, 7)), "", false), "09/03/2026 14:05:07");
  EXPECT_EQ(TextoValorBR(TVariant(DataHoraZero + std::chrono::hours(10) + std::chrono::minutes(30)), "", false), "10:30:00");
  EXPECT_EQ(TextoValorBR(TVariant(), "%2.2m", true), "");
  EXPECT_EQ(TextoValorBR(TVariant("texto"), "", true), "texto");
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace tolvik
