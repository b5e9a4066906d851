// PDF documents drawn with cairo and pango: pages of a given size, text runs measured with the
// project's fonts, lines, frames, filled boxes, images, Code-128C barcodes and QR codes.
// Every length is in millimetres, measured from the top-left corner of the page; font sizes are
// in points. Texts are plain UTF-8 (never markup); invalid sequences are replaced, control
// characters other than line feed and tab are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "render/Imagem.h"

namespace tolvik::render {

inline constexpr double kPontosPorMm = 72.0 / 25.4;

struct Cor {
  double r = 0, g = 0, b = 0;  // 0 to 1
  static constexpr Cor Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r / 255.0, g / 255.0, b / 255.0}; }
  static constexpr Cor Cinza(double nivel) { return {nivel, nivel, nivel}; }
};
inline constexpr Cor kPreto{0, 0, 0};
inline constexpr Cor kBranco{1, 1, 1};

struct Retangulo {
  double x = 0, y = 0, largura = 0, altura = 0;
  double Direita() const { return x + largura; }
  double Base() const { return y + altura; }
  // The rectangle shrunk by `d` on every side (never below zero size).
  Retangulo Recuo(double d) const;
};

struct TamanhoPagina {
  double largura = 210, altura = 297;
  static constexpr TamanhoPagina A4() { return {210, 297}; }
  static constexpr TamanhoPagina A4Paisagem() { return {297, 210}; }
  // A roll of thermal paper: 80 mm wide, as long as the document needs.
  static constexpr TamanhoPagina Bobina80(double altura) { return {80, altura}; }
};

struct Margens {
  double esquerda = 10, superior = 10, direita = 10, inferior = 10;
};

enum class Alinhamento { Esquerda, Centro, Direita, Justificado };
enum class AlinhamentoVertical { Topo, Meio, Base };

struct EstiloTexto {
  std::string familia = "Liberation Sans";  // any family of fonts.conf; "Arial" maps to Liberation Sans
  double tamanho = 8;                       // points
  bool negrito = false;
  bool italico = false;
  Cor cor = kPreto;
  Alinhamento alinhamento = Alinhamento::Esquerda;
  AlinhamentoVertical vertical = AlinhamentoVertical::Topo;
  bool quebraLinha = true;   // wrap at words (long words are broken) to the box width
  bool reticencias = false;  // without wrapping: a line wider than the box ends in "…"
  int maxLinhas = 0;         // more than 0: lines beyond this are not drawn (the last ends in "…")
  double entrelinha = 1.0;   // line spacing factor
};

struct Medida {
  double largura = 0, altura = 0;  // mm, of the laid-out text
  int linhas = 0;
};

struct EstiloLinha {
  double espessura = 0.2;  // mm
  Cor cor = kPreto;
  bool tracejada = false;
};

struct Metadados {
  std::string titulo, autor, assunto, criador;
  std::string data;  // ISO 8601 "YYYY-MM-DDThh:mm:ss"; empty: now
};

// Plain UTF-8 as drawn: invalid sequences replaced by U+FFFD, control characters other than
// line feed and tab removed, CR LF and CR turned into LF.
std::string TextoSeguro(std::string_view texto);

// Longest run of characters without a break opportunity (space, tab, line feed, zero-width space)
// that a wrapped text is laid out with. pango looks over the whole of such a run for every line it
// breaks inside it, so its time grows with the square of the run; a longer run gets a zero-width
// space (U+200B, not drawn) after every this many characters and the work stays linear.
inline constexpr std::size_t kSequenciaMaximaSemQuebra = 256;

// `texto` with a zero-width space after every kSequenciaMaximaSemQuebra characters of a run
// without a break opportunity (never before a combining mark); `texto` itself when it has no such
// run.
std::string QuebraSequenciasLongas(std::string_view texto);

// A text laid out once for a width: measured, then drawn by DocumentoPdf::Texto without laying
// it out again (tables measure every cell to size their rows). Copies share the layout.
class TextoMedido {
 public:
  TextoMedido() = default;
  const Medida& Tamanho() const { return medida_; }
  bool Vazio() const { return !layout_; }
  // The text as laid out: made safe (TextoSeguro) and, when wrapped, with long runs broken.
  std::string Texto() const;

 private:
  friend class Medidor;
  friend class DocumentoPdf;
  std::shared_ptr<void> layout_;
  Medida medida_;
  EstiloTexto estilo_;
  double largura_ = 0;
};

// Measures texts with the same fonts and settings the documents draw them with.
class Medidor {
 public:
  Medidor();
  ~Medidor();
  Medidor(const Medidor&) = delete;
  Medidor& operator=(const Medidor&) = delete;

  // Size of the text laid out in a box `largura` wide (0: no width limit, one line per LF).
  Medida Mede(std::string_view texto, const EstiloTexto& estilo, double largura) const;
  // The text laid out for a box `largura` wide, ready to draw (in a document of this measurer's
  // or any other's: the fonts are the same).
  TextoMedido Prepara(std::string_view texto, const EstiloTexto& estilo, double largura) const;
  // Height of one line of the style.
  double AlturaLinha(const EstiloTexto& estilo) const;
  // How many bytes from the start of `texto` fit, as whole lines, in a box of `largura` x `altura`
  // (for continuing a long text on the next page); texto.size() when all of it fits.
  std::size_t CabeNaCaixa(std::string_view texto, const EstiloTexto& estilo, double largura, double altura) const;

 private:
  friend class DocumentoPdf;
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

// One PDF file being written. The file is deleted when the document is opened and appears
// complete (atomically) only when Fecha succeeds; a document abandoned or failed leaves no file.
// Drawing calls before Abre or after a failure do nothing; Fecha reports the first failure.
class DocumentoPdf {
 public:
  DocumentoPdf();
  ~DocumentoPdf();
  DocumentoPdf(const DocumentoPdf&) = delete;
  DocumentoPdf& operator=(const DocumentoPdf&) = delete;

  // Deletes `arquivo` and starts the document (no page yet); a folder of that name is refused.
  // False with Erro() on failure.
  bool Abre(const std::string& arquivo, const Metadados& metadados);
  // Starts a page (ends the current one).
  void NovaPagina(TamanhoPagina tamanho, Margens margens = {});
  int Paginas() const;
  TamanhoPagina Tamanho() const;
  // The page inside its margins.
  Retangulo AreaUtil() const;

  // Draws the text in the box with the style's alignment; clipped to the box. Returns the
  // measured size of the laid-out text.
  Medida Texto(const Retangulo& caixa, std::string_view texto, const EstiloTexto& estilo);
  // A prepared text in a box as wide as it was prepared for (the style's alignments apply).
  Medida Texto(const Retangulo& caixa, const TextoMedido& texto);
  // One line of text centred on (cx, cy), turned by `graus` counter-clockwise (watermarks).
  void TextoGirado(double cx, double cy, double graus, std::string_view texto, const EstiloTexto& estilo);
  void Linha(double x1, double y1, double x2, double y2, const EstiloLinha& estilo = {});
  void Moldura(const Retangulo& r, const EstiloLinha& estilo = {}, double raio = 0);
  void Caixa(const Retangulo& r, Cor cor);
  // The image scaled into the box (keeping its proportions, centred, when `proporcional`).
  void Desenha(const Imagem& imagem, const Retangulo& caixa, bool proporcional = true);
  // Code-128 in set C of an even count of digits, bars filling the box's width. False (nothing
  // drawn) for other texts.
  bool CodigoBarras128C(const Retangulo& caixa, std::string_view digitos);
  // QR code (error correction M) as large as fits the box, centred, with a quiet zone of its
  // own. False when the text cannot be encoded.
  bool QrCode(const Retangulo& caixa, std::string_view texto);

  // Ends the document and writes the file. False with Erro() when anything failed.
  bool Fecha();
  const std::string& Erro() const;

  const Medidor& Medidas() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

}  // namespace tolvik::render
