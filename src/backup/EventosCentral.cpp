/*
 * Encodes the parameters of a central-service event into the JSON array sent as the request body,
 * and decodes the array of an answer back into TParametroEvento values. The small constructors
 * each fill one value slot and its type, and leave Direcao at Entrada unless told otherwise.
 * CodificaParametros writes each parameter's direction and type names and its value, with text and
 * bytes in Base64. DecodificaParametros checks each object's shape and value type and throws
 * ErroEvento at the first mismatch. Procura then picks an answer parameter by name, ignoring case.
 */
#include "backup/EventosCentral.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "host/Codecs.h"
#include "host/TextoBasico.h"

namespace tolvik::central {

using nlohmann::json;

namespace {

const char* NomeDirecao(TDirecao d) {
  switch (d) {
    case TDirecao::Entrada: return "odIN";
    case TDirecao::Saida: return "odOUT";
    case TDirecao::EntradaSaida: return "odINOUT";
  }
  // Reached only for a d outside the three named enumerators, which then travels as "odIN".
  return "odIN";
}

const char* NomeTipo(TTipoValor t) {
  switch (t) {
    case TTipoValor::Texto: return "ovString";
    case TTipoValor::Inteiro: return "ovInteger";
    case TTipoValor::Booleano: return "ovBoolean";
    case TTipoValor::DataHora: return "ovDateTime";
    case TTipoValor::Bytes: return "ovBlob";
  }
  // Reached only for a t outside the five named enumerators, which then travels as "ovString".
  return "ovString";
}

}  // namespace

// The only constructor that takes a direction; Tipo keeps its default, Texto.
TParametroEvento Texto(std::string FNome, std::string FValor, TDirecao FDirecao) {
  TParametroEvento p;
  p.Nome = std::move(FNome);
  p.Direcao = FDirecao;
  p.Texto = std::move(FValor);
  return p;
}

// Inteiro, DataHora and Bytes always build an in parameter (Entrada).
TParametroEvento Inteiro(std::string FNome, std::int64_t FValor) {
  TParametroEvento p;
  p.Nome = std::move(FNome);
  p.Tipo = TTipoValor::Inteiro;
  p.Inteiro = FValor;
  return p;
}

TParametroEvento DataHora(std::string FNome, TDateTime FValor) {
  TParametroEvento p;
  p.Nome = std::move(FNome);
  p.Tipo = TTipoValor::DataHora;
  p.DataHora = FValor;
  return p;
}

TParametroEvento Bytes(std::string FNome, std::string FValor) {
  TParametroEvento p;
  p.Nome = std::move(FNome);
  p.Tipo = TTipoValor::Bytes;
  p.Texto = std::move(FValor);
  return p;
}

// Nulo is set so that CodificaParametros sends a null Value, the form out parameters take in a
// request.
TParametroEvento Saida(std::string FNome, TTipoValor FTipo) {
  TParametroEvento p;
  p.Nome = std::move(FNome);
  p.Direcao = TDirecao::Saida;
  p.Tipo = FTipo;
  p.Nulo = true;
  return p;
}

namespace {

// The bytes of a Base64 value; throws ErroEvento on a text that is not Base64.
std::string BytesDoValor(const std::string& FTexto) {
  // An empty optional marks text that does not decode, and it becomes the ErroEvento.
  std::optional<std::string> bytes = DecodificaBase64(FTexto);
  if (!bytes) throw ErroEvento("Base64 inválido");
  return std::move(*bytes);
}

}  // namespace

std::string CodificaParametros(const std::vector<TParametroEvento>& FParametros) {
  json lista = json::array();
  for (const auto& p : FParametros) {
    // Encoded is the text "true" exactly for Texto and Bytes, the two types whose value is
    // Base64-encoded below.
    json o = {{"ObjectType", "toParam"},
              {"ParamName", p.Nome},
              {"Direction", NomeDirecao(p.Direcao)},
              {"ValueType", NomeTipo(p.Tipo)},
              {"Encoded", (p.Tipo == TTipoValor::Texto || p.Tipo == TTipoValor::Bytes) ? "true" : "false"}};
    // Nulo takes precedence over the slots, so a null Texto parameter sends null even when Texto
    // holds text.
    if (p.Nulo) {
      o["Value"] = nullptr;
    } else {
      switch (p.Tipo) {
        case TTipoValor::Texto:
        case TTipoValor::Bytes: o["Value"] = CodificaBase64(p.Texto); break;
        case TTipoValor::Inteiro: o["Value"] = p.Inteiro; break;
        case TTipoValor::Booleano: o["Value"] = p.Booleano; break;
        case TTipoValor::DataHora: o["Value"] = FormataDataHora("yyyy-MM-dd hh:nn:ss", p.DataHora); break;
      }
    }
    lista.push_back(std::move(o));
  }
  return lista.dump();
}

std::vector<TParametroEvento> DecodificaParametros(const std::string& FJson) {
  json lista;
  try {
    // Parse failures are turned into ErroEvento, so callers catch a single exception type for
    // every bad answer.
    lista = json::parse(FJson);
  } catch (const json::exception&) {
    throw ErroEvento("Resposta não é JSON");
  }
  if (!lista.is_array()) throw ErroEvento("Resposta não é uma lista de parâmetros");
  std::vector<TParametroEvento> r;
  for (const auto& o : lista) {
    if (!o.is_object() || !o.contains("ParamName") || !o["ParamName"].is_string() || !o.contains("ValueType") ||
        !o["ValueType"].is_string())
      throw ErroEvento("Parâmetro da resposta malformado");
    TParametroEvento p;
    p.Nome = o["ParamName"].get<std::string>();
    // A missing Direction counts as "odOUT", and any text other than "odIN" or "odINOUT" also
    // becomes Saida.
    const std::string direcao = o.value("Direction", std::string("odOUT"));
    p.Direcao = direcao == "odIN" ? TDirecao::Entrada : direcao == "odINOUT" ? TDirecao::EntradaSaida : TDirecao::Saida;
    const std::string tipo = o["ValueType"].get<std::string>();
    // A missing Value is read as JSON null, so the parameter comes out with Nulo set.
    const json valor = o.contains("Value") ? o["Value"] : json();
    const bool codificado = o.value("Encoded", std::string("false")) == "true";
    p.Nulo = valor.is_null();
    if (tipo == "ovString" || tipo == "ovBlob") {
      p.Tipo = tipo == "ovString" ? TTipoValor::Texto : TTipoValor::Bytes;
      if (!p.Nulo) {
        if (!valor.is_string()) throw ErroEvento("Valor de " + p.Nome + " não é texto");
        // ovBlob is always Base64-decoded, while ovString is decoded only with Encoded "true":
        // {"ValueType":"ovString","Encoded":"false","Value":"abc"} gives Texto "abc".
        p.Texto = (codificado || p.Tipo == TTipoValor::Bytes) ? BytesDoValor(valor.get<std::string>())
                                                                : valor.get<std::string>();
      }
    } else if (tipo == "ovInteger") {
      p.Tipo = TTipoValor::Inteiro;
      if (!p.Nulo) {
        if (!valor.is_number_integer()) throw ErroEvento("Valor de " + p.Nome + " não é inteiro");
        p.Inteiro = valor.get<std::int64_t>();
      }
    } else if (tipo == "ovBoolean") {
      p.Tipo = TTipoValor::Booleano;
      if (!p.Nulo) {
        if (!valor.is_boolean()) throw ErroEvento("Valor de " + p.Nome + " não é booleano");
        p.Booleano = valor.get<bool>();
      }
    } else if (tipo == "ovDateTime") {
      p.Tipo = TTipoValor::DataHora;
      if (!p.Nulo) {
        if (!valor.is_string()) throw ErroEvento("Valor de " + p.Nome + " não é data");
        auto d = LeDataHora(valor.get<std::string>());
        if (!d) throw ErroEvento("Valor de " + p.Nome + " não é data");
        p.DataHora = *d;
      }
    } else {
      // One unknown ValueType rejects the whole answer, not just that parameter.
      throw ErroEvento("Tipo " + tipo + " desconhecido");
    }
    r.push_back(std::move(p));
  }
  return r;
}

// The pointer refers into FParametros and stays valid only while that vector is unchanged; with
// duplicate names the first one wins.
const TParametroEvento* Procura(const std::vector<TParametroEvento>& FParametros, const std::string& FNome) {
  for (const auto& p : FParametros)
    if (IguaisSemCaixa(p.Nome, FNome)) return &p;
  return nullptr;
}

}  // namespace tolvik::central
