/*
 * Turns an NF-e or NFC-e into a DANFE PDF. The document comes from an XML file or is fetched by
 * its 44-digit key through a lookup registered at run time. ComandoDanfe checks its arguments and
 * calls ImprimeDanfeArquivo, which reads the document, builds the settings (the defaults, then the
 * installation's through the callback) and calls ImprimeDanfePdf. That function bounds the texts,
 * opens the PDF with its metadata and hands it to the NF-e or NFC-e drawer by model. The key
 * lookup is one process-wide function behind a mutex: registration replaces it, and readers copy
 * it under the lock and call the copy outside the lock.
 */
#include "fiscal/Danfe.h"

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "fiscal/DanfeFormato.h"
#include "fiscal/DanfeInterno.h"
#include "host/Log.h"
#include "host/TextoBasico.h"
#include "render/Documento.h"

namespace tolvik {

namespace {

// Function-local statics are built on first use; this lock guards every read and write of the
// lookup that BuscaRegistrada returns.
std::mutex& TravaBusca() {
  static std::mutex m;
  return m;
}
// Empty until RegistraBuscaXmlChave is called; while it is empty, a key input fails with "arquivo
// XML das chaves indisponível".
TBuscaXmlChave& BuscaRegistrada() {
  static TBuscaXmlChave f;
  return f;
}

// True only for a text of exactly 44 characters that SoDigitos returns unchanged.
bool EhChave(const std::string& s) { return s.size() == 44 && SoDigitos(s) == s; }

// `s` cut to `n` characters (UTF-8 code points) followed by "…", when longer.
void Limita(std::string& s, std::size_t n) {
  if (s.size() <= n) return;  // n bytes hold at most n characters
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence and are skipped, so chars counts lead
    // bytes only and the cut always falls before a lead byte, never inside a character. Example:
    // "ação" (6 bytes) with n = 2 counts a and ç, then reaches ã as the third lead byte at byte 3,
    // giving "aç…".
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    // A text longer than n bytes but with at most n characters leaves the loop whole; a cut text
    // gains the ellipsis, so a result holds at most n + 1 characters.
    if (chars++ == n) {
      s.resize(i);
      s += "…";
      return;
    }
  }
}

}  // namespace

namespace danfe {

// Works on a copy and applies Limita field by field, so every bound counts characters. Documents
// and registrations get 14, names and addresses 60, money and quantity texts 22, date-times 25.
TNFe CamposLimitados(const TNFe& original) {
  constexpr std::size_t kNome = 60, kValor = 22, kData = 25, kDoc = 14, kIE = 14;
  TNFe n = original;
  auto endereco = [](TNFeEndereco& e) {
    for (std::string* s : {&e.xLgr, &e.nro, &e.xCpl, &e.xBairro, &e.xMun}) Limita(*s, kNome);
    Limita(e.UF, 2);
    Limita(e.CEP, 8);
    Limita(e.fone, 14);
  };
  auto& ide = n.ide;
  Limita(ide.natOp, kNome);
  Limita(ide.serie, 3);
  Limita(ide.nNF, 9);
  Limita(ide.tpNF, 1);
  Limita(ide.dhEmi, kData);
  Limita(ide.dhSaiEnt, kData);
  Limita(ide.dhCont, kData);
  Limita(ide.xJust, 256);
  Limita(ide.tpEmis, 1);
  Limita(ide.cUF, 2);
  for (std::string* s : {&n.emit.xNome, &n.emit.xFant}) Limita(*s, kNome);
  for (std::string* s : {&n.emit.CNPJ, &n.emit.CPF, &n.emit.IE, &n.emit.IEST}) Limita(*s, kIE);
  Limita(n.emit.IM, 15);
  endereco(n.emit.enderEmit);
  Limita(n.dest.xNome, kNome);
  Limita(n.dest.idEstrangeiro, 20);
  for (std::string* s : {&n.dest.CNPJ, &n.dest.CPF, &n.dest.IE}) Limita(*s, kDoc);
  endereco(n.dest.enderDest);
  for (auto& it : n.det) {
    Limita(it.cProd, kNome);
    Limita(it.xProd, 120);
    Limita(it.infAdProd, 500);
    Limita(it.NCM, 8);
    Limita(it.CFOP, 4);
    Limita(it.uCom, 6);
    auto& im = it.imposto;
    Limita(im.orig, 1);
    Limita(im.CST, 3);
    Limita(im.CSOSN, 3);
    // Item values and rates are bounded as text; their number formatting happens later, in the
    // layout.
    for (std::string* s : {&it.qCom, &it.vUnCom, &it.vProd, &it.vDesc, &im.vBC, &im.vICMS, &im.IPI_vIPI, &im.pICMS,
                           &im.IPI_pIPI})
      Limita(*s, kValor);
  }
  auto& t = n.total;
  for (std::string* s : {&t.vBC, &t.vICMS, &t.vBCST, &t.vST, &t.vTotTrib, &t.vFCP, &t.vProd, &t.vFrete, &t.vSeg,
                         &t.vDesc, &t.vOutro, &t.vIPI, &t.vII, &t.vNF})
    Limita(*s, kValor);
  auto& iss = n.totalISSQN;
  for (std::string* s : {&iss.vServ, &iss.vBC, &iss.vISS}) Limita(*s, kValor);
  auto& tr = n.transp;
  Limita(tr.modFrete, 1);
  for (std::string* s : {&tr.xNome, &tr.xEnder, &tr.xMun}) Limita(*s, kNome);
  for (std::string* s : {&tr.CNPJ, &tr.CPF, &tr.IE}) Limita(*s, kDoc);
  Limita(tr.UF, 2);
  Limita(tr.UFVeiculo, 2);
  Limita(tr.placa, 7);
  Limita(tr.RNTC, 20);
  for (auto& v : tr.vol) {
    for (std::string* s : {&v.esp, &v.marca, &v.nVol}) Limita(*s, kNome);
    for (std::string* s : {&v.qVol, &v.pesoL, &v.pesoB}) Limita(*s, kValor);
  }
  Limita(n.cobr.nFat, kNome);
  for (std::string* s : {&n.cobr.vOrig, &n.cobr.vDesc, &n.cobr.vLiq}) Limita(*s, kValor);
  // Only the first 120 duplicates are kept; Fatura draws them eight to a row, so at most 15 rows
  // of duplicates reach the first sheet.
  if (n.cobr.dup.size() > 120) n.cobr.dup.resize(120);
  for (auto& d : n.cobr.dup) {
    Limita(d.nDup, kNome);
    Limita(d.dVenc, 10);
    Limita(d.vDup, kValor);
  }
  for (auto& p : n.pag) {
    Limita(p.tPag, 2);
    Limita(p.vPag, kValor);
  }
  Limita(n.vTroco, kValor);
  auto& ad = n.infAdic;
  Limita(ad.infAdFisco, 2000);
  Limita(ad.infCpl, 5000);
  // Both observation lists keep their first 10 entries, each with a 20-character field name and a
  // 60-character text.
  for (auto* obs : {&ad.obsCont, &ad.obsFisco}) {
    if (obs->size() > 10) obs->resize(10);
    for (auto& o : *obs) {
      Limita(o.xCampo, 20);
      Limita(o.xTexto, kNome);
    }
  }
  Limita(n.protNFe.nProt, 15);
  Limita(n.protNFe.dhRecbto, kData);
  Limita(n.urlChave, 85);
  Limita(n.qrCode, 600);
  return n;
}

}  // namespace danfe

// No exception leaves this function: each one becomes `erro`, and the partly written file is
// deleted. The caller's settings are copied, so bounding MarcaDaguaMSG and Sistema leaves the
// caller's settings unchanged.
bool ImprimeDanfePdf(const TNFe& nfe, const TConfiguracaoDANFe& FConfig, const std::string& FArquivoPDF,
                     std::string& erro) {
  try {
    // The installation's texts are bounded too: the watermark by its column, the system's name
    // to what a footer line shows.
    TConfiguracaoDANFe config = FConfig;
    Limita(config.MarcaDaguaMSG, 64);
    Limita(config.Sistema, 120);
    // Models other than 55 and 65 fail before any file is opened.
    if (nfe.Modelo != 55 && nfe.Modelo != 65) {
      erro = "modelo " + std::to_string(nfe.Modelo) + " sem DANFE";
      return false;
    }
    render::DocumentoPdf d;
    render::Metadados m;
    m.titulo = (nfe.EhNFCe() ? "DANFC-e " : "DANFE ") + nfe.Chave;
    m.autor = nfe.emit.xNome;
    m.assunto = (nfe.EhNFCe() ? "NFC-e nº " : "NF-e nº ") + danfe::NumeroNota(nfe.ide.nNF) + " Série " +
                danfe::Serie(nfe.ide.serie);
    // An empty Sistema falls back to a fixed creator name.
    m.criador = config.Sistema.empty() ? "TolvikSvcArquivo" : config.Sistema;
    if (!d.Abre(FArquivoPDF, m)) {
      erro = d.Erro();
      return false;
    }
    // The layout works on texts of bounded length whatever the document carries.
    const TNFe limitada = danfe::CamposLimitados(nfe);
    std::string erroLogo;
    if (nfe.EhNFCe()) {
      erroLogo = danfe::DesenhaDanfeNFCe(d, limitada, config);
    } else {
      // TTipoDANFE::tiPaisagem is only logged, because DesenhaDanfeNFe always lays out an A4
      // portrait sheet.
      if (config.TipoDANFE == TTipoDANFE::tiPaisagem) AdicionaLog("-DANFE paisagem: impresso em retrato;");
      erroLogo = danfe::DesenhaDanfeNFe(d, limitada, config);
    }
    // A logo that cannot be loaded is only logged; the PDF is still written.
    if (!erroLogo.empty()) AdicionaLog("-Logo não impresso: " + erroLogo + ";");
    if (!d.Fecha()) {
      erro = d.Erro();
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    erro = e.what();
  } catch (...) {
    erro = "falha desconhecida";
  }
  // Reached only after an exception. The error_code overload keeps the removal itself from
  // throwing.
  std::error_code ec;
  std::filesystem::remove(FArquivoPDF, ec);
  return false;
}

void RegistraImpressoraDanfePdf() {
  // The wrapper logs why a DANFE was not written and passes on only success or failure.
  RegistraImpressoraDanfe([](const TNFe& nfe, const TConfiguracaoDANFe& config, const std::string& arquivoPDF) {
    std::string erro;
    if (ImprimeDanfePdf(nfe, config, arquivoPDF, erro)) return true;
    AdicionaLog("=DANFE não impresso: " + erro + ";");
    return false;
  });
}

// Replaces any earlier lookup. A print already running keeps the copy it took under the lock.
void RegistraBuscaXmlChave(TBuscaXmlChave FBusca) {
  std::lock_guard<std::mutex> l(TravaBusca());
  BuscaRegistrada() = std::move(FBusca);
}

TConfiguracaoDANFe ConfiguracaoDanfePadrao(bool FNFCe) {
  TConfiguracaoDANFe config;
  config.Sistema = "Tolvik - Brevanto";
  // For an NFC-e the type is forced to tiNFCe, and the legal name xNome is printed instead of the
  // fantasy name.
  if (FNFCe) {
    config.TipoDANFE = TTipoDANFE::tiNFCe;
    config.ImprimeNomeFantasia = false;
  }
  return config;
}

bool ImprimeDanfeArquivo(const std::string& FEntrada, const std::string& FArquivoPDF, std::string& erro,
                         const TConfiguraDanfe& FConfigura) {
  LogBlock log("ImprimeDanfe");
  log.valor("Entrada", FEntrada);
  log.valor("Arquivo PDF", FArquivoPDF);
  const bool ok = log.guard([&] {
    TNFe nfe;
    std::error_code ec;
    // symlink_status does not follow links, so only a real directory is refused; a link at that
    // path is removed below like a file. Errors are absorbed by `ec`.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(FArquivoPDF, ec))) {
      erro = FArquivoPDF + " é uma pasta";
      return false;
    }
    std::filesystem::remove(FArquivoPDF, ec);  // the result is never an older file of that name
    // A 44-digit input is taken as a key only when no file of that name exists, so such a file is
    // still read as XML.
    if (EhChave(FEntrada) && !std::filesystem::exists(FEntrada, ec)) {
      TBuscaXmlChave busca;
      {
        // The lookup is copied under the lock and called outside it, so a slow lookup does not
        // hold the lock.
        std::lock_guard<std::mutex> l(TravaBusca());
        busca = BuscaRegistrada();
      }
      if (!busca) {
        erro = "arquivo XML das chaves indisponível";
        return false;
      }
      const std::string xml = busca(FEntrada, erro);
      // The lookup may explain an empty result in `erro`; when it leaves `erro` empty, a not-found
      // message naming the key is used.
      if (xml.empty()) {
        if (erro.empty()) erro = "chave não encontrada no arquivo XML: " + FEntrada;
        return false;
      }
      if (!LeNFe(xml, nfe, erro)) return false;
    } else if (!LeNFeArquivo(FEntrada, nfe, erro, true)) {  // the operator's file may be reached through a link
      return false;
    }
    TConfiguracaoDANFe config = ConfiguracaoDanfePadrao(nfe.EhNFCe());
    if (FConfigura) {
      // The callback fills a copy, so a callback that fails partway leaves the defaults untouched.
      // When it succeeds, an NFC-e is still forced to tiNFCe, whatever type the installation
      // chose.
      TConfiguracaoDANFe instalacao = config;
      if (FConfigura(nfe.EhNFCe(), instalacao)) {
        config = std::move(instalacao);
        if (nfe.EhNFCe()) config.TipoDANFE = TTipoDANFE::tiNFCe;
      } else {
        log.aviso("Configuração de impressão da instalação indisponível; impresso com a configuração padrão");
      }
    }
    return ImprimeDanfePdf(nfe, config, FArquivoPDF, erro);
  });
  if (!ok) {
    // A failure that left `erro` empty still gets a message for the log and the caller.
    if (erro.empty()) erro = "falha na impressão";
    log.erro(erro);
  } else {
    log.ok();
  }
  return ok;
}

// Exit codes: 2 for a missing argument, 1 when the PDF was not written, with the error passed
// through MascaraSegredos before it reaches stderr, and 0 with the PDF's path printed on stdout.
int ComandoDanfe(const std::string& FEntrada, const std::string& FArquivoPDF, const TConfiguraDanfe& FConfigura) {
  if (FEntrada.empty() || FArquivoPDF.empty()) {
    std::fprintf(stderr, "Uso: --danfe ENTRADA SAIDA.pdf (ENTRADA: arquivo XML de NF-e/NFC-e ou chave de 44 dígitos)\n");
    return 2;
  }
  std::string erro;
  if (!ImprimeDanfeArquivo(FEntrada, FArquivoPDF, erro, FConfigura)) {
    std::fprintf(stderr, "DANFE não impresso: %s\n", MascaraSegredos(erro).c_str());
    return 1;
  }
  std::printf("%s\n", FArquivoPDF.c_str());
  return 0;
}

}  // namespace tolvik
