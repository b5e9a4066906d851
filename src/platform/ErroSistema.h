// Operating-system errors turned into the program's exceptions.
#pragma once

#include <string>
#include <system_error>

namespace tolvik::platform {

// Text of the last operating-system error (errno) for log lines.
std::string MensagemErroSistema(int codigo);
std::string MensagemUltimoErro();

// Throws std::system_error with `oque` and the last operating-system error.
[[noreturn]] void LancaUltimoErro(const std::string& oque);

}  // namespace tolvik::platform
