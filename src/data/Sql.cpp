#include "data/Sql.h"

namespace tolvik {

std::string QuotedStr(std::string_view texto) {
  std::string s;
  s.reserve(texto.size() + 2);
  s += '\'';
  for (char c : texto) {
    if (c == '\'') s += '\'';
    s += c;
  }
  s += '\'';
  return s;
}

std::string SqlData(TDateTime d) { return "DATE '" + FormataDataHora("dd.MM.yyyy", d) + "'"; }
std::string SqlHora(TDateTime d) { return "TIME '" + FormataDataHora("hh:nn:ss.zzz", d) + "'"; }
std::string SqlDataHora(TDateTime d) {
  return "TIMESTAMP '" + FormataDataHora("dd.MM.yyyy hh:nn:ss.zzz", d) + "'";
}

}  // namespace tolvik
