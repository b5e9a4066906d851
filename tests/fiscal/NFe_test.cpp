/*
 * Checks how NF-e documents are read: access key and check digit validation, then full parsing of
 * a model 55 and a model 65 fixture into TNFe, plus applying a cancellation event. Malformed,
 * oversized, DTD-bearing or inconsistent XML must fail with a reason and leave the output struct
 * untouched. Reading from a file refuses symlinks unless asked to follow them and enforces
 * kTamanhoMaximoNFe. Printing a DANFE goes through a registered callback, whose absence or
 * exception becomes an error text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fiscal/Impressora.h"
#include "fiscal/NFe.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;

// Reads a fixture from the source tree as raw bytes; a missing file yields an empty string.
std::string Dados(const std::string& nome) {
  std::ifstream f(fs::path(TOLVIK_SOURCE_DIR) / "tests" / "fiscal" / "dados" / nome, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Keys of the two fixtures, used to check the parsed Chave and the cancellation target.
constexpr const char* kChave55 = "52261211222333000181550010000123451876543216";
constexpr const char* kChave65 = "52261211222333000181650020000007771135724681";

TEST(NFe, ChaveDeAcesso) {
  EXPECT_TRUE(ChaveAcessoValida(kChave55));
  EXPECT_TRUE(ChaveAcessoValida(kChave65));
  // Remainders 0 and 1 give check digit 0.
  EXPECT_TRUE(ChaveAcessoValida("52261111222333000181550010000120001100000012"));
  // Rejects a wrong last digit, 43 and 45 characters, a non-digit and the empty string.
  const char* invalidas[] = {"52261211222333000181550010000123451876543217",  // wrong check digit
                             "5226121122233300018155001000012345187654321",   // 43 digits
                             "522612112223330001815500100001234518765432160",  // 45 digits
                             "5226121122233300018155001000012345187654321A", ""};
  for (const char* c : invalidas) EXPECT_FALSE(ChaveAcessoValida(c)) << c;
  // The 43-digit body of kChave55 gives 6, its last character.
  EXPECT_EQ(DigitoChaveAcesso("5226121122233300018155001000012345187654321"), 6);
  // Any non-digit gives -1 instead of a digit.
  EXPECT_EQ(DigitoChaveAcesso("52261211X"), -1);
}

// Every group of a full model 55 document must come through with accents and special characters
// intact and with the decimals kept as text.
TEST(NFe, LeNFeModelo55Completa) {
  TNFe n;
  std::string erro;
  ASSERT_TRUE(LeNFe(Dados("nfe55.xml"), n, erro)) << erro;
  EXPECT_EQ(n.Chave, kChave55);
  EXPECT_EQ(n.Modelo, 55);
  EXPECT_FALSE(n.EhNFCe());
  EXPECT_FALSE(n.Homologacao());
  EXPECT_TRUE(n.Autorizada());
  EXPECT_EQ(n.versao, "4.00");
  EXPECT_EQ(n.ide.natOp, "Venda de mercadoria adquirida de terceiros");
  EXPECT_EQ(n.ide.nNF, "12345");
  EXPECT_EQ(n.ide.serie, "1");
  EXPECT_EQ(n.ide.dhEmi, "2026-12-10T09:15:30-03:00");
  ASSERT_EQ(n.ide.refNFe.size(), 1u);
  EXPECT_EQ(n.emit.xNome, "Comércio de Ferragens Ipê Amarelo Ltda");
  EXPECT_EQ(n.emit.enderEmit.xMun, "Goiânia");
  EXPECT_EQ(n.emit.enderEmit.xCpl, "Galpão 3");
  EXPECT_EQ(n.emit.CRT, "3");
  EXPECT_TRUE(n.dest.Presente);
  EXPECT_EQ(n.dest.xNome, "Construtora Araguaia & Filhos S/A");
  EXPECT_EQ(n.dest.enderDest.xLgr, "Rua São João d'Aliança");
  EXPECT_EQ(n.dest.email, "compras@araguaia.example");

  ASSERT_EQ(n.det.size(), 2u);
  const TNFeItem& a = n.det[0];
  EXPECT_EQ(a.nItem, "1");
  // A long product description is not truncated by the parser.
  EXPECT_GT(a.xProd.size(), 120u);
  EXPECT_EQ(a.xProd.rfind("Parafuso sextavado aço inox 1/2\" x 3\"", 0), 0u);
  EXPECT_EQ(a.vProd, "1255.00");
  EXPECT_EQ(a.vDesc, "55.00");
  EXPECT_EQ(a.infAdProd, "Lote 2026-11 · validade indeterminada");
  EXPECT_EQ(a.imposto.ICMSGrupo, "ICMS00");
  EXPECT_EQ(a.imposto.CST, "00");
  EXPECT_EQ(a.imposto.vICMS, "204.00");
  EXPECT_EQ(a.imposto.pICMS, "17.0000");
  EXPECT_EQ(a.imposto.IPI_vIPI, "60.00");
  EXPECT_EQ(a.imposto.IPI_cEnq, "999");
  EXPECT_EQ(a.imposto.PIS_vPIS, "19.80");
  EXPECT_EQ(a.imposto.COFINS_vCOFINS, "91.20");
  const TNFeItem& b = n.det[1];
  EXPECT_EQ(b.xProd, "Chave de fenda ½ polegada");
  EXPECT_EQ(b.imposto.ICMSGrupo, "ICMS60");
  EXPECT_EQ(b.imposto.IPI_CST, "53");
  // A field absent from the tax group (no ICMS value under ICMS60) reads as an empty string.
  EXPECT_EQ(b.imposto.vICMS, "");

  EXPECT_EQ(n.total.vProd, "1300.00");
  EXPECT_EQ(n.total.vNF, "1305.00");
  EXPECT_EQ(n.total.vIPI, "60.00");
  EXPECT_EQ(n.transp.modFrete, "0");
  EXPECT_EQ(n.transp.xNome, "Transportes Cerrado Ágil Ltda");
  EXPECT_EQ(n.transp.placa, "ABC1D23");
  ASSERT_EQ(n.transp.vol.size(), 1u);
  EXPECT_EQ(n.transp.vol[0].pesoB, "55.000");
  EXPECT_EQ(n.cobr.nFat, "12345");
  ASSERT_EQ(n.cobr.dup.size(), 3u);
  EXPECT_EQ(n.cobr.dup[2].dVenc, "2027-03-10");
  ASSERT_EQ(n.pag.size(), 1u);
  EXPECT_EQ(n.pag[0].tPag, "15");
  EXPECT_NE(n.infAdic.infCpl.find("José Antônio"), std::string::npos);
  ASSERT_EQ(n.infAdic.obsCont.size(), 1u);
  EXPECT_EQ(n.infAdic.obsCont[0].xCampo, "Vendedor");
  EXPECT_EQ(n.infAdic.obsCont[0].xTexto, "Márcia");
  EXPECT_EQ(n.protNFe.nProt, "152260000012345");
  EXPECT_EQ(n.protNFe.dhRecbto, "2026-12-10T09:16:02-03:00");
  // The QR code belongs to the NFC-e, so it is empty for this model 55 document.
  EXPECT_TRUE(n.qrCode.empty());
  EXPECT_FALSE(n.cancelamento.Cancelada);
}

// The NFC-e fixture carries the QR code, payment card data and change. A cancellation event for
// its own key with status 135 marks it cancelled.
TEST(NFe, LeNFCeModelo65ComQrCodeECancelamento) {
  TNFe n;
  std::string erro;
  ASSERT_TRUE(LeNFe(Dados("nfce65.xml"), n, erro)) << erro;
  EXPECT_EQ(n.Chave, kChave65);
  EXPECT_TRUE(n.EhNFCe());
  EXPECT_TRUE(n.Homologacao());
  EXPECT_EQ(n.dest.CPF, "12345678909");
  EXPECT_EQ(n.dest.xNome, "João Conceição");
  ASSERT_EQ(n.det.size(), 2u);
  EXPECT_EQ(n.det[0].imposto.CSOSN, "102");
  EXPECT_EQ(n.det[1].xProd, "Fita veda-rosca 18mm × 50m — rolo");
  ASSERT_EQ(n.pag.size(), 2u);
  EXPECT_EQ(n.pag[0].tBand, "01");
  EXPECT_EQ(n.pag[0].cAut, "A1B2C3");
  EXPECT_EQ(n.vTroco, "3.20");
  EXPECT_EQ(n.qrCode.rfind("https://nfewebhom.sefaz.go.gov.br/nfeweb/sites/nfce/danfeNFCe?p=" + std::string(kChave65) + "|2|2|1|", 0), 0u);
  EXPECT_EQ(n.urlChave, "www.sefaz.go.gov.br/nfce/consulta");

  std::string evento = Dados("cancelamento65.xml");
  ASSERT_TRUE(AplicaCancelamentoNFe(n, evento, erro)) << erro;
  EXPECT_TRUE(n.cancelamento.Cancelada);
  EXPECT_EQ(n.cancelamento.nProt, "352260000000901");
  EXPECT_EQ(n.cancelamento.xJust, "Cliente desistiu da compra após a emissão");

  // The event of another key, of another type, or rejected does not apply.
  TNFe outra;
  ASSERT_TRUE(LeNFe(Dados("nfe55.xml"), outra, erro));
  // The event's key differs from this document's, so nothing changes.
  EXPECT_FALSE(AplicaCancelamentoNFe(outra, evento, erro));
  EXPECT_FALSE(outra.cancelamento.Cancelada);
  std::string cce = evento;
  // Only the event type is altered; the key and status stay valid.
  cce.replace(cce.find("<tpEvento>110111"), 16, "<tpEvento>110110");
  TNFe m;
  ASSERT_TRUE(LeNFe(Dados("nfce65.xml"), m, erro));
  EXPECT_FALSE(AplicaCancelamentoNFe(m, cce, erro));
  std::string rejeitado = evento;
  rejeitado.replace(rejeitado.find("<cStat>135"), 10, "<cStat>573");
  // The rejection status is quoted in the error text.
  EXPECT_FALSE(AplicaCancelamentoNFe(m, rejeitado, erro));
  EXPECT_NE(erro.find("573"), std::string::npos);
  EXPECT_FALSE(m.cancelamento.Cancelada);
}

TEST(NFe, NFeSemProtocoloESemDestinatario) {
  std::string x = Dados("nfce65.xml");
  // The bare NFe element, without nfeProc and protNFe.
  const auto ini = x.find("<NFe "), fim = x.find("</NFe>") + 6;
  // Cut out the bare NFe element, dropping the nfeProc and protNFe around it.
  std::string nua = x.substr(ini, fim - ini);
  // The +7 is the length of "</dest>", so the whole recipient group is removed.
  const auto d0 = nua.find("<dest>"), d1 = nua.find("</dest>") + 7;
  nua.erase(d0, d1 - d0);
  TNFe n;
  std::string erro;
  ASSERT_TRUE(LeNFe(nua, n, erro)) << erro;
  EXPECT_FALSE(n.protNFe.Presente);
  EXPECT_FALSE(n.Autorizada());
  EXPECT_FALSE(n.dest.Presente);
  EXPECT_EQ(n.det.size(), 2u);
}

TEST(NFe, DocumentosInvalidosFalhamComMotivo) {
  const std::string boa = Dados("nfe55.xml");
  // The EXPECT flags a pattern missing from the fixture, so no case silently tests the good
  // document.
  auto trocaEm = [](std::string s, const std::string& de, const std::string& para) {
    const auto p = s.find(de);
    EXPECT_NE(p, std::string::npos) << de;
    if (p != std::string::npos) s.replace(p, de.size(), para);
    return s;
  };
  auto troca = [&](const std::string& de, const std::string& para) { return trocaEm(boa, de, para); };
  std::string profunda = "<NFe>";
  // 5000 unclosed nested elements must fail as malformed rather than be walked.
  for (int i = 0; i < 5000; ++i) profunda += "<a>";
  // One byte over kTamanhoMaximoNFe must be refused for size before any parsing.
  const std::string grande(kTamanhoMaximoNFe + 1, ' ');
  struct Caso {
    const char* nome;
    std::string xml;
    const char* trecho;  // expected in the error text
  };
  // Each case is {name, XML, text expected in the error}. Any DTD, internal or external, is
  // refused by name.
  const Caso casos[] = {
      {"vazio", "", "vazio"},
      {"truncado", boa.substr(0, boa.size() / 2), "mal formado"},
      {"texto", "isto não é XML", "mal formado"},
      {"entidades",
       "<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
       "<NFe>&b;</NFe>",
       "DTD"},
      {"entidade externa",
       "<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><NFe>&x;</NFe>", "DTD"},
      {"grande demais", grande, "limite"},
      {"profunda", profunda, "mal formado"},
      {"outra raiz", "<retDistDFeInt><cStat>137</cStat></retDistDFeInt>", "não é uma NF-e"},
      {"sem infNFe", "<NFe><outro/></NFe>", "infNFe"},
      {"digito errado", troca("Id=\"NFe52261211222333000181550010000123451876543216\"",
                              "Id=\"NFe52261211222333000181550010000123451876543217\""),
       "Chave de acesso"},
      {"id sem prefixo", troca("Id=\"NFe", "Id=\"NFX"), "Identificador"},
      {"modelo 57", troca("<mod>55</mod>", "<mod>57</mod>"), "Modelo"},
      {"modelo difere da chave", troca("<mod>55</mod>", "<mod>65</mod>"), "modelo da chave"},
      {"sem emitente", trocaEm(troca("<emit>", "<emitente>"), "</emit>", "</emitente>"), "emit"},
      {"protocolo de outra chave",
       troca("<chNFe>52261211222333000181550010000123451876543216</chNFe>",
             "<chNFe>52261211222333000181650020000007771135724681</chNFe>"),
       "outra chave"},
  };
  for (const Caso& c : casos) {
    TNFe n;
    // Chave is preset so every failing case can prove the output struct is left untouched.
    n.Chave = "intocada";
    std::string erro;
    EXPECT_FALSE(LeNFe(c.xml, n, erro)) << c.nome;
    EXPECT_NE(erro.find(c.trecho), std::string::npos) << c.nome << ": " << erro;
    EXPECT_EQ(n.Chave, "intocada") << c.nome;
  }
}

TEST(NFe, LeArquivoSemSeguirLinkEComLimite) {
  // The process id in the folder name keeps concurrent test runs apart.
  const fs::path pasta = fs::temp_directory_path() / ("nfe_test_" + std::to_string(::getpid()));
  fs::create_directories(pasta);
  const fs::path real = pasta / "nota.xml";
  { std::ofstream(real, std::ios::binary) << Dados("nfe55.xml"); }
  TNFe n;
  std::string erro;
  EXPECT_TRUE(LeNFeArquivo(real.string(), n, erro)) << erro;
  EXPECT_EQ(n.Chave, kChave55);
  fs::create_symlink(real, pasta / "link.xml");
  // A symlink is refused by default even though its target is a valid document.
  EXPECT_FALSE(LeNFeArquivo((pasta / "link.xml").string(), n, erro));
  // Reset so the next check proves the followed link really filled the struct.
  n = {};
  EXPECT_TRUE(LeNFeArquivo((pasta / "link.xml").string(), n, erro, true)) << erro;  // asked to follow it
  EXPECT_EQ(n.Chave, kChave55);
  EXPECT_FALSE(LeNFeArquivo((pasta / "falta.xml").string(), n, erro));
  EXPECT_NE(erro.find("falta.xml"), std::string::npos);
  // Growing the file past kTamanhoMaximoNFe makes the read fail with a "limite" error instead of
  // reading it.
  fs::resize_file(real, kTamanhoMaximoNFe + 1);
  EXPECT_FALSE(LeNFeArquivo(real.string(), n, erro));
  EXPECT_NE(erro.find("limite"), std::string::npos);
  fs::remove_all(pasta);
}

TEST(NFe, ImpressoraRegistrada) {
  TNFe n;
  std::string erro;
  ASSERT_TRUE(LeNFe(Dados("nfce65.xml"), n, erro));
  TConfiguracaoDANFe cfg;
  cfg.TipoDANFE = TTipoDANFE::tiNFCe;
  // The PDF name is the folder, the key and "-nfe.pdf".
  const std::string pdf = NomeArquivoDanfe("/tmp/saida", n);
  EXPECT_EQ(pdf, "/tmp/saida/" + std::string(kChave65) + "-nfe.pdf");

  // With no callback registered, printing fails with an error.
  RegistraImpressoraDanfe(nullptr);
  EXPECT_FALSE(ImprimeDanfe(n, cfg, pdf, erro));
  EXPECT_NE(erro.find("Nenhuma impressora"), std::string::npos);

  std::string recebido;
  RegistraImpressoraDanfe([&](const TNFe& nfe, const TConfiguracaoDANFe& c, const std::string& arquivo) {
    // The callback receives the document, the configuration and the file name; tiNFCe arrives as
    // 4.
    recebido = nfe.Chave + "|" + std::to_string(static_cast<int>(c.TipoDANFE)) + "|" + arquivo;
    return true;
  });
  EXPECT_TRUE(ImprimeDanfe(n, cfg, pdf, erro));
  EXPECT_EQ(recebido, std::string(kChave65) + "|4|" + pdf);

  // An exception from the callback is caught and its message copied into erro.
  RegistraImpressoraDanfe([](const TNFe&, const TConfiguracaoDANFe&, const std::string&) -> bool {
    throw std::runtime_error("sem fonte");
  });
  EXPECT_FALSE(ImprimeDanfe(n, cfg, pdf, erro));
  EXPECT_NE(erro.find("sem fonte"), std::string::npos);
  // Clears the registration so no callback carries over into other tests.
  RegistraImpressoraDanfe(nullptr);
}

}  // namespace
}  // namespace tolvik
