// The XML archive: table XML of the XML database, one file per document key.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "data/Sql.h"
#include "fiscal/DataOperacao.h"
#include "fiscal/XmlSeguro.h"
#include "host/Log.h"
#include "host/Pastas.h"
#include "host/Texto.h"
#include "host/TextoBasico.h"
#include "platform/Arquivos.h"

namespace tolvik {

namespace fs = std::filesystem;

namespace {

// Largest file the archive stores or writes back.
constexpr std::uint64_t kTamanhoMaximoArquivo = 64u * 1024u * 1024u;

// Returns false on an empty string, so a key with no characters never counts as digits, and
// accepts only ASCII '0' to '9'.
bool TodosDigitos(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A key that may name a file: 44 digits, an event identifier of 50 to 52 digits, or 44 digits
// followed by "DFe".
bool ChaveParaArquivo(const std::string& c) {
  // An all-digit key passes only at 44, 50, 51 or 52 characters, so 45 digits fail and 47 digits
  // fail here too. The "DFe" form is reached only by keys that are not all digits, for example 44
  // digits plus "DFe", and the suffix match is case-sensitive.
  if (TodosDigitos(c)) return c.size() == 44 || (c.size() >= 50 && c.size() <= 52);
  return c.size() == 47 && TodosDigitos(std::string_view(c).substr(0, 44)) && c.compare(44, 3, "DFe") == 0;
}

// The size comes from the open call. The file is read with one positional read from offset 0 into
// a buffer of exactly that size. It throws on an open failure, on a size above the limit, or on a
// read error.
std::string LeArquivoLimitado(const std::string& caminho) {
  std::error_code ec;
  std::uint64_t tamanho = 0;
  platform::DescritorArquivo fd = platform::AbreParaLeitura(caminho, ec, &tamanho);
  if (!fd) throw std::runtime_error("Não foi possível abrir " + caminho + ": " + ec.message());
  if (tamanho > kTamanhoMaximoArquivo) throw std::runtime_error("Arquivo maior que o limite: " + caminho);
  std::string dados(static_cast<std::size_t>(tamanho), '\0');
  // A zero-byte file skips the read and returns an empty string.
  if (tamanho > 0 && (ec = platform::LeNaPosicao(fd.Fd(), dados.data(), dados.size(), 0)))
    throw std::runtime_error("Não foi possível ler " + caminho + ": " + ec.message());
  return dados;
}

// Writes `bytes` to `arquivo`, deleting an earlier file first so a stale one never counts.
void GravaArquivo(const std::string& arquivo, const std::string& bytes) {
  std::error_code ec;
  // Removal errors go into `ec` and are ignored, so a missing earlier file is fine. Only a failure
  // of the atomic replace, written with mode 0644, throws.
  fs::remove(arquivo, ec);
  if ((ec = platform::SubstituiAtomico(arquivo, bytes, 0644)))
    throw std::runtime_error("Não foi possível gravar " + arquivo + ": " + ec.message());
}

// A bare file name such as "a.xml" has no parent and gives an empty string.
std::string PastaDe(const std::string& arquivo) { return fs::path(arquivo).parent_path().string(); }

// The folder of event type codes (a code outside the list gives "NaoMapeado").
std::string PastaEvento(const std::string& codigo) {
  // Lookup is a linear match on the exact code: "110111" gives "Cancelamento", while "102" or any
  // unlisted code gives "NaoMapeado".
  static const std::pair<const char*, const char*> kEventos[] = {
      {"110110", "CCe"},
      {"110111", "Cancelamento"},
      {"110140", "EPECNFe"},
      {"210200", "ManifDestConfirmacao"},
      {"210210", "ManifDestCiencia"},
      {"210220", "ManifDestDesconhecimento"},
      {"210240", "ManifDestOperNaoRealizada"},
  };
  for (const auto& [c, n] : kEventos)
    if (codigo == c) return n;
  return "NaoMapeado";
}

}  // namespace

// Throws when the module is not prepared and returns false when no row has this key. A NULL
// ARQUIVO still returns true, with FBytes empty. The key is used as given, while ArquivaXML stores
// a trimmed key.
bool TDataOperacao::LeArquivado(const std::string& FChave, std::string& FBytes) {
  if (!Preparado()) throw std::runtime_error("Módulo não preparado");
  TDataAux& db = *FDataBase;
  db.ConsultaXml("SELECT ARQUIVO FROM XML WHERE CHAVE = " + QuotedStr(FChave) + ";");
  if (db.QryXmlDB.IsEmpty()) return false;
  const TVariant& v = db.QryXmlDB.Valor("ARQUIVO");
  FBytes = v.IsNull() ? std::string() : v.AsString();
  return true;
}

bool TDataOperacao::ArquivaXML(const std::string& FChave, const std::string& FPathXml, bool FSubstituir) {
  LogBlock log("ArquivaXML", {.erro = FormaErro::Igual});
  log.linha("-Chave:" + FChave + ";");
  log.linha("-PathXml:" + FPathXml + ";");
  log.linha("-Substituir:" + BoolToSimNao(FSubstituir) + ";");
  // A missing source file returns false before the guarded block runs and before the key is
  // checked.
  if (!ExisteArquivo(FPathXml)) {
    log.linha("-not FileExists(" + FPathXml + ");");
    return false;
  }
  return log.guard([&] {
    const std::string chave = Apara(FChave);
    // The trimmed key must be 1 to 60 characters. The file is read, with its size limit, before
    // the database is touched.
    if (chave.empty() || chave.size() > 60) throw std::runtime_error("Chave inválida para o arquivo XML: " + FChave);
    const std::string bytes = LeArquivoLimitado(FPathXml);
    TDataAux& db = *FDataBase;
    db.ConsultaXml("SELECT CHAVE FROM XML WHERE CHAVE = " + QuotedStr(chave) + ";");
    // An existing row with FSubstituir false counts as success and writes nothing.
    if (!db.QryXmlDB.IsEmpty() && !FSubstituir) return true;
    // The upsert matches on CHAVE, so a second archive of the same key replaces its bytes. The
    // file content is bound as a bytes parameter, not spliced into the SQL text.
    db.ExecutaXml("UPDATE OR INSERT INTO XML (CHAVE,ARQUIVO) VALUES (:CHAVE,:ARQUIVO) MATCHING(CHAVE);", false);
    TEmUso uso(db.QryXmlDB, log);
    // If the query cannot be taken for use, the method returns false and nothing is executed.
    if (!uso) return false;
    db.QryXmlDB.ParamByName("CHAVE", TVariant(chave));
    db.QryXmlDB.ParamByName("ARQUIVO", TVariant(TBytes{bytes}));
    db.QryXmlDB.ExecSQL();
    return true;
  });
}

// Returns the written path only when the file exists after writing. It returns empty when the key
// has no archived row or when component setup fails.
std::string TDataOperacao::ChaveToArquivoXML(const std::string& FChave, const std::string& FArquivoXML) {
  LogBlock log("ChaveToArquivoXML", {.erro = FormaErro::Igual, .fecha = false});
  std::string resultado;
  log.valor("Chave", FChave);
  log.valor("ArquivoXML", FArquivoXML);
  log.linha("-Consulta: Registro;");
  log.guard([&] {
    std::string bytes;
    if (!LeArquivado(FChave, bytes)) {
      log.linha("-Registro não encontrado;");
      return;
    }
    std::string alvo = Apara(FArquivoXML);
    if (alvo.empty()) {
      if (!ChaveParaArquivo(FChave)) throw std::runtime_error("Chave inválida para nome de arquivo: " + FChave);
      log.linha("-Prepara: Componente;");
      // Model 55 or 0 sets up the NFe component and model 65 sets up NFCe. Any other model skips
      // setup but still uses the current PathNFe.
      const std::int32_t modelo = DFeTipoFromChave(FChave);
      if (modelo == 55 || modelo == 0) {
        if (!ConfiguraNFe(0, 1)) return;
      } else if (modelo == 65) {
        if (!ConfiguraNFCe(0)) return;
      }
      alvo = IncluiBarra(NFe.Arquivos.PathNFe) + FChave + "-nfe.xml";
      log.valor("ArquivoXML", alvo);
    }
    // The folder is created before writing because GravaArquivo does not create parent folders.
    fs::create_directories(PastaDe(alvo));
    GravaArquivo(alvo, bytes);
    if (ExisteArquivo(alvo)) resultado = alvo;
    log.valor("Chave", FChave);
    log.valor("Arquivo XML", resultado);
  });
  return resultado;
}

std::string TDataOperacao::ArquivoXMLToArquivoPDF(const std::string& FArquivoXML, const std::string& FArquivoPDF) {
  LogBlock log("ArquivoXMLToArquivoPDF", {.erro = FormaErro::Igual, .fecha = false});
  std::string resultado;
  log.guard([&] {
    std::string pdf = Apara(FArquivoPDF);
    // Without a PDF name, the XML path gets a new extension, for example "/d/n.xml" becomes
    // "/d/n.pdf". A bare name gives an empty folder, which is mapped to "." below.
    if (pdf.empty()) pdf = fs::path(FArquivoXML).replace_extension(".pdf").string();
    const std::string pasta = PastaDe(pdf);
    fs::create_directories(pasta.empty() ? "." : pasta);
    TNFe nfe;
    std::string erro;
    // Failing to load the XML throws with the loader's message, so no PDF is attempted.
    if (!LeNFeArquivo(FArquivoXML, nfe, erro)) throw std::runtime_error(erro);
    // A cancellation the archive knows is printed on the document.
    if (Preparado() && FDataBase->ConsultaAux("SELECT FIRST 1 e.ID_ARQUIVO FROM NFCE n JOIN NFCE_EVENTO e ON e.ID_NFCE = "
                                              "n.ID_NFCE WHERE (n.CHAVE = " + QuotedStr(nfe.Chave) +
                                              ") AND (e.TP_EVENTO = '110111') ORDER BY e.CONFIRMADO DESC;") &&
        !FDataBase->qryAux.IsEmpty()) {
      std::string evento;
      // ID_ARQUIVO of the top row, confirmed events first, is trimmed and used as an archive key.
      // A key absent from the archive is skipped silently, and only a failed apply logs a warning.
      if (LeArquivado(Apara(FDataBase->qryAux.Valor(0).AsString()), evento) && !AplicaCancelamentoNFe(nfe, evento, erro))
        log.aviso("Evento de cancelamento não aplicado: " + erro);
    }
    // The printer is pointed at the target PDF's folder, and its own file name for this document
    // is computed from that folder.
    DANFe.PathPDF = pasta;
    DANFe.MostraPreview = false;
    DANFe.MostraStatus = false;
    const std::string doPrinter = NomeArquivoDanfe(pasta, nfe);
    // Only a file this print writes counts: an older PDF under either name goes first (a folder
    // of that name stays, and is no result).
    for (const std::string& antigo : {doPrinter, pdf}) {
      std::error_code ec;
      // The XML itself is never deleted, even when it shares a name with a PDF path.
      // symlink_status does not follow links, so a link under either name is removed as a link and
      // its target stays. Removal errors are ignored.
      if (antigo != FArquivoXML && !fs::is_directory(fs::symlink_status(antigo, ec))) fs::remove(antigo, ec);
    }
    if (!ImprimeDanfe(nfe, DANFe, doPrinter, erro)) log.aviso(erro);
    // The printer's file name wins, and the requested name is the fallback.
    if (ExisteArquivo(doPrinter)) resultado = doPrinter;
    else if (ExisteArquivo(pdf)) resultado = pdf;
  });
  log.valor("Arquivo XML", FArquivoXML);
  log.valor("Arquivo PDF", resultado);
  return resultado;
}

// FArquivoPDF, trimmed, names where the archived XML bytes are written. When it is empty, PathNFe
// plus "<key>-nfe.xml" is used, without the component setup that ChaveToArquivoXML does.
std::string TDataOperacao::ChaveToArquivoPDF(const std::string& FChave, const std::string& FArquivoPDF) {
  LogBlock log("ChaveToArquivoPDF", {.erro = FormaErro::Igual, .fecha = false});
  std::string resultado;
  log.guard([&] {
    std::string bytes;
    if (!LeArquivado(FChave, bytes)) return;
    std::string xml = Apara(FArquivoPDF);
    if (xml.empty()) {
      if (!ChaveParaArquivo(FChave)) throw std::runtime_error("Chave inválida para nome de arquivo: " + FChave);
      xml = IncluiBarra(NFe.Arquivos.PathNFe) + FChave + "-nfe.xml";
    }
    fs::create_directories(PastaDe(xml));
    GravaArquivo(xml, bytes);
    if (ExisteArquivo(xml)) resultado = xml;
    // The nested call logs and guards on its own. When it yields no PDF, the result stays the XML
    // path, or empty if that was not written.
    const std::string pdf = ArquivoXMLToArquivoPDF(xml, fs::path(xml).replace_extension(".pdf").string());
    if (!pdf.empty()) resultado = pdf;
  });
  log.valor("Chave", FChave);
  log.valor("Arquivo PDF", resultado);
  return resultado;
}

// Returns empty when there is no archived row or PathNFe is blank after trimming. Otherwise it
// leaves "<key>-nfe.xml" in PathNFe as a side effect.
std::string TDataOperacao::StringFromXML(const std::string& FChave) {
  LogBlock log("StringFromXML", {.erro = FormaErro::Igual, .soErros = true});
  return log.guard([&]() -> std::string {
    std::string bytes;
    if (!LeArquivado(FChave, bytes)) return {};
    if (!ChaveParaArquivo(FChave)) throw std::runtime_error("Chave inválida para nome de arquivo: " + FChave);
    if (Apara(NFe.Arquivos.PathNFe).empty()) return {};
    fs::create_directories(NFe.Arquivos.PathNFe);
    const std::string arquivo = IncluiBarra(NFe.Arquivos.PathNFe) + FChave + "-nfe.xml";
    GravaArquivo(arquivo, bytes);
    // The document as text: it must be well-formed XML; its bytes are returned as stored.
    std::string erro;
    // Reading back applies the same size limit, so an oversized archive entry throws after the
    // file is already written.
    const std::string texto = LeArquivoLimitado(arquivo);
    if (!xml::Le(texto, kTamanhoMaximoArquivo, erro)) throw std::runtime_error(erro);
    return texto;
  });
}

std::string TDataOperacao::StringToXML(const std::string& FString) {
  LogBlock log("StringToXML", {.erro = FormaErro::Igual});
  return log.guard([&]() -> std::string {
    std::string erro;
    // Validation comes first, so malformed input creates no file and keeps the previous temporary
    // file.
    if (!xml::Le(FString, kTamanhoMaximoArquivo, erro)) throw std::runtime_error(erro);
    const std::string pasta = PastaExec() + "Temp/";
    fs::create_directories(pasta);
    // Only one temporary file per object stays alive, because each call deletes the one from the
    // previous call.
    if (!FArquivoTemporario.empty()) {
      std::error_code ec;
      fs::remove(FArquivoTemporario, ec);
      FArquivoTemporario.clear();
    }
    // A file of its own for every call (mode 0600), never a shared fixed name.
    std::string modelo;
    std::error_code criacao;
    platform::DescritorArquivo arquivo = platform::CriaArquivoTemporario(pasta, "tolvikxml-", 0600, modelo, criacao);
    if (!arquivo) throw std::runtime_error("Não foi possível criar o arquivo temporário: " + criacao.message());
    const int fd = arquivo.Fd();
    // The name is recorded before writing, so a file left by a failed write is still removed on
    // the next call.
    FArquivoTemporario = modelo;
    // The bytes as given: a signed document is never re-serialised.
    if (std::error_code ec = platform::EscreveTudo(fd, FString))
      throw std::runtime_error("Não foi possível gravar " + modelo + ": " + ec.message());
    // The close result is checked because a write error can surface only at close.
    if (std::error_code ec = arquivo.Fecha()) throw std::runtime_error("Não foi possível gravar " + modelo + ": " + ec.message());
    if (!ExisteArquivo(modelo)) return {};
    log.linha("-StringToXML = " + modelo + ";");
    return modelo;
  });
}

std::string TDataOperacao::ArquivoFromXML(const std::string& FChave) {
  LogBlock log("ArquivoFromXML", {.erro = FormaErro::Igual, .soErros = true});
  return log.guard([&]() -> std::string {
    AdicionaLog("-Verifica: Dados do DFe; ");
    // A key with no digits at all, such as "" or "abc", returns empty without an error. Any other
    // key must be only digits of length 44 or 50 to 52, so "12-34" throws.
    const std::string digitos = tolvik::SoDigitos(FChave);
    if (digitos.empty()) return {};
    if (!TodosDigitos(FChave) || !(FChave.size() == 44 || (FChave.size() >= 50 && FChave.size() <= 52)))
      throw std::runtime_error("Chave inválida para nome de arquivo: " + FChave);
    std::string evento;
    std::string_view chave = FChave;
    // A longer key starts with a 6-digit event code, and the rest is treated as the document key.
    if (FChave.size() > 44) {
      evento = FChave.substr(0, 6);
      chave = std::string_view(FChave).substr(6);
    }
    // The key is at least 44 characters long, so positions 2 to 5 always exist. For example, "35"
    // followed by "2403" gives the folder "2024/03/", because the century "20" is fixed.
    const std::string aamm(chave.substr(2, 4));
    AdicionaLog("-Prepara: XML arquivado; ");
    std::string bytes;
    if (!LeArquivado(FChave, bytes)) return {};
    std::string pasta = PastaUsuarioDocumentos() + NomePastaSeguro(FDataBase->Empresa().Nome) + "/Terceiros/20" +
                        aamm.substr(0, 2) + "/" + aamm.substr(2, 2) + "/";
    if (!evento.empty()) pasta += PastaEvento(evento) + "/";
    fs::create_directories(pasta);
    // The file is named with the full FChave, including any event prefix, inside the event's own
    // folder.
    const std::string arquivo = pasta + FChave + ".xml";
    GravaArquivo(arquivo, bytes);
    return arquivo;
  });
}

std::string TDataOperacao::IdArquivoFromNFCe(std::int32_t FIdNFCe) {
  LogBlock log("IdArquivoFromNFCe", {.erro = FormaErro::Igual, .soErros = true});
  return log.guard([&]() -> std::string {
    if (!Preparado()) throw std::runtime_error("Módulo não preparado");
    TDataAux& db = *FDataBase;
    const std::string id = SqlInt(FIdNFCe);
    // Returns empty when the NFCe row is missing or the query fails.
    if (!db.ConsultaAux("SELECT CHAVE,ID_STATUSNFCE FROM NFCE WHERE ID_NFCE = " + id + ";") || db.qryAux.IsEmpty())
      return {};
    // CHAVE and status are read before the next query reuses qryAux and replaces the current row.
    std::string r = db.qryAux.AsString("CHAVE");
    const std::int64_t status = db.qryAux.AsInteger("ID_STATUSNFCE");
    if (status == 100 || status == 150) {
      if (db.ConsultaAux("SELECT * FROM NFCE_EVENTO WHERE ID_NFCE = " + id + " ORDER BY CONFIRMADO DESC;") &&
          !db.qryAux.IsEmpty()) {
        // The first row is the one with the highest CONFIRMADO. Its ID_ARQUIVO fills in only when
        // CHAVE is blank.
        db.qryAux.First();
        if (Apara(r).empty() && !Apara(db.qryAux.AsString("ID_ARQUIVO")).empty())
          r = Apara(db.qryAux.AsString("ID_ARQUIVO"));
        // The second query runs only when both CHAVE and the top event's ID_ARQUIVO are blank. It
        // takes the top event that has a non-empty ID_ARQUIVO.
        if (Apara(r).empty() &&
            db.ConsultaAux("SELECT * FROM NFCE_EVENTO WHERE (ID_NFCE = " + id +
                           ") AND (CHAR_LENGTH(ID_ARQUIVO) > 0) ORDER BY CONFIRMADO DESC;") &&
            !db.qryAux.IsEmpty())
          r = db.qryAux.AsString("ID_ARQUIVO");
      }
    } else if (status == 101 || status == 102) {
      // Status 101 looks for event type "110111" and status 102 looks for type "102". When such an
      // event exists, its ID_ARQUIVO replaces CHAVE.
      const std::string tipo = status == 101 ? "110111" : "102";
      if (db.ConsultaAux("SELECT FIRST 1 ID_ARQUIVO FROM NFCE_EVENTO WHERE (ID_NFCE = " + id + ") AND (TP_EVENTO = " +
                         QuotedStr(tipo) + ") ORDER BY CONFIRMADO DESC;") &&
          !db.qryAux.IsEmpty())
        r = db.qryAux.AsString("ID_ARQUIVO");
    }
    // Any other status returns CHAVE unchanged.
    return r;
  });
}

}  // namespace tolvik
