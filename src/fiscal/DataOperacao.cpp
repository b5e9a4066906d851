/*
 * Builds the fiscal-document settings (NFe, NFCe, CTe and their printed forms) from configuration
 * tables, program parameters and the chosen emitter's certificate. Each Configura method first
 * loads the emitter row into cdsViewOperEmitente through EscolheEmitente or CarregaEmitente, then
 * loads the certificate keyed by that row's ID_PESSOA. It then fills a working copy or the live
 * settings object. Folder paths are built from the emitter name through NomePastaSeguro, so a
 * missing or hostile name still gives one valid folder. Values read from the database go through
 * Codigo, VersaoDF, Ambiente or Ordinal, which throw on anything outside the accepted set rather
 * than defaulting.
 */
#include "fiscal/DataOperacao.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "data/Sql.h"
#include "host/DataHora.h"
#include "host/Log.h"
#include "host/Pastas.h"
#include "host/TextoBasico.h"
#include "host/Texto.h"
#include "platform/Arquivos.h"

namespace tolvik {

namespace {

// A code of the published layout, from its text, within [minimo, maximo]; anything else is a
// failure (never a silent default).
std::int32_t Codigo(const std::string& FTexto, std::int32_t minimo, std::int32_t maximo, const char* oQue) {
  // Trimming first lets padded column text such as " 1 " pass. The two-character limit then
  // rejects inputs like "007" even though their number is in range.
  const std::string t = Apara(FTexto);
  // Empty or non-numeric text becomes -1. That is below every minimum used here (0 or 1), so it
  // always fails the range check.
  const std::int64_t v = t.empty() ? -1 : StrToIntDef(t, -1);
  if (t.size() > 2 || v < minimo || v > maximo) throw std::runtime_error(std::string(oQue) + " desconhecido: " + FTexto);
  return static_cast<std::int32_t>(v);
}

// Accepts only the codes 1 and 2, taken from trimmed text.
TpAmb Ambiente(const std::string& FTexto) {
  return static_cast<TpAmb>(Codigo(FTexto, 1, 2, "Ambiente"));
}

// Compares the text exactly, with no trimming, so "4.0" or " 4.00" throws while "4.00" is returned
// unchanged.
std::string VersaoDF(const std::string& FTexto) {
  for (const char* v : {"2.00", "3.00", "3.10", "4.00"})
    if (FTexto == v) return FTexto;
  throw std::runtime_error("Versão do documento desconhecida: " + FTexto);
}

// Reads a numeric column as an enum ordinal in [0, maximo]. An empty dataset yields 0, so with no
// certificate row every SSL setting becomes ordinal 0 instead of failing.
template <class E>
E Ordinal(const TDataSet& ds, const std::string& campo, std::int32_t maximo) {
  const std::int64_t v = ds.IsEmpty() ? 0 : ds.AsInteger(campo);
  if (v < 0 || v > maximo) throw std::runtime_error("Valor de " + campo + " desconhecido: " + std::to_string(v));
  return static_cast<E>(v);
}

// Any nonzero value counts as true, so both 1 and -1 enable the option.
bool Diferente0(const TDataSet& ds, const std::string& campo) { return ds.AsInteger(campo) != 0; }

}  // namespace

// Turns an emitter name into a single path component. Example: "Loja/Centro. " becomes
// "Loja_Centro." after replacement, "Loja_Centro." after trimming, then "Loja_Centro" after
// trailing dots and spaces are stripped.
std::string NomePastaSeguro(const std::string& FNome) {
  std::string r;
  for (char c : FNome) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Separators, control bytes and characters reserved in file names are replaced one for one, so
    // the length is kept and no separator can add a directory level.
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
        c == '>' || c == '|')
      r += '_';
    else
      r += c;
  }
  r = Apara(r);
  while (!r.empty() && (r.back() == '.' || r.back() == ' ')) r.pop_back();
  // An empty or dot-only result falls back to a fixed folder name, so callers always get a usable
  // path component.
  if (r.empty() || r == "." || r == "..") r = "Emitente";
  return r;
}

// Registers every query/dataset pair with the base module before any of them is configured. The
// initial SQL is replaced by each Configura method through Consulta.
TDataOperacao::TDataOperacao() : TDataModuloBase("DataOperacao", FormaErro::Igual) {
  for (TComponente* c : std::initializer_list<TComponente*>{
           &qryConfigNFe, &cdsConfigNFe, &qryConfigNFC, &cdsConfigNFC, &qryConfigNFCe, &cdsConfigNFCe,
           &qryCertificado, &cdsCertificado, &qryViewOperEmitente, &cdsViewOperEmitente, &qryNFe, &cdsNFe,
           &qryNFCe, &cdsNFCe, &qryMDe, &cdsMDe, &qryMDeEvento, &cdsMDeEvento})
    Registra(*c);
  qryConfigNFe.SQL = "SELECT * FROM SYSTEM_CONFIG_NFE      WHERE ID_CONFIGNFE = 1;";
  qryConfigNFC.SQL = "SELECT * FROM SYSTEM_CONFIG_NFCOMPRA WHERE ID_CONFIGNFC = 1;";
  qryConfigNFCe.SQL = "SELECT * FROM CONFIG_NFCE      WHERE ID_CONFIGNFCE = 1;";
  qryCertificado.SQL = "SELECT * FROM CONFIG_CERTIFICADO;";
  qryViewOperEmitente.SQL = "SELECT * FROM VIEW_DADOS_PESSOA_NF WHERE ID_PESSOA = 1;";
  // The -1 key is only an initial placeholder. ConfiguraNFe and ConfiguraNFCe never reopen these
  // two datasets.
  qryNFe.SQL = "SELECT * FROM NFE WHERE ID_NFE = -1;";
  qryNFCe.SQL = "SELECT * FROM NFCE WHERE ID_NFCE = -1;";
  qryMDe.SQL = "SELECT * FROM NFCOMPRA_MANIFESTO";
  qryMDeEvento.SQL = "SELECT * FROM NFCOMPRA_MANIFESTO_EVENTO";
  // Each client dataset gets its rows from the query assigned as its Provider, so the pairs must
  // stay matched.
  cdsConfigNFe.Provider = &qryConfigNFe;
  cdsConfigNFC.Provider = &qryConfigNFC;
  cdsConfigNFCe.Provider = &qryConfigNFCe;
  cdsCertificado.Provider = &qryCertificado;
  cdsViewOperEmitente.Provider = &qryViewOperEmitente;
  cdsNFe.Provider = &qryNFe;
  cdsNFCe.Provider = &qryNFCe;
  cdsMDe.Provider = &qryMDe;
  // The MDe datasets declare their key fields here, which the others do not.
  cdsMDe.CamposChave = {"ID_NFCMANIFESTO"};
  cdsMDeEvento.Provider = &qryMDeEvento;
  cdsMDeEvento.CamposChave = {"ID_NFCMANIFESTOEVENTO"};
}

// Uses the error_code overload of remove, so a missing or locked temporary file cannot throw out
// of the destructor.
TDataOperacao::~TDataOperacao() {
  if (!FArquivoTemporario.empty()) {
    std::error_code ec;
    std::filesystem::remove(FArquivoTemporario, ec);
  }
}

// Reads XNOME from the current row, so callers must position cdsViewOperEmitente first. An
// inactive or empty dataset gives the fallback folder name.
std::string TDataOperacao::PastaEmitente() const {
  const std::string nome = cdsViewOperEmitente.Active() && !cdsViewOperEmitente.IsEmpty()
                               ? cdsViewOperEmitente.AsString("XNOME")
                               : std::string();
  return NomePastaSeguro(nome);
}

// Replaces the emitter dataset's contents with the one person's row and throws, rather than
// returning false, when the query cannot be opened.
void TDataOperacao::CarregaEmitente(std::int32_t FIdPessoa) {
  if (!Consulta(cdsViewOperEmitente, qryViewOperEmitente,
                "SELECT * FROM VIEW_DADOS_PESSOA_NF WHERE ID_PESSOA = " + SqlInt(FIdPessoa) + ";"))
    throw std::runtime_error("Não foi possível abrir os dados do emitente");
}

// Starts from the company's own emitter, then runs FSqlEmitente, whose first column of the first
// row is the emitter chosen for the document. If that query fails or returns nothing, the company
// emitter stays loaded.
void TDataOperacao::EscolheEmitente(const std::string& FSqlEmitente, std::int32_t) {
  if (!Preparado()) throw std::runtime_error("Módulo não preparado");
  CarregaEmitente(FDataBase->Empresa().Identificador);
  if (FDataBase->ConsultaAux(FSqlEmitente) && !FDataBase->qryAux.IsEmpty()) {
    const std::int64_t id = FDataBase->qryAux.Valor(0).AsInteger(0);
    bool presente = false;
    // The scan checks every row, not just the current one, before deciding whether a reload is
    // needed.
    for (cdsViewOperEmitente.First(); !cdsViewOperEmitente.Eof(); cdsViewOperEmitente.Next())
      if (cdsViewOperEmitente.AsInteger("ID_PESSOA") == id) presente = true;
    // Rewinds after the scan so that PastaEmitente, CarregaCertificado and the UF reads all see
    // the first row.
    cdsViewOperEmitente.First();
    // Only positive ids trigger a reload. An id of 0 or less keeps the company emitter.
    if (id > 0 && !presente) CarregaEmitente(static_cast<std::int32_t>(id));
  }
}

void TDataOperacao::CarregaCertificado() {
  // Keys the certificate by the current emitter row. With no emitter row the query asks for
  // ID_EMITENTE 0.
  const std::int64_t id = cdsViewOperEmitente.IsEmpty() ? 0 : cdsViewOperEmitente.AsInteger("ID_PESSOA");
  if (!Consulta(cdsCertificado, qryCertificado,
                "SELECT * FROM CONFIG_CERTIFICADO WHERE ID_EMITENTE = " + SqlInt(id) + ";"))
    throw std::runtime_error("Não foi possível abrir o certificado do emitente");
}

bool TDataOperacao::ConfiguraNFe(std::int32_t FID_NFE, std::int32_t FTpDocto) {
  LogBlock log("ConfiguraNFe", {.erro = FormaErro::Igual, .fecha = false});
  const bool r = log.guard([&] {
    log.passo("Verifica", "Dados do emitente da operação");
    // FTpDocto 2 picks the purchase-note table and adds a "Terceiros/" subfolder. Any other value
    // uses the NFE table. COALESCE falls back to person 1 when the document has no operation or
    // the operation has no emitter.
    const std::string chave = SqlInt(FID_NFE);
    const std::string sql =
        FTpDocto == 2
            ? "SELECT emt.ID_PESSOA FROM EMITENTES emt WHERE emt.ID_PESSOA = COALESCE((SELECT opr.ID_EMITENTE FROM "
              "NFCOMPRA doc LEFT JOIN OPERACAO opr ON opr.ID_OPERACAO = doc.ID_OPERACAO WHERE doc.ID_NFCOMPRA = " +
                  chave + "),1);"
            : "SELECT emt.ID_PESSOA FROM EMITENTES emt WHERE emt.ID_PESSOA = COALESCE((SELECT opr.ID_EMITENTE FROM "
              "NFE      doc LEFT JOIN OPERACAO opr ON opr.ID_OPERACAO = doc.ID_OPERACAO WHERE doc.ID_NFE      = " +
                  chave + "),1);";
    EscolheEmitente(sql, FID_NFE);
    std::string pasta = PastaUsuarioDocumentos() + PastaEmitente() + "/";
    if (FTpDocto == 2) pasta += "Terceiros/";

    log.passo("Verifica", "Dados de configuração de NFe/NFCompra");
    // Both configuration tables must return a row. Otherwise the lambda returns false before
    // anything in NFe is touched.
    if (!Consulta(cdsConfigNFe, qryConfigNFe, "SELECT * FROM SYSTEM_CONFIG_NFE      WHERE ID_CONFIGNFE = 1;") ||
        cdsConfigNFe.IsEmpty())
      return false;
    if (!Consulta(cdsConfigNFC, qryConfigNFC, "SELECT * FROM SYSTEM_CONFIG_NFCOMPRA WHERE ID_CONFIGNFC = 1;") ||
        cdsConfigNFC.IsEmpty())
      return false;

    log.passo("Verifica", "Dados do certificado do emitente");
    CarregaCertificado();

    // Every value is computed before the first is applied: a failure changes nothing.
    TConfiguracoesNFe c = NFe;
    TDataAux& db = *FDataBase;
    // Reads a program parameter with the given default, for example NFeWebServTentativas falls
    // back to 3.
    auto par = [&](const char* nome, const TVariant& padrao) { return db.Parametro(nome, padrao); };

    log.passo("Prepara", "Configuração de arquivos");
    c.Arquivos.AdicionarLiteral = true;
    c.Arquivos.EmissaoPathNFe = true;
    c.Arquivos.DownloadDFeSepararPorNome = false;
    // All output kinds share one folder under the user's documents, unlike NFCe and CTe, which
    // write under the program folder.
    c.Arquivos.DownloadDFePathDownload = pasta;
    c.Arquivos.PathEvento = pasta;
    c.Arquivos.PathInu = pasta;
    c.Arquivos.PathNFe = pasta;
    c.Arquivos.PathSalvar = pasta;
    c.Arquivos.PathSchemas = PastaExec() + "Schemas/NFe";
    c.Arquivos.Salvar = true;
    c.Arquivos.SalvarApenasNFeProcessadas = par("NFeArqSalvarApenasNFeProc", TVariant(false)).AsBoolean();
    c.Arquivos.SalvarEvento = par("NFeArqSalvarEvento", TVariant(true)).AsBoolean();
    c.Arquivos.SepararPorAno = par("NFeArqSepararPorAno", TVariant(true)).AsBoolean();
    c.Arquivos.SepararPorCNPJ = par("NFeArqSepararPorCNPJ", TVariant(false)).AsBoolean();
    c.Arquivos.SepararPorDia = par("NFeArqSepararPorDia", TVariant(true)).AsBoolean();
    c.Arquivos.SepararPorIE = par("NFeArqSepararPorIE", TVariant(false)).AsBoolean();
    c.Arquivos.SepararPorMes = par("NFeArqSepararPorMes", TVariant(true)).AsBoolean();
    c.Arquivos.SepararPorModelo = par("NFeArqSepararPorModelo", TVariant(false)).AsBoolean();

    log.passo("Prepara", "Configuração geral");
    c.Geral.CamposFatObrigatorios = par("NFeCamposFatObrigatorios", TVariant(true)).AsBoolean();
    c.Geral.CSC.clear();
    c.Geral.ExibirErroSchema = Diferente0(cdsConfigNFe, "GERAL_EXIB_ERRO_SCHEMA");
    c.Geral.ForcarGerarTagRejeicao938 =
        Codigo(par("NFeGeralForcarGerarTagRejeicao938", TVariant("0")).AsString(), 0, 3, "Forçar tag de rejeição 938");
    c.Geral.FormaEmissao = Codigo(cdsConfigNFe.AsString("GERAL_TIPO_EMISSAO"), 1, 9, "Tipo de emissão");
    c.Geral.FormatoAlerta = "%DESCRICAO%\r\n%MSG%.";
    c.Geral.ModeloDF = TModeloDF::moNFe;
    c.Geral.RetirarAcentos = c.Geral.RetirarEspacos = true;
    c.Geral.Salvar = c.Geral.ValidarDigest = false;
    // A parameter holding any version text other than the four accepted strings makes the whole
    // configuration throw.
    c.Geral.VersaoDF = VersaoDF(par("NFeVersaoDF", TVariant("4.00")).AsString());
    // Each ordinal is range-checked against its own maximum, so an out-of-range stored value
    // throws instead of producing an invalid enum.
    c.Geral.SSLLib = Ordinal<TSSLLib>(cdsCertificado, "SSLLIB", 5);
    c.Geral.SSLCryptLib = Ordinal<TSSLCryptLib>(cdsCertificado, "CRYPTLIB", 3);
    c.Geral.SSLHttpLib = Ordinal<TSSLHttpLib>(cdsCertificado, "HTTPLIB", 4);
    c.Geral.SSLXmlSignLib = Ordinal<TSSLXmlSignLib>(cdsCertificado, "SSLXMLSIGNLIB", 4);

    log.passo("Prepara", "Configuração de webservices");
    c.WebServices.AguardarConsultaRet = 100;
    c.WebServices.AjustaAguardaConsultaRet = Diferente0(cdsConfigNFe, "WS_AJUSTA_AGUARDA_RET");
    c.WebServices.Ambiente = Ambiente(cdsConfigNFe.AsString("WS_AMBIENTE"));
    // The default appears twice: once when the parameter is absent and once when its value cannot
    // be read as an integer.
    c.WebServices.IntervaloTentativas = static_cast<std::int32_t>(par("NFeWebServIntervalo", TVariant(100)).AsInteger(100));
    c.WebServices.QuebradeLinha = "|";
    c.WebServices.Salvar = false;
    c.WebServices.Tentativas = static_cast<std::int32_t>(par("NFeWebServTentativas", TVariant(3)).AsInteger(3));
    c.WebServices.TimeOut = static_cast<std::int32_t>(par("NFeWebServTimeOut", TVariant(1000)).AsInteger(1000));
    // The state of the web services is the emitter's, not a fixed one.
    c.WebServices.UF = cdsViewOperEmitente.IsEmpty() ? std::string() : Apara(cdsViewOperEmitente.AsString("UF"));
    c.WebServices.Visualizar = Diferente0(cdsConfigNFe, "WS_VISUALIZAR");

    log.passo("Prepara", "Configuração de SSL");
    c.SSLType = Ordinal<TSSLType>(cdsCertificado, "SSLTYPE", 7);
    // The working copy is committed only here. The certificate fields are applied to NFe
    // afterward, directly on the committed object.
    NFe = std::move(c);

    log.passo("Prepara", "Configuração de certificado");
    // With no certificate row, the certificate fields from the previous configuration are left in
    // NFe.
    if (!cdsCertificado.IsEmpty()) ConfiguraNFeCertificado();
    log.aviso("\"ConfiguraNFe\" executado com sucesso");
    return true;
  });
  // Runs after the guarded block whatever its result, marking the end of this configuration in the
  // log.
  AdicionaLog("--");
  return r;
}

bool TDataOperacao::ConfiguraNFCe(std::int32_t FID_NFCE) {
  if (!Preparado()) throw std::runtime_error("Módulo não preparado");
  // Unlike ConfiguraNFe, the NFCe configuration row is checked before the emitter is chosen, and
  // no log steps are recorded.
  if (!Consulta(cdsConfigNFCe, qryConfigNFCe, "SELECT * FROM CONFIG_NFCE WHERE ID_CONFIGNFCE = 1;") ||
      cdsConfigNFCe.IsEmpty())
    return false;
  EscolheEmitente(
      "SELECT emt.ID_PESSOA FROM EMITENTES emt WHERE emt.ID_PESSOA = COALESCE((SELECT opr.ID_EMITENTE FROM NFCE doc "
      "LEFT JOIN OPERACAO opr ON opr.ID_OPERACAO = doc.ID_OPERACAO WHERE doc.ID_NFCE = " +
          SqlInt(FID_NFCE) + "),1);",
      FID_NFCE);
  CarregaCertificado();
  // Fields not set below (SepararPorAno, SepararPorDia, SepararPorIE, DownloadDFePathDownload)
  // keep whatever the previous NFe or NFCe configuration left in NFe.
  TConfiguracoesNFe c = NFe;
  TDataAux& db = *FDataBase;
  // Files go under the program folder, per emitter. For example, an emitter named "Loja" saves
  // events to Arquivos/Loja/NFCe/Event.
  const std::string base = PastaExec() + "Arquivos/" + PastaEmitente() + "/NFCe/";
  c.Arquivos.AdicionarLiteral = false;
  c.Arquivos.EmissaoPathNFe = false;
  c.Arquivos.DownloadDFeSepararPorNome = false;
  c.Arquivos.PathEvento = base + "Event";
  c.Arquivos.PathInu = base + "Inu";
  c.Arquivos.PathNFe = base + "NFCe";
  c.Arquivos.PathSalvar = base + "EnvResp";
  c.Arquivos.PathSchemas = PastaExec() + "Schemas/NFe";
  c.Arquivos.Salvar = true;
  c.Arquivos.SalvarApenasNFeProcessadas = false;
  c.Arquivos.SalvarEvento = true;
  c.Arquivos.SepararPorCNPJ = false;
  c.Arquivos.SepararPorMes = false;
  c.Arquivos.SepararPorModelo = false;
  c.Geral.CamposFatObrigatorios = false;
  c.Geral.IdCSC = cdsConfigNFCe.AsString("IDCSC");
  c.Geral.CSC = cdsConfigNFCe.AsString("CSC");
  c.Geral.ExibirErroSchema = false;
  // The emission type comes from a parameter with default "1", not from the configuration row as
  // in ConfiguraNFe.
  c.Geral.FormaEmissao = Codigo(db.Parametro("NFCeTpEmissao", TVariant("1")).AsString(), 1, 9, "Tipo de emissão");
  c.Geral.FormatoAlerta = "%DESCRICAO%\r\n%MSG%.";
  c.Geral.ModeloDF = TModeloDF::moNFCe;
  c.Geral.RetirarAcentos = c.Geral.RetirarEspacos = true;
  c.Geral.Salvar = c.Geral.ValidarDigest = false;
  c.Geral.VersaoDF = VersaoDF(db.Parametro("NFeVersaoDF", TVariant("4.00")).AsString());
  c.Geral.SSLLib = Ordinal<TSSLLib>(cdsCertificado, "SSLLIB", 5);
  c.Geral.SSLCryptLib = Ordinal<TSSLCryptLib>(cdsCertificado, "CRYPTLIB", 3);
  c.Geral.SSLHttpLib = Ordinal<TSSLHttpLib>(cdsCertificado, "HTTPLIB", 4);
  c.Geral.SSLXmlSignLib = Ordinal<TSSLXmlSignLib>(cdsCertificado, "SSLXMLSIGNLIB", 4);
  c.WebServices.AguardarConsultaRet = 100;
  c.WebServices.AjustaAguardaConsultaRet = false;
  c.WebServices.Ambiente = Ambiente(cdsConfigNFCe.AsString("AMBIENTE"));
  c.WebServices.IntervaloTentativas =
      static_cast<std::int32_t>(db.Parametro("NFCeWebServIntervalo", TVariant(1000)).AsInteger(1000));
  c.WebServices.QuebradeLinha = "|";
  c.WebServices.Salvar = false;
  c.WebServices.Tentativas = static_cast<std::int32_t>(db.Parametro("NFCeWebServTentativas", TVariant(3)).AsInteger(3));
  c.WebServices.TimeOut = static_cast<std::int32_t>(db.Parametro("NFCeWebServTimeOut", TVariant(10000)).AsInteger(10000));
  c.WebServices.UF = cdsViewOperEmitente.IsEmpty() ? std::string() : Apara(cdsViewOperEmitente.AsString("UF"));
  c.WebServices.Visualizar = false;
  c.SSLType = Ordinal<TSSLType>(cdsCertificado, "SSLTYPE", 7);
  NFe = std::move(c);
  if (!cdsCertificado.IsEmpty()) ConfiguraNFeCertificado();
  return true;
}

// TIPO 1 selects the PFX contents stored in the row, and a null blob becomes empty. Any other TIPO
// uses the serial number. Whichever of the two is not set keeps its previous value.
void TDataOperacao::ConfiguraNFeCertificado() {
  if (!cdsCertificado.Active() || cdsCertificado.IsEmpty()) return;
  if (cdsCertificado.AsInteger("TIPO") == 1) {
    const TVariant& pfx = cdsCertificado.Valor("ARQUIVO_PFX");
    NFe.Certificados.DadosPFX = pfx.IsNull() ? std::string() : pfx.AsString();
  } else {
    NFe.Certificados.NumeroSerie = cdsCertificado.AsString("NUMERO_SERIE");
  }
  NFe.Certificados.Senha = cdsCertificado.AsString("SENHA");
  // The password is handed to RegistraSegredo each time it is loaded.
  RegistraSegredo(NFe.Certificados.Senha);
}

bool TDataOperacao::ConfiguraDANFe() {
  if (!Preparado()) throw std::runtime_error("Módulo não preparado");
  if (!Consulta(cdsConfigNFe, qryConfigNFe, "SELECT * FROM SYSTEM_CONFIG_NFE WHERE ID_CONFIGNFE = 1;") ||
      cdsConfigNFe.IsEmpty())
    return false;
  // Works on a copy that is committed only at the end, so a throw from Codigo or from writing the
  // logo leaves DANFe as it was.
  TConfiguracaoDANFe d = DANFe;
  TDataAux& db = *FDataBase;
  const TDataSet& cfg = cdsConfigNFe;
  const std::string pastaEmitente = PastaExec() + "Arquivos/" + PastaEmitente() + "/";
  d.ChaveTributos = cfg.AsString("DANFE_CHAVE_TRIB");
  d.Email = cfg.AsString("DANFE_EMAIL");
  d.EspessuraBorda = static_cast<std::int32_t>(cfg.AsInteger("DANFE_ESPESSURA_BORDA"));
  d.ExibeCampoFatura = Diferente0(cfg, "DANFE_EXIB_FATURA");
  d.ExpandirDadosAdicionaisAuto = Diferente0(cfg, "DANFE_EXPAND_DADOSADD");
  d.FastFile = PastaExec() + "Reports/" + db.Parametro("NFeDANFeReport", TVariant("DANFeRetratoNovo")).AsString() + ".fr3";
  d.FastFileEvento = PastaExec() + "Reports/" + db.Parametro("NFeEventoReport", TVariant("EVENTOS")).AsString() + ".fr3";
  d.FormularioContinuo = Diferente0(cfg, "DANFE_FORM_CONTINUO");
  d.MarcaDaguaMSG = cfg.AsString("DANFE_MARCADAGUA");
  d.MargemDireita = cfg.AsFloat("DANFE_MARG_DIREITA");
  d.MargemEsquerda = cfg.AsFloat("DANFE_MARG_ESQUERDA");
  d.MargemInferior = cfg.AsFloat("DANFE_MARG_INFERIOR");
  d.MargemSuperior = cfg.AsFloat("DANFE_MARG_SUPERIOR");
  d.MostraPreview = Diferente0(cfg, "DANFE_MOSTRAR_PREVIEW");
  d.MostraStatus = Diferente0(cfg, "DANFE_MOSTRAR_STATUS");
  d.NumCopias = static_cast<std::int32_t>(cfg.AsInteger("DANFE_NUM_COPIAS"));
  d.PathPDF = pastaEmitente + "NFe/PDF";
  const std::int64_t canhoto = cfg.AsInteger("DANFE_POS_CANHOTO");
  // Only 0 and 1 are mapped. Any other stored value leaves PosCanhoto as it was in the previous
  // DANFe.
  if (canhoto == 0) d.PosCanhoto = TPosCanhoto::prCabecalho;
  else if (canhoto == 1) d.PosCanhoto = TPosCanhoto::prRodape;
  d.Sistema = db.Parametro("DANFeSistema", TVariant("Tolvik - Brevanto")).AsString();
  d.Site.clear();
  // DANFE_TIPO must be a code from 0 to 5 and DANFE_TRIB_TIPO one from 0 to 2. Anything else
  // throws.
  d.TipoDANFE = static_cast<TTipoDANFE>(Codigo(cfg.AsString("DANFE_TIPO"), 0, 5, "Tipo de DANFE"));
  d.TributosPercentual =
      static_cast<TTributosPercentual>(Codigo(cfg.AsString("DANFE_TRIB_TIPO"), 0, 2, "Tipo de percentual de tributos"));
  d.TributosPercentualPersonalizado = cfg.AsFloat("DANFE_TRIB_PERCENT");
  d.Usuario = "SERVIDOR";
  // The logo always comes from person 1.
  if (db.ConsultaAux("SELECT LOGO_NFE FROM EMITENTES WHERE ID_PESSOA = 1;") && !db.qryAux.IsEmpty() &&
      !db.qryAux.IsNull("LOGO_NFE")) {
    const std::string pastaLogo = pastaEmitente + "Logo/";
    // This overload of create_directories throws on failure, which also leaves DANFe unchanged.
    std::filesystem::create_directories(pastaLogo);
    const std::string arquivo = pastaLogo + "LogoDANFe.bmp";
    // The blob is written through SubstituiAtomico with mode 0644. A returned error code becomes
    // an exception naming the file.
    if (std::error_code ec = platform::SubstituiAtomico(arquivo, db.qryAux.AsString("LOGO_NFE"), 0644))
      throw std::runtime_error("Não foi possível gravar " + arquivo + ": " + ec.message());
    d.Logo = arquivo;
  }
  DANFe = std::move(d);
  return true;
}

bool TDataOperacao::ConfiguraDANFCe() {
  // The results of ConfiguraDANFe and of Consulta are ignored, and this method always returns
  // true. ConfiguraDANFe can still throw when the module is not prepared.
  ConfiguraDANFe();
  Consulta(cdsConfigNFCe, qryConfigNFCe, "SELECT * FROM CONFIG_NFCE WHERE ID_CONFIGNFCE = 1;");
  // Overrides the NFe form type and reports, so ConfiguraDANFe must run first or its values would
  // overwrite these.
  DANFe.TipoDANFE = TTipoDANFE::tiNFCe;
  DANFe.FastFile =
      PastaExec() + "Reports/" + FDataBase->Parametro("NFCeDANFCeReport", TVariant("DANFeNFCe")).AsString() + ".fr3";
  const std::string logo = PastaExec() + "Arquivos/" + PastaEmitente() + "/Logo/LogoDANFCe.bmp";
  // The NFCe logo is used only if the file already exists. Otherwise the logo set by
  // ConfiguraDANFe, if any, stays.
  if (ExisteArquivo(logo)) DANFe.Logo = logo;
  DANFe.FastFileEvento = PastaExec() + "Reports/EVENTOS.fr3";
  DANFe.ImprimeNomeFantasia = false;
  return true;
}

bool TDataOperacao::ConfiguraCTe() {
  if (!Preparado()) throw std::runtime_error("Módulo não preparado");
  // Writes straight into CTe rather than into a copy. Paths set before CarregaCertificado stay
  // changed if that call throws.
  if (!Consulta(cdsConfigNFe, qryConfigNFe, "SELECT * FROM system_config_nfe WHERE ID_CONFIGNFE = 1;") ||
      cdsConfigNFe.IsEmpty())
    return false;
  // Always uses the company's own emitter, with no per-document choice.
  CarregaEmitente(FDataBase->Empresa().Identificador);
  const std::string base = PastaExec() + "Arquivos/" + PastaEmitente() + "/CTe/";
  CTe.Arquivos.AdicionarLiteral = false;
  CTe.Arquivos.EmissaoPathNFe = true;
  CTe.Arquivos.PathInu = base + "Inu";
  CTe.Arquivos.PathNFe = base + "CTe";
  CTe.Arquivos.PathSalvar = base + "EnvResp";
  CTe.Arquivos.PathSchemas = PastaExec() + "Schemas/CTe";
  CTe.Arquivos.Salvar = true;
  CTe.Arquivos.PathEvento = base;
  CarregaCertificado();
  if (!cdsCertificado.IsEmpty()) {
    // The certificate is used from memory; it is never saved beside the program.
    if (cdsCertificado.AsInteger("TIPO") == 1) {
      const TVariant& pfx = cdsCertificado.Valor("ARQUIVO_PFX");
      CTe.Certificados.DadosPFX = pfx.IsNull() ? std::string() : pfx.AsString();
    }
    CTe.Certificados.ArquivoPFX.clear();
    // The serial number and password are set for both certificate types. The PFX contents are
    // replaced only for TIPO 1, and the file path is cleared.
    CTe.Certificados.NumeroSerie = cdsCertificado.AsString("NUMERO_SERIE");
    CTe.Certificados.Senha = cdsCertificado.AsString("SENHA");
    RegistraSegredo(CTe.Certificados.Senha);
  }
  CTe.Geral.FormaEmissao = 1;
  CTe.Geral.Salvar = true;
  // The environment is always production, whatever the configuration table holds.
  CTe.WebServices.Ambiente = TpAmb::taProducao;
  CTe.WebServices.AguardarConsultaRet = 0;
  CTe.WebServices.AjustaAguardaConsultaRet = false;
  CTe.WebServices.IntervaloTentativas = 0;
  CTe.WebServices.TimeOut = 10000;
  CTe.WebServices.Tentativas = 5;
  CTe.WebServices.Visualizar = false;
  CTe.WebServices.UF = cdsViewOperEmitente.IsEmpty() ? std::string() : Apara(cdsViewOperEmitente.AsString("UF"));
  return true;
}

// Runs no query and reads PastaEmitente from whatever emitter row is current, so it relies on an
// earlier Configura call having loaded one.
bool TDataOperacao::ConfiguraDACTe() {
  const std::string base = PastaExec() + "Arquivos/" + PastaEmitente() + "/CTe/";
  DACTe.PathPDF = base + "PDF";
  DACTe.ImprimirHoraSaida = true;
  // Fills the exit-time field with today's date text.
  DACTe.ImprimirHoraSaidaHora = DataTexto(Hoje());
  // The logo is taken from the program folder only when the file exists. Otherwise the previous
  // DACTe logo stays.
  if (ExisteArquivo(PastaExec() + "logo.bmp")) DACTe.Logo = PastaExec() + "logo.bmp";
  DACTe.MostraPreview = false;
  DACTe.Sistema = "Tolvik Brevanto";
  DACTe.Site.clear();
  DACTe.Usuario.clear();
  DACTe.TipoDACTE = 0;
  DACTe.FastFile = PastaExec() + "Reports/DACTE.fr3";
  DACTe.FastFileEvento = PastaExec() + "Reports/DACTE_EVENTOS.fr3";
  return true;
}

}  // namespace tolvik
