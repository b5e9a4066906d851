// Base of the JSON data objects: each field becomes a member named after it (leading "F" dropped,
// first letter in lower case: FArquivo -> "arquivo", FURL -> "uRL"), in declaration order.
// Reading matches a member N to the field "F" + N ignoring case and ignores unknown members.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/DataHora.h"
#include "host/Tipos.h"

namespace tolvik::web {

// Raised when the text is a JSON string, number or boolean.
class EJsonDTO : public std::runtime_error {
 public:
  EJsonDTO() : std::runtime_error("The input value is not a valid Object") {}
};

// "FArquivo" -> "arquivo", "FURL" -> "uRL".
std::string NomeMembroJson(std::string_view FCampo);

class TJsonDTO {
 public:
  virtual ~TJsonDTO() = default;

  // Writing: strings always (empty as ""), integers and booleans as such, date-times in
  // ISO 8601 UTC, enumerations by member name, nested objects as objects; read-only fields never.
  std::string AsJson() const;
  // Reading: empty text, text that is not JSON and null leave the object unchanged; an array is
  // read into the field Items (when the object has one); a JSON string, number or boolean
  // throws EJsonDTO.
  void AsJson(const std::string& FJson);

  nlohmann::ordered_json ParaJson() const;
  void DeJson(const nlohmann::json& FJson);

 protected:
  struct TCampoEnum {
    std::function<std::string()> nome;
    std::function<void(const std::string&)> define;  // unknown names leave the field unchanged
  };
  using TRef = std::variant<std::string*, std::int32_t*, std::int64_t*, double*, bool*, TDateTime*, TJsonDTO*,
                            TCampoEnum, nlohmann::json*>;
  struct TCampo {
    std::string_view nome;  // the field's name, "F..."
    TRef ref;
    bool somenteLeitura = false;  // read from answers, never written
  };
  // The fields in declaration order.
  virtual std::vector<TCampo> Campos() = 0;

  template <typename E>
  static TCampoEnum CampoEnum(E& FValor) {
    return TCampoEnum{[&FValor] { return std::string(NomeDe(FValor)); },
                      [&FValor](const std::string& n) {
                        if (auto v = EnumeradoDeNome<E>(n)) FValor = *v;
                      }};
  }
};

// ISO 8601 in UTC ("2024-01-31T15:04:05.123Z") and back (a zone suffix is honoured; none = local).
std::string DataHoraIso8601Utc(TDateTime FDataHora);
std::optional<TDateTime> LeDataHoraIso8601(std::string_view FTexto);

}  // namespace tolvik::web
