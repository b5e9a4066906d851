// In-system notices (SISTEMA_AVISO) addressed to a person of the host system.
#pragma once

#include <cstdint>
#include <string>

#include "data/DataAux.h"
#include "data/Firebird.h"

namespace tolvik {

class TDataSistema : public TDataModuloBase {
 public:
  TDataSistema();

  TFDQuery QryAviso{"QryAviso"};
  TClientDataSet CdsAviso{"CdsAviso"};

  // Writes one notice for FIdUsuario (false when below 1). FIdAviso below 1 draws a new id from
  // GEN_ID_AVISO; it receives the id written. With FTransacao the row joins the caller's
  // transaction on DADOS (second path), which commits or rolls it back; without it the row is
  // committed here. FDataHora is not stored: DATAHORA is the moment of the registration.
  bool RegistraAviso(std::int64_t& FIdAviso, std::int32_t FIdUsuario, const std::string& FAssunto,
                     const std::string& FMensagem, TDateTime FDataHora, fb::Transacao* FTransacao = nullptr);
};

}  // namespace tolvik
