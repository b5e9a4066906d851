/*
 * Performs HTTP transfers over libcurl with bounded time and size. Executa is the single path for
 * every transfer. It borrows a kept handle from a TConexoesHttp when one is free and matches the
 * TLS sessions and client identity, or else makes its own handle. It then sets options from
 * THttpOpcoes, routes body bytes through Escreve into a string or an ArquivoSaida, and watches
 * stalls and the size-scaled total limit through Progresso. Finally it turns the outcome into a
 * THttpResposta with a single error text. HttpRequisicao, HttpGet, HttpPost and HttpBaixaArquivo
 * wrap Executa. TSessoesTls lets handles share TLS sessions and installs a client certificate into
 * each new connection.
 */
#include "web/Http.h"

#include "platform/Arquivos.h"

#include "web/Curl.h"
#include "host/Codecs.h"
#include "host/Dono.h"
#include "host/Progresso.h"
#include "host/Utilitarios.h"
#include "web/Tls.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace tolvik::web {

void IniciaCurl() {
  static std::once_flag uma;
  // Constructors and Executa all call this function, so whichever runs first performs the single
  // curl_global_init, and concurrent first callers wait for it to finish.
  std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TSessoesTls::Estado {
  // There is one mutex per kind of libcurl lock data, indexed by the curl_lock_data value the
  // callbacks receive.
  std::mutex travas[CURL_LOCK_DATA_LAST];
  Dono<CURLSH, curl_share_cleanup> share;  // after the locks: its cleanup takes them
  CertificadoX509 certificado;
  PilhaX509 cadeia;
  ChavePrivada chave;

  void LiberaCertificado() {
    certificado.reset();
    cadeia.reset();
    chave.reset();
  }
};

TSessoesTls::TSessoesTls() : e_(std::make_unique<Estado>()) {
  IniciaCurl();
  e_->share.reset(curl_share_init());
  CURLSH* share = e_->share.get();
  // Without a share handle the object still works: Handle returns null, and Executa then skips
  // CURLOPT_SHARE.
  if (!share) return;
  // Capture-less lambdas convert to the plain function pointers libcurl expects. The Estado
  // address reaches them through USERDATA.
  auto trava = [](CURL*, curl_lock_data d, curl_lock_access, void* u) {
    static_cast<Estado*>(u)->travas[d].lock();
  };
  auto destrava = [](CURL*, curl_lock_data d, void* u) { static_cast<Estado*>(u)->travas[d].unlock(); };
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, static_cast<curl_lock_function>(trava));
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, static_cast<curl_unlock_function>(destrava));
  curl_share_setopt(share, CURLSHOPT_USERDATA, e_.get());
  // Only TLS sessions are shared, so a later handshake with the same server from another handle
  // can resume an earlier session.
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

TSessoesTls::~TSessoesTls() = default;

void* TSessoesTls::Handle() const { return e_->share.get(); }

bool TSessoesTls::DefineCertificado(const std::string& FCertificadoPEM, const std::string& FChavePEM) {
  // The previous certificate is dropped first, so a failed call leaves no certificate rather than
  // the old one.
  e_->LiberaCertificado();
  Dono<BIO, BIO_free> bc(BIO_new_mem_buf(FCertificadoPEM.data(), static_cast<int>(FCertificadoPEM.size())));
  Dono<BIO, BIO_free> bk(BIO_new_mem_buf(FChavePEM.data(), static_cast<int>(FChavePEM.size())));
  if (bc && bk) {
    // The first PEM block is the leaf certificate, and each further block read from the same BIO
    // goes into the chain. For example, leaf, intermediate and root give one certificate and a
    // chain of two.
    e_->certificado.reset(PEM_read_bio_X509(bc.get(), nullptr, nullptr, nullptr));
    e_->cadeia.reset(sk_X509_new_null());
    while (X509* x = PEM_read_bio_X509(bc.get(), nullptr, nullptr, nullptr))
      if (!e_->cadeia || !sk_X509_push(e_->cadeia.get(), x)) X509_free(x);
    e_->chave.reset(PEM_read_bio_PrivateKey(bk.get(), nullptr, nullptr, nullptr));
  }
  bc.reset();
  bk.reset();
  // Reading past the last PEM block leaves an entry on OpenSSL's error queue. Clearing it keeps
  // that entry from being reported by a later, unrelated call.
  ERR_clear_error();
  // All three parts must exist and the key must match the certificate. A PEM with a single
  // certificate still passes, with an empty chain.
  if (!e_->certificado || !e_->cadeia || !e_->chave ||
      X509_check_private_key(e_->certificado.get(), e_->chave.get()) != 1) {
    e_->LiberaCertificado();
    ERR_clear_error();
    return false;
  }
  return true;
}

bool TSessoesTls::TemCertificado() const { return e_->certificado && e_->chave; }

bool TSessoesTls::Instala(void* FSslCtx) const {
  SSL_CTX* ctx = static_cast<SSL_CTX*>(FSslCtx);
  // Runs from the SSL context callback for each new context. The add1 call takes its own
  // reference, so the chain stays owned by Estado.
  if (!TemCertificado() || SSL_CTX_use_certificate(ctx, e_->certificado.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, e_->chave.get()) != 1)
    return false;
  for (int i = 0; i < sk_X509_num(e_->cadeia.get()); ++i)
    if (SSL_CTX_add1_chain_cert(ctx, sk_X509_value(e_->cadeia.get(), i)) != 1) return false;
  return true;
}

TConexoesHttp::TConexoesHttp() { IniciaCurl(); }

void LiberaClienteCurl(void* FCliente) noexcept { curl_easy_cleanup(static_cast<CURL*>(FCliente)); }

TConexoesHttp::~TConexoesHttp() = default;

void* TConexoesHttp::Reserva(std::unique_lock<std::mutex>& FReserva, const std::shared_ptr<TSessoesTls>& FSessoes,
                             const std::string& FCliente) {
  // A handle already in use by another request is not waited for: the null result makes Executa
  // fall back to a handle of its own.
  std::unique_lock<std::mutex> trava(uso_, std::try_to_lock);
  if (!trava.owns_lock()) return nullptr;
  // A handle tied to other TLS sessions or another client identity is discarded, so its open
  // connections are not reused for a different identity.
  if (cliente_ && (sessoes_ != FSessoes || identidade_ != FCliente)) cliente_.reset();
  if (!cliente_) cliente_.reset(curl_easy_init());
  if (!cliente_) return nullptr;
  sessoes_ = FSessoes;
  identidade_ = FCliente;
  // The lock moves to the caller and stays held until the caller's unique_lock is destroyed, which
  // keeps the handle exclusive for the whole transfer.
  FReserva = std::move(trava);
  return cliente_.get();
}

namespace {

using Relogio = std::chrono::steady_clock;

// Write buffer of a download: the received blocks reach the file in writes of this size.
constexpr size_t kBufferEscrita = 1 << 20;

// A download's file: a replacement of the destination written in blocks of kBufferEscrita.
struct ArquivoSaida {
  platform::SubstituicaoAtomica arquivo;
  std::string buffer;
  bool Escreve(const char* dados, size_t n) {
    buffer.append(dados, n);
    // Data accumulate until the buffer reaches kBufferEscrita (1048576 bytes) and are then written
    // in one call. A false result here makes Escreve abort the transfer.
    return buffer.size() < kBufferEscrita || Descarrega();
  }
  bool Descarrega() {
    // A true result from the file's Escreve is treated as failure, hence the negation. The buffer
    // is emptied either way.
    const bool ok = !arquivo.Escreve(buffer);
    buffer.clear();
    return ok;
  }
};

// Per-transfer state shared by the three callbacks through their data pointers. It lives in
// Executa's frame for the whole transfer.
struct Estado {
  THttpResposta* resposta = nullptr;
  std::string* destinoTexto = nullptr;
  ArquivoSaida* destinoArquivo = nullptr;
  std::int64_t limite = 0;
  bool excedeuLimite = false;
  bool falhaEscrita = false;
  bool esgotouLeitura = false;
  bool esgotouTotal = false;
  std::chrono::milliseconds tempoLeitura{0};
  // Total limit scaled to the announced size (TaxaMinima).
  std::chrono::milliseconds tempoTotal{0};
  std::int64_t taxaMinima = 0;
  Relogio::time_point inicio = Relogio::now();
  Relogio::time_point ultimaAtividade = Relogio::now();
  curl_off_t ultimoDl = 0;
  curl_off_t ultimoUl = 0;
};

size_t Escreve(char* dados, size_t tamanho, size_t n, void* usuario) {
  auto& e = *static_cast<Estado*>(usuario);
  const size_t total = tamanho * n;
  e.ultimaAtividade = Relogio::now();
  // The size limit is checked before a block is accepted. With a limit of 1048576 and 1048000
  // bytes already received, a 1000-byte block is refused whole.
  if (e.limite > 0 && e.resposta->Bytes + static_cast<std::int64_t>(total) > e.limite) {
    e.excedeuLimite = true;
    // Returning less than total makes libcurl stop with a write error, and the flag tells Executa
    // the real cause.
    return 0;
  }
  if (e.destinoArquivo) {
    if (!e.destinoArquivo->Escreve(dados, total)) {
      e.falhaEscrita = true;
      return 0;
    }
  } else if (e.destinoTexto) {
    e.destinoTexto->append(dados, total);
  }
  // Bytes counts only accepted data, including when neither destination is set.
  e.resposta->Bytes += static_cast<std::int64_t>(total);
  return total;
}

std::string SemQuebra(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

size_t Cabecalho(char* dados, size_t tamanho, size_t n, void* usuario) {
  auto& e = *static_cast<Estado*>(usuario);
  const size_t total = tamanho * n;
  e.ultimaAtividade = Relogio::now();
  std::string linha(dados, total);
  // Each status line overwrites LinhaStatus, so after a redirect or a 100 Continue the line of the
  // last response remains.
  if (linha.rfind("HTTP/", 0) == 0) {
    linha = SemQuebra(linha);
    e.resposta->LinhaStatus = linha;
    // "HTTP/1.1 404 Not Found" -> 404, "Not Found"
    auto p1 = linha.find(' ');
    if (p1 != std::string::npos) {
      auto p2 = linha.find(' ', p1 + 1);
      e.resposta->TextoStatus = p2 == std::string::npos ? "" : linha.substr(p2 + 1);
    }
  }
  return total;
}

int Progresso(void* usuario, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto& e = *static_cast<Estado*>(usuario);
  const auto agora = Relogio::now();
  // The scaled limit applies only when both a minimum rate and a total time are set.
  if (e.taxaMinima > 0 && e.tempoTotal.count() > 0) {
    // The base limit, plus what the announced size needs at the minimum rate.
    std::int64_t tamanho = dltotal > 0 ? static_cast<std::int64_t>(dltotal) : 0;
    if (e.limite > 0 && tamanho > e.limite) tamanho = e.limite;
    // For example, tempoTotal 10000 ms, an announced 5000000 bytes and taxaMinima 100000 give
    // 10000 + 5000000 × 1000 / 100000 = 60000 ms.
    const auto limite = e.tempoTotal + std::chrono::milliseconds(tamanho * 1000 / e.taxaMinima);
    if (agora - e.inicio > limite) {
      e.esgotouTotal = true;
      return 1;
    }
  }
  // Any change in bytes received or sent counts as activity and restarts the stall clock. Progress
  // is reported only when the server announced a size.
  if (dlnow != e.ultimoDl || ulnow != e.ultimoUl) {
    if (dltotal > 0 && dlnow >= 0) InformaProgresso(static_cast<std::uint64_t>(dlnow), static_cast<std::uint64_t>(dltotal));
    e.ultimoDl = dlnow;
    e.ultimoUl = ulnow;
    e.ultimaAtividade = agora;
    return 0;
  }
  // With no new bytes since the last call, the transfer is cut once tempoLeitura has passed. A
  // nonzero return makes libcurl abort the transfer.
  if (e.tempoLeitura.count() > 0 && agora - e.ultimaAtividade > e.tempoLeitura) {
    e.esgotouLeitura = true;
    return 1;
  }
  return 0;
}


// Client certificate and key from memory; libcurl reads them during the handshake, while the
// options (which own the text) are still alive.
bool DefineCertificadoCliente(CURL* c, const THttpOpcoes& op) {
  if (op.CertificadoPEM.empty()) return true;
  // CURL_BLOB_NOCOPY leaves libcurl pointing at the option's own text instead of a copy, so that
  // text must stay alive while libcurl uses it.
  curl_blob cert{const_cast<char*>(op.CertificadoPEM.data()), op.CertificadoPEM.size(), CURL_BLOB_NOCOPY};
  bool ok = curl_easy_setopt(c, CURLOPT_SSLCERT_BLOB, &cert) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSLCERTTYPE, "PEM") == CURLE_OK;
  if (ok && !op.ChavePEM.empty()) {
    curl_blob chave{const_cast<char*>(op.ChavePEM.data()), op.ChavePEM.size(), CURL_BLOB_NOCOPY};
    ok = curl_easy_setopt(c, CURLOPT_SSLKEY_BLOB, &chave) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_SSLKEYTYPE, "PEM") == CURLE_OK;
  }
  if (ok && !op.SenhaChave.empty()) ok = curl_easy_setopt(c, CURLOPT_KEYPASSWD, op.SenhaChave.c_str()) == CURLE_OK;
  return ok;
}

// The client certificate, key and password given as text, as one digest; empty when none is
// given, nothing when it cannot be computed.
std::optional<std::string> IdentidadeCliente(const THttpOpcoes& op) {
  // An empty string is the identity of every request without a client certificate, so such
  // requests can share a kept handle.
  if (op.CertificadoPEM.empty() && op.ChavePEM.empty() && op.SenhaChave.empty()) return std::string();
  std::string resumo = Sha256Partes({op.CertificadoPEM, op.ChavePEM, op.SenhaChave});
  // Without a digest, Executa does not ask for the kept handle and opens a handle of its own.
  if (resumo.empty()) return std::nullopt;
  return resumo;
}

bool Conectado(CURL* c) {
  curl_off_t conexao = 0;
  // A nonzero connect time shows that a connection was made. Executa uses this to report a libcurl
  // time-out as a read time-out.
  return curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &conexao) == CURLE_OK && conexao > 0;
}

THttpResposta Executa(THttpMethod metodo, const std::string& url, const std::string* corpo, const THttpOpcoes& op,
                      std::string* destinoTexto, ArquivoSaida* destinoArquivo) {
  THttpResposta r;
  if (metodo == hmConnect) {
    r.Erro = "Método CONNECT não suportado";
    return r;
  }
  IniciaCurl();
  // The owner's kept handle when it is free (its open connection to the same server is reused),
  // otherwise a handle of this request's own.
  std::unique_lock<std::mutex> reserva;
  CurlEasy proprio;
  CURL* c = nullptr;
  // The kept handle is tried only when an owner is given and the identity could be computed.
  // Reserva still returns null when the handle is busy.
  if (op.Conexoes)
    if (const auto cliente = IdentidadeCliente(op))
      c = static_cast<CURL*>(op.Conexoes->Reserva(reserva, op.SessoesTls, *cliente));
  if (!c) {
    proprio.reset(curl_easy_init());
    c = proprio.get();
  }
  if (!c) {
    r.Erro = "Falha ao iniciar o cliente HTTP";
    return r;
  }
  // A kept handle goes back with its connections, without the options and pointers of this call.
  struct Devolve {
    CURL* c;
    ~Devolve() {
      if (c) curl_easy_reset(c);
    }
  } devolve{proprio ? nullptr : c};
  Estado e;
  e.resposta = &r;
  e.destinoTexto = destinoTexto;
  e.destinoArquivo = destinoArquivo;
  e.limite = op.LimiteBytes;
  e.tempoLeitura = op.TempoLeitura;
  e.tempoTotal = op.TempoTotal;
  e.taxaMinima = op.TaxaMinima;
  // libcurl writes its detailed message here, and the buffer stays alive until Executa returns.
  char erro[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Only http and https are allowed, both for the first request and for every redirect.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!op.CaBundle.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, op.CaBundle.c_str());
  if (op.VersaoTlsMinima12) curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (op.SessoesTls && op.SessoesTls->Handle()) curl_easy_setopt(c, CURLOPT_SHARE, op.SessoesTls->Handle());
  if (op.SessoesTls && op.SessoesTls->TemCertificado()) {
    // The certificate parsed once is installed into each connection's context.
    curl_ssl_ctx_callback instala = [](CURL*, void* ctx, void* u) {
      return static_cast<const TSessoesTls*>(u)->Instala(ctx) ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
    };
    if (curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, instala) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, op.SessoesTls.get()) != CURLE_OK) {
      r.Erro = "Certificado do cliente não aceito pelo cliente HTTP";
      return r;
    }
  }
  // This runs in addition to any shared certificate above, and does nothing when CertificadoPEM is
  // empty.
  if (!DefineCertificadoCliente(c, op)) {
    r.Erro = "Certificado do cliente não aceito pelo cliente HTTP";
    return r;
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(op.TempoConexao.count()));
  if (op.TempoTotal.count() > 0) {
    // Scaled by the size: the hard limit is what the largest accepted answer may take.
    auto total = op.TempoTotal;
    if (op.TaxaMinima > 0 && op.LimiteBytes > 0)
      total += std::chrono::milliseconds(op.LimiteBytes / op.TaxaMinima * 1000);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
  }
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, op.SegueRedirecionamentos ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // libcurl refuses an answer whose announced size already exceeds the limit. Escreve catches
  // answers that announce no size.
  if (op.LimiteBytes > 0) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(op.LimiteBytes));
  // Larger reads than libcurl's 16 KB default keep big downloads as fast as the curl tool.
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 102400L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Escreve);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &e);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Cabecalho);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &e);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progresso);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &e);

  CurlLista cabecalhos;
  for (const auto& h : op.Cabecalhos) cabecalhos.Adiciona(h);
  // An empty "Expect:" header stops libcurl from sending Expect: 100-continue for larger POST
  // bodies and waiting for the server before sending the body.
  cabecalhos.Adiciona("Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos.get());

  const std::string verbo(VerboHttp(metodo));  // must outlive curl_easy_perform
  const bool enviaCorpo =
      corpo && metodo != hmHead && (!corpo->empty() || metodo == hmPost || metodo == hmPut || metodo == hmPatch);
  if (metodo == hmHead) {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (metodo == hmGet && !enviaCorpo) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    // POST needs no custom verb. Every other method that gets here, with or without a body, goes
    // out with its verb set explicitly.
    if (metodo != hmPost) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verbo.c_str());
    if (enviaCorpo || metodo == hmPost) {
      static const std::string vazio;
      const std::string& b = corpo ? *corpo : vazio;  // must outlive curl_easy_perform
      // The size is set explicitly so libcurl does not use strlen, which would stop at a zero byte
      // inside the body.
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(b.size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, b.data());
    }
  }

  // The clocks start here so the option setup is not counted against the time limits.
  e.ultimaAtividade = e.inicio = Relogio::now();
  const CURLcode rc = curl_easy_perform(c);
  long codigo = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &codigo);
  r.Codigo = codigo;
  if (r.TextoStatus.empty()) r.TextoStatus = TextoPadraoStatus(codigo);
  // A status line is built only when the headers gave none. For example, code 404 gives "404 Not
  // Found".
  if (r.LinhaStatus.empty() && codigo > 0) r.LinhaStatus = std::to_string(codigo) + " " + r.TextoStatus;

  if (rc == CURLE_OK) {
    r.Transmitida = true;
  } else if (e.esgotouLeitura) {
    r.Erro = "Read timed out.";
  } else if (e.esgotouTotal) {
    r.Erro = "Operation timed out.";
  } else if (rc == CURLE_OPERATION_TIMEDOUT && Conectado(c)) {
    // The whole exchange's limit ran out while the answer was awaited or trickled in.
    r.Erro = "Read timed out.";
  } else if (e.excedeuLimite || rc == CURLE_FILESIZE_EXCEEDED) {
    r.Erro = "Resposta maior que o limite de " + std::to_string(op.LimiteBytes) + " bytes";
  } else if (e.falhaEscrita) {
    r.Erro = "Falha ao gravar a resposta em disco";
  } else {
    r.Erro = erro[0] ? SemQuebra(erro) : curl_easy_strerror(rc);
  }
  return r;
}

}  // namespace

THttpResposta HttpRequisicao(THttpMethod FMetodo, const std::string& FURL, const std::string& FCorpo,
                             const THttpOpcoes& FOpcoes) {
  try {
    std::string corpo;
    // Any exception thrown during the transfer becomes an answer with Erro set, so callers only
    // need to check the answer.
    THttpResposta r = Executa(FMetodo, FURL, &FCorpo, FOpcoes, &corpo, nullptr);
    r.Corpo = std::move(corpo);
    return r;
  } catch (const std::exception& ex) {
    THttpResposta r;
    r.Erro = ex.what();
    return r;
  }
}

THttpResposta HttpGet(const std::string& FURL, const THttpOpcoes& FOpcoes) {
  // The empty body is not sent, so the request goes out as a plain GET.
  return HttpRequisicao(hmGet, FURL, "", FOpcoes);
}

THttpResposta HttpPost(const std::string& FURL, const std::string& FCorpo, const THttpOpcoes& FOpcoes) {
  return HttpRequisicao(hmPost, FURL, FCorpo, FOpcoes);
}

THttpResposta HttpBaixaArquivo(const std::string& FURL, const std::string& FArquivo, const THttpOpcoes& FOpcoes) {
  THttpResposta r;
  const std::string nome = std::filesystem::path(FArquivo).filename().string();
  ArquivoSaida saida;
  TProgresso progresso("Baixando " + nome);
  try {
    // The answer goes to a hidden sibling (a leftover or a link planted there is removed, never
    // followed) that takes the destination's name only when the answer is a complete 2xx.
    if (saida.arquivo.Abre(FArquivo, 0644)) {
      // A nonzero result from Abre means failure, and the message names the temporary path that
      // could not be created.
      r.Erro = "Não foi possível criar o arquivo " + platform::SubstituicaoAtomica::CaminhoTemporario(FArquivo);
      return r;
    }
    saida.buffer.reserve(kBufferEscrita);
    r = Executa(hmGet, FURL, nullptr, FOpcoes, nullptr, &saida);
    // The last partial buffer is flushed even after a failed transfer, so a write error is
    // reported only when no other error was.
    const bool gravou = saida.Descarrega();
    if (!gravou && r.Erro.empty()) r.Erro = "Falha ao gravar a resposta em disco";
    // The file takes the destination's name only when every write succeeded and the answer counts
    // as Sucesso.
    if (gravou && r.Sucesso())
      if (const std::error_code ec = saida.arquivo.Conclui())
        r.Erro = "Não foi possível gravar o arquivo " + FArquivo + ": " + ec.message();
  } catch (const std::exception& ex) {
    r.Erro = ex.what();
  }
  saida.arquivo.Descarta();
  return r;
}

bool EnderecoProtegido(const std::string& FURL, std::string& FMotivo) {
  const auto esquema = FURL.find("://");
  std::string nome = esquema == std::string::npos ? "" : FURL.substr(0, esquema);
  for (char& c : nome) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (nome == "https") return true;
  if (nome != "http") {
    FMotivo = "use https";
    return false;
  }
  const std::size_t inicio = esquema + 3;
  const std::size_t fim = FURL.find_first_of("/?#", inicio);
  std::string host = FURL.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio);
  if (const auto arroba = host.rfind('@'); arroba != std::string::npos) host.erase(0, arroba + 1);
  if (!host.empty() && host[0] == '[') {
    // A bracketed IPv6 literal keeps its brackets and loses any port after ']'.
    host = host.substr(0, host.find(']') + 1);
  } else if (const auto p = host.find(':'); p != std::string::npos) {
    host.erase(p);
  }
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool loopback = host == "localhost" || host == "[::1]";
  // An address starting with "127." counts as loopback only when it is made of digits and dots, so
  // "127.0.0.1.example.com" is refused.
  if (!loopback && host.rfind("127.", 0) == 0)
    loopback = host.find_first_not_of("0123456789.") == std::string::npos;
  if (loopback) return true;
  FMotivo = "http só é aceito em endereço local";
  return false;
}

std::string UrlSemCredenciais(const std::string& FURL) {
  const auto esquema = FURL.find("://");
  if (esquema == std::string::npos) return FURL;
  const auto inicio = esquema + 3;
  const auto fimHost = FURL.find_first_of("/?#", inicio);
  const auto arroba = FURL.rfind('@', fimHost == std::string::npos ? std::string::npos : fimHost);
  if (arroba == std::string::npos || arroba < inicio) return FURL;
  return FURL.substr(0, inicio) + "***" + FURL.substr(arroba);
}

std::string UrlRemoveCredenciais(const std::string& FURL) {
  const auto esquema = FURL.find("://");
  if (esquema == std::string::npos) return FURL;
  const auto inicio = esquema + 3;
  const auto fimHost = FURL.find_first_of("/?#", inicio);
  const auto arroba = FURL.rfind('@', fimHost == std::string::npos ? std::string::npos : fimHost);
  if (arroba == std::string::npos || arroba < inicio) return FURL;
  return FURL.substr(0, inicio) + FURL.substr(arroba + 1);
}

// Only common codes have a reason phrase. Any other code gives an empty text, which leaves
// LinhaStatus as the number followed by a blank.
std::string TextoPadraoStatus(long FCodigo) {
  switch (FCodigo) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

}  // namespace tolvik::web
