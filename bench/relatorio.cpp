// A 10,000-row grouped report (template 003, ten return groups) to PDF through the report model
// and the render layer, against a plain cairo + pango loop drawing the same rows with the same
// font, row height and page size; and the same rows to .xlsx against a plain libxlsxwriter loop
// writing the same cells.
#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <string>

#include "Apoio.h"
#include "reports/FormatoBR.h"
#include "reports/Modelos.h"
#include "reports/RelatorioPdf.h"
#include "reports/RelatorioXlsx.h"

namespace {

using namespace tolvik;
namespace fs = std::filesystem;

// Ten return groups of 1,000 rows each come from this count, since a row's group is its index
// divided by kLinhas / 10.
constexpr int kLinhas = 10000;
// Built once in main before any benchmark runs; every measured body reads it and none changes it.
rel::TTabela g_tabela;
fs::path g_pasta;
// Holds the page count of the latest run; Mede copies it into the "paginas" counter, which main
// divides the time by.
int g_paginas = 0;
// operator[] in Mede creates the entry at zero on a name's first run, so main reads zero for a
// benchmark that never ran.
std::map<std::string, long> g_picoMaximo;  // largest growth of any round, by benchmark

rel::TTabela Tabela() {
  rel::TTabela t;
  t.Moeda = true;
  // Each column takes its name in both the first and third places, the given type and scale, and
  // an empty string and zero for the rest.
  auto col = [&](const char* n, fb::Tipo tipo, int escala = 0) { t.Colunas.push_back(fb::Coluna{n, "", n, tipo, escala, 0}); };
  col("EMISSAO_DT", fb::Tipo::Data);
  col("NUMERO", fb::Tipo::Inteiro);
  col("SERIE", fb::Tipo::Inteiro);
  col("CFOP", fb::Tipo::Inteiro);
  col("NATUREZA", fb::Tipo::Texto);
  col("PARTICIPANTE", fb::Tipo::Texto);
  col("PART_CNPJCPF", fb::Tipo::Texto);
  col("V_MERCADORIA", fb::Tipo::Decimal, 2);
  col("V_DESCACRE", fb::Tipo::Decimal, 2);
  col("V_TOTAL", fb::Tipo::Decimal, 2);
  col("ID_RETORNO", fb::Tipo::Inteiro);
  col("RETORNO", fb::Tipo::Texto);
  for (int i = 0; i < kLinhas; ++i) {
    // Rows arrive sorted by group: for example, i = 4321 gives group 4, so ID_RETORNO 104 and
    // RETORNO "Retorno 104".
    const int grupo = i / (kLinhas / 10);
    // The day cycles through 1 to 28, so every date is valid in March; i = 29 gives 2 March. The
    // twelve values follow the twelve columns above in order.
    t.Linhas.push_back({TVariant(MontaDataHora(2026, 3, 1 + i % 28)), TVariant(std::int64_t{1000 + i}), TVariant(std::int64_t{1}),
                        TVariant(std::int64_t{5102}), TVariant("VENDA DE MERCADORIA ADQUIRIDA"),
                        TVariant("CLIENTE DE TESTE NÚMERO " + std::to_string(i)), TVariant("12.345.678/0001-90"),
                        TVariant(TDecimal{10050 + i, 2}), TVariant(TDecimal{50, 2}), TVariant(TDecimal{10000 + i, 2}),
                        TVariant(std::int64_t{100 + grupo}), TVariant("Retorno " + std::to_string(100 + grupo))});
  }
  return t;
}

rel::TModelo Modelo() {
  // Each call copies embedded template 3 and sets its title text; the PDF and xlsx bodies call it
  // inside the timed code, so the copy is measured too.
  auto m = *rel::ModeloEmbutido(3);
  m.Objeto("memoTabela")->Texto = "003 - Resumo de NFe (Nota Fiscal Eletrônica)";
  return m;
}

// Memory bookkeeping runs with the timer paused, so only corpo() is timed. The growth is the
// high-water mark after corpo() minus the resident size before it, after the peak was reset.
void Mede(benchmark::State& st, const std::string& nome, const std::function<int()>& corpo) {
  for (auto _ : st) {
    st.PauseTiming();
    bench::ZeraPicoMemoria();
    const long antes = bench::StatusKb("VmRSS");
    st.ResumeTiming();
    g_paginas = corpo();
    st.PauseTiming();
    const long pico = bench::StatusKb("VmHWM") - antes;
    st.counters["pico_kb"] = static_cast<double>(pico);
    auto& maximo = g_picoMaximo[nome];
    // The counter shows one run only, so the largest growth over every run of this name is kept
    // for main's memory line.
    maximo = std::max(maximo, pico);
    st.counters["paginas"] = g_paginas;
    // The timer must be running again when the loop ends; without this resume the library's
    // pause/resume pairing breaks.
    st.ResumeTiming();
  }
}

void BM_RelatorioPdf(benchmark::State& st) {
  Mede(st, "BM_RelatorioPdf", [] {
    // The table is passed by pointer under the name Dataset01, so no run copies the 10,000 rows.
    const std::map<std::string, const rel::TTabela*> tabelas{{"Dataset01", &g_tabela}};
    rel::TMedidorPdf medidor;
    rel::TPintorPdf pintor((g_pasta / "nosso.pdf").string(), "bench", "Tolvik");
    auto r = rel::GeraPaginas(Modelo(), tabelas, medidor, &pintor, Agora());
    // A failed Conclui reports zero pages, and main then skips the per-page division for this
    // side.
    return pintor.Conclui() ? r.Paginas : 0;
  });
}

// The baseline: the same cells of every row with the same font, 14-unit rows, Letter landscape,
// 10 mm margins, a new page when the next row does not fit; no model, groups or totals.
void BM_CairoPango(benchmark::State& st) {
  Mede(st, "BM_CairoPango", [] {
    // 72 / 96 = 0.75, so a 14-unit row is 10.5 points high.
    const double u = 72.0 / 96.0;  // points per report unit
    // Letter landscape in points: 792 by 612, with margins of about 28.35 points.
    const double largura = 279.4 / 25.4 * 72, altura = 215.9 / 25.4 * 72, margem = 10 / 25.4 * 72;
    cairo_surface_t* s = cairo_pdf_surface_create((g_pasta / "base.pdf").string().c_str(), largura, altura);
    cairo_t* cr = cairo_create(s);
    PangoLayout* l = pango_cairo_create_layout(cr);
    PangoFontDescription* f = pango_font_description_from_string("Liberation Sans 8");
    pango_layout_set_font_description(l, f);
    const double larguras[] = {60, 60, 60, 50, 200, 250, 80, 80, 60, 80};
    // Only the first ten columns are drawn; ID_RETORNO and RETORNO are not drawn, since the
    // baseline has no groups.
    const int colunas[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    double y = margem;
    int paginas = 1;
    for (const auto& linha : g_tabela.Linhas) {
      // A row fits while y + 10.5 ≤ 612 − 28.35, which allows 52 rows a page; 10,000 rows thus
      // give 193 pages.
      if (y + 14 * u > altura - margem) {
        cairo_show_page(cr);
        y = margem;
        ++paginas;
      }
      double x = margem;
      for (int c : colunas) {
        // The text of each cell is built anew in the loop, so formatting is timed here just as in
        // the report.
        const std::string t = TextoValorBR(linha[static_cast<size_t>(c)], "", true);
        pango_layout_set_text(l, t.c_str(), -1);
        cairo_move_to(cr, x + 2 * u, y);
        pango_cairo_show_layout(cr, l);
        x += larguras[c] * u;
      }
      y += 14 * u;
    }
    pango_font_description_free(f);
    g_object_unref(l);
    cairo_destroy(cr);
    // The PDF is complete only once the surface is finished; destroying it afterwards releases it.
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    return paginas;
  });
}

void BM_RelatorioXlsx(benchmark::State& st) {
  Mede(st, "BM_RelatorioXlsx", [] {
    const std::map<std::string, const rel::TTabela*> tabelas{{"Dataset01", &g_tabela}};
    rel::TMedidorPdf medidor;
    // With no painter the layout runs without drawing, and the workbook is exported from the paged
    // result.
    auto r = rel::GeraPaginas(Modelo(), tabelas, medidor, nullptr, Agora());
    std::string erro;
    return rel::ExportaXlsx(r, "bench", "", (g_pasta / "nosso.xlsx").string(), erro) ? 1 : 0;
  });
}

void BM_Xlsxwriter(benchmark::State& st) {
  Mede(st, "BM_Xlsxwriter", [] {
    lxw_workbook* wb = workbook_new((g_pasta / "base.xlsx").string().c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    lxw_format* moeda = workbook_add_format(wb);
    format_set_num_format(moeda, "\"R$\" #,##0.00");
    lxw_format* data = workbook_add_format(wb);
    format_set_num_format(data, "dd/mm/yyyy");
    lxw_row_t r = 0;
    for (const auto& linha : g_tabela.Linhas) {
      const TDateTime d = linha[0].AsDateTime();
      // The date becomes calendar fields; the time of day is written as zero.
      const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(d)};
      lxw_datetime dt{int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), 0, 0, 0};
      worksheet_write_datetime(ws, r, 0, &dt, data);
      // Columns 1–3 are plain numbers, 4–6 strings and 7–9 use the currency format; columns 10 and
      // 11 are not written.
      for (lxw_col_t c = 1; c <= 3; ++c) worksheet_write_number(ws, r, c, linha[c].AsFloat(0), nullptr);
      for (lxw_col_t c = 4; c <= 6; ++c) worksheet_write_string(ws, r, c, linha[c].AsString().c_str(), nullptr);
      for (lxw_col_t c = 7; c <= 9; ++c) worksheet_write_number(ws, r, c, linha[c].AsFloat(0), moeda);
      ++r;
    }
    // Closing writes the file; the body returns 1 rather than a page count.
    return workbook_close(wb) == LXW_NO_ERROR ? 1 : 0;
  });
}

}  // namespace

int main(int argc, char** argv) {
  g_tabela = Tabela();
  char modelo[] = "/tmp/tolvik-bench-relatorio-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, which is why the template is a writable array rather
  // than a literal.
  g_pasta = ::mkdtemp(modelo);
  bench::Intercala(5, {{"BM_RelatorioPdf", BM_RelatorioPdf}, {"BM_CairoPango", BM_CairoPango}},
                   [](auto* b) { b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime(); });
  // Each pair is registered on its own, so a body alternates only with its own baseline.
  bench::Intercala(5, {{"BM_RelatorioXlsx", BM_RelatorioXlsx}, {"BM_Xlsxwriter", BM_Xlsxwriter}},
                   [](auto* b) { b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime(); });
  bench::Coletor c;
  bench::Executa(argc, argv, c);
  const auto nosso = c.Obtem("BM_RelatorioPdf"), base = c.Obtem("BM_CairoPango");
  const double pn = nosso.contadores.count("paginas") ? nosso.contadores.at("paginas") : 0;
  // A run that reported no counters yields zero pages, which skips the division below.
  const double pb = base.contadores.count("paginas") ? base.contadores.at("paginas") : 0;
  // Pages per second: the ratio is of the time per page, ours over the baseline's.
  bench::Mediana porPaginaNosso = nosso, porPaginaBase = base;
  // For example, 4.0 s over 200 pages gives 0.02 s a page.
  if (pn > 0) porPaginaNosso.segundos /= pn;
  if (pb > 0) porPaginaBase.segundos /= pb;
  bench::LinhaRazao("9", bench::Fmt("10,000-row grouped report to PDF, time per page (ours %.0f pages", pn) +
                             bench::Fmt(", plain cairo+pango %.0f pages)", pb),
                    porPaginaNosso, porPaginaBase, 2.0);
  // The largest round: the first one also loads the fonts.
  const double pico = static_cast<double>(g_picoMaximo["BM_RelatorioPdf"]);
  const double picoBase = static_cast<double>(g_picoMaximo["BM_CairoPango"]);
  // The growth is in kilobytes: 50 * 1024 KB is 50 MB.
  bench::Linha("9", "peak RSS growth while writing the PDF (largest round)", bench::Mb(pico), bench::Mb(picoBase), "", "< 50 MB",
               pico < 50 * 1024 ? "yes" : "no");
  bench::LinhaRazao("9", "the same 10,000 rows to .xlsx, ours (layout rows + export) vs a plain libxlsxwriter loop",
                    c.Obtem("BM_RelatorioXlsx"), c.Obtem("BM_Xlsxwriter"), 1.3);
  // The outputs of every run go with the temporary folder.
  fs::remove_all(g_pasta);
  return 0;
}
