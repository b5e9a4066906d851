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

// A text style of the given size, weight and alignment; the rest as EstiloTexto's defaults.
inline render::EstiloTexto Estilo(double tamanho, bool negrito = false,
                                  render::Alinhamento al = render::Alinhamento::Esquerda) {
  render::EstiloTexto e;
  e.tamanho = tamanho;
  e.negrito = negrito;
  e.alinhamento = al;
  return e;
}

// The document with every text the layout reads bounded to its maximum length in the NF-e
// layout (xProd 120, infAdProd 500, infCpl 5000, infAdFisco 2000, names and addresses 60, values
// 22, ...): a longer text is cut there and ends in "…"; duplicates beyond 120 and observations
// beyond 10 are left out. A valid document is printed unchanged.
TNFe CamposLimitados(const TNFe& nfe);

// Draw the whole document into an open PDF; the result is why the logo was not drawn (empty when
// there was none or it was drawn).
std::string DesenhaDanfeNFe(render::DocumentoPdf& d, const TNFe& nfe, const TConfiguracaoDANFe& config);
std::string DesenhaDanfeNFCe(render::DocumentoPdf& d, const TNFe& nfe, const TConfiguracaoDANFe& config);

}  // namespace tolvik::danfe
