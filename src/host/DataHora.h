// Date-time values of the service: local wall-clock time with milliseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvik {

using TDateTime = std::chrono::local_time<std::chrono::milliseconds>;

// The "not set" value (the classic zero date 30/12/1899 00:00).
inline constexpr TDateTime DataHoraZero{std::chrono::local_days{std::chrono::year{1899} / 12 / 30}};

inline bool DataHoraVazia(TDateTime d) { return d == DataHoraZero; }

TDateTime Agora();
TDateTime Hoje();  // today at 00:00
TDateTime SoData(TDateTime d);
std::chrono::milliseconds SoHora(TDateTime d);  // time of day
TDateTime MontaDataHora(int ano, unsigned mes, unsigned dia, int hora = 0, int minuto = 0,
                        int segundo = 0, int ms = 0);

// Delphi-like formatting: dd, d, MM, M, yyyy, yy, hh, h, nn, ss, zzz; other characters are literal,
// text in double quotes is copied verbatim.
std::string FormataDataHora(std::string_view formato, TDateTime d);

// Common forms.
std::string DataHoraLog(TDateTime d);    // dd/MM/yyyy hh:nn:ss.zzz
std::string DataTexto(TDateTime d);      // dd/MM/yyyy
std::string HoraTexto(TDateTime d);      // hh:nn:ss.zzz
std::string DataCompacta(TDateTime d);   // yyyyMMdd

// Parses "dd/MM/yyyy", "dd/MM/yyyy hh:nn[:ss[.zzz]]", "yyyy-MM-dd[ hh:nn:ss[.zzz]]" and "dd.MM.yyyy..." forms.
std::optional<TDateTime> LeDataHora(std::string_view texto);

// Whole seconds between two date-times (a - b), truncated toward zero.
std::int64_t SegundosEntre(TDateTime a, TDateTime b);

// Conversion to and from seconds since the Unix epoch in local time (for file times).
TDateTime DataHoraDeTimeT(std::int64_t t);
std::int64_t TimeTDeDataHora(TDateTime d);

}  // namespace tolvik
