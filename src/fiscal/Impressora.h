// The DANFE / DANFC-e printer as the XML archive sees it: the printer's settings (filled by
// TDataOperacao::ConfiguraDANFe / ConfiguraDANFCe) and one registered function that turns a read
// document into a PDF file. The rendering itself is registered by the printing module; with none
// registered, printing is a logged failure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "fiscal/NFe.h"

namespace tolvik {

// Position of the receipt stub on the DANFE.
enum class TPosCanhoto { prCabecalho, prRodape };

// DANFE print type (tpImp of the layout).
enum class TTipoDANFE : std::int32_t {
  tiSemGeracao = 0,
  tiRetrato = 1,
  tiPaisagem = 2,
  tiSimplificado = 3,
  tiNFCe = 4,
  tiMsgEletronica = 5,
};

// Basis of the tax percentage printed on the DANFE.
enum class TTributosPercentual : std::int32_t { ptValorProdutos = 0, ptValorNF = 1, ptPersonalizado = 2 };

struct TConfiguracaoDANFe {
  std::string ChaveTributos;
  std::string Email;
  std::int32_t EspessuraBorda = 1;
  bool ExibeCampoFatura = true;
  bool ExpandirDadosAdicionaisAuto = false;
  std::string FastFile;        // template of the document (its name picks the layout)
  std::string FastFileEvento;  // template of the event print
  bool FormularioContinuo = false;
  std::string Logo;  // path of the logo image, or empty
  std::string MarcaDaguaMSG;
  double MargemDireita = 0, MargemEsquerda = 0, MargemInferior = 0, MargemSuperior = 0;  // millimetres
  bool MostraPreview = false;  // no dialog is ever shown by the service; kept as configured
  bool MostraStatus = false;
  std::int32_t NumCopias = 1;
  std::string PathPDF;  // output folder
  TPosCanhoto PosCanhoto = TPosCanhoto::prCabecalho;
  std::string Sistema;
  std::string Site;
  TTipoDANFE TipoDANFE = TTipoDANFE::tiRetrato;
  TTributosPercentual TributosPercentual = TTributosPercentual::ptValorProdutos;
  double TributosPercentualPersonalizado = 0;
  std::string Usuario;
  bool ImprimeNomeFantasia = true;
};

// Writes the DANFE (or DANFC-e, for model 65) of `nfe` with `config` to the file `arquivoPDF`
// (replacing it). True when the file was written. Must not throw.
using TImpressoraDanfe =
    std::function<bool(const TNFe& nfe, const TConfiguracaoDANFe& config, const std::string& arquivoPDF)>;

// Registers the printer (an empty function unregisters it).
void RegistraImpressoraDanfe(TImpressoraDanfe FImpressora);

// Prints through the registered printer; with none registered, or when it fails or throws, the
// result is false and `erro` says why.
bool ImprimeDanfe(const TNFe& nfe, const TConfiguracaoDANFe& config, const std::string& arquivoPDF,
                  std::string& erro);

// The PDF name the printer gives a document: folder + key + "-nfe.pdf".
std::string NomeArquivoDanfe(const std::string& FPasta, const TNFe& nfe);

}  // namespace tolvik
