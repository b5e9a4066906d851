// The events of the central data service as this client encodes them (one codec for every event).
//
// Request: POST <Url>:<Porta>/<Grupo>/<Evento> (for example
// http://central:299/TDataServerMethods.EventosArquivo/EnviaBackupNuvemParticionado), HTTP Basic
// authorization, "Content-Type: application/json; charset=utf-8". The body is a JSON array with one
// object per parameter of the event, in the event's order:
//
//   {"ObjectType": "toParam", "ParamName": "CNPJ", "Direction": "odIN",
//    "ValueType": "ovString", "Encoded": "true", "Value": "MTIzNDU2NzgwMDAxOTk="}
//
//   Direction  "odIN", "odOUT" or "odINOUT".
//   ValueType  "ovString"   Value: with Encoded "true" the Base64 of the UTF-8 text (always so
//                           when sent by this client); with Encoded "false" the text itself.
//              "ovInteger"  Value: a JSON integer.
//              "ovBoolean"  Value: true or false.
//              "ovDateTime" Value: "yyyy-MM-dd hh:mm:ss" (local time).
//              "ovBlob"     Value: the Base64 of the bytes (Encoded "true").
//   Out parameters travel with a null Value.
//
// Answer: a 2xx status with a body of the same form holding the out and in/out parameters with
// their values (other members are ignored); the caller reads Result (ovBoolean), Mensagem
// (ovString) and, for the phone events, JsonData (ovString). Another status, a body that is not
// such an array, or a missing Result is an error of the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/DataHora.h"

namespace tolvik::central {

enum class TDirecao { Entrada, Saida, EntradaSaida };
enum class TTipoValor { Texto, Inteiro, Booleano, DataHora, Bytes };

struct TParametroEvento {
  std::string Nome;
  TDirecao Direcao = TDirecao::Entrada;
  TTipoValor Tipo = TTipoValor::Texto;
  bool Nulo = false;
  std::string Texto;  // Texto, and the bytes of Bytes
  std::int64_t Inteiro = 0;
  bool Booleano = false;
  TDateTime DataHora = DataHoraZero;
};

struct ErroEvento : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Constructors of the usual parameters.
TParametroEvento Texto(std::string FNome, std::string FValor, TDirecao FDirecao = TDirecao::Entrada);
TParametroEvento Inteiro(std::string FNome, std::int64_t FValor);
TParametroEvento DataHora(std::string FNome, TDateTime FValor);
TParametroEvento Bytes(std::string FNome, std::string FValor);
TParametroEvento Saida(std::string FNome, TTipoValor FTipo);

// The request body.
std::string CodificaParametros(const std::vector<TParametroEvento>& FParametros);
// The parameters of an answer; throws ErroEvento when the text is not of the form above.
std::vector<TParametroEvento> DecodificaParametros(const std::string& FJson);
// The named parameter of a list (names compared ignoring case), or nullptr.
const TParametroEvento* Procura(const std::vector<TParametroEvento>& FParametros, const std::string& FNome);

}  // namespace tolvik::central
