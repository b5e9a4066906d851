/*
 * Adapts the report layout to the PDF renderer. TMedidorPdf measures text through the renderer's
 * measurer and turns its millimetres back into layout units, caching line heights and
 * per-character advances per font. TPintorPdf converts every coordinate to millimetres and draws
 * pages, filled boxes, lines and already wrapped text into a document it opens on construction.
 * Conclui closes that document.
 */
#include "reports/RelatorioPdf.h"

#include <string_view>

namespace tolvik::rel {

namespace {

double Mm(double unidades) { return unidades * kMmPorUnidade; }

constexpr std::string_view kReticencias = "…";

render::EstiloTexto Estilo(const TFonte& f) {
  render::EstiloTexto e;
  e.familia = f.Nome;
  e.tamanho = f.Tamanho;
  e.negrito = f.Negrito;
  e.quebraLinha = false;  // the layout wraps; each line is drawn as given
  return e;
}

}  // namespace

double TMedidorPdf::Largura(const std::string& texto, const TFonte& fonte) {
  return medidor_.Mede(texto, Estilo(fonte), 0).largura / kMmPorUnidade;
}

double TMedidorPdf::AlturaLinha(const TFonte& fonte) {
  // Cached per name, size and bold; the renderer is asked only the first time a combination is
  // seen.
  auto [it, novo] = alturas_.try_emplace({fonte.Nome, fonte.Tamanho, fonte.Negrito}, 0.0);
  if (novo) it->second = medidor_.AlturaLinha(Estilo(fonte)) / kMmPorUnidade;
  return it->second;
}

double TMedidorPdf::LarguraMaxima(const std::string& texto, const TFonte& fonte) {
  // One table per name and bold, measured at size 1 so it scales by Tamanho: slots 0–255 hold
  // Latin-1 code points, with -1 for control characters, and slot 256 holds the ellipsis.
  auto [it, novo] = avancos_.try_emplace({fonte.Nome, fonte.Negrito});
  auto& avancos = it->second;
  if (novo) {
    TFonte f = fonte;
    f.Tamanho = 1;
    for (unsigned c = 0; c < 256; ++c) {
      const bool imprimivel = (c >= 0x20 && c < 0x7F) || c >= 0xA0;
      std::string u;
      if (c < 0x80) u = std::string(1, static_cast<char>(c));
      else u = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
      avancos[c] = imprimivel ? Largura(u, f) : -1;
    }
    avancos[256] = Largura(std::string(kReticencias), f);
  }
  double soma = 0;
  for (size_t i = 0; i < texto.size(); ++i) {
    unsigned c = static_cast<unsigned char>(texto[i]);
    // Two-byte sequences of U+0080 to U+00FF; anything else is measured.
    if (texto.compare(i, kReticencias.size(), kReticencias) == 0) {
      soma += avancos[256];
      i += kReticencias.size() - 1;
      continue;
    }
    // Only lead bytes 0xC2/0xC3 followed by a continuation byte decode into the table; any other
    // byte falls back to measuring the whole text exactly.
    if (c >= 0x80) {
      if ((c != 0xC2 && c != 0xC3) || i + 1 >= texto.size()) return Largura(texto, fonte);
      const unsigned c2 = static_cast<unsigned char>(texto[++i]);
      if ((c2 & 0xC0) != 0x80) return Largura(texto, fonte);
      c = ((c & 0x1F) << 6) | (c2 & 0x3F);
    }
    if (avancos[c] < 0) return Largura(texto, fonte);
    soma += avancos[c];
  }
  // The size-1 sum is scaled by the font size and the kFolgaAvanco factor.
  return soma * fonte.Tamanho * kFolgaAvanco;
}

TPintorPdf::TPintorPdf(const std::string& arquivo, const std::string& titulo, const std::string& autor) {
  aberto_ = doc_.Abre(arquivo, render::Metadados{titulo, autor, "", "Tolvik", ""});
}

void TPintorPdf::IniciaPagina(double largura, double altura) {
  doc_.NovaPagina(render::TamanhoPagina{Mm(largura), Mm(altura)}, render::Margens{0, 0, 0, 0});
}

void TPintorPdf::Retangulo(double x, double y, double w, double h, std::uint32_t rgb) {
  // rgb is packed as 0xRRGGBB and each cast keeps the low byte, so kCorBtnFace gives 240, 240,
  // 240.
  doc_.Caixa({Mm(x), Mm(y), Mm(w), Mm(h)},
             render::Cor::Rgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                              static_cast<std::uint8_t>(rgb)));
}

void TPintorPdf::Linha(double x1, double y1, double x2, double y2, double espessura) {
  doc_.Linha(Mm(x1), Mm(y1), Mm(x2), Mm(y2), render::EstiloLinha{Mm(espessura), render::kPreto, false});
}

void TPintorPdf::Texto(double x, double y, double w, double h, const std::vector<std::string>& linhas,
                       const TFonte& fonte, THAlign ha, TVAlign va) {
  std::string texto;
  for (size_t i = 0; i < linhas.size(); ++i) (i ? texto += '\n' : texto) += linhas[i];
  // Nothing is drawn for no lines or one empty line.
  if (texto.empty()) return;
  render::EstiloTexto e = Estilo(fonte);
  e.alinhamento = ha == THAlign::Right    ? render::Alinhamento::Direita
                  : ha == THAlign::Center ? render::Alinhamento::Centro
                                          : render::Alinhamento::Esquerda;
  e.vertical = va == TVAlign::Bottom   ? render::AlinhamentoVertical::Base
               : va == TVAlign::Center ? render::AlinhamentoVertical::Meio
                                       : render::AlinhamentoVertical::Topo;
  doc_.Texto({Mm(x), Mm(y), Mm(w), Mm(h)}, texto, e);
}

// Reports success only when both the opening and the closing succeeded.
bool TPintorPdf::Conclui() { return aberto_ && doc_.Fecha(); }

}  // namespace tolvik::rel
