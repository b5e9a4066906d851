// The task dispatch table: one row per task type with its verification (registers the type's due
// schedule entries), its execution (runs one entry) and the commands that execution runs. Each
// feature folder adds its own rows; the service owns the table and hands it to the task module.
#pragma once

#include <vector>

#include "tasks/Tarefa.h"

namespace tolvik {

class TDataTarefa;

struct TLinhaTarefa {
  TTipoTarefa Tipo = ttaArquivo;
  bool (*Verificacao)(TDataTarefa& FDataTarefa) = nullptr;
  bool (*Execucao)(TDataTarefa& FDataTarefa, TTarefa& FTarefa) = nullptr;
  // The commands the execution runs; any other command is logged as not configured.
  std::vector<TComando> Comandos;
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

}  // namespace tolvik
