// PDF surface of the report model: text measured and drawn with Pango on a cairo PDF surface.
#pragma once

#include <memory>
#include <string>

#include "reports/Relatorio.h"

namespace tolvik::rel {

// Measures with Pango at 72 dpi (one device unit per point), the PDF surface's resolution.
class TMedidorPango : public TMedidor {
 public:
  TMedidorPango();
  ~TMedidorPango() override;
  double Largura(const std::string& texto, const TFonte& fonte) override;
  double AlturaLinha(const TFonte& fonte) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes the pages to a PDF file (page size from the first page, Letter in both orientations).
class TPintorPdf : public TPintor {
 public:
  TPintorPdf(std::string arquivo, std::string titulo, std::string autor);
  ~TPintorPdf() override;
  void IniciaPagina(double largura, double altura) override;
  void Retangulo(double x, double y, double w, double h, std::uint32_t rgb) override;
  void Linha(double x1, double y1, double x2, double y2, double espessura) override;
  void Texto(double x, double y, double w, double h, const std::vector<std::string>& linhas, const TFonte& fonte,
             THAlign ha, TVAlign va) override;
  void FinalizaPagina() override;
  // Closes the file; true when every page was written without a cairo error.
  bool Conclui();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvik::rel
