// HTTP method and the outside API a logged request belongs to; ordinals are stored in the
// request tables (METODO, API).
#pragma once

#include <span>
#include <string_view>

#include "host/Tipos.h"

namespace tolvik::web {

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
}  // namespace tolvik::web

namespace tolvik {
template <>
struct TabelaEnumerado<web::THttpMethod> {
  static constexpr std::span<const ItemEnumerado<web::THttpMethod>> itens() { return web::detalhe::kHttpMethod; }
};
template <>
struct TabelaEnumerado<web::TApi> {
  static constexpr std::span<const ItemEnumerado<web::TApi>> itens() { return web::detalhe::kApi; }
};
}  // namespace tolvik

namespace tolvik::web {

// The method as it travels ("GET", "POST", ...): the description of the table.
constexpr std::string_view VerboHttp(THttpMethod m) { return DescricaoDe(m); }

}  // namespace tolvik::web
