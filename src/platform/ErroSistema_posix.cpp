/*
 * Turns errno values into text and std::system_error exceptions using the generic error category.
 */
#include "platform/ErroSistema.h"

#include <cerrno>
#include <cstring>

namespace tolvik::platform {

std::string MensagemErroSistema(int codigo) { return std::generic_category().message(codigo); }

std::string MensagemUltimoErro() { return MensagemErroSistema(errno); }

void LancaUltimoErro(const std::string& oque) {
  // Captured first, since building the exception may overwrite errno.
  int codigo = errno;
  throw std::system_error(codigo, std::generic_category(), oque);
}

}  // namespace tolvik::platform
