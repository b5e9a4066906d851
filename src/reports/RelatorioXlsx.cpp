#include "reports/RelatorioXlsx.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>

namespace tolvik::rel {

namespace {

bool Numerico(const TVariant& v) {
  const auto& x = v.valor();
  return std::holds_alternative<std::int64_t>(x) || std::holds_alternative<double>(x) ||
         std::holds_alternative<TDecimal>(x);
}

bool Moeda(const TCelula& c) {
  return c.Formato.find('m') != std::string::npos || c.Formato.find("R$") != std::string::npos ||
         c.Texto.rfind("R$", 0) == 0 || c.Texto.rfind("-R$", 0) == 0;
}

lxw_datetime DataXlsx(TDateTime d) {
  using namespace std::chrono;
  const auto dia = floor<days>(d);
  const year_month_day ymd{dia};
  const hh_mm_ss<milliseconds> hms{d - dia};
  return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(hms.hours().count()),
          int(hms.minutes().count()), static_cast<double>(hms.seconds().count()) + hms.subseconds().count() / 1000.0};
}

}  // namespace

bool ExportaXlsx(const TResultadoRelatorio& rel, const std::string& titulo, const std::string& pesquisa,
                 const std::string& arquivo, std::string& erro) {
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
  lxw_format* fMoeda[2] = {formato("\"R$\" #,##0.00", false), formato("\"R$\" #,##0.00", true)};
  lxw_format* fDecimal[2] = {formato("#,##0.00", false), formato("#,##0.00", true)};
  lxw_format* fInteiro[2] = {formato("0", false), formato("0", true)};
  lxw_format* fData[2] = {formato("dd/mm/yyyy", false), formato("dd/mm/yyyy", true)};
  lxw_format* fDataHora[2] = {formato("dd/mm/yyyy hh:mm:ss", false), formato("dd/mm/yyyy hh:mm:ss", true)};

  // Columns: the left edges of the data band's cells.
  std::vector<double> colunas;
  std::map<size_t, double> larguras;
  for (const auto& l : rel.Linhas) {
    if (l.Tipo != TTipoBanda::MasterData) continue;
    for (const auto& c : l.Celulas) colunas.push_back(c.Left);
    std::sort(colunas.begin(), colunas.end());
    colunas.erase(std::unique(colunas.begin(), colunas.end(), [](double a, double b) { return std::fabs(a - b) < 0.5; }),
                  colunas.end());
    for (const auto& c : l.Celulas) {
      size_t i = static_cast<size_t>(std::lower_bound(colunas.begin(), colunas.end(), c.Left - 0.5) - colunas.begin());
      larguras[i] = std::max(larguras[i], c.Width);
    }
    break;
  }
  auto coluna = [&](double left) -> lxw_col_t {
    lxw_col_t r = 0;
    for (size_t i = 0; i < colunas.size(); ++i)
      if (colunas[i] <= left + 0.5) r = static_cast<lxw_col_t>(i);
    return r;
  };
  for (const auto& [i, w] : larguras) worksheet_set_column(ws, static_cast<lxw_col_t>(i), static_cast<lxw_col_t>(i), w / 7.0, nullptr);

  lxw_row_t linha = 0;
  worksheet_write_string(ws, linha++, 0, titulo.c_str(), negrito);
  if (!pesquisa.empty()) worksheet_write_string(ws, linha++, 0, pesquisa.c_str(), nullptr);
  ++linha;

  for (const auto& l : rel.Linhas) {
    const bool totais = l.Tipo == TTipoBanda::GroupFooter || l.Tipo == TTipoBanda::Footer;
    // The data band is one row; other bands give one row per line of objects, first to last.
    std::vector<std::vector<const TCelula*>> linhas(1);
    for (const auto& c : l.Celulas) linhas[0].push_back(&c);
    if (l.Tipo != TTipoBanda::MasterData) {
      std::map<long, std::vector<const TCelula*>> porTopo;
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
          const double x = c->Valor.AsFloat(0);
          lxw_format* f = Moeda(*c) ? fMoeda[b]
                          : std::holds_alternative<std::int64_t>(v) ? fInteiro[b]
                                                                    : fDecimal[b];
          worksheet_write_number(ws, linha, col, x, f);
          escreveu = true;
        } else if (const auto* d = std::get_if<TDateTime>(&v); d && !DataHoraVazia(*d)) {
          lxw_datetime dt = DataXlsx(*d);
          worksheet_write_datetime(ws, linha, col, &dt, *d == SoData(*d) ? fData[b] : fDataHora[b]);
          escreveu = true;
        } else if (!c->Texto.empty()) {
          worksheet_write_string(ws, linha, col, c->Texto.c_str(), b ? negrito : nullptr);
          escreveu = true;
        }
      }
      if (escreveu) ++linha;
    }
  }
  const lxw_error e = workbook_close(wb);
  if (e != LXW_NO_ERROR) {
    erro = lxw_strerror(e);
    return false;
  }
  return true;
}

}  // namespace tolvik::rel
