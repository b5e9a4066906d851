// The log cleanup handler of the task module ("ExecutaAgendamentoLog").
#pragma once

#include "tasks/DataTarefa.h"
#include "tasks/TabelaTarefas.h"

namespace tolvik {

// Adds the row of `ttaDepLog` to the table.
void RegistraTarefasLog(TTabelaTarefas& FTabela);

bool ExecutaAgendamentoLog(TDataTarefa& FDataTarefa, TTarefa& FTarefa);

}  // namespace tolvik
