// Client of the national DFe distribution service (NFeDistribuicaoDFe, distDFeInt 1.01) over
// SOAP 1.2 and mutual TLS: the request by last NSU, by one NSU or by access key, and the answer
// (retDistDFeInt) read with libxml2 within size caps, each docZip item unpacked (Base64, gzip)
// with a cap on its size and on the answer's count of items and unpacked total, and its summary
// fields read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fiscal/Certificado.h"

namespace tolvik {

enum class TDistrDFeConsulta { UltNSU, NSU, Chave };

struct TDFeDocZip {
  std::string NSU;
  std::string schema;  // without the version: "resNFe", "resEvento", "procNFe", "procEventoNFe", ...
  std::string XML;     // the unpacked document, UTF-8 as delivered
  // resNFe / procNFe
  std::string chDFe, CNPJCPF, xNome, IE, dhEmi, tpNF, vNF, dhRecbto, cSitNFe, nProt;
  // resEvento / procEventoNFe
  std::string cOrgao, dhEvento, tpEvento, nSeqEvento, xEvento, Id;
};

struct TRetDistDFeInt {
  std::int32_t cStat = 0;
  std::string xMotivo, ultNSU, maxNSU, dhResp;
  std::vector<TDFeDocZip> docZip;
};

struct TDistribuicaoDFeOpcoes {
  std::string Url;
  std::string ArquivoCA;  // CA bundle that verifies the server; empty: the system's
  std::shared_ptr<const TCertificadoAberto> Certificado;
  std::shared_ptr<web::TConexoesHttp> Conexoes;  // the caller's open connection to reuse; null: none kept
  // Each attempt waits at most TempoLimiteMs for the connection and for every byte, three times
  // that in all. A transport failure (no connection, TLS, time-out, dropped connection) is tried
  // again up to Tentativas attempts in all, IntervaloMs apart; an answer of the service never is.
  std::int32_t TempoLimiteMs = 10000;
  std::int32_t Tentativas = 1;
  std::int32_t IntervaloMs = 0;
  std::int32_t tpAmb = 2;
  std::int32_t cUFAutor = 0;
  std::string CNPJ;  // digits (14) or a CPF (11)
};

inline constexpr std::size_t kTamanhoMaximoRespostaDFe = 32u * 1024u * 1024u;  // answer body
inline constexpr std::size_t kTamanhoMaximoDocZip = 8u * 1024u * 1024u;       // one unpacked item
inline constexpr std::size_t kTamanhoMaximoDocZipTotal = 32u * 1024u * 1024u;  // every unpacked item of an answer
inline constexpr std::size_t kMaximoItensDFe = 50;  // docZip items of an answer (the service sends at most 50)
inline constexpr std::int32_t kMaximoTentativasDFe = 10;
inline constexpr std::int32_t kMaximoIntervaloDFeMs = 60000;

// The SOAP 1.2 envelope of one request.
std::string EnvelopeDistDFeInt(const TDistribuicaoDFeOpcoes& FOpcoes, TDistrDFeConsulta FTipo,
                               const std::string& FValor);

// Reads an answer body (the SOAP envelope or a bare retDistDFeInt). False with `erro` for a SOAP
// fault, a malformed or oversized answer (more than kMaximoItensDFe items, or items that unpack
// to more than kTamanhoMaximoDocZipTotal in all), or a docZip item that cannot be unpacked.
bool LeRetDistDFeInt(const std::string& FCorpo, TRetDistDFeInt& ret, std::string& erro);

// One request. False with `erro` for a transport failure (time-out, TLS, HTTP status other than
// 200) or an answer LeRetDistDFeInt refuses; the password and key never appear in `erro`.
bool ConsultaDistribuicaoDFe(const TDistribuicaoDFeOpcoes& FOpcoes, TDistrDFeConsulta FTipo, const std::string& FValor,
                             TRetDistDFeInt& ret, std::string& erro);

// gzip (or zlib) stream to bytes, at most `limite`; false when damaged or larger (`excedeu`, when
// given, tells which).
bool Descompacta(const std::string& FDados, std::size_t limite, std::string& bytes, bool* excedeu = nullptr);

}  // namespace tolvik
