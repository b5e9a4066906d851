// Folders of the user the program runs as (the XDG user directories on Linux).
#pragma once

#include <string>

namespace tolvik::platform {

// The user's home folder (HOME, else the password database); no trailing separator; empty when
// unknown.
std::string PastaPerfilUsuario();

// XDG_DOCUMENTS_DIR / XDG_DOWNLOAD_DIR of the user's user-dirs.dirs (XDG_CONFIG_HOME or
// ~/.config); empty when not configured or set to the home folder itself (disabled).
std::string PastaDocumentosUsuario();
std::string PastaDownloadsUsuario();

}  // namespace tolvik::platform
