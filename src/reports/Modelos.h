// The built-in report templates: the six reports of the monthly closing (2, 3, 4, 21, 36, 50) and
// the grid-driven reports (0, 11, 12, 13), whose columns come from the grid designs.
#pragma once

#include <optional>

#include "reports/Relatorio.h"

namespace tolvik::rel {

// The pristine template Report + NNN, or none when the identifier has no built-in template.
std::optional<TModelo> ModeloEmbutido(int FIdentificador);
// Alternative built-in layout Report + NNN + "_" + NN, or none.
std::optional<TModelo> ModeloAlternativo(int FIdentificador, int FInterno);

// Report units of the page widths inside the 10 mm margins of Letter paper.
inline constexpr double kLarguraRetrato = 740.41;
inline constexpr double kLarguraPaisagem = 980.41;

}  // namespace tolvik::rel
