/*
 * Sends one HTTP request and records it in the request tables. InsereRequisicao first tries to
 * insert the API_REQUISICAO row and get its id in one statement; when that returns 0, the request
 * falls back to NovoID plus ExecutaAuxParametros. The body, the status and the response body are
 * then written through ExecutaAuxParametros on qryAux. Every text that is stored or logged passes
 * through MascaraValores with the caller's secrets. FDataBase.IdUltimaRequisicao is reset on entry
 * and set only once the request row is written.
 */
#include "web/RequisicaoHTTP.h"

#include <cctype>
#include <optional>
#include <stdexcept>
#include <utility>

#include "data/Sql.h"
#include "host/Log.h"
#include "host/Utilitarios.h"

namespace tolvik::web {
namespace {

// Eight characters long; MascaraValores resumes its search just past this length after each
// replacement.
constexpr const char* kMascara = "********";

// Also true for an empty string, so an empty body or response stores no row.
bool Branco(const std::string& s) {
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

// Methods whose response body the caller receives.
bool GuardaResposta(THttpMethod m) { return m == hmGet || m == hmPost || m == hmPut || m == hmPatch; }

// Run by the fallback path, and also logged by InsereRequisicao with the drawn id, so both paths
// leave the same log text.
const char* const kSqlRequisicao =
    "INSERT INTO API_REQUISICAO (ID_APIREQUISICAO, API, METODO, URL) VALUES (:ID, :API, :METODO, :URL); ";

}  // namespace

// The request row with its identifier drawn by the same statement, logged as the identifier and
// the ExecutaAux of the row are logged. 0 when the statement fails or qryAux is busy, logging
// nothing: the caller then takes the two steps.
static std::int32_t InsereRequisicao(TDataAux& db, const LogBlock& log, const fb::Parametros& requisicao) {
  // Returns 0 without touching the database when qryAux has Tag 1 or has no connected connection;
  // the caller's fallback then handles and logs that case.
  if (db.qryAux.Tag == 1 || !db.qryAux.Connection || !db.qryAux.Connection->Connected()) return 0;
  std::optional<fb::Linha> linha;
  try {
    linha = db.qryAux.Connection->Atachamento().UmaLinha(
        "INSERT INTO API_REQUISICAO (ID_APIREQUISICAO, API, METODO, URL) VALUES (GEN_ID(GEN_ID_APIREQUISICAO, 1), "
        ":API, :METODO, :URL) RETURNING ID_APIREQUISICAO",
        requisicao);
  } catch (const fb::Erro& e) {
    if (e.ConexaoPerdida()) throw;  // the block's error line, as the generator's would be
    // Any other engine error also yields 0, so the fallback retries the insert in two steps.
    return 0;
  } catch (const std::exception&) {
    return 0;
  }
  // A statement that returns no row is treated like a failure: 0, and the fallback runs.
  if (!linha || linha->empty()) return 0;
  const auto id = static_cast<std::int32_t>(linha->front().AsInteger(0));
  log.valor("Id. da requisição", id);
  {
    // This block imitates ExecutaAuxParametros's block and lines; RowsAffected is 1 because the
    // RETURNING row proves one row was inserted.
    LogBlock bloco("ExecutaAux", {.erro = FormaErro::Igual, .fecha = false});
    fb::Parametros p = requisicao;
    p.emplace_back("ID", TVariant(id));
    bloco.linha(TextoComValores(kSqlRequisicao, p, {"ID", "API", "METODO", "URL"}));
    bloco.valor("RowsAffected", 1);
  }
  db.IdUltimaRequisicao = id;
  return id;
}

// TEmUso claims qryAux and returns false without executing when it is already in use. Close and
// ClearParams run before the new SQL so no parameter from an earlier statement stays bound. Names
// missing from `mostrados` stay as :NAME in the log, which keeps long texts and secrets out of it.
bool ExecutaAuxParametros(TDataAux& db, const std::string& sql,
                          const std::vector<std::pair<std::string, TVariant>>& parametros,
                          const std::vector<std::string>& mostrados) {
  LogBlock log("ExecutaAux", {.erro = FormaErro::Igual, .fecha = false});
  TEmUso uso(db.qryAux, log);
  if (!uso) return false;
  return log.guard([&] {
    db.qryAux.Close();
    db.qryAux.ClearParams();
    db.qryAux.SQL = sql;
    log.linha(mostrados.empty() ? sql : TextoComValores(sql, parametros, mostrados));
    for (const auto& [nome, valor] : parametros) db.qryAux.ParamByName(nome, valor);
    db.qryAux.ExecSQL();
    log.valor("RowsAffected", db.qryAux.RowsAffected());
    return true;
  });
}

// Example: "u=abc-segredo&v" with secret "abc-segredo" becomes "u=********&v". The next find
// starts at p + 8, just past the inserted mask.
std::string MascaraValores(std::string FTexto, const std::vector<std::string>& FSegredos) {
  for (const std::string& segredo : FSegredos) {
    if (segredo.size() < 4) continue;  // a very short value would mask unrelated text
    for (size_t p = FTexto.find(segredo); p != std::string::npos; p = FTexto.find(segredo, p + 8))
      FTexto.replace(p, segredo.size(), kMascara);
  }
  return FTexto;
}

bool RequisicaoHTTP(TDataAux& FDataBase, const THttpOpcoes& FIdHTTP, const std::string& FURL,
                    const std::string& FBody, std::string& FResponse, THttpMethod FMethod, TApi FApi,
                    const TRegistroRequisicao& FRegistro) {
  // Reset first, so a caller that reads it after a failure sees 0 and not an earlier request's id.
  FDataBase.IdUltimaRequisicao = 0;
  FResponse.clear();
  LogBlock log("RequisicaoHTTP", {.erro = FormaErro::Igual});
  const auto mascara = [&](std::string s) { return MascaraValores(std::move(s), FRegistro.Segredos); };
  return log.guard([&] {
    // The URL is logged and stored without credentials and masked; the request itself still goes
    // to the unmasked FURL.
    const std::string url = mascara(UrlSemCredenciais(FURL));
    log.valor("URL", url);
    log.valor("Api", NomeDe(FApi));
    log.valor("Method", NomeDe(FMethod));
    log.passo("Prepara", "Corpo da requisição");
    // The body without its first CR LF; our bodies rarely have one, so the copy is made only then.
    std::string semQuebra;
    const bool temQuebra = FBody.find("\r\n") != std::string::npos;
    if (temQuebra) semQuebra = JsonTratado(FBody);
    const std::string& corpo = temQuebra ? semQuebra : FBody;

    const fb::Parametros requisicao{{"API", TVariant(OrdinalDe(FApi))},
                                    {"METODO", TVariant(OrdinalDe(FMethod))},
                                    {"URL", TVariant(url)}};
    // A returned 0 means nothing was inserted or logged, so the generator and insert steps below
    // run on their own.
    std::int32_t id = InsereRequisicao(FDataBase, log, requisicao);
    if (id == 0) {
      // The two steps, as they log and fail on their own.
      id = FDataBase.NovoID("GEN_ID_APIREQUISICAO", 1);
      log.valor("Id. da requisição", id);
      fb::Parametros p = requisicao;
      p.emplace_back("ID", TVariant(id));
      // If this insert fails, id is still used for the body and answer rows below, but
      // IdUltimaRequisicao stays 0.
      if (ExecutaAuxParametros(FDataBase, kSqlRequisicao, p, {"ID", "API", "METODO", "URL"}))
        FDataBase.IdUltimaRequisicao = id;
    }
    // The blank test looks at FBody, but FRegistro.Corpo is stored in its place when the caller
    // set it.
    if (!Branco(FBody)) {
      // Text blob bound through the :NAME parameter.
      ExecutaAuxParametros(FDataBase, "INSERT INTO API_REQUISICAO_CORPO (ID_APIREQUISICAO, TXT) VALUES (:ID, :TXT); ",
                           {{"ID", TVariant(id)}, {"TXT", TVariant(mascara(FRegistro.Corpo ? *FRegistro.Corpo : corpo))}},
                           {"ID"});
    }

    log.passo("Transmite", "Requisição HTTP");
    THttpResposta http;
    if (FMethod != hmConnect) {
      http = HttpRequisicao(FMethod, FURL, corpo, FIdHTTP);
      // Both messages are masked, since they can carry the URL or other secret values.
      if (!http.Transmitida) throw std::runtime_error(mascara(http.Erro));
      // The client reports an error status as a failure, with the status line as its message.
      if (http.Codigo >= 400) throw std::runtime_error(mascara(http.LinhaStatus));
      // Other methods leave FResponse as it was cleared on entry.
      if (GuardaResposta(FMethod)) FResponse = std::move(http.Corpo);
    }
    log.linha("-Retorno = " + std::to_string(http.Codigo) + " - " + http.TextoStatus + ";");
    // Codes below 400 outside 2xx (1xx, 3xx) reach here: a warning, false, and no answer row.
    if (http.Codigo < 200 || http.Codigo > 299) {
      log.aviso("Requisição não processada");
      return false;
    }
    log.passo("Registra", "Dados do retorno");
    ExecutaAuxParametros(FDataBase,
                         "INSERT INTO API_REQUISICAO_RESPOSTA (ID_APIREQUISICAO, CODIGO, RESPOSTA) VALUES (:ID, "
                         ":CODIGO, :RESPOSTA); ",
                         {{"ID", TVariant(id)}, {"CODIGO", TVariant(std::to_string(http.Codigo))},
                          {"RESPOSTA", TVariant(http.TextoStatus)}},
                         {"ID", "CODIGO", "RESPOSTA"});
    // The stored copy is masked; the caller receives FResponse unmasked.
    if (!Branco(FResponse))
      ExecutaAuxParametros(FDataBase,
                           "UPDATE API_REQUISICAO_RESPOSTA SET CORPOTXT = :CORPO WHERE ID_APIREQUISICAO = :ID; ",
                           {{"ID", TVariant(id)}, {"CORPO", TVariant(mascara(FResponse))}}, {"ID"});
    log.ok();
    return true;
  });
}

// Any stored value other than "1" (for example "0") skips the probe and returns true.
bool InternetOK(TDataAux& FDataBase, bool FShowIfFalse) {
  if (FDataBase.Parametro("VerificaInternet", TVariant(1)).AsString() != "1") return true;
  const bool conectado = ConexaoInternet();
  if (!conectado && FShowIfFalse) AdicionaLog("-Verifique a conexão de internet.");
  return conectado;
}

}  // namespace tolvik::web
