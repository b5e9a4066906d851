/*
 * Converts a TVariant's held value between kinds and renders TDecimal as text. Each As* accessor
 * tests the stored alternative in a fixed order and falls back to a default for kinds it cannot
 * convert. EnumeradoToStr maps a value to a label by comparing it against a list of values. In
 * that comparison, integers, doubles and numeric texts are compared by numeric value across kinds.
 */
#include "data/Variante.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace tolvik {

// Divides by ten once per scale step: valor 1234 with escala 2 gives 12.34. A scale of zero or
// below leaves the value unscaled.
double TDecimal::AsDouble() const {
  double d = static_cast<double>(valor);
  for (int i = 0; i < escala; ++i) d /= 10.0;
  return d;
}

std::string TDecimal::AsString(char separador) const {
  // The magnitude of a negative value is taken as -(valor+1), then 1 is added in unsigned, so the
  // most negative int64 is never negated directly.
  unsigned long long abs = valor < 0 ? static_cast<unsigned long long>(-(valor + 1)) + 1ULL
                                     : static_cast<unsigned long long>(valor);
  std::string dig = std::to_string(abs);
  // A scale of zero or below gives the plain digits, with no separator.
  if (escala <= 0) return (valor < 0 ? "-" : "") + dig;
  // Leading zeros make sure at least one digit stays before the separator. For valor 5 with escala
  // 3, "5" becomes "0005" and then "0,005".
  if (dig.size() <= static_cast<size_t>(escala)) dig.insert(0, static_cast<size_t>(escala) + 1 - dig.size(), '0');
  dig.insert(dig.size() - static_cast<size_t>(escala), 1, separador);
  return (valor < 0 ? "-" : "") + dig;
}


// A string is parsed with LeDataHora. Unparsable text and all other kinds give DataHoraZero.
TDateTime TVariant::AsDateTime() const {
  if (auto p = std::get_if<TDateTime>(&v_)) return *p;
  if (auto p = std::get_if<std::string>(&v_))
    if (auto d = LeDataHora(*p)) return *d;
  return DataHoraZero;
}

std::string TVariant::AsString() const {
  struct V {
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return FloatToStr(v); }
    // Trailing zeros and a bare comma are trimmed only when a comma is present. So 12,3400 becomes
    // 12,34 and 5,000 becomes 5, while an unscaled 100 keeps its zeros.
    std::string operator()(const TDecimal& v) const {
      std::string s = v.AsString(',');
      if (s.find(',') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == ',') s.pop_back();
      }
      return s;
    }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const TBytes& v) const { return v.dados; }
    std::string operator()(bool v) const { return v ? "True" : "False"; }
    std::string operator()(TDateTime v) const {
      // The time part is shown only when it is not exactly midnight.
      return SoHora(v).count() == 0 ? FormataDataHora("dd/MM/yyyy", v) : FormataDataHora("dd/MM/yyyy hh:nn:ss", v);
    }
  };
  return std::visit(V{}, v_);
}

std::int64_t TVariant::AsInteger(std::int64_t padrao) const {
  if (auto p = std::get_if<std::int64_t>(&v_)) return *p;
  // Doubles and decimals are truncated toward zero by the cast. Date-times, bytes and null give
  // padrao.
  if (auto p = std::get_if<double>(&v_)) return static_cast<std::int64_t>(*p);
  if (auto p = std::get_if<TDecimal>(&v_)) return static_cast<std::int64_t>(p->AsDouble());
  if (auto p = std::get_if<bool>(&v_)) return *p ? 1 : 0;
  if (auto p = std::get_if<std::string>(&v_)) return StrToIntDef(*p, padrao);
  return padrao;
}

double TVariant::AsFloat(double padrao) const {
  if (auto p = std::get_if<double>(&v_)) return *p;
  if (auto p = std::get_if<TDecimal>(&v_)) return p->AsDouble();
  if (auto p = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*p);
  if (auto p = std::get_if<std::string>(&v_)) {
    // Commas become dots, so "1,5" reads as 1.5. strtod must consume the whole text, otherwise
    // padrao is returned. Booleans, like null, also give padrao.
    std::string t = *p;
    for (auto& c : t)
      if (c == ',') c = '.';
    char* fim = nullptr;
    double d = std::strtod(t.c_str(), &fim);
    return (fim == t.c_str() || *fim != '\0') ? padrao : d;
  }
  return padrao;
}

bool TVariant::AsBoolean() const {
  if (auto p = std::get_if<bool>(&v_)) return *p;
  if (auto p = std::get_if<std::string>(&v_)) return *p == "True" || *p == "true" || *p == "1";
  // Every other kind falls back to its integer form. A decimal 0,4 truncates to 0 and so gives
  // false.
  return AsInteger(0) != 0;
}

namespace {

// Only int64, double and trimmed numeric text convert. Decimals, booleans and text with trailing
// characters give nullopt.
std::optional<double> ComoNumero(const TVariant& v) {
  const auto& x = v.valor();
  if (const auto* i = std::get_if<std::int64_t>(&x)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&x)) return *d;
  if (const auto* s = std::get_if<std::string>(&x)) {
    const std::string_view t = AparaVista(*s);
    if (t.empty()) return std::nullopt;
    double r = 0;
    auto [fim, ec] = std::from_chars(t.data(), t.data() + t.size(), r);
    if (ec != std::errc{} || fim != t.data() + t.size()) return std::nullopt;
    return r;
  }
  return std::nullopt;
}

// Values of the same kind compare only by ==. Values of differing kinds are compared numerically
// only when one side is an int64 or double. So 1 equals 1.0 and the text " 1 ", but a decimal
// never equals a number.
bool VariantesIguais(const TVariant& a, const TVariant& b) {
  if (a == b) return true;
  const auto& x = a.valor();
  const auto& y = b.valor();
  if (x.index() == y.index()) return false;
  const bool aEhNumero = std::holds_alternative<std::int64_t>(x) || std::holds_alternative<double>(x);
  const bool bEhNumero = std::holds_alternative<std::int64_t>(y) || std::holds_alternative<double>(y);
  if (!aEhNumero && !bEhNumero) return false;
  const auto na = ComoNumero(a), nb = ComoNumero(b);
  return na && nb && *na == *nb;
}

}  // namespace

TVariant EnumeradoToStr(const TVariant& t, const std::vector<std::string>& AString,
                        const std::vector<TVariant>& AEnumerados) {
  TVariant r{std::string()};
  // Pairs beyond the shorter list are ignored. There is no break, so the last match wins; with no
  // match the result is an empty string value.
  const std::size_t n = std::min(AString.size(), AEnumerados.size());
  for (std::size_t i = 0; i < n; ++i)
    if (VariantesIguais(t, AEnumerados[i])) r = TVariant(AString[i]);
  return r;
}

}  // namespace tolvik
