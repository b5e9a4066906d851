/*
 * Converts data objects to and from JSON by walking the field list each object returns from
 * Campos() and dispatching on the variant kind of each field's reference. Writing builds an
 * ordered document, so members keep declaration order. Reading parses with a depth guard, matches
 * each member to a field by name (ignoring case and one leading F), and converts loosely.
 * Date-times travel as ISO 8601 text: they are written in UTC with milliseconds and read with an
 * optional zone offset.
 */
#include "web/JsonDTO.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

#include "host/TextoBasico.h"

namespace tolvik::web {
namespace {

using json = nlohmann::json;

// Accepts integer, unsigned, floating, boolean or decimal-string values. Anything out of range or
// unparseable returns false and leaves destino untouched. For example, 3.9 becomes 3 by
// truncation, true becomes 1, and "42x" is refused.
template <typename T>
bool LeInteiro(const json& v, T& destino) {
  long long n = 0;
  if (v.is_number_integer() || v.is_number_unsigned()) {
    // Unsigned values above T's maximum are refused before the cast to long long, which would
    // otherwise wrap for values beyond its range.
    if (v.is_number_unsigned() && v.get<unsigned long long>() > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
      return false;
    n = v.is_number_unsigned() ? static_cast<long long>(v.get<unsigned long long>()) : v.get<long long>();
  } else if (v.is_number_float()) {
    const double d = v.get<double>();
    // NaN and infinities are refused here, before the cast to an integer.
    if (!std::isfinite(d) || d < static_cast<double>(std::numeric_limits<T>::min()) ||
        d > static_cast<double>(std::numeric_limits<T>::max()))
      return false;
    n = static_cast<long long>(d);
  } else if (v.is_boolean()) {
    n = v.get<bool>() ? 1 : 0;
  } else if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    // The whole string must be consumed: "12 " fails, and so does "+5", since from_chars takes a
    // minus sign but no plus.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || p != s.data() + s.size()) return false;
  } else {
    return false;
  }
  // Narrows to T. For example, 3000000000 fits long long but is refused for std::int32_t.
  if (n < static_cast<long long>(std::numeric_limits<T>::min()) || n > static_cast<long long>(std::numeric_limits<T>::max()))
    return false;
  destino = static_cast<T>(n);
  return true;
}

// A null value leaves the string unchanged. Numbers, arrays and objects are stored as their
// compact JSON text, with invalid UTF-8 replaced rather than throwing.
void LeTexto(const json& v, std::string* s) {
  if (v.is_string())
    *s = v.get<std::string>();
  else if (v.is_boolean())
    *s = v.get<bool>() ? "true" : "false";
  else if (!v.is_null())
    *s = v.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string NomeMembroJson(std::string_view FCampo) {
  std::string n(FCampo);
  // Any single leading F or f is dropped, so "Fila" gives "ila" and "FFoo" gives "foo".
  if (!n.empty() && (n[0] == 'F' || n[0] == 'f')) n.erase(0, 1);
  if (!n.empty()) n[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(n[0])));
  return n;
}

nlohmann::ordered_json TJsonDTO::ParaJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // Campos() is non-const because it hands out writable pointers. This loop only reads through
  // them.
  for (const auto& c : const_cast<TJsonDTO*>(this)->Campos()) {
    if (c.somenteLeitura) continue;
    const std::string nome = NomeMembroJson(c.nome);
    std::visit(
        [&](auto&& r) {
          using R = std::decay_t<decltype(r)>;
          // A null nested pointer is written as JSON null, and raw json fields are carried over
          // through their text so they become ordered_json.
          if constexpr (std::is_same_v<R, TCampoEnum>)
            j[nome] = r.nome();
          else if constexpr (std::is_same_v<R, TJsonDTO*>)
            j[nome] = r ? r->ParaJson() : nlohmann::ordered_json();
          else if constexpr (std::is_same_v<R, TDateTime*>)
            j[nome] = DataHoraIso8601Utc(*r);
          else if constexpr (std::is_same_v<R, nlohmann::json*>)
            j[nome] = nlohmann::ordered_json::parse(r->dump());
          else
            j[nome] = *r;
        },
        c.ref);
  }
  return j;
}

// Invalid UTF-8 in strings is replaced instead of making dump throw.
std::string TJsonDTO::AsJson() const { return ParaJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

void TJsonDTO::AsJson(const std::string& FJson) {
  // Whitespace-only text counts as empty.
  if (FJson.find_first_not_of(" \t\r\n") == std::string::npos) return;
  // Copying and writing a value recurse once per level: a document nested deeper than any answer
  // of ours is taken as not JSON rather than overflowing the stack.
  constexpr int kProfundidadeMaxima = 128;
  bool fundo = false;
  // Parsing with exceptions off turns non-JSON into a discarded value. The callback keeps every
  // node and only flags excessive depth.
  json j = json::parse(
      FJson,
      [&fundo](int profundidade, json::parse_event_t, json&) {
        if (profundidade > kProfundidadeMaxima) fundo = true;
        return true;
      },
      false);
  if (j.is_discarded() || fundo) return;
  DeJson(j);
}

void TJsonDTO::DeJson(const nlohmann::json& FJson) {
  if (FJson.is_null()) return;
  // Null returns quietly, while a bare scalar throws.
  if (FJson.is_string() || FJson.is_number() || FJson.is_boolean()) throw EJsonDTO();
  auto campos = Campos();
  // Linear search where the first match wins. For example, member "url" or "URL" finds field
  // "FURL".
  auto acha = [&](std::string_view membro) -> TCampo* {
    for (auto& c : campos) {
      std::string_view n = c.nome;
      if (!n.empty() && (n[0] == 'F' || n[0] == 'f')) n.remove_prefix(1);
      if (IguaisSemCaixa(n, membro)) return &c;
    }
    return nullptr;
  };
  // An array is stored only into an Items field that holds raw json; otherwise it is ignored.
  if (FJson.is_array()) {
    if (TCampo* c = acha("Items"); c && std::holds_alternative<nlohmann::json*>(c->ref))
      *std::get<nlohmann::json*>(c->ref) = FJson;
    return;
  }
  if (!FJson.is_object()) return;
  for (const auto& [membro, valor] : FJson.items()) {
    TCampo* c = acha(membro);
    if (!c) continue;
    const nlohmann::json& v = valor;  // a lambda may not capture a structured binding (clang 14)
    std::visit(
        [&](auto&& r) {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, std::string*>) {
            LeTexto(v, r);
          } else if constexpr (std::is_same_v<R, std::int32_t*> || std::is_same_v<R, std::int64_t*>) {
            // A failed conversion leaves the field as it was.
            LeInteiro(v, *r);
          } else if constexpr (std::is_same_v<R, double*>) {
            if (v.is_number()) *r = v.get<double>();
          } else if constexpr (std::is_same_v<R, bool*>) {
            if (v.is_boolean()) *r = v.get<bool>();
          } else if constexpr (std::is_same_v<R, TDateTime*>) {
            if (v.is_string())
              if (auto d = LeDataHoraIso8601(v.get_ref<const std::string&>())) *r = *d;
          } else if constexpr (std::is_same_v<R, TJsonDTO*>) {
            // A nested field whose pointer is null, or a non-object value, is skipped.
            if (r && v.is_object()) r->DeJson(v);
          } else if constexpr (std::is_same_v<R, TCampoEnum>) {
            if (v.is_string()) r.define(v.get<std::string>());
          } else if constexpr (std::is_same_v<R, nlohmann::json*>) {
            *r = v;
          }
        },
        c->ref);
  }
}

std::string DataHoraIso8601Utc(TDateTime FDataHora) {
  using namespace std::chrono;
  const std::int64_t t = TimeTDeDataHora(FDataHora);
  // Adding a second before the second modulo keeps the remainder non-negative for instants before
  // the epoch, where % alone yields a negative value.
  const auto ms = (FDataHora.time_since_epoch() % seconds(1) + seconds(1)) % seconds(1);
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms.count()));
  return buf;
}

std::optional<TDateTime> LeDataHoraIso8601(std::string_view s) {
  using namespace std::chrono;
  // Reads exactly n digits at pos. It returns false when they run past the end or any of them is
  // not a digit.
  auto num = [&](size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int a, me, d, h = 0, mi = 0, se = 0, ms = 0;
  if (!num(0, 4, a) || s.size() < 10 || s[4] != '-' || !num(5, 2, me) || s[7] != '-' || !num(8, 2, d)) return std::nullopt;
  if (me < 1 || me > 12 || d < 1 || d > 31) return std::nullopt;
  size_t p = 10;
  // The time is optional and separated by 'T' or a space. Seconds and fraction are optional too,
  // and the fraction may start with '.' or ','.
  if (p < s.size() && (s[p] == 'T' || s[p] == ' ')) {
    if (!num(p + 1, 2, h) || p + 3 >= s.size() || s[p + 3] != ':' || !num(p + 4, 2, mi)) return std::nullopt;
    p += 6;
    if (p < s.size() && s[p] == ':') {
      if (!num(p + 1, 2, se)) return std::nullopt;
      p += 3;
      if (p < s.size() && (s[p] == '.' || s[p] == ',')) {
        ++p;
        int casas = 0;
        ms = 0;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
          // Only the first three fraction digits count, with no rounding: ".5" gives 500 and
          // ".12345" gives 123.
          if (casas < 3) ms = ms * 10 + (s[p] - '0'), ++casas;
          ++p;
        }
        while (casas < 3) ms *= 10, ++casas;
      }
    }
  }
  // A seconds value of 60 is allowed for a leap second.
  if (h > 23 || mi > 59 || se > 60) return std::nullopt;
  const TDateTime local = MontaDataHora(a, static_cast<unsigned>(me), static_cast<unsigned>(d), h, mi, se, ms);
  // With no zone suffix, the value is taken as local time.
  if (p == s.size()) return local;
  int deslocamento = 0;  // minutes east of UTC
  if (s[p] == 'Z' && p + 1 == s.size()) {
    deslocamento = 0;
  } else if ((s[p] == '+' || s[p] == '-') && p + 3 <= s.size()) {
    int oh = 0, om = 0;
    if (!num(p + 1, 2, oh)) return std::nullopt;
    size_t q = p + 3;
    if (q < s.size() && s[q] == ':') ++q;
    if (q < s.size() && !num(q, 2, om)) return std::nullopt;
    if (q < s.size() && q + 2 != s.size()) return std::nullopt;
    deslocamento = (oh * 60 + om) * (s[p] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  // The wall-clock value read is UTC + offset; turn it into seconds since the epoch, then local.
  const auto utc = sys_days{year{a} / month{static_cast<unsigned>(me)} / day{static_cast<unsigned>(d)}} + hours(h) +
                   minutes(mi) + seconds(se) - minutes(deslocamento);
  const std::int64_t t = duration_cast<seconds>(utc.time_since_epoch()).count();
  // Milliseconds are added only after the whole-second conversion.
  return DataHoraDeTimeT(t) + milliseconds(ms);
}

}  // namespace tolvik::web
