/*
 * Implements the byte-level primitives of host/TextoBasico.h. Trimming and blank removal both rely
 * on EhBranco, and StrToIntDef trims through Apara before parsing.
 */
#include "host/TextoBasico.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace tolvik {

std::string_view AparaVista(std::string_view s) {
  while (!s.empty() && EhBranco(s.front())) s.remove_prefix(1);
  while (!s.empty() && EhBranco(s.back())) s.remove_suffix(1);
  return s;
}

std::string Apara(std::string_view s) { return std::string(AparaVista(s)); }

std::string SemBrancos(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s)
    if (!EhBranco(c)) r.push_back(c);
  return r;
}

std::string Maiusculas(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string Minusculas(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string SoDigitos(std::string_view s) {
  std::string r;
  for (char c : s)
    if (c >= '0' && c <= '9') r.push_back(c);
  return r;
}

std::int64_t StrToIntDef(const std::string& s, std::int64_t padrao) {
  const std::string t = Apara(s);
  if (t.empty()) return padrao;
  char* fim = nullptr;
  errno = 0;
  long long v = std::strtoll(t.c_str(), &fim, 10);
  // errno is cleared first because strtoll only sets it on failure, and fim must reach the
  // terminator. So " 42 " parses as 42 while "4x" gives padrao. "3000000000" fits long long but
  // fails the 32-bit check below.
  if (errno != 0 || fim == t.c_str() || *fim != '\0') return padrao;
  if (v < INT32_MIN || v > INT32_MAX) return padrao;
  return v;
}

}  // namespace tolvik
