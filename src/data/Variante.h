// The dynamically typed value of the parameter store.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "host/DataHora.h"
#include "host/Texto.h"

namespace tolvik {

// Exact decimal (NUMERIC/DECIMAL columns): valor / 10^escala.
struct TDecimal {
  std::int64_t valor = 0;
  int escala = 0;
  double AsDouble() const;
  std::string AsString(char separador = ',') const;  // all scale digits, e.g. "12,3400"
  bool operator==(const TDecimal&) const = default;
};

// Binary data (BLOB SUB_TYPE 0): bound and fetched as bytes, never converted between charsets.
struct TBytes {
  std::string dados;
  bool operator==(const TBytes&) const = default;
};

class TVariant {
 public:
  using Valor =
      std::variant<std::monostate, std::int64_t, double, std::string, bool, TDateTime, TDecimal, TBytes>;

  TVariant() = default;
  TVariant(std::monostate) {}
  TVariant(int v) : v_(static_cast<std::int64_t>(v)) {}
  TVariant(std::int64_t v) : v_(v) {}
  TVariant(double v) : v_(v) {}
  TVariant(bool v) : v_(v) {}
  TVariant(const char* v) : v_(std::string(v)) {}
  TVariant(std::string v) : v_(std::move(v)) {}
  TVariant(TDateTime v) : v_(v) {}
  TVariant(TDecimal v) : v_(v) {}
  TVariant(TBytes v) : v_(std::move(v)) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
  bool IsString() const { return std::holds_alternative<std::string>(v_); }
  bool IsBytes() const { return std::holds_alternative<TBytes>(v_); }
  const Valor& valor() const { return v_; }

  // Text form: null -> "", integers in decimal, floats as FloatToStr (decimal comma), booleans
  // "True"/"False", date-times dd/MM/yyyy hh:nn:ss (the time part dropped when it is midnight),
  // bytes as they are.
  std::string AsString() const;
  TDateTime AsDateTime() const;  // null or non-date -> DataHoraZero
  // Integer form; a text that is not an integer gives `padrao`.
  std::int64_t AsInteger(std::int64_t padrao = 0) const;
  double AsFloat(double padrao = 0) const;
  bool AsBoolean() const;

  bool operator==(const TVariant&) const = default;

 private:
  Valor v_;
};

// The string paired with the last value of `AEnumerados` equal to `t` (numbers compare by value,
// also against numeric texts), or the empty string.
TVariant EnumeradoToStr(const TVariant& t, const std::vector<std::string>& AString,
                        const std::vector<TVariant>& AEnumerados);

}  // namespace tolvik
