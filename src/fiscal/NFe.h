// Read-only model of an NF-e (model 55) or NFC-e (model 65) as archived: the authorised document
// (nfeProc with its protocol, or a bare NFe), read with libxml2 without network access, without a
// DTD and within a size bound. Field names are the tags of the published layout; values are the
// document's own texts (UTF-8, decimals with a dot, dates in ISO form), untouched, so a printer
// formats them as it needs. Nothing here writes or re-serialises the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik {

// Largest document accepted (bytes). An NF-e of 990 items stays well below it.
inline constexpr std::size_t kTamanhoMaximoNFe = 16u * 1024u * 1024u;

struct TNFeEndereco {
  std::string xLgr, nro, xCpl, xBairro, cMun, xMun, UF, CEP, cPais, xPais, fone;
};

struct TNFeIdentificacao {
  std::string cUF, cNF, natOp, mod, serie, nNF, dhEmi, dhSaiEnt, tpNF, idDest, cMunFG, tpImp, tpEmis,
      cDV, tpAmb, finNFe, indFinal, indPres, procEmi, verProc, dhCont, xJust;
  std::vector<std::string> refNFe;  // keys of referenced documents (NFref/refNFe)
};

struct TNFeEmitente {
  std::string CNPJ, CPF, xNome, xFant, IE, IEST, IM, CNAE, CRT;
  TNFeEndereco enderEmit;
};

struct TNFeDestinatario {
  std::string CNPJ, CPF, idEstrangeiro, xNome, indIEDest, IE, ISUF, IM, email;
  TNFeEndereco enderDest;
  bool Presente = false;  // an NFC-e may have no recipient
};

// Taxes of one item. ICMS is read from whichever group the item carries (ICMS00 ... ICMSSN900);
// `CST` holds the CST or, for the simple regime, the CSOSN.
struct TNFeImpostoItem {
  std::string vTotTrib;
  std::string ICMSGrupo;  // tag of the group, e.g. "ICMS00", "ICMSSN102"
  std::string orig, CST, CSOSN, modBC, pRedBC, vBC, pICMS, vICMS, modBCST, pMVAST, vBCST, pICMSST,
      vICMSST, vICMSDeson, pFCP, vFCP;
  std::string IPI_CST, IPI_cEnq, IPI_vBC, IPI_pIPI, IPI_vIPI;
  std::string PIS_CST, PIS_vBC, PIS_pPIS, PIS_vPIS;
  std::string COFINS_CST, COFINS_vBC, COFINS_pCOFINS, COFINS_vCOFINS;
};

struct TNFeItem {
  std::string nItem;
  std::string cProd, cEAN, xProd, NCM, CEST, CFOP, uCom, qCom, vUnCom, vProd, cEANTrib, uTrib, qTrib,
      vUnTrib, vFrete, vSeg, vDesc, vOutro, indTot, xPed, nItemPed;
  std::string infAdProd;
  TNFeImpostoItem imposto;
};

struct TNFeTotal {  // ICMSTot
  std::string vBC, vICMS, vICMSDeson, vFCP, vBCST, vST, vFCPST, vFCPSTRet, vProd, vFrete, vSeg, vDesc,
      vII, vIPI, vIPIDevol, vPIS, vCOFINS, vOutro, vNF, vTotTrib;
};

struct TNFeTotalISSQN {  // ISSQNtot: present when the document bills services
  std::string vServ, vBC, vISS, vPIS, vCOFINS, dCompet, vDeducao, vOutro, vDescIncond, vDescCond, vISSRet, cRegTrib;
  bool Presente = false;
};

struct TNFeVolume {
  std::string qVol, esp, marca, nVol, pesoL, pesoB;
};

struct TNFeTransporte {
  std::string modFrete;
  std::string CNPJ, CPF, xNome, IE, xEnder, xMun, UF;  // transporta
  std::string placa, UFVeiculo, RNTC;                 // veicTransp
  std::vector<TNFeVolume> vol;
};

struct TNFeDuplicata {
  std::string nDup, dVenc, vDup;
};

struct TNFeCobranca {
  std::string nFat, vOrig, vDesc, vLiq;  // fat
  std::vector<TNFeDuplicata> dup;
};

struct TNFePagamento {  // detPag
  std::string indPag, tPag, xPag, vPag;
  std::string tpIntegra, CNPJ, tBand, cAut;  // card
};

struct TNFeObservacao {
  std::string xCampo, xTexto;
};

struct TNFeInformacoesAdicionais {
  std::string infAdFisco, infCpl;
  std::vector<TNFeObservacao> obsCont, obsFisco;
};

struct TNFeProtocolo {  // protNFe/infProt
  std::string tpAmb, verAplic, chNFe, dhRecbto, nProt, digVal, cStat, xMotivo;
  bool Presente = false;
};

struct TNFeCancelamento {  // a registered cancellation event (procEventoNFe, tpEvento 110111)
  bool Cancelada = false;
  std::string nProt, dhRegEvento, xJust;
};

struct TNFe {
  std::string versao;
  std::string Id;     // "NFe" + key
  std::string Chave;  // the 44-digit access key
  std::int32_t Modelo = 0;  // 55 or 65
  TNFeIdentificacao ide;
  TNFeEmitente emit;
  TNFeDestinatario dest;
  std::vector<TNFeItem> det;
  TNFeTotal total;
  TNFeTotalISSQN totalISSQN;
  TNFeTransporte transp;
  TNFeCobranca cobr;
  std::vector<TNFePagamento> pag;
  std::string vTroco;
  TNFeInformacoesAdicionais infAdic;
  TNFeProtocolo protNFe;
  std::string qrCode, urlChave;  // infNFeSupl (NFC-e)
  TNFeCancelamento cancelamento;

  bool EhNFCe() const { return Modelo == 65; }
  bool Homologacao() const { return ide.tpAmb == "2"; }
  bool Autorizada() const { return protNFe.Presente && (protNFe.cStat == "100" || protNFe.cStat == "150"); }
};

// True for 44 digits whose last is the modulo-11 check digit of the first 43.
bool ChaveAcessoValida(std::string_view FChave);
// Modulo-11 check digit of the first 43 digits of a key ('0' to '9'); -1 when they are not digits.
int DigitoChaveAcesso(std::string_view FChave43);

// Reads an NF-e/NFC-e from its bytes. False with `erro` set for a document that is not
// well-formed, larger than kTamanhoMaximoNFe, carries a DTD, is not an NF-e, or whose key is not
// a valid 44-digit key agreeing with its model. `nfe` is only filled on success.
bool LeNFe(std::string_view FXml, TNFe& nfe, std::string& erro);
// The same from a file, opened without following a link in its last component unless `segueLink`
// (a file the operator names may be reached through one).
bool LeNFeArquivo(const std::string& FArquivo, TNFe& nfe, std::string& erro, bool segueLink = false);

// Applies a cancellation event (procEventoNFe or evento, tpEvento 110111, for the same key) to a
// read document. False with `erro` when the text is not such an event for `nfe`'s key, or when a
// processed event (retEvento) reports a status other than 135, 136 or 155.
bool AplicaCancelamentoNFe(TNFe& nfe, std::string_view FXmlEvento, std::string& erro);

}  // namespace tolvik
