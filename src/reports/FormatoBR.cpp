/*
 * Formats numbers, currency and report field values in the Brazilian style, with a comma before
 * the decimals and dots between thousands. The digits are built by hand from integers, so the
 * process locale plays no part. FormataNumeroBR does the rounding and the grouping. FormataMoedaBR
 * and FormataValorBR wrap it with a currency prefix, a display format of the report engine or a
 * mask. TextoValorBR chooses the text form from the variant's held type and passes numbers on to
 * those functions.
 */
#include "reports/FormatoBR.h"

#include <cmath>
#include <cstdint>
#include <cctype>
#include <cstdio>

namespace tolvik {

std::string FormataNumeroBR(double valor, int decimais, bool milhar) {
  // Non-finite input gives "0". The decimals are clamped to 0..9, so the scale 10^decimais is an
  // exact power that fits in a uint64.
  if (!std::isfinite(valor)) return "0";
  if (decimais < 0) decimais = 0;
  if (decimais > 9) decimais = 9;
  const bool negativo = valor < 0;
  const double escala = std::pow(10.0, decimais);
  // Rounded half away from zero on the scaled magnitude, as the report engine does.
  const long double absoluto = std::fabs(static_cast<long double>(valor)) * escala;
  // Worked example: 1234.5 with 2 decimals scales to 123450, which splits into inteiro 1234 and
  // fracao 50. Values whose scaled magnitude passes the range of llround are outside what this
  // handles.
  const auto inteiroEscalado = static_cast<std::uint64_t>(std::llround(static_cast<double>(absoluto)));
  const std::uint64_t potencia = static_cast<std::uint64_t>(escala);
  const std::uint64_t inteiro = inteiroEscalado / potencia;
  const std::uint64_t fracao = inteiroEscalado % potencia;

  std::string digitos = std::to_string(inteiro);
  std::string parteInteira;
  const int n = static_cast<int>(digitos.size());
  for (int i = 0; i < n; ++i) {
    // A dot goes before each digit whose count of remaining digits is a multiple of three. For
    // "1234567" (n=7), dots go before i=1 and i=4, giving "1.234.567".
    if (milhar && i > 0 && (n - i) % 3 == 0) parteInteira += '.';
    parteInteira += digitos[static_cast<size_t>(i)];
  }
  std::string r = parteInteira;
  if (decimais > 0) {
    std::string f = std::to_string(fracao);
    // The fraction is left-padded with zeros to the decimal count. fracao 5 with 2 decimals gives
    // ",05". fracao is always below 10^decimais, so the pad length never goes negative.
    r += ',' + std::string(static_cast<size_t>(decimais) - f.size(), '0') + f;
  }
  // The sign is added only when the rounded value is nonzero. -0.004 at 2 decimals prints "0,00",
  // not "-0,00".
  if (negativo && inteiroEscalado != 0) r = "-" + r;
  return r;
}

std::string FormataMoedaBR(double valor) {
  const std::string n = FormataNumeroBR(valor, 2, true);
  // The minus goes before the symbol: -5 gives "-R$ 5,00".
  if (!n.empty() && n[0] == '-') return "-R$ " + n.substr(1);
  return "R$ " + n;
}

namespace {

// Shortest decimal form with a comma ("1,5", "3").
std::string DecimalCurto(double valor) {
  char buf[64];
  // %.10g keeps up to ten significant digits and drops trailing zeros: 1.5 gives "1,5" and 3.0
  // gives "3". Very large or very small values come out in exponent form.
  std::snprintf(buf, sizeof buf, "%.10g", valor);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

// "%W.Dm" / "%W,Dn": the digits after the separator.
int DecimaisDe(const std::string& f, size_t inicio) {
  size_t sep = f.find_first_of(".,", inicio);
  // The default is 2 when there is no separator or no digit after it. Only one digit is read, so
  // "%2.12n" yields 1 decimal.
  if (sep == std::string::npos || sep + 1 >= f.size() || !std::isdigit(static_cast<unsigned char>(f[sep + 1]))) return 2;
  return f[sep + 1] - '0';
}

}  // namespace

std::string FormataValorBR(double valor, const std::string& formato) {
  if (formato.empty()) return DecimalCurto(valor);
  std::string f = formato;
  // The "#n" prefix is dropped, so "#n%2,2n" is handled exactly like "%2,2n".
  if (f.rfind("#n", 0) == 0) f = f.substr(2);
  if (!f.empty() && f[0] == '%') {
    // The type letter is the last character. m means currency, n a number with thousands, f a
    // number without them and d an integer. Any other letter falls back to the shortest decimal
    // form.
    const char tipo = f.back();
    const int dec = DecimaisDe(f, 1);
    if (tipo == 'm') {
      const std::string n = FormataNumeroBR(valor, dec);
      // This is the same as FormataMoedaBR, except that it takes the decimal count from the format
      // instead of the fixed 2.
      return n[0] == '-' ? "-R$ " + n.substr(1) : "R$ " + n;
    }
    if (tipo == 'n') return FormataNumeroBR(valor, dec, true);
    if (tipo == 'f') return FormataNumeroBR(valor, dec, false);
    if (tipo == 'd') return FormataNumeroBR(valor, 0, false);
    return DecimalCurto(valor);
  }
  // Mask: literal text around a run of "#,0." characters.
  const size_t ini = f.find_first_of("#0");
  // A format with no '#' or '0' comes back as literal text, whatever the value.
  if (ini == std::string::npos) return f;
  size_t fim = ini;
  while (fim < f.size() && (f[fim] == '#' || f[fim] == '0' || f[fim] == ',' || f[fim] == '.')) ++fim;
  const std::string mascara = f.substr(ini, fim - ini);
  const size_t ponto = mascara.find('.');
  // Decimals are the characters after the first '.' of the run. "R$ #,##0.00" has the run
  // "#,##0.00", which gives 2 decimals and thousands because of the ','.
  const int dec = ponto == std::string::npos ? 0 : static_cast<int>(mascara.size() - ponto - 1);
  const bool milhar = mascara.find(',') != std::string::npos;
  std::string numero = FormataNumeroBR(std::fabs(valor), dec, milhar);
  // The minus goes before the literal prefix, and only when a nonzero digit is shown. -1234.5 with
  // "R$ #,##0.00" gives "-R$ 1.234,50", while -0.001 gives "R$ 0,00".
  const bool negativo = valor < 0 && numero.find_first_not_of("0.,") != std::string::npos;
  return (negativo ? "-" : "") + f.substr(0, ini) + numero + f.substr(fim);
}

std::string TextoValorBR(const TVariant& valor, const std::string& formato, bool moeda) {
  const auto& v = valor.valor();
  // An empty variant prints nothing, whatever the format.
  if (std::holds_alternative<std::monostate>(v)) return "";
  if (const auto* d = std::get_if<TDateTime>(&v)) {
    if (DataHoraVazia(*d)) return "";
    // A value with a zero date part is shown as a time. A value with no time part is shown as a
    // date alone. Anything else shows both.
    if (SoData(*d) == DataHoraZero) return FormataDataHora("hh:nn:ss", *d);  // a TIME value
    if (*d == SoData(*d)) return FormataDataHora("dd/MM/yyyy", *d);
    return FormataDataHora("dd/MM/yyyy hh:nn:ss", *d);
  }
  if (const auto* dec = std::get_if<TDecimal>(&v)) {
    if (!formato.empty()) return FormataValorBR(dec->AsDouble(), formato);
    if (moeda) return FormataMoedaBR(dec->AsDouble());
    // A decimal with no format and no currency uses its own text form with a comma separator.
    return dec->AsString(',');
  }
  if (const auto* x = std::get_if<double>(&v)) {
    if (!formato.empty()) return FormataValorBR(*x, formato);
    if (moeda) return FormataMoedaBR(*x);
    // A double with no format and no currency gets the shortest decimal form, for example "1,5".
    return FormataValorBR(*x, "");
  }
  if (const auto* i = std::get_if<std::int64_t>(&v)) {
    if (!formato.empty()) return FormataValorBR(static_cast<double>(*i), formato);
    // Integers ignore `moeda`: with no format they print as plain digits.
    return std::to_string(*i);
  }
  // Booleans print as "True" or "False". Any other held type uses the variant's own text form.
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  return valor.AsString();
}

}  // namespace tolvik
