// Printing DANFEs: 200 documents of a 20-item NF-e through ImprimeDanfePdf (render layer, the
// project's fonts, atomic file replacement) against a plain cairo+pango program drawing the same
// texts, frames, lines and barcode bars at the same places (the floor of this design). Also the
// resident size across the 200 documents.
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "Apoio.h"
#include "fiscal/Danfe.h"
#include "fiscal/DanfeFormato.h"
#include "render/CodigoBarras.h"

namespace {

using namespace tolvik;
namespace fs = std::filesystem;

// Each benchmark iteration renders this many documents and is timed as one batch; the
// documents-per-second note in main divides by it.
constexpr int kDocumentos = 200;
constexpr int kItens = 20;
// Millimetres to PDF points (72 points per inch over 25.4 mm per inch, about 2.835): every
// coordinate and width in the layout below is in millimetres and multiplied by this.
constexpr double kPt = 72.0 / 25.4;

// Filled by main before any benchmark is registered, and shared by both benchmarks, so they render
// the very same document.
TNFe g_nfe;
TConfiguracaoDANFe g_config;
fs::path g_pasta;

// The test fixture with 20 items.
TNFe Documento() {
  std::ifstream f(fs::path(TOLVIK_SOURCE_DIR) / "tests/fiscal/dados/nfe55.xml", std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  std::string xml = s.str();
  // The first item element, from its opening tag to the first closing tag after it, becomes the
  // template; the span from that opening tag to past the last closing tag is then replaced by
  // kItens copies whose item number is rewritten to 1, 2, … 20.
  const auto inicio = xml.find("<det nItem=\"1\">");
  // The 6 is the length of "</det>", so fim points just past the last item's closing tag.
  const auto fim = xml.rfind("</det>") + 6;
  const std::string modelo = xml.substr(inicio, xml.find("</det>", inicio) + 6 - inicio);
  std::string itens;
  for (int i = 1; i <= kItens; ++i)
    itens += std::regex_replace(modelo, std::regex("nItem=\"1\""), "nItem=\"" + std::to_string(i) + "\"");
  xml = xml.substr(0, inicio) + itens + xml.substr(fim);
  TNFe nfe;
  std::string erro;
  // A parse failure throws and ends the program before anything is measured.
  if (!LeNFe(xml, nfe, erro)) throw std::runtime_error(erro);
  return nfe;
}

// The 200 documents all overwrite the same file. The first error marks the run as failed and stops
// it, and Coletor then leaves the run out of the medians.
void BM_Danfe(benchmark::State& st) {
  for (auto _ : st) {
    for (int i = 0; i < kDocumentos; ++i) {
      std::string erro;
      if (!ImprimeDanfePdf(g_nfe, g_config, (g_pasta / "nosso.pdf").string(), erro)) {
        st.SkipWithError(erro.c_str());
        return;
      }
    }
  }
}

// The plain program: one layout per text from the cairo context, the system's font map.
struct Plano {
  // Not owned: BM_CairoPango creates and destroys the context around each page.
  cairo_t* cr;
  // Builds a new layout and font description on every call, with no reuse between texts. The
  // height is taken but not applied to the layout.
  void Texto(double x, double y, double w, double h, const std::string& t, double tamanho, bool negrito,
             bool quebra) {
    PangoLayout* l = pango_cairo_create_layout(cr);
    PangoFontDescription* fd = pango_font_description_new();
    pango_font_description_set_family(fd, "Liberation Sans");
    // Size in Pango units: for example, 7.5 pt becomes 7.5 × 1024 = 7680.
    pango_font_description_set_size(fd, static_cast<int>(tamanho * PANGO_SCALE));
    pango_font_description_set_weight(fd, negrito ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(l, fd);
    pango_font_description_free(fd);
    pango_layout_set_text(l, t.data(), static_cast<int>(t.size()));
    // Width in Pango units: for example, 40 mm → 113.4 pt → about 116,110 after the cast
    // truncates.
    pango_layout_set_width(l, static_cast<int>(w * kPt * PANGO_SCALE));
    // Multi-line texts wrap at word or character boundaries; single-line ones are cut with an
    // ellipsis at the width.
    if (quebra) pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
    else pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
    cairo_move_to(cr, x * kPt, y * kPt);
    pango_cairo_show_layout(cr, l);
    g_object_unref(l);
    (void)h;
  }
  // Strokes at once, so each frame is a separate stroke rather than one path for the page.
  void Moldura(double x, double y, double w, double h) {
    cairo_rectangle(cr, x * kPt, y * kPt, w * kPt, h * kPt);
    cairo_stroke(cr);
  }
  // A 7 mm box with a 5 pt label at its top and a 7.5 pt value below it, both inset 0.7 mm on each
  // side.
  void Campo(double x, double y, double w, const std::string& rotulo, const std::string& valor) {
    Moldura(x, y, w, 7);
    Texto(x + 0.7, y + 0.3, w - 1.4, 2.4, rotulo, 5, false, false);
    Texto(x + 0.7, y + 3.5, w - 1.4, 3.4, valor, 7.5, false, false);
  }
};

// Draws the whole page in one pass, top to bottom. The content spans 4 mm to 206 mm across the 210
// mm page.
void DesenhaPlano(cairo_t* cr, const TNFe& n) {
  using namespace danfe;
  Plano p{cr};
  cairo_set_line_width(cr, 0.2 * kPt);
  const double ml = 4, w = 202;
  // Receipt stub, header, key and barcode.
  p.Moldura(ml, 4, w - 40, 17);
  p.Texto(ml + 0.7, 4.5, w - 41.4, 8, "RECEBEMOS DE " + n.emit.xNome + " OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NOTA "
          "FISCAL ELETRÔNICA INDICADA AO LADO. EMISSÃO: " + Data(n.ide.dhEmi) + " VALOR TOTAL: R$ " +
          Numero(n.total.vNF, 2) + " DESTINATÁRIO: " + n.dest.xNome, 6, false, true);
  p.Campo(ml, 13, 40, "DATA DE RECEBIMENTO", "");
  p.Campo(ml + 40, 13, w - 80, "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", "");
  p.Moldura(ml + w - 40, 4, 40, 17);
  p.Texto(ml + w - 40, 5.5, 40, 5, "NF-e", 11, true, false);
  p.Texto(ml + w - 40, 11, 40, 4, "Nº " + NumeroNota(n.ide.nNF), 9, true, false);
  p.Texto(ml + w - 40, 15.5, 40, 4, "Série " + Serie(n.ide.serie), 9, true, false);
  cairo_move_to(cr, ml * kPt, 22.5 * kPt);
  cairo_line_to(cr, (ml + w) * kPt, 22.5 * kPt);
  cairo_stroke(cr);
  double y = 24;
  p.Moldura(ml, y, 80.8, 33);
  p.Texto(ml + 26, y + 2, 53, 12, n.emit.xNome, 9, true, true);
  p.Texto(ml + 26, y + 10, 53, 20, n.emit.enderEmit.xLgr + ", " + n.emit.enderEmit.nro + "\n" +
          n.emit.enderEmit.xBairro + " - " + Cep(n.emit.enderEmit.CEP) + "\n" + n.emit.enderEmit.xMun, 7, false, true);
  p.Moldura(ml + 80.8, y, 30, 33);
  p.Texto(ml + 80.8, y + 1, 30, 5, "DANFE", 12, true, false);
  p.Texto(ml + 81.8, y + 6, 28, 7, "Documento Auxiliar da Nota Fiscal Eletrônica", 6, false, true);
  p.Texto(ml + 82.8, y + 13.5, 16, 6, "0 - ENTRADA\n1 - SAÍDA", 6, false, true);
  p.Moldura(ml + 101.8, y + 13.5, 6, 5.5);
  p.Texto(ml + 101.8, y + 14, 6, 5, n.ide.tpNF, 10, true, false);
  p.Texto(ml + 80.8, y + 20.5, 30, 4, "Nº " + NumeroNota(n.ide.nNF), 8, true, false);
  p.Texto(ml + 80.8, y + 24.2, 30, 4, "SÉRIE " + Serie(n.ide.serie), 8, true, false);
  p.Texto(ml + 80.8, y + 28, 30, 4, "Folha 1/1", 8, true, false);
  const double xc = ml + 110.8, lc = w - 110.8;
  p.Moldura(xc, y, lc, 14);
  // Even positions are filled as bars; odd ones only move x. The total module count sets the
  // module width so that the code fills the box less 3 mm on each side.
  const auto barras = render::Code128C(n.Chave);
  int modulos = 0;
  for (int b : *barras) modulos += b;
  double xb = (xc + 3) * kPt;
  // Points per module. The box is 202 − 110.8 = 91.2 mm wide, leaving 85.2 mm ≈ 241.5 pt for the
  // code, so 200 modules would give about 1.21 pt each.
  const double m = (lc - 6) * kPt / modulos;
  for (std::size_t i = 0; i < barras->size(); ++i) {
    if (i % 2 == 0) cairo_rectangle(cr, xb, (y + 1.5) * kPt, (*barras)[i] * m, 11 * kPt);
    xb += (*barras)[i] * m;
  }
  // A single fill paints every bar rectangle accumulated in the path.
  cairo_fill(cr);
  p.Campo(xc, y + 14, lc, "CHAVE DE ACESSO", ChaveAgrupada(n.Chave));
  p.Moldura(xc, y + 22, lc, 11);
  p.Texto(xc + 1, y + 23, lc - 2, 9, "Consulta de autenticidade no portal nacional da NF-e "
          "www.nfe.fazenda.gov.br/portal ou no site da Sefaz Autorizadora", 7.5, false, true);
  y += 33;
  // The rows of fields, as many and as wide as ours.
  const std::vector<std::vector<std::pair<std::string, std::string>>> linhas = {
      {{"NATUREZA DA OPERAÇÃO", n.ide.natOp}, {"PROTOCOLO DE AUTORIZAÇÃO DE USO", n.protNFe.nProt}},
      {{"INSCRIÇÃO ESTADUAL", n.emit.IE}, {"INSCRIÇÃO ESTADUAL DO SUBST. TRIBUT.", ""}, {"CNPJ / CPF", CnpjCpf(n.emit.CNPJ)}},
      {{"NOME / RAZÃO SOCIAL", n.dest.xNome}, {"CNPJ / CPF", CnpjCpf(n.dest.CNPJ)}, {"DATA DA EMISSÃO", Data(n.ide.dhEmi)}},
      {{"ENDEREÇO", n.dest.enderDest.xLgr}, {"BAIRRO / DISTRITO", n.dest.enderDest.xBairro},
       {"CEP", Cep(n.dest.enderDest.CEP)}, {"DATA DA SAÍDA/ENTRADA", Data(n.ide.dhSaiEnt)}},
      {{"MUNICÍPIO", n.dest.enderDest.xMun}, {"FONE / FAX", Telefone(n.dest.enderDest.fone)},
       {"UF", n.dest.enderDest.UF}, {"INSCRIÇÃO ESTADUAL", n.dest.IE}, {"HORA DA SAÍDA/ENTRADA", Hora(n.ide.dhSaiEnt)}},
      {{"NÚMERO", n.cobr.nFat}, {"VALOR", Numero(n.cobr.vOrig, 2)}, {"DESCONTO", Numero(n.cobr.vDesc, 2)}},
      {{"BASE DE CÁLC. DO ICMS", Numero(n.total.vBC, 2)}, {"VALOR DO ICMS", Numero(n.total.vICMS, 2)},
       {"BASE DE CÁLC. ICMS S.T.", "0,00"}, {"VALOR DO ICMS SUBST.", "0,00"}, {"V. TOTAL TRIBUTOS", "0,00"},
       {"VALOR DO FCP", "0,00"}, {"V. TOTAL PRODUTOS", Numero(n.total.vProd, 2)}},
      {{"VALOR DO FRETE", "0,00"}, {"VALOR DO SEGURO", "0,00"}, {"DESCONTO", Numero(n.total.vDesc, 2)},
       {"OUTRAS DESPESAS", "0,00"}, {"VALOR TOTAL IPI", Numero(n.total.vIPI, 2)}, {"V. IMP. IMPORTAÇÃO", "0,00"},
       {"V. TOTAL DA NOTA", Numero(n.total.vNF, 2)}},
      {{"NOME / RAZÃO SOCIAL", n.transp.xNome}, {"FRETE POR CONTA", ModalidadeFrete(n.transp.modFrete)},
       {"CÓDIGO ANTT", ""}, {"PLACA DO VEÍCULO", n.transp.placa}, {"UF", n.transp.UFVeiculo}, {"CNPJ / CPF", CnpjCpf(n.transp.CNPJ)}},
      {{"ENDEREÇO", n.transp.xEnder}, {"MUNICÍPIO", n.transp.xMun}, {"UF", n.transp.UF}, {"INSCRIÇÃO ESTADUAL", n.transp.IE}},
      {{"QUANTIDADE", "11"}, {"ESPÉCIE", "Caixa"}, {"MARCA", "Ipê"}, {"NUMERAÇÃO", "1-11"}, {"PESO BRUTO", "55,000"},
       {"PESO LÍQUIDO", "52,300"}},
  };
  // A block title line, 3.4 mm tall, goes before rows 2, 5, 6 and 8. Every row of fields then
  // takes 7 mm.
  for (std::size_t k = 0; k < linhas.size(); ++k) {
    if (k == 2 || k == 5 || k == 6 || k == 8) {
      p.Texto(ml, y + 0.6, w, 2.8, "TÍTULO DO BLOCO", 6.5, true, false);
      y += 3.4;
    }
    // Fields share a row equally: a row of seven gives 202 / 7 ≈ 28.86 mm each.
    const double lw = w / linhas[k].size();
    for (std::size_t c = 0; c < linhas[k].size(); ++c) p.Campo(ml + c * lw, y, lw, linhas[k][c].first, linhas[k][c].second);
    y += 7;
  }
  // Item table: header, 15 cells a row, separators, column lines.
  static const double larguras[] = {15, 56, 11, 7, 7, 6.5, 12, 14, 14, 11, 13, 11, 10, 7.5, 7.5};
  // The labels line up by position with the widths above; both loops below walk exactly 15 entries
  // of each.
  static const char* rotulos[] = {"CÓDIGO PRODUTO", "DESCRIÇÃO DO PRODUTO / SERVIÇO", "NCM/SH", "O/CST", "CFOP", "UN",
                                  "QUANT.", "VALOR UNIT.", "VALOR TOTAL", "VALOR DESC.", "B.CÁLC. ICMS", "VALOR ICMS",
                                  "VALOR IPI", "ALÍQ. ICMS", "ALÍQ. IPI"};
  p.Texto(ml, y + 0.6, w, 2.8, "DADOS DOS PRODUTOS / SERVIÇOS", 6.5, true, false);
  y += 3.4;
  double x = ml;
  for (int c = 0; c < 15; ++c) {
    p.Texto(x + 0.3, y, larguras[c] - 0.6, 6.5, rotulos[c], 5, false, true);
    x += larguras[c];
  }
  p.Moldura(ml, y, w, 6.5);
  // Kept so that the outer frame and the column lines span from the header down to the last item
  // row.
  const double topo = y;
  y += 6.5;
  for (const auto& it : n.det) {
    const std::string textos[] = {it.cProd, it.xProd + "\n" + it.infAdProd, it.NCM, it.imposto.orig + it.imposto.CST,
                                  it.CFOP, it.uCom, NumeroVariavel(it.qCom, 2), NumeroVariavel(it.vUnCom, 2),
                                  Numero(it.vProd, 2), Numero(it.vDesc, 2), Numero(it.imposto.vBC, 2),
                                  Numero(it.imposto.vICMS, 2), Numero(it.imposto.IPI_vIPI, 2), Numero(it.imposto.pICMS, 2),
                                  Numero(it.imposto.IPI_pIPI, 2)};
    x = ml;
    for (int c = 0; c < 15; ++c) {
      p.Texto(x + 0.5, y + 0.5, larguras[c] - 1, 8, textos[c], 6, false, true);
      x += larguras[c];
    }
    // Each item takes 9.2 mm, whatever its wrapped text needs, followed by a full-width separator.
    y += 9.2;
    cairo_move_to(cr, ml * kPt, y * kPt);
    cairo_line_to(cr, (ml + w) * kPt, y * kPt);
    cairo_stroke(cr);
  }
  p.Moldura(ml, topo, w, y - topo);
  x = ml;
  // Fourteen lines divide fifteen columns; each is drawn at the running sum of the widths before
  // it.
  for (int c = 0; c < 14; ++c) {
    x += larguras[c];
    cairo_move_to(cr, x * kPt, topo * kPt);
    cairo_line_to(cr, x * kPt, y * kPt);
    cairo_stroke(cr);
  }
  // The additional-data block sits at fixed positions from 259 mm down, independent of where the
  // item table ended.
  p.Texto(ml, 259, w, 2.8, "DADOS ADICIONAIS", 6.5, true, false);
  p.Moldura(ml, 262, w * 0.68, 30);
  p.Texto(ml + 0.7, 262.3, w * 0.68 - 1.4, 2.4, "INFORMAÇÕES COMPLEMENTARES", 5, false, false);
  p.Texto(ml + 0.7, 265, w * 0.68 - 1.4, 26, n.infAdic.infAdFisco + " " + n.infAdic.infCpl, 6.5, false, true);
  p.Moldura(ml + w * 0.68, 262, w * 0.32, 30);
  p.Texto(ml + w * 0.68 + 0.7, 262.3, w * 0.32 - 1.4, 2.4, "RESERVADO AO FISCO", 5, false, false);
  p.Texto(ml, 293.5, w / 2, 3, "Impresso em 14/12/2026 10:00:00", 6, false, false);
  p.Texto(ml + w / 2, 293.5, w / 2, 3, "Tolvik - Brevanto", 6, false, false);
}

void BM_CairoPango(benchmark::State& st) {
  for (auto _ : st) {
    for (int i = 0; i < kDocumentos; ++i) {
      // 595.276 × 841.89 pt is an A4 page (210 × 297 mm). Every document overwrites the same file.
      cairo_surface_t* s = cairo_pdf_surface_create((g_pasta / "plano.pdf").c_str(), 595.276, 841.89);
      cairo_t* cr = cairo_create(s);
      DesenhaPlano(cr, g_nfe);
      cairo_show_page(cr);
      cairo_destroy(cr);
      // Finishing writes out the PDF, so the status read afterwards also reflects the write. A
      // failure marks the run but does not stop the remaining documents.
      cairo_surface_finish(s);
      if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) st.SkipWithError("cairo");
      cairo_surface_destroy(s);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_nfe = Documento();
  g_config.Sistema = "Tolvik - Brevanto";
  g_pasta = bench::PastaDados() / "danfe";
  fs::create_directories(g_pasta);

  // Resident size across 200 documents after the first ten (fonts and caches warmed).
  std::string erro;
  // Ten untimed documents first, so font loading and caches are excluded from the growth. Errors
  // are ignored here.
  for (int i = 0; i < 10; ++i) ImprimeDanfePdf(g_nfe, g_config, (g_pasta / "nosso.pdf").string(), erro);
  // Both readings are VmRSS in kB. The difference is the growth across exactly kDocumentos
  // documents.
  const long antes = bench::StatusKb("VmRSS");
  for (int i = 0; i < kDocumentos; ++i) ImprimeDanfePdf(g_nfe, g_config, (g_pasta / "nosso.pdf").string(), erro);
  const long depois = bench::StatusKb("VmRSS");

  // Five rounds, each running ours and then the plain program, so neither always runs first in a
  // block.
  bench::Intercala(5, {{"BM_Danfe", BM_Danfe}, {"BM_CairoPango", BM_CairoPango}},
                   [](auto* b) { b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime(); });
  bench::Coletor c;
  bench::Executa(argc, argv, c);
  const auto nosso = c.Obtem("BM_Danfe"), base = c.Obtem("BM_CairoPango");
  bench::LinhaRazao("8", "200 DANFEs of a 20-item NF-e, `ImprimeDanfePdf` vs plain cairo+pango (whole batch)", nosso,
                    base, 1.5);
  if (nosso.valida && base.valida)
    std::printf("NOTE|8|%.0f vs %.0f documents per second\n", kDocumentos / nosso.segundos, kDocumentos / base.segundos);
  // kB to MB: a growth of 512 kB is 0.5 MB and meets the "< 1 MB" target.
  const double crescimento = (depois - antes) / 1024.0;
  bench::Linha("8", "RSS growth over 200 DANFEs", bench::Mb(depois - antes), "", "", "< 1 MB",
               crescimento < 1.0 ? "yes" : "no");
  return 0;
}
