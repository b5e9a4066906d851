// The settings of the fiscal document components, as plain values: the NF-e/NFC-e component, the
// CT-e component and the DACTE printer (the DANFE printer's are in fiscal/Impressora.h). Initial
// values are the components' own; a configuration overwrites what it names and keeps the rest.
#pragma once

#include <cstdint>
#include <string>

#include "fiscal/Impressora.h"

namespace tolvik {

// Codes of the published layout, kept as the layout writes them.
enum class TpAmb : std::int32_t { taProducao = 1, taHomologacao = 2 };
enum class TModeloDF : std::int32_t { moNFe = 55, moNFCe = 65 };

// Ordinals of the library settings as stored in CONFIG_CERTIFICADO.
enum class TSSLLib : std::int32_t { libNone, libOpenSSL, libCapicom, libCapicomDelphiSoap, libWinCrypt, libCustom };
enum class TSSLCryptLib : std::int32_t { cryNone, cryOpenSSL, cryCapicom, cryWinCrypt };
enum class TSSLHttpLib : std::int32_t { httpNone, httpWinINet, httpWinHttp, httpOpenSSL, httpIndy };
enum class TSSLXmlSignLib : std::int32_t { xsNone, xsXmlSec, xsMsXml, xsMsXmlCapicom, xsLibXml2 };
enum class TSSLType : std::int32_t { LT_all, LT_SSLv2, LT_SSLv3, LT_TLSv1, LT_TLSv1_1, LT_TLSv1_2, LT_TLSv1_3, LT_SSHv2 };

struct TConfiguracoesNFe {
  struct {
    bool AdicionarLiteral = false;
    bool EmissaoPathNFe = false;
    bool DownloadDFeSepararPorNome = false;
    std::string DownloadDFePathDownload;
    std::string PathEvento, PathInu, PathNFe, PathSalvar, PathSchemas;
    bool Salvar = false;
    bool SalvarApenasNFeProcessadas = false;
    bool SalvarEvento = false;
    bool SepararPorAno = true;
    bool SepararPorCNPJ = false;
    bool SepararPorDia = true;
    bool SepararPorIE = false;
    bool SepararPorMes = false;
    bool SepararPorModelo = false;
  } Arquivos;
  struct {
    bool CamposFatObrigatorios = true;
    std::string IdCSC, CSC;
    bool ExibirErroSchema = true;
    std::int32_t ForcarGerarTagRejeicao938 = 0;  // 0 never, 1 production, 2 homologation, 3 always
    std::int32_t FormaEmissao = 1;               // tpEmis 1..9
    std::string FormatoAlerta;
    TModeloDF ModeloDF = TModeloDF::moNFe;
    bool RetirarAcentos = true, RetirarEspacos = true, Salvar = true, ValidarDigest = true;
    std::string VersaoDF = "4.00";
    TSSLLib SSLLib = TSSLLib::libNone;
    TSSLCryptLib SSLCryptLib = TSSLCryptLib::cryNone;
    TSSLHttpLib SSLHttpLib = TSSLHttpLib::httpNone;
    TSSLXmlSignLib SSLXmlSignLib = TSSLXmlSignLib::xsNone;
  } Geral;
  struct {
    std::int32_t AguardarConsultaRet = 0;
    bool AjustaAguardaConsultaRet = false;
    TpAmb Ambiente = TpAmb::taHomologacao;
    std::int32_t IntervaloTentativas = 1000;
    std::string QuebradeLinha = "|";
    bool Salvar = false;
    std::int32_t Tentativas = 5;
    std::int32_t TimeOut = 5000;  // milliseconds
    std::string UF;
    bool Visualizar = false;
  } WebServices;
  struct {
    std::string DadosPFX;     // PKCS#12 bytes (TIPO 1)
    std::string NumeroSerie;  // serial of a certificate kept on the computer
    std::string Senha;        // never logged
    std::string ArquivoPFX;   // CT-e only: a file path (the service leaves it empty)
  } Certificados;
  TSSLType SSLType = TSSLType::LT_all;
};

struct TConfiguracaoDACTe {
  std::string PathPDF;
  bool ImprimirHoraSaida = false;
  std::string ImprimirHoraSaidaHora;
  std::string Logo;
  bool MostraPreview = true;
  std::string Sistema, Site, Usuario;
  std::int32_t TipoDACTE = 0;  // 0 portrait
  std::string FastFile, FastFileEvento;
};

}  // namespace tolvik
