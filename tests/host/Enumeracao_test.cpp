#include "host/Enumeracao.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <vector>

namespace tolvik {
namespace {

// A table whose rows are not in ordinal order is still read right (the direct lookup must not
// answer with another member's row).
enum TCorTeste : int { corAzul = 0, corVerde = 1, corVermelho = 5 };
constexpr ItemEnumerado<TCorTeste> kCores[] = {
    {corVerde, "corVerde", "Verde"}, {corAzul, "corAzul", "Azul"}, {corVermelho, "corVermelho", "Vermelho"}};
constexpr std::span<const ItemEnumerado<TCorTeste>> TabelaDe(TCorTeste) { return kCores; }

TEST(Enumeracao, ConversoesDerivadasDaTabela) {
  static_assert(!OrdinaisEmOrdem<TCorTeste>());
  EXPECT_EQ(NomeDe(corAzul), "corAzul");
  EXPECT_EQ(NomeDe(corVerde), "corVerde");
  EXPECT_EQ(DescricaoDe(corVermelho), "Vermelho");
  EXPECT_EQ(NomeDe(static_cast<TCorTeste>(2)), "");
  EXPECT_FALSE(EnumeradoValido(static_cast<TCorTeste>(-1)));
  EXPECT_EQ(EnumeradoDeOrdinal<TCorTeste>(5), corVermelho);
  EXPECT_EQ(EnumeradoDeOrdinal<TCorTeste>(3), std::nullopt);
  EXPECT_EQ(EnumeradoDeNome<TCorTeste>("corVerde"), corVerde);
  EXPECT_EQ(EnumeradoDeNome<TCorTeste>("CORVERDE"), std::nullopt);
  EXPECT_EQ(EnumeradoDeNome<TCorTeste>("CORVERDE", true), corVerde);
  const TConjunto<TCorTeste> c{corVermelho, corAzul};
  EXPECT_EQ(c.Membros(), (std::vector<TCorTeste>{corAzul, corVermelho}));  // table order
}

}  // namespace
}  // namespace tolvik
