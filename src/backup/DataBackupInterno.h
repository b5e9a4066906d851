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

// Steps of a backup run and of a restore, in order. A test names one (and which time it is
// reached: once per database) through DefinePassoFalha to have the process killed right after it;
// otherwise (and always in the program) the points are inert.
enum class PassoBackup : int {
  ArquivoAnteriorMovido = 1,  // the run's previous archive renamed to ".old"
  GbakTerminou,               // the service's backup ended; its output lies under the temporary name
  VerificacaoRestaurada,      // the test restore built the scratch database
  VerificacaoConcluida,       // the scratch folder removed
  FbkSincronizado,            // the temporary backup made 0600 (and flushed when it is the result)
  FbkRenomeado,               // the backup under its name
  BancoTravado,               // copy mode: ALTER DATABASE BEGIN BACKUP done
  CopiaTravadaGravada,        // copy mode: the file copied under the lock, END BACKUP not yet run
  BancoDestravado,            // copy mode: END BACKUP done
  CopiaCorrigida,             // copy mode: nbackup -F done on the copy
  ZipGravado,                 // the archive written under its temporary name and flushed
  ZipRenomeado,               // the archive under its name
  PastaRemovida,              // the run's folder removed after packing
  Registrado,                 // the SYSTEM_BACKUP row stored
  ZipExtraido,                // restore: the expected entries extracted into the temporary folder
  RestauracaoGbakTerminou,    // restore: the service's restore ended; the temporary database lies beside the target
  RestauracaoVerificada,      // restore: that database opened and its tables were counted
  NovoPronto,                 // restore: the verified database under its ".novo" name
  AnteriorPreservado,         // restore: the target's second, time-stamped ".old" name made
  BancoTrocado,               // restore: ".novo" renamed over the target
  BackupEmCurso,              // the engine writing a backup (its file holds data, the service runs)
  RestauracaoEmCurso,         // the engine writing a restored database (a test restore or a restore)
};
inline constexpr int kUltimoPassoBackup = static_cast<int>(PassoBackup::RestauracaoEmCurso);
void PontoFalha(PassoBackup passo);
// Test hook: the step after which the process dies (0: none), at its `vez`-th occurrence. Nothing
// outside the test programs calls it; no environment variable or setting reaches it.
void DefinePassoFalha(int passo, int vez = 1);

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
