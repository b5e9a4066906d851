// A company configured for the DFe distribution against the stand-in server.
#pragma once

#include <string>

#include "fiscal/ApoioFiscal.h"
#include "support/ServidorDFe.h"

namespace tolvik::teste {

// A company configured for the distribution against `url`.
struct AmbienteDFe {
  // The [DFE] section is passed to AmbienteFiscal as extra INI text, so it is already in the
  // config file before that constructor connects. `pfx` names a certificate file obtained through
  // Certs().
  explicit AmbienteDFe(const std::string& url, const char* pfx = "cliente.pfx", const std::string& senha = "senha-pfx-1234")
      : f(true, "[DFE]\r\nUrlHomologacao=" + url + "\r\nArquivoCA=" + Certs().Caminho("ca.crt") + "\r\n") {
    // The certificate's bytes and its password are stored for emitter 1, the only emitter
    // AmbienteFiscal creates.
    f.amb.Sql("INSERT INTO CONFIG_CERTIFICADO (ID_EMITENTE, TIPO, ARQUIVO_PFX, SENHA) VALUES (1, 1, :PFX, :S)",
              {{"PFX", TVariant(TBytes{Certs().Pfx(pfx)})}, {"S", TVariant(senha)}});
    // These parameter rows are inserted after f's constructor has already prepared its module on
    // the database.
    f.amb.Sql("INSERT INTO CONFIG_PARAMETRO (ID_PARAMETRO, PARAMETRO, VALOR) VALUES (-1, 'VerificaInternet', '0')");
    f.amb.Sql("INSERT INTO CONFIG_PARAMETRO (ID_PARAMETRO, PARAMETRO, VALOR) VALUES (-1, 'NFeWebServTimeOut', '2000')");
    f.amb.Sql("INSERT INTO CONFIG_PARAMETRO (ID_PARAMETRO, PARAMETRO, VALOR) VALUES (-1, 'NFeWebServTentativas', '1')");
  }
  AmbienteFiscal f;
  std::string Valor(const std::string& sql) { return f.amb.Valor(sql); }
};

}  // namespace tolvik::teste
