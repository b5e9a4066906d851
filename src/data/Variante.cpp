#include "data/Variante.h"

#include <cerrno>
#include <cstdlib>
#include <fmt/format.h>

namespace tolvik {

std::int64_t StrToIntDef(const std::string& s, std::int64_t padrao) {
  std::size_t i = 0, f = s.size();
  while (i < f && (s[i] == ' ' || s[i] == '\t')) ++i;
  while (f > i && (s[f - 1] == ' ' || s[f - 1] == '\t')) --f;
  if (i == f) return padrao;
  std::string t = s.substr(i, f - i);
  char* fim = nullptr;
  errno = 0;
  long long v = std::strtoll(t.c_str(), &fim, 10);
  if (errno != 0 || fim == t.c_str() || *fim != '\0') return padrao;
  if (v < INT32_MIN || v > INT32_MAX) return padrao;
  return v;
}

std::string TVariant::AsString() const {
  struct V {
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return fmt::format("{}", v); }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(bool v) const { return v ? "True" : "False"; }
    std::string operator()(TDateTime v) const { return FormataDataHora("dd/MM/yyyy hh:nn:ss", v); }
  };
  return std::visit(V{}, v_);
}

std::int64_t TVariant::AsInteger(std::int64_t padrao) const {
  if (auto p = std::get_if<std::int64_t>(&v_)) return *p;
  if (auto p = std::get_if<double>(&v_)) return static_cast<std::int64_t>(*p);
  if (auto p = std::get_if<bool>(&v_)) return *p ? 1 : 0;
  if (auto p = std::get_if<std::string>(&v_)) return StrToIntDef(*p, padrao);
  return padrao;
}

double TVariant::AsFloat(double padrao) const {
  if (auto p = std::get_if<double>(&v_)) return *p;
  if (auto p = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*p);
  if (auto p = std::get_if<std::string>(&v_)) {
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
  return AsInteger(0) != 0;
}

}  // namespace tolvik
