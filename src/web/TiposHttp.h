// HTTP method and the outside API a logged request belongs to; ordinals are stored in the
// request tables (METODO, API).
#pragma once

#include <span>
#include <string_view>

#include "host/Tipos.h"

namespace tolvik {

enum THttpMethod : int {
  hmHead = 0,
  hmGet,
  hmPost,
  hmOptions,
  hmTrace,
  hmPut,
  hmDelete,
  hmConnect,
  hmPatch,
};

enum TApi : int {
  apiNenhuma = 0,
  apiTolvik,
  apiConnectZap,
  apiWhatsappGW,
  apiGoogleFCM,
  apiReceitaWS,
};

namespace detalhe {
inline constexpr ItemEnumerado<THttpMethod> kHttpMethod[] = {
    {hmHead, "hmHead", "HEAD"},       {hmGet, "hmGet", "GET"},          {hmPost, "hmPost", "POST"},
    {hmOptions, "hmOptions", "OPTIONS"}, {hmTrace, "hmTrace", "TRACE"}, {hmPut, "hmPut", "PUT"},
    {hmDelete, "hmDelete", "DELETE"}, {hmConnect, "hmConnect", "CONNECT"}, {hmPatch, "hmPatch", "PATCH"},
};

inline constexpr ItemEnumerado<TApi> kApi[] = {
    {apiNenhuma, "apiNenhuma", "Nenhuma"},
    {apiTolvik, "apiTolvik", "Tolvik"},
    {apiConnectZap, "apiConnectZap", "ConnectZap"},
    {apiWhatsappGW, "apiWhatsappGW", "WhatsGw"},
    {apiGoogleFCM, "apiGoogleFCM", "Google FCM"},
    {apiReceitaWS, "apiReceitaWS", "ReceitaWS"},
};
}  // namespace detalhe

template <>
struct TabelaEnumerado<THttpMethod> {
  static constexpr std::span<const ItemEnumerado<THttpMethod>> itens() { return detalhe::kHttpMethod; }
};
template <>
struct TabelaEnumerado<TApi> {
  static constexpr std::span<const ItemEnumerado<TApi>> itens() { return detalhe::kApi; }
};

// The method as it travels ("GET", "POST", ...): the description of the table.
constexpr std::string_view VerboHttp(THttpMethod m) { return DescricaoDe(m); }

}  // namespace tolvik
