#include "fiscal/TarefasDFe.h"

#include <stdexcept>

#include "fiscal/DataOperacao.h"
#include "host/Log.h"
#include "tasks/ExecucaoAgendamento.h"
#include "tasks/VerificacaoTarefas.h"

namespace tolvik {

namespace {

const TComandoModulo<TDataOperacao> kComandosDFe[] = {
    {cmdDFeDistribuicaoExecutar,
     [](TDataOperacao& m, const TAgendamento&) { return m.ComandoDFeDistribuicaoConsulta(tdidfeConsulta, "", ""); }},
};

}  // namespace

bool VerificaTarefasDFe(TDataTarefa& FDataTarefa) {
  LogBlock log("VerificaTarefasDFe");
  return log.guard([&] {
    if (!FDataTarefa.Preparado()) throw std::runtime_error("Módulo não preparado");
    TDataAux& base = FDataTarefa.DataBase();
    log.passo("Verifica", "Parâmetro");
    if (base.Parametro("TarefaDFeVerificar", TVariant(1)).AsInteger(1) != 1) {
      log.linha("-Verificação da tarefa desativada;");
      return false;
    }
    log.passo("Verifica", "Equipamento");
    if (!base.Equipamento().Servidor) {
      log.linha("-Verificação executada somente pelo equipamento central;");
      return false;
    }
    log.passo("Prepara", "Modulo de operação");
    {
      TDataOperacao operacao;
      operacao.PreparaModulo(FDataTarefa.Conexoes());
    }
    log.passo("Verifica", "Distribuição de DFe diária");
    log.passo("Tarefa", "DFe diário");
    log.valor("Dia", DataTexto(Hoje()));
    const std::int32_t equipamento = base.Equipamento().IdEquipamento;
    if (base.ConsultaAux(ConsultaAgendamentoTipo(equipamento, ttaDFe, cmdDFeDistribuicaoExecutar, tagDiario, true,
                                                 "AND   (CAST(agd.AGENDAMENTO AS DATE) = CURRENT_DATE); ")) &&
        !base.qryAux.IsEmpty()) {
      log.linha("-Agendamento já existente;");
      log.valor("Identificador do agendamento", base.qryAux.AsInteger("ID_AGENDAMENTO"));
      log.linha("-Diário: " + FormataDataHora("dd/MM/yyyy \"às\" hh:nn", base.qryAux.AsDateTime("AGENDAMENTO")) +
                " (existente);");
    } else {
      std::int32_t id = 0;
      if (!FDataTarefa.RegistraAgendamento(id, equipamento, ttaDFe, tagDiario, cmdDFeDistribuicaoExecutar, Agora()))
        return false;
    }
    log.ok();
    return true;
  });
}

bool ExecutaAgendamentoDFe(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  static constexpr TFormaExecucao kForma{.Bloco = "ExecutaAgendamentoDFe"};
  return ExecutaAgendamentoComum(FDataTarefa, FTarefa, kForma, ComandosDoModulo(kComandosDFe));
}

}  // namespace tolvik
