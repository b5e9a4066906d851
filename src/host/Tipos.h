// Shared enumerations of the host units (phone classifications, tag forcing of the fiscal
// component), each with its table of host/Enumeracao.h.
#pragma once

#include <span>

#include "host/Enumeracao.h"

namespace tolvik {

// Phone type; the ordinal is the TIPOF code of PESSOA_FONES.
enum TFoneTipo : int {
  // The values are explicit because each ordinal is a stored code; renumbering one would change
  // what existing rows mean.
  fontipFixo = 0,
  fontipCelular = 1,
  fontip0800 = 2,
  // FoneNumeroTratado rewrites numbers only for this type.
  fontipWhatsapp = 3,
  fontipOutro = 4,
};

// Phone function; the FUNCAO column of PESSOA_FONES holds the ordinal in three digits.
enum TFoneFuncao : int {
  // The later enumerators take 1 to 11 by implicit increment. Inserting one in the middle would
  // shift every later ordinal and the three-digit codes FoneFuncaoToString writes ("000" to
  // "011").
  fonfunNenhum = 0,
  fonfunSMS,
  fonfunWhatsapp,
  fonfunWhatsappSuporte,
  fonfunWhatsappSuporteContador,
  fonfunWhatsappSuporteResumoDiarioQtdMinEstoque,
  fonfunWhatsappSuporteResumoDiarioPedidosVenda,
  fonfunWhatsappSuporteMovimentacaoEstoqueDia,
  fonfunWhatsappSuportePermissaoVerificada,
  fonfunWhatsappSuportePermissaoConcedida,
  fonfunWhatsappSuporteOperacaoLimiteDesconto,
  fonfunWhatsappSuportePedidoVendaLimiteDesconto,
};

// When the fiscal component forces the generation of optional tags (setting values 0 to 3).
enum TForcarGeracaoTag : int {
  // These match setting values 0 to 3; StrToForcarGeracaoTag falls back to fgtNunca.
  fgtNunca = 0,
  fgtSempre = 1,
  fgtSomenteProducao = 2,
  fgtSomenteHomologacao = 3,
};

namespace detalhe {
// Each row holds the value, its identifier spelled as text and a display label. The rows follow
// the enumerators in order, starting at ordinal 0.
inline constexpr ItemEnumerado<TFoneTipo> kFoneTipo[] = {
    {fontipFixo, "fontipFixo", "Fixo"},
    {fontipCelular, "fontipCelular", "Celular"},
    {fontip0800, "fontip0800", "0800"},
    {fontipWhatsapp, "fontipWhatsapp", "WhatsApp"},
    {fontipOutro, "fontipOutro", "Outro"},
};

inline constexpr ItemEnumerado<TFoneFuncao> kFoneFuncao[] = {
    {fonfunNenhum, "fonfunNenhum", "Nenhuma"},
    {fonfunSMS, "fonfunSMS", "SMS"},
    {fonfunWhatsapp, "fonfunWhatsapp", "WhatsApp"},
    {fonfunWhatsappSuporte, "fonfunWhatsappSuporte", "WhatsApp do suporte"},
    {fonfunWhatsappSuporteContador, "fonfunWhatsappSuporteContador", "WhatsApp do suporte: contador"},
    {fonfunWhatsappSuporteResumoDiarioQtdMinEstoque, "fonfunWhatsappSuporteResumoDiarioQtdMinEstoque",
     "WhatsApp do suporte: resumo diário de estoque mínimo"},
    {fonfunWhatsappSuporteResumoDiarioPedidosVenda, "fonfunWhatsappSuporteResumoDiarioPedidosVenda",
     "WhatsApp do suporte: resumo diário de pedidos de venda"},
    {fonfunWhatsappSuporteMovimentacaoEstoqueDia, "fonfunWhatsappSuporteMovimentacaoEstoqueDia",
     "WhatsApp do suporte: movimentação de estoque do dia"},
    {fonfunWhatsappSuportePermissaoVerificada, "fonfunWhatsappSuportePermissaoVerificada",
     "WhatsApp do suporte: permissão verificada"},
    {fonfunWhatsappSuportePermissaoConcedida, "fonfunWhatsappSuportePermissaoConcedida",
     "WhatsApp do suporte: permissão concedida"},
    {fonfunWhatsappSuporteOperacaoLimiteDesconto, "fonfunWhatsappSuporteOperacaoLimiteDesconto",
     "WhatsApp do suporte: operação acima do limite de desconto"},
    {fonfunWhatsappSuportePedidoVendaLimiteDesconto, "fonfunWhatsappSuportePedidoVendaLimiteDesconto",
     "WhatsApp do suporte: pedido de venda acima do limite de desconto"},
};

inline constexpr ItemEnumerado<TForcarGeracaoTag> kForcarGeracaoTag[] = {
    {fgtNunca, "fgtNunca", "Nunca"},
    {fgtSempre, "fgtSempre", "Sempre"},
    {fgtSomenteProducao, "fgtSomenteProducao", "Somente em produção"},
    {fgtSomenteHomologacao, "fgtSomenteHomologacao", "Somente em homologação"},
};
}  // namespace detalhe

// The parameter only selects the overload and its value is never read. Each overload returns its
// table as a span over static storage.
constexpr std::span<const ItemEnumerado<TFoneTipo>> TabelaDe(TFoneTipo) { return detalhe::kFoneTipo; }
constexpr std::span<const ItemEnumerado<TFoneFuncao>> TabelaDe(TFoneFuncao) { return detalhe::kFoneFuncao; }
constexpr std::span<const ItemEnumerado<TForcarGeracaoTag>> TabelaDe(TForcarGeracaoTag) {
  return detalhe::kForcarGeracaoTag;
}
// All three tables are checked at compile time, so an edit that makes OrdinaisEmOrdem false for
// any of them stops the build.
static_assert(OrdinaisEmOrdem<TFoneTipo>() && OrdinaisEmOrdem<TFoneFuncao>() && OrdinaisEmOrdem<TForcarGeracaoTag>());

using TFoneTipoOptions = TConjunto<TFoneTipo>;
using TFoneFuncaoOptions = TConjunto<TFoneFuncao>;

}  // namespace tolvik
