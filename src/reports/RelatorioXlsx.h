// Spreadsheet (.xlsx) export of a laid-out report: one sheet, title and search text on top, the
// group and column captions, typed data cells, subtotal rows of the group footers and the total
// row of the master footer.
#pragma once

#include <string>

#include "reports/Relatorio.h"

namespace tolvik::rel {

// Writes `arquivo`; returns false with `erro` when libxlsxwriter reports a failure.
bool ExportaXlsx(const TResultadoRelatorio& rel, const std::string& titulo, const std::string& pesquisa,
                 const std::string& arquivo, std::string& erro);

}  // namespace tolvik::rel
