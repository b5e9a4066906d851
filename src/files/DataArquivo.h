// The system file update and the log cleanup: keeps the installation's executables current.
#pragma once

#include <set>
#include <string>

#include "data/DataAux.h"
#include "host/DataHora.h"

namespace tolvik {

enum TDownloadModo : int { DowModTodos, DowModRede, DowModHTTP, DowModNavegador };
using TDownloadModos = std::set<TDownloadModo>;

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

 private:
  std::string FDownloadFile;
  bool FDownloadOK = false;
  bool FDownloadFail = false;
};

}  // namespace tolvik
