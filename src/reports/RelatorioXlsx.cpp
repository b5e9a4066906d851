/*
 * Turns a laid-out report into one worksheet through libxlsxwriter. The first data band fixes the
 * sheet's columns by the left edges of its cells, and every band is then written in order: one row
 * for a data band, and one row per distinct cell top for the other bands. Numbers keep the
 * decimals and currency of the cell's display format and are rounded the way the report shows
 * them. Dates and times become sheet serials with a date or time format, and anything else is
 * written as text. Formats are created once and shared, and closing the workbook writes the file
 * and reports any error.
 */
#include "reports/RelatorioXlsx.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace tolvik::rel {

namespace {

// Only the integer, floating and TDecimal alternatives count; every other alternative falls
// through to the date and text branches below.
bool Numerico(const TVariant& v) {
  const auto& x = v.valor();
  return std::holds_alternative<std::int64_t>(x) || std::holds_alternative<double>(x) ||
         std::holds_alternative<TDecimal>(x);
}

// Currency is recognised by the format (an 'm' anywhere, as in "%2.2m", or "R$") or by the shown
// text; rfind(…, 0) tests only a prefix, so "R$ 10" and "-R$ 3" match.
bool Moeda(const TCelula& c) {
  return c.Formato.find('m') != std::string::npos || c.Formato.find("R$") != std::string::npos ||
         c.Texto.rfind("R$", 0) == 0 || c.Texto.rfind("-R$", 0) == 0;
}

lxw_datetime DataXlsx(TDateTime d) {
  using namespace std::chrono;
  // floor to days keeps the date right for instants before the epoch too, and the remainder gives
  // the clock fields: 14:05:30.250 becomes hour 14, min 5 and sec 30.25.
  const auto dia = floor<days>(d);
  const year_month_day ymd{dia};
  const hh_mm_ss<milliseconds> hms{d - dia};
  return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(hms.hours().count()),
          int(hms.minutes().count()), static_cast<double>(hms.seconds().count()) + hms.subseconds().count() / 1000.0};
}

// Decimals a display format shows ("#,##0.000": 3; "%2.3n", "%2.2m": 3, 2); -1 when it says none.
int CasasDoFormato(const std::string& f) {
  const std::size_t pct = f.find('%');
  // For printf-like formats the separator is searched from the '%' on, so "%2.3n" finds the '.' at
  // index 2 and the single digit after it gives 3.
  const std::size_t ponto = f.find_first_of(".,", pct == std::string::npos ? 0 : pct);
  if (pct != std::string::npos) {
    if (ponto != std::string::npos && ponto + 1 < f.size() && std::isdigit(static_cast<unsigned char>(f[ponto + 1])))
      return f[ponto + 1] - '0';
    return -1;
  }
  // Picture formats count the '0' and '#' right after the first '.': "#,##0.000" gives 3, while a
  // '.' followed by anything else gives 0.
  const std::size_t p = f.find('.');
  if (p == std::string::npos) return -1;
  int n = 0;
  for (std::size_t i = p + 1; i < f.size() && (f[i] == '0' || f[i] == '#'); ++i) ++n;
  return n;
}

// A value as the report shows it: rounded to its decimals (sums of binary fractions carry noise).
double Arredonda(double x, int casas) {
  // 0.1 + 0.2 is 0.30000000000000004; with 2 decimals, round(30.000000000000004) / 100 gives 0.3.
  const double escala = std::pow(10.0, casas);
  return std::round(x * escala) / escala;
}

}  // namespace

bool ExportaXlsx(const TResultadoRelatorio& rel, const std::string& titulo, const std::string& pesquisa,
                 const std::string& arquivo, std::string& erro) {
  // workbook_new only prepares the workbook; the file itself is written by workbook_close at the
  // end.
  lxw_workbook* wb = workbook_new(arquivo.c_str());
  if (!wb) {
    erro = "Não foi possível criar " + arquivo;
    return false;
  }
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  lxw_format* negrito = workbook_add_format(wb);
  format_set_bold(negrito);
  auto formato = [&](const char* numero, bool bold) {
    lxw_format* f = workbook_add_format(wb);
    format_set_num_format(f, numero);
    if (bold) format_set_bold(f);
    return f;
  };
  // Number formats by (decimals, currency, bold), made once each.
  std::map<std::tuple<int, bool, bool>, lxw_format*> numeros;
  // The map slot is filled on first use, so each combination of decimals, currency and bold makes
  // one format. An integer without currency gets "0"; everything else gets "#,##0" plus the zeros,
  // with a quoted currency prefix: (2, true, false) gives "\"R$\" #,##0.00".
  auto numero = [&](int casas, bool moeda, bool bold) {
    auto& f = numeros[{casas, moeda, bold}];
    if (!f) {
      std::string n = casas == 0 && !moeda ? "0" : "#,##0";
      if (casas > 0) n += "." + std::string(static_cast<std::size_t>(casas), '0');
      f = formato((moeda ? "\"R$\" " + n : n).c_str(), bold);
    }
    return f;
  };
  // Index 0 is plain and index 1 is bold, matching b in the writing loop.
  lxw_format* fHora[2] = {formato("hh:mm:ss", false), formato("hh:mm:ss", true)};
  lxw_format* fData[2] = {formato("dd/mm/yyyy", false), formato("dd/mm/yyyy", true)};
  lxw_format* fDataHora[2] = {formato("dd/mm/yyyy hh:mm:ss", false), formato("dd/mm/yyyy hh:mm:ss", true)};

  // Columns: the left edges of the data band's cells.
  std::vector<double> colunas;
  std::map<size_t, double> larguras;
  // Only the first MasterData band is used (the loop breaks after it). Its lefts are sorted, edges
  // less than half a unit apart are merged, and each column's width is that of the widest cell
  // starting there. Without a data band colunas stays empty and every cell goes to column 0.
  for (const auto& l : rel.Linhas) {
    if (l.Tipo != TTipoBanda::MasterData) continue;
    for (const auto& c : l.Celulas) colunas.push_back(c.Left);
    std::sort(colunas.begin(), colunas.end());
    colunas.erase(std::unique(colunas.begin(), colunas.end(), [](double a, double b) { return std::fabs(a - b) < 0.5; }),
                  colunas.end());
    for (const auto& c : l.Celulas) {
      // Subtracting 0.5 finds the edge this cell was merged into: with edges {10, 120}, a cell at
      // 120.3 maps to index 1.
      size_t i = static_cast<size_t>(std::lower_bound(colunas.begin(), colunas.end(), c.Left - 0.5) - colunas.begin());
      larguras[i] = std::max(larguras[i], c.Width);
    }
    break;
  }
  // Takes the last edge at or left of left + 0.5, so cells of other bands land under the data
  // column they start in. A cell left of every edge goes to column 0.
  auto coluna = [&](double left) -> lxw_col_t {
    lxw_col_t r = 0;
    for (size_t i = 0; i < colunas.size(); ++i)
      if (colunas[i] <= left + 0.5) r = static_cast<lxw_col_t>(i);
    return r;
  };
  // worksheet_set_column takes widths in character units; the report width is divided by 7 for it.
  for (const auto& [i, w] : larguras) worksheet_set_column(ws, static_cast<lxw_col_t>(i), static_cast<lxw_col_t>(i), w / 7.0, nullptr);

  lxw_row_t linha = 0;
  // Title in bold in the first row, the search text (if any) below it, then one empty row before
  // the bands.
  worksheet_write_string(ws, linha++, 0, titulo.c_str(), negrito);
  if (!pesquisa.empty()) worksheet_write_string(ws, linha++, 0, pesquisa.c_str(), nullptr);
  ++linha;

  for (const auto& l : rel.Linhas) {
    // Every cell of a group or master footer row is bold.
    const bool totais = l.Tipo == TTipoBanda::GroupFooter || l.Tipo == TTipoBanda::Footer;
    // The data band is one row; other bands give one row per line of objects, first to last.
    std::vector<std::vector<const TCelula*>> linhas(1);
    for (const auto& c : l.Celulas) linhas[0].push_back(&c);
    if (l.Tipo != TTipoBanda::MasterData) {
      std::map<long, std::vector<const TCelula*>> porTopo;
      // Tops are rounded to whole units and the map orders the lines top to bottom: tops 4.4 and
      // 4.6 round to 4 and 5 and give two rows.
      for (const auto& c : l.Celulas) porTopo[std::lround(c.Top)].push_back(&c);
      linhas.clear();
      for (auto& [t, v] : porTopo) linhas.push_back(std::move(v));
    }
    for (const auto& celulas : linhas) {
      bool escreveu = false;
      for (const TCelula* c : celulas) {
        const lxw_col_t col = coluna(c->Left);
        const int b = (c->Negrito || totais) ? 1 : 0;
        const auto& v = c->Valor.valor();
        if (Numerico(c->Valor)) {
          const bool moeda = Moeda(*c);
          int casas = CasasDoFormato(c->Formato);
          // When the format names no decimals, integers without currency get 0 and all other
          // numbers get 2; any count is capped at 6.
          if (casas < 0) casas = std::holds_alternative<std::int64_t>(v) && !moeda ? 0 : 2;
          casas = std::min(casas, 6);
          worksheet_write_number(ws, linha, col, Arredonda(c->Valor.AsFloat(0), casas), numero(casas, moeda, b));
          escreveu = true;
        } else if (const auto* d = std::get_if<TDateTime>(&v); d && std::chrono::floor<std::chrono::days>(*d) ==
                                                                     DataHoraZero && !DataHoraVazia(*d)) {
          // A time of day: the fraction of a day (its date, 1899-12-30, is before the sheet's epoch).
          const double dia = std::chrono::duration<double, std::ratio<86400>>(*d - DataHoraZero).count();
          // The serial is the fraction of a day: 12:00 is written as 0.5.
          worksheet_write_number(ws, linha, col, dia, fHora[b]);
          escreveu = true;
        } else if (const auto* d = std::get_if<TDateTime>(&v); d && !DataHoraVazia(*d)) {
          lxw_datetime dt = DataXlsx(*d);
          // A value equal to its own date part (midnight) gets the date-only format.
          worksheet_write_datetime(ws, linha, col, &dt, *d == SoData(*d) ? fData[b] : fDataHora[b]);
          escreveu = true;
        } else if (!c->Texto.empty()) {
          // Empty dates, and values that are neither numbers nor dates and have empty text, write
          // nothing.
          worksheet_write_string(ws, linha, col, c->Texto.c_str(), b ? negrito : nullptr);
          escreveu = true;
        }
      }
      // A line that wrote nothing takes no row, so empty bands leave no gaps in the sheet.
      if (escreveu) ++linha;
    }
  }
  // workbook_close also frees the workbook, and its error code is turned into text by
  // lxw_strerror.
  const lxw_error e = workbook_close(wb);
  if (e != LXW_NO_ERROR) {
    erro = lxw_strerror(e);
    return false;
  }
  return true;
}

}  // namespace tolvik::rel
