// Client of the central web API: builds the command envelope, posts it, records the request and
// the answer in WEB_REQUISICAO, WEB_REQUISICAO_CONTEUDO, WEB_RESPOSTA and WEB_RESPOSTA_CONTEUDO,
// and decodes the answer. The installation's token and the web key are masked in everything it
// writes to the log and to those tables.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "data/DataAux.h"
#include "web/ApiWeb.h"
#include "web/Http.h"

namespace tolvik::web {

// The envelope text: "{", nine members each preceded by two blanks, " } ". Text values are written
// by the JSON library (a quote or control character in a value is escaped).
std::string EnvelopeComando(const std::string& FVersao, const std::string& FToken, const std::string& FCNPJ,
                            TApiWeb::TComando FComando, const std::string& FConteudo);

// The text with the installation's token and the web key masked and every user:password@ of an
// address in it removed, for the log and the tables.
std::string MascaraSegredosWeb(const std::string& FTexto);

class TDataClientTolvikID : public TDataModuloBase {
 public:
  TDataClientTolvikID();

  // Connect and read time-outs of each exchange, and the limit of the whole exchange.
  std::chrono::milliseconds TempoLimite{10000};

  // True when the central service executed the command (answer code "006" or "008"); FResposta
  // receives the whole response body whenever an answer was received and decoded.
  bool EnviaComando(TApiWeb::TComando FComando, const std::string& FConteudo, std::string& FResposta);

  // Posts FBody (its "IdcRequisicao": 0 replaced by the drawn request identifier) to FURL.
  bool ApiWebClientHttpTransmiteRequisicao(TApiWeb& FApiWeb, const std::string& FURL, const std::string& FBody,
                                           std::int32_t FMetodo);

  // Decodes FApiWeb.FResponseJson into FApiWeb.FConteudoResposta and records the answer.
  bool ApiWebClientHttpRecebeResposta(TApiWeb& FApiWeb, const THttpResposta& FIdHTTP,
                                      std::int32_t FIdcRequisicao);
};

}  // namespace tolvik::web
