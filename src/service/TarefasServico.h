// The task types of the service: every type's row in the task table, which of them the timer runs
// ([SERVICO_ARQUIVO] TodosOsTipos), and the operator's commands that run one entry or every
// verification once.
#pragma once

#include <string>
#include <vector>

#include "tasks/TabelaTarefas.h"

namespace tolvik {

// Fills the table with the rows of every task type.
void RegistraTodasAsTarefas(TTabelaTarefas& FTabela);

// `--run ID`: runs schedule entry ID of any type through its handler.
int ComandoExecutaAgendamento(const std::vector<std::string>& args);
// `--verify`: runs the verification of every type once.
int ComandoVerificaTarefas(const std::vector<std::string>& args);

}  // namespace tolvik
