/*
 * Wires the daily DFe distribution into the task table: the table row pairs the verification,
 * which registers today's distribution entry, with the execution handler, which passes an entry to
 * the common scheduler runner. The runner uses kComandosDFe to turn the entry's command into a
 * TDataOperacao call.
 */
#include "fiscal/TarefasDFe.h"

#include "fiscal/DataOperacao.h"
#include "host/Log.h"
#include "tasks/ExecucaoAgendamento.h"
#include "tasks/VerificacaoTarefas.h"

namespace tolvik {

namespace {

// The only command: distribution execution runs the module's distribution query, and the
// scheduling entry itself is not used.
const TComandoModulo<TDataOperacao> kComandosDFe[] = {
    {cmdDFeDistribuicaoExecutar,
     [](TDataOperacao& m, const TAgendamento&) { return m.ComandoDFeDistribuicaoConsulta(); }},
};

}  // namespace

bool VerificaTarefasDFe(TDataTarefa& FDataTarefa) {
  LogBlock log("VerificaTarefasDFe");
  return log.guard([&] {
    TDataAux* permitida = VerificacaoPermitida(FDataTarefa, log, "TarefaDFeVerificar", 1);
    if (!permitida) return false;
    TDataAux& base = *permitida;
    log.passo("Prepara", "Modulo de operação");
    {
      // The module lives only in this block. It is prepared against the task's connections and
      // destroyed before the check below runs.
      TDataOperacao operacao;
      operacao.PreparaModulo(FDataTarefa.Conexoes());
    }
    log.passo("Verifica", "Distribuição de DFe diária");
    log.passo("Tarefa", "DFe diário");
    log.valor("Dia", DataTexto(Hoje()));
    const std::int32_t equipamento = base.Equipamento().IdEquipamento;
    // The query keeps only this equipment's daily entries dated CURRENT_DATE. The lambda registers
    // one scheduled for now, and a false result ends the verification with false.
    if (!ExisteOuRegistra(
            FDataTarefa, log,
            ConsultaAgendamentoTipo(equipamento, ttaDFe, cmdDFeDistribuicaoExecutar, tagDiario, true,
                                    "AND   (CAST(agd.AGENDAMENTO AS DATE) = CURRENT_DATE); "),
            [&] {
              std::int32_t id = 0;
              return FDataTarefa.RegistraAgendamento(id, equipamento, ttaDFe, tagDiario, cmdDFeDistribuicaoExecutar,
                                                     Agora());
            },
            true))
      return false;
    log.ok();
    return true;
  });
}

void RegistraTarefasDFe(TTabelaTarefas& FTabela) {
  FTabela.Registra({ttaDFe, &VerificaTarefasDFe, &ExecutaAgendamentoDFe, ComandosDe(kComandosDFe)});
}

bool ExecutaAgendamentoDFe(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  static constexpr TFormaExecucao kForma{.Bloco = "ExecutaAgendamentoDFe"};
  return ExecutaAgendamentoComum(FDataTarefa, FTarefa, kForma, ComandosDoModulo(kComandosDFe));
}

}  // namespace tolvik
