/*
 * Decodes BMP and PNG bytes into premultiplied ARGB pixels stored top row first. DeArquivo reads a
 * whole file once its size is within kBytesMaximoImagem and hands the bytes to DeBytes. DeBytes
 * picks the decoder by signature: "BM" goes to the hand-written BMP decoder, and the PNG signature
 * goes to cairo once the IHDR dimensions pass DimensoesValidas. Every failure writes its reason
 * through Falha into the caller's optional string and yields nullopt, or false inside the BMP
 * decoder.
 */
#include "render/Imagem.h"

#include <cairo.h>

#include <cstring>

#include "platform/Arquivos.h"

namespace tolvik::render {

namespace {

// Sets the message only when the caller asked for one. Callers pair it with their failure value
// through the comma operator, as in return Falha(erro, ...), false.
void Falha(std::string* erro, const std::string& texto) {
  if (erro) *erro = texto;
}

// Little-endian reads, the byte order BMP uses. The bytes at p + 1 (p + 3 for Le32) must lie
// inside b, which the decoder checks before reading.
std::uint32_t Le16(std::string_view b, std::size_t p) {
  return static_cast<std::uint8_t>(b[p]) | (static_cast<std::uint8_t>(b[p + 1]) << 8);
}
std::uint32_t Le32(std::string_view b, std::size_t p) {
  return Le16(b, p) | (Le16(b, p + 2) << 16);
}
// Big-endian, the byte order of the width and height in a PNG IHDR chunk.
std::uint32_t Le32Grande(std::string_view b, std::size_t p) {
  return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[p])) << 24) |
         (static_cast<std::uint8_t>(b[p + 1]) << 16) | (static_cast<std::uint8_t>(b[p + 2]) << 8) |
         static_cast<std::uint8_t>(b[p + 3]);
}

// Scales each colour channel by alpha, rounding to nearest. With a = 128 and r = 255: (255 * 128 +
// 127) / 255 = 128. An alpha of 255 leaves the channel unchanged; an alpha of 0 makes it 0.
std::uint32_t Argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  // premultiplied
  r = (r * a + 127) / 255;
  g = (g * a + 127) / 255;
  b = (b * a + 127) / 255;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// The signed 64-bit parameters hold a negative BMP width or height and any unsigned 32-bit PNG
// value without wrapping, so all of them are rejected.
bool DimensoesValidas(std::int64_t w, std::int64_t h) {
  return w > 0 && h > 0 && w <= kLadoMaximoImagem && h <= kLadoMaximoImagem;
}

}  // namespace

// BMP: file header (14 bytes), an info header of 40, 108 or 124 bytes, palette, pixel rows
// bottom-up (top-down with a negative height), each padded to 4 bytes.
static bool DecodificaBmp(std::string_view b, std::string* erro, int& largura, int& altura,
                                           std::vector<std::uint32_t>& pixels) {
  // 54 bytes cover the 14-byte file header and the 40-byte info header, so every fixed field read
  // below exists.
  if (b.size() < 54) return Falha(erro, "BMP truncado"), false;
  const std::uint32_t inicioPixels = Le32(b, 10);
  const std::uint32_t tamanhoInfo = Le32(b, 14);
  if (tamanhoInfo != 40 && tamanhoInfo != 108 && tamanhoInfo != 124)
    return Falha(erro, "BMP com cabeçalho não suportado"), false;
  if (14 + static_cast<std::uint64_t>(tamanhoInfo) > b.size()) return Falha(erro, "BMP truncado"), false;
  const std::int32_t w = static_cast<std::int32_t>(Le32(b, 18));
  const std::int32_t hBruto = static_cast<std::int32_t>(Le32(b, 22));
  const bool deCimaParaBaixo = hBruto < 0;
  // A stored height of -100 gives h = 100 rows, read top-down. Widening to 64 bits keeps the
  // negation of INT32_MIN from overflowing.
  const std::int64_t h = deCimaParaBaixo ? -static_cast<std::int64_t>(hBruto) : hBruto;
  const std::uint32_t bits = Le16(b, 28);
  const std::uint32_t compressao = Le32(b, 30);
  std::uint32_t cores = Le32(b, 46);
  if (!DimensoesValidas(w, h)) return Falha(erro, "BMP com dimensões fora dos limites"), false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    return Falha(erro, "BMP de " + std::to_string(bits) + " bits não suportado"), false;
  // BI_RGB; BI_BITFIELDS only for 32 bits with the usual masks.
  if (compressao != 0 && !(compressao == 3 && bits == 32)) return Falha(erro, "BMP comprimido não suportado"), false;
  // BI_BITFIELDS: the masks follow the 40-byte header; only the usual BGRA order.
  if (compressao == 3 &&
      (b.size() < 66 || Le32(b, 54) != 0x00FF0000u || Le32(b, 58) != 0x0000FF00u || Le32(b, 62) != 0x000000FFu))
    return Falha(erro, "BMP com máscaras de cor não suportadas"), false;
  std::vector<std::uint32_t> paleta;
  if (bits <= 8) {
    const std::uint32_t maximo = 1u << bits;
    // A colour count of 0, or one above 2^bits, means the full table: an 8-bit file stating 0
    // colours gets 256 entries.
    if (cores == 0 || cores > maximo) cores = maximo;
    const std::uint64_t inicioPaleta = 14 + static_cast<std::uint64_t>(tamanhoInfo);
    if (inicioPaleta + 4ull * cores > b.size()) return Falha(erro, "BMP truncado"), false;
    for (std::uint32_t i = 0; i < cores; ++i) {
      const std::size_t p = inicioPaleta + 4 * i;
      // Each palette entry is blue, green, red, reserved; every entry is made opaque.
      paleta.push_back(Argb(255, static_cast<std::uint8_t>(b[p + 2]), static_cast<std::uint8_t>(b[p + 1]),
                            static_cast<std::uint8_t>(b[p])));
    }
  }
  // Row size in bytes, rounded up to a multiple of 4. For 3 pixels of 24 bits: (72 + 31) / 32 * 4
  // = 12 bytes, of which 9 are pixels and 3 are padding.
  const std::uint64_t linha = ((static_cast<std::uint64_t>(w) * bits + 31) / 32) * 4;
  // Checks the whole pixel area once, so the reads in the loops below need no bounds checks of
  // their own.
  if (inicioPixels + linha * h > b.size()) return Falha(erro, "BMP truncado"), false;
  // 32-bit files whose alpha is zero everywhere are opaque (the usual case of BI_RGB).
  bool temAlfa = false;
  if (bits == 32) {
    for (std::int64_t y = 0; y < h && !temAlfa; ++y)
      for (std::int64_t x = 0; x < w; ++x)
        if (b[inicioPixels + y * linha + 4 * x + 3] != 0) {
          temAlfa = true;
          break;
        }
  }
  largura = w;
  altura = static_cast<int>(h);
  pixels.assign(static_cast<std::size_t>(w) * h, 0);
  for (std::int64_t y = 0; y < h; ++y) {
    // For bottom-up files, output row y comes from file row h - 1 - y, so pixels always end up top
    // row first.
    const std::size_t origem = inicioPixels + (deCimaParaBaixo ? y : h - 1 - y) * linha;
    std::uint32_t* destino = pixels.data() + y * w;
    for (std::int64_t x = 0; x < w; ++x) {
      std::uint32_t px = 0;
      if (bits == 24 || bits == 32) {
        const std::size_t p = origem + x * (bits / 8);
        const std::uint32_t a = (bits == 32 && temAlfa) ? static_cast<std::uint8_t>(b[p + 3]) : 255;
        px = Argb(a, static_cast<std::uint8_t>(b[p + 2]), static_cast<std::uint8_t>(b[p + 1]),
                  static_cast<std::uint8_t>(b[p]));
      } else {
        // Packed indices keep the leftmost pixel in the highest bits. With 4 bits, x = 2 is bit 8
        // of the row: byte 1, shifted by 8 - 4 - 0 = 4, giving the high nibble. x = 3 is bit 12:
        // byte 1, shift 0, the low nibble.
        const std::uint64_t bit = static_cast<std::uint64_t>(x) * bits;
        const std::uint8_t byte = static_cast<std::uint8_t>(b[origem + bit / 8]);
        const std::uint32_t indice = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // An index beyond a short palette becomes opaque black instead of reading outside the
        // table.
        px = indice < paleta.size() ? paleta[indice] : Argb(255, 0, 0, 0);
      }
      destino[x] = px;
    }
  }
  return true;
}

namespace {
// Read cursor over the caller's bytes for cairo's PNG stream callback. LePng hands out consecutive
// chunks and fails the read once fewer bytes remain than were requested.
struct LeituraPng {
  std::string_view dados;
  std::size_t posicao = 0;
};
cairo_status_t LePng(void* fechamento, unsigned char* destino, unsigned int tamanho) {
  auto* l = static_cast<LeituraPng*>(fechamento);
  if (l->dados.size() - l->posicao < tamanho) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(destino, l->dados.data() + l->posicao, tamanho);
  l->posicao += tamanho;
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

std::optional<Imagem> Imagem::DeBytes(std::string_view bytes, std::string* erro) {
  if (bytes.size() > kBytesMaximoImagem) return Falha(erro, "imagem maior que o limite"), std::nullopt;
  Imagem img;
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    if (!DecodificaBmp(bytes, erro, img.largura_, img.altura_, img.pixels_)) return std::nullopt;
    return img;
  }
  static constexpr char kAssinaturaPng[] = "\x89PNG\r\n\x1a\n";
  // 24 bytes reach the end of IHDR's height field: 8 of signature, 4 of chunk length, 4 of type, 4
  // of width and 4 of height.
  if (bytes.size() >= 24 && bytes.substr(0, 8) == std::string_view(kAssinaturaPng, 8)) {
    // IHDR is the first chunk: check the size before libpng allocates anything.
    if (bytes.substr(12, 4) != "IHDR") return Falha(erro, "PNG sem IHDR"), std::nullopt;
    if (!DimensoesValidas(Le32Grande(bytes, 16), Le32Grande(bytes, 20)))
      return Falha(erro, "PNG com dimensões fora dos limites"), std::nullopt;
    LeituraPng leitura{bytes};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(LePng, &leitura);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      Falha(erro, std::string("PNG inválido: ") + cairo_status_to_string(cairo_surface_status(s)));
      cairo_surface_destroy(s);
      return std::nullopt;
    }
    // Flushes pending drawing so the surface memory read directly below is complete.
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int passo = cairo_image_surface_get_stride(s);
    const cairo_format_t formato = cairo_image_surface_get_format(s);
    const unsigned char* dados = cairo_image_surface_get_data(s);
    img.largura_ = w;
    img.altura_ = h;
    img.pixels_.resize(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::uint32_t px = 0;
        // cairo's ARGB32 is already premultiplied 32-bit pixels in native order, the same layout
        // as Imagem, so it is copied as is. RGB24 leaves the top byte unused, so alpha is forced
        // to opaque.
        if (formato == CAIRO_FORMAT_ARGB32 || formato == CAIRO_FORMAT_RGB24) {
          std::memcpy(&px, dados + y * passo + 4 * x, 4);
          if (formato == CAIRO_FORMAT_RGB24) px |= 0xFF000000u;
        } else if (formato == CAIRO_FORMAT_A8) {
          // A8 keeps only alpha; the colour is black, which stays 0 after premultiplication.
          px = static_cast<std::uint32_t>(dados[y * passo + x]) << 24;
        } else {
          // Any other surface format yields opaque black pixels.
          px = 0xFF000000u;
        }
        img.pixels_[static_cast<std::size_t>(y) * w + x] = px;
      }
    }
    cairo_surface_destroy(s);
    return img;
  }
  Falha(erro, "formato de imagem não reconhecido (BMP ou PNG)");
  return std::nullopt;
}

// Allocates and reads the file only after its size is known to be within the limit, then decodes
// it through DeBytes. An empty file skips the read and is refused there as an unrecognised format.
std::optional<Imagem> Imagem::DeArquivo(const std::string& arquivo, std::string* erro) {
  std::error_code ec;
  std::uint64_t tamanho = 0;
  platform::DescritorArquivo fd = platform::AbreParaLeitura(arquivo, ec, &tamanho);
  if (!fd) return Falha(erro, "não foi possível abrir " + arquivo + ": " + ec.message()), std::nullopt;
  if (tamanho > kBytesMaximoImagem) return Falha(erro, "imagem maior que o limite"), std::nullopt;
  std::string bytes(tamanho, '\0');
  if (tamanho && (ec = platform::LeNaPosicao(fd.Fd(), bytes.data(), tamanho, 0)))
    return Falha(erro, "não foi possível ler " + arquivo + ": " + ec.message()), std::nullopt;
  return DeBytes(bytes, erro);
}

}  // namespace tolvik::render
