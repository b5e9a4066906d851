// The byte codecs of the program: Base64 (standard alphabet), lower-case hexadecimal and SHA-256.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tolvik {

// Base64 of the bytes, padded, without line breaks.
std::string CodificaBase64(std::string_view bytes);
// Appends the Base64 of the bytes to `saida`; pieces whose sizes are multiples of 3 join into one
// text.
void AcrescentaBase64(std::string& saida, std::string_view bytes);
// Base64 to bytes. Blanks (line breaks included) between characters are ignored; any other
// character outside the alphabet, a length (without blanks) that is not a multiple of 4, or
// padding anywhere but at the end (at most two '=') gives nullopt.
std::optional<std::string> DecodificaBase64(std::string_view texto);

// Two lower-case hexadecimal digits per byte.
std::string Hex(std::string_view bytes);

// Raw SHA-256 (32 bytes) of the bytes; empty when it cannot be computed.
std::string Sha256(std::string_view bytes);
// Raw SHA-256 of the parts, each preceded by its length (8 bytes, host order), so that no two
// lists of parts give the same input; empty when it cannot be computed.
std::string Sha256Partes(std::initializer_list<std::string_view> partes);
// SHA-256 of a file's content in hexadecimal; empty when it cannot be read.
std::string Sha256HexArquivo(const std::string& caminho);

}  // namespace tolvik
