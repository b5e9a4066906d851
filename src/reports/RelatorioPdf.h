// The report model on the render layer: text measured with render::Medidor and pages drawn into a
// render::DocumentoPdf (report units of 1/96 inch converted to millimetres).
#pragma once

#include <array>
#include <map>
#include <string>
#include <tuple>

#include "render/Documento.h"
#include "reports/Relatorio.h"

namespace tolvik::rel {

inline constexpr double kMmPorUnidade = 25.4 / 96.0;

class TMedidorPdf : public TMedidor {
 public:
  double Largura(const std::string& texto, const TFonte& fonte) override;
  double AlturaLinha(const TFonte& fonte) override;
  // Texts of printable Latin-1 characters and "…": the sum of each character's advance, widened by
  // kFolgaAvanco (kerning only brings pairs together in these fonts, so the laid-out text is never
  // wider). Other texts: their laid-out width.
  double LarguraMaxima(const std::string& texto, const TFonte& fonte) override;
  static constexpr double kFolgaAvanco = 1.02;

 private:
  render::Medidor medidor_;
  std::map<std::tuple<std::string, double, bool>, double> alturas_;  // line height by font
  // Advances of the characters U+0000 to U+00FF at 1 point (negative: not printable) and, last,
  // of "…" (U+2026), by family and weight; widths grow in proportion to the size (no hinting).
  std::map<std::pair<std::string, bool>, std::array<double, 257>> avancos_;
};

class TPintorPdf : public TPintor {
 public:
  // Opens the file (deleting an old one); Aberto() tells whether that worked.
  TPintorPdf(const std::string& arquivo, const std::string& titulo, const std::string& autor);
  bool Aberto() const { return aberto_; }
  void IniciaPagina(double largura, double altura) override;
  void Retangulo(double x, double y, double w, double h, std::uint32_t rgb) override;
  void Linha(double x1, double y1, double x2, double y2, double espessura) override;
  void Texto(double x, double y, double w, double h, const std::vector<std::string>& linhas, const TFonte& fonte,
             THAlign ha, TVAlign va) override;
  void FinalizaPagina() override {}
  // Writes the file; false with Erro() when the document failed.
  bool Conclui();
  const std::string& Erro() const { return doc_.Erro(); }

 private:
  render::DocumentoPdf doc_;
  bool aberto_ = false;
};

}  // namespace tolvik::rel
