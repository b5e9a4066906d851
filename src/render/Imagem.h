// Raster images for the documents (the logos): BMP and PNG, decoded with bounded sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik::render {

inline constexpr int kLadoMaximoImagem = 8000;                 // pixels per side
inline constexpr std::uint64_t kBytesMaximoImagem = 32u << 20;  // encoded file

// Pixels as premultiplied ARGB, 32 bits each, row after row from the top.
class Imagem {
 public:
  // From the bytes of a BMP (uncompressed 1, 4, 8, 24 or 32 bits) or PNG file; nullopt with the
  // reason in `erro` for anything else, truncated data or sizes beyond the bounds.
  static std::optional<Imagem> DeBytes(std::string_view bytes, std::string* erro = nullptr);
  // From a file (not through a link); the same formats.
  static std::optional<Imagem> DeArquivo(const std::string& arquivo, std::string* erro = nullptr);

  int Largura() const { return largura_; }
  int Altura() const { return altura_; }
  const std::vector<std::uint32_t>& Pixels() const { return pixels_; }

 private:
  int largura_ = 0, altura_ = 0;
  std::vector<std::uint32_t> pixels_;
};

}  // namespace tolvik::render
