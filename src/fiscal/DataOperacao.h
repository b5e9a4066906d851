// TDataOperacao: the fiscal documents of the service. Configuration of the NF-e/NFC-e and CT-e
// settings and of their printers from the host ERP's tables (DataOperacao.cpp), the XML archive of
// the XML database (DataOperacaoXml.cpp) and the DFe distribution (DataOperacaoDFe.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/DataAux.h"
#include "data/Firebird.h"
#include "fiscal/ConfiguracaoFiscal.h"
#include "fiscal/DistribuicaoDFe.h"
#include "fiscal/Impressora.h"
#include "fiscal/NFe.h"

namespace tolvik {

// Kind of DFe consultation; the ordinal is DFE_CONSULTA.TIPO.
enum TDistrDFeTipo : std::int32_t { tdidfeConsulta, tdidfeConsultaUltNSU, tdidfeConsultaNSU, tdidfeConsultaChave };
std::string DistrDFeTipoToStr(TDistrDFeTipo FTipo);

// Passes of one daily consultation at most, whatever MAX_CONSULTAS says.
inline constexpr std::int32_t kMaximoPassagensDFe = 200;
// LogDFe.txt is started again (the old one kept as LogDFe.txt.1) beyond this size.
inline constexpr std::int64_t kTamanhoMaximoLogDFe = 16ll * 1024 * 1024;

struct TComandosDFe;

class TDataOperacao : public TDataModuloBase {
 public:
  TDataOperacao();
  ~TDataOperacao() override;

  // Components, in declaration order.
  TSQLQuery qryConfigNFe{"qryConfigNFe"};
  TClientDataSet cdsConfigNFe{"cdsConfigNFe"};
  TSQLQuery qryConfigNFC{"qryConfigNFC"};
  TClientDataSet cdsConfigNFC{"cdsConfigNFC"};
  TSQLQuery qryConfigNFCe{"qryConfigNFCe"};
  TClientDataSet cdsConfigNFCe{"cdsConfigNFCe"};
  TSQLQuery qryCertificado{"qryCertificado"};
  TClientDataSet cdsCertificado{"cdsCertificado"};
  TSQLQuery qryViewOperEmitente{"qryViewOperEmitente"};
  TClientDataSet cdsViewOperEmitente{"cdsViewOperEmitente"};
  TSQLQuery qryNFe{"qryNFe"};
  TClientDataSet cdsNFe{"cdsNFe"};
  TSQLQuery qryNFCe{"qryNFCe"};
  TClientDataSet cdsNFCe{"cdsNFCe"};
  TSQLQuery qryMDe{"qryMDe"};
  TClientDataSet cdsMDe{"cdsMDe"};
  TSQLQuery qryMDeEvento{"qryMDeEvento"};
  TClientDataSet cdsMDeEvento{"cdsMDeEvento"};

  // The settings of the components (NFe, DANFe, CTe, DACTe).
  TConfiguracoesNFe NFe;
  TConfiguracaoDANFe DANFe;
  TConfiguracoesNFe CTe;
  TConfiguracaoDACTe DACTe;

  // Result of the last keyed DFe consultation.
  std::int32_t FDFeRetornoId = 0;
  std::int32_t FDFeRetornoCod = 0;
  std::string FDFeRetornoTxt;
  std::string FDFeRetornoErro;

  // Configuration (DataOperacao.cpp).
  bool ConfiguraNFe(std::int32_t FID_NFE, std::int32_t FTpDocto);
  bool ConfiguraNFCe(std::int32_t FID_NFCE);
  void ConfiguraNFeCertificado();
  bool ConfiguraDANFe();
  bool ConfiguraDANFCe();
  bool ConfiguraCTe();
  bool ConfiguraDACTe();

  // The emitter row currently loaded: its legal name as one safe path component.
  std::string PastaEmitente() const;

  // XML archive (DataOperacaoXml.cpp).
  bool ArquivaXML(const std::string& FChave, const std::string& FPathXml, bool FSubstituir);
  std::string ChaveToArquivoXML(const std::string& FChave, const std::string& FArquivoXML);
  std::string ArquivoXMLToArquivoPDF(const std::string& FArquivoXML, const std::string& FArquivoPDF);
  std::string ChaveToArquivoPDF(const std::string& FChave, const std::string& FArquivoPDF);
  std::string StringFromXML(const std::string& FChave);
  std::string StringToXML(const std::string& FString);
  std::string ArquivoFromXML(const std::string& FChave);
  std::string IdArquivoFromNFCe(std::int32_t FIdNFCe);

  // DFe distribution (DataOperacaoDFe.cpp).
  bool ComandoDFeDistribuicaoConsulta();
  bool ComandoDFeDistribuicaoConsulta(TDistrDFeTipo FTipo, const std::string& FChave, const std::string& FNSU);
  bool DFeDistribuicaoStatusWebService();
  bool DFeDistribuicaoRegistraResumoNFe(std::int32_t FItem);
  bool DFeDistribuicaoRegistraResumoEventoNFe(std::int32_t FItem);
  bool DFeDistribuicaoRegistraProcessoNFe(std::int32_t FItem);
  bool DFeDistribuicaoRegistraProcessoEventoNFe(std::int32_t FItem);
  bool DFeDistribuicaoVerificaXmlArquivado(const std::string& FChave);
  bool DFeDistribuicaoArquivaXmlBaixado(const std::string& FChave);
  // The last answer of the distribution service.
  TRetDistDFeInt FDFeRetorno;

 private:
  // Request settings of the distribution: endpoint by environment, CA, certificate, state, CNPJ.
  TDistribuicaoDFeOpcoes OpcoesDistribuicao(std::int32_t FTempoLimiteMs);
  // Registers item FItem of FDFeRetorno with the statements of a pass (or in a transaction of its
  // own when null).
  bool RegistraManifesto(std::int32_t FItem, bool FProcesso, TComandosDFe* cmds);
  bool RegistraEvento(std::int32_t FItem, bool FProcesso, TComandosDFe* cmds);
  // Appends the records of items FItens of FDFeRetorno to LogDFe.txt, in writes of about 1 MB at
  // most (or one record); before a write would take the file past kTamanhoMaximoLogDFe it is set
  // aside as LogDFe.txt.1.
  void EscreveLogDFe(const std::vector<std::size_t>& FItens);
  // Stores bytes under a key (UPDATE OR INSERT), from memory.
  bool ArquivaConteudo(const std::string& FChave, const std::string& FBytes, bool FSubstituir);
  void EscolheEmitente(const std::string& FSqlEmitente, std::int32_t FIdDocto);
  void CarregaEmitente(std::int32_t FIdPessoa);
  void CarregaCertificado();
  // The archived bytes of a key, or false when no row (QryXmlDB).
  bool LeArquivado(const std::string& FChave, std::string& FBytes);
  std::string FArquivoTemporario;  // the file of the last StringToXML, removed at the end
  // The open connection to the distribution service, reused by the next request of this module.
  std::shared_ptr<web::TConexoesHttp> FConexoesDFe = std::make_shared<web::TConexoesHttp>();
};

// The legal name as one path component: path separators, control characters, "." and ".."
// cannot form another folder; empty becomes "Emitente".
std::string NomePastaSeguro(const std::string& FNome);

}  // namespace tolvik
