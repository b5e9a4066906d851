/*
 * Builds the program's folder paths and the user's folder paths, each ending in '/' unless empty,
 * from the executable's folder, the platform's user folders and Config settings. The user-folder
 * functions try sources in a fixed order and use an empty result from one source as the signal to
 * try the next. The last fallback is always a folder under the executable's folder, so they never
 * return empty. TempDir creates its folder on every call, and when creation fails it logs the
 * failure and still returns the path.
 */
#include "host/Pastas.h"

#include <filesystem>

#include "host/Arquivo.h"
#include "host/Configuracao.h"
#include "host/Log.h"
#include "host/TextoBasico.h"
#include "platform/Executavel.h"
#include "platform/PastasUsuario.h"

namespace tolvik {
void TArquivosAdd(TArquivos& FArquivos, const std::string& FNome, const std::string& FCaminho,
                  TDateTime FDataHora, const std::string& FVersao, const std::string& FFile64) {
  // The aggregate takes the version before the date-time, the reverse of the parameter order.
  FArquivos.push_back(TArquivo{FNome, FCaminho, FVersao, FDataHora, FFile64});
}

std::string IncluiBarra(const std::string& pasta) {
  // An empty text stays empty so callers can still see that this source gave nothing; "/home/a"
  // becomes "/home/a/".
  if (pasta.empty() || pasta.back() == '/') return pasta;
  return pasta + '/';
}

std::string PastaExec() { return IncluiBarra(platform::PastaExecutavel()); }
std::string PastaExecArquivos() { return PastaExec() + "Arquivos/"; }
std::string PastaExecTempDownload() { return PastaExec() + "Temp/Download/"; }

std::string TempDir() {
  const std::string pasta = PastaExec() + "Temp/";
  std::error_code ec;
  std::filesystem::create_directories(pasta, ec);
  // The directory check also catches a path that exists but is not a folder.
  if (ec || !std::filesystem::is_directory(pasta, ec))
    AdicionaLog("-Não foi possível criar o diretório temporário. (" + pasta + ");");
  return pasta;
}

std::string GetSpecialFolderPath(std::int32_t CSIDLFolder) {
  try {
    switch (CSIDLFolder) {
      case CSIDL_PERSONAL: return platform::PastaDocumentosUsuario();
      case CSIDL_PROFILE: return platform::PastaPerfilUsuario();
      default: return {};
    }
  } catch (...) {
    return {};
  }
}

std::string PastaUsuarioDocumentos() {
  std::string pasta = GetSpecialFolderPath(CSIDL_PERSONAL);
  // A platform answer of "?", after trimming, counts as no folder.
  if (Apara(pasta) == "?") pasta.clear();
  pasta = IncluiBarra(pasta);
  if (pasta.empty()) pasta = IncluiBarra(ParametroConfig(chPastaUsuarioDocumentos, ""));
  if (pasta.empty()) pasta = PastaExecArquivos();
  return pasta;
}

std::string PastaUsuarioDownloads() {
  std::string pasta;
  auto doIni = [] { return IncluiBarra(ParametroConfig(chPastaUsuarioDownloads, "")); };
  // rfind at position 0 is a prefix test, so services read only the Config key and never the
  // user's folders.
  if (platform::NomeExecutavel().rfind("TolvikSvc", 0) == 0) {
    pasta = doIni();
  } else {
    // The XDG downloads folder when configured, else the profile's "Downloads".
    pasta = IncluiBarra(platform::PastaDownloadsUsuario());
    if (pasta.empty()) {
      std::string perfil = GetSpecialFolderPath(CSIDL_PROFILE);
      if (!perfil.empty()) pasta = IncluiBarra(perfil) + "Downloads/";
    }
    if (pasta.empty()) pasta = doIni();
  }
  if (pasta.empty()) pasta = PastaExecTempDownload();
  return pasta;
}

}  // namespace tolvik
