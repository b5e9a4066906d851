/*
 * Implements the text helpers declared in host/Texto.h on top of a private UTF-8 layer. Decodifica
 * turns bytes into code points, the case, trimming and wrapping helpers work on those, and
 * Codifica writes them back, so lengths and positions count characters rather than bytes.
 * Undecodable bytes travel as U+DC80..U+DCFF and come back as the same bytes. Extenso builds its
 * words from three-digit groups, and CompletaString splits, wraps and pads lines. The remaining
 * functions are small conversions over phone numbers, fiscal codes and hex-scrambled texts.
 */
#include "host/Texto.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "host/Codecs.h"

namespace tolvik {
namespace {

// ---- UTF-8 as code points ----------------------------------------------------------------------
// Decoding never fails: a byte that does not start a valid sequence becomes U+DC00 + byte and is
// written back as that same byte, so any input survives a decode/encode round trip.

constexpr char32_t kBaseByteInvalido = 0xDC00;

// The lead byte sets the sequence length, the bits it contributes and the smallest code point that
// length may carry. A sequence is rejected when the input ends too early, when a continuation byte
// lacks the 10xxxxxx form, or when it is overlong (C0 80 gives 0, below 0x80). It is also rejected
// above U+10FFFF or as a surrogate. On rejection only the lead byte is consumed, so the bytes
// after it are tried again on their own.
std::u32string Decodifica(std::string_view s) {
  std::u32string r;
  r.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const unsigned char b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      r.push_back(b0);
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t cp = 0, minimo = 0;
    if ((b0 & 0xE0) == 0xC0) {
      len = 2, cp = b0 & 0x1F, minimo = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3, cp = b0 & 0x0F, minimo = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4, cp = b0 & 0x07, minimo = 0x10000;
    }
    // i + len <= n keeps the loop below inside the input. len 0 marks a byte that cannot lead a
    // sequence, such as a stray continuation byte or F8..FF.
    bool valido = len != 0 && i + len <= n;
    for (std::size_t k = 1; valido && k < len; ++k) {
      const unsigned char b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80)
        valido = false;
      else
        cp = (cp << 6) | (b & 0x3F);
    }
    if (valido && (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valido = false;
    if (valido) {
      r.push_back(cp);
      i += len;
    } else {
      // b0 is at least 0x80 here, so the result lies in U+DC80..U+DCFF, a surrogate range the
      // valid branch never emits. A lone 0xE9 becomes U+DCE9.
      r.push_back(kBaseByteInvalido + b0);
      ++i;
    }
  }
  return r;
}

void AcrescentaUtf8(std::string& r, char32_t cp) {
  // This test comes first because these values would otherwise take the three-byte branch; the
  // original byte is written back alone.
  if (cp >= kBaseByteInvalido + 0x80 && cp <= kBaseByteInvalido + 0xFF) {
    r.push_back(static_cast<char>(cp - kBaseByteInvalido));
  } else if (cp < 0x80) {
    r.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    r.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    r.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    r.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    r.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Codifica(std::u32string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char32_t cp : s) AcrescentaUtf8(r, cp);
  return r;
}

// In Latin-1, lower-case letters 0xE0..0xFE sit 0x20 above their capitals, 0xF7 is skipped, and
// 0xFF maps to U+0178. In Latin Extended-A the pairs alternate. From 0x100 to 0x137 and 0x14A to
// 0x177 the capital is even, so clearing bit 0 gives it. From 0x139 to 0x148 and 0x179 to 0x17E
// the capital is odd, so an even code drops by one (0x13A gives 0x139). U+DC80..U+DCFF pass
// through unchanged, so raw bytes survive case changes.
char32_t Maiuscula(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & ~char32_t{1};
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
  return c;
}

char32_t Minuscula(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  // This mirrors Maiuscula, except that 0x130 is kept out of the even-to-odd step and returned
  // unchanged.
  if ((c >= 0x100 && c <= 0x137 && c != 0x130) || (c >= 0x14A && c <= 0x177)) return c | 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
  return c;
}

// Blanks of Trim: every character up to the space (controls included), as EhBranco(char).
bool EhBranco(char32_t c) { return c <= U' '; }

std::u32string_view TiraBrancosDireita(std::u32string_view s) {
  while (!s.empty() && EhBranco(s.back())) s.remove_suffix(1);
  return s;
}

std::u32string_view TiraBrancosEsquerda(std::u32string_view s) {
  while (!s.empty() && EhBranco(s.front())) s.remove_prefix(1);
  return s;
}

// ---- Extenso -----------------------------------------------------------------------------------

constexpr std::string_view kUnidades[] = {"", "Um", "Dois", "Três", "Quatro", "Cinco", "Seis", "Sete", "Oito", "Nove"};
constexpr std::string_view kDezenasDez[] = {"", "Onze", "Doze", "Treze", "Quatorze", "Quinze",
                                            "Dezesseis", "Dezessete", "Dezoito", "Dezenove"};
constexpr std::string_view kDezenas[] = {"", "Dez", "Vinte", "Trinta", "Quarenta", "Cinqüenta",
                                         "Sessenta", "Setenta", "Oitenta", "Noventa"};
constexpr std::string_view kCentenas[] = {"", "Cento", "Duzentos", "Trezentos", "Quatrocentos", "Quinhentos",
                                          "Seiscentos", "Setecentos", "Oitocentos", "Novecentos"};

// Words of a group of three digits ("000" gives the empty string).
std::string ExtensoGrupo(std::string_view g) {
  // The group must hold exactly three digit characters; every caller passes zero-padded text.
  const int c1 = g[0] - '0', c2 = g[1] - '0', c3 = g[2] - '0';
  std::string dezenas, unidades, centenas;
  // Eleven to nineteen use their own words. "115" takes kDezenasDez[5] and reads "Cento e Quinze",
  // while "110" falls to the else branch and reads "Cento e Dez".
  if (c2 == 1 && c3 != 0) {
    dezenas = kDezenasDez[c3];
  } else {
    dezenas = kDezenas[c2];
    unidades = kUnidades[c3];
  }
  // A hundred with nothing after it reads "Cem"; "101" keeps "Cento" and reads "Cento e Um".
  if (c1 == 1 && dezenas.empty() && unidades.empty())
    centenas = "Cem";
  else
    centenas = kCentenas[c1];

  std::string r = centenas;
  if (!centenas.empty() && (!dezenas.empty() || !unidades.empty())) r += " e ";
  r += dezenas;
  if (!dezenas.empty() && !unidades.empty()) r += " e ";
  r += unidades;
  return r;
}

// Whole cents of a non-negative amount, rounded half up on the exact binary value.
long long CentavosArredondados(double v) {
  const double p = v * 100.0;
  const double erro = std::fma(v, 100.0, -p);  // v * 100 == p + erro exactly
  const double inteiro = std::floor(p);
  long long c = static_cast<long long>(inteiro);
  // Adding the residue back decides ties on the exact value. When v lies just below a half cent in
  // binary, p may round to exactly .5 while erro is negative, so the sum stays under 0.5 and no
  // cent is added.
  if ((p - inteiro) + erro >= 0.5) ++c;
  return c;
}

// ---- CompletaString ----------------------------------------------------------------------------

constexpr std::size_t kMaxPreenchimento = std::size_t{64} << 20;

bool EhQuebra(char32_t c) { return c == U' ' || c == U'-' || c == U'\t'; }

// Splits at existing line breaks (CR LF, CR, LF), as a string list does when given a text.
std::vector<std::u32string> SeparaLinhas(std::u32string_view s) {
  std::vector<std::u32string> r;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && s[j] != U'\r' && s[j] != U'\n') ++j;
    r.emplace_back(s.substr(i, j - i));
    // CR LF is taken as one break. A trailing break adds no empty line ("a\n" gives one line),
    // while an empty line between breaks is kept ("a\n\nb" gives three).
    if (j < s.size() && s[j] == U'\r') {
      ++j;
      if (j < s.size() && s[j] == U'\n') ++j;
    } else if (j < s.size()) {
      ++j;
    }
    i = j;
  }
  return r;
}

// Wraps one line at `largura` columns: cut after the last blank, hyphen or tab at or before the
// column (never at the first character); a word longer than the line is cut at the first break
// after it. Blanks and tabs that start a continuation line are dropped.
void QuebraLinha(std::u32string s, std::size_t largura, std::vector<std::u32string>& saida) {
  // Requires largura of at least 1; Completa only calls with a positive width. With largura 5,
  // "abc def ghi" yields "abc ", "def " and "ghi": each time the blank at index 3 is the last
  // break within columns 0..4, and it stays at the end of its line for Completa to trim.
  while (s.size() > largura) {
    std::size_t corte = std::u32string::npos;
    // The search runs down from the last column that fits and stops at index 1, so the first piece
    // is never empty. The break character stays on the current line.
    for (std::size_t i = largura - 1; i >= 1; --i)
      if (EhQuebra(s[i])) {
        corte = i;
        break;
      }
    if (corte == std::u32string::npos)
      for (std::size_t i = largura; i < s.size(); ++i)
        if (EhQuebra(s[i])) {
          corte = i;
          break;
        }
    // If there is no break at all, or the only break is the final character, the rest stays as one
    // over-long line.
    if (corte == std::u32string::npos || corte + 1 >= s.size()) break;
    saida.push_back(s.substr(0, corte + 1));
    std::size_t j = corte + 1;
    while (j < s.size() && (s[j] == U' ' || s[j] == U'\t')) ++j;
    s.erase(0, j);
    if (s.empty()) return;
  }
  saida.push_back(std::move(s));
}

std::vector<std::string> Completa(const std::string& FText, const std::string& FChar, std::int32_t FLength,
                                  bool FRight) {
  std::u32string texto = Decodifica(FText);
  // The blank test looks at both sides, but the trim below only touches the padded side, so the
  // other side keeps its blanks.
  if (TiraBrancosDireita(TiraBrancosEsquerda(texto)).empty()) texto = std::u32string(1, U'-');
  std::u32string_view base = FRight ? TiraBrancosDireita(texto) : TiraBrancosEsquerda(texto);

  std::vector<std::u32string> linhas;
  // Each wrapped line is trimmed again on the padded side before its padding is measured, so a
  // blank left at a cut does not count as width.
  for (auto& l : SeparaLinhas(base)) {
    if (FLength > 0)
      QuebraLinha(std::move(l), static_cast<std::size_t>(FLength), linhas);
    else
      linhas.push_back(std::move(l));
  }

  std::vector<std::string> r;
  r.reserve(linhas.size());
  for (const auto& l : linhas) {
    std::u32string_view miolo = FRight ? TiraBrancosDireita(l) : TiraBrancosEsquerda(l);
    // falta counts characters, not bytes. It is negative for an unbreakable word longer than
    // FLength, which then goes out unpadded, and FLength 0 or below never pads. With FLength 6,
    // FChar "." and FRight, the line "abc " becomes "abc...".
    const long long falta = static_cast<long long>(FLength) - static_cast<long long>(miolo.size());
    std::string preenchimento;
    if (falta > 0 && !FChar.empty()) {
      // A width that would need more than kMaxPreenchimento bytes is refused before allocating.
      const auto vezes = static_cast<std::size_t>(falta);
      // Dividing the limit, rather than multiplying vezes by FChar.size(), keeps the test itself
      // from overflowing. The throw is caught in CompletaString.
      if (vezes > kMaxPreenchimento / FChar.size()) throw std::length_error("CompletaString");
      preenchimento.reserve(vezes * FChar.size());
      for (std::size_t k = 0; k < vezes; ++k) preenchimento += FChar;
    }
    r.push_back(FRight ? Codifica(miolo) + preenchimento : preenchimento + Codifica(miolo));
  }
  return r;
}

bool EhHex(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }

int ValorHex(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
  return static_cast<int>(c - U'A') + 10;
}

}  // namespace

// ---- public ------------------------------------------------------------------------------------

std::string MaiusculasUtf8(std::string_view s) {
  std::u32string u = Decodifica(s);
  for (auto& c : u) c = Maiuscula(c);
  return Codifica(u);
}

std::string MinusculasUtf8(std::string_view s) {
  std::u32string u = Decodifica(s);
  for (auto& c : u) c = Minuscula(c);
  return Codifica(u);
}

std::string Extenso(double Valor) {
  if (std::isnan(Valor) || Valor <= 0 || Valor > 999999.99) return "";
  const long long centavosTotal = CentavosArredondados(Valor);
  // The total must fit eight digits, six for reais and two for cents, because seis and cent below
  // are built at those widths.
  if (centavosTotal > 99999999) return "";

  // "000000.00": thousands group, units group, cents.
  const std::string seis = fmt::format("{:06d}", centavosTotal / 100);
  const std::string milhar = seis.substr(0, 3);
  const std::string unidade = seis.substr(3, 3);
  const std::string cent = fmt::format("{:02d}", centavosTotal % 100);

  const std::string M = ExtensoGrupo(milhar);
  const std::string C = ExtensoGrupo(unidade);
  const std::string K = ExtensoGrupo("0" + cent);

  // For 1500.00, seis is "001500", so M is "Um", C is "Quinhentos" and K is empty, giving "Um Mil,
  // e Quinhentos Reais". For 2000.00, unidade is "000", so the thousands close the text as "Dois
  // Mil Reais" and C adds nothing.
  std::string r = M;
  if (!M.empty()) r += (unidade != "000") ? " Mil, e " : " Mil Reais";
  if (!M.empty() || !C.empty()) r += C;

  // The singular applies only when the whole amount is one real: 1.01 reads "Um Real, e Um
  // Centavo".
  if (M.empty() && unidade == "001")
    r += " Real";
  else if (unidade != "000")
    r += " Reais";

  // K is built from "0" + cent so the group helper always sees three digits. Without reais the
  // cents stand alone: 0.50 gives "Cinqüenta Centavos".
  if (!K.empty()) {
    if (!M.empty() || !C.empty())
      r += ", e " + K;
    else
      r = K;
    r += (cent == "01") ? " Centavo" : " Centavos";
  }
  return r;
}

std::string DiaSemanaExtenso(TDateTime FData) {
  static constexpr std::string_view kDias[] = {"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"};
  // The time is truncated to whole days and turned into a std::chrono::weekday. c_encoding numbers
  // Sunday 0 through Saturday 6, the order of kDias.
  const std::chrono::weekday dia{std::chrono::floor<std::chrono::days>(FData)};
  return std::string(kDias[dia.c_encoding()]);
}

std::string DiaSemanaExtenso() { return DiaSemanaExtenso(Agora()); }

std::string TListaTexto::Text() const {
  std::string r;
  for (const auto& l : Linhas) {
    r += l;
    if (!SemQuebraLinha) r += "\r\n";
  }
  return r;
}

TListaTexto CompletaString(const std::string& FText, const std::string& FChar, std::int32_t FLength,
                           bool FRight, bool FNoLineBreak) {
  TListaTexto lista;
  lista.SemQuebraLinha = FNoLineBreak;
  // A failure here can only be a failed allocation (a huge width): keep the text as it came.
  try {
    lista.Linhas = Completa(FText, FChar, FLength, FRight);
  } catch (...) {
    lista.Linhas.clear();
  }
  // This also covers an empty list, so after it Count() is at least 1 and index 0 can always be
  // read.
  if (lista.Linhas.empty()) lista.Linhas.push_back(FText);
  return lista;
}

std::vector<std::string> SplitStringAux(const std::string& FSeparator, const std::string& FString,
                                        std::int32_t FMax) {
  std::vector<std::string> r;
  if (FString.empty() || FMax < 0) return r;
  if (FSeparator.empty()) {
    r.push_back(FString);
    return r;
  }
  // FMax 0 means no limit (the largest size_t). With FMax 2, "a,b,c" gives "a" and "b", and "c" is
  // dropped. A trailing separator leaves an empty last item: "a," gives "a" and "".
  const std::size_t limite = FMax > 0 ? static_cast<std::size_t>(FMax) : static_cast<std::size_t>(-1);
  std::size_t inicio = 0;
  while (r.size() < limite) {
    const std::size_t p = FString.find(FSeparator, inicio);
    if (p == std::string::npos) {
      r.push_back(FString.substr(inicio));
      break;
    }
    r.push_back(FString.substr(inicio, p - inicio));
    inicio = p + FSeparator.size();
  }
  return r;
}

std::string NomeFormatado(const std::string& FNome) {
  std::u32string u = Decodifica(FNome);
  // Every character is lowered, then the first one and any after a space are capitalized, using
  // the Latin-1 and Extended-A rules. "ÉRICA DA SILVA" becomes "Érica Da Silva" before the
  // particle pass.
  for (std::size_t i = 0; i < u.size(); ++i) {
    u[i] = Minuscula(u[i]);
    if (i == 0 || u[i - 1] == U' ') u[i] = Maiuscula(u[i]);
  }
  std::string r = Codifica(u);

  // A particle matches only with a space on both sides, so one at the very start or end of the
  // name keeps its capital. The match folds ASCII letters only, and the lower-case particle of the
  // same length is written back in place.
  static constexpr std::string_view kParticulas[] = {" da ", " de ", " do ", " das ", " dos ", " e "};
  const auto igualSemCaixa = [](std::string_view a, std::string_view b) {
    for (std::size_t k = 0; k < a.size(); ++k) {
      const unsigned char x = static_cast<unsigned char>(a[k]), y = static_cast<unsigned char>(b[k]);
      const unsigned char lx = (x >= 'A' && x <= 'Z') ? x + 0x20 : x;
      const unsigned char ly = (y >= 'A' && y <= 'Z') ? y + 0x20 : y;
      if (lx != ly) return false;
    }
    return true;
  };
  for (std::string_view p : kParticulas) {
    std::size_t i = 0;
    while (i + p.size() <= r.size()) {
      if (igualSemCaixa(std::string_view(r).substr(i, p.size()), p)) {
        r.replace(i, p.size(), p);
        i += p.size();
      } else {
        ++i;
      }
    }
  }
  return r;
}

std::string IntToSimNao(std::int32_t FInt) {
  if (FInt == 0) return "Não";
  if (FInt == 1) return "Sim";
  return "";
}

std::string BoolToSimNao(bool FBool) { return FBool ? "Sim" : "Não"; }

bool IntToBool(std::int32_t FInt) { return FInt == 1; }

std::int32_t BoolToInt(bool FBool) { return FBool ? 1 : 0; }

std::string FoneFuncaoToString(TFoneFuncao FFoneFuncao) {
  const int o = OrdinalDe(FFoneFuncao);
  if (o < 0 || o > 999) return "000";
  std::string r = std::to_string(o);
  return std::string(3 - r.size(), '0') + r;
}

std::string FoneNumeroTratado(const std::string& FNumero, TFoneTipo FFoneTipo, const std::string& FCodPais,
                              const std::string& FDDD) {
  std::string n = SoDigitos(FNumero);

  // Only WhatsApp numbers longer than 7 digits are rewritten, and each step tests the length left
  // by the step before. With FCodPais "55" and FDDD "11", "99998888" becomes "551199998888".
  // "11999998888", which has a 9 at index 2, drops that 9 and gains "55", giving the same 12
  // digits. A 13-digit number with a 9 at index 4 drops that digit.
  if (n.size() > 7 && FFoneTipo == fontipWhatsapp) {
    if (n.size() == 8) n = FCodPais + FDDD + n;
    if (n.size() == 10) n = FCodPais + n;
    if (n.size() == 11 && n[2] == '9') n = FCodPais + n.substr(0, 2) + n.substr(3);
    if (n.size() == 13 && n[4] == '9') n = n.substr(0, 4) + n.substr(5);
  }
  return n;
}

std::string FoneNumeroMascara(const std::string& FNumero, TFoneTipo /*FFoneTipo*/) { return FNumero; }

TForcarGeracaoTag StrToForcarGeracaoTag(const std::string& FString) {
  // Text that is not a 32-bit integer reads as -1. Whenever EnumeradoDeOrdinal yields no value,
  // the result is fgtNunca.
  return EnumeradoDeOrdinal<TForcarGeracaoTag>(StrToIntDef(FString, -1)).value_or(fgtNunca);
}

std::int32_t OccurrencesOfChar(std::string_view S, char C) {
  return static_cast<std::int32_t>(std::count(S.begin(), S.end(), C));
}

std::int32_t OccurrencesOfChar(std::string_view S, char32_t C) {
  // Code points are counted, so a multi-byte character counts once and an undecodable byte matches
  // only U+DC00 plus that byte.
  const std::u32string u = Decodifica(S);
  return static_cast<std::int32_t>(std::count(u.begin(), u.end(), C));
}

std::string WithDelim(const std::string& FPath) {
  if (FPath.empty() || FPath.back() == '/' || FPath.back() == '\\') return FPath;
  return FPath + '/';
}

void ArrayIntegerAdd(std::vector<std::int32_t>& FArrayInteger, std::int32_t FValue) {
  FArrayInteger.push_back(FValue);
}

std::int32_t DFeTipoFromChave(const std::string& FChave) {
  // Positions 20 and 21 count code points, not bytes. A shorter key, or non-digits at those
  // positions, gives 0.
  const std::u32string u = Decodifica(FChave);
  if (u.size() < 22) return 0;
  const char32_t a = u[20], b = u[21];
  if (a < U'0' || a > U'9' || b < U'0' || b > U'9') return 0;
  return static_cast<std::int32_t>((a - U'0') * 10 + (b - U'0'));
}

bool DFeSituacaoProcessado(std::int32_t FIdSituacao) {
  static constexpr std::int32_t kCodigos[] = {100, 101, 102, 110, 135, 150, 151, 205,
                                              206, 218, 240, 256, 301, 303, 420};
  return std::find(std::begin(kCodigos), std::end(kCodigos), FIdSituacao) != std::end(kCodigos);
}

bool DFeSituacaoAutorizado(std::int32_t FIdSituacao) { return FIdSituacao == 100 || FIdSituacao == 150; }

bool DFeSituacaoCancelado(std::int32_t FIdSituacao) { return FIdSituacao == 101; }

bool DFeSituacaoInutilizado(std::int32_t FIdSituacao) { return FIdSituacao == 102; }

std::string CriptografaByte(const std::string& FChave, const std::string& FTexto) {
  const std::u32string chave = Decodifica(FChave);
  const std::u32string texto = Decodifica(FTexto);
  std::string bytes;
  bytes.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size(); ++i) {
    // Only the low byte of each code point is kept, so an undecodable byte goes out as its own
    // value (U+DCE9 & 0xFF is 0xE9). Key "A" and text "a" give 0x41 ^ 0x61 = 0x20. An empty key
    // leaves the bytes as they are.
    unsigned b = texto[i] & 0xFF;
    if (!chave.empty()) b ^= chave[i % chave.size()] & 0xFF;
    bytes.push_back(static_cast<char>(b));
  }
  return Hex(bytes);
}

std::string DescriptografaByte(const std::string& FChave, const std::string& FTexto) {
  const std::u32string chave = Decodifica(FChave);
  const std::u32string texto = Decodifica(FTexto);
  std::u32string r;
  const std::size_t pares = texto.size() / 2;
  r.reserve(pares);
  for (std::size_t i = 0; i < pares; ++i) {
    const char32_t a = texto[2 * i], b = texto[2 * i + 1];
    // Each resulting byte becomes the code point of the same value and is written as UTF-8, so
    // 0xE9 comes out as the two bytes of U+00E9. With key "A", the pair "20" gives 0x20 ^ 0x41 =
    // 0x61, which is "a".
    unsigned v = (EhHex(a) && EhHex(b)) ? static_cast<unsigned>(ValorHex(a) * 16 + ValorHex(b)) : 0x20u;
    if (!chave.empty()) v ^= chave[i % chave.size()] & 0xFF;
    r.push_back(static_cast<char32_t>(v));
  }
  return Codifica(r);
}

std::string FloatToStr(double v) {
  // {:.15g} keeps at most 15 significant digits and drops trailing zeros. Very large or very small
  // values use exponent form, such as "1e+20".
  std::string s = fmt::format("{:.15g}", v);
  for (auto& c : s)
    if (c == '.') c = ',';
  return s;
}

}  // namespace tolvik
