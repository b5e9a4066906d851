#include "reports/RelatorioPdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <map>
#include <stdexcept>

namespace tolvik::rel {

namespace {

constexpr double kPontosPorUnidade = 72.0 / 96.0;

std::string ChaveFonte(const TFonte& f) { return f.Nome + (f.Negrito ? "|B|" : "|N|") + std::to_string(f.Tamanho); }

PangoFontDescription* NovaDescricao(const TFonte& f) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, f.Nome.c_str());
  pango_font_description_set_weight(d, f.Negrito ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_size(d, static_cast<gint>(f.Tamanho * PANGO_SCALE));
  return d;
}

// One layout per font, reused for every measurement and drawing.
class Layouts {
 public:
  explicit Layouts(PangoContext* ctx) : ctx_(ctx) {}
  ~Layouts() {
    for (auto& [k, l] : layouts_) g_object_unref(l);
  }
  PangoLayout* Para(const TFonte& f) {
    auto chave = ChaveFonte(f);
    auto it = layouts_.find(chave);
    if (it != layouts_.end()) return it->second;
    PangoLayout* l = pango_layout_new(ctx_);
    PangoFontDescription* d = NovaDescricao(f);
    pango_layout_set_font_description(l, d);
    pango_font_description_free(d);
    pango_layout_set_single_paragraph_mode(l, TRUE);
    layouts_[chave] = l;
    return l;
  }

 private:
  PangoContext* ctx_;
  std::map<std::string, PangoLayout*> layouts_;
};

}  // namespace

struct TMedidorPango::Impl {
  PangoFontMap* mapa = nullptr;
  PangoContext* ctx = nullptr;
  std::unique_ptr<Layouts> layouts;
  std::map<std::string, double> alturas;
};

TMedidorPango::TMedidorPango() : impl_(std::make_unique<Impl>()) {
  impl_->mapa = pango_cairo_font_map_new();
  impl_->ctx = pango_font_map_create_context(impl_->mapa);
  pango_cairo_context_set_resolution(impl_->ctx, 72);
  impl_->layouts = std::make_unique<Layouts>(impl_->ctx);
}

TMedidorPango::~TMedidorPango() {
  impl_->layouts.reset();
  g_object_unref(impl_->ctx);
  g_object_unref(impl_->mapa);
}

double TMedidorPango::Largura(const std::string& texto, const TFonte& fonte) {
  PangoLayout* l = impl_->layouts->Para(fonte);
  pango_layout_set_text(l, texto.c_str(), static_cast<int>(texto.size()));
  int w = 0, h = 0;
  pango_layout_get_pixel_size(l, &w, &h);
  return w / kPontosPorUnidade;
}

double TMedidorPango::AlturaLinha(const TFonte& fonte) {
  auto chave = ChaveFonte(fonte);
  auto it = impl_->alturas.find(chave);
  if (it != impl_->alturas.end()) return it->second;
  PangoLayout* l = impl_->layouts->Para(fonte);
  pango_layout_set_text(l, "Ág", -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(l, &w, &h);
  return impl_->alturas[chave] = h / kPontosPorUnidade;
}

struct TPintorPdf::Impl {
  std::string arquivo, titulo, autor;
  cairo_surface_t* sup = nullptr;
  cairo_t* cr = nullptr;
  std::unique_ptr<Layouts> layouts;
  PangoContext* ctx = nullptr;
};

TPintorPdf::TPintorPdf(std::string arquivo, std::string titulo, std::string autor) : impl_(std::make_unique<Impl>()) {
  impl_->arquivo = std::move(arquivo);
  impl_->titulo = std::move(titulo);
  impl_->autor = std::move(autor);
}

TPintorPdf::~TPintorPdf() { Conclui(); }

void TPintorPdf::IniciaPagina(double largura, double altura) {
  const double w = largura * kPontosPorUnidade, h = altura * kPontosPorUnidade;
  if (!impl_->sup) {
    impl_->sup = cairo_pdf_surface_create(impl_->arquivo.c_str(), w, h);
    cairo_pdf_surface_set_metadata(impl_->sup, CAIRO_PDF_METADATA_TITLE, impl_->titulo.c_str());
    cairo_pdf_surface_set_metadata(impl_->sup, CAIRO_PDF_METADATA_AUTHOR, impl_->autor.c_str());
    impl_->cr = cairo_create(impl_->sup);
    impl_->ctx = pango_cairo_create_context(impl_->cr);
    pango_cairo_context_set_resolution(impl_->ctx, 72);
    impl_->layouts = std::make_unique<Layouts>(impl_->ctx);
  } else {
    cairo_pdf_surface_set_size(impl_->sup, w, h);
  }
  cairo_identity_matrix(impl_->cr);
  cairo_scale(impl_->cr, kPontosPorUnidade, kPontosPorUnidade);
}

void TPintorPdf::Retangulo(double x, double y, double w, double h, std::uint32_t rgb) {
  cairo_t* cr = impl_->cr;
  cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

void TPintorPdf::Linha(double x1, double y1, double x2, double y2, double espessura) {
  cairo_t* cr = impl_->cr;
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, espessura);
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_stroke(cr);
}

void TPintorPdf::Texto(double x, double y, double w, double h, const std::vector<std::string>& linhas,
                       const TFonte& fonte, THAlign ha, TVAlign va) {
  cairo_t* cr = impl_->cr;
  PangoLayout* l = impl_->layouts->Para(fonte);
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  // Pango works in points here; the context is scaled to units.
  cairo_scale(cr, 1 / kPontosPorUnidade, 1 / kPontosPorUnidade);
  const double xs = x * kPontosPorUnidade, ys = y * kPontosPorUnidade;
  const double ws = w * kPontosPorUnidade, hs = h * kPontosPorUnidade;
  pango_layout_set_text(l, "Ág", -1);
  int lw = 0, lh = 0;
  pango_layout_get_pixel_size(l, &lw, &lh);
  const double total = static_cast<double>(lh) * static_cast<double>(linhas.size());
  double yl = va == TVAlign::Top ? ys : va == TVAlign::Bottom ? ys + hs - total : ys + (hs - total) / 2;
  for (const auto& t : linhas) {
    pango_layout_set_text(l, t.c_str(), static_cast<int>(t.size()));
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(l, &tw, &th);
    const double xl = ha == THAlign::Left ? xs : ha == THAlign::Right ? xs + ws - tw : xs + (ws - tw) / 2;
    cairo_move_to(cr, xl, yl);
    pango_cairo_update_layout(cr, l);
    pango_cairo_show_layout(cr, l);
    yl += lh;
  }
  cairo_restore(cr);
}

void TPintorPdf::FinalizaPagina() { cairo_show_page(impl_->cr); }

bool TPintorPdf::Conclui() {
  if (!impl_->sup) return false;
  impl_->layouts.reset();
  if (impl_->ctx) g_object_unref(impl_->ctx), impl_->ctx = nullptr;
  cairo_destroy(impl_->cr);
  impl_->cr = nullptr;
  cairo_surface_finish(impl_->sup);
  const bool ok = cairo_surface_status(impl_->sup) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(impl_->sup);
  impl_->sup = nullptr;
  return ok;
}

}  // namespace tolvik::rel
