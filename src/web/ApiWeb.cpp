/*
 * Binds the web API objects to their JSON fields and reads the API settings from the
 * configuration. Each Campos pairs a field name with its member's address, and TJsonDTO reads and
 * writes the object through that list. Enumerated members go through CampoEnum, and the nested
 * answer is listed as a TJsonDTO. Content travels enciphered with WebKey: ConteudoCriptografado
 * produces it from an object's JSON, and ConteudoJson turns it back into text.
 */
#include "web/ApiWeb.h"

#include "host/Configuracao.h"
#include "host/Texto.h"

namespace tolvik::web {

std::vector<TJsonDTO::TCampo> TConteudoResposta::Campos() {
  return {{"FCodigo", &FCodigo}, {"FMensagem", &FMensagem}, {"FConteudo", &FConteudo},
          {"FIdwRequisicao", &FIdwRequisicao}};
}

std::vector<TJsonDTO::TCampo> TConteudoAtualizaSistema::Campos() {
  // The extra true flag is the only difference from the other fields, and it matches the header's
  // note that FHashSHA256 is only read.
  return {{"FArquivo", &FArquivo}, {"FVersao", &FVersao}, {"FURL", &FURL}, {"FHashSHA256", &FHashSHA256, true}};
}

std::vector<TJsonDTO::TCampo> TConteudoWhatsappSuporte::Campos() {
  return {{"FFone", &FFone}, {"FTexto", &FTexto}};
}

std::vector<TJsonDTO::TCampo> TApiWeb::Campos() {
  return {{"FApi", CampoEnum(FApi)},
          {"FStatus", CampoEnum(FStatus)},
          {"FStatusDescr", &FStatusDescr},
          {"FUrlBase", &FUrlBase},
          {"FUrlFuncao", &FUrlFuncao},
          {"FRequestJson", &FRequestJson},
          {"FResponseJson", &FResponseJson},
          {"FIdwRequisicao", &FIdwRequisicao},
          {"FVersao", &FVersao},
          {"FToken", &FToken},
          {"FCNPJ", &FCNPJ},
          {"FComando", CampoEnum(FComando)},
          {"FConteudo", &FConteudo},
          {"FConteudoResposta", static_cast<TJsonDTO*>(&FConteudoResposta)}};
}

std::string TApiWeb::ConteudoJson() const { return DescriptografaByte(WebKey(), FConteudo); }

std::string WebUrlBase() { return ParametroConfig(chWebUrlBase); }

std::string WebToken() { return ParametroConfig(chWebToken); }

std::string WebKey() { return ValorConfig(chWebChave); }

std::string ConteudoCriptografado(const TJsonDTO& FConteudo) { return CriptografaByte(WebKey(), FConteudo.AsJson()); }

}  // namespace tolvik::web
