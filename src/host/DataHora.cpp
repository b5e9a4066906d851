/*
 * Represents date-times as local wall-clock time points with millisecond precision. It builds them
 * from fields, converts them to and from time_t, formats them with Delphi-style patterns and
 * parses them from text. Only the time_t conversions go through the C library's local-time
 * functions, so only they depend on the process's time zone. Everything else is calendar
 * arithmetic on std::chrono with no time zone.
 */
#include "host/DataHora.h"

#include <cctype>
#include <charconv>
#include <ctime>

namespace tolvik {

using namespace std::chrono;

// localtime_r gives the local broken-down time. The milliseconds are always 0 here.
TDateTime DataHoraDeTimeT(std::int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return MontaDataHora(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                       static_cast<unsigned>(tm.tm_mday), tm.tm_hour, tm.tm_min, tm.tm_sec, 0);
}

std::int64_t TimeTDeDataHora(TDateTime d) {
  auto dias = floor<days>(d);
  year_month_day ymd{dias};
  // Flooring to seconds drops the milliseconds, since time_t has none.
  hh_mm_ss hms{floor<seconds>(d - dias)};
  std::tm tm{};
  tm.tm_year = int(ymd.year()) - 1900;
  tm.tm_mon = int(unsigned(ymd.month())) - 1;
  tm.tm_mday = int(unsigned(ymd.day()));
  tm.tm_hour = int(hms.hours().count());
  tm.tm_min = int(hms.minutes().count());
  tm.tm_sec = int(hms.seconds().count());
  // -1 lets mktime decide whether daylight saving applies to that local time.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

TDateTime Agora() {
  auto agora = system_clock::now();
  auto t = system_clock::to_time_t(agora);
  // The milliseconds come from the same clock reading as t. The remainder is negative for instants
  // before the epoch, hence the correction.
  auto ms = duration_cast<milliseconds>(agora.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  return DataHoraDeTimeT(static_cast<std::int64_t>(t)) + milliseconds(ms);
}

TDateTime SoData(TDateTime d) { return TDateTime{floor<days>(d)}; }
TDateTime Hoje() { return SoData(Agora()); }
milliseconds SoHora(TDateTime d) { return d - SoData(d); }

TDateTime MontaDataHora(int ano, unsigned mes, unsigned dia, int hora, int minuto, int segundo, int ms) {
  local_days ld{year{ano} / month{mes} / day{dia}};
  // Hours, minutes and seconds are not range-checked and simply add, so hora 25 gives 01:00 of the
  // next day.
  return TDateTime{ld} + hours(hora) + minutes(minuto) + seconds(segundo) + milliseconds(ms);
}

namespace {

// v with at least `largura` characters, zeros after the sign, as "{:0N}" writes it; it starts
// every log line, so no temporary string per field.
void AcrescentaInteiro(std::string& out, long v, int largura) {
  // The sign takes one position of the width, so -5 with width 3 gives "-05".
  if (v < 0) {
    out += '-';
    v = -v;
    --largura;
  }
  char d[24];
  char* fim = std::to_chars(d, d + sizeof d, v).ptr;
  for (long n = fim - d; n < largura; ++n) out += '0';
  out.append(d, static_cast<std::size_t>(fim - d));
}

}  // namespace

std::string FormataDataHora(std::string_view f, TDateTime d) {
  // Flooring to days makes the remainder the time of day, even before the epoch.
  auto dias = floor<days>(d);
  year_month_day ymd{dias};
  auto resto = d - dias;
  hh_mm_ss hms{resto};
  const int ano = int(ymd.year());
  const unsigned mes = unsigned(ymd.month()), dia = unsigned(ymd.day());
  const long h = hms.hours().count(), mi = hms.minutes().count(), s = hms.seconds().count();
  const long z = hms.subseconds().count();
  std::string out;
  out.reserve(f.size() + 8);
  size_t i = 0;
  // conta measures the run of the same letter at i, so "yyyy" is one token of 4 and "yyy" takes
  // the two-digit form.
  auto conta = [&](char c) {
    size_t n = 0;
    while (i + n < f.size() && f[i + n] == c) ++n;
    return n;
  };
  while (i < f.size()) {
    char c = f[i];
    // An unclosed quote copies the rest of the pattern.
    if (c == '"') {
      size_t fim = f.find('"', i + 1);
      if (fim == std::string_view::npos) fim = f.size();
      out.append(f.substr(i + 1, fim - i - 1));
      i = fim + 1;
      continue;
    }
    size_t n = conta(c);
    switch (c) {
      case 'd': AcrescentaInteiro(out, dia, n >= 2 ? 2 : 1); break;
      case 'M': AcrescentaInteiro(out, mes, n >= 2 ? 2 : 1); break;
      // Fewer than four y give the last two digits of the year, zero-padded, so year 2007 with
      // "yy" gives "07".
      case 'y': AcrescentaInteiro(out, n >= 4 ? ano : ano % 100, n >= 4 ? 4 : 2); break;
      case 'h': case 'H': AcrescentaInteiro(out, h, n >= 2 ? 2 : 1); break;
      case 'n': AcrescentaInteiro(out, mi, n >= 2 ? 2 : 1); break;
      case 's': AcrescentaInteiro(out, s, n >= 2 ? 2 : 1); break;
      // 'z' with fewer than three letters writes the milliseconds unpadded.
      case 'z': AcrescentaInteiro(out, z, n >= 3 ? 3 : 1); break;
      // Any other letter, including 'm', is copied as many times as it repeats, so minutes need
      // "nn".
      default: out.append(n, c); break;
    }
    i += n;
  }
  return out;
}

std::string DataHoraLog(TDateTime d) { return FormataDataHora("dd/MM/yyyy hh:nn:ss.zzz", d); }
std::string DataTexto(TDateTime d) { return FormataDataHora("dd/MM/yyyy", d); }
std::string HoraTexto(TDateTime d) { return FormataDataHora("hh:nn:ss.zzz", d); }
std::string DataCompacta(TDateTime d) { return FormataDataHora("yyyyMMdd", d); }

std::optional<TDateTime> LeDataHora(std::string_view t) {
  int v[7] = {0, 0, 0, 0, 0, 0, 0};
  int n = 0;
  size_t i = 0;
  std::string seps;
  // Only the first seven digit groups are read. Any non-digit separates them, so '/', '-', '.',
  // ':' and ' ' are interchangeable.
  while (i < t.size() && n < 7) {
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) {
      seps += t[i];
      ++i;
      continue;
    }
    int x = 0, digs = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
      // Digits after the ninth are consumed but ignored, which keeps x within int.
      if (digs < 9) x = x * 10 + (t[i] - '0');
      ++digs;
      ++i;
    }
    v[n++] = x;
  }
  if (n < 3) return std::nullopt;
  int ano, mes, dia;
  // A first group above 31 cannot be a day, so the text is read as year-month-day, otherwise as
  // day-month-year. A two-digit year such as 24 stays year 24.
  if (v[0] > 31) { ano = v[0]; mes = v[1]; dia = v[2]; }
  else { dia = v[0]; mes = v[1]; ano = v[2]; }
  year_month_day ymd{year{ano}, month{unsigned(mes)}, day{unsigned(dia)}};
  // ok() rejects impossible days, such as day 31 of month 2. Time groups that are absent stay 0.
  if (!ymd.ok() || v[3] > 23 || v[4] > 59 || v[5] > 59 || v[6] > 999) return std::nullopt;
  return MontaDataHora(ano, unsigned(mes), unsigned(dia), v[3], v[4], v[5], v[6]);
}

std::int64_t SegundosEntre(TDateTime a, TDateTime b) {
  // Truncates toward zero, so 1500 ms gives 1 and -1500 ms gives -1.
  return duration_cast<seconds>(a - b).count();
}

}  // namespace tolvik
