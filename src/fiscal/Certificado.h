// The emitter's certificate for mutual TLS: a PKCS#12 file (from CONFIG_CERTIFICADO or from a
// configured folder, chosen by serial number) opened in memory with OpenSSL, legacy encryptions
// (RC2, 3DES of files exported from Windows) included. The key never touches the disk.
#pragma once

#include <memory>
#include <string>

#include "web/Http.h"

namespace tolvik {

struct TCertificadoCliente {
  TCertificadoCliente() = default;
  TCertificadoCliente(const TCertificadoCliente&) = default;
  TCertificadoCliente(TCertificadoCliente&&) = default;
  TCertificadoCliente& operator=(const TCertificadoCliente&) = default;
  TCertificadoCliente& operator=(TCertificadoCliente&&) = default;
  ~TCertificadoCliente();  // wipes the key's text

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

// An opened certificate kept for the life of the process, with the TLS sessions of the
// connections made with it (resumed handshakes).
struct TCertificadoAberto {
  TCertificadoCliente Certificado;
  std::shared_ptr<web::TSessoesTls> SessoesTls;
};

// CarregaCertificadoPKCS12 once per blob and password: later calls with the same bytes and password
// get the same opened certificate (kept in memory only, keyed by a SHA-256 of both; at most
// kCertificadosGuardados, the least recently used given up first). Failures are not kept.
inline constexpr std::size_t kCertificadosGuardados = 8;
std::shared_ptr<const TCertificadoAberto> CertificadoPKCS12Guardado(const std::string& FDados, const std::string& FSenha,
                                                                   std::string& erro);

// The PKCS#12 file (*.pfx, *.p12) of folder FPasta whose certificate has serial FNumeroSerie
// (hexadecimal, case and leading zeros ignored). False with `erro` when none matches.
bool CertificadoPorNumeroSerie(const std::string& FPasta, const std::string& FNumeroSerie, const std::string& FSenha,
                               TCertificadoCliente& cert, std::string& erro);
// The same, each file opened through CertificadoPKCS12Guardado.
std::shared_ptr<const TCertificadoAberto> CertificadoPorNumeroSerieGuardado(const std::string& FPasta,
                                                                           const std::string& FNumeroSerie,
                                                                           const std::string& FSenha, std::string& erro);

}  // namespace tolvik
