// The daily DFe distribution in the task table: its verification and its execution handler.
#pragma once

#include "tasks/DataTarefa.h"

namespace tolvik {

// Registers today's distribution entry on the central computer ("VerificaTarefasDFe").
bool VerificaTarefasDFe(TDataTarefa& FDataTarefa);

// Runs one distribution entry through TDataOperacao ("ExecutaAgendamentoDFe").
bool ExecutaAgendamentoDFe(TDataTarefa& FDataTarefa, TTarefa& FTarefa);

}  // namespace tolvik
