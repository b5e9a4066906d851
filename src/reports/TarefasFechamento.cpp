#include "reports/TarefasFechamento.h"

#include "reports/DataSuporte.h"
#include "tasks/ExecucaoAgendamento.h"
#include "tasks/VerificacaoTarefas.h"

namespace tolvik {

namespace {

const TComandoModulo<TDataSuporte> kComandosFechamento[] = {
    {cmdFechamentoMensalExecutar,
     [](TDataSuporte& m, const TAgendamento& a) {
       return m.ComandoExecutaFechamentoMensal(ParametroTexto(a, "MES"), true);
     }},
    {cmdFechamentoMensalEnviarEmail,
     [](TDataSuporte& m, const TAgendamento& a) {
       return m.ComandoEnviaEmailFechamentoMensal(ParametroInteiro(a, "ID_FECHAMENTO"));
     }},
};

// The inventory module is created and prepared, and knows no command.
std::optional<bool> SemComando(const TConexoes& FConexoes, const TAgendamento&) {
  TDataSuporte modulo;
  modulo.PreparaModulo(FConexoes);
  return std::nullopt;
}

}  // namespace

void RegistraTarefasFechamento(TTabelaTarefas& FTabela) {
  FTabela.Registra({ttaFechamentoMensal, &VerificaTarefasFechamentoMensal, &ExecutaAgendamentoFechamentoMensal});
  FTabela.Registra({ttaInventarioAnual, &VerificaTarefasInventarioAnual, &ExecutaAgendamentoInventarioAnual});
}

bool ExecutaAgendamentoFechamentoMensal(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  static constexpr TFormaExecucao kForma{.Bloco = "ExecutaAgendamentoFechamentoMensal"};
  return ExecutaAgendamentoComum(FDataTarefa, FTarefa, kForma, ComandosDoModulo(kComandosFechamento));
}

bool ExecutaAgendamentoInventarioAnual(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  static constexpr TFormaExecucao kForma{.Bloco = "ExecutaAgendamentoInventarioAnual"};
  return ExecutaAgendamentoComum(FDataTarefa, FTarefa, kForma, &SemComando);
}

}  // namespace tolvik
