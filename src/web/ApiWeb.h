// The command envelope of the central web API and the content objects of its commands.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "web/JsonDTO.h"

namespace tolvik::web {

// Answer of the central service: read from the members "Codigo", "Mensagem", "Conteudo" and
// "IdwRequisicao".
class TConteudoResposta : public TJsonDTO {
 public:
  std::string FCodigo;
  std::string FMensagem;
  std::string FConteudo;
  std::int32_t FIdwRequisicao = 0;

  const std::string& Codigo() const { return FCodigo; }
  const std::string& Mensagem() const { return FMensagem; }
  const std::string& Conteudo() const { return FConteudo; }
  std::int32_t IdwRequisicao() const { return FIdwRequisicao; }

 protected:
  std::vector<TCampo> Campos() override;
};

// Content of cmdAtualizaSistema: written as "arquivo", "versao" and "uRL". Answers of newer
// servers also carry "hashSHA256" (the archive's SHA-256 in hexadecimal), which is only read:
// empty when the server does not send it.
class TConteudoAtualizaSistema : public TJsonDTO {
 public:
  std::string FArquivo;
  std::string FVersao;
  std::string FURL;
  std::string FHashSHA256;

 protected:
  std::vector<TCampo> Campos() override;
};

// Content of cmdWhatsappSuporte (not sent by this service).
class TConteudoWhatsappSuporte : public TJsonDTO {
 public:
  std::string FFone;
  std::string FTexto;

 protected:
  std::vector<TCampo> Campos() override;
};

class TApiWeb : public TJsonDTO {
 public:
  enum TApi : int { apiTolvikWeb = 0 };
  enum TStatus : int { wesNenhum = 0, wesVerificar, wesIniciando, wesConectado, wesOutro };
  // The two members after cmdNenhum are reserved and never sent.
  enum TComando : int {
    cmdNenhum = 0,
    cmdReservado1,
    cmdReservado2,
    cmdWhatsappSuporte,
    cmdAtualizaSistema,
    cmdRecebeWebHook,
  };

  TApi FApi = apiTolvikWeb;
  TStatus FStatus = wesNenhum;
  std::string FStatusDescr;
  std::string FUrlBase;
  std::string FUrlFuncao;
  std::string FRequestJson;
  std::string FResponseJson;
  std::int32_t FIdwRequisicao = 0;
  std::string FVersao;
  std::string FToken;
  std::string FCNPJ;
  TComando FComando = cmdNenhum;
  std::string FConteudo;
  TConteudoResposta FConteudoResposta;

  // DescriptografaByte of FConteudo with the web key.
  std::string ConteudoJson() const;

 protected:
  std::vector<TCampo> Campos() override;
};

}  // namespace tolvik::web

namespace tolvik {
template <>
struct TabelaEnumerado<web::TApiWeb::TApi> {
  static constexpr ItemEnumerado<web::TApiWeb::TApi> kItens[] = {
      {web::TApiWeb::apiTolvikWeb, "apiTolvikWeb", "Tolvik Web"}};
  static constexpr std::span<const ItemEnumerado<web::TApiWeb::TApi>> itens() { return kItens; }
};
template <>
struct TabelaEnumerado<web::TApiWeb::TStatus> {
  static constexpr ItemEnumerado<web::TApiWeb::TStatus> kItens[] = {
      {web::TApiWeb::wesNenhum, "wesNenhum", "Nenhum"},
      {web::TApiWeb::wesVerificar, "wesVerificar", "Verificar"},
      {web::TApiWeb::wesIniciando, "wesIniciando", "Iniciando"},
      {web::TApiWeb::wesConectado, "wesConectado", "Conectado"},
      {web::TApiWeb::wesOutro, "wesOutro", "Outro"},
  };
  static constexpr std::span<const ItemEnumerado<web::TApiWeb::TStatus>> itens() { return kItens; }
};
template <>
struct TabelaEnumerado<web::TApiWeb::TComando> {
  static constexpr ItemEnumerado<web::TApiWeb::TComando> kItens[] = {
      {web::TApiWeb::cmdNenhum, "cmdNenhum", "Nenhum"},
      {web::TApiWeb::cmdReservado1, "cmdReservado1", "Reservado"},
      {web::TApiWeb::cmdReservado2, "cmdReservado2", "Reservado"},
      {web::TApiWeb::cmdWhatsappSuporte, "cmdWhatsappSuporte", "WhatsApp do suporte"},
      {web::TApiWeb::cmdAtualizaSistema, "cmdAtualizaSistema", "Atualização do sistema"},
      {web::TApiWeb::cmdRecebeWebHook, "cmdRecebeWebHook", "Recebe webhook"},
  };
  static constexpr std::span<const ItemEnumerado<web::TApiWeb::TComando>> itens() { return kItens; }
};
}  // namespace tolvik

namespace tolvik::web {

// Settings of the central web API, Config.ini section [WEBAPI].
std::string WebUrlBase();  // UrlBase: base address, ending in "/" (empty when not configured)
std::string WebToken();    // Token: the installation's identifier at the central service
std::string WebKey();      // Chave: the content key; "wuxtel8364" when absent or empty

// The content of a command as it travels: CriptografaByte of the object's JSON with the web key.
std::string ConteudoCriptografado(const TJsonDTO& FConteudo);

}  // namespace tolvik::web
