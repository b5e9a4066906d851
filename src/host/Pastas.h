// The program's folders and the user's folders. Every folder ends with the path separator.
#pragma once

#include <cstdint>
#include <string>

namespace tolvik {

std::string PastaExec();              // folder of the running executable
std::string PastaExecArquivos();      // PastaExec + "Arquivos/"
std::string PastaExecTempDownload();  // PastaExec + "Temp/Download/"
// PastaExec + "Temp/", created with its parents on every call; when that fails the line
// "-Não foi possível criar o diretório temporário. (" + path + ");" is logged.
std::string TempDir();
// The user's documents folder, else Config.ini EXECUCAO/PastaUsuarioDocumentos, else
// PastaExecArquivos.
std::string PastaUsuarioDocumentos();
// For the installation's services (executable name starting with "TolvikSvc"):
// Config.ini EXECUCAO/PastaUsuarioDownloads; for other programs the user's downloads folder
// (falling back to that key); else PastaExecTempDownload.
std::string PastaUsuarioDownloads();

// Windows special-folder numbers that have a Linux counterpart.
inline constexpr std::int32_t CSIDL_PERSONAL = 5;       // documents (XDG_DOCUMENTS_DIR)
inline constexpr std::int32_t CSIDL_PROFILE = 40;       // home folder
// The folder without trailing separator, or empty when the number has no counterpart or the
// folder is not configured.
std::string GetSpecialFolderPath(std::int32_t CSIDLFolder);

// `pasta` with a trailing separator; an empty text stays empty.
std::string IncluiBarra(const std::string& pasta);

}  // namespace tolvik
