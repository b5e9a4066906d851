/*
 * Keeps one row per task type in a vector, found by a linear search on Tipo.
 */
#include "tasks/TabelaTarefas.h"

#include <algorithm>

namespace tolvik {

void TTabelaTarefas::Registra(const TLinhaTarefa& FLinha) {
  auto it = std::find_if(linhas_.begin(), linhas_.end(), [&](const TLinhaTarefa& l) { return l.Tipo == FLinha.Tipo; });
  if (it != linhas_.end()) *it = FLinha;
  else linhas_.push_back(FLinha);
}

const TLinhaTarefa* TTabelaTarefas::Linha(TTipoTarefa FTipo) const {
  auto it = std::find_if(linhas_.begin(), linhas_.end(), [&](const TLinhaTarefa& l) { return l.Tipo == FTipo; });
  // The pointer aims into the vector, so a later Registra that appends a row can invalidate it.
  return it == linhas_.end() ? nullptr : &*it;
}

}  // namespace tolvik
