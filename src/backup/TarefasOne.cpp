/*
 * Registers the ONE phone-registry task and runs its entries. The table row pairs ttaDepOne with
 * ExecutaAgendamentoOne and with this file's command list. The handler passes each entry to the
 * shared executor together with this file's step description.
 */
#include "backup/DataClientTolvikDW.h"
#include "backup/TarefasBackup.h"
#include "tasks/ExecucaoAgendamento.h"

namespace tolvik {

namespace {

// The single command maps cmdRegistroRegistrarNumero to OnePostTelefone, and the schedule entry is
// ignored.
const TComandoModulo<TDataClientTolvikDW> kComandosOne[] = {
    {cmdRegistroRegistrarNumero, [](TDataClientTolvikDW& m, const TAgendamento&) { return m.OnePostTelefone(); }},
};

}  // namespace

void RegistraTarefaOne(TTabelaTarefas& FTabela) {
  FTabela.Registra({ttaDepOne, nullptr, &ExecutaAgendamentoOne, ComandosDe(kComandosOne)});
}

bool ExecutaAgendamentoOne(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  static constexpr TFormaExecucao kForma{.Bloco = "ExecutaAgendamentoOne",
                                         .PassoExecuta = "-Executa: comando definido;",
                                         .PassoVerificaErro = true,
                                         .PassoRegistra = true};
  return ExecutaAgendamentoComum(FDataTarefa, FTarefa, kForma, ComandosDoModulo(kComandosOne));
}

}  // namespace tolvik
