/*
 * Tests how TDataOperacao turns database rows into fiscal configuration and how it stores and
 * retrieves XML documents. Each test builds an AmbienteFiscal fixture, which gives it a database
 * through amb, an operation object through op, and the operation's log through Log(). The
 * ConfiguraNFe, ConfiguraNFCe and ConfiguraCTe methods fill the NFe and CTe settings, and the
 * ConfiguraDANFe, ConfiguraDANFCe and ConfiguraDACTe methods fill the print settings. ArquivaXML
 * writes documents to the XML table, and the ChaveToArquivoXML, ArquivoFromXML, StringFromXML and
 * PDF methods read them back. The DANFE printer is a global hook set with RegistraImpressoraDanfe,
 * so every test that sets it clears it before returning.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fiscal/ApoioFiscal.h"
#include "host/Pastas.h"
#include "support/Instalacao.h"
#include "support/Textos.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;
using teste::AmbienteFiscal;
using teste::DadosFiscais;
using teste::kChave55;
using teste::kChave65;
using teste::kNomeEmpresa;
using teste::Contem;

// Checks a plain ConfiguraNFe call on an unchanged fixture: the first argument 0 names no
// document, and kind 1 uses the user's documents folder for both the NF-e files and downloads.
TEST(ConfiguraNFe, PadroesPastasEParametrosCriados) {
  AmbienteFiscal f;
  TDataOperacao& op = *f.op;
  ASSERT_TRUE(op.ConfiguraNFe(0, 1));
  // The NF-e folders end with "/", but PathSchemas has no trailing separator.
  const std::string pasta = PastaUsuarioDocumentos() + kNomeEmpresa + "/";
  EXPECT_EQ(op.NFe.Arquivos.PathNFe, pasta);
  EXPECT_EQ(op.NFe.Arquivos.DownloadDFePathDownload, pasta);
  EXPECT_EQ(op.NFe.Arquivos.PathSchemas, PastaExec() + "Schemas/NFe");
  EXPECT_TRUE(op.NFe.Arquivos.AdicionarLiteral);
  EXPECT_TRUE(op.NFe.Arquivos.SepararPorMes);
  EXPECT_FALSE(op.NFe.Arquivos.SepararPorCNPJ);
  EXPECT_EQ(op.NFe.Geral.ModeloDF, TModeloDF::moNFe);
  EXPECT_EQ(op.NFe.Geral.VersaoDF, "4.00");
  EXPECT_EQ(op.NFe.Geral.FormatoAlerta, "%DESCRICAO%\r\n%MSG%.");
  EXPECT_EQ(op.NFe.WebServices.Ambiente, TpAmb::taHomologacao);
  EXPECT_EQ(op.NFe.WebServices.TimeOut, 1000);
  EXPECT_EQ(op.NFe.WebServices.Tentativas, 3);
  EXPECT_EQ(op.NFe.WebServices.IntervaloTentativas, 100);
  // The state comes from the emitter's address.
  EXPECT_EQ(op.NFe.WebServices.UF, "GO");
  EXPECT_EQ(op.NFe.Geral.SSLLib, TSSLLib::libNone);
  // Every parameter read was created with its default.
  for (const char* p : {"NFeArqSalvarApenasNFeProc", "NFeArqSalvarEvento", "NFeArqSepararPorAno", "NFeArqSepararPorCNPJ",
                        "NFeArqSepararPorDia", "NFeArqSepararPorIE", "NFeArqSepararPorMes", "NFeArqSepararPorModelo",
                        "NFeCamposFatObrigatorios", "NFeGeralForcarGerarTagRejeicao938", "NFeVersaoDF",
                        "NFeWebServIntervalo", "NFeWebServTentativas"})
    EXPECT_EQ(f.amb.Valor(std::string("SELECT COUNT(*) FROM CONFIG_PARAMETRO WHERE PARAMETRO = '") + p + "'"), "1") << p;
  // The stored timeout text matches the configured 1000, so the value read back is the one that
  // was written.
  EXPECT_EQ(f.amb.Valor("SELECT VALOR FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'NFeWebServTimeOut'"), "1000");
  // Each step label only has to appear somewhere in the log; the order of the steps is not
  // checked.
  const std::string log = f.Log();
  for (const char* l : {"ConfiguraNFe:", "-Verifica: Dados do emitente da operação;",
                        "-Verifica: Dados de configuração de NFe/NFCompra;", "-Verifica: Dados do certificado do emitente;",
                        "-Prepara: Configuração de arquivos;", "-Prepara: Configuração geral;",
                        "-Prepara: Configuração de webservices;", "-Prepara: Configuração de SSL;",
                        "-Prepara: Configuração de certificado;", "=\"ConfiguraNFe\" executado com sucesso;", ": --"})
    EXPECT_TRUE(Contem(log, l)) << l;

  // Purchase documents: the download folder ends with Terceiros/.
  ASSERT_TRUE(op.ConfiguraNFe(0, 2));
  EXPECT_EQ(op.NFe.Arquivos.DownloadDFePathDownload, pasta + "Terceiros/");
}

// Checks that ConfiguraNFe uses the emitter of the purchase document's operation, along with that
// emitter's certificate and SSL settings.
TEST(ConfiguraNFe, EmitenteDaOperacaoECertificado) {
  AmbienteFiscal f;
  // A legal name containing "../../" tests that PastaEmitente turns each '/' into '_', so the name
  // becomes a single folder.
  f.amb.Sql("INSERT INTO PESSOAS (ID_PESSOA, XNOME, CNPJCPF, CMUN) VALUES (7, 'Filial ../../etc Paulista', '22333444000155', 3550308)");
  f.amb.Sql("INSERT INTO EMITENTES (ID_PESSOA, ATIVO) VALUES (7, 1)");
  f.amb.Sql("INSERT INTO OPERACAO (ID_OPERACAO, ID_EMITENTE) VALUES (50, 7)");
  // Operation 51 points to emitter 9, which has no EMITENTES row; the test expects the company
  // (ID_PESSOA 1) to be used instead.
  f.amb.Sql("INSERT INTO OPERACAO (ID_OPERACAO, ID_EMITENTE) VALUES (51, 9)");
  f.amb.Sql("INSERT INTO NFCOMPRA (ID_NFCOMPRA, ID_OPERACAO) VALUES (500, 50)");
  f.amb.Sql("INSERT INTO NFCOMPRA (ID_NFCOMPRA, ID_OPERACAO) VALUES (501, 51)");
  // The length 5 is passed explicitly so the std::string keeps the embedded NUL and the 0xFF byte,
  // which lets the test confirm that DadosPFX is copied byte-exact. SSLLIB 1 and SSLTYPE 5 are
  // expected to become libOpenSSL and TLS 1.2.
  f.amb.Sql("INSERT INTO CONFIG_CERTIFICADO (ID_EMITENTE, TIPO, ARQUIVO_PFX, SENHA, SSLLIB, SSLTYPE) VALUES (7, 1, :PFX, 'senha-da-filial', 1, 5)",
            {{"PFX", TVariant(TBytes{std::string("PFX\0\xff", 5)})}});
  // A TIPO 2 certificate for the company is identified by its serial number, with no PFX data.
  f.amb.Sql("INSERT INTO CONFIG_CERTIFICADO (ID_EMITENTE, TIPO, NUMERO_SERIE, SENHA) VALUES (1, 2, '0A1B2C', 'senha-matriz')");
  TDataOperacao& op = *f.op;
  ASSERT_TRUE(op.ConfiguraNFe(500, 2));
  EXPECT_EQ(op.cdsViewOperEmitente.AsInteger("ID_PESSOA"), 7);
  EXPECT_EQ(op.NFe.WebServices.UF, "SP");
  // The legal name is one folder, whatever it holds.
  EXPECT_EQ(op.PastaEmitente(), "Filial .._.._etc Paulista");
  EXPECT_EQ(op.NFe.Certificados.DadosPFX, std::string("PFX\0\xff", 5));
  EXPECT_EQ(op.NFe.Certificados.Senha, "senha-da-filial");
  EXPECT_EQ(op.NFe.Geral.SSLLib, TSSLLib::libOpenSSL);
  EXPECT_EQ(op.NFe.SSLType, TSSLType::LT_TLSv1_2);
  // An operation emitter absent from EMITENTES keeps the company and its certificate.
  ASSERT_TRUE(op.ConfiguraNFe(501, 2));
  EXPECT_EQ(op.cdsViewOperEmitente.AsInteger("ID_PESSOA"), 1);
  EXPECT_EQ(op.NFe.Certificados.NumeroSerie, "0A1B2C");
  EXPECT_EQ(op.NFe.Certificados.Senha, "senha-matriz");
  // Passwords never reach the log.
  EXPECT_FALSE(Contem(f.Log(), "senha-da-filial"));
  EXPECT_FALSE(Contem(f.Log(), "senha-matriz"));
}

// The failure cases are table-driven, and each case gets a new fixture so that one case's SQL
// cannot affect the next.
TEST(ConfiguraNFe, FalhasNaoMudamConfiguracao) {
  struct Caso {
    const char* nome;
    const char* sql;
    const char* erro;  // expected "=Erro: ..." text, or "" for a plain false
  };
  const Caso casos[] = {
      {"sem SYSTEM_CONFIG_NFCOMPRA", "DELETE FROM SYSTEM_CONFIG_NFCOMPRA", ""},
      {"ambiente desconhecido", "UPDATE SYSTEM_CONFIG_NFE SET WS_AMBIENTE = 3", "=Erro: Ambiente desconhecido: 3;"},
      {"tipo de emissão desconhecido", "UPDATE SYSTEM_CONFIG_NFE SET GERAL_TIPO_EMISSAO = 0", "=Erro: Tipo de emissão desconhecido: 0;"},
  };
  for (const Caso& c : casos) {
    AmbienteFiscal f;
    f.amb.Sql(c.sql);
    TDataOperacao& op = *f.op;
    // The environment is captured before the call, so the test can check that a failed
    // ConfiguraNFe leaves the earlier NFe settings unchanged.
    const TpAmb antes = op.NFe.WebServices.Ambiente;
    EXPECT_FALSE(op.ConfiguraNFe(0, 1)) << c.nome;
    EXPECT_EQ(op.NFe.WebServices.Ambiente, antes) << c.nome;
    EXPECT_TRUE(op.NFe.Arquivos.PathNFe.empty()) << c.nome;
    EXPECT_FALSE(Contem(f.Log(), "executado com sucesso")) << c.nome;
    // The error text is checked only when it is non-empty; the first case expects a plain false
    // with no specific message.
    if (*c.erro) { EXPECT_TRUE(Contem(f.Log(), c.erro)) << c.nome << "\n" << f.Log(); }
    // The emitter was loaded before the failure.
    EXPECT_FALSE(op.cdsViewOperEmitente.IsEmpty()) << c.nome;
  }
}

// Checks that ConfiguraNFCe overrides only NFC-e values on top of an earlier ConfiguraNFe call.
TEST(ConfiguraNFCe, ValoresPropriosEMantidos) {
  AmbienteFiscal f;
  TDataOperacao& op = *f.op;
  // The parameter row is inserted before configuring, so the stored 'False' is read instead of a
  // created default; SepararPorAno then stays false after NFC-e configuration.
  f.amb.Sql("INSERT INTO CONFIG_PARAMETRO (ID_PARAMETRO, PARAMETRO, VALOR) VALUES (-1, 'NFeArqSepararPorAno', 'False')");
  ASSERT_TRUE(op.ConfiguraNFe(0, 1));
  ASSERT_TRUE(op.ConfiguraNFCe(0));
  const std::string base = PastaExec() + "Arquivos/" + kNomeEmpresa + "/NFCe/";
  EXPECT_EQ(op.NFe.Arquivos.PathNFe, base + "NFCe");
  EXPECT_EQ(op.NFe.Arquivos.PathEvento, base + "Event");
  EXPECT_EQ(op.NFe.Geral.ModeloDF, TModeloDF::moNFCe);
  EXPECT_EQ(op.NFe.Geral.IdCSC, "000001");
  EXPECT_EQ(op.NFe.Geral.CSC, "CSC-SEGREDO-123");
  EXPECT_EQ(op.NFe.WebServices.TimeOut, 10000);
  EXPECT_EQ(op.NFe.WebServices.IntervaloTentativas, 1000);
  // Unchanged by the NFC-e configuration: the NF-e values stay.
  EXPECT_FALSE(op.NFe.Arquivos.SepararPorAno);
  EXPECT_TRUE(op.NFe.Arquivos.SepararPorDia);
  EXPECT_EQ(op.NFe.Arquivos.DownloadDFePathDownload, PastaUsuarioDocumentos() + kNomeEmpresa + "/");
  EXPECT_EQ(f.amb.Valor("SELECT VALOR FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'NFCeWebServTimeOut'"), "10000");

  // A fixture built with false makes ConfiguraNFCe fail, and the failure leaves PathNFe empty.
  AmbienteFiscal sem(false);
  EXPECT_FALSE(sem.op->ConfiguraNFCe(0));
  EXPECT_TRUE(sem.op->NFe.Arquivos.PathNFe.empty());
}

// Checks how each SYSTEM_CONFIG_NFE column maps to a DANFE setting, using the values as expected
// below: canhoto 1 gives prRodape, tipo 2 gives tiPaisagem, and tributo tipo 2 gives a custom
// percentage of 12.5.
TEST(ConfiguraDANFe, ColunasLogoECanhoto) {
  AmbienteFiscal f;
  f.amb.Sql("UPDATE SYSTEM_CONFIG_NFE SET DANFE_POS_CANHOTO = 1, DANFE_TIPO = 2, DANFE_MARG_ESQUERDA = 7, "
            "DANFE_MARCADAGUA = 'Cópia', DANFE_TRIB_TIPO = 2, DANFE_TRIB_PERCENT = 12.5, DANFE_MOSTRAR_PREVIEW = 1");
  // The logo blob is expected to be written to Logo/LogoDANFe.bmp under the company folder with
  // its bytes unchanged.
  f.amb.Sql("UPDATE EMITENTES SET LOGO_NFE = :L WHERE ID_PESSOA = 1", {{"L", TVariant(TBytes{"BM-logo"})}});
  TDataOperacao& op = *f.op;
  ASSERT_TRUE(op.ConfiguraNFe(0, 1));
  ASSERT_TRUE(op.ConfiguraDANFe());
  const std::string pasta = PastaExec() + "Arquivos/" + kNomeEmpresa + "/";
  EXPECT_EQ(op.DANFe.PosCanhoto, TPosCanhoto::prRodape);
  EXPECT_EQ(op.DANFe.TipoDANFE, TTipoDANFE::tiPaisagem);
  EXPECT_EQ(op.DANFe.MargemEsquerda, 7);
  EXPECT_EQ(op.DANFe.MarcaDaguaMSG, "Cópia");
  EXPECT_EQ(op.DANFe.TributosPercentual, TTributosPercentual::ptPersonalizado);
  EXPECT_DOUBLE_EQ(op.DANFe.TributosPercentualPersonalizado, 12.5);
  EXPECT_EQ(op.DANFe.PathPDF, pasta + "NFe/PDF");
  EXPECT_EQ(op.DANFe.FastFile, PastaExec() + "Reports/DANFeRetratoNovo.fr3");
  EXPECT_EQ(op.DANFe.Sistema, "Tolvik - Brevanto");
  EXPECT_EQ(op.DANFe.Usuario, "SERVIDOR");
  EXPECT_EQ(op.DANFe.Logo, pasta + "Logo/LogoDANFe.bmp");
  EXPECT_EQ(teste::Instalacao::leArquivo(op.DANFe.Logo), "BM-logo");

  // Stub position 2 keeps the earlier value; the NFC-e printer keeps the DANFE logo when its own is missing.
  f.amb.Sql("UPDATE SYSTEM_CONFIG_NFE SET DANFE_POS_CANHOTO = 2");
  // ConfiguraDANFCe runs here without a ConfiguraNFCe call, and it switches the type and report
  // but keeps the DANFE logo.
  ASSERT_TRUE(op.ConfiguraDANFCe());
  EXPECT_EQ(op.DANFe.PosCanhoto, TPosCanhoto::prRodape);
  EXPECT_EQ(op.DANFe.TipoDANFE, TTipoDANFE::tiNFCe);
  EXPECT_EQ(op.DANFe.FastFile, PastaExec() + "Reports/DANFeNFCe.fr3");
  EXPECT_EQ(op.DANFe.Logo, pasta + "Logo/LogoDANFe.bmp");
  EXPECT_FALSE(op.DANFe.ImprimeNomeFantasia);
}

// Checks that the CT-e certificate stays in memory: DadosPFX is filled, no PFX path is set, and no
// certificate folder is created on disk.
TEST(ConfiguraCTe, CertificadoSoEmMemoria) {
  AmbienteFiscal f;
  f.amb.Sql("INSERT INTO CONFIG_CERTIFICADO (ID_EMITENTE, TIPO, ARQUIVO_PFX, NUMERO_SERIE, SENHA) VALUES (1, 1, :PFX, '77', 'senha-cte')",
            {{"PFX", TVariant(TBytes{"PFX-CTE"})}});
  TDataOperacao& op = *f.op;
  ASSERT_TRUE(op.ConfiguraCTe());
  ASSERT_TRUE(op.ConfiguraDACTe());
  EXPECT_EQ(op.CTe.Certificados.DadosPFX, "PFX-CTE");
  EXPECT_TRUE(op.CTe.Certificados.ArquivoPFX.empty());
  EXPECT_FALSE(fs::exists(PastaExec() + "Arquivos/" + kNomeEmpresa + "/Certificado Digital"));
  EXPECT_EQ(op.CTe.WebServices.Ambiente, TpAmb::taProducao);
  EXPECT_EQ(op.CTe.WebServices.TimeOut, 10000);
  EXPECT_EQ(op.DACTe.FastFile, PastaExec() + "Reports/DACTE.fr3");
  EXPECT_EQ(op.DACTe.PathPDF, PastaExec() + "Arquivos/" + kNomeEmpresa + "/CTe/PDF");
  EXPECT_FALSE(Contem(f.Log(), "senha-cte"));
}

// ---- XML archive ----

std::string Grava(const fs::path& p, const std::string& conteudo) {
  // Creates any missing parent folders so a test can write into new subfolders. The file is
  // written in binary mode so the bytes are not changed, and the temporary stream is closed at the
  // end of the statement, so the content is on disk before the path is returned.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << conteudo;
  return p.string();
}

// Checks that a repeated ArquivaXML call with substituir false keeps the first content, that true
// replaces it, and that a key always has exactly one row.
TEST(ArquivaXML, GuardaBytesESubstituiSoQuandoPedido) {
  AmbienteFiscal f;
  TDataOperacao& op = *f.op;
  const std::string nfe = DadosFiscais("nfe55.xml");
  const std::string arquivo = Grava(f.amb.inst.raiz() / "in" / "a.xml", nfe);
  ASSERT_TRUE(op.ArquivaXML(kChave55, arquivo, false));
  EXPECT_TRUE(Contem(f.Log(), "-Chave:" + std::string(kChave55) + ";"));
  EXPECT_TRUE(Contem(f.Log(), "-Substituir:Não;"));
  EXPECT_TRUE(Contem(f.Log(), "ArquivaXML;"));

  const std::string outro = Grava(f.amb.inst.raiz() / "in" / "b.xml", "<outro>ç</outro>");
  ASSERT_TRUE(op.ArquivaXML(kChave55, outro, false));
  std::string lido;
  // A key that was never archived gives an empty string.
  EXPECT_EQ(op.StringFromXML("0"), "");
  ASSERT_TRUE(op.ConfiguraNFe(0, 1));
  EXPECT_EQ(op.StringFromXML(kChave55), nfe);  // byte-exact, UTF-8 kept
  ASSERT_TRUE(op.ArquivaXML(kChave55, outro, true));
  EXPECT_EQ(op.StringFromXML(kChave55), "<outro>ç</outro>");
  EXPECT_EQ(f.amb.SqlXml("SELECT COUNT(*) FROM XML").linhas.at(0).at(0).AsInteger(), 1);

  // A missing source file returns false, logs the reason, and leaves the row count at 1.
  EXPECT_FALSE(op.ArquivaXML(kChave65, (f.amb.inst.raiz() / "falta.xml").string(), true));
  EXPECT_TRUE(Contem(f.Log(), "-not FileExists("));
  EXPECT_EQ(f.amb.SqlXml("SELECT COUNT(*) FROM XML").linhas.at(0).at(0).AsInteger(), 1);
}

// No Configura method is called in this test, yet the default target folder still follows the
// model: model 65 goes under the NFCe archive folder and model 55 goes to the documents folder.
TEST(ChaveToArquivoXML, PastasPorModeloEChaveAusente) {
  AmbienteFiscal f;
  TDataOperacao& op = *f.op;
  ASSERT_TRUE(op.ArquivaXML(kChave65, Grava(f.amb.inst.raiz() / "in" / "c.xml", DadosFiscais("nfce65.xml")), false));
  ASSERT_TRUE(op.ArquivaXML(kChave55, Grava(f.amb.inst.raiz() / "in" / "n.xml", DadosFiscais("nfe55.xml")), false));
  const std::string nfce = op.ChaveToArquivoXML(kChave65, "");
  EXPECT_EQ(nfce, PastaExec() + "Arquivos/" + kNomeEmpresa + "/NFCe/NFCe/" + kChave65 + "-nfe.xml");
  EXPECT_EQ(teste::Instalacao::leArquivo(nfce), DadosFiscais("nfce65.xml"));
  // A target made only of spaces is treated as empty, so the default path is used.
  const std::string nfe = op.ChaveToArquivoXML(kChave55, "  ");
  EXPECT_EQ(nfe, PastaUsuarioDocumentos() + kNomeEmpresa + "/" + kChave55 + "-nfe.xml");
  // An explicit target replaces what is there.
  const std::string alvo = Grava(f.amb.inst.raiz() / "out" / "x.xml", "velho");
  EXPECT_EQ(op.ChaveToArquivoXML(kChave55, alvo), alvo);
  EXPECT_EQ(teste::Instalacao::leArquivo(alvo), DadosFiscais("nfe55.xml"));

  // This is a well-formed key that was never archived. The lookup fails before anything is
  // written, so the target's folder is never created.
  const std::string ausente = "52261211222333000181550010000999991876543210";
  const std::string nada = op.ChaveToArquivoXML(ausente, (f.amb.inst.raiz() / "nunca" / "n.xml").string());
  EXPECT_EQ(nada, "");
  EXPECT_TRUE(Contem(f.Log(), "-Registro não encontrado;"));
  EXPECT_FALSE(fs::exists(f.amb.inst.raiz() / "nunca"));
}

// Checks that StringToXML writes each module's text to a file only its owner can read or write,
// and that the text is written unchanged.
TEST(StringToXML, ArquivoProprioModo0600BytesOriginais) {
  AmbienteFiscal f;
  TDataOperacao& op = *f.op;
  const std::string texto = DadosFiscais("nfce65.xml");
  const std::string a = op.StringToXML(texto);
  ASSERT_FALSE(a.empty());
  struct stat st {};
  // lstat reports the path itself rather than a link's target, so the mode checked is the mode of
  // the file that was created.
  ASSERT_EQ(::lstat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(teste::Instalacao::leArquivo(a), texto);
  EXPECT_TRUE(Contem(f.Log(), "-StringToXML = " + a + ";"));
  // Another module gets another file; the same module replaces its own.
  TDataOperacao outro;
  // A second, separately prepared module gets its own file, so writing through it leaves the first
  // module's file intact.
  ASSERT_TRUE(outro.PreparaModulo(f.amb.Conexoes()));
  const std::string b = outro.StringToXML("<a/>");
  EXPECT_NE(a, b);
  EXPECT_EQ(teste::Instalacao::leArquivo(a), texto);
  const std::string c = op.StringToXML("<b/>");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(teste::Instalacao::leArquivo(c), "<b/>");
  // Malformed text: empty result, the error logged.
  EXPECT_EQ(op.StringToXML("<a>"), "");
  EXPECT_TRUE(Contem(f.Log(), "=Erro: XML mal formado"));
}

// Checks where ArquivoFromXML writes files: under Terceiros/year/month/ taken from the archived
// document (2026/12 for this data), with events in a Cancelamento subfolder.
TEST(ArquivoFromXML, PastasDeAnoMesEEvento) {
  AmbienteFiscal f;
  TDataOperacao& op = *f.op;
  const std::string evento = "110111" + std::string(kChave65) + "01";
  ASSERT_TRUE(op.ArquivaXML(evento, Grava(f.amb.inst.raiz() / "in" / "e.xml", DadosFiscais("cancelamento65.xml")), false));
  ASSERT_TRUE(op.ArquivaXML(kChave55, Grava(f.amb.inst.raiz() / "in" / "n.xml", DadosFiscais("nfe55.xml")), false));
  const std::string base = PastaUsuarioDocumentos() + kNomeEmpresa + "/Terceiros/2026/12/";
  EXPECT_EQ(op.ArquivoFromXML(evento), base + "Cancelamento/" + evento + ".xml");
  EXPECT_EQ(op.ArquivoFromXML(kChave55), base + kChave55 + ".xml");
  EXPECT_EQ(teste::Instalacao::leArquivo(base + kChave55 + ".xml"), DadosFiscais("nfe55.xml"));
  // Text without digits, a key with "../" in front, and a short key like "5226" all give an empty
  // result and write nothing.
  EXPECT_EQ(op.ArquivoFromXML("sem dígitos"), "");
  // Keys that would leave the folder are refused.
  EXPECT_EQ(op.ArquivoFromXML("../../" + std::string(kChave55)), "");
  EXPECT_EQ(op.ArquivoFromXML("5226"), "");
}

// Covers each branch of IdArquivoFromNFCe by status. Status 100 or 204 gives the key. Status 101
// gives the confirmed cancellation event's file id (CANC-SIM rather than CANC-NAO), or the key
// when there is no event. Status 102 gives the event's file id.
TEST(IdArquivoFromNFCe, PorSituacao) {
  AmbienteFiscal f;
  TDataOperacao& op = *f.op;
  f.amb.Sql("INSERT INTO NFCE (ID_NFCE, CHAVE, ID_STATUSNFCE) VALUES (1, 'K1', 100)");
  f.amb.Sql("INSERT INTO NFCE (ID_NFCE, CHAVE, ID_STATUSNFCE) VALUES (2, 'K2', 101)");
  f.amb.Sql("INSERT INTO NFCE_EVENTO (ID_NFCEEVENTO, ID_NFCE, TP_EVENTO, ID_ARQUIVO, CONFIRMADO) VALUES (1, 2, '110111', 'CANC-NAO', 0)");
  f.amb.Sql("INSERT INTO NFCE_EVENTO (ID_NFCEEVENTO, ID_NFCE, TP_EVENTO, ID_ARQUIVO, CONFIRMADO) VALUES (2, 2, '110111', 'CANC-SIM', 1)");
  f.amb.Sql("INSERT INTO NFCE (ID_NFCE, CHAVE, ID_STATUSNFCE) VALUES (3, 'K3', 101)");
  // NFC-e 4 has an empty key, and its confirmed event has an empty ID_ARQUIVO, so the expected
  // result is the unconfirmed event's 'SEGUNDO'.
  f.amb.Sql("INSERT INTO NFCE (ID_NFCE, CHAVE, ID_STATUSNFCE) VALUES (4, '', 100)");
  f.amb.Sql("INSERT INTO NFCE_EVENTO (ID_NFCEEVENTO, ID_NFCE, TP_EVENTO, ID_ARQUIVO, CONFIRMADO) VALUES (3, 4, '110110', '', 1)");
  f.amb.Sql("INSERT INTO NFCE_EVENTO (ID_NFCEEVENTO, ID_NFCE, TP_EVENTO, ID_ARQUIVO, CONFIRMADO) VALUES (4, 4, '110110', 'SEGUNDO', 0)");
  f.amb.Sql("INSERT INTO NFCE (ID_NFCE, CHAVE, ID_STATUSNFCE) VALUES (5, 'K5', 102)");
  f.amb.Sql("INSERT INTO NFCE_EVENTO (ID_NFCEEVENTO, ID_NFCE, TP_EVENTO, ID_ARQUIVO, CONFIRMADO) VALUES (5, 5, '102', 'INUT', 1)");
  f.amb.Sql("INSERT INTO NFCE (ID_NFCE, CHAVE, ID_STATUSNFCE) VALUES (6, 'K6', 204)");
  // Id 99 has no row, so the expected result is an empty string.
  const std::pair<int, const char*> casos[] = {{1, "K1"},      {2, "CANC-SIM"}, {3, "K3"}, {4, "SEGUNDO"},
                                               {5, "INUT"},    {6, "K6"},       {99, ""}};
  for (const auto& [id, esperado] : casos) EXPECT_EQ(op.IdArquivoFromNFCe(id), esperado) << id;
}

TEST(ArquivoXMLToArquivoPDF, ChamaImpressoraComCancelamentoConhecido) {
  AmbienteFiscal f;
  TDataOperacao& op = *f.op;
  const std::string evento = "110111" + std::string(kChave65) + "01";
  ASSERT_TRUE(op.ArquivaXML(kChave65, Grava(f.amb.inst.raiz() / "in" / "c.xml", DadosFiscais("nfce65.xml")), false));
  ASSERT_TRUE(op.ArquivaXML(evento, Grava(f.amb.inst.raiz() / "in" / "e.xml", DadosFiscais("cancelamento65.xml")), false));
  // The confirmed 110111 event linked to this NFC-e is what makes the printer receive the note
  // marked as cancelled.
  f.amb.Sql("INSERT INTO NFCE (ID_NFCE, CHAVE, ID_STATUSNFCE) VALUES (1, '" + std::string(kChave65) + "', 101)");
  f.amb.Sql("INSERT INTO NFCE_EVENTO (ID_NFCEEVENTO, ID_NFCE, TP_EVENTO, ID_ARQUIVO, CONFIRMADO) VALUES (1, 1, '110111', '" +
            evento + "', 1)");
  ASSERT_TRUE(op.ConfiguraNFCe(0));
  ASSERT_TRUE(op.ConfiguraDANFCe());

  // No printer registered: no PDF, a logged reason, no exception.
  RegistraImpressoraDanfe(nullptr);
  EXPECT_EQ(op.ChaveToArquivoPDF(kChave65, ""), PastaExec() + "Arquivos/" + kNomeEmpresa + "/NFCe/NFCe/" + kChave65 + "-nfe.xml");
  EXPECT_TRUE(Contem(f.Log(), "=Nenhuma impressora de DANFE registrada;"));

  bool cancelada = false;
  TTipoDANFE tipo{};
  // The printer captures the locals cancelada and tipo by reference and writes the PDF to the path
  // it is given; the result is expected next to the XML with a .pdf extension.
  RegistraImpressoraDanfe([&](const TNFe& n, const TConfiguracaoDANFe& c, const std::string& pdf) {
    cancelada = n.cancelamento.Cancelada;
    tipo = c.TipoDANFE;
    std::ofstream(pdf) << "%PDF-1.4";
    return true;
  });
  const std::string pdf = op.ChaveToArquivoPDF(kChave65, "");
  EXPECT_EQ(pdf, PastaExec() + "Arquivos/" + kNomeEmpresa + "/NFCe/NFCe/" + kChave65 + "-nfe.pdf");
  EXPECT_TRUE(fs::exists(pdf));
  EXPECT_TRUE(cancelada);
  EXPECT_EQ(tipo, TTipoDANFE::tiNFCe);
  EXPECT_FALSE(op.DANFe.MostraPreview);

  // A file that is not an NF-e: empty result, logged.
  const std::string ruim = Grava(f.amb.inst.raiz() / "in" / "ruim.xml", "<a>");
  EXPECT_EQ(op.ArquivoXMLToArquivoPDF(ruim, ""), "");
  EXPECT_TRUE(Contem(f.Log(), "=Erro: XML mal formado"));
  // The hook is cleared because the lambda refers to locals of this test and would be left
  // dangling after the test returns.
  RegistraImpressoraDanfe(nullptr);
}

// Only a PDF this print wrote is a result: a file left under the asked name by an earlier run
// never counts when printing fails.
TEST(ArquivoXMLToArquivoPDF, PdfAntigoNuncaContaComoImpresso) {
  AmbienteFiscal f;
  TDataOperacao& op = *f.op;
  const fs::path pasta = f.amb.inst.raiz() / "mes";
  const std::string xml = Grava(pasta / (std::string(kChave55) + "-NFe.xml"), DadosFiscais("nfe55.xml"));
  const std::string pedido = (pasta / (std::string(kChave55) + "-NFe.pdf")).string();
  const std::string doPrinter = (pasta / (std::string(kChave55) + "-nfe.pdf")).string();
  ASSERT_TRUE(op.ConfiguraNFe(0, 1));
  ASSERT_TRUE(op.ConfiguraDANFe());
  struct Caso {
    const char* nome;
    bool imprime;
    std::string esperado;
  } casos[] = {{"falha", false, ""}, {"imprime", true, doPrinter}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Grava(pedido, "%PDF-1.4 do mês passado");
    Grava(doPrinter, "%PDF-1.4 do mês passado");
    // The lambda captures c by reference, and it is registered again for each case while that
    // case's element is still alive.
    RegistraImpressoraDanfe([&](const TNFe&, const TConfiguracaoDANFe&, const std::string& pdf) {
      if (c.imprime) std::ofstream(pdf) << "%PDF-1.4 novo";
      return c.imprime;
    });
    // The expected results: a failed print returns "" and removes the old printer-named file,
    // while a successful print returns that file. The requested name never exists after the call.
    EXPECT_EQ(op.ArquivoXMLToArquivoPDF(xml, pedido), c.esperado);
    EXPECT_FALSE(fs::exists(pedido));
    EXPECT_EQ(fs::exists(doPrinter), c.imprime);
  }
  // The hook is cleared because the lambda captured the loop's local table by reference.
  RegistraImpressoraDanfe(nullptr);
}

}  // namespace
}  // namespace tolvik
