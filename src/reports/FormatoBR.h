// Brazilian number, currency and date formats, independent of the process locale.
#pragma once

#include <string>

#include "data/Variante.h"

namespace tolvik {

// 1234.5 with 2 decimals -> "1.234,50" (thousands separated by "." when `milhar`).
std::string FormataNumeroBR(double valor, int decimais, bool milhar = true);
// "R$ 1.234,56"; negative amounts "-R$ 1.234,56".
std::string FormataMoedaBR(double valor);
// A display format of the report engine applied to a number: "%2.2m" (currency), "%2,2n" or
// "#n%2,2n" (number with thousands and 2 decimals), "#,##0.00" and masks with literal text around
// the number ("R$ #,##0.00"); an empty format gives the shortest decimal form ("1,5").
std::string FormataValorBR(double valor, const std::string& formato);
// A field value as the report shows it: dates dd/MM/yyyy, date-times dd/MM/yyyy hh:nn:ss, times
// hh:nn:ss, numbers per `formato`; decimals and floats as currency when `moeda` and no format.
std::string TextoValorBR(const TVariant& valor, const std::string& formato, bool moeda);

}  // namespace tolvik
