/*
 * Holds every Config.ini key in one constant table indexed by TChaveIni and reads values through
 * ParametroIni and SecaoIni. A value read from a secret key is passed to RegistraSegredo before it
 * is returned. A compile-time check ties row i to enumerator i, so ChaveConfig is a direct index.
 * ValorConfig and InteiroConfig add the table's defaults on top of ParametroConfig. SecaoConfig
 * hands back whole sections, but only for sections that some row names.
 */
#include "host/Configuracao.h"

#include <algorithm>
#include <iterator>

#include "host/Ini.h"
#include "host/Log.h"
#include "host/TextoBasico.h"

namespace tolvik {
namespace {

// There must be one row per TChaveIni enumerator, in enumerator order. An enumerator added without
// its row at the same position fails the static_assert below.
constexpr TChaveConfig kChaves[] = {
    {chDadosDatabase, "DADOS", "Database", "", false},
    {chDadosUserName, "DADOS", "User_Name", "SYSDBA", false},
    {chDadosPassword, "DADOS", "Password", "", true},
    {chDadosPort, "DADOS", "Port", "", false},
    {chDadosCharacterSet, "DADOS", "CharacterSet", "WIN1252", false},
    {chDadosServerCharSet, "DADOS", "ServerCharSet", "win1252", false},
    {chXmlDatabase, "XML", "Database", "", false},
    {chXmlUserName, "XML", "User_Name", "SYSDBA", false},
    {chXmlPassword, "XML", "Password", "", true},
    {chXmlPort, "XML", "Port", "", false},
    {chXmlCharacterSet, "XML", "CharacterSet", "WIN1252", false},
    {chXmlServerCharSet, "XML", "ServerCharSet", "win1252", false},
    {chTempoVerificacao, "SERVICO_ARQUIVO", "TempoVerificacao", "600", false},
    {chTempoExecucao, "SERVICO_ARQUIVO", "TempoExecucao", "60", false},
    {chLogAtivo, "LOG", "LogAtivo", "1", false},
    {chEquipamento, "EQUIPAMENTO", "Equipamento", "", false},
    {chPastaUsuarioDocumentos, "EXECUCAO", "PastaUsuarioDocumentos", "", false},
    {chPastaUsuarioDownloads, "EXECUCAO", "PastaUsuarioDownloads", "", false},
    {chPastaRede, "EXECUCAO", "PastaRede", "/mnt/{host}/Exec/", false},
    {chInstalador, "EXECUCAO", "Instalador", "vInstall.exe", false},
    {chWebUrlBase, "WEBAPI", "UrlBase", "", false},
    {chWebToken, "WEBAPI", "Token", "", true},
    {chWebChave, "WEBAPI", "Chave", "wuxtel8364", true},
    {chWebUrlDownload, "WEBAPI", "UrlDownload", "https://arquivos.tolvik.com.br/sistema/", false},
    {chWebLimiteDownloadMB, "WEBAPI", "LimiteDownloadMB", "512", false},
    {chWhatsappUrlBase, "WHATSAPP", "UrlBase", "", false},
    {chWhatsappLimiteArquivoMB, "WHATSAPP", "LimiteArquivoMB", "16", false},
    {chWhatsappPastasArquivos, "WHATSAPP", "PastasArquivos", "", false},
    {chOneDatabase, "ONE", "Database", "", false},
    {chOneUserName, "ONE", "User_Name", "SYSDBA", false},
    {chOnePassword, "ONE", "Password", "", true},
    {chEmailArquivoCA, "EMAIL", "ArquivoCA", "", false},
    {chEmailPadraoHost, "EMAIL_PADRAO", "Host", "", false},
    {chEmailPadraoPorta, "EMAIL_PADRAO", "Porta", "465", false},
    {chEmailPadraoUsuario, "EMAIL_PADRAO", "Usuario", "", false},
    {chEmailPadraoSenha, "EMAIL_PADRAO", "Senha", "", true},
    {chEmailPadraoRemetente, "EMAIL_PADRAO", "Remetente", "", false},
    {chDfeUrlProducao, "DFE", "UrlProducao", "https://www1.nfe.fazenda.gov.br/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx", false},
    {chDfeUrlHomologacao, "DFE", "UrlHomologacao", "https://hom1.nfe.fazenda.gov.br/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx", false},
    {chDfeArquivoCA, "DFE", "ArquivoCA", "", false},
    {chDfePastaCertificados, "DFE", "PastaCertificados", "", false},
    {chBackupTempoLimiteMinutos, "BACKUP", "TempoLimiteMinutos", "240", false},
    {chBackupCompactador, "BACKUP", "Compactador", "/usr/bin/zip", false},
    {chBackupVerifica, "BACKUP", "Verifica", "1", false},
    {chCentralUrl, "CENTRAL", "Url", "", false},
    {chCentralPorta, "CENTRAL", "Porta", "299", false},
    {chCentralUsuario, "CENTRAL", "Usuario", "", false},
    {chCentralSenha, "CENTRAL", "Senha", "", true},
    {chServicoTodosOsTipos, "SERVICO_ARQUIVO", "TodosOsTipos", "0", false},
};

constexpr bool EmOrdem() {
  for (std::size_t i = 0; i < std::size(kChaves); ++i)
    if (static_cast<std::size_t>(kChaves[i].Id) != i) return false;
  return true;
}
// Comparing the size with the last enumerator plus one catches a missing trailing row, which
// EmOrdem alone would not.
static_assert(EmOrdem() && std::size(kChaves) == chServicoTodosOsTipos + 1, "one row per TChaveIni, in order");

// The value is taken and returned so a read can be wrapped in one expression. Registration happens
// before the value leaves this file, so no caller can log it first.
std::string Registrado(const TChaveConfig& c, std::string valor) {
  if (c.Secreta) RegistraSegredo(valor);
  return valor;
}

}  // namespace

std::span<const TChaveConfig> ChavesConfig() { return kChaves; }

const TChaveConfig& ChaveConfig(TChaveIni FChave) {
  const auto i = static_cast<std::size_t>(FChave);
  // An id outside the table falls back to row 0 instead of reading past the end.
  return i < std::size(kChaves) ? kChaves[i] : kChaves[0];
}

std::string ParametroConfig(TChaveIni FChave) {
  const TChaveConfig& c = ChaveConfig(FChave);
  return Registrado(c, ParametroIni(std::string(c.Secao), std::string(c.Chave)));
}

std::string ParametroConfig(TChaveIni FChave, const std::string& FGravar) {
  const TChaveConfig& c = ChaveConfig(FChave);
  // ParametroIni is called with FCriar true, so a missing key is written with FGravar. What
  // ParametroIni returns for that call is registered if the key is secret.
  return Registrado(c, ParametroIni(std::string(c.Secao), std::string(c.Chave), FGravar, true));
}

std::string ValorConfig(TChaveIni FChave) {
  const TChaveConfig& c = ChaveConfig(FChave);
  std::string v = ParametroConfig(FChave);
  // Blank means empty after trimming, so "   " also takes the default. The default of a secret key
  // is registered too, because it is returned like a read value.
  return AparaVista(v).empty() ? Registrado(c, std::string(c.Padrao)) : v;
}

// For a row whose default is "", this is StrToIntDef's fallback of 0, e.g. chDadosPort.
std::int64_t InteiroPadraoConfig(TChaveIni FChave) { return StrToIntDef(std::string(ChaveConfig(FChave).Padrao), 0); }

std::int64_t InteiroConfig(TChaveIni FChave) {
  // Reads the raw value, not ValorConfig. The table default is passed as StrToIntDef's fallback,
  // e.g. TempoExecucao "abc" gives 60.
  return StrToIntDef(ParametroConfig(FChave), InteiroPadraoConfig(FChave));
}

std::vector<std::pair<std::string, std::string>> SecaoConfig(std::string_view FSecao) {
  const auto daSecao = [&](const TChaveConfig& c) { return IguaisSemCaixa(c.Secao, FSecao); };
  // A section that no row names returns nothing without touching the file.
  if (std::none_of(std::begin(kChaves), std::end(kChaves), daSecao)) return {};
  auto r = SecaoIni(std::string(FSecao));
  // Only keys that match a row of this section, ignoring case, are registered as secrets. Extra
  // driver keys are returned unregistered. Registrado's result is discarded because only the
  // registration matters.
  for (const auto& [chave, valor] : r)
    for (const TChaveConfig& c : kChaves)
      if (daSecao(c) && IguaisSemCaixa(c.Chave, chave)) Registrado(c, valor);
  return r;
}

}  // namespace tolvik
