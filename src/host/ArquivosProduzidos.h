// The files this installation's tasks produced (backup archives, their upload volumes, closing
// packages), kept on this computer beside the executable. A path read from the shared database is
// sent, mailed or copied only when it still names the very file a task recorded here: another
// file, a replaced one or a link under that name is refused.
#pragma once

#include <string>

namespace tolvik {

// The record's file: PastaExec + "Produzidos.txt" (mode 0600).
std::string ArquivoDeProduzidos();

// Records `caminho` (a regular file, not a link) as produced by this computer's tasks.
bool RegistraProduzido(const std::string& caminho);

// True when `caminho` is the file recorded under that name, unchanged since.
bool ArquivoProduzido(const std::string& caminho);

}  // namespace tolvik
