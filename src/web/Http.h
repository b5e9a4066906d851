// A small HTTP client on libcurl: one request per call, http and https only, TLS certificates
// verified, connect and read time-outs, the status line kept as received. Never throws; a
// transport failure is reported in `Erro`.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/Dono.h"
#include "web/TiposHttp.h"

namespace tolvik::web {

// TLS sessions kept between requests, so that a later handshake with the same server is resumed
// instead of repeating the certificate work. Thread-safe; requests that share one object must use
// the same client certificate (one object per certificate).
class TSessoesTls {
 public:
  TSessoesTls();
  ~TSessoesTls();
  TSessoesTls(const TSessoesTls&) = delete;
  TSessoesTls& operator=(const TSessoesTls&) = delete;
  void* Handle() const;  // CURLSH*

  // The client certificate (PEM: the certificate, then its chain) and its unencrypted key, parsed
  // once and held in memory; every connection made with these sessions presents them (the
  // options' CertificadoPEM and ChavePEM are then left empty). False when unreadable or unmatched.
  bool DefineCertificado(const std::string& FCertificadoPEM, const std::string& FChavePEM);
  bool TemCertificado() const;
  // Installs the certificate into an SSL_CTX of a new connection.
  bool Instala(void* FSslCtx) const;

 private:
  struct Estado;
  std::unique_ptr<Estado> e_;
};

// One libcurl handle kept between the requests of its owner, so that the next request to the
// same server reuses the open connection (keep-alive) instead of connecting and shaking hands
// again. Thread-safe: a request made while the handle is busy uses a handle of its own. The open
// connections close with the object.
// Releases a CURL* kept as void* (this header does not include libcurl).
void LiberaClienteCurl(void* FCliente) noexcept;

class TConexoesHttp {
 public:
  TConexoesHttp();
  ~TConexoesHttp();
  TConexoesHttp(const TConexoesHttp&) = delete;
  TConexoesHttp& operator=(const TConexoesHttp&) = delete;

  // The kept handle (CURL*) for the caller while FReserva holds it; null while another request
  // uses it. FSessoes and FCliente (a digest of the client certificate, key and password given as
  // text; empty when none) identify the request's client: the connections kept for another
  // client are closed first, so that none authenticated with another certificate is reused.
  void* Reserva(std::unique_lock<std::mutex>& FReserva, const std::shared_ptr<TSessoesTls>& FSessoes,
                const std::string& FCliente);

 private:
  std::string identidade_;
  std::shared_ptr<TSessoesTls> sessoes_;  // kept alive while the handle refers to its share
  Dono<void, LiberaClienteCurl> cliente_;  // after sessoes_: it goes first
  std::mutex uso_;
};

struct THttpOpcoes {
  std::chrono::milliseconds TempoConexao{10000};  // connect time-out
  std::chrono::milliseconds TempoLeitura{10000};  // longest wait without receiving a byte
  std::chrono::milliseconds TempoTotal{0};        // whole exchange; 0 = no limit
  // With TempoTotal: the exchange may also take the time the answer's announced size needs at
  // this rate (bytes per second), never more than LimiteBytes needs; 0 = TempoTotal alone.
  std::int64_t TaxaMinima = 0;
  std::vector<std::string> Cabecalhos;            // "Name: value"
  bool SegueRedirecionamentos = false;            // at most 10, http/https only
  std::int64_t LimiteBytes = 0;                   // largest response body accepted; 0 = no limit
  std::string CaBundle;                           // extra CA file (tests); empty = system store
  // Client certificate for mutual TLS, PEM text held in memory (never written to disk): the
  // certificate (chain), its private key (empty when CertificadoPEM holds the key as well) and
  // the key's password when the key is encrypted. Neither the key nor the password is logged.
  std::string CertificadoPEM;
  std::string ChavePEM;
  std::string SenhaChave;
  bool VersaoTlsMinima12 = false;  // refuse TLS below 1.2
  std::shared_ptr<TSessoesTls> SessoesTls;  // resumes earlier TLS sessions; null = none kept
  std::shared_ptr<TConexoesHttp> Conexoes;  // reuses the owner's open connection; null = one per request
};

struct THttpResposta {
  bool Transmitida = false;  // an HTTP answer was received (any status)
  long Codigo = 0;           // status code
  std::string LinhaStatus;   // "HTTP/1.1 200 OK" (last status line received)
  std::string TextoStatus;   // "OK"
  std::string Corpo;         // response body (not kept by HttpBaixaArquivo)
  std::int64_t Bytes = 0;    // body bytes received
  std::string Erro;          // transport failure, time-out or size limit; empty otherwise

  bool Sucesso() const { return Transmitida && Erro.empty() && Codigo >= 200 && Codigo <= 299; }
};

// Any method but hmConnect (refused without sending); the body is sent when not empty (and always
// for POST, PUT and PATCH), never for HEAD.
THttpResposta HttpRequisicao(THttpMethod FMetodo, const std::string& FURL, const std::string& FCorpo,
                             const THttpOpcoes& FOpcoes = {});

THttpResposta HttpGet(const std::string& FURL, const THttpOpcoes& FOpcoes = {});
THttpResposta HttpPost(const std::string& FURL, const std::string& FCorpo, const THttpOpcoes& FOpcoes = {});

// GET streamed to FArquivo (written to a hidden sibling, flushed and renamed into place on a 2xx answer).
// Anything else (failure, time-out, non-2xx status, more than LimiteBytes) leaves no file behind.
// The part file is created in the folder opened once, exclusively and never through a link (a
// link or file planted under its name is removed, not followed), with mode 0600; the result has
// mode 0644. Meant to be called with SegueRedirecionamentos and LimiteBytes set.
THttpResposta HttpBaixaArquivo(const std::string& FURL, const std::string& FArquivo, const THttpOpcoes& FOpcoes);

// The address with any user:password@ part replaced by "***@", for logs.
std::string UrlSemCredenciais(const std::string& FURL);
// The address with any user:password@ part removed (nothing of it is kept or stored).
std::string UrlRemoveCredenciais(const std::string& FURL);

// Whether a peer's address keeps what travels to it private: https, or http to a loopback host
// (localhost, 127.x.x.x, [::1]). Otherwise false, with FMotivo saying why.
bool EnderecoProtegido(const std::string& FURL, std::string& FMotivo);

// Reason phrase of a status code ("Not Found"); empty when unknown.
std::string TextoPadraoStatus(long FCodigo);

}  // namespace tolvik::web
