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

// Writes the unit file `<pastaUnidades>/<servico>.service` with `conteudo`, reloads systemd and
// enables the unit. On failure the file is put back as it was (removed when it did not exist) and
// `erro` says why.
bool InstalaServico(const std::string& pastaUnidades, const std::string& servico, const std::string& conteudo,
                    std::string& erro);

// Disables and stops the unit, removes its file and reloads systemd. False (with `erro`) when any
// step failed; the remaining steps are still done.
bool DesinstalaServico(const std::string& pastaUnidades, const std::string& servico, std::string& erro);

}  // namespace tolvik::platform
