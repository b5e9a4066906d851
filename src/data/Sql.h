// The only way values enter statement texts: quoted literals in Firebird's forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <vector>

#include "data/Firebird.h"
#include "host/DataHora.h"

namespace tolvik {

// 'text' with every inner single quote doubled.
std::string QuotedStr(std::string_view texto);
// DATE 'dd.MM.yyyy'
std::string SqlData(TDateTime d);
// TIME 'hh:nn:ss.zzz'
std::string SqlHora(TDateTime d);
// TIMESTAMP 'dd.MM.yyyy hh:nn:ss.zzz'
std::string SqlDataHora(TDateTime d);
inline std::string SqlInt(std::int64_t v) { return std::to_string(v); }

// A statement with bound :NAME parameters as it reads with the values pasted in (for the log):
// each parameter named in FNomes becomes its literal (an integer, a quoted text, a timestamp or
// NULL); the others stay :NAME.
std::string TextoComValores(const std::string& FSQL, const fb::Parametros& FParametros,
                            const std::vector<std::string>& FNomes);

}  // namespace tolvik
