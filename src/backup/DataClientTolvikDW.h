// The client of the maker's central data service: the backup upload in parts and the exchange of
// the persons' phone numbers for their WhatsApp state. Events are encoded by EventosCentral.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backup/EventosCentral.h"
#include "data/DataAux.h"

namespace tolvik {

class LogBlock;

class TDataClientTolvikDW : public TDataModuloBase {
 public:
  TDataClientTolvikDW();
  ~TDataClientTolvikDW() override;

  // PreparaModulo ("DataClientTolvikDW.PreparaModulo...") comes from TDataModuloBase.

  bool EnviaBackupNuvemParticionado(const std::string& FFile);
  bool VerificaWhatsappFones();
  bool OnePostTelefone();

 private:
  enum class TEnvio { NaoEnviada, ErroRetorno, Respondida };
  TEnvio EnviaEvento(const LogBlock& log, const std::string& FGrupo, const std::string& FEvento,
                     const std::vector<central::TParametroEvento>& FParametros,
                     std::vector<central::TParametroEvento>& FResposta);
  bool TrocaFones(const LogBlock& log, const std::string& FEvento, const std::string& FGrupo,
                  const std::string& FConsulta, bool FComparaDigitos);
};

}  // namespace tolvik
