// The report engine without a database: wrapping at blanks, texts fitted to their cells, objects off
// the page, bands that grow with their text, and page numbers known on the first page.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "reports/DataReport.h"
#include "reports/Modelos.h"
#include "reports/RelatorioPdf.h"

namespace tolvik::rel {
namespace {

// Keeps what was drawn, page by page, with the box and font of every text.
class Gravador : public TPintor {
 public:
  struct Desenho {
    double largura, altura;
    std::vector<std::string> linhas;
    TFonte fonte;
  };
  std::vector<std::vector<std::string>> paginas;
  std::vector<double> alturasTexto;
  std::vector<Desenho> desenhos;
  void IniciaPagina(double, double) override { paginas.emplace_back(); }
  void Retangulo(double, double, double, double, std::uint32_t) override {}
  void Linha(double, double, double, double, double) override {}
  void Texto(double, double, double w, double h, const std::vector<std::string>& linhas, const TFonte& f, THAlign,
             TVAlign) override {
    std::string t;
    for (const auto& l : linhas) t += (t.empty() ? "" : "\n") + l;
    paginas.back().push_back(t);
    alturasTexto.push_back(h);
    desenhos.push_back({w, h, linhas, f});
  }
  void FinalizaPagina() override {}
};

// The lines of a text that reach past their box: too wide, or more of them than its height holds.
std::string ForaDaCaixa(TMedidor& m, double largura, double altura, const std::vector<std::string>& linhas,
                        const TFonte& f) {
  std::string r;
  for (const auto& l : linhas)
    if (m.Largura(l, f) > largura + 0.01) r += "[" + l + "] wider than " + std::to_string(largura) + "; ";
  if (static_cast<double>(linhas.size()) * m.AlturaLinha(f) > altura + 0.01)
    r += std::to_string(linhas.size()) + " lines taller than " + std::to_string(altura) + "; ";
  return r;
}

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

// A value is fitted to its cell: shrunk down to the floor, then marked, never cut where it cannot be
// seen; captions wrap at blanks only; a figure and a value without wrapping stay on one line.
TEST(Relatorio, TextoAjustadoACelula) {
  TMedidorPdf m;
  struct Caso {
    const char* texto;
    double largura, altura;
    bool negrito, quebra;
    std::vector<std::string> linhas;  // drawn lines; one entry ending in "…": its start and the mark
    bool menor;                       // drawn below the object's 8 points
  };
  const Caso casos[] = {
      {"R$ 87,50", 51, 14, false, false, {"R$ 87,50"}, false},
      {"R$ 123.456,78", 51, 14, false, false, {"R$ 123.456,78"}, true},        // report 12's 55-unit amounts
      {"R$ 12.000.000,00", 76, 14, false, false, {"R$ 12.000.000,00"}, true},  // report 003's 80-unit amounts
      {"R$ 325.830,45", 51, 37.8, true, true, {"R$ 325.830,45"}, true},        // a total never wraps
      {"1.234.567.890,00", 51, 37.8, true, true, {"###"}, false},              // past the floor
      {"71.667.542/0001-90", 76, 14, false, false, {"71.667.542/0001-90"}, true},
      {"Quantidade", 56, 16, true, true, {"Quantidade"}, true},
      {"Identificação", 65, 37.8, true, true, {"Identificação"}, true},
      {"IDENTIFICADOR", 76, 16, true, false, {"IDENTIFICADOR"}, true},
      {"Data de entrada", 56, 28, true, true, {"Data de", "entrada"}, false},
      {"RUA DAS FLORES, 100\r\nCENTRO", 300, 14, false, false, {"RUA DAS FLORES, 100 CENTRO"}, false},
      {"DISTRIBUIDORA DE ALIMENTOS SANTA TEREZINHA DO OESTE PAULISTA LTDA", 76, 14, false, false, {"DISTRI…"}, false},
      {"ANTICONSTITUCIONALISSIMAMENTE", 30, 37.8, true, true, {"A…"}, false},
  };
  for (const auto& c : casos) {
    const TFonte f{"Liberation Sans", 8, c.negrito};
    const auto a = AjustaTexto(m, c.texto, c.largura, c.altura, f, c.quebra);
    EXPECT_EQ(ForaDaCaixa(m, c.largura, c.altura, a.Linhas, a.Fonte), "") << c.texto;
    EXPECT_GE(a.Fonte.Tamanho, kTamanhoMinimo) << c.texto;
    EXPECT_EQ(a.Fonte.Tamanho < 8, c.menor) << c.texto << " at " << a.Fonte.Tamanho;
    const std::string& esperada = c.linhas.front();
    if (esperada.ends_with("…")) {
      ASSERT_EQ(a.Linhas.size(), 1u) << c.texto;
      EXPECT_TRUE(a.Linhas[0].starts_with(esperada.substr(0, esperada.size() - 3))) << a.Linhas[0];
      EXPECT_TRUE(a.Linhas[0].ends_with("…")) << a.Linhas[0];
      EXPECT_TRUE(a.Cortado);
    } else {
      EXPECT_EQ(a.Linhas, c.linhas) << c.texto;
      EXPECT_EQ(a.Cortado, esperada == kMarcaNaoCabe) << c.texto;
    }
  }
}

// The cheap bound that spares most cells a layout must never be below the laid-out width: every
// pair of printable characters (kerning acts on pairs) and whole figures, in both weights.
TEST(Relatorio, LarguraMaximaNuncaAbaixoDaMedida) {
  TMedidorPdf m;
  std::vector<std::string> textos = {"R$ 12.345.678,90", "71.667.542/0001-90", "AVAWATAY Ty.", "VENDA DE MERCADORIA",
                                     "CONCEIÇÃO ÁGUA ÔNIBUS"};
  std::vector<std::string> caracteres;
  for (char c = ' '; c <= '~'; ++c) caracteres.push_back(std::string(1, c));
  for (const char* c : {"Á", "À", "Â", "Ã", "Ç", "É", "Ê", "Í", "Ó", "Ô", "Õ", "Ú", "á", "ã", "ç", "é", "ê", "ó", "õ", "ú", "º", "ª",
                        "…"})
    caracteres.push_back(c);
  for (const auto& a : caracteres)
    for (const auto& b : caracteres) textos.push_back(a + b);
  std::string erros;
  for (const bool negrito : {false, true}) {
    const TFonte f{"Liberation Sans", 7.3, negrito};
    for (const auto& t : textos)
      if (m.LarguraMaxima(t, f) < m.Largura(t, f)) erros += "[" + t + "] ";
  }
  EXPECT_EQ(erros, "");
  EXPECT_EQ(m.LarguraMaxima("R$ 5 €", TFonte{}), m.Largura("R$ 5 €", TFonte{}));  // beyond Latin-1: measured
}

// Template 003 with amounts of eight and nine digits, CNPJs and long names, over several pages:
// every text drawn lies inside its cell, every figure reads whole, and a group that runs on to the
// next page shows its column captions there again.
TEST(Relatorio, Modelo003ComValoresGrandes) {
  TMedidorPdf m;
  TTabela t;
  t.Moeda = true;
  for (const char* c : {"EMISSAO_DT", "NUMERO", "SERIE", "CFOP", "NATUREZA", "PARTICIPANTE", "PART_CNPJCPF",
                        "V_MERCADORIA", "V_DESCACRE", "V_TOTAL", "ID_RETORNO", "RETORNO"})
    t.Colunas.push_back(fb::Coluna{c, "", c, fb::Tipo::Texto, 0, 0});
  for (const int i : {7, 8, 9}) t.Colunas[static_cast<size_t>(i)].tipo = fb::Tipo::Decimal;
  const std::int64_t valores[] = {1200000000, 12345678901, 99999999999, 750050};  // cents
  for (int i = 0; i < 120; ++i) {
    const std::int64_t v = valores[i % 4];
    t.Linhas.push_back({TVariant(MontaDataHora(2026, 3, 1 + i % 28)), TVariant(std::int64_t{123456 + i}),
                        TVariant(std::int64_t{1}), TVariant(std::int64_t{5102}),
                        TVariant("VENDA DE MERCADORIA ADQUIRIDA OU RECEBIDA DE TERCEIROS"),
                        TVariant("DISTRIBUIDORA DE ALIMENTOS SANTA TEREZINHA DO OESTE PAULISTA LTDA " + std::to_string(i)),
                        TVariant("71.667.542/0001-90"), TVariant(TDecimal{v, 2}), TVariant(TDecimal{v / 10, 2}),
                        TVariant(TDecimal{v - v / 10, 2}), TVariant(std::int64_t{100}),
                        TVariant("Autorizado o uso da NF-e")});
  }
  const std::map<std::string, const TTabela*> tabelas{{"Dataset01", &t}};
  Gravador g;
  TModelo modelo = *ModeloEmbutido(3);
  const auto r = GeraPaginas(modelo, tabelas, m, &g, MontaDataHora(2026, 4, 10));
  ASSERT_GE(r.Paginas, 3);
  EXPECT_TRUE(r.ForaDaPagina.empty());
  std::string erros;
  std::set<std::string> desenhados;
  for (const auto& d : g.desenhos) {
    erros += ForaDaCaixa(m, d.largura, d.altura, d.linhas, d.fonte);
    for (const auto& l : d.linhas) desenhados.insert(l);
  }
  EXPECT_EQ(erros, "");
  for (const char* figura : {"R$ 12.000.000,00", "R$ 123.456.789,01", "R$ 999.999.999,99", "R$ 99.999.999,99",
                             "R$ 7.500,50", "71.667.542/0001-90", "123456", "01/03/2026",
                             kMarcaNaoCabe})  // the discounts' total: 13 digits in 60 units
    EXPECT_TRUE(desenhados.count(figura)) << figura;
  for (size_t p = 0; p < g.paginas.size(); ++p)
    EXPECT_EQ(std::count(g.paginas[p].begin(), g.paginas[p].end(), "Cliente/Fornecedor"), 1) << "page " << p + 1;
}

// Objects past the page's printable width are reported; the same template scaled to the width
// has none.
TEST(Relatorio, ObjetosForaDaPagina) {
  TMedidorPdf m;
  const std::map<std::string, const TTabela*> tabelas;
  TModelo modelo = *ModeloEmbutido(36);
  modelo.Pagina.Paisagem = false;
  auto r = GeraPaginas(modelo, tabelas, m, nullptr, {});
  EXPECT_NE(std::find(r.ForaDaPagina.begin(), r.ForaDaPagina.end(), "memoCaption8"), r.ForaDaPagina.end());
  EXPECT_NE(std::find(r.ForaDaPagina.begin(), r.ForaDaPagina.end(), "memoPagina"), r.ForaDaPagina.end());
  EXPECT_EQ(std::find(r.ForaDaPagina.begin(), r.ForaDaPagina.end(), "memoCaption1"), r.ForaDaPagina.end());
  EscalaBandas(modelo, LarguraImpressa(modelo.Pagina) / LarguraDasBandas(modelo));
  EXPECT_TRUE(GeraPaginas(modelo, tabelas, m, nullptr, {}).ForaDaPagina.empty());
  EXPECT_NEAR(modelo.Objeto("memoDado8")->Fonte.Tamanho, 8 * 740.41 / 980.41, 0.01);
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
  // The band grows to show every line at the object's size; the fixed one shows what fits and says
  // that more is missing.
  std::string junto = estica.paginas[0][0];
  std::replace(junto.begin(), junto.end(), '\n', ' ');
  EXPECT_EQ(junto, longo + " 0");
  EXPECT_TRUE(fixa.paginas[0][0].ends_with("…")) << fixa.paginas[0][0];
  EXPECT_EQ(fixa.paginas[0][0].find('\n'), std::string::npos);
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
