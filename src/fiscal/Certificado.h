// The emitter's certificate for mutual TLS: a PKCS#12 file (from CONFIG_CERTIFICADO or from a
// configured folder, chosen by serial number) opened in memory with OpenSSL, legacy encryptions
// (RC2, 3DES of files exported from Windows) included. The key never touches the disk.
#pragma once

#include <string>

namespace tolvik {

struct TCertificadoCliente {
  std::string CertificadoPEM;  // the certificate followed by its chain
  std::string ChavePEM;        // the private key, unencrypted, held in memory only
  std::string NumeroSerie;     // upper-case hexadecimal
  std::string Titular;         // subject, one line

  bool Valido() const { return !CertificadoPEM.empty() && !ChavePEM.empty(); }
};

// Opens a PKCS#12 blob. False with `erro` (never holding the password) for a wrong password, a
// damaged file or one without a key.
bool CarregaCertificadoPKCS12(const std::string& FDados, const std::string& FSenha, TCertificadoCliente& cert,
                              std::string& erro);

// The PKCS#12 file (*.pfx, *.p12) of folder FPasta whose certificate has serial FNumeroSerie
// (hexadecimal, case and leading zeros ignored). False with `erro` when none matches.
bool CertificadoPorNumeroSerie(const std::string& FPasta, const std::string& FNumeroSerie, const std::string& FSenha,
                               TCertificadoCliente& cert, std::string& erro);

}  // namespace tolvik
