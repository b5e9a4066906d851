/*
 * Checks EnumeradoToStr, which returns the text paired with a value equal to the given variant.
 * The expectations show that the last equal pair wins, that 1, 1.0 and "1" compare equal, and that
 * no match gives "".
 */
#include "data/Variante.h"

#include <gtest/gtest.h>

namespace tolvik {
namespace {

TEST(VarianteEnumeradoToStr, UltimoParIgualOuVazio) {
  const std::vector<std::string> textos{"Zero", "Um", "Outro um", "Texto"};
  const std::vector<TVariant> valores{TVariant(0), TVariant(1), TVariant(1.0), TVariant("x")};
  EXPECT_EQ(EnumeradoToStr(TVariant(0), textos, valores), TVariant("Zero"));
  EXPECT_EQ(EnumeradoToStr(TVariant(1), textos, valores), TVariant("Outro um"));
  EXPECT_EQ(EnumeradoToStr(TVariant("1"), textos, valores), TVariant("Outro um"));
  EXPECT_EQ(EnumeradoToStr(TVariant("x"), textos, valores), TVariant("Texto"));
  EXPECT_EQ(EnumeradoToStr(TVariant(7), textos, valores), TVariant(""));
  EXPECT_EQ(EnumeradoToStr(TVariant(), textos, valores), TVariant(""));
  // More values than texts: the unpaired values are ignored.
  EXPECT_EQ(EnumeradoToStr(TVariant(2), {"a"}, {TVariant(1), TVariant(2)}), TVariant(""));
}

}  // namespace
}  // namespace tolvik
