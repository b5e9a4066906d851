/*
 * Writes in-system notices to SISTEMA_AVISO through the DADOS attachment, drawing ids from
 * GEN_ID_AVISO and joining the caller's transaction when one is given.
 */
#include "messaging/DataSistema.h"

#include <stdexcept>

#include "host/Log.h"

namespace tolvik {

TDataSistema::TDataSistema() : TDataModuloBase("DataSistema") {
  Registra(QryAviso);
  Registra(CdsAviso);
  CdsAviso.Provider = &QryAviso;
}

bool TDataSistema::RegistraAviso(std::int64_t& FIdAviso, std::int32_t FIdUsuario, const std::string& FAssunto,
                                 const std::string& FMensagem, TDateTime /*FDataHora*/, fb::Transacao* FTransacao) {
  LogBlock log("RegistraAviso");
  return log.guard([&] {
    if (FIdUsuario < 1) return false;
    // The database and the DADOS connection must both be set; otherwise the throw ends the work
    // inside log.guard.
    if (!FDataBase || !Conexoes().Dados) throw std::runtime_error("Módulo não preparado");
    fb::Atachamento& att = Conexoes().Dados->Atachamento();
    fb::Transacao local;
    // A local transaction is started only when the caller gave none; tr refers to whichever one is
    // used.
    if (!FTransacao) local = fb::Transacao(att);
    fb::Transacao& tr = FTransacao ? *FTransacao : local;
    std::int64_t id = FIdAviso;
    if (id < 1) {
      // The id is drawn in the same transaction as the insert.
      const fb::Resultado r = att.Executa(tr, "SELECT GEN_ID(GEN_ID_AVISO, 1) FROM RDB$DATABASE");
      id = r.linhas.at(0).at(0).AsInteger(0);
    }
    att.Executa(tr,
                "INSERT INTO SISTEMA_AVISO (ID_AVISO, ID_USUARIO, ASSUNTO, MENSAGEM, DATAHORA) "
                "VALUES (:ID_AVISO, :ID_USUARIO, :ASSUNTO, :MENSAGEM, :DATAHORA)",
                {{"ID_AVISO", TVariant(id)},
                 {"ID_USUARIO", TVariant(FIdUsuario)},
                 {"ASSUNTO", TVariant(FAssunto)},
                 {"MENSAGEM", TVariant(FMensagem)},
                 {"DATAHORA", TVariant(Agora())}});
    if (!FTransacao) local.Commit();
    // FIdAviso is updated only after the insert, and any local commit, succeeded.
    FIdAviso = id;
    log.linha("RegistraAviso = OK");
    return true;
  });
}

}  // namespace tolvik
