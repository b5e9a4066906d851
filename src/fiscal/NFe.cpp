/*
 * Reads an NF-e or NFC-e, bare or wrapped in nfeProc, into a TNFe, and applies a cancellation
 * event to one already read. LeNFe checks the structure, the access key and its check digit, the
 * model and the protocol's key, and hands each group to a reader helper that copies element text
 * into the matching fields. Most helpers return at once when their node is absent, leaving
 * defaults. LeNFeArquivo loads a file within the same size cap and passes it to LeNFe. Each entry
 * point builds its result aside and writes its output only on success, reporting failures through
 * erro.
 */
#include "fiscal/NFe.h"

#include <cstdint>
#include <system_error>

#include "fiscal/XmlSeguro.h"
#include "platform/Arquivos.h"

namespace tolvik {

namespace {

using xml::Filho;
using xml::Filhos;
using xml::TextoFilho;

// An empty view passes, so callers check the length first, as both key functions do.
bool TodosDigitos(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Serves both the emitter and recipient addresses; a missing address node leaves the struct as it
// was.
void LeEndereco(const xmlNode* no, TNFeEndereco& e) {
  if (!no) return;
  e.xLgr = TextoFilho(no, "xLgr");
  e.nro = TextoFilho(no, "nro");
  e.xCpl = TextoFilho(no, "xCpl");
  e.xBairro = TextoFilho(no, "xBairro");
  e.cMun = TextoFilho(no, "cMun");
  e.xMun = TextoFilho(no, "xMun");
  e.UF = TextoFilho(no, "UF");
  e.CEP = TextoFilho(no, "CEP");
  e.cPais = TextoFilho(no, "cPais");
  e.xPais = TextoFilho(no, "xPais");
  e.fone = TextoFilho(no, "fone");
}

void LeIdentificacao(const xmlNode* no, TNFeIdentificacao& i) {
  i.cUF = TextoFilho(no, "cUF");
  i.cNF = TextoFilho(no, "cNF");
  i.natOp = TextoFilho(no, "natOp");
  i.mod = TextoFilho(no, "mod");
  i.serie = TextoFilho(no, "serie");
  i.nNF = TextoFilho(no, "nNF");
  i.dhEmi = TextoFilho(no, "dhEmi");
  i.dhSaiEnt = TextoFilho(no, "dhSaiEnt");
  i.tpNF = TextoFilho(no, "tpNF");
  i.idDest = TextoFilho(no, "idDest");
  i.cMunFG = TextoFilho(no, "cMunFG");
  i.tpImp = TextoFilho(no, "tpImp");
  i.tpEmis = TextoFilho(no, "tpEmis");
  i.cDV = TextoFilho(no, "cDV");
  i.tpAmb = TextoFilho(no, "tpAmb");
  i.finNFe = TextoFilho(no, "finNFe");
  i.indFinal = TextoFilho(no, "indFinal");
  i.indPres = TextoFilho(no, "indPres");
  i.procEmi = TextoFilho(no, "procEmi");
  i.verProc = TextoFilho(no, "verProc");
  i.dhCont = TextoFilho(no, "dhCont");
  i.xJust = TextoFilho(no, "xJust");
  // Only NFref entries with a refNFe are kept; references of other kinds add nothing.
  for (const xmlNode* r : Filhos(no, "NFref")) {
    const std::string k = TextoFilho(r, "refNFe");
    if (!k.empty()) i.refNFe.push_back(k);
  }
}

void LeImposto(const xmlNode* no, TNFeImpostoItem& t) {
  if (!no) return;
  t.vTotTrib = TextoFilho(no, "vTotTrib");
  // Only the first child element of ICMS is read as the group; its element name is stored in
  // ICMSGrupo, and fields the group lacks stay empty.
  if (const xmlNode* g = xml::PrimeiroFilho(Filho(no, "ICMS"))) {
    t.ICMSGrupo = std::string(xml::Nome(g));
    t.orig = TextoFilho(g, "orig");
    t.CST = TextoFilho(g, "CST");
    t.CSOSN = TextoFilho(g, "CSOSN");
    t.modBC = TextoFilho(g, "modBC");
    t.pRedBC = TextoFilho(g, "pRedBC");
    t.vBC = TextoFilho(g, "vBC");
    t.pICMS = TextoFilho(g, "pICMS");
    t.vICMS = TextoFilho(g, "vICMS");
    t.modBCST = TextoFilho(g, "modBCST");
    t.pMVAST = TextoFilho(g, "pMVAST");
    t.vBCST = TextoFilho(g, "vBCST");
    t.pICMSST = TextoFilho(g, "pICMSST");
    t.vICMSST = TextoFilho(g, "vICMSST");
    t.vICMSDeson = TextoFilho(g, "vICMSDeson");
    t.pFCP = TextoFilho(g, "pFCP");
    t.vFCP = TextoFilho(g, "vFCP");
  }
  if (const xmlNode* ipi = Filho(no, "IPI")) {
    t.IPI_cEnq = TextoFilho(ipi, "cEnq");
    // IPITrib is read when present, otherwise IPINT; CST and the value fields come from whichever
    // was found.
    const xmlNode* g = Filho(ipi, "IPITrib");
    if (!g) g = Filho(ipi, "IPINT");
    t.IPI_CST = TextoFilho(g, "CST");
    t.IPI_vBC = TextoFilho(g, "vBC");
    t.IPI_pIPI = TextoFilho(g, "pIPI");
    t.IPI_vIPI = TextoFilho(g, "vIPI");
  }
  // PIS and COFINS, like ICMS, are read from the first child group of their element.
  if (const xmlNode* g = xml::PrimeiroFilho(Filho(no, "PIS"))) {
    t.PIS_CST = TextoFilho(g, "CST");
    t.PIS_vBC = TextoFilho(g, "vBC");
    t.PIS_pPIS = TextoFilho(g, "pPIS");
    t.PIS_vPIS = TextoFilho(g, "vPIS");
  }
  if (const xmlNode* g = xml::PrimeiroFilho(Filho(no, "COFINS"))) {
    t.COFINS_CST = TextoFilho(g, "CST");
    t.COFINS_vBC = TextoFilho(g, "vBC");
    t.COFINS_pCOFINS = TextoFilho(g, "pCOFINS");
    t.COFINS_vCOFINS = TextoFilho(g, "vCOFINS");
  }
}

// nItem is an attribute of det, and infAdProd sits beside prod, not inside it.
void LeItem(const xmlNode* det, TNFeItem& it) {
  it.nItem = xml::Atributo(det, "nItem");
  const xmlNode* p = Filho(det, "prod");
  it.cProd = TextoFilho(p, "cProd");
  it.cEAN = TextoFilho(p, "cEAN");
  it.xProd = TextoFilho(p, "xProd");
  it.NCM = TextoFilho(p, "NCM");
  it.CEST = TextoFilho(p, "CEST");
  it.CFOP = TextoFilho(p, "CFOP");
  it.uCom = TextoFilho(p, "uCom");
  it.qCom = TextoFilho(p, "qCom");
  it.vUnCom = TextoFilho(p, "vUnCom");
  it.vProd = TextoFilho(p, "vProd");
  it.cEANTrib = TextoFilho(p, "cEANTrib");
  it.uTrib = TextoFilho(p, "uTrib");
  it.qTrib = TextoFilho(p, "qTrib");
  it.vUnTrib = TextoFilho(p, "vUnTrib");
  it.vFrete = TextoFilho(p, "vFrete");
  it.vSeg = TextoFilho(p, "vSeg");
  it.vDesc = TextoFilho(p, "vDesc");
  it.vOutro = TextoFilho(p, "vOutro");
  it.indTot = TextoFilho(p, "indTot");
  it.xPed = TextoFilho(p, "xPed");
  it.nItemPed = TextoFilho(p, "nItemPed");
  it.infAdProd = TextoFilho(det, "infAdProd");
  LeImposto(Filho(det, "imposto"), it.imposto);
}

void LeTotal(const xmlNode* no, TNFeTotal& t) {
  t.vBC = TextoFilho(no, "vBC");
  t.vICMS = TextoFilho(no, "vICMS");
  t.vICMSDeson = TextoFilho(no, "vICMSDeson");
  t.vFCP = TextoFilho(no, "vFCP");
  t.vBCST = TextoFilho(no, "vBCST");
  t.vST = TextoFilho(no, "vST");
  t.vFCPST = TextoFilho(no, "vFCPST");
  t.vFCPSTRet = TextoFilho(no, "vFCPSTRet");
  t.vProd = TextoFilho(no, "vProd");
  t.vFrete = TextoFilho(no, "vFrete");
  t.vSeg = TextoFilho(no, "vSeg");
  t.vDesc = TextoFilho(no, "vDesc");
  t.vII = TextoFilho(no, "vII");
  t.vIPI = TextoFilho(no, "vIPI");
  t.vIPIDevol = TextoFilho(no, "vIPIDevol");
  t.vPIS = TextoFilho(no, "vPIS");
  t.vCOFINS = TextoFilho(no, "vCOFINS");
  t.vOutro = TextoFilho(no, "vOutro");
  t.vNF = TextoFilho(no, "vNF");
  t.vTotTrib = TextoFilho(no, "vTotTrib");
}

void LeTotalISSQN(const xmlNode* no, TNFeTotalISSQN& t) {
  if (!no) return;
  // Presente records that the ISSQN total group existed, telling it apart from a group with empty
  // values.
  t.Presente = true;
  t.vServ = TextoFilho(no, "vServ");
  t.vBC = TextoFilho(no, "vBC");
  t.vISS = TextoFilho(no, "vISS");
  t.vPIS = TextoFilho(no, "vPIS");
  t.vCOFINS = TextoFilho(no, "vCOFINS");
  t.dCompet = TextoFilho(no, "dCompet");
  t.vDeducao = TextoFilho(no, "vDeducao");
  t.vOutro = TextoFilho(no, "vOutro");
  t.vDescIncond = TextoFilho(no, "vDescIncond");
  t.vDescCond = TextoFilho(no, "vDescCond");
  t.vISSRet = TextoFilho(no, "vISSRet");
  t.cRegTrib = TextoFilho(no, "cRegTrib");
}

void LeTransporte(const xmlNode* no, TNFeTransporte& t) {
  if (!no) return;
  t.modFrete = TextoFilho(no, "modFrete");
  if (const xmlNode* tr = Filho(no, "transporta")) {
    t.CNPJ = TextoFilho(tr, "CNPJ");
    t.CPF = TextoFilho(tr, "CPF");
    t.xNome = TextoFilho(tr, "xNome");
    t.IE = TextoFilho(tr, "IE");
    t.xEnder = TextoFilho(tr, "xEnder");
    t.xMun = TextoFilho(tr, "xMun");
    t.UF = TextoFilho(tr, "UF");
  }
  if (const xmlNode* v = Filho(no, "veicTransp")) {
    t.placa = TextoFilho(v, "placa");
    t.UFVeiculo = TextoFilho(v, "UF");
    t.RNTC = TextoFilho(v, "RNTC");
  }
  // Each vol becomes one entry in document order, fields set in the aggregate's order: qVol, esp,
  // marca, nVol, pesoL, pesoB.
  for (const xmlNode* v : Filhos(no, "vol"))
    t.vol.push_back({TextoFilho(v, "qVol"), TextoFilho(v, "esp"), TextoFilho(v, "marca"), TextoFilho(v, "nVol"),
                     TextoFilho(v, "pesoL"), TextoFilho(v, "pesoB")});
}

void LeCobranca(const xmlNode* no, TNFeCobranca& c) {
  if (!no) return;
  if (const xmlNode* f = Filho(no, "fat")) {
    c.nFat = TextoFilho(f, "nFat");
    c.vOrig = TextoFilho(f, "vOrig");
    c.vDesc = TextoFilho(f, "vDesc");
    c.vLiq = TextoFilho(f, "vLiq");
  }
  for (const xmlNode* d : Filhos(no, "dup"))
    c.dup.push_back({TextoFilho(d, "nDup"), TextoFilho(d, "dVenc"), TextoFilho(d, "vDup")});
}

// Appends to nfe.pag; LeNFe passes a fresh TNFe, so only this document's payments end up there.
void LePagamento(const xmlNode* no, TNFe& nfe) {
  if (!no) return;
  for (const xmlNode* d : Filhos(no, "detPag")) {
    TNFePagamento p;
    p.indPag = TextoFilho(d, "indPag");
    p.tPag = TextoFilho(d, "tPag");
    p.xPag = TextoFilho(d, "xPag");
    p.vPag = TextoFilho(d, "vPag");
    if (const xmlNode* c = Filho(d, "card")) {
      p.tpIntegra = TextoFilho(c, "tpIntegra");
      p.CNPJ = TextoFilho(c, "CNPJ");
      p.tBand = TextoFilho(c, "tBand");
      p.cAut = TextoFilho(c, "cAut");
    }
    nfe.pag.push_back(std::move(p));
  }
  // vTroco is read once from pag itself, not from each detPag.
  nfe.vTroco = TextoFilho(no, "vTroco");
}

void LeInformacoesAdicionais(const xmlNode* no, TNFeInformacoesAdicionais& a) {
  if (!no) return;
  a.infAdFisco = TextoFilho(no, "infAdFisco");
  a.infCpl = TextoFilho(no, "infCpl");
  for (const xmlNode* o : Filhos(no, "obsCont"))
    a.obsCont.push_back({xml::Atributo(o, "xCampo"), TextoFilho(o, "xTexto")});
  for (const xmlNode* o : Filhos(no, "obsFisco"))
    a.obsFisco.push_back({xml::Atributo(o, "xCampo"), TextoFilho(o, "xTexto")});
}

void LeProtocolo(const xmlNode* prot, TNFeProtocolo& p) {
  const xmlNode* inf = Filho(prot, "infProt");
  // Without infProt, Presente stays false and LeNFe skips the key comparison.
  if (!inf) return;
  p.Presente = true;
  p.tpAmb = TextoFilho(inf, "tpAmb");
  p.verAplic = TextoFilho(inf, "verAplic");
  p.chNFe = TextoFilho(inf, "chNFe");
  p.dhRecbto = TextoFilho(inf, "dhRecbto");
  p.nProt = TextoFilho(inf, "nProt");
  p.digVal = TextoFilho(inf, "digVal");
  p.cStat = TextoFilho(inf, "cStat");
  p.xMotivo = TextoFilho(inf, "xMotivo");
}

// Sets erro and returns false, so each check can fail in a single return statement.
bool Falha(std::string& erro, std::string msg) {
  erro = std::move(msg);
  return false;
}

}  // namespace

// Returns the check digit of the first 43 characters, or -1 when there are fewer than 43 or any is
// not a digit. Longer input is accepted and the rest ignored, which lets ChaveAcessoValida pass a
// full 44-digit key.
int DigitoChaveAcesso(std::string_view FChave43) {
  if (FChave43.size() < 43 || !TodosDigitos(FChave43.substr(0, 43))) return -1;
  // Weights 2..9 from the rightmost digit, repeating.
  int soma = 0, peso = 2;
  // The rightmost digit, index 42, gets weight 2; index 35 gets 9, and index 34 starts again at 2.
  for (int i = 42; i >= 0; --i) {
    soma += (FChave43[static_cast<std::size_t>(i)] - '0') * peso;
    peso = peso == 9 ? 2 : peso + 1;
  }
  // A remainder of 0 or 1 gives digit 0, otherwise 11 minus it: a sum of 100 leaves 1 and gives 0,
  // a sum of 95 leaves 7 and gives 4.
  const int resto = soma % 11;
  return resto < 2 ? 0 : 11 - resto;
}

bool ChaveAcessoValida(std::string_view FChave) {
  if (FChave.size() != 44 || !TodosDigitos(FChave)) return false;
  // The computed digit is compared with the 44th; -1 cannot occur here since the key was already
  // checked to be 44 digits.
  return DigitoChaveAcesso(FChave) == FChave[43] - '0';
}

bool LeNFe(std::string_view FXml, TNFe& nfe, std::string& erro) {
  // Exceptions from parsing or allocation become a message in erro instead of escaping.
  try {
    xml::Documento doc = xml::Le(FXml, kTamanhoMaximoNFe, erro);
    if (!doc) return false;
    const xmlNode* raiz = xml::Raiz(doc.get());
    const xmlNode* no = nullptr;   // the NFe element
    const xmlNode* prot = nullptr;  // protNFe, when present
    // Any other root is refused, and so is an nfeProc without an NFe child.
    if (xml::Nome(raiz) == "nfeProc") {
      no = Filho(raiz, "NFe");
      prot = Filho(raiz, "protNFe");
    } else if (xml::Nome(raiz) == "NFe") {
      no = raiz;
    }
    if (!no) return Falha(erro, "O XML não é uma NF-e/NFC-e (raiz " + std::string(xml::Nome(raiz)) + ")");
    const xmlNode* inf = Filho(no, "infNFe");
    if (!inf) return Falha(erro, "NF-e sem o grupo infNFe");

    TNFe r;
    r.versao = xml::Atributo(inf, "versao");
    r.Id = xml::Atributo(inf, "Id");
    // Id must be "NFe" followed by 44 characters, and those 44 are the key, whose digits and check
    // digit are verified next.
    if (r.Id.size() != 47 || r.Id.compare(0, 3, "NFe") != 0) return Falha(erro, "Identificador da NF-e inválido: " + r.Id);
    r.Chave = r.Id.substr(3);
    if (!ChaveAcessoValida(r.Chave)) return Falha(erro, "Chave de acesso inválida: " + r.Chave);

    const xmlNode* ide = Filho(inf, "ide");
    if (!ide) return Falha(erro, "NF-e sem o grupo ide");
    LeIdentificacao(ide, r.ide);
    // Only models 55 and 65 are accepted.
    if (r.ide.mod == "55")
      r.Modelo = 55;
    else if (r.ide.mod == "65")
      r.Modelo = 65;
    else
      return Falha(erro, "Modelo de documento não suportado: " + r.ide.mod);
    // Offset 20 of the key holds the two model digits, e.g. "55", which must equal ide/mod.
    if (r.Chave.compare(20, 2, r.ide.mod) != 0) return Falha(erro, "O modelo da chave difere do modelo do documento");

    const xmlNode* emit = Filho(inf, "emit");
    if (!emit) return Falha(erro, "NF-e sem o grupo emit");
    r.emit.CNPJ = TextoFilho(emit, "CNPJ");
    r.emit.CPF = TextoFilho(emit, "CPF");
    r.emit.xNome = TextoFilho(emit, "xNome");
    r.emit.xFant = TextoFilho(emit, "xFant");
    r.emit.IE = TextoFilho(emit, "IE");
    r.emit.IEST = TextoFilho(emit, "IEST");
    r.emit.IM = TextoFilho(emit, "IM");
    r.emit.CNAE = TextoFilho(emit, "CNAE");
    r.emit.CRT = TextoFilho(emit, "CRT");
    LeEndereco(Filho(emit, "enderEmit"), r.emit.enderEmit);

    // dest is optional; Presente records whether it appeared.
    if (const xmlNode* dest = Filho(inf, "dest")) {
      r.dest.Presente = true;
      r.dest.CNPJ = TextoFilho(dest, "CNPJ");
      r.dest.CPF = TextoFilho(dest, "CPF");
      r.dest.idEstrangeiro = TextoFilho(dest, "idEstrangeiro");
      r.dest.xNome = TextoFilho(dest, "xNome");
      r.dest.indIEDest = TextoFilho(dest, "indIEDest");
      r.dest.IE = TextoFilho(dest, "IE");
      r.dest.ISUF = TextoFilho(dest, "ISUF");
      r.dest.IM = TextoFilho(dest, "IM");
      r.dest.email = TextoFilho(dest, "email");
      LeEndereco(Filho(dest, "enderDest"), r.dest.enderDest);
    }

    // Items are kept in document order.
    for (const xmlNode* det : Filhos(inf, "det")) {
      TNFeItem it;
      LeItem(det, it);
      r.det.push_back(std::move(it));
    }
    LeTotal(xml::Caminho(inf, "total/ICMSTot"), r.total);
    LeTotalISSQN(xml::Caminho(inf, "total/ISSQNtot"), r.totalISSQN);
    LeTransporte(Filho(inf, "transp"), r.transp);
    LeCobranca(Filho(inf, "cobr"), r.cobr);
    LePagamento(Filho(inf, "pag"), r);
    LeInformacoesAdicionais(Filho(inf, "infAdic"), r.infAdic);
    // infNFeSupl sits under NFe, beside infNFe, so it is looked up from no.
    if (const xmlNode* supl = Filho(no, "infNFeSupl")) {
      r.qrCode = TextoFilho(supl, "qrCode");
      r.urlChave = TextoFilho(supl, "urlChave");
    }
    // A protocol naming another key refuses the whole document; one with an empty chNFe is
    // accepted.
    if (prot) {
      LeProtocolo(prot, r.protNFe);
      if (r.protNFe.Presente && !r.protNFe.chNFe.empty() && r.protNFe.chNFe != r.Chave)
        return Falha(erro, "O protocolo é de outra chave: " + r.protNFe.chNFe);
    }
    // nfe is replaced only here, after every check passed.
    nfe = std::move(r);
    erro.clear();
    return true;
  } catch (const std::exception& e) {
    return Falha(erro, e.what());
  }
}

// The size reported on opening is checked against kTamanhoMaximoNFe before any buffer is
// allocated, then the whole file is read from offset 0 in one call; segueLink is passed to the
// open unchanged.
bool LeNFeArquivo(const std::string& FArquivo, TNFe& nfe, std::string& erro, bool segueLink) {
  try {
    std::error_code ec;
    std::uint64_t tamanho = 0;
    platform::DescritorArquivo fd = platform::AbreParaLeitura(FArquivo, ec, &tamanho, segueLink);
    if (!fd) return Falha(erro, "Não foi possível abrir " + FArquivo + ": " + ec.message());
    if (tamanho > kTamanhoMaximoNFe) return Falha(erro, "XML maior que o limite de " + std::to_string(kTamanhoMaximoNFe) + " bytes");
    std::string dados(static_cast<std::size_t>(tamanho), '\0');
    // An empty file skips the read and goes straight to LeNFe.
    if (tamanho > 0) {
      ec = platform::LeNaPosicao(fd.Fd(), dados.data(), dados.size(), 0);
      if (ec) return Falha(erro, "Não foi possível ler " + FArquivo + ": " + ec.message());
    }
    return LeNFe(dados, nfe, erro);
  } catch (const std::exception& e) {
    return Falha(erro, e.what());
  }
}

// Requires a cancellation event, tpEvento 110111 per the message below, for nfe's key, then
// records its justification and, when the reply is included, its protocol and registration time.
bool AplicaCancelamentoNFe(TNFe& nfe, std::string_view FXmlEvento, std::string& erro) {
  try {
    xml::Documento doc = xml::Le(FXmlEvento, kTamanhoMaximoNFe, erro);
    if (!doc) return false;
    const xmlNode* raiz = xml::Raiz(doc.get());
    // The root may be the evento itself or an element that has evento as a direct child.
    const xmlNode* evento = xml::Nome(raiz) == "evento" ? raiz : Filho(raiz, "evento");
    const xmlNode* inf = Filho(evento, "infEvento");
    if (!inf) return Falha(erro, "O XML não é um evento de NF-e");
    if (TextoFilho(inf, "tpEvento") != "110111") return Falha(erro, "O evento não é um cancelamento");
    if (TextoFilho(inf, "chNFe") != nfe.Chave) return Falha(erro, "O evento é de outra chave");
    TNFeCancelamento c;
    c.Cancelada = true;
    c.xJust = TextoFilho(Filho(inf, "detEvento"), "xJust");
    // Without retEvento the event is applied with no status check and with nProt and dhRegEvento
    // empty; with one, only cStat 135, 136 or 155 is accepted.
    if (const xmlNode* ret = xml::Caminho(raiz, "retEvento/infEvento")) {
      const std::string cStat = TextoFilho(ret, "cStat");
      if (cStat != "135" && cStat != "136" && cStat != "155")
        return Falha(erro, "Cancelamento não homologado (cStat " + cStat + ")");
      c.nProt = TextoFilho(ret, "nProt");
      c.dhRegEvento = TextoFilho(ret, "dhRegEvento");
    }
    // Only cancelamento is replaced, and on any failure above nfe stays as it was.
    nfe.cancelamento = std::move(c);
    erro.clear();
    return true;
  } catch (const std::exception& e) {
    return Falha(erro, e.what());
  }
}

}  // namespace tolvik
