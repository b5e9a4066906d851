// The DANFE printers drawn with the render layer: the DANFE of an NF-e (model 55, A4 portrait)
// and the DANFC-e of an NFC-e (model 65, 80 mm roll).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "fiscal/Impressora.h"
#include "fiscal/NFe.h"

namespace tolvik {

// Writes the DANFE or DANFC-e of `nfe` (by its model) to `FArquivoPDF`. The file is deleted
// first; true only when the printer wrote it. `erro` says why not. Never throws.
bool ImprimeDanfePdf(const TNFe& nfe, const TConfiguracaoDANFe& config, const std::string& FArquivoPDF,
                     std::string& erro);

// Registers ImprimeDanfePdf as the printer of the XML archive (ImprimeDanfe).
void RegistraImpressoraDanfePdf();

// The installation's printing settings of a DANFE (FNFCe: of a DANFC-e), as the fiscal module
// configures them; false when they cannot be read (the defaults are then used).
using TConfiguraDanfe = std::function<bool(bool FNFCe, TConfiguracaoDANFe& FConfig)>;

// The settings a DANFE is printed with when the installation's cannot be read: a DANFC-e shows the
// legal name, as the fiscal module's own settings do.
TConfiguracaoDANFe ConfiguracaoDanfePadrao(bool FNFCe);

// The operator's reprint: `FEntrada` is an NF-e/NFC-e XML file, or a 44-digit key of the XML
// archive (read through the registered archive lookup). Writes the PDF to `FArquivoPDF` with the
// settings of FConfigura (the defaults without it) inside the log block "ImprimeDanfe". True when
// written; `erro` says why not.
bool ImprimeDanfeArquivo(const std::string& FEntrada, const std::string& FArquivoPDF, std::string& erro,
                         const TConfiguraDanfe& FConfigura = {});

// The archive lookup of a key: the archived XML text, or empty with `erro`. Registered by the
// module that owns the XML archive; without one, a key cannot be printed.
using TBuscaXmlChave = std::function<std::string(const std::string& FChave, std::string& erro)>;
void RegistraBuscaXmlChave(TBuscaXmlChave FBusca);

// `TolvikSvcArquivo --danfe INPUT OUTPUT.pdf`: exit code 0 only when the PDF was written.
int ComandoDanfe(const std::string& FEntrada, const std::string& FArquivoPDF, const TConfiguraDanfe& FConfigura = {});

}  // namespace tolvik
