#include "web/RequisicaoHTTP.h"

#include <cctype>
#include <stdexcept>
#include <utility>

#include "data/Sql.h"
#include "host/Log.h"
#include "host/Utilitarios.h"

namespace tolvik::web {
namespace {

constexpr const char* kMascara = "********";

bool Branco(const std::string& s) {
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

// Methods whose response body the caller receives.
bool GuardaResposta(THttpMethod m) { return m == hmGet || m == hmPost || m == hmPut || m == hmPatch; }

}  // namespace

bool ExecutaAuxParametros(TDataAux& db, const std::string& sql,
                          const std::vector<std::pair<std::string, TVariant>>& parametros) {
  LogBlock log("ExecutaAux", {.erro = FormaErro::Igual, .fecha = false});
  TEmUso uso(db.qryAux, log);
  if (!uso) return false;
  return log.guard([&] {
    db.qryAux.Close();
    db.qryAux.ClearParams();
    db.qryAux.SQL = sql;
    log.linha(sql);
    for (const auto& [nome, valor] : parametros) db.qryAux.ParamByName(nome, valor);
    db.qryAux.ExecSQL();
    log.valor("RowsAffected", db.qryAux.RowsAffected());
    return true;
  });
}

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
  FDataBase.IdUltimaRequisicao = 0;
  FResponse.clear();
  LogBlock log("RequisicaoHTTP", {.erro = FormaErro::Igual});
  const auto mascara = [&](std::string s) { return MascaraValores(std::move(s), FRegistro.Segredos); };
  return log.guard([&] {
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

    const std::int32_t id = FDataBase.NovoID("GEN_ID_APIREQUISICAO", 1);
    log.valor("Id. da requisição", id);
    if (FDataBase.ExecutaAux("INSERT INTO API_REQUISICAO (ID_APIREQUISICAO, API, METODO, URL) VALUES (" +
                             SqlInt(id) + ", " + SqlInt(OrdinalDe(FApi)) + ", " + SqlInt(OrdinalDe(FMethod)) +
                             ", " + QuotedStr(url) + "); "))
      FDataBase.IdUltimaRequisicao = id;
    if (!Branco(FBody)) {
      // Text blob bound through the :NAME parameter.
      ExecutaAuxParametros(FDataBase,
                           "INSERT INTO API_REQUISICAO_CORPO (ID_APIREQUISICAO, TXT) VALUES (" + SqlInt(id) +
                               ", :TXT); ",
                           {{"TXT", TVariant(mascara(FRegistro.Corpo ? *FRegistro.Corpo : corpo))}});
    }

    log.passo("Transmite", "Requisição HTTP");
    THttpResposta http;
    if (FMethod != hmConnect) {
      http = HttpRequisicao(FMethod, FURL, corpo, FIdHTTP);
      if (!http.Transmitida) throw std::runtime_error(mascara(http.Erro));
      // The client reports an error status as a failure, with the status line as its message.
      if (http.Codigo >= 400) throw std::runtime_error(mascara(http.LinhaStatus));
      if (GuardaResposta(FMethod)) FResponse = std::move(http.Corpo);
    }
    log.linha("-Retorno = " + std::to_string(http.Codigo) + " - " + http.TextoStatus + ";");
    if (http.Codigo < 200 || http.Codigo > 299) {
      log.aviso("Requisição não processada");
      return false;
    }
    log.passo("Registra", "Dados do retorno");
    FDataBase.ExecutaAux("INSERT INTO API_REQUISICAO_RESPOSTA (ID_APIREQUISICAO, CODIGO, RESPOSTA) VALUES (" +
                         SqlInt(id) + ", " + QuotedStr(std::to_string(http.Codigo)) + ", " +
                         QuotedStr(http.TextoStatus) + "); ");
    if (!Branco(FResponse))
      ExecutaAuxParametros(FDataBase,
                           "UPDATE API_REQUISICAO_RESPOSTA SET CORPOTXT = :CORPO WHERE ID_APIREQUISICAO = " +
                               SqlInt(id) + "; ",
                           {{"CORPO", TVariant(mascara(FResponse))}});
    log.ok();
    return true;
  });
}

bool InternetOK(TDataAux& FDataBase, bool FShowIfFalse) {
  if (FDataBase.Parametro("VerificaInternet", TVariant(1)).AsString() != "1") return true;
  const bool conectado = ConexaoInternet();
  if (!conectado && FShowIfFalse) AdicionaLog("-Verifique a conexão de internet.");
  return conectado;
}

}  // namespace tolvik::web
