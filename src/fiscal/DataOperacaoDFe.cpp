// DFe distribution: documents addressed to the company, received from the national service by
// NSU, recorded in NFCOMPRA_MANIFESTO / NFCOMPRA_MANIFESTO_EVENTO and archived.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "data/Sql.h"
#include "fiscal/DataOperacao.h"
#include "host/Codificacao.h"
#include "host/Configuracao.h"
#include "host/DataHora.h"
#include "host/Log.h"
#include "host/Pastas.h"
#include "host/Texto.h"
#include "host/TextoBasico.h"
#include "platform/Arquivos.h"
#include "web/RequisicaoHTTP.h"

namespace tolvik {

namespace fs = std::filesystem;

namespace {

// A text from an answer as the database can hold it: characters WIN1252 lacks become '?'.
std::string Transliterado(const std::string& s) { return Win1252ParaUtf8(Utf8ParaWin1252Tolerante(s)); }

// At most `n` characters (UTF-8 code points) of `s`; `cortado` tells whether any were dropped.
std::string Corta(const std::string& s, std::size_t n, bool& cortado) {
  // Counts code points by their lead byte: below 0x80 takes 1 byte, below 0xE0 takes 2, below 0xF0
  // takes 3, otherwise 4. It stops once n are counted and more bytes follow. Example: "ação" with
  // n = 2 counts 'a' (1 byte) and 'ç' (2 bytes), then returns the first 3 bytes with cortado set.
  std::size_t chars = 0, i = 0;
  while (i < s.size()) {
    // This check runs before the next character is read, so exactly n characters are kept. A
    // string of exactly n characters leaves the loop and is returned whole with cortado false.
    if (chars == n) {
      cortado = true;
      return s.substr(0, i);
    }
    const unsigned char c = static_cast<unsigned char>(s[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  cortado = false;
  return s;
}

// At most `n` characters of `v` as a column holds them. Only the part that can be kept is
// converted: a character takes at most 4 bytes, so 4 * (n + 1) bytes hold more than n of them.
std::string Coluna(const std::string& v, std::size_t n, bool& cortado) {
  // Example: a 96-character column gives 388 bytes. A 10 000-byte answer field is cut to 388 bytes
  // before the conversion, and cortado is forced to true because bytes were dropped even if Corta
  // sees no more than n characters.
  const std::size_t bytes = 4 * (n + 1);
  // Short inputs are converted whole, so Corta alone decides whether anything was dropped.
  if (v.size() <= bytes) return Corta(Transliterado(v), n, cortado);
  std::string r = Corta(Transliterado(v.substr(0, bytes)), n, cortado);
  cortado = true;
  return r;
}

// "2026-12-10T09:15:30-03:00" as the local date-time written in it; null when not a date.
TVariant DataHoraDFe(const std::string& s, bool soData = false, bool soHora = false) {
  // Layout is fixed by position: year at 0–3, month at 5–6 and day at 8–9, separated by '-'.
  // Anything shorter than 10 characters or with other separators is null.
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return {};
  const int ano = static_cast<int>(StrToIntDef(s.substr(0, 4), -1));
  const int mes = static_cast<int>(StrToIntDef(s.substr(5, 2), -1));
  const int dia = static_cast<int>(StrToIntDef(s.substr(8, 2), -1));
  // The time stays 00:00:00 when there is no 'T' part, so a date alone is still accepted. The
  // offset after the seconds is never read, so the clock time is kept as written.
  int h = 0, m = 0, seg = 0;
  if (s.size() >= 19 && s[10] == 'T') {
    h = static_cast<int>(StrToIntDef(s.substr(11, 2), -1));
    m = static_cast<int>(StrToIntDef(s.substr(14, 2), -1));
    seg = static_cast<int>(StrToIntDef(s.substr(17, 2), -1));
  }
  // StrToIntDef returns -1 for a non-numeric part, and -1 falls outside every range below, so any
  // malformed field makes the whole value null.
  if (ano < 1900 || mes < 1 || mes > 12 || dia < 1 || dia > 31 || h < 0 || h > 23 || m < 0 || m > 59 || seg < 0 ||
      seg > 59)
    return {};
  // Only the time of day is kept: the date is replaced by a fixed base day, which is what
  // HR_EMISSAO receives.
  if (soHora) return TVariant(MontaDataHora(1899, 12, 30, h, m, seg));
  if (soData) return TVariant(MontaDataHora(ano, static_cast<unsigned>(mes), static_cast<unsigned>(dia)));
  return TVariant(MontaDataHora(ano, static_cast<unsigned>(mes), static_cast<unsigned>(dia), h, m, seg));
}

// Accepts only trimmed, plain decimal digits. A sign, a decimal point, a blank or any other
// character gives the default. Example: " 00042 " gives 42, while "-5" and "4.2" give padrao.
std::int64_t Numero(const std::string& s, std::int64_t padrao) {
  const std::string t = Apara(s);
  // Eighteen digits at most keeps the value below the int64 maximum, which has 19 digits, so stoll
  // cannot overflow or throw here.
  if (t.empty() || t.size() > 18) return padrao;
  for (char c : t)
    if (c < '0' || c > '9') return padrao;
  return std::stoll(t);
}

// An empty text is bound as SQL NULL instead of an empty string.
TVariant TextoOuNulo(const std::string& s) { return s.empty() ? TVariant() : TVariant(s); }

}  // namespace

std::string DistrDFeTipoToStr(TDistrDFeTipo FTipo) {
  switch (FTipo) {
    case tdidfeConsulta: return "tdidfeConsulta";
    case tdidfeConsultaUltNSU: return "tdidfeConsultaUltNSU";
    case tdidfeConsultaNSU: return "tdidfeConsultaNSU";
    case tdidfeConsultaChave: return "tdidfeConsultaChave";
  }
  // Reached only for a value outside the four enumerators; it then returns the ordinal as digits.
  return std::to_string(static_cast<int>(FTipo));
}

// The statements of one pass, each prepared on its first use in the pass's transaction and run
// again for every item.
struct TComandosDFe {
  // Holds a reference, so the transaction must outlive this object and every command prepared in
  // it.
  explicit TComandosDFe(fb::Transacao& t) : tr(t) {}
  fb::Transacao& tr;
  std::optional<fb::Comando> manifesto, evento, xml;

  // Prepares the statement only on the first call for that slot, then binds and executes it again
  // for each item. The slots are manifesto, evento and xml, and each must always be used with the
  // same SQL text.
  void Roda(std::optional<fb::Comando>& c, const char* sql, const fb::Parametros& p) {
    if (!c) c.emplace(tr, sql);
    c->Vincula(p);
    c->Executa();
  }
};

namespace {

// The manifest row of a key: the first row found with it is updated, or a new one is sent with -1;
// ID_NFCOMPRA takes the purchase invoice entered for the key, when there is one.
constexpr const char* kSqlManifesto =
    "MERGE INTO NFCOMPRA_MANIFESTO m USING (SELECT "
    "(SELECT FIRST 1 ID_NFCMANIFESTO FROM NFCOMPRA_MANIFESTO WHERE NF_CHAVE = :NF_CHAVE) AS ID, "
    "(SELECT FIRST 1 ID_NFCOMPRA FROM NFCOMPRA WHERE (CHAR_LENGTH(NF_CHAVE)=44) AND (NF_CHAVE = :NF_CHAVE)) AS ID_NFCOMPRA "
    "FROM RDB$DATABASE) s ON m.ID_NFCMANIFESTO = s.ID "
    "WHEN MATCHED THEN UPDATE SET ID_EMITENTE = :ID_EMITENTE, NF_CHAVE = :NF_CHAVE, NF_SERIE = :NF_SERIE, "
    "NF_NUMERO = :NF_NUMERO, NF_TIPO = :NF_TIPO, NF_NSU = :NF_NSU, EMIT_NOME = :EMIT_NOME, EMIT_CNPJ = :EMIT_CNPJ, "
    "EMIT_IEST = :EMIT_IEST, DT_EMISSAO = :DT_EMISSAO, HR_EMISSAO = :HR_EMISSAO, VL_TOTAL = :VL_TOTAL, "
    "TP_SITUACAO = :TP_SITUACAO, DH_INCLUSAO = :DH_INCLUSAO, ID_NFCOMPRA = COALESCE(s.ID_NFCOMPRA, m.ID_NFCOMPRA) "
    "WHEN NOT MATCHED THEN INSERT (ID_NFCMANIFESTO,ID_EMITENTE,NF_CHAVE,NF_SERIE,NF_NUMERO,NF_TIPO,NF_NSU,EMIT_NOME,"
    "EMIT_CNPJ,EMIT_IEST,DT_EMISSAO,HR_EMISSAO,VL_TOTAL,TP_SITUACAO,DH_INCLUSAO,ID_NFCOMPRA) VALUES (-1,:ID_EMITENTE,"
    ":NF_CHAVE,:NF_SERIE,:NF_NUMERO,:NF_TIPO,:NF_NSU,:EMIT_NOME,:EMIT_CNPJ,:EMIT_IEST,:DT_EMISSAO,:HR_EMISSAO,:VL_TOTAL,"
    ":TP_SITUACAO,:DH_INCLUSAO,s.ID_NFCOMPRA)";

// Has no matching clause, so each execution adds a new event row. The subquery leaves
// ID_NFCMANIFESTO null when no manifest row has the key yet.
constexpr const char* kSqlEvento =
    "INSERT INTO NFCOMPRA_MANIFESTO_EVENTO (ID_NFCMANIFESTOEVENTO,ID_NFCMANIFESTO,CNPJCPF,CD_ORGAO,NF_CHAVE,DH_EVENTO,"
    "TP_EVENTO,DS_EVENTO,NR_SEQUENCIA,DH_REGISTRO,EVENTO_PROTOCOLO,EVENTO_XML) VALUES (-1,"
    "(SELECT FIRST 1 ID_NFCMANIFESTO FROM NFCOMPRA_MANIFESTO WHERE NF_CHAVE = :CHAVE_MANIFESTO),:CNPJCPF,:CD_ORGAO,"
    ":NF_CHAVE,:DH_EVENTO,:TP_EVENTO,:DS_EVENTO,:NR_SEQUENCIA,:DH_REGISTRO,:EVENTO_PROTOCOLO,:EVENTO_XML)";

}  // namespace

// Always succeeds, so the web-service step of the consultation never stops it.
bool TDataOperacao::DFeDistribuicaoStatusWebService() { return true; }

// Without FSubstituir, an existing key counts as success and nothing is written. Otherwise the row
// for the key is written in a transaction of its own on the XML connection. That commit does not
// depend on the caller's transaction, so the archive can be kept even when a pass is not
// committed.
bool TDataOperacao::ArquivaConteudo(const std::string& FChave, const std::string& FBytes, bool FSubstituir) {
  TDataAux& db = *FDataBase;
  if (!FSubstituir) {
    // The key is embedded as a quoted literal, so quotes inside it are escaped by QuotedStr rather
    // than bound.
    db.ConsultaXml("SELECT CHAVE FROM XML WHERE CHAVE = " + QuotedStr(FChave) + ";");
    if (!db.QryXmlDB.IsEmpty()) return true;
  }
  fb::Atachamento& att = Conexoes().Xml->Atachamento();
  fb::Transacao tr(att);
  att.Executa(tr, "UPDATE OR INSERT INTO XML (CHAVE,ARQUIVO) VALUES (:CHAVE,:ARQUIVO) MATCHING(CHAVE);",
              {{"CHAVE", TVariant(FChave)}, {"ARQUIVO", TVariant(TBytes{FBytes})}});
  tr.Commit();
  return true;
}

TDistribuicaoDFeOpcoes TDataOperacao::OpcoesDistribuicao(std::int32_t FTempoLimiteMs) {
  TDistribuicaoDFeOpcoes o;
  // The environment code selects the endpoint: 1 uses the production URL and 2 the homologation
  // URL. Any other value throws before anything is sent.
  o.tpAmb = static_cast<std::int32_t>(NFe.WebServices.Ambiente);
  if (o.tpAmb != 1 && o.tpAmb != 2) throw std::runtime_error("Ambiente desconhecido: " + std::to_string(o.tpAmb));
  o.Url = ValorConfig(o.tpAmb == 1 ? chDfeUrlProducao : chDfeUrlHomologacao);
  o.ArquivoCA = ValorConfig(chDfeArquivoCA);
  o.TempoLimiteMs = FTempoLimiteMs;
  // Shares the module's connection pointer, so every request built from these options reuses the
  // same connection object.
  o.Conexoes = FConexoesDFe;
  o.Tentativas = NFe.WebServices.Tentativas;
  o.IntervaloMs = NFe.WebServices.IntervaloTentativas;
  const TPessoa& empresa = FDataBase->Empresa();
  o.CNPJ = SoDigitos(empresa.CNPJCPF);
  // The issuing state is taken from the first address only. Missing addresses or an unset state
  // give 0, which is rejected below.
  o.cUFAutor = empresa.Enderecos.empty() ? 0 : empresa.Enderecos.front().Municipio.Estado.IdEstado;
  if (o.cUFAutor <= 0) throw std::runtime_error("Estado do endereço da empresa não informado");
  // After removing non-digits, 14 digits are a CNPJ and 11 a CPF. Any other length throws, and
  // this check runs only after the state check.
  if (o.CNPJ.size() != 14 && o.CNPJ.size() != 11) throw std::runtime_error("CNPJ/CPF da empresa inválido");
  std::string erro;
  // Opened once per process: the same blob and password give the certificate already opened.
  if (!NFe.Certificados.DadosPFX.empty()) {
    o.Certificado = CertificadoPKCS12Guardado(NFe.Certificados.DadosPFX, NFe.Certificados.Senha, erro);
    if (!o.Certificado) throw std::runtime_error(erro);
  } else if (!NFe.Certificados.NumeroSerie.empty()) {
    o.Certificado = CertificadoPorNumeroSerieGuardado(ValorConfig(chDfePastaCertificados), NFe.Certificados.NumeroSerie,
                                                     NFe.Certificados.Senha, erro);
    if (!o.Certificado) throw std::runtime_error(erro);
  } else {
    throw std::runtime_error("Certificado digital do emitente não configurado");
  }
  return o;
}

namespace {

// The record of an item in LogDFe.txt as 8-bit text; empty for an item without XML.
std::string RegistroLogDFe(const TDFeDocZip& d) {
  // A blank XML gives an empty record, which EscreveLogDFe skips.
  if (Apara(d.XML).empty()) return {};
  const bool evento = d.schema == "resEvento";
  const bool proc = d.schema == "procEventoNFe";
  std::string r = d.schema + "\r\n";
  r += "NSU: " + d.NSU + "\r\n";
  // All four key lines are always written, and only the one matching the schema is filled. Any
  // schema other than resEvento and procEventoNFe fills the resDFe line.
  r += "resDFe.chDFe: " + (!evento && !proc ? d.chDFe : std::string()) + "\r\n";
  r += "resEvento.chDFe: " + (evento ? d.chDFe : std::string()) + "\r\n";
  r += "procEvento.Id: " + (proc ? d.Id : std::string()) + "\r\n";
  r += "procEvento.chDFe: " + (proc ? d.chDFe : std::string()) + "\r\n";
  // Reserves room for the XML plus the 11 bytes of "XML: " and the closing line breaks, so the
  // append does not reallocate.
  r.reserve(r.size() + d.XML.size() + 11);
  r += "XML: ";
  r += d.XML;
  r += "\r\n\r\n\r\n";
  // Converted tolerantly, so characters outside WIN1252 do not stop the log from being written.
  return Utf8ParaWin1252Tolerante(r);
}

}  // namespace

void TDataOperacao::EscreveLogDFe(const std::vector<std::size_t>& FItens) {
  // An empty list returns before the Log folder is even created.
  if (FItens.empty()) return;
  const std::string pasta = PastaExec() + "Log/";
  std::error_code ec;
  // A failure to create the folder is kept in ec and not raised.
  fs::create_directories(pasta, ec);
  const std::string arquivo = pasta + "LogDFe.txt";
  constexpr auto limite = static_cast<std::uintmax_t>(kTamanhoMaximoLogDFe);
  constexpr std::size_t kLote = 1024 * 1024;  // records gathered for one write
  std::string lote;
  // Each write is checked: the file is set aside before this one would take it past the limit.
  auto escreve = [&] {
    if (lote.empty()) return;
    // The error code is reused. A missing file makes file_size fail, and then no rename is done.
    // The size-0 check keeps an empty file from being set aside.
    const std::uintmax_t tamanho = fs::file_size(arquivo, ec);
    // Example: a 15.5 MB file and a 1 MB batch exceed 16 MB, so the file becomes LogDFe.txt.1
    // before the write. std::filesystem::rename replaces an existing LogDFe.txt.1.
    if (!ec && tamanho > 0 && tamanho + lote.size() > limite) fs::rename(arquivo, arquivo + ".1", ec);
    platform::AcrescentaComTrava(arquivo, lote, 0640);
    lote.clear();
  };
  for (const std::size_t i : FItens) {
    // at() throws for an index outside docZip.
    std::string r = RegistroLogDFe(FDFeRetorno.docZip.at(i));
    if (r.empty()) continue;
    // A single record larger than the limit is cut to the limit, so one write can never exceed the
    // maximum file size.
    if (r.size() > limite) r.resize(limite);  // no write is larger than the file may be
    // The batch is flushed before adding a record would take it past 1 MB. Example: a 900 KB batch
    // and a 200 KB record give two writes. A record over 1 MB with an empty batch is written
    // alone.
    if (!lote.empty() && lote.size() + r.size() > kLote) escreve();
    if (lote.empty()) lote = std::move(r);
    else lote += r;
  }
  // Writes whatever remains after the last record.
  escreve();
}

bool TDataOperacao::RegistraManifesto(std::int32_t FItem, bool FProcesso, TComandosDFe* cmds) {
  // Only the log block name depends on FProcesso; the item checks are the same for both kinds.
  const char* nome = FProcesso ? "DFeDistribuicaoRegistraProcessoNFe" : "DFeDistribuicaoRegistraResumoNFe";
  LogBlock log(nome, {.erro = FormaErro::Igual});
  log.valor("Item", FItem);
  return log.guard([&] {
    // Rejects negative or too-large indexes before docZip is read.
    if (FItem < 0 || static_cast<std::size_t>(FItem) >= FDFeRetorno.docZip.size())
      throw std::runtime_error("Item inexistente: " + std::to_string(FItem));
    const TDFeDocZip& d = FDFeRetorno.docZip[static_cast<std::size_t>(FItem)];
    // A valid key is required before any statement runs, because the series and number below are
    // read from fixed positions in it.
    if (!ChaveAcessoValida(d.chDFe)) throw std::runtime_error("Chave de acesso inválida: " + d.chDFe);
    std::optional<fb::Transacao> propria;
    std::optional<TComandosDFe> proprios;
    // With no commands from a pass, a transaction and command set of its own are made. propria is
    // declared first, so it is destroyed after proprios, whose commands refer to it.
    if (!cmds) cmds = &proprios.emplace(propria.emplace(Conexoes().Dados->Atachamento()));
    // Cuts a value to the column length, logs a warning when something was dropped, and turns an
    // empty result into NULL.
    auto campo = [&](const char* coluna, const std::string& v, std::size_t n) {
      bool cortado = false;
      std::string r = Coluna(v, n, cortado);
      if (cortado) log.aviso(std::string("Campo ") + coluna + " cortado em " + std::to_string(n) + " caracteres");
      return TextoOuNulo(r);
    };
    cmds->Roda(cmds->manifesto, kSqlManifesto,
               {
                   {"ID_EMITENTE", TVariant(FProcesso ? 1 : FDataBase->Empresa().Identificador)},
                   {"NF_CHAVE", TVariant(d.chDFe)},
                   {"NF_SERIE", TVariant(std::to_string(Numero(d.chDFe.substr(22, 3), 0)))},
                   {"NF_NUMERO", TVariant(Numero(d.chDFe.substr(25, 9), 0))},
                   {"NF_TIPO", d.tpNF.empty() ? TVariant() : TVariant(Numero(d.tpNF, 0))},
                   {"NF_NSU", campo("NF_NSU", d.NSU, 32)},
                   {"EMIT_NOME", campo("EMIT_NOME", d.xNome, 96)},
                   {"EMIT_CNPJ", campo("EMIT_CNPJ", d.CNPJCPF, 14)},
                   {"EMIT_IEST", campo("EMIT_IEST", d.IE, 18)},
                   {"DT_EMISSAO", DataHoraDFe(d.dhEmi, true)},
                   {"HR_EMISSAO", DataHoraDFe(d.dhEmi, false, true)},
                   {"VL_TOTAL", d.vNF.empty() ? TVariant() : TVariant(d.vNF)},
                   {"TP_SITUACAO", campo("TP_SITUACAO", d.cSitNFe, 1)},
                   {"DH_INCLUSAO", DataHoraDFe(d.dhRecbto)},
               });
    // The full document is archived from memory under its key, replacing an earlier entry.
    if (FProcesso && ArquivaConteudo(d.chDFe, d.XML, true))
      cmds->Roda(cmds->xml, "UPDATE NFCOMPRA_MANIFESTO SET XML = 1 WHERE NF_CHAVE = :CHAVE", {{"CHAVE", TVariant(d.chDFe)}});
    // Commits only a transaction of its own. With a pass's commands, the pass commits everything
    // together.
    if (propria) propria->Commit();
    return true;
  });
}

bool TDataOperacao::RegistraEvento(std::int32_t FItem, bool FProcesso, TComandosDFe* cmds) {
  const std::string nome =
      FProcesso ? "DataOperacao.DFeDistribuicaoRegistraProcessoEventoNFe" : "DFeDistribuicaoRegistraResumoEventoNFe";
  // Only the process-event case closes the log block itself; the summary case adds the separator
  // below instead.
  LogBlock log(nome, {.erro = FormaErro::Igual, .fecha = FProcesso});
  log.valor("Item", FItem);
  const bool r = log.guard([&] {
    if (FItem < 0 || static_cast<std::size_t>(FItem) >= FDFeRetorno.docZip.size())
      throw std::runtime_error("Item inexistente: " + std::to_string(FItem));
    const TDFeDocZip& d = FDFeRetorno.docZip[static_cast<std::size_t>(FItem)];
    // Same scheme as RegistraManifesto: an own transaction and command set only when no pass
    // supplies them, with propria destroyed last.
    std::optional<fb::Transacao> propria;
    std::optional<TComandosDFe> proprios;
    if (!cmds) cmds = &proprios.emplace(propria.emplace(Conexoes().Dados->Atachamento()));
    auto campo = [&](const char* coluna, const std::string& v, std::size_t n) {
      bool cortado = false;
      std::string r = Coluna(v, n, cortado);
      if (cortado) log.aviso(std::string("Campo ") + coluna + " cortado em " + std::to_string(n) + " caracteres");
      return TextoOuNulo(r);
    };
    // The issuing body is normalised through Numero. Example: "091" gives "91" and a non-numeric
    // text gives "0", while an empty one stays empty and is stored as NULL.
    const std::string orgao = d.cOrgao.empty() ? std::string() : std::to_string(Numero(d.cOrgao, 0));
    cmds->Roda(cmds->evento, kSqlEvento,
               {
                   // A key longer than the column cannot name a manifest row.
                   {"CHAVE_MANIFESTO", d.chDFe.size() <= 44 ? TVariant(d.chDFe) : TVariant()},
                   {"CNPJCPF", campo("CNPJCPF", d.CNPJCPF, 14)},
                   {"CD_ORGAO", campo("CD_ORGAO", orgao, 2)},
                   {"NF_CHAVE", campo("NF_CHAVE", d.chDFe, 44)},
                   {"DH_EVENTO", DataHoraDFe(d.dhEvento)},
                   {"TP_EVENTO", campo("TP_EVENTO", d.tpEvento, 1)},
                   {"DS_EVENTO", campo("DS_EVENTO", d.xEvento, 96)},
                   {"NR_SEQUENCIA", d.nSeqEvento.empty() ? TVariant() : TVariant(Numero(d.nSeqEvento, 0))},
                   {"DH_REGISTRO", DataHoraDFe(d.dhRecbto)},
                   {"EVENTO_PROTOCOLO", campo("EVENTO_PROTOCOLO", d.nProt, 16)},
                   {"EVENTO_XML", campo("EVENTO_XML", d.XML, 1024)},
               });
    // As in RegistraManifesto, a pass's transaction is committed by the pass, not here.
    if (propria) propria->Commit();
    return true;
  });
  // Adds the separator whatever the result of the guarded block.
  if (!FProcesso) AdicionaLog("--");
  return r;
}

// Each public registration handles one item of FDFeRetorno in a transaction of its own.
bool TDataOperacao::DFeDistribuicaoRegistraResumoNFe(std::int32_t FItem) { return RegistraManifesto(FItem, false, nullptr); }
bool TDataOperacao::DFeDistribuicaoRegistraProcessoNFe(std::int32_t FItem) { return RegistraManifesto(FItem, true, nullptr); }
bool TDataOperacao::DFeDistribuicaoRegistraResumoEventoNFe(std::int32_t FItem) { return RegistraEvento(FItem, false, nullptr); }
bool TDataOperacao::DFeDistribuicaoRegistraProcessoEventoNFe(std::int32_t FItem) { return RegistraEvento(FItem, true, nullptr); }

bool TDataOperacao::ComandoDFeDistribuicaoConsulta() {
  // Keeps the log block open, which is why the final separator is added after guard returns.
  LogBlock log("ComandoDFeDistribuicaoConsulta", {.erro = FormaErro::Igual, .fecha = false, .lote = true});
  log.valor("Tipo consulta", "tdidfeConsulta");
  log.passo("Prepara", "Verificação");
  const bool resultado = log.guard([&] {
    // The settings must load before the certificate, environment and timeout are read from NFe
    // below.
    if (!ConfiguraNFe(0, 2)) {
      log.linha("-Não foi possível preparar a verificação de DFe(s);");
      return false;
    }
    TDataAux& db = *FDataBase;
    log.passo("Verifica", "Último NSU registrado");
    // The cursor defaults to "0" when the config row, or its value, is missing or blank. A
    // non-numeric stored value throws instead of restarting the sequence.
    std::string nsu = "0";
    if (db.ConsultaAux("SELECT ULTIMO_NSU FROM SYSTEM_CONFIG_NFCOMPRA WHERE ID_CONFIGNFC = 1; ") && !db.qryAux.IsEmpty() &&
        !db.qryAux.IsNull("ULTIMO_NSU"))
      nsu = Apara(db.qryAux.AsString("ULTIMO_NSU"));
    if (nsu.empty()) nsu = "0";
    if (Numero(nsu, -1) < 0) throw std::runtime_error("NSU registrado inválido: " + nsu);
    log.valor("NSU registrado", nsu);
    // Restarting from NSU 0 is an explicit choice of the installation, never automatic.
    if (db.Parametro("DFeUltimoNSUzerado", TVariant(0)).AsString() == "1") nsu = "0";
    // The daily reset applies only when the parameter is "1" and Registro returns true for the key
    // formed from today's compact date.
    if (db.Parametro("DFeUltimoNSUzeradoDia", TVariant(0)).AsString() == "1" &&
        db.Registro("ULTIMONSU" + DataCompacta(Hoje()), true))
      nsu = "0";
    log.valor("NSU à consultar", nsu);
    log.passo("Verifica", "Máximo de consultas permitidas");
    std::int64_t maxConsultas = 0;
    if (db.ConsultaAux("SELECT MAX_CONSULTAS FROM SYSTEM_CONFIG_NFCOMPRA WHERE ID_CONFIGNFC = 1; ") &&
        !db.qryAux.IsEmpty())
      maxConsultas = db.qryAux.Valor(0).AsInteger(0);
    // Example: MAX_CONSULTAS 3 gives 2. A pass that catches up while its count is below 2 returns
    // true, and later ones return false. With 0 or no row the limit is -1, so catching up always
    // ends with false.
    const std::int64_t limite = maxConsultas - 1;
    log.passo("Verifica", "Dados do emitente");
    // Built before the connection check, so a configuration error throws before anything goes over
    // the network.
    const TDistribuicaoDFeOpcoes opcoes = OpcoesDistribuicao(NFe.WebServices.TimeOut);
    log.passo("Verifica", "Conexão de internet");
    if (!web::InternetOK(db, true)) return false;
    log.passo("Verifica", "Web service");
    if (!DFeDistribuicaoStatusWebService()) return false;

    fb::Atachamento& att = Conexoes().Dados->Atachamento();
    // Every exit is a return; each pass asks for the documents after the current cursor.
    for (std::int32_t contador = 1;; ++contador) {
      log.passo("Prepara", "Consulta da distribuição de DFe");
      log.linha("-Consulta nº " + std::to_string(contador) + ";");
      log.valor("NSU", nsu);
      log.passo("Executa", "Consulta da distribuição de DFe");
      // The answer is read into FDFeRetorno, where the registration of its items finds them.
      FDFeRetorno = {};
      const TRetDistDFeInt& ret = FDFeRetorno;
      std::string erro;
      // A failed request records no DFE_CONSULTA row and leaves the stored cursor unchanged.
      if (!ConsultaDistribuicaoDFe(opcoes, TDistrDFeConsulta::UltNSU, nsu, FDFeRetorno, erro)) {
        log.aviso("EDistribuicaoDFe: " + erro);
        log.valor("Consulta", contador);
        log.valor("FStatus", 0);
        log.valor("FMotivo", "");
        log.valor("FUltimoNSU", nsu);
        log.valor("FMaximoNSU", "");
        return false;
      }
      log.passo("Verifica", "Retorno da consulta");
      log.valor("Consulta", contador);
      log.valor("FStatus", ret.cStat);
      log.valor("FMotivo", ret.xMotivo);
      log.valor("FUltimoNSU", ret.ultNSU);
      log.valor("FMaximoNSU", ret.maxNSU);
      const std::int64_t anterior = Numero(nsu, 0);
      const std::int64_t ultimo = Numero(ret.ultNSU, 0);
      // A missing maxNSU counts as 1. Example: ultNSU and maxNSU both missing give ultimo 0 <
      // maximo 1 with no progress, so the pass stops with false instead of looping.
      const std::int64_t maximo = Numero(ret.maxNSU, 1);

      // One transaction per pass: the consultation row, the items recorded and the cursor.
      log.passo("Registra", "Retorno da consulta");
      // The consultation row, the items and the new cursor are committed together, or none of them
      // are.
      fb::Transacao tr(att);
      TComandosDFe cmds(tr);
      // TIPO 0 is the ordinal of tdidfeConsulta. Here a missing maxNSU is stored as 0, not as the
      // 1 used for the comparison.
      att.Executa(tr,
                  "INSERT INTO DFE_CONSULTA (DATAHORA,TIPO,ID_EMITENTE,CUF,CNPJ,NSU_ULTIMO,NSU_MAXIMO) VALUES "
                  "(CURRENT_TIMESTAMP,0,:ID_EMITENTE,:CUF,:CNPJ,:NSU_ULTIMO,:NSU_MAXIMO)",
                  {{"ID_EMITENTE", TVariant(db.Empresa().Identificador)},
                   {"CUF", TVariant(opcoes.cUFAutor)},
                   {"CNPJ", TVariant(opcoes.CNPJ)},
                   {"NSU_ULTIMO", TVariant(ultimo)},
                   {"NSU_MAXIMO", TVariant(Numero(ret.maxNSU, 0))}});
      std::string cursor = nsu;
      bool falhouItem = false;
      std::vector<std::size_t> logDFe;  // the items written to LogDFe.txt once the pass is committed
      // 137 means no document was found: the cursor only jumps to ultNSU when it is positive. 138
      // means documents were returned.
      if (ret.cStat == 137) {
        if (ultimo > 0) cursor = ret.ultNSU;
      } else if (ret.cStat == 138) {
        log.passo("Verifica", "Documento(s) retornado(s) pela consulta");
        log.linha("-Resultado = " + std::to_string(ret.docZip.size()) + " registro(s) encontrado(s);");
        for (std::size_t i = 0; i < ret.docZip.size(); ++i) {
          const TDFeDocZip& d = ret.docZip[i];
          log.linha("-Registro nº " + std::to_string(i + 1) + ";");
          log.valor("Schema", d.schema);
          log.passo("Executa", "Registro do item");
          const std::int32_t item = static_cast<std::int32_t>(i);
          bool ok = true;
          // Schemas other than these four are neither registered nor treated as failures, so they
          // still go to the log and advance the cursor.
          if (d.schema == "resNFe" || d.schema == "procNFe") {
            // An item without a valid key is skipped with a warning but counts as done, so the
            // cursor moves past it.
            if (!ChaveAcessoValida(d.chDFe)) {
              log.aviso("Item sem chave de acesso válida, não registrado: " + d.chDFe);
            } else {
              ok = RegistraManifesto(item, d.schema == "procNFe", &cmds);
            }
          } else if (d.schema == "resEvento" || d.schema == "procEventoNFe") {
            ok = RegistraEvento(item, d.schema == "procEventoNFe", &cmds);
          }
          if (!ok) {
            // The cursor stays before this item: the next run asks for it again.
            log.aviso("Registro do item NSU " + d.NSU + " falhou; consulta interrompida");
            falhouItem = true;
            break;
          }
          log.passo("Grava", "Log XML");
          logDFe.push_back(i);
          // The cursor follows each item registered, so a later failure still keeps the progress
          // made before it.
          if (Numero(d.NSU, 0) > 0) cursor = d.NSU;
        }
        // After a complete pass, the cursor jumps to ultNSU when that lies beyond the last item's
        // NSU.
        if (!falhouItem && ultimo > Numero(cursor, 0)) cursor = ret.ultNSU;
      }
      // Written only when the cursor changed and is positive, inside the pass's transaction.
      if (cursor != nsu && Numero(cursor, 0) > 0)
        att.Executa(tr, "UPDATE SYSTEM_CONFIG_NFCOMPRA SET ULTIMO_NSU = :NSU WHERE ID_CONFIGNFC = 1",
                    {{"NSU", TVariant(cursor)}});
      tr.Commit();
      // Runs after the commit, so LogDFe.txt only receives items whose rows were stored.
      EscreveLogDFe(logDFe);
      // Saved outside the pass transaction, after its commit.
      if (Numero(ret.maxNSU, 0) > 0) db.GravaParametro("NFTMaximoNSU", TVariant(ret.maxNSU));

      log.passo("Verifica", "Status de retorno da consulta");
      if (ret.cStat == 137) {
        log.linha("-Retorno = " + std::to_string(ret.cStat) + " - " + ret.xMotivo + ";");
        log.aviso("\"ComandoDFeDistribuicaoConsulta\" executado com sucesso");
        return true;
      }
      // Any status other than 137 or 138 ends with false, though the consultation row was already
      // committed.
      if (ret.cStat != 138) {
        log.linha("-Falha ao realizar a consulta = " + std::to_string(ret.cStat) + " - " + ret.xMotivo + ";");
        return false;
      }
      if (falhouItem) return false;
      nsu = cursor;
      log.passo("Verifica", "Consulta necessária");
      // Example: anterior 100, ultimo 150 and maximo 400 start another pass from 150. ultimo 100
      // would stop the run, and so would reaching pass 200.
      if (ultimo < maximo) {
        if (ultimo <= anterior) {
          log.aviso("O último NSU não avançou (" + ret.ultNSU + "); consulta interrompida");
          return false;
        }
        if (contador >= kMaximoPassagensDFe) {
          log.aviso("Limite de " + std::to_string(kMaximoPassagensDFe) + " consultas por execução atingido");
          return false;
        }
        continue;
      }
      log.passo("Verifica", "Máximo de consultas");
      // Reached only when ultimo has caught up with maximo; the pass count then decides between
      // success and failure.
      if (contador < limite) {
        log.aviso("\"ComandoDFeDistribuicaoConsulta\" executado com sucesso");
        return true;
      }
      log.linha("-Número máximo de consultas atingido;");
      return false;
    }
  });
  AdicionaLog("--");
  return resultado;
}

bool TDataOperacao::ComandoDFeDistribuicaoConsulta(TDistrDFeTipo FTipo, const std::string& FChave,
                                                   const std::string& FNSU) {
  LogBlock log("ComandoDFeDistribuicaoConsulta", {.erro = FormaErro::Igual, .ok = FormaOk::SemTraco, .fecha = false, .lote = true});
  const bool resultado = log.guard([&] {
    if (!Preparado()) throw std::runtime_error("Módulo não preparado");
    const TPessoa& empresa = FDataBase->Empresa();
    const std::int32_t cuf = empresa.Enderecos.empty() ? 0 : empresa.Enderecos.front().Municipio.Estado.IdEstado;
    log.valor("Tipo consulta", DistrDFeTipoToStr(FTipo));
    log.valor("Chave", FChave);
    log.valor("NSU", FNSU);
    log.passo("Prepara", "Dados da requisição");
    log.valor("UFAutor", cuf);
    log.valor("CNPJCPF", SoDigitos(empresa.CNPJCPF));
    // Cleared first, so a failure at any later step never leaves a previous call's return values
    // behind.
    FDFeRetornoCod = 0;
    FDFeRetornoTxt.clear();
    FDFeRetornoErro.clear();
    log.passo("Prepara", "Componente de requisição");
    if (!ConfiguraNFe(0, 2)) return false;
    FDFeRetorno = {};
    // The key is validated only for a key consultation; the NSU types use FNSU as given.
    if (FTipo == tdidfeConsultaChave && !ChaveAcessoValida(FChave))
      throw std::runtime_error("Chave de acesso inválida: " + FChave);
    // This overload uses a fixed 32-second timeout instead of the configured one.
    const TDistribuicaoDFeOpcoes opcoes = OpcoesDistribuicao(32000);
    log.passo("Executa", "Registro de execução da consulta");
    TDataAux& db = *FDataBase;
    // The ID is taken from the generator first, so the UPDATE after the request can find this row.
    FDFeRetornoId = db.NovoID("GEN_ID_DFECONSULTA", 1);
    fb::Atachamento& att = Conexoes().Dados->Atachamento();
    {
      // Committed before the request, so the row stays even when the request fails or throws.
      fb::Transacao tr(att);
      att.Executa(tr,
                  "INSERT INTO DFE_CONSULTA (ID_DFECONSULTA,DATAHORA,TIPO,ID_EMITENTE,CUF,CNPJ,NSU_ULTIMO,NSU_MAXIMO,"
                  "CHAVE) VALUES (:ID,CURRENT_TIMESTAMP,:TIPO,:EMITENTE,:CUF,:CNPJ,NULL,NULL,:CHAVE)",
                  {{"ID", TVariant(FDFeRetornoId)},
                   {"TIPO", TVariant(static_cast<int>(FTipo))},
                   {"EMITENTE", TVariant(empresa.Identificador)},
                   {"CUF", TVariant(opcoes.cUFAutor)},
                   {"CNPJ", TVariant(opcoes.CNPJ)},
                   {"CHAVE", TVariant(FChave.substr(0, 44))}});
      tr.Commit();
    }
    log.passo("Executa", "Requisição de consulta DFe");
    // tdidfeConsulta sends no request: only the row and an empty answer are recorded, and the
    // method then returns false.
    if (FTipo != tdidfeConsulta) {
      const TDistrDFeConsulta tipo = FTipo == tdidfeConsultaUltNSU ? TDistrDFeConsulta::UltNSU
                                     : FTipo == tdidfeConsultaNSU  ? TDistrDFeConsulta::NSU
                                                                   : TDistrDFeConsulta::Chave;
      std::string erro;
      // The key is sent for a key consultation and FNSU otherwise. A failure is stored in
      // FDFeRetornoErro, and the answer is still recorded below.
      if (!ConsultaDistribuicaoDFe(opcoes, tipo, FTipo == tdidfeConsultaChave ? FChave : FNSU, FDFeRetorno, erro)) {
        FDFeRetornoErro = erro;
        log.aviso(std::string("Erro ao realizar o download do DFe (") +
                  (FTipo == tdidfeConsultaUltNSU ? "UltNSU" : FTipo == tdidfeConsultaNSU ? "NSU" : "Chave") + ")");
      }
    }
    FDFeRetornoCod = FDFeRetorno.cStat;
    FDFeRetornoTxt = FDFeRetorno.xMotivo;
    log.valor("DFeRetornoCod", FDFeRetornoCod);
    log.valor("DFeRetornoTxt", FDFeRetornoTxt);
    log.valor("DFeRetornoErro", FDFeRetornoErro);
    log.passo("Executa", "Registro do retorno da requisição");
    {
      bool c1 = false, c2 = false;
      fb::Transacao tr(att);
      // Text and error are transliterated and cut to 255 characters before being stored.
      att.Executa(tr,
                  "UPDATE DFE_CONSULTA SET RETORNO_COD = :COD, RETORNO_TXT = :TXT, RETORNO_ERRO = :ERRO WHERE "
                  "ID_DFECONSULTA = :ID",
                  {{"COD", TVariant(FDFeRetornoCod)},
                   {"TXT", TVariant(Corta(Transliterado(FDFeRetornoTxt), 255, c1))},
                   {"ERRO", TVariant(Corta(Transliterado(FDFeRetornoErro), 255, c2))},
                   {"ID", TVariant(FDFeRetornoId)}});
      tr.Commit();
    }
    log.linha("-Retorno = " + std::to_string(FDFeRetornoCod) + "-" + FDFeRetornoTxt + ";");
    // Success needs no error, status 138 and at least one document; only the first document is
    // used.
    if (!FDFeRetornoErro.empty()) return false;
    if (FDFeRetorno.cStat != 138) return false;
    if (FDFeRetorno.docZip.empty()) return false;
    const TDFeDocZip& d = FDFeRetorno.docZip.front();
    // The document delivered must be the one asked for.
    if (!ChaveAcessoValida(d.chDFe) || (FTipo == tdidfeConsultaChave && d.chDFe != FChave))
      throw std::runtime_error("O documento recebido não corresponde à chave pedida: " + d.chDFe);
    const std::string pasta = NFe.Arquivos.DownloadDFePathDownload;
    // Without an error code, a failure to create the download folder throws.
    fs::create_directories(pasta);
    const std::string arquivo = IncluiBarra(pasta) + d.chDFe + "-nfe.xml";
    std::error_code ec;
    // The earlier file is removed first, so a summary answer, which writes nothing, ends at the
    // not-found branch below.
    fs::remove(arquivo, ec);
    if (d.schema == "procNFe") platform::SubstituiAtomico(arquivo, d.XML, 0644);
    log.valor("Arquivo", arquivo);
    if (!ExisteArquivo(arquivo)) {
      log.aviso("Download do DFe não realizado ou arquivo não encontrado. Verifique as configurações do sistema e "
                "diretório de download");
      return false;
    }
    // A failed archive is only a warning; the download itself still counts as success.
    if (ArquivaXML(d.chDFe, arquivo, true)) {
      log.valor("XML arquivado", d.chDFe);
      log.ok();
    } else {
      log.aviso("Não foi possível arquivar o XML retornado");
    }
    return true;
  });
  AdicionaLog("ComandoDFeDistribuicaoConsulta");
  return resultado;
}

bool TDataOperacao::DFeDistribuicaoVerificaXmlArquivado(const std::string& FChave) {
  LogBlock log("DFeDistribuicaoVerificaXmlArquivado", {.erro = FormaErro::Igual, .ok = FormaOk::SemTraco, .fecha = false});
  log.valor("Chave", FChave);
  log.passo("Verifica", "XML arquivado");
  const bool r = log.guard([&] {
    const std::string arquivo = ArquivoFromXML(FChave);
    // True only when the archive gives a path and that file exists on disk.
    if (arquivo.empty() || !ExisteArquivo(arquivo)) return false;
    log.linha("-XML arquivado!");
    log.ok();
    return true;
  });
  AdicionaLog("DFeDistribuicaoVerificaXmlArquivado");
  return r;
}

bool TDataOperacao::DFeDistribuicaoArquivaXmlBaixado(const std::string& FChave) {
  LogBlock log("DFeDistribuicaoArquivaXmlBaixado", {.erro = FormaErro::Igual, .ok = FormaOk::SemTraco, .fecha = false});
  log.valor("Chave", FChave);
  log.passo("Verifica", "Diretório Downloads");
  const bool r = log.guard([&] {
    if (!ChaveAcessoValida(FChave)) throw std::runtime_error("Chave de acesso inválida: " + FChave);
    // When the documents path ends with a separator, the first parent_path only drops it. Example:
    // /home/u/Documents/ gives /home/u, then /home/u/Downloads/.
    std::string pasta = IncluiBarra(fs::path(PastaUsuarioDocumentos()).parent_path().parent_path().string()) + "Downloads/";
    log.valor("Diretório", pasta);
    std::error_code ec;
    if (!fs::is_directory(pasta, ec)) {
      // Falls back to the import folder parameter, which defaults to "C:\\". If that is not a
      // folder either, the result is false.
      pasta = IncluiBarra(FDataBase->Parametro("NFCompraImportarPathXML", TVariant("C:\\")).AsString());
      log.valor("Diretório", pasta);
      if (!fs::is_directory(pasta, ec)) return false;
    }
    log.passo("Verifica", "Arquivo existente");
    for (const auto& e : fs::directory_iterator(pasta, ec)) {
      const std::string nome = e.path().filename().string();
      // Any file whose name contains the key anywhere is considered. Directory order is
      // unspecified, so among several matches the one archived is not fixed.
      if (nome.find(FChave) == std::string::npos) continue;
      log.valor("Arquivo", nome);
      // Only .xml regular files are taken. is_regular_file follows links, so symbolic links are
      // excluded separately.
      if (e.path().extension() != ".xml" || !e.is_regular_file(ec) || e.is_symlink(ec)) continue;
      // Stored under the key followed by "DFe", apart from the entry of the key itself. A failed
      // archive moves on to the next matching file.
      if (ArquivaXML(FChave + "DFe", e.path().string(), true)) {
        log.linha("-XML baixado!");
        return true;
      }
    }
    log.ok();
    return false;
  });
  AdicionaLog("DFeDistribuicaoArquivaXmlBaixado");
  return r;
}

}  // namespace tolvik
