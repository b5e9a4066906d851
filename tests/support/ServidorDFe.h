// The DFe distribution's peer for tests and benchmarks: certificates made with the openssl tool
// (a test CA, server certificates for 127.0.0.1, for another host and from an unknown CA, client
// PKCS#12 files in modern and legacy encryption), scripted retDistDFeInt answers, and a TLS server
// on loopback that requires the client certificate and records each request.
#pragma once

#include <httplib.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/Codecs.h"
#include "support/Instalacao.h"
#include "support/ServidorLocal.h"

namespace tolvik::teste {

namespace fs = std::filesystem;

// ---- certificates ----

struct CertificadosDFe {
  // Folder with the generated keys, certificates, PFX files and cliente.serial, named by process
  // id so concurrent test programs do not collide.
  fs::path pasta;
  // Reads a file as raw bytes, e.g. Pfx("cliente.pfx") for the client's PKCS#12 data.
  std::string Pfx(const char* nome) const { return teste::Instalacao::leArquivo(pasta / nome); }
  std::string Caminho(const char* nome) const { return (pasta / nome).string(); }
};

// The function-local static runs the openssl script once per process on first use. Any failure
// aborts the program instead of throwing.
inline const CertificadosDFe& Certs() {
  static CertificadosDFe c = [] {
    CertificadosDFe r;
    r.pasta = fs::temp_directory_path() / ("dfe_certs_" + std::to_string(::getpid()));
    fs::create_directories(r.pasta);
    const std::string p = r.pasta.string();
    // set -e stops at the first failing command, and all tool output is discarded. emite makes a
    // key and CSR, writes the extension text with printf so \n becomes a newline, and signs with
    // the CA named by its fourth argument. servidor and naoconfiavel share a subject but not an
    // issuer; outrohost carries a name other than 127.0.0.1.
    const std::string script =
        "set -e; cd '" + p + "'; exec >/dev/null 2>&1\n"
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj '/CN=Teste CA DFe'\n"
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout outraca.key -out outraca.crt -days 2 -subj '/CN=Outra CA'\n"
        "emite() { openssl req -newkey rsa:2048 -nodes -keyout $1.key -out $1.csr -subj \"/CN=$2\";"
        " printf \"$3\" > $1.ext;"
        " openssl x509 -req -in $1.csr -CA $4.crt -CAkey $4.key -CAcreateserial -out $1.crt -days 2 -extfile $1.ext; }\n"
        "emite servidor 127.0.0.1 'subjectAltName=IP:127.0.0.1\\nextendedKeyUsage=serverAuth' ca\n"
        "emite outrohost outro.example 'subjectAltName=DNS:outro.example\\nextendedKeyUsage=serverAuth' ca\n"
        "emite naoconfiavel 127.0.0.1 'subjectAltName=IP:127.0.0.1\\nextendedKeyUsage=serverAuth' outraca\n"
        "emite cliente 'FERRAGENS IPE:11222333000181' 'extendedKeyUsage=clientAuth' ca\n"
        "openssl pkcs12 -export -inkey cliente.key -in cliente.crt -out cliente.pfx -passout pass:senha-pfx-1234\n"
        "openssl pkcs12 -export -legacy -inkey cliente.key -in cliente.crt -out legado.pfx -passout pass:senha-pfx-1234\n"
        "openssl x509 -in cliente.crt -noout -serial | cut -d= -f2 > cliente.serial\n";
    // A quoted heredoc hands bash the script text unchanged, so the outer shell does not expand
    // $1, $2 or the quotes.
    if (std::system(("bash -c \"$(cat <<'FIM'\n" + script + "FIM\n)\"").c_str()) != 0) std::abort();
    return r;
  }();
  return c;
}

// ---- answers ----

inline std::string Gzip(const std::string& s) {
  z_stream z{};
  // windowBits 31 (15 + 16) makes zlib write a gzip header and trailer instead of a raw zlib
  // stream.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // compressBound plus 64 bytes leaves room for the gzip framing, so one Z_FINISH call completes
  // the stream without an output loop.
  std::string r(compressBound(static_cast<uLong>(s.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  z.avail_in = static_cast<uInt>(s.size());
  z.next_out = reinterpret_cast<Bytef*>(r.data());
  z.avail_out = static_cast<uInt>(r.size());
  deflate(&z, Z_FINISH);
  // total_out is the compressed length, so the buffer is cut to the bytes actually written.
  r.resize(z.total_out);
  deflateEnd(&z);
  return r;
}

// One document of the lot. nsu and schema become attributes, and xml becomes the gzip payload.
// gzipRuim sends base64 of plain text instead, which cannot be decompressed.
struct Doc {
  std::string nsu, schema, xml;
  bool gzipRuim = false;
};

// Wraps retDistDFeInt in a SOAP 1.2 envelope. The loteDistDFeInt element is left out when docs is
// empty. E.g. Doc{"5", "resNFe", x} becomes <docZip NSU="5"
// schema="resNFe_v1.01.xsd">base64(gzip(x))</docZip>.
inline std::string Resposta(int cStat, const std::string& motivo, const std::string& ult, const std::string& max,
                     const std::vector<Doc>& docs = {}) {
  std::string lote;
  for (const Doc& d : docs)
    lote += "<docZip NSU=\"" + d.nsu + "\" schema=\"" + d.schema + "_v1.01.xsd\">" +
            (d.gzipRuim ? CodificaBase64("isto não é gzip") : CodificaBase64(Gzip(d.xml))) + "</docZip>";
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
         "<soap:Body><nfeDistDFeInteresseResponse xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe\">"
         "<nfeDistDFeInteresseResult><retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">"
         "<tpAmb>2</tpAmb><verAplic>1.0</verAplic><cStat>" +
         std::to_string(cStat) + "</cStat><xMotivo>" + motivo + "</xMotivo><dhResp>2026-12-14T10:00:00-03:00</dhResp>"
         "<ultNSU>" + ult + "</ultNSU><maxNSU>" + max + "</maxNSU>" +
         (lote.empty() ? "" : "<loteDistDFeInt>" + lote + "</loteDistDFeInt>") +
         "</retDistDFeInt></nfeDistDFeInteresseResult></nfeDistDFeInteresseResponse></soap:Body></soap:Envelope>";
}

inline const std::string kChaveRes = "35261299888777000166550010000004441000004442";

// Summary XML around the given access key with fixed other fields, ready to place in a Doc; the
// same holds for ResEvento.
inline std::string ResNFe(const std::string& chave) {
  return "<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><chNFe>" + chave +
         "</chNFe><CNPJ>99888777000166</CNPJ><xNome>Distribuidora São Luís de Açúcar e Café Ltda — filial Pinheiros com um "
         "nome bem comprido que passa de noventa e seis caracteres</xNome><IE>123456789</IE>"
         "<dhEmi>2026-12-09T14:30:00-03:00</dhEmi><tpNF>1</tpNF><vNF>1234.56</vNF><digVal>x</digVal>"
         "<dhRecbto>2026-12-09T14:31:00-03:00</dhRecbto><nProt>135260000000444</nProt><cSitNFe>1</cSitNFe></resNFe>";
}

inline std::string ResEvento(const std::string& chave) {
  return "<resEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><cOrgao>35</cOrgao>"
         "<CNPJ>99888777000166</CNPJ><chNFe>" + chave +
         "</chNFe><dhEvento>2026-12-10T08:00:00-03:00</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento>"
         "<xEvento>Cancelamento</xEvento><dhRecbto>2026-12-10T08:00:05-03:00</dhRecbto><nProt>135260000000999</nProt>"
         "</resEvento>";
}

// ---- the server ----

struct Resposta_ {
  // One scripted answer: status and body, a delay before answering, and derruba to cut the
  // connection partway through the body.
  int status = 200;
  std::string corpo;
  int atrasoMs = 0;
  bool derruba = false;
};

class ServidorDFe {
 public:
  // ociosoSegundos: an idle kept-alive connection is closed after that many seconds (0: default).
  explicit ServidorDFe(const char* certificado = "servidor", int ociosoSegundos = 0) {
    // httplib's third argument is the CA file that client certificates are checked against, so
    // clients must present one issued by the test CA.
    const CertificadosDFe& c = Certs();
    svr_ = std::make_unique<httplib::SSLServer>(c.Caminho((std::string(certificado) + ".crt").c_str()).c_str(),
                                                 c.Caminho((std::string(certificado) + ".key").c_str()).c_str(),
                                                 c.Caminho("ca.crt").c_str());
    // Sessions resumed with a client certificate need an identifier of the server's context.
    static const unsigned char contexto[] = "ServidorDFe";
    // sizeof counts the trailing NUL, hence the minus one.
    SSL_CTX_set_session_id_context(svr_->ssl_context(), contexto, sizeof contexto - 1);
    // The answer goes out in several TLS records; without this the last one waits on a delayed ACK.
    svr_->set_tcp_nodelay(true);
    if (ociosoSegundos > 0) svr_->set_keep_alive_timeout(ociosoSegundos);
    svr_->Post("/ws", [this](const httplib::Request& req, httplib::Response& res) {
      Resposta_ r;
      {
        std::lock_guard<std::mutex> l(m_);
        if (registra) pedidos.push_back(req.body);
        // A client port seen for the first time counts as a new connection, and only then is
        // resumption checked, so later requests on a kept-alive connection are not counted again.
        const bool conexaoNova = portas.insert(req.remote_port).second;
        if (conexaoNova && req.ssl && SSL_session_reused(const_cast<SSL*>(req.ssl))) ++retomadas;
        // Order of choice: the scripted queue, then padrao, then a cStat 137 answer with both NSUs
        // zero.
        if (!roteiro.empty()) {
          r = roteiro.front();
          roteiro.pop_front();
        } else if (!padrao.empty()) {
          r.corpo = padrao;
        } else {
          r.corpo = Resposta(137, "Nenhum documento localizado", "000000000000000", "000000000000000");
        }
      }
      // The delay runs after the lock is released, so concurrent requests are not held up.
      if (r.atrasoMs) std::this_thread::sleep_for(std::chrono::milliseconds(r.atrasoMs));
      res.status = r.status;
      if (r.derruba) {
        // Announces a 1,000,000-byte body, writes five bytes and returns false, so httplib
        // abandons the connection and the client sees a truncated body.
        res.set_content_provider(1000000, "application/soap+xml",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                   sink.write("<soap", 5);
                                   return false;  // the connection drops mid-body
                                 });
        return;
      }
      res.set_content(r.corpo, "application/soap+xml; charset=utf-8");
    });
    execucao_ = std::make_unique<ServidorEmExecucao>(*svr_);
    // Inicia returns the bound port, which Url uses.
    porta = execucao_->Inicia();
  }
  // Stopping the server first means no handler is still running while the members it uses are
  // destroyed.
  ~ServidorDFe() { execucao_->Para(); }
  void Roteiro(std::vector<Resposta_> r) {
    std::lock_guard<std::mutex> l(m_);
    // Replaces any answers still queued from an earlier script.
    roteiro.assign(r.begin(), r.end());
  }
  std::vector<std::string> Pedidos() {
    std::lock_guard<std::mutex> l(m_);
    return pedidos;
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(porta) + "/ws"; }

  // Connections the requests came over (their client ports).
  std::size_t Conexoes() {
    std::lock_guard<std::mutex> l(m_);
    return portas.size();
  }
  int Retomadas() {
    std::lock_guard<std::mutex> l(m_);
    return retomadas;
  }

  int porta = 0;
  std::string padrao;  // the answer when the script is empty (set before the first request)
  bool registra = true;  // keep each request (false for long runs; set before the first request)

 private:
  std::unique_ptr<httplib::SSLServer> svr_;
  std::unique_ptr<ServidorEmExecucao> execucao_;
  std::mutex m_;
  std::deque<Resposta_> roteiro;
  std::vector<std::string> pedidos;
  int retomadas = 0;  // connections over a resumed TLS session
  std::set<int> portas;
};

// A 200 answer with the given body, no delay and no dropped connection.
inline Resposta_ Ok(std::string corpo) { return {200, std::move(corpo)}; }

}  // namespace tolvik::teste
