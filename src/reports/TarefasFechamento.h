// The monthly closing and annual inventory tasks in the task table: their verification rules and
// execution handlers.
#pragma once

#include "tasks/DataTarefa.h"
#include "tasks/TabelaTarefas.h"

namespace tolvik {

// Adds the rows of `ttaFechamentoMensal` and `ttaInventarioAnual` to the table.
void RegistraTarefasFechamento(TTabelaTarefas& FTabela);

// Registers the closing of the previous month, once a day until it is closed
// ("VerificaTarefasFechamentoMensal").
bool VerificaTarefasFechamentoMensal(TDataTarefa& FDataTarefa);
// Registers this year's inventory reminder ("VerificaTarefasInventarioAnual").
bool VerificaTarefasInventarioAnual(TDataTarefa& FDataTarefa);

// Runs a closing entry: `cmdFechamentoMensalExecutar` closes the month of "MES" (empty: the month
// before today) and schedules its mailing; `cmdFechamentoMensalEnviarEmail` mails the closing
// "ID_FECHAMENTO".
bool ExecutaAgendamentoFechamentoMensal(TDataTarefa& FDataTarefa, TTarefa& FTarefa);
// The annual inventory has no command: every entry is logged as not configured and stays pending.
bool ExecutaAgendamentoInventarioAnual(TDataTarefa& FDataTarefa, TTarefa& FTarefa);

}  // namespace tolvik
