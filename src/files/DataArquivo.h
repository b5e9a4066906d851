// The system file update and the log cleanup: keeps the installation's executables current.
#pragma once

#include <cstdint>
#include <array>
#include <optional>
#include <set>
#include <string>

#include "data/DataAux.h"
#include "host/DataHora.h"
#include "tasks/Tarefa.h"

namespace tolvik {

class LogBlock;

// The installation's executables, in the order they are visited.
inline constexpr std::array<const char*, 6> FExecList = {"vBrn.exe",         "vUpdate.exe",
                                                         "vInstall.exe",     "TolvikSvcArquivo.exe",
                                                         "TolvikSvcBackup.exe", "TolvikSvcRegistro.exe"};

enum TDownloadModo : int { DowModTodos, DowModRede, DowModHTTP, DowModNavegador };
using TDownloadModos = std::set<TDownloadModo>;

// Pauses of the update, in milliseconds (tests shorten them).
struct TEsperasArquivo {
  std::int64_t Fechamento = 1000;       // after each close request
  std::int64_t Download = 1000;         // between two looks at a running download
  std::int32_t VerificacoesDownload = 300;  // looks before a download is given up
  std::int64_t Instalador = 1000;       // after starting the installer
  std::int64_t EntreInstalacoes = 1000; // between the installations of one verification
};

class TDataArquivo : public TDataModuloBase {
 public:
  TDataArquivo();
  ~TDataArquivo() override;

  // PreparaModulo (log texts "DataArquivo.PreparaModulo...") comes from TDataModuloBase.

  bool ComandoVerificaAtualizacaoArquivo(const std::string& FArquivo, const std::string& FVersao);
  bool ComandoExecutaDownloadArquivo(const std::string& FArquivo, const std::string& FCaminho,
                                     const TDownloadModos& FDownloadModos);
  bool DownloadArquivoRede(const std::string& FArquivo, const std::string& FCaminho);
  bool DownloadArquivoHTTP(const std::string& FArquivo, const std::string& FCaminho);
  bool DownloadArquivoNavegador(const std::string& FArquivo, const std::string& FCaminho);
  bool ComandoExecutaInstalacaoArquivo(const std::string& FArquivo, const std::string& FVersao, bool& FFinalizar);
  bool ComandoVerificaInstalacaoArquivos();
  bool ComandoExecutaRegistroArquivo(const std::string& FArquivo, const std::string& FVersao,
                                     TDateTime FDataHora = DataHoraZero);
  // Log cleanup.
  bool ComandoExecutaLimpezaLog();

  const std::string& DownloadFile() const { return FDownloadFile; }

  // SHA-256 (hexadecimal) the next downloaded archive must have; empty: looked up on the pending
  // download entry of the file and address (parameter "SHA256", no check when empty or when there
  // is no entry; an entry without that parameter is refused).
  void DefineHashDownload(const std::string& FHash) { FHashDownload = FHash; }

  TEsperasArquivo Esperas;

 private:
  bool VerificaHashDownload(const LogBlock& log, const std::string& FCaminho);
  bool VerificaArquivoRede(const LogBlock& log, const std::string& FCaminho);
  // The hash of the pending download entry of the file and address ("" when there is no entry or
  // no hash was announced); nullopt when the entry lacks its SHA256 parameter.
  std::optional<std::string> HashAgendado(const std::string& FArquivo, const std::string& FCaminho);
  bool RegistraAgendamentoArquivo(TComando FComando, const std::string& FArquivo, const std::string& FSegundo,
                                  const std::string& FValorSegundo, const std::string& FHash = "");
  bool SubstituiExecutavel(const LogBlock& log, const std::string& FExecucao, const std::string& FBaixado,
                           const std::string& FAntigo);

  std::string FDownloadFile;
  std::string FHashDownload;
  bool FDownloadOK = false;
  bool FDownloadFail = false;
};

}  // namespace tolvik
