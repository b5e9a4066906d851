// The operator command `--report N OUTPUT [--month MM/YYYY]` and the month filter of the monthly
// closing's reports.
#pragma once

#include <string>
#include <vector>

#include "host/DataHora.h"
#include "reports/DataReport.h"

namespace tolvik {

// Applies the monthly closing's search text, grouping and filter for report 2, 3, 4, 21, 36 or 50
// over the month [FDataIni, FDataFin]; false for any other identifier.
bool AplicaFiltroMensal(TDataReport& FReport, int FIdentificador, TDateTime FDataIni, TDateTime FDataFin);

// First day 00:00 and last moment of the month of "MM/yyyy" (any text whose digits are month then
// year); none when the text is no valid month.
bool PeriodoDoMes(const std::string& FMes, TDateTime& FDataIni, TDateTime& FDataFin);

// Renders report N to OUTPUT (.pdf or .xlsx by its extension) with its stored settings; exit code
// 0 only when the file was written. `args` are the words after "--report".
int ComandoRelatorio(const std::vector<std::string>& args);

}  // namespace tolvik
