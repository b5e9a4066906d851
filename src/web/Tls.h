// Owners of the OpenSSL objects that the TLS clients and the certificate reader hold.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "host/Dono.h"

namespace tolvik::web {

inline void LiberaPilhaX509(STACK_OF(X509) * s) noexcept { sk_X509_pop_free(s, X509_free); }

using CertificadoX509 = Dono<X509, X509_free>;
using PilhaX509 = Dono<STACK_OF(X509), LiberaPilhaX509>;  // frees the certificates it holds too
using ChavePrivada = Dono<EVP_PKEY, EVP_PKEY_free>;

}  // namespace tolvik::web
