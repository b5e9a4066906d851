// The log cleanup handler of the task module ("ExecutaAgendamentoLog").
#pragma once

#include "tasks/DataTarefa.h"

namespace tolvik {

bool ExecutaAgendamentoLog(TDataTarefa& FDataTarefa, TTarefa& FTarefa);

}  // namespace tolvik
