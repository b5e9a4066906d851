// Backups of the DADOS and XML databases through Firebird's service manager (or a raw copy under
// the engine's backup lock), their archive, record and follow-ups (mail, cloud, external copy),
// and restores.
//
// The service manager is the embedded engine of this process for a plain path, so a database the
// service holds open is backed up and restored by the same engine instance; for "host:path" it is
// the server's, and the backup travels to this computer as a stream (a restore sends the file).
//
// Safe forms: the backup goes to a temporary name that becomes the backup only after the service
// ended without error and left a complete file; every backup is verified by a test restore into a scratch folder; a restore goes
// to a temporary database that is verified before it takes the target's place, keeping the
// previous database (time-stamped ".old") and the backup file; archives and backups are mode 0600.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/DataAux.h"
#include "host/DataHora.h"
#include "platform/Arquivos.h"
#include "tasks/Tarefa.h"

namespace tolvik {

class LogBlock;

class TDataBackup : public TDataModuloBase {
 public:
  TDataBackup();
  ~TDataBackup() override;

  // Components, in declaration order.
  TSQLQuery QryBackup{"QryBackup"};
  TClientDataSet CdsBackup{"CdsBackup"};
  TSQLQuery qryConfigBackup{"qryConfigBackup"};
  TClientDataSet cdsConfigBackup{"cdsConfigBackup"};

  // PreparaModulo ("DataBackup.PreparaModulo...") comes from TDataModuloBase.

  bool GbakBackup(const std::string& FArquivoFDB, const std::string& FArquivoFBK);
  bool GbakRestore(const std::string& FArquivoFBK, const std::string& FArquivoFDB);

  bool ComandoExecutaBackup(const std::string& FCaminho, const std::string& FArquivo, bool FDados, bool FXml,
                            bool FExterno, const std::string& FExtCaminho, bool FEmail, const std::string& FEndereco,
                            std::int32_t FID_CONFIGBACKUP, bool FNuvem);
  bool ComandoEnviaBackupEmail(std::int32_t FIdBackup);
  bool ComandoEnviaBackupNuvem(std::int32_t FIdBackup);
  bool ComandoEnviaBackupNuvem(const std::string& FArquivo);
  bool ComandoGeraCopiaBackup(std::int32_t FIdBackup, const std::string& FLocalCopia);
  bool ComandoRestauraBackup(const std::string& FArquivoZIP, const std::string& FLocalFDB, bool FDados, bool FXml);
  bool ComandoRestauraBackup(const std::string& FArquivoFBK, const std::string& FArquivoFDB);

  // The working folder of the current backup run.
  const std::string& PathBackup() const { return FPathBackup; }

  // nbackup, which fixes up the raw copy of copy mode (a fixed path, never a setting).
  std::string NBackup = "/usr/bin/nbackup";
  // Longest backup or restore of the service manager, and longest run of nbackup or the archiver
  // (Config.ini [BACKUP] TempoLimiteMinutos).
  std::int64_t TempoLimiteMs;
  // Every backup is verified by a test restore (Config.ini [BACKUP] Verifica).
  bool VerificaBackup;
  // The archiver of split volumes (Config.ini [BACKUP] Compactador).
  std::string Compactador;

 private:
  struct TRegistroBackup {
    std::int32_t Id = 0;
    std::string Path;
    TDateTime DataHora = DataHoraZero;
  };
  std::optional<TRegistroBackup> RegistroBackup(std::int32_t FIdBackup);
  // The setting "BackupGbakExec" of the former gbak road: a value other than its default is logged
  // as ignored (once per module).
  void AvisaGbakExecIgnorado(const LogBlock& log);
  // One backup (into the new file FArquivo, mode 0600) or restore (into the new database FBanco)
  // through the service manager, its verbose lines logged as "-GBak: ...;" (at most 200).
  bool ServicoBackup(const LogBlock& log, const std::string& FBanco, const std::string& FArquivo);
  bool ServicoRestauracao(const LogBlock& log, const std::string& FArquivoFBK, const std::string& FBanco);
  bool ExecutaFerramenta(const LogBlock& log, const std::string& FRotulo, std::vector<std::string> FArgumentos);
  std::int64_t TabelasDoBancoAtual();
  // Test restore of FArquivo (the backup FArquivoFBK under its temporary name) into a scratch folder.
  bool VerificaCopiaBackup(const LogBlock& log, const std::string& FArquivo, const std::string& FArquivoFBK);
  bool BackupBanco(const LogBlock& log, bool FXmlBanco, const std::string& FRotulo, const std::string& FArquivoFBK,
                   const std::string& FFalhaGbak, const std::string& FFalhaCopia);
  bool CopiaBancoTravado(const LogBlock& log, bool FXmlBanco, const std::string& FOrigem, const std::string& FDestino);
  bool RegistraSeguimento(const LogBlock& log, TComando FComando, std::int32_t FIdBackup,
                          const std::string& FExtCaminho, bool FComExtCaminho);

  bool EmpacotaVolumes(const LogBlock& log, const std::string& FPai, const std::string& FNome, std::int64_t FTamanhoKB);
  // Opens the run's folders below the configured root `FRaiz` (followed as configured), creating
  // each of `FComponentes` and refusing a link in place of any; the last is the run's folder.
  bool AbrePastasRun(const LogBlock& log, const std::string& FRaiz, const std::vector<std::string>& FComponentes,
                     bool& FCriada);
  // The name through which this process reaches `FCaminho` inside the run's open folders (the
  // path itself outside them), so no folder of the run is reached through a link put in its place.
  std::string NaPasta(const std::string& FCaminho) const;
  // The run's previous archive becomes its ".old" (the older ".old" goes); only once the new one
  // is complete.
  bool PreservaAnterior(const LogBlock& log, const std::string& FArquivoZip);

  std::string FPathBackup;
  // The run's folder and the folder it lies in, open for the run; their real names end in "/".
  platform::DescritorArquivo FPastaRun, FPastaPai;
  std::string FRealRun, FRealPai;
  std::vector<std::string> FArquivosRun;  // files this run wrote into its folder
  bool FCredencialXml = false;            // the service and nbackup log in with the XML connection's user
  bool FAvisoGbakExec = false;
  bool FFbkFinal = true;                  // the .FBK is the result itself (not packed into an archive)
};

// The connection string of a database without its server part ("host:" or "host/port:"), i.e. the
// file path; the text as it is when it names no server.
std::string CaminhoLocalBanco(const std::string& FBanco);
// True when the text names a server ("host:path" or "host/port:path").
bool BancoComServidor(const std::string& FBanco);
// Number of user tables of a database file (attached through the embedded engine); throws on failure.
std::int64_t ContaTabelasBanco(const std::string& FArquivoFDB, const std::string& FUsuario, const std::string& FSenha);
// Other attachments to a database file than the caller's (-1 when the file cannot be attached).
std::int64_t OutrasConexoesBanco(const std::string& FArquivoFDB, const std::string& FUsuario, const std::string& FSenha);

}  // namespace tolvik
