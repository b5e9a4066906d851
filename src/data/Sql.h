// The only way values enter statement texts: quoted literals in Firebird's forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace tolvik
