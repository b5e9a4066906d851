// Control of the computer's services (systemd units on Linux).
#pragma once

#include <string>
#include <vector>

namespace tolvik::platform {

// Sends a stop request to service `servico` of computer `maquina` (empty: this one) and returns at
// once, without waiting for the service to stop. True when the request was accepted. Names that
// are not plain service or host names are refused.
bool ParaServico(const std::string& maquina, const std::string& servico);

// Program used for the requests (default "systemctl"); called as
// <programa> [-H maquina] stop --no-block <servico>. Empty restores the default.
void DefineProgramaServicos(const std::string& programa);

}  // namespace tolvik::platform
