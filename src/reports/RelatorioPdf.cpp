#include "reports/RelatorioPdf.h"

namespace tolvik::rel {

namespace {

double Mm(double unidades) { return unidades * kMmPorUnidade; }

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

double TMedidorPdf::AlturaLinha(const TFonte& fonte) { return medidor_.AlturaLinha(Estilo(fonte)) / kMmPorUnidade; }

TPintorPdf::TPintorPdf(const std::string& arquivo, const std::string& titulo, const std::string& autor) {
  aberto_ = doc_.Abre(arquivo, render::Metadados{titulo, autor, "", "Tolvik", ""});
}

void TPintorPdf::IniciaPagina(double largura, double altura) {
  doc_.NovaPagina(render::TamanhoPagina{Mm(largura), Mm(altura)}, render::Margens{0, 0, 0, 0});
}

void TPintorPdf::Retangulo(double x, double y, double w, double h, std::uint32_t rgb) {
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

bool TPintorPdf::Conclui() { return aberto_ && doc_.Fecha(); }

}  // namespace tolvik::rel
