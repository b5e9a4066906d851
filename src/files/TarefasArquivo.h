// The file tasks in the task table: the verification and the execution handler of `ttaArquivo`.
#pragma once

#include "tasks/DataTarefa.h"
#include "tasks/TabelaTarefas.h"

namespace tolvik {

// Adds the rows of the file tasks (`ttaArquivo`) and of the log cleanup (`ttaDepLog`) to the table.
void RegistraTarefasArquivo(TTabelaTarefas& FTabela);

// Registers today's file-task entries of this computer ("DataTarefa.VerificaTarefasArquivo").
bool VerificaTarefasArquivo(TDataTarefa& FDataTarefa);

// Runs one file-task entry, stamps it on success and records the attempt
// ("DataTarefa.ExecutaAgendamentoArquivo").
bool ExecutaAgendamentoArquivo(TDataTarefa& FDataTarefa, TTarefa& FTarefa);

}  // namespace tolvik
