/*
 * Registers the log cleanup as its own task type, `ttaDepLog`, with no verification function. Its
 * entries run through the shared ExecutaAgendamentoComum, which finds the command in a table of
 * one entry.
 */
#include "files/TarefasLog.h"

#include "files/DataArquivo.h"
#include "tasks/ExecucaoAgendamento.h"

namespace tolvik {

namespace {

const TComandoModulo<TDataArquivo> kComandosLog[] = {
    {cmdArquivoLimparLog, [](TDataArquivo& d, const TAgendamento&) { return d.ComandoExecutaLimpezaLog(); }},
};

}  // namespace

void RegistraTarefasLog(TTabelaTarefas& FTabela) {
  // The null slot means the daily verification registers nothing for this type.
  FTabela.Registra({ttaDepLog, nullptr, &ExecutaAgendamentoLog, ComandosDe(kComandosLog)});
}

bool ExecutaAgendamentoLog(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  static constexpr TFormaExecucao kForma{.Bloco = "ExecutaAgendamentoLog"};
  return ExecutaAgendamentoComum(FDataTarefa, FTarefa, kForma, ComandosDoModulo(kComandosLog));
}

}  // namespace tolvik
