// Vocabulary of the scheduler: task types, schedule kinds, commands and situations (stored in
// the database as the member's name), the schedule entry with its named parameters, and the task.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/DataHora.h"

namespace tolvik {

// Ordinals are those of the declaration order; the names are the stored texts.
enum TTipoTarefa : int {
  ttaNenhum,
  ttaRegistro,
  ttaDepApresentacaoCliente,
  ttaDepApresentacaoContador,
  ttaArquivo,
  ttaBackup,
  ttaDepMovimentacaoEstoqueDia,
  ttaDepResumoDiarioPedidosVenda,
  ttaDepResumoDiarioQtdMinEstoque,
  ttaDepPermissaoVerificada,
  ttaDepPermissaoConcedida,
  ttaDepOperacaoLimiteDesconto,
  ttaDepPedidoVendaLimiteDesconto,
  ttaFechamentoMensal,
  ttaInventarioAnual,
  ttaApiTolvik,
  ttaApiWhatsapp,
  ttaNotificacao,
  ttaDFe,
  ttaDepLog,
  ttaDepOne,
  ttaEgg,
};

enum TTipoAgendamento : int { tagNenhum, tagUnico, tagDiario, tagSemanal, tagMensal, tagAnual };

enum TSituacao : int { sitNenhum, sitEmDia, sitReagendada, sitEmAtraso };

// Members named cmdReservado<N> have no behaviour and are never registered.
enum TComando : int {
  cmdNenhum,
  cmdReservado1,
  cmdDepApresentacaoClienteEnviarMensagem,
  cmdDepApresentacaoContadorEnviarMensagem,
  cmdBackupExecutar,
  cmdBackupEnviarAviso,
  cmdBackupEnviarEmail,
  cmdArquivoVerificar,
  cmdArquivoBaixar,
  cmdArquivoInstalar,
  cmdArquivoEnviarAviso,
  cmdArquivoEnviarEmail,
  cmdDepMovimentacaoEstoqueDiaEnviarMensagem,
  cmdDepResumoDiarioPedidosVendaEnviarAviso,
  cmdDepResumoDiarioPedidosVendaEnviarEmail,
  cmdDepResumoDiarioQtdMinEstoqueEnviarAviso,
  cmdDepResumoDiarioQtdMinEstoqueEnviarEmail,
  cmdDepPermissaoVerificadaEnviarAviso,
  cmdDepPermissaoVerificadaEnviarEmail,
  cmdDepPermissaoConcedidaEnviarAviso,
  cmdDepPermissaoConcedidaEnviarEmail,
  cmdDepOperacaoLimiteDescontoEnviarAviso,
  cmdDepOperacaoLimiteDescontoEnviarEmail,
  cmdDepPedidoVendaLimiteDescontoEnviarAviso,
  cmdDepPedidoVendaLimiteDescontoEnviarEmail,
  cmdFechamentoMensalExecutar,
  cmdFechamentoMensalEnviarAviso,
  cmdFechamentoMensalEnviarEmail,
  cmdInventarioAnualExecutar,
  cmdInventarioAnualEnviarAviso,
  cmdInventarioAnualEnviarEmail,
  cmdReservado31,
  cmdReservado32,
  cmdApiTolvikEnviarComando,
  cmdApiWhatsappEnviarMensagem,
  cmdNotificacaoEnviarNotificacao,
  cmdBackupEnviarNuvem,
  cmdBackupGerarCopia,
  cmdDFeDistribuicaoExecutar,
  cmdBackupRestaurar,
  cmdBackupRestaurarZip,
  cmdArquivoLimparLog,
  cmdNotificacaoVerificacao,
  cmdApiWhatsappChecarNumero,
  cmdRegistroRegistrarNumero,
  cmdEggLoveYou,
};

// What a text that names no member converts to: a value outside every enumeration, which no
// dispatcher handles and whose name is empty.
inline constexpr TTipoTarefa TipoTarefaInvalido = static_cast<TTipoTarefa>(-1);
inline constexpr TTipoAgendamento TipoAgendamentoInvalido = static_cast<TTipoAgendamento>(-1);
inline constexpr TSituacao SituacaoInvalida = static_cast<TSituacao>(-1);
inline constexpr TComando ComandoInvalido = static_cast<TComando>(-1);

// Conversions to and from the stored text (names compared ignoring letter case).
std::string TipoTarefaToStr(TTipoTarefa FTipo);
TTipoTarefa StrToTipoTarefa(const std::string& FTexto);
std::string TipoAgendamentoToStr(TTipoAgendamento FTipo);
TTipoAgendamento StrToTipoAgendamento(const std::string& FTexto);
std::string ComandoToStr(TComando FComando);
TComando StrToComando(const std::string& FTexto);
std::string SituacaoToStr(TSituacao FSituacao);
TSituacao StrToSituacao(const std::string& FTexto);

// Descriptions written beside the stored names (empty where the type or command has none).
std::string DescricaoFromTipoTarefa(TTipoTarefa FTipo);
std::string DescricaoFromComando(TComando FComando);

// Whether a value is a member (false for the invalid values above).
bool TipoTarefaValido(TTipoTarefa FTipo);
bool TipoAgendamentoValido(TTipoAgendamento FTipo);
bool ComandoValido(TComando FComando);

// One named parameter of a schedule entry; only the field of the parameter's kind is meaningful.
struct TParametro {
  std::string Nome;
  std::string vString;
  double vFloat = 0;
  std::int32_t vInteger = 0;
  TDateTime vDate = DataHoraZero;
  TDateTime vTime = DataHoraZero;
  TDateTime vDateTime = DataHoraZero;
};
using TParametros = std::vector<TParametro>;

// A schedule entry in memory.
struct TAgendamento {
  using TParametro = tolvik::TParametro;

  std::int32_t Id = 0;
  TComando Comando = cmdNenhum;
  TParametros Parametros;  // in the order they were added
  std::string Descricao;
  TTipoAgendamento TpAgendamento = tagNenhum;
  TDateTime Agendamento = DataHoraZero;
  TDateTime Execucao = DataHoraZero;  // not filled when an entry is loaded
  std::int32_t Tentativas = 0;
  TSituacao Situacao = sitNenhum;
  bool Erro = false;
  std::string ErroMensagem;

  void AdicionaParametro(const TParametro& FParametro);
  // Copy of the last parameter named exactly FNome (case-sensitive); an empty one when none.
  TParametro ParametroPeloNome(const std::string& FNome) const;
};

// A task in memory with its current entry. Creation and destruction are logged, so a task is
// neither copied nor moved.
struct TTarefa {
  TTarefa();
  ~TTarefa();
  TTarefa(const TTarefa&) = delete;
  TTarefa& operator=(const TTarefa&) = delete;

  std::int32_t Id = 0;
  TTipoTarefa TpTarefa = ttaNenhum;
  std::string Nome;
  TSituacao Situacao = sitNenhum;
  TAgendamento Agendamento;
};

}  // namespace tolvik
