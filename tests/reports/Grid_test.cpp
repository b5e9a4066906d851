// Grid designs: lookups, default search fields, the JSON of the columns and the column fitting.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "reports/DataGrid.h"
#include "reports/DataReport.h"

namespace tolvik {
namespace {

// Checks the grid designs held by the TDataGrid singleton, which G() returns: name lookups that
// match case exactly, the default search field for each grid name, the compact JSON of a grid's
// columns, caption lookup, and the width fitting that FitColumns and AutoSizeColumns do on copies
// of TGrid. GridDe builds a grid of visible columns named C0, C1 and so on with the given widths.
// Larguras reads those widths back in column order.
const TDataGrid& G() { return TDataGrid::Instancia(); }

TEST(DataGrid, GridByNameExatoEComCaixaDiferente) {
  EXPECT_EQ(G().Grids().size(), 90u);
  ASSERT_NE(G().GridByName("GridFinCtasPagar"), nullptr);
  EXPECT_EQ(G().GridByName("GridFinCtasPagar")->Name, "GridFinCtasPagar");
  EXPECT_EQ(G().GridByName("gridfinctaspagar"), nullptr);
  EXPECT_EQ(G().GridByName("GridPesGruposUsuario"), nullptr);
  EXPECT_EQ(G().GridByName(""), nullptr);
  EXPECT_TRUE(G().GridByName("GridFinCtasPrazo")->AutoSize);
  EXPECT_FALSE(G().GridByName("GridFinCtasPagar")->AutoSize);
}

// A name need not resolve through GridByName to have a default. GridPesGruposUsuario is not a grid
// but still gets NOME, while the existing GridFinCtasPrazo gets none.
TEST(DataGrid, PesqFieldPadrao) {
  const std::pair<const char*, const char*> casos[] = {
      {"GridPessoas", "NOME"},        {"GridPesClientes", "XNOME"},       {"GridPesGruposUsuario", "NOME"},
      {"GridGruposUsuario", ""},      {"GridEstMovimentacoes", "OPERACAO_DATA"}, {"GridEstNaturezas", "CFOPD"},
      {"GridCompMDe", "DT_EMISSAO"},  {"GridVendNFe", "EMISSAO_DT"},      {"GridFinCtasPagar", "VENCIMENTO"},
      {"GridFinMensalidades", "NOME"}, {"gridpessoas", ""},               {"GridFinCtasPrazo", ""}};
  for (const auto& [grid, campo] : casos) EXPECT_EQ(TDataGrid::PesqFieldPadrao(grid), campo) << grid;
}

TEST(DataGrid, JsonColumnsFromGridNaOrdemDasChaves) {
  const TGrid& g = *G().GridByName("GridFinCtasPagar");
  const std::string texto = TDataGrid::JsonColumnsFromGrid(g, "VENCIMENTO");
  // ordered_json keeps key order, so the dump matches the text only if the text is already compact
  // and in that key order.
  EXPECT_EQ(nlohmann::ordered_json::parse(texto).dump(), texto);  // compact: no blanks between tokens
  const std::string inicio =
            R"([{"Index":0,"Alignment":0,"FieldName":"DESCRICAO","Width":400,"Visible":1,"Search":0,"Title":{"Caption":"Descrição","Alignment":0}},{"Index":1,)";
  EXPECT_EQ(texto.substr(0, inicio.size()), inicio);
  const auto j = nlohmann::json::parse(texto);
  ASSERT_EQ(j.size(), 46u);
  int busca = 0, ocultas = 0;
  for (size_t i = 0; i < j.size(); ++i) {
    EXPECT_EQ(j[i]["Index"], static_cast<int>(i));
    busca += j[i]["Search"].get<int>();
    ocultas += j[i]["Visible"] == 0;
    if (j[i]["Search"] == 1) {
      EXPECT_EQ(j[i]["FieldName"], "VENCIMENTO");
    }
  }
  // Exactly one column is flagged for search, the one named as the search field. 39 of the 46
  // columns are hidden, which leaves 7 visible.
  EXPECT_EQ(busca, 1);
  EXPECT_EQ(ocultas, 39);
  // Centred cells and right-aligned titles keep their codes.
  EXPECT_EQ(j[2]["Alignment"], 2);
  EXPECT_EQ(j[3]["Title"]["Alignment"], 1);
  EXPECT_EQ(TDataGrid::JsonColumnsFromGrid(*G().GridByName("GridEstGrupos"), "X"), "[]");
}

TEST(DataGrid, CaptionForField) {
  const TGrid& g = *G().GridByName("GridFinCtasReceber");
  EXPECT_EQ(TDataGrid::CaptionForField(g, "DOCUMENTO"), "Documento");
  EXPECT_EQ(TDataGrid::CaptionForField(g, "VLR_RECEBIDO"), "Valor Recebido");
  EXPECT_EQ(TDataGrid::CaptionForField(g, "NAO_EXISTE"), "");
  EXPECT_EQ(TDataGrid::CaptionForField(g, "documento"), "");
  // A column without a stored width has the grid's default.
  EXPECT_EQ(g.Columns[5].FieldName, "DATA_RECEBIMENTO");
  EXPECT_EQ(g.Columns[5].Width, kGridDefaultWidth);
}

TGrid GridDe(std::initializer_list<int> larguras) {
  TGrid g{"Teste", false, {}};
  for (int w : larguras) g.Columns.push_back({"C" + std::to_string(g.Columns.size()), "", {}, {}, w, true});
  return g;
}

std::vector<int> Larguras(const TGrid& g) {
  std::vector<int> r;
  for (const auto& c : g.Columns) r.push_back(c.Width);
  return r;
}

TEST(FitColumns, CortaAsMaisLargasAteCaber) {
  TGrid g = GridDe({300, 300, 200, 40});
  FitColumns(g, 740);
  // Worked numbers: cutting 840 units to 740 removes 31, 30, 30 and 9, so the total lands exactly
  // on the target.
  EXPECT_EQ(Larguras(g), (std::vector<int>{269, 270, 170, 31}));
  EXPECT_EQ(TotalWidthColumns(g), 740);

  // Nothing to do: fits already, or as many columns as units.
  TGrid cabe = GridDe({100, 100});
  FitColumns(cabe, 740);
  EXPECT_EQ(Larguras(cabe), (std::vector<int>{100, 100}));
  TGrid estreita = GridDe({10, 10, 10});
  FitColumns(estreita, 3);
  EXPECT_EQ(Larguras(estreita), (std::vector<int>{10, 10, 10}));

  // Narrow columns are touched only when no column is above the threshold any more; hidden
  // columns never.
  TGrid g2 = GridDe({40, 20, 40});
  g2.Columns[1].Visible = false;
  FitColumns(g2, 50);
  // The two visible columns go from 80 to 50 in all while the hidden 20 stays, so the target
  // counts visible widths only.
  EXPECT_EQ(Larguras(g2), (std::vector<int>{25, 20, 25}));
}

TEST(FitColumns, AutoSizeProporcionalDentroDosLimites) {
  TGrid g = *G().GridByName("GridFinCtasPagar");
  AutoSizeColumns(g, 740);
  EXPECT_EQ(Larguras(g).size(), 46u);
  const auto l = Larguras(g);
  EXPECT_EQ(std::vector<int>(l.begin(), l.begin() + 7), (std::vector<int>{278, 69, 55, 55, 55, 58, 166}));
  EXPECT_EQ(g.Columns[7].Width, kGridDefaultWidth);  // hidden columns keep theirs
  TGrid largo = GridDe({600, 10});
  AutoSizeColumns(largo, 1220);
  // The 600 column comes out at 300, far below its proportional share of 1220, so a bound
  // overrides proportion here.
  EXPECT_EQ(Larguras(largo), (std::vector<int>{300, 20}));
}

}  // namespace
}  // namespace tolvik
