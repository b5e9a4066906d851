// The report engine without a database: wrapping at blanks, bands that grow with their text, and
// page numbers known on the first page.
#include <gtest/gtest.h>

#include <algorithm>

#include "reports/DataReport.h"
#include "reports/RelatorioPdf.h"

namespace tolvik::rel {
namespace {

// Keeps what was drawn, page by page.
class Gravador : public TPintor {
 public:
  std::vector<std::vector<std::string>> paginas;
  std::vector<double> alturasTexto;
  void IniciaPagina(double, double) override { paginas.emplace_back(); }
  void Retangulo(double, double, double, double, std::uint32_t) override {}
  void Linha(double, double, double, double, double) override {}
  void Texto(double, double, double, double h, const std::vector<std::string>& linhas, const TFonte&, THAlign,
             TVAlign) override {
    std::string t;
    for (const auto& l : linhas) t += (t.empty() ? "" : "\n") + l;
    paginas.back().push_back(t);
    alturasTexto.push_back(h);
  }
  void FinalizaPagina() override {}
};

TEST(Relatorio, QuebraNosEspacosSemCortarPalavras) {
  TMedidorPdf m;
  const TFonte f;
  const std::string texto =
      "REFERENTE AO PAGAMENTO DA PARCELA 3/10 DO PEDIDO 4521 DE PRODUTOS DE PANIFICAÇÃO ENTREGUES EM MARÇO";
  const auto linhas = QuebraTexto(m, texto, 150, f);
  ASSERT_GT(linhas.size(), 2u);
  std::string junto;
  for (const auto& l : linhas) {
    EXPECT_LE(m.Largura(l, f), 150) << l;
    EXPECT_FALSE(l.empty());
    EXPECT_NE(l.front(), ' ');
    junto += (junto.empty() ? "" : " ") + l;
  }
  EXPECT_EQ(junto, texto);  // every break sits on a blank
  // A word wider than the line is the only thing cut, and its pieces keep every letter.
  const auto longa = QuebraTexto(m, "ANTICONSTITUCIONALISSIMAMENTE OK", 60, f);
  ASSERT_GE(longa.size(), 2u);
  std::string pedacos;
  for (const auto& l : longa) pedacos += l;
  EXPECT_EQ(pedacos, "ANTICONSTITUCIONALISSIMAMENTE OK");
  EXPECT_EQ(QuebraTexto(m, "linha 1\nlinha 2", 500, f), (std::vector<std::string>{"linha 1", "linha 2"}));
}

TModelo ModeloTeste(bool estica) {
  TModelo m;
  m.Nome = "ReportTeste";
  TBanda dados{"MasterData", TTipoBanda::MasterData, 14, 740, {}, "", false, "", "Dataset01", true, estica};
  TObjeto o;
  o.Nome = "memoTexto";
  o.Width = 120;
  o.Height = 14;
  o.DataSet = "Dataset01";
  o.DataField = "TEXTO";
  dados.Objetos.push_back(o);
  TBanda rodape{"pgFooter", TTipoBanda::PageFooter, 20, 740, {}, "", false, "", "", false, false};
  TObjeto p;
  p.Nome = "memoPagina";
  p.Width = 300;
  p.Height = 16;
  p.Texto = "Página [PAGE#] de [TOTALPAGES#]";
  rodape.Objetos.push_back(p);
  m.Pagina.Bandas = {dados, rodape};
  return m;
}

TTabela Linhas(int n, const std::string& texto) {
  TTabela t;
  t.Colunas.push_back(fb::Coluna{"TEXTO", "", "", fb::Tipo::Texto, 0, 200});
  for (int i = 0; i < n; ++i) t.Linhas.push_back({TVariant(texto + " " + std::to_string(i))});
  return t;
}

TEST(Relatorio, PaginaNDeMEmTodasAsPaginas) {
  TMedidorPdf m;
  Gravador g;
  const TTabela t = Linhas(200, "linha");
  const std::map<std::string, const TTabela*> tabelas{{"Dataset01", &t}};
  const auto r = GeraPaginas(ModeloTeste(false), tabelas, m, &g, MontaDataHora(2026, 4, 10));
  // Letter portrait: 1056 units less 2 x 10 mm and the footer leave 68 rows of 14 a page.
  ASSERT_EQ(r.Paginas, 3);
  ASSERT_EQ(g.paginas.size(), 3u);
  for (int p = 0; p < 3; ++p)
    EXPECT_EQ(g.paginas[static_cast<size_t>(p)].back(), "Página " + std::to_string(p + 1) + " de 3");
  EXPECT_EQ(g.paginas[0].size(), 69u);  // 68 rows and the footer
  EXPECT_TRUE(r.Linhas.empty());  // rows are kept for exports that draw no pages
  EXPECT_EQ(GeraPaginas(ModeloTeste(false), tabelas, m, nullptr, {}).Linhas.size(), 200u);
}

TEST(Relatorio, BandaEsticaComOTexto) {
  TMedidorPdf m;
  const std::string longo = "texto com muitas palavras que não cabem numa linha só de cento e vinte unidades";
  const TTabela t = Linhas(3, longo);
  const std::map<std::string, const TTabela*> tabelas{{"Dataset01", &t}};
  Gravador fixa, estica;
  GeraPaginas(ModeloTeste(false), tabelas, m, &fixa, {});
  GeraPaginas(ModeloTeste(true), tabelas, m, &estica, {});
  EXPECT_EQ(fixa.alturasTexto[0], 14);
  EXPECT_GT(estica.alturasTexto[0], 40);
  EXPECT_EQ(estica.paginas[0][0], fixa.paginas[0][0]);  // the same lines; the band grows to show them
}

}  // namespace
}  // namespace tolvik::rel

namespace tolvik {
namespace {

TEST(Recibo, TextosQuebradosNosEspacos) {
  const std::string descricao =
      "PAGAMENTO DA PARCELA 3/10 DO PEDIDO 4521 REFERENTE A PRODUTOS DE PANIFICAÇÃO ENTREGUES EM MARÇO DE 2026";
  ASSERT_GT(descricao.size(), 88u);
  const auto [um, dois] = DivideNosEspacos(descricao, 87, 148);
  EXPECT_EQ(um + " " + dois, descricao);
  EXPECT_NE(um.back(), ' ');
  EXPECT_EQ(descricao[um.size()], ' ');  // the break is a blank, not the middle of a word
  // Only a word longer than the line is cut; what the second line cannot hold is dropped at a blank.
  EXPECT_EQ(DivideNosEspacos("ABCDEFGHIJ KL", 5, 20), (std::pair<std::string, std::string>{"ABCDE", "FGHIJ KL"}));
  EXPECT_EQ(DivideNosEspacos("UM DOIS TRES QUATRO", 7, 6), (std::pair<std::string, std::string>{"UM DOIS", "TRES"}));
  EXPECT_EQ(DivideNosEspacos("  CURTO  ", 87, 10), (std::pair<std::string, std::string>{"CURTO", ""}));

  const TRecibo r = TDataReport::LinhaRecibo(descricao, 1234.56, MontaDataHora(2026, 3, 5, 9, 0), "maria da silva",
                                             "123.456.789-09", "Campinas", MontaDataHora(2026, 4, 10));
  EXPECT_EQ(r.REFERENTE1.substr(0, um.size()), um);
  EXPECT_EQ(r.REFERENTE1.size(), 121u + 2);  // "Ç" and "Ã" take two bytes: 121 characters
  EXPECT_TRUE(dois.starts_with(r.REFERENTE2.substr(0, r.REFERENTE2.find('*')))) << r.REFERENTE2;
  // The two lines cover the description's first 98 characters, never the 148 of the second line's
  // width.
  const std::string longa = descricao + " E " + descricao;
  const TRecibo l = TDataReport::LinhaRecibo(longa, 1234.56, MontaDataHora(2026, 3, 5, 9, 0), "maria", "", "Campinas",
                                             MontaDataHora(2026, 4, 10));
  const std::string l1 = l.REFERENTE1.substr(0, l.REFERENTE1.find('*'));
  const std::string l2 = l.REFERENTE2.substr(0, l.REFERENTE2.find('*'));
  auto Caracteres = [](const std::string& t) {
    return static_cast<std::size_t>(
        std::count_if(t.begin(), t.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  };
  EXPECT_EQ(longa.substr(0, l1.size() + 1 + l2.size()), l1 + " " + l2);
  EXPECT_LE(Caracteres(l1) + 1 + Caracteres(l2), 98u);
  EXPECT_GE(Caracteres(l1) + 1 + Caracteres(l2), 90u) << "broken at the last blank before character 98";
  EXPECT_EQ(r.PARTICIPANTE.substr(0, 15), "MARIA DA SILVA*");
  EXPECT_EQ(r.EXTENSO1.substr(0, 10), "UM MIL, E ") << r.EXTENSO1;
  EXPECT_EQ(r.RODAPE, "CAMPINAS, 10 DE ABRIL DE 2026");
  EXPECT_EQ(r.VALOR, 1234.56);
}

}  // namespace
}  // namespace tolvik
