/*
 * Opens PKCS#12 client certificates in memory with OpenSSL, both from a blob and from a folder
 * searched by serial number. CarregaCertificadoPKCS12 turns a blob into PEM texts of the
 * certificate, its chain and its unencrypted key. CertificadoPKCS12Guardado wraps that in a cache
 * shared by the process and guarded by one mutex, and it attaches a TLS session store to each
 * opened certificate. The folder search opens each candidate file through that cache, so a matched
 * certificate is opened only once.
 */
#include "fiscal/Certificado.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>

#include "host/Codecs.h"
#include "host/Dono.h"
#include "host/TextoBasico.h"
#include "host/Utilitarios.h"
#include "web/Tls.h"
#include "platform/Arquivos.h"

namespace tolvik {

namespace {

// 1 MiB (1,048,576 bytes) caps both blobs and folder files, which also keeps the size cast to int
// for OpenSSL in range.
constexpr std::uint64_t kTamanhoMaximoPFX = 1024 * 1024;

using Bio = Dono<BIO, BIO_free_all>;
using P12 = Dono<PKCS12, PKCS12_free>;
using Chave = web::ChavePrivada;
using Cert = web::CertificadoX509;
using Pilha = web::PilhaX509;

// Files exported from Windows often use RC2 or 3DES, which OpenSSL 3 keeps in its legacy provider.
void CarregaProvedores() {
  static std::once_flag uma;
  std::call_once(uma, [] {
    OSSL_PROVIDER_load(nullptr, "legacy");
    // Once a provider is loaded explicitly, OpenSSL 3 no longer loads the default one on its own,
    // so it is loaded here as well; `call_once` keeps both loads to the first call from any
    // thread.
    OSSL_PROVIDER_load(nullptr, "default");
  });
}

// Copies the whole contents of a memory BIO; an empty or failed BIO gives "".
std::string TextoBio(BIO* b) {
  char* p = nullptr;
  const long n = BIO_get_mem_data(b, &p);
  return n > 0 ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

// Serial as the hexadecimal text of BN_bn2hex, or "" when the ASN.1 integer cannot be converted.
std::string SerieHex(const X509* x) {
  const ASN1_INTEGER* s = X509_get0_serialNumber(x);
  Dono<BIGNUM, BN_free> bn(ASN1_INTEGER_to_BN(s, nullptr));
  if (!bn) return {};
  char* h = BN_bn2hex(bn.get());
  std::string r = h ? h : "";
  OPENSSL_free(h);
  return r;
}

// Normalizes a serial for comparison: "00:0a:1b" is trimmed and upper-cased to "00:0A:1B", loses
// its colons and spaces to give "000A1B", and becomes "A1B". An all-zero or empty text gives "0".
std::string SemZerosEsquerda(std::string s) {
  s = Maiusculas(Apara(s));
  std::string r;
  for (char c : s)
    if (c != ':' && c != ' ') r += c;
  const auto p = r.find_first_not_of('0');
  return p == std::string::npos ? "0" : r.substr(p);
}

// The key of a kept certificate: a digest of the blob and the password.
std::string ChaveGuardada(const std::string& FDados, const std::string& FSenha) {
  return Sha256Partes({FDados, FSenha});
}

// One cache entry. Callers hold their own shared_ptr, so an entry dropped from the list stays
// alive for as long as any caller still uses it.
struct Guardado {
  std::string chave;
  std::shared_ptr<const TCertificadoAberto> aberto;
};
// Guards every read and change of g_guardados.
std::mutex g_mutexGuardados;
// Most recently used first. Never destroyed: its TLS sessions would otherwise be
// freed after the TLS library's own exit handler has run.
std::list<Guardado>& g_guardados = *new std::list<Guardado>;

}  // namespace

// Overwrites the key's bytes before the string releases its memory.
TCertificadoCliente::~TCertificadoCliente() {
  if (!ChavePEM.empty()) OPENSSL_cleanse(ChavePEM.data(), ChavePEM.size());
}

std::shared_ptr<const TCertificadoAberto> CertificadoPKCS12Guardado(const std::string& FDados, const std::string& FSenha,
                                                                   std::string& erro) {
  // The key covers both the bytes and the password, so the same file opened with another password
  // is a separate entry.
  const std::string chave = ChaveGuardada(FDados, FSenha);
  if (!chave.empty()) {
    std::lock_guard<std::mutex> trava(g_mutexGuardados);
    const auto it = std::find_if(g_guardados.begin(), g_guardados.end(), [&](const Guardado& g) { return g.chave == chave; });
    if (it != g_guardados.end()) {
      // `splice` moves the hit to the front without invalidating `it`, which keeps the least
      // recently used entry at the back.
      g_guardados.splice(g_guardados.begin(), g_guardados, it);
      erro.clear();
      return it->aberto;
    }
  }
  // The lock is not held here; it is taken again only for the insertion below.
  auto novo = std::make_shared<TCertificadoAberto>();
  if (!CarregaCertificadoPKCS12(FDados, FSenha, novo->Certificado, erro)) return nullptr;
  novo->SessoesTls = std::make_shared<web::TSessoesTls>();
  // The TLS store receives the same PEM texts. When it rejects them, nothing is cached and null is
  // returned.
  if (!novo->SessoesTls->DefineCertificado(novo->Certificado.CertificadoPEM, novo->Certificado.ChavePEM)) {
    erro = "Não foi possível preparar o certificado digital para a conexão";
    return nullptr;
  }
  // When the digest comes back empty, the certificate is returned without being kept.
  if (chave.empty()) return novo;
  std::lock_guard<std::mutex> trava(g_mutexGuardados);
  g_guardados.push_front({chave, novo});
  while (g_guardados.size() > kCertificadosGuardados) g_guardados.pop_back();
  return novo;
}

bool CarregaCertificadoPKCS12(const std::string& FDados, const std::string& FSenha, TCertificadoCliente& cert,
                              std::string& erro) {
  CarregaProvedores();
  ERR_clear_error();
  // Empty input and anything over 1 MiB are refused before OpenSSL sees them.
  if (FDados.empty() || FDados.size() > kTamanhoMaximoPFX) {
    erro = "Certificado digital vazio ou grande demais";
    return false;
  }
  Bio in(BIO_new_mem_buf(FDados.data(), static_cast<int>(FDados.size())));
  P12 p12(in ? d2i_PKCS12_bio(in.get(), nullptr) : nullptr);
  if (!p12) {
    erro = "Certificado digital inválido (PKCS#12 ilegível)";
    return false;
  }
  // Checking the MAC first separates a wrong password from a damaged file, so each case gets its
  // own message.
  if (!PKCS12_verify_mac(p12.get(), FSenha.c_str(), static_cast<int>(FSenha.size()))) {
    erro = "Senha do certificado digital incorreta";
    ERR_clear_error();
    return false;
  }
  EVP_PKEY* k = nullptr;
  X509* x = nullptr;
  STACK_OF(X509)* ca = nullptr;
  if (!PKCS12_parse(p12.get(), FSenha.c_str(), &k, &x, &ca)) {
    erro = "Não foi possível abrir o certificado digital: " + std::string(ERR_reason_error_string(ERR_peek_last_error()) ? ERR_reason_error_string(ERR_peek_last_error()) : "erro desconhecido");
    ERR_clear_error();
    return false;
  }
  // From here the wrappers own the key, the certificate and the chain, so every return below frees
  // them.
  Chave chave(k);
  Cert c(x);
  Pilha cadeia(ca);
  if (!chave || !c) {
    erro = "O certificado digital não contém a chave privada";
    return false;
  }
  Bio pc(BIO_new(BIO_s_mem())), pk(BIO_new(BIO_s_mem()));
  if (!pc || !pk || !PEM_write_bio_X509(pc.get(), c.get())) {
    erro = "Sem memória para o certificado";
    return false;
  }
  // The chain is appended after the leaf, so CertificadoPEM holds the leaf first.
  for (int i = 0; cadeia && i < sk_X509_num(cadeia.get()); ++i) PEM_write_bio_X509(pc.get(), sk_X509_value(cadeia.get(), i));
  // A null cipher writes the key without encryption.
  if (!PEM_write_bio_PrivateKey(pk.get(), chave.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
    erro = "Não foi possível exportar a chave do certificado";
    return false;
  }
  TCertificadoCliente r;
  r.CertificadoPEM = TextoBio(pc.get());
  r.ChavePEM = TextoBio(pk.get());
  r.NumeroSerie = SerieHex(c.get());
  // X509_NAME_oneline truncates the subject to fit the 512-byte buffer.
  char linha[512];
  X509_NAME_oneline(X509_get_subject_name(c.get()), linha, sizeof linha);
  r.Titular = linha;
  // The result is built in `r` and moved out only at the end, so on any failure `cert` keeps its
  // earlier contents.
  cert = std::move(r);
  erro.clear();
  return true;
}

std::shared_ptr<const TCertificadoAberto> CertificadoPorNumeroSerieGuardado(const std::string& FPasta,
                                                                           const std::string& FNumeroSerie,
                                                                           const std::string& FSenha, std::string& erro) {
  const std::string procurada = SemZerosEsquerda(FNumeroSerie);
  std::error_code ec;
  // A blank path or a path that is not a directory fails before any file is read.
  if (Apara(FPasta).empty() || !std::filesystem::is_directory(FPasta, ec)) {
    erro = "Pasta de certificados não configurada ou inexistente: " + FPasta;
    return nullptr;
  }
  // Only *.pfx and *.p12 files are tried, with the extension compared in lower case; other files
  // are skipped.
  for (const auto& e : std::filesystem::directory_iterator(FPasta, ec)) {
    const std::string ext = Minusculas(e.path().extension().string());
    if (ext != ".pfx" && ext != ".p12") continue;
    std::uint64_t tamanho = 0;
    platform::DescritorArquivo fd = platform::AbreParaLeitura(e.path().string(), ec, &tamanho);
    if (!fd || tamanho > kTamanhoMaximoPFX) continue;
    std::string dados(static_cast<std::size_t>(tamanho), '\0');
    // Empty files are skipped, and the buffer is read from offset 0 at the size reported when the
    // file was opened.
    if (tamanho == 0 || platform::LeNaPosicao(fd.Fd(), dados.data(), dados.size(), 0)) continue;
    std::string e2;
    // Files that fail to open, for example under another password, are skipped; their error stays
    // in `e2`, and the folder-wide message replaces it.
    auto c = CertificadoPKCS12Guardado(dados, FSenha, e2);
    if (c && SemZerosEsquerda(c->Certificado.NumeroSerie) == procurada) {
      erro.clear();
      return c;
    }
  }
  erro = "Nenhum certificado com o número de série " + FNumeroSerie + " na pasta " + FPasta;
  return nullptr;
}

bool CertificadoPorNumeroSerie(const std::string& FPasta, const std::string& FNumeroSerie, const std::string& FSenha,
                               TCertificadoCliente& cert, std::string& erro) {
  const auto c = CertificadoPorNumeroSerieGuardado(FPasta, FNumeroSerie, FSenha, erro);
  if (!c) return false;
  // Copies the certificate, key text included, out of the shared entry into the caller's object.
  cert = c->Certificado;
  return true;
}

}  // namespace tolvik
