/*
 * Lays out and draws the documents' PDF pages with pango and cairo. A single fontconfig-backed
 * font map, built on first use, serves every pango context. MontaLayout turns a text and an
 * EstiloTexto into a pango layout, removing control characters and breaking long runs with
 * zero-width spaces. Medidor uses it to measure, prepare or fit text without drawing. DocumentoPdf
 * streams a cairo PDF surface through a buffer into a platform::SubstituicaoAtomica file: Abre,
 * then NovaPagina before any drawing, then drawing calls, then Fecha, which concludes or discards
 * the file. The first error is kept, and after it drawing calls do nothing.
 */
#include "render/Documento.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "host/DataHora.h"
#include "host/Log.h"
#include "platform/Arquivos.h"
#include "platform/Executavel.h"
#include "render/CodigoBarras.h"

namespace tolvik::render {

namespace {

// Millimetres to points through kPontosPorMm; Mm is the inverse.
constexpr double P(double mm) { return mm * kPontosPorMm; }
constexpr double Mm(double pt) { return pt / kPontosPorMm; }
constexpr double kFolga = 0.01;  // mm of rounding allowed before a text counts as overflowing its box

// The font map of the documents: the project's fonts.conf beside the executable (installed with
// it), else the one of the source tree; the system configuration only when neither exists.
class Fontes {
 public:
  // The function-local static builds the font map once, on the first call, even when several
  // threads get there together.
  static Fontes& Instancia() {
    static Fontes fontes;
    return fontes;
  }
  PangoFontMap* Mapa() const { return mapa_; }

 private:
  Fontes() {
    std::string arquivo = platform::PastaExecutavel() + "fonts.conf";
    std::error_code ec;
    // Without a fonts.conf beside the executable, the copy in the source tree is tried.
    if (!std::filesystem::is_regular_file(arquivo, ec)) arquivo = TOLVIK_SOURCE_DIR "/src/render/fonts.conf";
    mapa_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    FcConfig* config = FcConfigCreate();
    // The file must exist, parse and have its fonts built; if any step fails, the map keeps the
    // system configuration and only a log line records it.
    if (std::filesystem::is_regular_file(arquivo, ec) &&
        FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(arquivo.c_str()), FcTrue) &&
        FcConfigBuildFonts(config)) {
      pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(mapa_), config);
    } else {
      AdicionaLog("=Fontes: " + arquivo + " não carregado, usando a configuração do sistema;");
    }
    FcConfigDestroy(config);  // the font map keeps its own reference
  }
  PangoFontMap* mapa_ = nullptr;
};

PangoContext* NovoContexto() {
  PangoContext* ctx = pango_font_map_create_context(Fontes::Instancia().Mapa());
  pango_cairo_context_set_resolution(ctx, 72);  // font points = layout points
  cairo_font_options_t* opcoes = cairo_font_options_create();
  // No hinting and unhinted metrics, together with unrounded glyph positions below, keep widths
  // proportional to the font size, so measuring and drawing give the same lines.
  cairo_font_options_set_hint_style(opcoes, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(opcoes, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(opcoes, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(ctx, opcoes);
  cairo_font_options_destroy(opcoes);
  pango_context_set_round_glyph_positions(ctx, FALSE);
  return ctx;
}

// Holds one reference to a layout and releases it on scope exit; copying is deleted so the
// reference is released exactly once.
struct LayoutDono {
  PangoLayout* l = nullptr;
  explicit LayoutDono(PangoLayout* layout) : l(layout) {}
  ~LayoutDono() { if (l) g_object_unref(l); }
  LayoutDono(const LayoutDono&) = delete;
  LayoutDono& operator=(const LayoutDono&) = delete;
};

// Tab, newline and every non-ASCII byte also count, so only printable ASCII skips the cleaning
// copy.
bool PrecisaLimpar(std::string_view t) {
  for (unsigned char c : t)
    if (c < 0x20 || c >= 0x80 || c == 0x7F) return true;
  return false;
}

// U+200B, three bytes in UTF-8: a break opportunity that draws nothing.
constexpr std::string_view kEspacoZero = "\u200B";

// Bytes of the character that starts at t[i] (1 for a byte that cannot start one).
std::size_t BytesCaractere(std::string_view t, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(t[i]);
  // The lead byte gives the length: 0xC3 gives 2 and 0xE2 gives 3, while a stray continuation byte
  // such as 0x80 counts as 1. The min clips a sequence cut off at the end of the text.
  const std::size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 1;
  return std::min(n, t.size() - i);
}

// A break opportunity ends a run; a combining mark, a joiner or a variation selector belongs to the
// character before it and is never separated from it.
bool EhQuebra(std::string_view c) { return c == " " || c == "\t" || c == "\n" || c == kEspacoZero; }
// Single bytes never join. An invalid or incomplete sequence (glib's -1 or -2) does not join
// either; 0x200D is the zero-width joiner and FE00 to FE0F are the variation selectors.
bool Agregado(std::string_view c) {
  if (c.size() < 2) return false;
  const gunichar u = g_utf8_get_char_validated(c.data(), static_cast<gssize>(c.size()));
  if (u == static_cast<gunichar>(-1) || u == static_cast<gunichar>(-2)) return false;
  return g_unichar_ismark(u) || u == 0x200D || (u >= 0xFE00 && u <= 0xFE0F);
}

// QuebraSequenciasLongas into `r`; false (r untouched) when `t` has no long run. `insercoes`
// receives the offsets in `r` of the spaces added.
bool QuebraSequencias(std::string_view t, std::string& r, std::vector<std::size_t>* insercoes) {
  // The first pass only looks for a run longer than the limit, so text without one is never
  // copied.
  std::size_t corrida = 0;
  bool longa = false;
  for (std::size_t i = 0; i < t.size() && !longa; i += BytesCaractere(t, i)) {
    const std::string_view c = t.substr(i, BytesCaractere(t, i));
    corrida = EhQuebra(c) ? 0 : corrida + 1;
    longa = corrida > kSequenciaMaximaSemQuebra;
  }
  if (!longa) return false;
  r.clear();
  // Room for one inserted space per limit's worth of bytes, which is at least as many as are
  // needed.
  r.reserve(t.size() + t.size() / kSequenciaMaximaSemQuebra * kEspacoZero.size() + kEspacoZero.size());
  corrida = 0;
  for (std::size_t i = 0; i < t.size(); i += BytesCaractere(t, i)) {
    const std::string_view c = t.substr(i, BytesCaractere(t, i));
    if (EhQuebra(c)) {
      corrida = 0;
    } else if (corrida >= kSequenciaMaximaSemQuebra && !Agregado(c)) {
      // Offsets are taken before each insertion, so they are ascending, as the lower_bound in
      // CabeNaCaixa needs.
      if (insercoes) insercoes->push_back(r.size());
      r += kEspacoZero;
      corrida = 1;
    } else {
      ++corrida;
    }
    r += c;
  }
  return true;
}

// The layout of a text for a box `largura` mm wide (0: unbounded), with the style's settings.
// A wrapped text has its long runs broken; `insercoes` receives where (QuebraSequencias).
PangoLayout* MontaLayout(PangoContext* ctx, std::string_view texto, const EstiloTexto& e, double largura,
                         std::vector<std::size_t>* insercoes = nullptr) {
  PangoLayout* layout = pango_layout_new(ctx);
  PangoFontDescription* fd = pango_font_description_new();
  pango_font_description_set_family(fd, e.familia.c_str());
  pango_font_description_set_size(fd, static_cast<gint>(std::lround(e.tamanho * PANGO_SCALE)));
  pango_font_description_set_weight(fd, e.negrito ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(fd, e.italico ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, fd);
  pango_font_description_free(fd);
  // `texto` may end up viewing `seguro`, so `seguro` must live until the text is handed to pango.
  std::string seguro;
  if (PrecisaLimpar(texto)) {
    seguro = TextoSeguro(texto);
    texto = seguro;
  }
  std::string quebrado;
  // Long runs are broken only for a bounded, wrapping layout; single lines keep the text as given.
  if (largura > 0 && e.quebraLinha && QuebraSequencias(texto, quebrado, insercoes)) {
    seguro = std::move(quebrado);
    texto = seguro;
  }
  pango_layout_set_text(layout, texto.data(), static_cast<int>(texto.size()));
  // Only a positive factor other than 1 changes pango's line spacing.
  if (e.entrelinha != 1.0 && e.entrelinha > 0) pango_layout_set_line_spacing(layout, static_cast<float>(e.entrelinha));
  // A width is set only when the box is bounded and the style wraps or ellipsizes; otherwise the
  // layout is unbounded and Mostra places it in the box.
  if (largura > 0 && (e.quebraLinha || e.reticencias)) {
    pango_layout_set_width(layout, static_cast<int>(P(largura) * PANGO_SCALE));
    if (e.quebraLinha) {
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
      if (e.maxLinhas > 0) {
        // A negative height is a line count for pango: at most maxLinhas lines, the last ending in
        // an ellipsis.
        pango_layout_set_height(layout, -e.maxLinhas);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
      }
    } else {
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    switch (e.alinhamento) {
      case Alinhamento::Esquerda: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
      case Alinhamento::Centro: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
      case Alinhamento::Direita: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
      case Alinhamento::Justificado:
        // Justified lines are stretched to the width, while the last line stays left-aligned.
        pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
        pango_layout_set_justify(layout, TRUE);
        break;
    }
  } else if (e.alinhamento == Alinhamento::Centro) {
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  } else if (e.alinhamento == Alinhamento::Direita) {
    pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
  }
  return layout;
}

// The logical extents in pango units are turned into points and then millimetres, together with
// the line count.
Medida MedidaDe(PangoLayout* layout) {
  PangoRectangle logico;
  pango_layout_get_extents(layout, nullptr, &logico);
  return {Mm(static_cast<double>(logico.width) / PANGO_SCALE), Mm(static_cast<double>(logico.height) / PANGO_SCALE),
          pango_layout_get_line_count(layout)};
}

}  // namespace

std::string QuebraSequenciasLongas(std::string_view texto) {
  std::string r;
  // Without a long run the text comes back unchanged.
  return QuebraSequencias(texto, r, nullptr) ? r : std::string(texto);
}

std::string TextoMedido::Texto() const {
  // The text as laid out: cleaned, and with any zero-width spaces added for wrapping.
  return layout_ ? std::string(pango_layout_get_text(static_cast<PangoLayout*>(layout_.get()))) : std::string();
}

Retangulo Retangulo::Recuo(double d) const {
  // Shrinks the box by `d` on every side, with sizes clamped at 0: a box 10 mm wide with d = 2
  // becomes 6 mm wide.
  return {x + d, y + d, std::max(0.0, largura - 2 * d), std::max(0.0, altura - 2 * d)};
}

std::string TextoSeguro(std::string_view texto) {
  // glib replaces invalid UTF-8 sequences; the loop stops at the first NUL byte.
  gchar* valido = g_utf8_make_valid(texto.data(), static_cast<gssize>(texto.size()));
  std::string saida;
  saida.reserve(texto.size());
  for (const char* c = valido; *c; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    // CR LF becomes one LF and a lone CR becomes LF; reading c[1] stays inside the NUL-terminated
    // copy.
    if (u == '\r') {
      if (c[1] != '\n') saida.push_back('\n');
    } else if (u == '\n' || u == '\t' || (u >= 0x20 && u != 0x7F)) {
      saida.push_back(*c);
    }
  }
  g_free(valido);
  return saida;
}

// ---------------------------------------------------------------------------------------------
// Medidor

struct Medidor::Impl {
  // Each Medidor has its own context on the shared font map, released with it.
  PangoContext* ctx = NovoContexto();
  ~Impl() { g_object_unref(ctx); }
};

Medidor::Medidor() : FImpl(std::make_unique<Impl>()) {}
Medidor::~Medidor() = default;

Medida Medidor::Mede(std::string_view texto, const EstiloTexto& estilo, double largura) const {
  // The layout exists only for this measurement.
  LayoutDono l(MontaLayout(FImpl->ctx, texto, estilo, largura));
  return MedidaDe(l.l);
}

TextoMedido Medidor::Prepara(std::string_view texto, const EstiloTexto& estilo, double largura) const {
  TextoMedido t;
  PangoLayout* l = MontaLayout(FImpl->ctx, texto, estilo, largura);
  // The deleter releases the layout's reference when the last copy of the TextoMedido goes away,
  // so copies share one layout.
  t.layout_ = std::shared_ptr<void>(l, [](void* p) { g_object_unref(p); });
  t.medida_ = MedidaDe(l);
  t.estilo_ = estilo;
  t.largura_ = largura;
  return t;
}

// One unwrapped line of "Ág", a sample with an accented capital and a descender, gives the style's
// line height.
double Medidor::AlturaLinha(const EstiloTexto& estilo) const {
  EstiloTexto e = estilo;
  e.quebraLinha = false;
  return Mede("Ág", e, 0).altura;
}

std::size_t Medidor::CabeNaCaixa(std::string_view texto, const EstiloTexto& estilo, double largura,
                                 double altura) const {
  EstiloTexto e = estilo;
  // Every line is laid out, so the count of what fits depends only on the height given.
  e.maxLinhas = 0;
  std::vector<std::size_t> insercoes;
  LayoutDono l(MontaLayout(FImpl->ctx, texto, e, largura, &insercoes));
  // The height limit plus kFolga, in pango units, as the line extents are.
  const double limite = P(altura + kFolga) * PANGO_SCALE;
  PangoLayoutIter* it = pango_layout_get_iter(l.l);
  std::size_t cabe = 0;
  const char* base = pango_layout_get_text(l.l);
  const std::size_t total = std::strlen(base);
  do {
    PangoRectangle linha;
    pango_layout_iter_get_line_extents(it, nullptr, &linha);
    // Lines are checked top to bottom; the first whose bottom edge passes the limit ends the
    // count.
    if (linha.y + linha.height > limite) break;
    PangoLayoutLine* pl = pango_layout_iter_get_line_readonly(it);
    // The offset in the layout's text just past this line.
    cabe = static_cast<std::size_t>(pl->start_index + pl->length);
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  // Past the last line that fits: include its line break, so the rest starts at a new line.
  if (cabe < total && base[cabe] == '\n') ++cabe;
  cabe = std::min(cabe, total);
  // An offset of the text given: without the zero-width spaces added before it.
  const auto antes = std::lower_bound(insercoes.begin(), insercoes.end(), cabe) - insercoes.begin();
  // If the inserted spaces were at offsets 4 and 11 and 14 bytes fit, both came before the end: 14
  // - 2*3 = 8 bytes of the original text.
  return cabe - static_cast<std::size_t>(antes) * kEspacoZero.size();
}

// ---------------------------------------------------------------------------------------------
// DocumentoPdf

struct DocumentoPdf::Impl {
  Medidor medidor;
  // Destination of the PDF bytes: concluded by a successful Fecha, discarded otherwise.
  platform::SubstituicaoAtomica arquivo;
  // The surface and its context are created by Abre and released by Libera.
  cairo_surface_t* superficie = nullptr;
  cairo_t* cr = nullptr;
  // The first failure only; Falha ignores any later one.
  std::string erro;
  bool aberto = false;
  // Pages started with NovaPagina; drawing needs at least one.
  int paginas = 0;
  // Size and margins of the current page, which AreaUtil uses.
  TamanhoPagina tamanho;
  Margens margens;

  // Drawing calls do something only between Abre and Fecha, with no error and a page started.
  bool Ativo() const { return aberto && erro.empty() && paginas > 0; }
  void Falha(std::string texto) {
    if (erro.empty()) erro = std::move(texto);
  }
  // The context is destroyed before its surface, and both pointers are nulled, so a second call
  // does nothing.
  void Libera() {
    if (cr) cairo_destroy(cr);
    if (superficie) cairo_surface_destroy(superficie);
    cr = nullptr;
    superficie = nullptr;
  }
  // cairo hands over many small pieces: they reach the file in blocks.
  std::string buffer;
  static constexpr std::size_t kBloco = 256 * 1024;
  bool Descarrega() {
    if (buffer.empty()) return true;
    // The file's Escreve reports success with a false value. The buffer is cleared even after a
    // failure.
    const bool ok = !arquivo.Escreve(buffer);
    buffer.clear();
    if (!ok) Falha("falha de gravação do PDF");
    return ok;
  }
  // cairo's write callback; the closure is this Impl. A write error puts the surface into an error
  // state that Fecha reports.
  static cairo_status_t Escreve(void* fechamento, const unsigned char* dados, unsigned int tamanho) {
    auto* impl = static_cast<Impl*>(fechamento);
    impl->buffer.append(reinterpret_cast<const char*>(dados), tamanho);
    if (impl->buffer.size() >= kBloco && !impl->Descarrega()) return CAIRO_STATUS_WRITE_ERROR;
    return CAIRO_STATUS_SUCCESS;
  }
  void Cor(const render::Cor& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }
  // Draws a laid-out text in the box: alignment, vertical position, clipping when it overflows.
  Medida Mostra(const Retangulo& caixa, PangoLayout* l, const Medida& m, const EstiloTexto& estilo) {
    double x = caixa.x, y = caixa.y;
    // Without a layout width pango does not align the block in the box: do it here.
    if (pango_layout_get_width(l) < 0) {
      if (estilo.alinhamento == Alinhamento::Centro) x += (caixa.largura - m.largura) / 2;
      else if (estilo.alinhamento == Alinhamento::Direita) x += caixa.largura - m.largura;
    }
    // Top alignment leaves y at the box's top edge.
    if (estilo.vertical == AlinhamentoVertical::Meio) y += (caixa.altura - m.altura) / 2;
    else if (estilo.vertical == AlinhamentoVertical::Base) y += caixa.altura - m.altura;
    // Text more than kFolga larger than the box is clipped to it, inside a save and restore so the
    // clip ends with this text.
    const bool transborda = m.largura > caixa.largura + kFolga || m.altura > caixa.altura + kFolga;
    if (transborda) {
      cairo_save(cr);
      cairo_rectangle(cr, P(caixa.x), P(caixa.y), P(caixa.largura), P(caixa.altura));
      cairo_clip(cr);
    }
    Cor(estilo.cor);
    cairo_move_to(cr, P(x), P(y));
    pango_cairo_show_layout(cr, l);
    if (transborda) cairo_restore(cr);
    return m;
  }
  // cairo keeps the dash state between strokes, so a solid line resets it explicitly.
  void Traco(const EstiloLinha& e) {
    Cor(e.cor);
    cairo_set_line_width(cr, P(e.espessura));
    if (e.tracejada) {
      // Dashes of 1 mm with gaps of 0.6 mm.
      const double trecos[] = {P(1.0), P(0.6)};
      cairo_set_dash(cr, trecos, 2, 0);
    } else {
      cairo_set_dash(cr, nullptr, 0, 0);
    }
  }
};

DocumentoPdf::DocumentoPdf() : FImpl(std::make_unique<Impl>()) {}
DocumentoPdf::~DocumentoPdf() {
  // A document not closed with Fecha has its file discarded here.
  FImpl->Libera();
  FImpl->arquivo.Descarta();
}

const Medidor& DocumentoPdf::Medidas() const { return FImpl->medidor; }
const std::string& DocumentoPdf::Erro() const { return FImpl->erro; }
int DocumentoPdf::Paginas() const { return FImpl->paginas; }
TamanhoPagina DocumentoPdf::Tamanho() const { return FImpl->tamanho; }

// The page minus its margins, clamped at 0: an A4 page 210 mm wide with 10 mm side margins gives
// 190 mm.
Retangulo DocumentoPdf::AreaUtil() const {
  const auto& t = FImpl->tamanho;
  const auto& m = FImpl->margens;
  return {m.esquerda, m.superior, std::max(0.0, t.largura - m.esquerda - m.direita),
          std::max(0.0, t.altura - m.superior - m.inferior)};
}

bool DocumentoPdf::Abre(const std::string& arquivo, const Metadados& metadados) {
  Impl& d = *FImpl;
  // The error recorded here also stops drawing on the document already open.
  if (d.aberto) {
    d.Falha("documento já aberto");
    return false;
  }
  std::error_code ec;
  // symlink_status looks at a link itself, so only a real folder is refused here.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(arquivo, ec))) {
    d.Falha(arquivo + " é uma pasta");
    return false;
  }
  std::filesystem::remove(arquivo, ec);  // a link is removed, never followed
  if (ec) {
    d.Falha("não foi possível apagar " + arquivo + ": " + ec.message());
    return false;
  }
  // A non-zero error code means the file could not be created.
  if ((ec = d.arquivo.Abre(arquivo, 0644))) {
    d.Falha("não foi possível criar " + arquivo + ": " + ec.message());
    return false;
  }
  // A4 is only the initial size; each NovaPagina sets its own. The stream writes through Escreve
  // with this Impl, which stays in place behind the unique_ptr.
  d.superficie = cairo_pdf_surface_create_for_stream(&Impl::Escreve, &d, P(210), P(297));
  if (cairo_surface_status(d.superficie) != CAIRO_STATUS_SUCCESS) {
    d.Falha(std::string("cairo: ") + cairo_status_to_string(cairo_surface_status(d.superficie)));
    d.Libera();
    d.arquivo.Descarta();
    return false;
  }
  const std::string data =
      metadados.data.empty() ? FormataDataHora("yyyy-MM-dd\"T\"hh:nn:ss", Agora()) : metadados.data;
  // Metadata is cleaned like drawn text, and empty fields are left out; the creation date is
  // always set.
  const std::string titulo = TextoSeguro(metadados.titulo), autor = TextoSeguro(metadados.autor),
                    assunto = TextoSeguro(metadados.assunto), criador = TextoSeguro(metadados.criador);
  if (!titulo.empty()) cairo_pdf_surface_set_metadata(d.superficie, CAIRO_PDF_METADATA_TITLE, titulo.c_str());
  if (!autor.empty()) cairo_pdf_surface_set_metadata(d.superficie, CAIRO_PDF_METADATA_AUTHOR, autor.c_str());
  if (!assunto.empty()) cairo_pdf_surface_set_metadata(d.superficie, CAIRO_PDF_METADATA_SUBJECT, assunto.c_str());
  if (!criador.empty()) cairo_pdf_surface_set_metadata(d.superficie, CAIRO_PDF_METADATA_CREATOR, criador.c_str());
  cairo_pdf_surface_set_metadata(d.superficie, CAIRO_PDF_METADATA_CREATE_DATE, data.c_str());
  d.cr = cairo_create(d.superficie);
  d.aberto = true;
  return true;
}

// The first call only sets the size; later ones first emit the previous page. The size is set
// before anything is drawn on the new page.
void DocumentoPdf::NovaPagina(TamanhoPagina tamanho, Margens margens) {
  Impl& d = *FImpl;
  if (!d.aberto || !d.erro.empty()) return;
  if (d.paginas > 0) cairo_show_page(d.cr);
  cairo_pdf_surface_set_size(d.superficie, P(tamanho.largura), P(tamanho.altura));
  d.tamanho = tamanho;
  d.margens = margens;
  ++d.paginas;
}

// An empty text draws nothing and returns a zero measure.
Medida DocumentoPdf::Texto(const Retangulo& caixa, std::string_view texto, const EstiloTexto& estilo) {
  Impl& d = *FImpl;
  if (!d.Ativo() || texto.empty()) return {};
  LayoutDono l(MontaLayout(d.medidor.FImpl->ctx, texto, estilo, caixa.largura));
  return d.Mostra(caixa, l.l, MedidaDe(l.l), estilo);
}

// The prepared layout keeps the width and style it was measured with in Prepara; only the box
// position and height are used here.
Medida DocumentoPdf::Texto(const Retangulo& caixa, const TextoMedido& texto) {
  Impl& d = *FImpl;
  if (!d.Ativo() || texto.Vazio()) return {};
  return d.Mostra(caixa, static_cast<PangoLayout*>(texto.layout_.get()), texto.medida_, texto.estilo_);
}

// Draws one unbounded layout with its centre at (cx, cy), turned by `graus`. Wrapping and ellipsis
// are off, but newlines in the text still start new lines.
void DocumentoPdf::TextoGirado(double cx, double cy, double graus, std::string_view texto, const EstiloTexto& estilo) {
  Impl& d = *FImpl;
  if (!d.Ativo() || texto.empty()) return;
  EstiloTexto e = estilo;
  e.quebraLinha = false;
  e.reticencias = false;
  LayoutDono l(MontaLayout(d.medidor.FImpl->ctx, texto, e, 0));
  const Medida m = MedidaDe(l.l);
  cairo_save(d.cr);
  cairo_translate(d.cr, P(cx), P(cy));
  // In cairo's downward-y space a positive angle turns clockwise, so the negation makes positive
  // degrees turn counterclockwise on the page.
  cairo_rotate(d.cr, -graus * M_PI / 180.0);
  d.Cor(e.cor);
  // Moving back by half the extents puts the centre of the text at the rotation point.
  cairo_move_to(d.cr, -P(m.largura) / 2, -P(m.altura) / 2);
  pango_cairo_show_layout(d.cr, l.l);
  cairo_restore(d.cr);
}

void DocumentoPdf::Linha(double x1, double y1, double x2, double y2, const EstiloLinha& estilo) {
  Impl& d = *FImpl;
  if (!d.Ativo()) return;
  d.Traco(estilo);
  cairo_move_to(d.cr, P(x1), P(y1));
  cairo_line_to(d.cr, P(x2), P(y2));
  cairo_stroke(d.cr);
}

void DocumentoPdf::Moldura(const Retangulo& r, const EstiloLinha& estilo, double raio) {
  Impl& d = *FImpl;
  if (!d.Ativo()) return;
  d.Traco(estilo);
  if (raio <= 0) {
    cairo_rectangle(d.cr, P(r.x), P(r.y), P(r.largura), P(r.altura));
  } else {
    // The radius is capped at half the smaller side: a 10 by 4 mm box with radius 3 gets 2.
    const double rr = P(std::min({raio, r.largura / 2, r.altura / 2}));
    const double x = P(r.x), y = P(r.y), w = P(r.largura), h = P(r.altura);
    cairo_new_sub_path(d.cr);
    // Corners are traced clockwise from the top right; close_path joins the last arc to the first.
    cairo_arc(d.cr, x + w - rr, y + rr, rr, -M_PI / 2, 0);
    cairo_arc(d.cr, x + w - rr, y + h - rr, rr, 0, M_PI / 2);
    cairo_arc(d.cr, x + rr, y + h - rr, rr, M_PI / 2, M_PI);
    cairo_arc(d.cr, x + rr, y + rr, rr, M_PI, 3 * M_PI / 2);
    cairo_close_path(d.cr);
  }
  cairo_stroke(d.cr);
}

void DocumentoPdf::Caixa(const Retangulo& r, render::Cor cor) {
  Impl& d = *FImpl;
  if (!d.Ativo()) return;
  d.Cor(cor);
  cairo_rectangle(d.cr, P(r.x), P(r.y), P(r.largura), P(r.altura));
  cairo_fill(d.cr);
}

void DocumentoPdf::Desenha(const Imagem& imagem, const Retangulo& caixa, bool proporcional) {
  Impl& d = *FImpl;
  // An empty image or box draws nothing.
  if (!d.Ativo() || imagem.Largura() <= 0 || imagem.Altura() <= 0 || caixa.largura <= 0 || caixa.altura <= 0) return;
  // cairo reads the pixels; it does not write them.
  auto* dados = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(imagem.Pixels().data()));
  cairo_surface_t* s = cairo_image_surface_create_for_data(dados, CAIRO_FORMAT_ARGB32, imagem.Largura(),
                                                           imagem.Altura(), imagem.Largura() * 4);
  // Scales from pixels to points on each axis separately, so the image fills the box.
  double sx = P(caixa.largura) / imagem.Largura(), sy = P(caixa.altura) / imagem.Altura();
  double x = P(caixa.x), y = P(caixa.y);
  if (proporcional) {
    // The smaller scale keeps the aspect ratio, and the image is centred on the other axis. A
    // 200×200 pixel image in a 100×50 mm box is drawn 50 mm wide, starting 25 mm in.
    const double s1 = std::min(sx, sy);
    x += (P(caixa.largura) - s1 * imagem.Largura()) / 2;
    y += (P(caixa.altura) - s1 * imagem.Altura()) / 2;
    sx = sy = s1;
  }
  cairo_save(d.cr);
  cairo_translate(d.cr, x, y);
  cairo_scale(d.cr, sx, sy);
  cairo_set_source_surface(d.cr, s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(d.cr), CAIRO_FILTER_GOOD);
  cairo_rectangle(d.cr, 0, 0, imagem.Largura(), imagem.Altura());
  cairo_fill(d.cr);
  cairo_restore(d.cr);
  cairo_surface_destroy(s);
}

bool DocumentoPdf::CodigoBarras128C(const Retangulo& caixa, std::string_view digitos) {
  Impl& d = *FImpl;
  // Invalid digits are reported even when the document cannot draw.
  const auto larguras = Code128C(digitos);
  if (!larguras) return false;
  if (!d.Ativo()) return true;
  int modulos = 0;
  for (int w : *larguras) modulos += w;
  // Each width is its module count times the box width divided by the sum of all counts, so the
  // symbol spans the box exactly.
  const double modulo = P(caixa.largura) / modulos;
  double x = P(caixa.x);
  d.Cor(kPreto);
  for (std::size_t i = 0; i < larguras->size(); ++i) {
    const double w = (*larguras)[i] * modulo;
    // Even positions are bars, since the sequence starts with one; spaces only move x. All the
    // bars are filled at once.
    if (i % 2 == 0) cairo_rectangle(d.cr, x, P(caixa.y), w, P(caixa.altura));
    x += w;
  }
  cairo_fill(d.cr);
  return true;
}

bool DocumentoPdf::QrCode(const Retangulo& caixa, std::string_view texto) {
  Impl& d = *FImpl;
  // Longer texts are refused before encoding.
  if (texto.size() > 4096) return false;  // beyond any QR symbol
  int lado = 0;
  const auto matriz = MatrizQr(texto, lado);
  if (!matriz) return false;
  if (!d.Ativo()) return true;
  const int total = lado + 8;  // quiet zone of 4 modules on each side
  // Square modules sized to the smaller side, with the symbol centred. For lado 21 (total 29) in a
  // 29×40 mm box, each module is 1 mm and the top starts at 5.5 + 4 mm.
  const double modulo = std::min(P(caixa.largura), P(caixa.altura)) / total;
  const double x0 = P(caixa.x) + (P(caixa.largura) - modulo * total) / 2 + 4 * modulo;
  const double y0 = P(caixa.y) + (P(caixa.altura) - modulo * total) / 2 + 4 * modulo;
  d.Cor(kPreto);
  for (int y = 0; y < lado; ++y) {
    int x = 0;
    while (x < lado) {
      // Consecutive dark modules of a row become one rectangle, and a single fill draws them all.
      if (!(*matriz)[static_cast<std::size_t>(y) * lado + x]) {
        ++x;
        continue;
      }
      int fim = x;
      while (fim < lado && (*matriz)[static_cast<std::size_t>(y) * lado + fim]) ++fim;
      cairo_rectangle(d.cr, x0 + x * modulo, y0 + y * modulo, (fim - x) * modulo, modulo);
      x = fim;
    }
  }
  cairo_fill(d.cr);
  return true;
}

bool DocumentoPdf::Fecha() {
  Impl& d = *FImpl;
  if (!d.aberto) {
    d.Falha("documento não aberto");
    return false;
  }
  // The document counts as closed from here, even when this call fails.
  d.aberto = false;
  if (d.erro.empty() && d.paginas == 0) d.Falha("documento sem páginas");
  if (d.cr && d.erro.empty()) {
    // The last page is emitted only when no error is pending.
    cairo_show_page(d.cr);
    if (cairo_status(d.cr) != CAIRO_STATUS_SUCCESS) d.Falha(std::string("cairo: ") + cairo_status_to_string(cairo_status(d.cr)));
  }
  if (d.superficie) {
    // Finishing writes the rest of the PDF through Escreve; a write failure shows in the surface
    // status.
    cairo_surface_finish(d.superficie);
    if (cairo_surface_status(d.superficie) != CAIRO_STATUS_SUCCESS)
      d.Falha(std::string("cairo: ") + cairo_status_to_string(cairo_surface_status(d.superficie)));
  }
  d.Libera();
  // The tail smaller than kBloco is written only when nothing failed before.
  if (d.erro.empty()) d.Descarrega();
  if (!d.erro.empty()) {
    d.arquivo.Descarta();
    return false;
  }
  // Concluding can still fail, and then the file is discarded as well.
  if (auto ec = d.arquivo.Conclui()) {
    d.Falha("não foi possível concluir o PDF: " + ec.message());
    d.arquivo.Descarta();
    return false;
  }
  return true;
}

}  // namespace tolvik::render
