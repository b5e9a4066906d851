/*
 * Builds the Code-128 set C bar widths and the QR module matrix that the documents draw. Code128C
 * checks the digits and chains start C, one symbol per digit pair, the check symbol from
 * DigitoCode128C and the stop pattern into one width list. MatrizQr encodes with libqrencode and
 * copies its modules into a plain boolean grid.
 */
#include "render/CodigoBarras.h"

#include <qrencode.h>

#include <array>

namespace tolvik::render {

namespace {

// Bar and space widths of the Code-128 symbols 0 to 105; the stop symbol has seven elements.
constexpr std::array<const char*, 106> kPadroes = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232"};
// The stop is the only pattern with seven elements, so the width list always has an odd length and
// ends with a bar.
constexpr const char* kParada = "2331112";
// The start C symbol; it is also the first term of the check sum.
constexpr int kInicioC = 105;

void Acrescenta(std::vector<int>& larguras, const char* padrao) {
  // Each digit of a pattern is one width in modules.
  for (const char* c = padrao; *c; ++c) larguras.push_back(*c - '0');
}

}  // namespace

int DigitoCode128C(std::string_view digitos) {
  // The sum is the start value plus each pair's value times its position from 1. For "1234": 105 +
  // 12*1 + 34*2 = 185, and 185 % 103 = 82.
  int soma = kInicioC;
  // A trailing odd digit is ignored here; Code128C refuses odd counts before calling.
  for (std::size_t i = 0; i + 1 < digitos.size(); i += 2) {
    const int valor = (digitos[i] - '0') * 10 + (digitos[i + 1] - '0');
    soma += valor * static_cast<int>(i / 2 + 1);
  }
  return soma % 103;
}

std::optional<std::vector<int>> Code128C(std::string_view digitos) {
  if (digitos.empty() || digitos.size() % 2 != 0) return std::nullopt;
  for (char c : digitos)
    if (c < '0' || c > '9') return std::nullopt;
  std::vector<int> larguras;
  // Six widths each for start, pairs and check symbol, plus seven for the stop.
  larguras.reserve(6 * (digitos.size() / 2 + 2) + 7);
  Acrescenta(larguras, kPadroes[kInicioC]);
  for (std::size_t i = 0; i < digitos.size(); i += 2)
    Acrescenta(larguras, kPadroes[(digitos[i] - '0') * 10 + (digitos[i + 1] - '0')]);
  Acrescenta(larguras, kPadroes[DigitoCode128C(digitos)]);
  Acrescenta(larguras, kParada);
  return larguras;
}

std::optional<std::vector<bool>> MatrizQr(std::string_view texto, int& lado) {
  if (texto.empty()) return std::nullopt;
  // Version 0 lets the library pick the smallest symbol that holds the bytes at level M.
  QRcode* qr = QRcode_encodeData(static_cast<int>(texto.size()), reinterpret_cast<const unsigned char*>(texto.data()),
                                 0, QR_ECLEVEL_M);
  if (!qr) return std::nullopt;
  lado = qr->width;
  std::vector<bool> modulos(static_cast<std::size_t>(lado) * lado);
  // Only the lowest bit of each library byte marks a dark module; the other bits are ignored.
  for (std::size_t i = 0; i < modulos.size(); ++i) modulos[i] = (qr->data[i] & 1) != 0;
  // The matrix is copied out before the library's symbol is freed.
  QRcode_free(qr);
  return modulos;
}

}  // namespace tolvik::render
