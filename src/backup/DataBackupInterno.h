// Helpers shared by the sources of the backup layer.
#pragma once

#include <string>

#include "data/DataAux.h"

namespace tolvik::backup {

// A run name: not empty, no path separator, no "..".
bool NomeSeguro(const std::string& FNome);
// A folder: no ".." component.
bool CaminhoSeguro(const std::string& FCaminho);
// A regular file, the name itself not a link.
bool ArquivoRegularSemLink(const std::string& FCaminho);
// Copies to a temporary sibling of the destination (mode 0600), then gives it the destination's
// name only when no file of that name exists. FErro receives the reason of a failure.
bool CopiaSemSobrescrever(const std::string& FOrigem, const std::string& FDestino, std::string& FErro);
// Empty when the address is acceptable, else the reason.
std::string ValidarEmail(const std::string& FEmail);
// A company name as one folder level: separators become "-", "." and ".." become "_".
std::string NomePasta(const std::string& FNome);

}  // namespace tolvik::backup

namespace tolvik {

struct TCredencialBanco {
  std::string Banco;  // the connection's Database setting
  std::string Usuario;
  std::string Senha;
};
// The DADOS (or XML) connection of the module: its database and login.
TCredencialBanco CredencialBanco(const TDataModuloBase& FModulo, bool FXml);

}  // namespace tolvik
