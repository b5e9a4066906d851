/*
 * Builds SQL literal texts from values: text in single quotes with inner quotes doubled, and date,
 * time and timestamp literals in dd.MM.yyyy form. TextoComValores uses these helpers to render a
 * statement for the log, with the chosen :NAME parameters replaced by literals.
 */
#include "data/Sql.h"

#include <variant>

#include "host/TextoBasico.h"

namespace tolvik {

// Each quote is written twice and then any other character is copied as is, so O'Neil becomes
// 'O''Neil' and an empty view gives two quotes.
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

std::string TextoComValores(const std::string& FSQL, const fb::Parametros& FParametros,
                            const std::vector<std::string>& FNomes) {
  return fb::SubstituiParametros(FSQL, [&](const std::string& nome) {
    bool mostra = false;
    // Names match without regard to case, so a name listed twice is still shown once.
    for (const auto& n : FNomes) mostra = mostra || IguaisSemCaixa(n, nome);
    const TVariant* valor = nullptr;
    // No break: when several bound parameters match the name, the last one wins.
    for (const auto& [k, v] : FParametros)
      if (IguaisSemCaixa(k, nome)) valor = &v;
    // Names that are not listed, and listed names with no bound value, keep their :NAME form.
    if (!mostra || !valor) return ":" + nome;
    const auto& vv = valor->valor();
    if (valor->IsNull()) return std::string("NULL");
    // Integers print bare and date-times as TIMESTAMP literals. Every other kind (floats,
    // decimals, booleans, bytes) goes through AsString and is quoted, so a double shows with a
    // decimal comma inside quotes.
    if (auto i = std::get_if<std::int64_t>(&vv)) return SqlInt(*i);
    if (auto d = std::get_if<TDateTime>(&vv)) return SqlDataHora(*d);
    return QuotedStr(valor->AsString());
  });
}

}  // namespace tolvik
