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

std::mutex& TravaBusca() {
  static std::mutex m;
  return m;
}
TBuscaXmlChave& BuscaRegistrada() {
  static TBuscaXmlChave f;
  return f;
}

bool EhChave(const std::string& s) { return s.size() == 44 && SoDigitos(s) == s; }

}  // namespace

bool ImprimeDanfePdf(const TNFe& nfe, const TConfiguracaoDANFe& config, const std::string& FArquivoPDF,
                     std::string& erro) {
  try {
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
    m.criador = config.Sistema.empty() ? "TolvikSvcArquivo" : config.Sistema;
    if (!d.Abre(FArquivoPDF, m)) {
      erro = d.Erro();
      return false;
    }
    std::string erroLogo;
    if (nfe.EhNFCe()) {
      erroLogo = danfe::DesenhaDanfeNFCe(d, nfe, config);
    } else {
      if (config.TipoDANFE == TTipoDANFE::tiPaisagem) AdicionaLog("-DANFE paisagem: impresso em retrato;");
      erroLogo = danfe::DesenhaDanfeNFe(d, nfe, config);
    }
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
  std::error_code ec;
  std::filesystem::remove(FArquivoPDF, ec);
  return false;
}

void RegistraImpressoraDanfePdf() {
  RegistraImpressoraDanfe([](const TNFe& nfe, const TConfiguracaoDANFe& config, const std::string& arquivoPDF) {
    std::string erro;
    if (ImprimeDanfePdf(nfe, config, arquivoPDF, erro)) return true;
    AdicionaLog("=DANFE não impresso: " + erro + ";");
    return false;
  });
}

void RegistraBuscaXmlChave(TBuscaXmlChave FBusca) {
  std::lock_guard<std::mutex> l(TravaBusca());
  BuscaRegistrada() = std::move(FBusca);
}

TConfiguracaoDANFe ConfiguracaoDanfePadrao(bool FNFCe) {
  TConfiguracaoDANFe config;
  config.Sistema = "Tolvik - Brevanto";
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
    std::filesystem::remove(FArquivoPDF, ec);  // the result is never an older file of that name
    if (EhChave(FEntrada) && !std::filesystem::exists(FEntrada, ec)) {
      TBuscaXmlChave busca;
      {
        std::lock_guard<std::mutex> l(TravaBusca());
        busca = BuscaRegistrada();
      }
      if (!busca) {
        erro = "arquivo XML das chaves indisponível";
        return false;
      }
      const std::string xml = busca(FEntrada, erro);
      if (xml.empty()) {
        if (erro.empty()) erro = "chave não encontrada no arquivo XML: " + FEntrada;
        return false;
      }
      if (!LeNFe(xml, nfe, erro)) return false;
    } else if (!LeNFeArquivo(FEntrada, nfe, erro)) {
      return false;
    }
    TConfiguracaoDANFe config = ConfiguracaoDanfePadrao(nfe.EhNFCe());
    if (FConfigura) {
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
    if (erro.empty()) erro = "falha na impressão";
    log.erro(erro);
  } else {
    log.ok();
  }
  return ok;
}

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
