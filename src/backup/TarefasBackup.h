// The backup tasks in the task table: the verification that turns CONFIG_BACKUP into schedule
// entries, and the handlers that run one backup entry and one phone-registry entry.
#pragma once

#include "tasks/DataTarefa.h"
#include "tasks/TabelaTarefas.h"

namespace tolvik {

// Adds the rows of `ttaBackup`, `ttaRegistro` and `ttaDepOne` to the table.
void RegistraTarefasBackup(TTabelaTarefas& FTabela);
// Adds the row of `ttaDepOne`.
void RegistraTarefaOne(TTabelaTarefas& FTabela);

// Registers this month's, this week's and today's backup entries ("VerificaTarefasBackup").
bool VerificaTarefasBackup(TDataTarefa& FDataTarefa);

// Runs one backup entry through TDataBackup ("ExecutaAgendamentoBackup").
bool ExecutaAgendamentoBackup(TDataTarefa& FDataTarefa, TTarefa& FTarefa);

// Daily telephone check on the central computer ("DataTarefa.VerificaTarefasRegistro").
bool VerificaTarefasRegistro(TDataTarefa& FDataTarefa);

// Runs one phone-registry entry through TDataClientTolvikDW ("DataTarefa.ExecutaAgendamentoRegistro").
bool ExecutaAgendamentoRegistro(TDataTarefa& FDataTarefa, TTarefa& FTarefa);

// Runs one ONE phone-registry entry through TDataClientTolvikDW ("ExecutaAgendamentoOne").
bool ExecutaAgendamentoOne(TDataTarefa& FDataTarefa, TTarefa& FTarefa);

}  // namespace tolvik
