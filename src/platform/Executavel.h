// Identity of the running program: its full path, folder and name.
#pragma once

#include <string>

namespace tolvik::platform {

// Full path of the running executable (from /proc/self/exe), or the override below.
std::string CaminhoExecutavel();

// Makes the process behave as if it were the executable at `caminho` (its folder holds
// Config.ini, Log/ and the installation's other files). Tests use it to lay out an installation;
// an empty path restores the real one.
void DefineCaminhoExecutavel(const std::string& caminho);

// Folder of the executable with a trailing separator.
std::string PastaExecutavel();

// File name of the executable (with extension, if any) and without its extension.
std::string NomeExecutavel();
std::string NomeExecutavelSemExtensao();

}  // namespace tolvik::platform
