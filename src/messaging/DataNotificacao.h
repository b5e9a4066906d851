// Notifications from events on business operations: what an event produces is configured per
// motive in CONFIG_NOTIFICACAO (in-system notices and WhatsApp text messages to the operation's
// company, participant, user and seller); every notification is recorded in NOTIFICACAO and
// linked to the operation and to the notice or message that carries it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "data/DataAux.h"
#include "data/Firebird.h"
#include "host/Enumeracao.h"

namespace tolvik {

enum TTipoNotificacao : int { tipnotNenhum, tipnotAviso, tipnotEmail, tipnotWhatsapp, tipnotPushNotf };

enum TTipoMotivo : int { tipmotNenhum, tipmotOutros, tipmotOperacao };

enum TMotivoNotificacao : int {
  motnotNenhum,
  motnotOutros,
  motnotOperacaoCriacao,
  motnotOperacaoEdicao,
  motnotOperacaoCancelamento,
  motnotOperacaoExclusao,
  motnotOperacaoVisualizada,
  motnotOperacaoImpressao,
  motnotOperacaoEnvioEmail,
  motnotOperacaoEnvioWhatsapp,
  motnotVndPedidoFinalizado,
  motnotSrvOrdemImpressao,
  motnotSrvOrdemAbertura,
  motnotSrvOrdemEncerramento,
  motnotSrvOrdemEntrega,
  motnotVndCondicionalAbertura,
  motnotVndCondicionalDevolucao,
  motnotVndCondicionalConfirmacao,
  motnotSrvOrdOticaAbertura,
  motnotSrvOrdOticaEncerramento,
  motnotSrvOrdOticaEntrega,
};

inline constexpr ItemEnumerado<TTipoNotificacao> kTiposNotificacao[] = {
    {tipnotNenhum, "tipnotNenhum", "Nenhum"},
    {tipnotAviso, "tipnotAviso", "Aviso"},
    {tipnotEmail, "tipnotEmail", "E-mail"},
    {tipnotWhatsapp, "tipnotWhatsapp", "Whatsapp"},
    {tipnotPushNotf, "tipnotPushNotf", "Notificação push"},
};
constexpr std::span<const ItemEnumerado<TTipoNotificacao>> TabelaDe(TTipoNotificacao) { return kTiposNotificacao; }

inline constexpr ItemEnumerado<TTipoMotivo> kTiposMotivo[] = {
    {tipmotNenhum, "tipmotNenhum", "Nenhum"},
    {tipmotOutros, "tipmotOutros", "Outros"},
    {tipmotOperacao, "tipmotOperacao", "Operação"},
};
constexpr std::span<const ItemEnumerado<TTipoMotivo>> TabelaDe(TTipoMotivo) { return kTiposMotivo; }

inline constexpr ItemEnumerado<TMotivoNotificacao> kMotivosNotificacao[] = {
    {motnotNenhum, "motnotNenhum", "Nenhum"},
    {motnotOutros, "motnotOutros", "Outros"},
    {motnotOperacaoCriacao, "motnotOperacaoCriacao", "Criação da operação"},
    {motnotOperacaoEdicao, "motnotOperacaoEdicao", "Edição da operação"},
    {motnotOperacaoCancelamento, "motnotOperacaoCancelamento", "Cancelamento da operação"},
    {motnotOperacaoExclusao, "motnotOperacaoExclusao", "Exclusão da operação"},
    {motnotOperacaoVisualizada, "motnotOperacaoVisualizada", "Operação visualizada"},
    {motnotOperacaoImpressao, "motnotOperacaoImpressao", "Impressão da operação"},
    {motnotOperacaoEnvioEmail, "motnotOperacaoEnvioEmail", "Envio da operação por e-mail"},
    {motnotOperacaoEnvioWhatsapp, "motnotOperacaoEnvioWhatsapp", "Envio da operação por whatsapp"},
    {motnotVndPedidoFinalizado, "motnotVndPedidoFinalizado", "Pedido de venda finalizado"},
    {motnotSrvOrdemImpressao, "motnotSrvOrdemImpressao", "Impressão da ordem de serviço"},
    {motnotSrvOrdemAbertura, "motnotSrvOrdemAbertura", "Abertura da ordem de serviço"},
    {motnotSrvOrdemEncerramento, "motnotSrvOrdemEncerramento", "Encerramento da ordem de serviço"},
    {motnotSrvOrdemEntrega, "motnotSrvOrdemEntrega", "Entrega da ordem de serviço"},
    {motnotVndCondicionalAbertura, "motnotVndCondicionalAbertura", "Abertura do condicional"},
    {motnotVndCondicionalDevolucao, "motnotVndCondicionalDevolucao", "Devolução do condicional"},
    {motnotVndCondicionalConfirmacao, "motnotVndCondicionalConfirmacao", "Confirmação do condicional"},
    {motnotSrvOrdOticaAbertura, "motnotSrvOrdOticaAbertura", "Abertura da ordem de serviço ótica"},
    {motnotSrvOrdOticaEncerramento, "motnotSrvOrdOticaEncerramento", "Encerramento da ordem de serviço ótica"},
    {motnotSrvOrdOticaEntrega, "motnotSrvOrdOticaEntrega", "Entrega da ordem de serviço ótica"},
};
constexpr std::span<const ItemEnumerado<TMotivoNotificacao>> TabelaDe(TMotivoNotificacao) {
  return kMotivosNotificacao;
}
static_assert(OrdinaisEmOrdem<TTipoNotificacao>() && OrdinaisEmOrdem<TTipoMotivo>() &&
              OrdinaisEmOrdem<TMotivoNotificacao>());

// The member's name; an ordinal outside the enumeration gives the ordinal in decimal.
std::string TipoNotificacaoToStr(TTipoNotificacao FTipoNotificacao);
std::string MotivoNotificacaoToStr(TMotivoNotificacao FMotivoNotificacao);
// tipmotOperacao for ordinals 2 to 20; tipmotOutros otherwise.
TTipoMotivo TipoMotFromMotivo(TMotivoNotificacao FMotivoNotificacao);

class TDataNotificacao : public TDataModuloBase {
 public:
  TDataNotificacao();

  TFDQuery QryNotificacao{"QryNotificacao"};
  TClientDataSet CdsNotificacao{"CdsNotificacao"};
  TFDQuery QryNotifRegistro{"QryNotifRegistro"};
  TClientDataSet CdsNotifRegistro{"CdsNotifRegistro"};
  TFDQuery QryNotifAviso{"QryNotifAviso"};
  TClientDataSet CdsNotifAviso{"CdsNotifAviso"};
  TFDQuery QryNotifEmail{"QryNotifEmail"};
  TClientDataSet CdsNotifEmail{"CdsNotifEmail"};
  TFDQuery QryNotifWhatsapp{"QryNotifWhatsapp"};
  TClientDataSet CdsNotifWhatsapp{"CdsNotifWhatsapp"};
  TFDQuery QryConfig{"QryConfig"};
  TClientDataSet CdsConfig{"CdsConfig"};
  TFDQuery QryConfigParametro{"QryConfigParametro"};
  TClientDataSet CdsConfigParametro{"CdsConfigParametro"};
  TFDQuery QryConfigMensagem{"QryConfigMensagem"};
  TClientDataSet CdsConfigMensagem{"CdsConfigMensagem"};
  TFDQuery QryDadosMensagem{"QryDadosMensagem"};
  TClientDataSet CdsDadosMensagem{"CdsDadosMensagem"};

  // Everything one event writes (notices, messages, notifications and their links) is written in
  // one transaction: a failure part-way leaves nothing and returns false, so the event can be
  // run again without duplicates. An event a day or more away from now is skipped (true).
  bool RegistraNotificacoesOperacao(TMotivoNotificacao FMotivo, std::int32_t FIdOperacao, TDateTime FDataHora);

  // With FTransacao the rows join the caller's transaction on DADOS (second path); without it
  // each operation commits its own row.
  bool RegistraNotificacao(std::int64_t& FIdNotificacao, TMotivoNotificacao FMotivo, TTipoNotificacao FTipo,
                           TDateTime FDataHora, fb::Transacao* FTransacao = nullptr);
  bool RegistraNotificacaoRegistro(std::int64_t FIdNotificacao, std::int32_t FIdentificador,
                                   const std::string& FRegistro, fb::Transacao* FTransacao = nullptr);
  bool RegistraNotificacaoAviso(std::int64_t FIdNotificacao, std::int64_t FIdAviso,
                                fb::Transacao* FTransacao = nullptr);
  bool RegistraNotificacaoEmail(std::int64_t FIdNotificacao, std::int32_t FIdEmail,
                                fb::Transacao* FTransacao = nullptr);
  bool RegistraNotificacaoWhatsapp(std::int64_t FIdNotificacao, std::int32_t FIdWhatsappMsg,
                                   fb::Transacao* FTransacao = nullptr);

  std::int32_t ParametroInteger(std::int32_t FIdConfig, const std::string& FParametro, std::int32_t FDefault);
  // From the first template of the motive and kind (lowest ID_CONFIGNOTMSG).
  std::string AssuntoFromMotivo(TMotivoNotificacao FMotivo, TTipoNotificacao FTipo);
  // The template FIdConfigMsg; below 1 or not found: the first of the motive and kind.
  std::string MensagemFromMotivo(TMotivoNotificacao FMotivo, TTipoNotificacao FTipo, std::int32_t FIdConfigMsg);

 private:
  struct Evento;
  bool RegistraConfiguracao(const LogBlock& log, Evento& ev);
  std::string MensagemFromMotivoOperacao(TMotivoNotificacao FMotivo, TTipoNotificacao FTipo,
                                         std::int32_t FIdConfigMsg, std::int32_t FIdOperacao);
  bool RegistraVinculo(const char* operacao, const char* argumento, const char* tabela, const char* coluna,
                       std::int64_t FIdNotificacao, std::int64_t FId, fb::Transacao* FTransacao);
  fb::Atachamento& Atachamento();
};

}  // namespace tolvik
