// Text, number and code helpers shared by every module (the byte-level primitives are in
// host/TextoBasico.h). Stateless; they never log and never throw
// (except std::bad_alloc where noted). Texts are UTF-8; lengths and positions count characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/DataHora.h"
#include "host/TextoBasico.h"
#include "host/Tipos.h"

namespace tolvik {

// An amount in reais written out in Brazilian Portuguese words ("Um Mil, e Quinhentos Reais").
// Empty for 0, negative amounts, amounts above 999999.99 and NaN.
std::string Extenso(double Valor);

// Week-day name ("Domingo" ... "Sábado") of today, or of the given day.
std::string DiaSemanaExtenso();
std::string DiaSemanaExtenso(TDateTime FData);

// A list of lines, as CompletaString builds it. `Text()` ends every line with CR LF, or joins
// the lines with nothing in between when `SemQuebraLinha` is set.
struct TListaTexto {
  std::vector<std::string> Linhas;
  bool SemQuebraLinha = false;

  std::string Text() const;
  std::size_t Count() const { return Linhas.size(); }
  const std::string& operator[](std::size_t i) const { return Linhas[i]; }
};

// Pads `FText` to `FLength` columns with repetitions of `FChar`: on the right when `FRight`
// (the text trimmed on the right), otherwise on the left (the text trimmed on the left).
// A text longer than `FLength` is first wrapped at blanks, hyphens and tabs; each line is
// padded. A blank text is taken as "-". When the padding cannot be built (more than 64 MiB),
// the list holds `FText` unchanged as its only line.
TListaTexto CompletaString(const std::string& FText, const std::string& FChar, std::int32_t FLength,
                           bool FRight, bool FNoLineBreak);

// Cuts `FString` at every `FSeparator` (not kept). Empty `FString` or negative `FMax`: no items;
// empty separator: the whole string; `FMax` > 0: at most that many items, the rest dropped.
std::vector<std::string> SplitStringAux(const std::string& FSeparator, const std::string& FString,
                                        std::int32_t FMax);

// "MARIA DA SILVA E SOUZA" -> "Maria da Silva e Souza".
std::string NomeFormatado(const std::string& FNome);

std::string IntToSimNao(std::int32_t FInt);  // "Não" for 0, "Sim" for 1, "" otherwise
std::string BoolToSimNao(bool FBool);        // "Sim" / "Não"
bool IntToBool(std::int32_t FInt);           // true only for 1
std::int32_t BoolToInt(bool FBool);          // 1 / 0

// Three-digit code of a phone function ("000" .. "011").
std::string FoneFuncaoToString(TFoneFuncao FFoneFuncao);

// Digits of a phone number; WhatsApp numbers are brought to country code + area code +
// 8-digit subscriber number using the given defaults.
std::string FoneNumeroTratado(const std::string& FNumero, TFoneTipo FFoneTipo, const std::string& FCodPais,
                              const std::string& FDDD);
// The number unchanged (the phone type is not used).
std::string FoneNumeroMascara(const std::string& FNumero, TFoneTipo FFoneTipo);

// Setting text "0".."3" to the tag-forcing mode; anything else gives fgtNunca.
TForcarGeracaoTag StrToForcarGeracaoTag(const std::string& FString);

// Occurrences of a byte / of a character (code point) in a UTF-8 text.
std::int32_t OccurrencesOfChar(std::string_view S, char C);
std::int32_t OccurrencesOfChar(std::string_view S, char32_t C);

// The path with a trailing path delimiter ('/' appended unless it already ends in '/' or '\').
std::string WithDelim(const std::string& FPath);

void ArrayIntegerAdd(std::vector<std::int32_t>& FArrayInteger, std::int32_t FValue);

// Document model of an access key (characters 21 and 22): 55 NF-e, 65 NFC-e; 0 when not digits.
std::int32_t DFeTipoFromChave(const std::string& FChave);

// Answer codes of the fiscal web services.
bool DFeSituacaoProcessado(std::int32_t FIdSituacao);
bool DFeSituacaoAutorizado(std::int32_t FIdSituacao);
bool DFeSituacaoCancelado(std::int32_t FIdSituacao);
bool DFeSituacaoInutilizado(std::int32_t FIdSituacao);

// Byte scrambling of the web API content: each character's low byte, exclusive-or with the low
// byte of the key character at the same position (cycling the key), as two lower-case hex digits.
// Characters above U+00FF lose their high byte, so only texts within Latin-1 come back intact.
std::string CriptografaByte(const std::string& FChave, const std::string& FTexto);
// The reverse; a pair that is not hexadecimal reads as 0x20 (before the key is applied), a
// trailing single character is ignored. Never fails on any input.
std::string DescriptografaByte(const std::string& FChave, const std::string& FTexto);

// Upper/lower case of a UTF-8 text (ASCII and the Latin-1 and Latin Extended-A letters).
std::string MaiusculasUtf8(std::string_view s);
std::string MinusculasUtf8(std::string_view s);

// Shortest text of a double with a decimal comma ("1,5", "10", "0,333333333333333").
std::string FloatToStr(double v);


}  // namespace tolvik
