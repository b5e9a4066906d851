// The symbols of the documents: Code-128 in set C (the access key of the DANFE) and QR codes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik::render {

// Widths in modules of the alternating bars and spaces (starting with a bar) of `digitos` in
// Code-128 set C: start C, one symbol per pair of digits, the check symbol and stop. Nullopt for
// an empty text, an odd count or a character other than a digit.
std::optional<std::vector<int>> Code128C(std::string_view digitos);

// The check symbol of Code-128 set C for the digits (already validated).
int DigitoCode128C(std::string_view digitos);

// The modules of the QR code (error correction M, 8-bit mode), row after row, true for dark;
// `lado` receives the count of modules per side. Nullopt when the text does not fit in a symbol.
std::optional<std::vector<bool>> MatrizQr(std::string_view texto, int& lado);

}  // namespace tolvik::render
