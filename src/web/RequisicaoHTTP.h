// Logged HTTP requests of the query layer: one request through a client prepared by the caller,
// recorded with its body and its answer in API_REQUISICAO, API_REQUISICAO_CORPO and
// API_REQUISICAO_RESPOSTA (keyed by GEN_ID_APIREQUISICAO); and the internet check.
//
// They work on the TDataAux of the calling module (its qryAux, its IdUltimaRequisicao), which
// lives below the HTTP client's layer; hence free functions taking the TDataAux first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/DataAux.h"
#include "web/Http.h"
#include "web/TiposHttp.h"

namespace tolvik::web {

// What the tables and the log keep of a request, when it is not the request itself.
struct TRegistroRequisicao {
  // Stored in API_REQUISICAO_CORPO instead of the body (a body carrying a file keeps a summary).
  std::optional<std::string> Corpo;
  // Values masked as "********" in the stored body, the stored answer and the log lines.
  std::vector<std::string> Segredos;
};

// Sends FBody (its first CR LF removed) to FURL with FMethod through a client configured by
// FIdHTTP, records request, body and answer, and puts the response body into FResponse (for
// GET, POST, PUT and PATCH). True when a 2xx answer was received and recorded. A status of 400
// or more, a transport failure or a time-out is the block's error line. CONNECT sends nothing.
bool RequisicaoHTTP(TDataAux& FDataBase, const THttpOpcoes& FIdHTTP, const std::string& FURL,
                    const std::string& FBody, std::string& FResponse, THttpMethod FMethod, TApi FApi,
                    const TRegistroRequisicao& FRegistro = {});

// True when the setting "VerificaInternet" (default 1) is not 1, or this computer has an active
// internet connection; otherwise false, logging "-Verifique a conexão de internet." when
// FShowIfFalse.
bool InternetOK(TDataAux& FDataBase, bool FShowIfFalse);

// The text with every value of FSegredos (of at least four characters) replaced by "********".
std::string MascaraValores(std::string FTexto, const std::vector<std::string>& FSegredos);

// ExecutaAux with bound :NAME parameters (a long text goes as a blob, never into the statement's
// text; the connection keeps the statement prepared): the statement on qryAux under its in-use
// mark, its text in the log with the values of `mostrados` pasted in (TextoComValores), a failure
// as the block's error line.
bool ExecutaAuxParametros(TDataAux& db, const std::string& sql,
                          const std::vector<std::pair<std::string, TVariant>>& parametros,
                          const std::vector<std::string>& mostrados = {});

}  // namespace tolvik::web
