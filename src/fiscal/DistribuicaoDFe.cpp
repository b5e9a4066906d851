/*
 * Builds the SOAP 1.2 request of the DFe distribution service, sends it over mutual TLS and turns
 * the answer into a TRetDistDFeInt. ConsultaDistribuicaoDFe drives the flow: EnvelopeDistDFeInt
 * writes the body and Troca sends it with retries. A 200 answer goes to LeRetDistDFeInt; any other
 * status is reported by its SOAP fault reason when there is one. LeRetDistDFeInt decodes each
 * docZip item from Base64, unpacks it with Descompacta under a per-item cap and a running total
 * for the answer, and LeCampos fills its summary fields from whichever of four root elements it
 * has.
 */
#include "fiscal/DistribuicaoDFe.h"

#include <zlib.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "fiscal/XmlSeguro.h"
#include "host/Codecs.h"
#include "host/TextoBasico.h"
#include "web/Http.h"

namespace tolvik {

namespace {

using xml::Filho;
using xml::TextoFilho;

// Only digits pass into the request; anything else in a value is dropped.
std::string Digitos(const std::string& s) { return SoDigitos(s); }

// Fills the summary fields from the unpacked XML by its root: resNFe and resEvento carry them as
// direct children, while nfeProc or a bare NFe, and procEventoNFe, spread them over nested groups.
// Fields a root lacks stay empty, and an unknown root fills none. CNPJ wins over CPF when both are
// present.
void LeCampos(TDFeDocZip& d) {
  std::string erro;
  xml::Documento doc = xml::Le(d.XML, kTamanhoMaximoDocZip, erro);
  if (!doc) return;  // the item is kept (logged and written to the diagnostic file) without fields
  const xmlNode* r = xml::Raiz(doc.get());
  const std::string_view raiz = xml::Nome(r);
  if (raiz == "resNFe") {
    d.chDFe = TextoFilho(r, "chNFe");
    d.CNPJCPF = TextoFilho(r, "CNPJ");
    if (d.CNPJCPF.empty()) d.CNPJCPF = TextoFilho(r, "CPF");
    d.xNome = TextoFilho(r, "xNome");
    d.IE = TextoFilho(r, "IE");
    d.dhEmi = TextoFilho(r, "dhEmi");
    d.tpNF = TextoFilho(r, "tpNF");
    d.vNF = TextoFilho(r, "vNF");
    d.dhRecbto = TextoFilho(r, "dhRecbto");
    d.nProt = TextoFilho(r, "nProt");
    d.cSitNFe = TextoFilho(r, "cSitNFe");
  } else if (raiz == "nfeProc" || raiz == "NFe") {
    const xmlNode* nfe = raiz == "NFe" ? r : Filho(r, "NFe");
    const xmlNode* inf = Filho(nfe, "infNFe");
    const std::string id = xml::Atributo(inf, "Id");
    // An Id of 47 characters is the three-letter prefix plus the 44-digit key, so the key starts
    // at offset 3; any other length leaves chDFe empty.
    d.chDFe = id.size() == 47 ? id.substr(3) : std::string();
    const xmlNode* emit = Filho(inf, "emit");
    d.CNPJCPF = TextoFilho(emit, "CNPJ");
    if (d.CNPJCPF.empty()) d.CNPJCPF = TextoFilho(emit, "CPF");
    d.xNome = TextoFilho(emit, "xNome");
    d.IE = TextoFilho(emit, "IE");
    d.dhEmi = TextoFilho(Filho(inf, "ide"), "dhEmi");
    d.tpNF = TextoFilho(Filho(inf, "ide"), "tpNF");
    d.vNF = TextoFilho(xml::Caminho(inf, "total/ICMSTot"), "vNF");
    const xmlNode* prot = xml::Caminho(r, "protNFe/infProt");
    d.dhRecbto = TextoFilho(prot, "dhRecbto");
    d.nProt = TextoFilho(prot, "nProt");
    d.cSitNFe = "1";
  } else if (raiz == "resEvento") {
    d.cOrgao = TextoFilho(r, "cOrgao");
    d.CNPJCPF = TextoFilho(r, "CNPJ");
    if (d.CNPJCPF.empty()) d.CNPJCPF = TextoFilho(r, "CPF");
    d.chDFe = TextoFilho(r, "chNFe");
    d.dhEvento = TextoFilho(r, "dhEvento");
    d.tpEvento = TextoFilho(r, "tpEvento");
    d.nSeqEvento = TextoFilho(r, "nSeqEvento");
    d.xEvento = TextoFilho(r, "xEvento");
    d.dhRecbto = TextoFilho(r, "dhRecbto");
    d.nProt = TextoFilho(r, "nProt");
  } else if (raiz == "procEventoNFe") {
    const xmlNode* inf = xml::Caminho(r, "evento/infEvento");
    d.Id = xml::Atributo(inf, "Id");
    d.cOrgao = TextoFilho(inf, "cOrgao");
    d.CNPJCPF = TextoFilho(inf, "CNPJ");
    if (d.CNPJCPF.empty()) d.CNPJCPF = TextoFilho(inf, "CPF");
    d.chDFe = TextoFilho(inf, "chNFe");
    d.dhEvento = TextoFilho(inf, "dhEvento");
    d.tpEvento = TextoFilho(inf, "tpEvento");
    d.nSeqEvento = TextoFilho(inf, "nSeqEvento");
    // The description comes from detEvento/descEvento, while dhRecbto and nProt come from the
    // service's retEvento reply, where the receipt time is named dhRegEvento.
    d.xEvento = TextoFilho(Filho(inf, "detEvento"), "descEvento");
    const xmlNode* ret = xml::Caminho(r, "retEvento/infEvento");
    d.dhRecbto = TextoFilho(ret, "dhRegEvento");
    d.nProt = TextoFilho(ret, "nProt");
  }
}

// A SOAP fault in the answer: true with its reason in `erro`.
bool FalhaSoap(const xmlNode* raiz, std::string& erro) {
  const xmlNode* falha = xml::Procura(raiz, "Fault");
  if (!falha) return false;
  // SOAP 1.2 puts the reason in Reason/Text; the SOAP 1.1 faultstring is tried only when that is
  // empty.
  std::string motivo = xml::Texto(xml::Caminho(falha, "Reason/Text"));
  if (motivo.empty()) motivo = TextoFilho(falha, "faultstring");
  erro = "SOAP Fault: " + Apara(motivo);
  return true;
}

}  // namespace

bool Descompacta(const std::string& FDados, std::size_t limite, std::string& bytes, bool* excedeu) {
  if (excedeu) *excedeu = false;
  z_stream z{};
  if (inflateInit2(&z, 15 + 32) != Z_OK) return false;  // gzip or zlib header, detected
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(FDados.data()));
  z.avail_in = static_cast<uInt>(FDados.size());
  // Output builds up in a local string and reaches `bytes` only on a clean end of stream, so a
  // failed call leaves `bytes` as it was.
  std::string r;
  char bloco[16384];
  int st = Z_OK;
  // Each pass inflates into the 16 KiB block and appends what it produced; input left after the
  // end of the stream is not read.
  while (st != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(bloco);
    z.avail_out = sizeof bloco;
    st = inflate(&z, Z_NO_FLUSH);
    // Any other status, including Z_BUF_ERROR, ends the loop and makes the call fail.
    if (st != Z_OK && st != Z_STREAM_END) break;
    r.append(bloco, sizeof bloco - z.avail_out);
    // The cap is checked after appending, so up to one block past `limite` is produced before
    // refusal; with `limite` 0, any output at all fails.
    if (r.size() > limite) {
      if (excedeu) *excedeu = true;
      st = Z_DATA_ERROR;
      break;
    }
    // Z_OK with all input consumed and room still in the block means the input ran out before the
    // end of the stream.
    if (st == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
      st = Z_DATA_ERROR;  // truncated stream
      break;
    }
  }
  inflateEnd(&z);
  if (st != Z_STREAM_END) return false;
  bytes = std::move(r);
  return true;
}

std::string EnvelopeDistDFeInt(const TDistribuicaoDFeOpcoes& FOpcoes, TDistrDFeConsulta FTipo,
                               const std::string& FValor) {
  const std::string doc = Digitos(FOpcoes.CNPJ);
  std::string pedido;
  switch (FTipo) {
    case TDistrDFeConsulta::UltNSU: {
      // ultNSU and NSU are left-padded with zeros to 15 digits, e.g. "123" becomes
      // "000000000000123"; a longer value goes out as it is.
      std::string n = Digitos(FValor);
      if (n.size() < 15) n.insert(0, 15 - n.size(), '0');
      pedido = "<distNSU><ultNSU>" + n + "</ultNSU></distNSU>";
      break;
    }
    case TDistrDFeConsulta::NSU: {
      std::string n = Digitos(FValor);
      if (n.size() < 15) n.insert(0, 15 - n.size(), '0');
      pedido = "<consNSU><NSU>" + n + "</NSU></consNSU>";
      break;
    }
    case TDistrDFeConsulta::Chave:
      pedido = "<consChNFe><chNFe>" + Digitos(FValor) + "</chNFe></consChNFe>";
      break;
  }
  // Exactly 11 digits are sent as a CPF; any other count, empty included, goes out as a CNPJ
  // element.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
         "<nfeDistDFeInteresse xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe\"><nfeDadosMsg>"
         "<distDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><tpAmb>" +
         std::to_string(FOpcoes.tpAmb) + "</tpAmb><cUFAutor>" + std::to_string(FOpcoes.cUFAutor) + "</cUFAutor>" +
         (doc.size() == 11 ? "<CPF>" + doc + "</CPF>" : "<CNPJ>" + doc + "</CNPJ>") + pedido +
         "</distDFeInt></nfeDadosMsg></nfeDistDFeInteresse></soap12:Body></soap12:Envelope>";
}

bool LeRetDistDFeInt(const std::string& FCorpo, TRetDistDFeInt& ret, std::string& erro) {
  xml::Documento doc = xml::Le(FCorpo, kTamanhoMaximoRespostaDFe, erro);
  if (!doc) return false;
  const xmlNode* raiz = xml::Raiz(doc.get());
  if (FalhaSoap(raiz, erro)) return false;
  const xmlNode* r = xml::Procura(raiz, "retDistDFeInt");
  if (!r) {
    erro = "Resposta sem retDistDFeInt";
    return false;
  }
  // The result is built in x and moved into ret only at the end, so any refusal leaves ret
  // unchanged.
  TRetDistDFeInt x;
  // cStat must be a non-negative integer after trimming; an empty or unparsable value falls to the
  // default -1 and is refused.
  const std::string cStat = Apara(TextoFilho(r, "cStat"));
  const std::int64_t c = StrToIntDef(cStat, -1);
  if (cStat.empty() || c < 0) {
    erro = "Resposta com cStat inválido: " + cStat;
    return false;
  }
  x.cStat = static_cast<std::int32_t>(c);
  x.xMotivo = TextoFilho(r, "xMotivo");
  x.ultNSU = Apara(TextoFilho(r, "ultNSU"));
  x.maxNSU = Apara(TextoFilho(r, "maxNSU"));
  x.dhResp = TextoFilho(r, "dhResp");
  // The whole answer is refused when it passes a cap, before anything of it is used.
  const std::vector<const xmlNode*> itens = xml::Filhos(Filho(r, "loteDistDFeInt"), "docZip");
  if (itens.size() > kMaximoItensDFe) {
    erro = "Resposta com " + std::to_string(itens.size()) + " documentos, acima do máximo de " +
           std::to_string(kMaximoItensDFe) + " por consulta";
    return false;
  }
  x.docZip.reserve(itens.size());
  std::size_t total = 0;
  for (const xmlNode* z : itens) {
    TDFeDocZip d;
    d.NSU = xml::Atributo(z, "NSU");
    d.schema = xml::Atributo(z, "schema");
    // The version suffix is cut, so "resNFe_v1.01" is kept as "resNFe".
    if (const auto p = d.schema.find("_v"); p != std::string::npos) d.schema.resize(p);
    const std::optional<std::string> gz = DecodificaBase64(xml::Texto(z));
    if (!gz) {
      erro = "docZip com Base64 inválido (NSU " + d.NSU + ")";
      return false;
    }
    // total never passes kTamanhoMaximoDocZipTotal because each item may unpack to at most the
    // room left, so this cannot wrap. E.g. after 30 MiB of items, the next one may unpack to at
    // most 2 MiB.
    const std::size_t restante = kTamanhoMaximoDocZipTotal - total;
    bool excedeu = false;
    if (!Descompacta(*gz, std::min(kTamanhoMaximoDocZip, restante), d.XML, &excedeu)) {
      // When the limit that was hit is the room left rather than the per-item cap, the message
      // names the answer's total; every other failure gets the per-item message.
      if (excedeu && restante < kTamanhoMaximoDocZip)
        erro = "Resposta com documentos que descompactados passam de " +
               std::to_string(kTamanhoMaximoDocZipTotal / (1024 * 1024)) + " MiB (NSU " + d.NSU + ")";
      else
        erro = "docZip com gzip inválido ou grande demais (NSU " + d.NSU + ")";
      return false;
    }
    total += d.XML.size();
    // Fields are read only after the size checks; a parse failure there does not refuse the
    // answer.
    LeCampos(d);
    x.docZip.push_back(std::move(d));
  }
  ret = std::move(x);
  erro.clear();
  return true;
}

namespace {

// One exchange with the endpoint, tried again after a transport failure only.
web::THttpResposta Troca(const TDistribuicaoDFeOpcoes& FOpcoes, web::THttpMethod FMetodo, const std::string& FUrl,
                         const std::string& FCorpo, std::size_t FLimite, std::string& erro) {
  web::THttpResposta r;
  // The https check comes before any certificate work or network call; the caller then gets a
  // default response with erro set.
  if (FOpcoes.Url.rfind("https://", 0) != 0) {
    erro = "O endereço do serviço de distribuição deve usar https: " + FOpcoes.Url;
    return r;
  }
  if (!FOpcoes.Certificado || !FOpcoes.Certificado->Certificado.Valido()) {
    erro = "Certificado digital do emitente não carregado";
    return r;
  }
  web::THttpOpcoes op;
  // A non-positive limit falls back to 10 s, given to connecting and to reading, with three times
  // it overall; e.g. 5000 ms allows 15 s in all.
  const auto limite = std::chrono::milliseconds(FOpcoes.TempoLimiteMs > 0 ? FOpcoes.TempoLimiteMs : 10000);
  op.TempoConexao = limite;
  op.TempoLeitura = limite;
  op.TempoTotal = limite * 3;
  op.LimiteBytes = static_cast<std::int64_t>(FLimite);
  op.CaBundle = FOpcoes.ArquivoCA;
  // The certificate and key go in parsed (once per process) with the kept TLS sessions; without
  // them, as text.
  op.SessoesTls = FOpcoes.Certificado->SessoesTls;
  // When no kept session set holds a parsed certificate, the PEM text of the certificate and key
  // is copied into the options instead.
  if (!op.SessoesTls || !op.SessoesTls->TemCertificado()) {
    op.CertificadoPEM = FOpcoes.Certificado->Certificado.CertificadoPEM;
    op.ChavePEM = FOpcoes.Certificado->Certificado.ChavePEM;
  }
  op.VersaoTlsMinima12 = true;
  op.Conexoes = FOpcoes.Conexoes;
  if (FMetodo == web::hmPost)
    op.Cabecalhos = {"Content-Type: application/soap+xml; charset=utf-8; "
                     "action=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe/nfeDistDFeInteresse\""};
  // Attempts are clamped to 1..kMaximoTentativasDFe and the pause to 0..kMaximoIntervaloDFeMs, so
  // 0 attempts still sends once and a negative pause means none.
  const int tentativas = std::clamp(FOpcoes.Tentativas, 1, kMaximoTentativasDFe);
  const auto intervalo = std::chrono::milliseconds(std::clamp(FOpcoes.IntervaloMs, 0, kMaximoIntervaloDFeMs));
  for (int t = 1;; ++t) {
    r = web::HttpRequisicao(FMetodo, FUrl, FCorpo, op);
    // Success means transmitted with no transport error, whatever the HTTP status, so an answer
    // such as a 500 is not sent again.
    if (r.Transmitida && r.Erro.empty()) break;
    if (t >= tentativas) break;
    std::this_thread::sleep_for(intervalo);
  }
  // Wipes the key's PEM copy held in the options once no attempt needs it.
  if (!op.ChavePEM.empty()) OPENSSL_cleanse(op.ChavePEM.data(), op.ChavePEM.size());
  // Failure is signalled only through erro; the returned response is whatever the last attempt
  // produced.
  if (!r.Transmitida || !r.Erro.empty())
    erro = r.Erro.empty() ? "Falha de comunicação com o serviço de distribuição" : r.Erro;
  return r;
}

// The reason of a SOAP fault in a body, or empty.
std::string MotivoFalhaSoap(const std::string& FCorpo) {
  std::string erro, motivo;
  const xml::Documento doc = xml::Le(FCorpo, kTamanhoMaximoRespostaDFe, erro);
  // Parse errors are dropped; an unreadable body or one without a fault yields an empty reason.
  if (doc) FalhaSoap(xml::Raiz(doc.get()), motivo);
  return motivo;
}

}  // namespace

bool ConsultaDistribuicaoDFe(const TDistribuicaoDFeOpcoes& FOpcoes, TDistrDFeConsulta FTipo, const std::string& FValor,
                             TRetDistDFeInt& ret, std::string& erro) {
  // Cleared first because Troca's failure is detected by erro no longer being empty.
  erro.clear();
  const web::THttpResposta r = Troca(FOpcoes, web::hmPost, FOpcoes.Url, EnvelopeDistDFeInt(FOpcoes, FTipo, FValor),
                                     kTamanhoMaximoRespostaDFe, erro);
  if (!erro.empty()) return false;
  if (r.Codigo != 200) {
    // A SOAP fault comes with status 500: its reason says more than the status.
    erro = MotivoFalhaSoap(r.Corpo);
    if (erro.empty()) erro = "HTTP " + std::to_string(r.Codigo) + " " + r.TextoStatus;
    return false;
  }
  // A 200 answer can still hold a SOAP fault; LeRetDistDFeInt reports it.
  return LeRetDistDFeInt(r.Corpo, ret, erro);
}

}  // namespace tolvik
