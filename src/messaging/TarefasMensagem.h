// The message tasks: verification rules and execution handlers of WhatsApp dispatch,
// notifications and the daily greeting of the web-server computer.
#pragma once

#include "tasks/DataTarefa.h"
#include "tasks/TabelaTarefas.h"

namespace tolvik {

// Adds the rows of `ttaApiWhatsapp`, `ttaNotificacao` and `ttaEgg` to the table.
void RegistraTarefasMensagem(TTabelaTarefas& FTabela);

// Registers a dispatch entry when unsent recent messages exist ("VerificaTarefasWhatsapp").
bool VerificaTarefasWhatsapp(TDataTarefa& FDataTarefa);
// On the web-server computer, tomorrow's greeting entry ("VerificaTarefasEgg").
bool VerificaTarefasEgg(TDataTarefa& FDataTarefa);
// Notifications: nothing to register ("VerificaTarefasNotificacao").
bool VerificaTarefasNotificacao(TDataTarefa& FDataTarefa);

bool ExecutaAgendamentoWhatsapp(TDataTarefa& FDataTarefa, TTarefa& FTarefa);
bool ExecutaAgendamentoNotificacao(TDataTarefa& FDataTarefa, TTarefa& FTarefa);
bool ExecutaAgendamentoEgg(TDataTarefa& FDataTarefa, TTarefa& FTarefa);

// The greeting's text; it goes to the company's own WhatsApp number.
inline constexpr const char* kTextoEgg = "Bom dia! O serviço de arquivos Tolvik está ativo neste servidor.";

}  // namespace tolvik
