// The daily DFe distribution in the task table: its verification and its execution handler.
#pragma once

#include "tasks/DataTarefa.h"
#include "tasks/TabelaTarefas.h"

namespace tolvik {

// Adds the row of `ttaDFe` to the table.
void RegistraTarefasDFe(TTabelaTarefas& FTabela);

// Registers today's distribution entry on the central computer ("VerificaTarefasDFe").
bool VerificaTarefasDFe(TDataTarefa& FDataTarefa);

// Runs one distribution entry through TDataOperacao ("ExecutaAgendamentoDFe").
bool ExecutaAgendamentoDFe(TDataTarefa& FDataTarefa, TTarefa& FTarefa);

}  // namespace tolvik
