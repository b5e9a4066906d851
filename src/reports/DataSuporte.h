// TDataSuporte: the monthly closing. Builds the month's package (report PDFs, NF-e XMLs with their
// DANFE, NFC-e XMLs by state, one zip per folder) below the program's Temp/ folder, records it in
// SISTEMA_FECHAMENTO and SISTEMA_FECHAMENTO_ARQUIVO, marks the month and schedules the mailing to
// the company with the accountant in copy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "data/DataAux.h"
#include "fiscal/DataOperacao.h"
#include "host/Arquivo.h"

namespace tolvik {

// The archiver of the package: the folder's regular files (recursively, links skipped, without
// folder paths, UTF-8 names, Deflate) into a new zip at `zip` (an old one is replaced). False with
// `erro` when the zip could not be written.
bool CompactaPasta(const std::string& pasta, const std::string& zip, std::string& erro);
// Name of the archiver logged as the closing's "-ExecWinRAR = " (the libzip in use).
std::string NomeCompactador();

class TDataSuporte : public TDataModuloBase {
 public:
  TDataSuporte();
  ~TDataSuporte() override;

  // "DataSuporte.PreparaModulo" and then the fiscal module on the same connections; true only when
  // both are prepared.
  bool PreparaModulo(const TConexoes& FConexoes);

  bool ComandoExecutaFechamentoMensal(const std::string& FMes, bool FEnviarEmail);
  bool GeraFechamentoPDF(TDateTime FDataIni, TDateTime FDataFin);
  bool GeraFechamentoNFe(TDateTime FDataIni, TDateTime FDataFin);
  bool GeraFechamentoNFCe(TDateTime FDataIni, TDateTime FDataFin);
  bool ComandoEnviaEmailFechamentoMensal(std::int32_t FIdFechamento);

  TDataOperacao& DataOper() { return *FDataOper; }
  const std::string& PathTemp() const { return FPathTemp; }
  const TArquivos& Arquivos() const { return FArquivos; }

  // NFC-e voiding events of the month (the fiscal module has no record set for them).
  TSQLQuery qryNFCeEvento{"qryNFCeEvento"};
  TClientDataSet cdsNFCeEvento{"cdsNFCeEvento"};

  // Clock of the run (tests set a fixed day).
  std::function<TDateTime()> Relogio = Agora;
  // Clock handed to the report module (footers).
  std::function<TDateTime()> RelogioRelatorio = Agora;

 private:
  bool Compacta(const LogBlock& log, const std::string& FPasta);
  std::string Mes(TDateTime FDataIni) const;

  std::unique_ptr<TDataOperacao> FDataOper;
  std::string FPathTemp;
  std::string FExecWinRAR;
  TArquivos FArquivos;
};

// Creates `pasta` (mode 0750) with its missing parents; a link in its place is removed, never
// followed; an existing folder stays as it is. False when it is not a folder afterwards.
bool CriaPastaSegura(const std::string& pasta);

}  // namespace tolvik
