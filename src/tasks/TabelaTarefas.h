// The task dispatch table: one row per task type with its verification (registers the type's due
// schedule entries) and its execution (runs one entry). Feature folders fill it with their rows;
// the service and the task module read it.
#pragma once

#include <vector>

#include "tasks/Tarefa.h"

namespace tolvik {

class TDataTarefa;

struct TLinhaTarefa {
  TTipoTarefa Tipo = ttaArquivo;
  bool (*Verificacao)(TDataTarefa& FDataTarefa) = nullptr;
  bool (*Execucao)(TDataTarefa& FDataTarefa, TTarefa& FTarefa) = nullptr;
};

class TTabelaTarefas {
 public:
  // Adds the row of a type, replacing an earlier row of the same type.
  void Registra(const TLinhaTarefa& FLinha);
  // The row of a type; nullptr when no feature registered one.
  const TLinhaTarefa* Linha(TTipoTarefa FTipo) const;
  const std::vector<TLinhaTarefa>& Linhas() const { return linhas_; }

 private:
  std::vector<TLinhaTarefa> linhas_;
};

// The table of the process, filled once at start by the program (and by test fixtures).
TTabelaTarefas& TabelaTarefas();

}  // namespace tolvik
