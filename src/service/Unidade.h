// The systemd unit of the service: the one `--install` writes and the one the package ships.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tolvik {

struct TOpcoesUnidade {
  std::string Executavel;               // full path of the program
  std::string Usuario;                  // User= (empty: none, the unit runs as root)
  std::vector<std::string> Grupos;      // SupplementaryGroups=
  std::vector<std::string> Gravaveis;   // folders writable besides the program folder (may be missing)
  bool ProtegeHome = true;              // false when user folders under /home are configured
};

// The unit text, or nullopt with `erro` when a value cannot be written in unit syntax (a control
// character, a quote or a backslash in a path; a name that is not a plain user or group name).
// Paths are quoted, and '%' is escaped, as systemd reads them.
std::optional<std::string> UnidadeSystemd(const TOpcoesUnidade& opcoes, std::string& erro);

// The options for this installation: the running program, its folder's owner as the user (with
// the group of the embedded engine's lock folder when it exists), the folders of the local
// database files of Config.ini (or the default ones), and the user folders when configured.
TOpcoesUnidade OpcoesUnidadeInstalacao();

// The unit of the package: /opt/tolvik/Exec/, user tolvik, local databases in /opt/tolvik/Base/.
TOpcoesUnidade OpcoesUnidadePacote();

// Folder of a database connection text when it names a local file (not "host:path"); empty
// otherwise. Relative paths are taken from the program folder.
std::string PastaBancoLocal(const std::string& conexao, const std::string& pastaPrograma);

}  // namespace tolvik
