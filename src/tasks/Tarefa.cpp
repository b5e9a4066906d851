/*
 * Maps the scheduler's enumerations to and from their stored names and descriptions through four
 * constant tables, whose row order and sizes are checked at compile time. It also implements the
 * parameter lookup of an entry and the logged creation and destruction of a task. Each table row
 * holds a member, its identifier as stored text and a description, which is empty for most rows.
 */
#include "tasks/Tarefa.h"

#include <iterator>
#include <span>
#include <string_view>

#include "host/Enumeracao.h"
#include "host/Log.h"

namespace tolvik {
namespace {

// Rows follow the declaration order of TTipoTarefa, because the static_assert below checks each
// row's position against its ordinal. A new member needs its row at the matching place, and a new
// last member also changes the size check. The second column is the text compared with
// TAREFA.TIPO, for example "ttaArquivo".
constexpr ItemEnumerado<TTipoTarefa> kTiposTarefa[] = {
    {ttaNenhum, "ttaNenhum", "Nenhuma"},
    {ttaRegistro, "ttaRegistro", "Registro de dados"},
    {ttaDepApresentacaoCliente, "ttaDepApresentacaoCliente", ""},
    {ttaDepApresentacaoContador, "ttaDepApresentacaoContador", ""},
    {ttaArquivo, "ttaArquivo", "Arquivo(s) do sistema"},
    {ttaBackup, "ttaBackup", "Backup de segurança"},
    {ttaDepMovimentacaoEstoqueDia, "ttaDepMovimentacaoEstoqueDia", ""},
    {ttaDepResumoDiarioPedidosVenda, "ttaDepResumoDiarioPedidosVenda", ""},
    {ttaDepResumoDiarioQtdMinEstoque, "ttaDepResumoDiarioQtdMinEstoque", ""},
    {ttaDepPermissaoVerificada, "ttaDepPermissaoVerificada", ""},
    {ttaDepPermissaoConcedida, "ttaDepPermissaoConcedida", ""},
    {ttaDepOperacaoLimiteDesconto, "ttaDepOperacaoLimiteDesconto", ""},
    {ttaDepPedidoVendaLimiteDesconto, "ttaDepPedidoVendaLimiteDesconto", ""},
    {ttaFechamentoMensal, "ttaFechamentoMensal", "Fechamento mensal"},
    {ttaInventarioAnual, "ttaInventarioAnual", "Inventário anual"},
    {ttaApiTolvik, "ttaApiTolvik", ""},
    {ttaApiWhatsapp, "ttaApiWhatsapp", "Envio de mensagens Whatsapp"},
    {ttaNotificacao, "ttaNotificacao", "Envio e verificação de notificações do sistema"},
    {ttaDFe, "ttaDFe", "Distribuição de DFe"},
    {ttaDepLog, "ttaDepLog", ""},
    {ttaDepOne, "ttaDepOne", ""},
    {ttaEgg, "ttaEgg", ""},
};

// These rows hold names only; no schedule kind has a description.
constexpr ItemEnumerado<TTipoAgendamento> kTiposAgendamento[] = {
    {tagNenhum, "tagNenhum", ""},
    {tagUnico, "tagUnico", ""},
    {tagDiario, "tagDiario", ""},
    {tagSemanal, "tagSemanal", ""},
    {tagMensal, "tagMensal", ""},
    {tagAnual, "tagAnual", ""},
};

constexpr ItemEnumerado<TSituacao> kSituacoes[] = {
    {sitNenhum, "sitNenhum", ""},
    {sitEmDia, "sitEmDia", ""},
    {sitReagendada, "sitReagendada", ""},
    {sitEmAtraso, "sitEmAtraso", ""},
};

// The cmdReservado rows keep later commands at their ordinals, for example
// cmdApiTolvikEnviarComando at 33. Only the five commands from cmdArquivoVerificar to
// cmdArquivoEnviarEmail carry descriptions; cmdArquivoLimparLog has none.
constexpr ItemEnumerado<TComando> kComandos[] = {
    {cmdNenhum, "cmdNenhum", ""},
    {cmdReservado1, "cmdReservado1", ""},
    {cmdDepApresentacaoClienteEnviarMensagem, "cmdDepApresentacaoClienteEnviarMensagem", ""},
    {cmdDepApresentacaoContadorEnviarMensagem, "cmdDepApresentacaoContadorEnviarMensagem", ""},
    {cmdBackupExecutar, "cmdBackupExecutar", ""},
    {cmdBackupEnviarAviso, "cmdBackupEnviarAviso", ""},
    {cmdBackupEnviarEmail, "cmdBackupEnviarEmail", ""},
    {cmdArquivoVerificar, "cmdArquivoVerificar", "Arquivo: Verificar"},
    {cmdArquivoBaixar, "cmdArquivoBaixar", "Arquivo: Baixar"},
    {cmdArquivoInstalar, "cmdArquivoInstalar", "Arquivo: Instalar"},
    {cmdArquivoEnviarAviso, "cmdArquivoEnviarAviso", "Arquivo: Enviar mensagem"},
    {cmdArquivoEnviarEmail, "cmdArquivoEnviarEmail", "Arquivo: Enviar email"},
    {cmdDepMovimentacaoEstoqueDiaEnviarMensagem, "cmdDepMovimentacaoEstoqueDiaEnviarMensagem", ""},
    {cmdDepResumoDiarioPedidosVendaEnviarAviso, "cmdDepResumoDiarioPedidosVendaEnviarAviso", ""},
    {cmdDepResumoDiarioPedidosVendaEnviarEmail, "cmdDepResumoDiarioPedidosVendaEnviarEmail", ""},
    {cmdDepResumoDiarioQtdMinEstoqueEnviarAviso, "cmdDepResumoDiarioQtdMinEstoqueEnviarAviso", ""},
    {cmdDepResumoDiarioQtdMinEstoqueEnviarEmail, "cmdDepResumoDiarioQtdMinEstoqueEnviarEmail", ""},
    {cmdDepPermissaoVerificadaEnviarAviso, "cmdDepPermissaoVerificadaEnviarAviso", ""},
    {cmdDepPermissaoVerificadaEnviarEmail, "cmdDepPermissaoVerificadaEnviarEmail", ""},
    {cmdDepPermissaoConcedidaEnviarAviso, "cmdDepPermissaoConcedidaEnviarAviso", ""},
    {cmdDepPermissaoConcedidaEnviarEmail, "cmdDepPermissaoConcedidaEnviarEmail", ""},
    {cmdDepOperacaoLimiteDescontoEnviarAviso, "cmdDepOperacaoLimiteDescontoEnviarAviso", ""},
    {cmdDepOperacaoLimiteDescontoEnviarEmail, "cmdDepOperacaoLimiteDescontoEnviarEmail", ""},
    {cmdDepPedidoVendaLimiteDescontoEnviarAviso, "cmdDepPedidoVendaLimiteDescontoEnviarAviso", ""},
    {cmdDepPedidoVendaLimiteDescontoEnviarEmail, "cmdDepPedidoVendaLimiteDescontoEnviarEmail", ""},
    {cmdFechamentoMensalExecutar, "cmdFechamentoMensalExecutar", ""},
    {cmdFechamentoMensalEnviarAviso, "cmdFechamentoMensalEnviarAviso", ""},
    {cmdFechamentoMensalEnviarEmail, "cmdFechamentoMensalEnviarEmail", ""},
    {cmdInventarioAnualExecutar, "cmdInventarioAnualExecutar", ""},
    {cmdInventarioAnualEnviarAviso, "cmdInventarioAnualEnviarAviso", ""},
    {cmdInventarioAnualEnviarEmail, "cmdInventarioAnualEnviarEmail", ""},
    {cmdReservado31, "cmdReservado31", ""},
    {cmdReservado32, "cmdReservado32", ""},
    {cmdApiTolvikEnviarComando, "cmdApiTolvikEnviarComando", ""},
    {cmdApiWhatsappEnviarMensagem, "cmdApiWhatsappEnviarMensagem", ""},
    {cmdNotificacaoEnviarNotificacao, "cmdNotificacaoEnviarNotificacao", ""},
    {cmdBackupEnviarNuvem, "cmdBackupEnviarNuvem", ""},
    {cmdBackupGerarCopia, "cmdBackupGerarCopia", ""},
    {cmdDFeDistribuicaoExecutar, "cmdDFeDistribuicaoExecutar", ""},
    {cmdBackupRestaurar, "cmdBackupRestaurar", ""},
    {cmdBackupRestaurarZip, "cmdBackupRestaurarZip", ""},
    {cmdArquivoLimparLog, "cmdArquivoLimparLog", ""},
    {cmdNotificacaoVerificacao, "cmdNotificacaoVerificacao", ""},
    {cmdApiWhatsappChecarNumero, "cmdApiWhatsappChecarNumero", ""},
    {cmdRegistroRegistrarNumero, "cmdRegistroRegistrarNumero", ""},
    {cmdEggLoveYou, "cmdEggLoveYou", ""},
};

}  // namespace

// Each overload is chosen by the type of its unused argument and returns that enumeration's table.
constexpr std::span<const ItemEnumerado<TTipoTarefa>> TabelaDe(TTipoTarefa) { return kTiposTarefa; }
constexpr std::span<const ItemEnumerado<TTipoAgendamento>> TabelaDe(TTipoAgendamento) { return kTiposAgendamento; }
constexpr std::span<const ItemEnumerado<TSituacao>> TabelaDe(TSituacao) { return kSituacoes; }
constexpr std::span<const ItemEnumerado<TComando>> TabelaDe(TComando) { return kComandos; }

// Every row sits at the index of its ordinal, and the last members close the tables.
static_assert(OrdinaisEmOrdem<TTipoTarefa>() && OrdinaisEmOrdem<TTipoAgendamento>() &&
              OrdinaisEmOrdem<TSituacao>() && OrdinaisEmOrdem<TComando>());
// Counted from the declarations, ttaEgg is ordinal 21 and cmdEggLoveYou is 45, so these tables
// need 22 and 46 rows.
static_assert(std::size(kTiposTarefa) == ttaEgg + 1 && std::size(kComandos) == cmdEggLoveYou + 1);

// The stored text is the member's identifier, not its description.
std::string TipoTarefaToStr(TTipoTarefa FTipo) { return std::string(NomeDe(FTipo)); }
TTipoTarefa StrToTipoTarefa(const std::string& FTexto) {
  // An unknown text yields TipoTarefaInvalido (-1) rather than an error. Names match regardless of
  // letter case, so "TTAARQUIVO" gives ttaArquivo.
  return EnumeradoDeNome<TTipoTarefa>(FTexto, true).value_or(TipoTarefaInvalido);
}
std::string TipoAgendamentoToStr(TTipoAgendamento FTipo) { return std::string(NomeDe(FTipo)); }
TTipoAgendamento StrToTipoAgendamento(const std::string& FTexto) {
  return EnumeradoDeNome<TTipoAgendamento>(FTexto, true).value_or(TipoAgendamentoInvalido);
}
std::string ComandoToStr(TComando FComando) { return std::string(NomeDe(FComando)); }
TComando StrToComando(const std::string& FTexto) {
  return EnumeradoDeNome<TComando>(FTexto, true).value_or(ComandoInvalido);
}
std::string SituacaoToStr(TSituacao FSituacao) { return std::string(NomeDe(FSituacao)); }
TSituacao StrToSituacao(const std::string& FTexto) {
  return EnumeradoDeNome<TSituacao>(FTexto, true).value_or(SituacaoInvalida);
}

// Empty for most members; for example, ttaBackup has "Backup de segurança" but ttaDepLog has none.
std::string DescricaoFromTipoTarefa(TTipoTarefa FTipo) { return std::string(DescricaoDe(FTipo)); }
std::string DescricaoFromComando(TComando FComando) { return std::string(DescricaoDe(FComando)); }

bool TipoTarefaValido(TTipoTarefa FTipo) { return EnumeradoValido(FTipo); }
bool TipoAgendamentoValido(TTipoAgendamento FTipo) { return EnumeradoValido(FTipo); }
bool ComandoValido(TComando FComando) { return EnumeradoValido(FComando); }

// Appends without checking the name, so duplicate names are kept in the order they were added.
void TAgendamento::AdicionaParametro(const TParametro& FParametro) { Parametros.push_back(FParametro); }

TParametro TAgendamento::ParametroPeloNome(const std::string& FNome) const {
  // Adding ARQUIVO="a" and then ARQUIVO="b" makes the full scan end on "b".
  TParametro resultado;
  for (const auto& p : Parametros)
    if (p.Nome == FNome) resultado = p;
  return resultado;
}

// Construction only writes the log block; all fields keep their member defaults.
TTarefa::TTarefa() {
  LogBlock log("TTarefa.Create", {.ok = FormaOk::SemTraco});
  log.guard([&] { log.ok(); });
}

TTarefa::~TTarefa() {
  LogBlock log("TTarefa.Destroy", {.ok = FormaOk::SemTraco});
  // The parameters are cleared inside the guarded block, before the ok line is logged.
  log.guard([&] {
    Agendamento.Parametros.clear();
    log.ok();
  });
}

}  // namespace tolvik
