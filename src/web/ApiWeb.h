// The command envelope of the central web API and the content objects of its commands.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "web/JsonDTO.h"

namespace tolvik {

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

// Content of cmdAtualizaSistema: "arquivo", "versao", "uRL" and, from newer servers only,
// "hashSHA256" (the archive's SHA-256 in hexadecimal; empty when the server does not send it).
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

template <>
struct TabelaEnumerado<TApiWeb::TApi> {
  static constexpr ItemEnumerado<TApiWeb::TApi> kItens[] = {{TApiWeb::apiTolvikWeb, "apiTolvikWeb", "Tolvik Web"}};
  static constexpr std::span<const ItemEnumerado<TApiWeb::TApi>> itens() { return kItens; }
};
template <>
struct TabelaEnumerado<TApiWeb::TStatus> {
  static constexpr ItemEnumerado<TApiWeb::TStatus> kItens[] = {
      {TApiWeb::wesNenhum, "wesNenhum", "Nenhum"},         {TApiWeb::wesVerificar, "wesVerificar", "Verificar"},
      {TApiWeb::wesIniciando, "wesIniciando", "Iniciando"}, {TApiWeb::wesConectado, "wesConectado", "Conectado"},
      {TApiWeb::wesOutro, "wesOutro", "Outro"},
  };
  static constexpr std::span<const ItemEnumerado<TApiWeb::TStatus>> itens() { return kItens; }
};
template <>
struct TabelaEnumerado<TApiWeb::TComando> {
  static constexpr ItemEnumerado<TApiWeb::TComando> kItens[] = {
      {TApiWeb::cmdNenhum, "cmdNenhum", "Nenhum"},
      {TApiWeb::cmdReservado1, "cmdReservado1", "Reservado"},
      {TApiWeb::cmdReservado2, "cmdReservado2", "Reservado"},
      {TApiWeb::cmdWhatsappSuporte, "cmdWhatsappSuporte", "WhatsApp do suporte"},
      {TApiWeb::cmdAtualizaSistema, "cmdAtualizaSistema", "Atualização do sistema"},
      {TApiWeb::cmdRecebeWebHook, "cmdRecebeWebHook", "Recebe webhook"},
  };
  static constexpr std::span<const ItemEnumerado<TApiWeb::TComando>> itens() { return kItens; }
};

// Settings of the central web API, Config.ini section [WEBAPI].
std::string WebUrlBase();  // UrlBase: base address, ending in "/" (empty when not configured)
std::string WebToken();    // Token: the installation's identifier at the central service
std::string WebKey();      // Chave: the content key; "wuxtel8364" when absent or empty

// The content of a command as it travels: CriptografaByte of the object's JSON with the web key.
std::string ConteudoCriptografado(const TJsonDTO& FConteudo);

}  // namespace tolvik
