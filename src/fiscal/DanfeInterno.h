// Shared by the DANFE printers' sources.
#pragma once

#include <string>

#include "fiscal/Impressora.h"
#include "fiscal/NFe.h"
#include "render/Documento.h"

namespace tolvik::danfe {

inline constexpr double kTamanhoRotulo = 5.0;  // captions of the fields
inline constexpr double kTamanhoTitulo = 6.5;  // block titles
inline constexpr double kTamanhoItem = 6.0;    // item rows

// Draw the whole document into an open PDF; the result is why the logo was not drawn (empty when
// there was none or it was drawn).
std::string DesenhaDanfeNFe(render::DocumentoPdf& d, const TNFe& nfe, const TConfiguracaoDANFe& config);
std::string DesenhaDanfeNFCe(render::DocumentoPdf& d, const TNFe& nfe, const TConfiguracaoDANFe& config);

}  // namespace tolvik::danfe
