// The DANFE and DANFC-e printers, read back with pdftotext, pdfinfo, pdftoppm and zbarimg.
#include "fiscal/Danfe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "fiscal/DanfeFormato.h"
#include "platform/ProcessoFilho.h"
#include "support/FerramentasPdf.h"

namespace fs = std::filesystem;
using namespace tolvik;
using namespace tolvik::teste;

namespace {

std::string Fixture(const std::string& nome) {
  std::ifstream f(fs::path(TOLVIK_SOURCE_DIR) / "tests" / "fiscal" / "dados" / nome, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TNFe Le(const std::string& xml) {
  TNFe nfe;
  std::string erro;
  EXPECT_TRUE(LeNFe(xml, nfe, erro)) << erro;
  return nfe;
}

std::string Pasta() { return PastaSaidaTeste("danfe"); }

bool Contem(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::size_t Ocorrencias(const std::string& texto, const std::string& s) {
  std::size_t n = 0;
  for (auto p = texto.find(s); p != std::string::npos; p = texto.find(s, p + s.size())) ++n;
  return n;
}

// The NF-e fixture with `quantos` items, codes "ITEM-0001"..., each with a long description.
std::string NFeComItens(int quantos) {
  std::string xml = Fixture("nfe55.xml");
  const auto inicio = xml.find("<det nItem=\"1\">");
  const auto fim = xml.rfind("</det>") + 6;
  const std::string modelo = xml.substr(inicio, xml.find("</det>", inicio) + 6 - inicio);
  std::string itens;
  for (int i = 1; i <= quantos; ++i) {
    char codigo[24];
    std::snprintf(codigo, sizeof codigo, "ITEM-%04d", i);
    std::string det = std::regex_replace(modelo, std::regex("nItem=\"1\""), "nItem=\"" + std::to_string(i) + "\"");
    det = std::regex_replace(det, std::regex("<cProd>[^<]*</cProd>"), std::string("<cProd>") + codigo + "</cProd>");
    if (i % 3 == 0)  // some rows of one line only
      det = std::regex_replace(det, std::regex("<xProd>[^<]*</xProd>"), "<xProd>Arruela &lt;b&gt;lisa&lt;/b&gt;</xProd>");
    itens += det;
  }
  return xml.substr(0, inicio) + itens + xml.substr(fim);
}

TConfiguracaoDANFe Configuracao() {
  TConfiguracaoDANFe c;
  c.Sistema = "Tolvik - Brevanto";
  return c;
}

}  // namespace

TEST(Danfe, Formatos) {
  using namespace danfe;
  struct {
    std::string obtido, esperado;
  } casos[] = {
      {Numero("1255.00", 2), "1.255,00"},          {Numero("1234567.895", 2), "1.234.567,90"},
      {Numero("0.5", 2), "0,50"},                  {Numero("-12.5", 2), "-12,50"},
      {Numero("999.999", 2), "1.000,00"},          {Numero("abc", 2), ""},
      {NumeroVariavel("10.0000", 2), "10,00"},     {NumeroVariavel("125.5000000000", 2), "125,50"},
      {NumeroVariavel("0.1234", 2), "0,1234"},     {CnpjCpf("11222333000181"), "11.222.333/0001-81"},
      {CnpjCpf("12345678909"), "123.456.789-09"},  {Cep("74610010"), "74610-010"},
      {Telefone("6232221100"), "(62) 3222-1100"},  {Data("2026-12-10T09:15:30-03:00"), "10/12/2026"},
      {Hora("2026-12-10T09:15:30-03:00"), "09:15:30"}, {NumeroNota("12345"), "000.012.345"},
      {Serie("1"), "001"},                         {ChaveAgrupada("12345678"), "1234 5678"},
  };
  for (const auto& c : casos) EXPECT_EQ(c.obtido, c.esperado);
}

TEST(Danfe, NFeModelo55) {
  const TNFe nfe = Le(Fixture("nfe55.xml"));
  const std::string pdf = Pasta() + "nfe55.pdf";
  std::ofstream(pdf) << "arquivo antigo";
  std::string erro;
  ASSERT_TRUE(ImprimeDanfePdf(nfe, Configuracao(), pdf, erro)) << erro;

  auto info = InfoPdf(pdf);
  EXPECT_EQ(info["Pages"], "1");
  EXPECT_EQ(info["Page size"].substr(0, 20), "595.276 x 841.89 pts");
  EXPECT_EQ(info["Title"], "DANFE " + nfe.Chave);
  EXPECT_EQ(info["Author"], "Comércio de Ferragens Ipê Amarelo Ltda");

  const std::string texto = TextoPdf(pdf);
  for (const std::string& s : {danfe::ChaveAgrupada(nfe.Chave), std::string("Comércio de Ferragens Ipê Amarelo Ltda"),
                               std::string("Construtora Araguaia & Filhos S/A"), std::string("44.555.666/0001-99"),
                               std::string("FER-001"), std::string("FER-002"), std::string("Parafuso sextavado"),
                               std::string("Chave de fenda ½ polegada"), std::string("Folha 1/1"),
                               std::string("Venda de mercadoria adquirida de terceiros"), danfe::NumeroNota("12345"),
                               danfe::Numero(nfe.total.vNF, 2), danfe::Numero(nfe.total.vProd, 2),
                               std::string("Núm.: 003"), std::string("Márcia")})
    EXPECT_NE(texto.find(s), std::string::npos) << s;
  EXPECT_EQ(texto.find("SEM VALOR FISCAL"), std::string::npos);

  const std::string png = Pasta() + "nfe55.png";
  ASSERT_TRUE(PaginaPng(pdf, 1, 300, png));
  const auto simbolos = SimbolosImagem(png);
  EXPECT_TRUE(Contem(simbolos, "CODE-128:" + nfe.Chave)) << ::testing::PrintToString(simbolos);
}

TEST(Danfe, NFCeModelo65EmBobina) {
  TNFe nfe = Le(Fixture("nfce65.xml"));
  const std::string pdf = Pasta() + "nfce65.pdf";
  std::string erro;
  ASSERT_TRUE(ImprimeDanfePdf(nfe, Configuracao(), pdf, erro)) << erro;
  auto info = InfoPdf(pdf);
  EXPECT_EQ(info["Pages"], "1");
  EXPECT_EQ(info["Page size"].substr(0, 10), "226.772 x ");
  EXPECT_EQ(info["Title"], "DANFC-e " + nfe.Chave);
  const std::string texto = TextoPdf(pdf, false);
  for (const std::string& s :
       {std::string("Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica"), std::string("João Conceição"),
        std::string("Consulte pela Chave de Acesso em"), nfe.urlChave, danfe::ChaveAgrupada(nfe.Chave),
        std::string("Valor a Pagar R$"), danfe::Numero(nfe.total.vNF, 2), std::string("SEM VALOR FISCAL")})
    EXPECT_NE(texto.find(s), std::string::npos) << s;
  for (const auto& it : nfe.det) EXPECT_NE(texto.find(it.cProd), std::string::npos) << it.cProd;
  for (const auto& p : nfe.pag) EXPECT_NE(texto.find(danfe::FormaPagamento(p.tPag)), std::string::npos) << p.tPag;

  const std::string png = Pasta() + "nfce65.png";
  ASSERT_TRUE(PaginaPng(pdf, 1, 300, png));
  const auto simbolos = SimbolosImagem(png);
  EXPECT_TRUE(Contem(simbolos, "QR-Code:" + nfe.qrCode)) << ::testing::PrintToString(simbolos);

  // Cancelled.
  ASSERT_TRUE(AplicaCancelamentoNFe(nfe, Fixture("cancelamento65.xml"), erro)) << erro;
  ASSERT_TRUE(ImprimeDanfePdf(nfe, Configuracao(), pdf, erro)) << erro;
  EXPECT_NE(TextoPdf(pdf, false).find("NFC-e CANCELADA"), std::string::npos);
}

TEST(Danfe, TrezentosItensEmVariasFolhas) {
  const TNFe nfe = Le(NFeComItens(300));
  ASSERT_EQ(nfe.det.size(), 300u);
  const std::string pdf = Pasta() + "nfe55-300.pdf";
  std::string erro;
  ASSERT_TRUE(ImprimeDanfePdf(nfe, Configuracao(), pdf, erro)) << erro;
  const int paginas = std::stoi(InfoPdf(pdf)["Pages"]);
  EXPECT_GT(paginas, 5);
  std::string tudo;
  for (int p = 1; p <= paginas; ++p) {
    const std::string texto = TextoPdf(pdf, true, p);
    const std::string folha = "Folha " + std::to_string(p) + "/" + std::to_string(paginas);
    EXPECT_EQ(Ocorrencias(texto, folha), 1u) << folha;
    EXPECT_NE(texto.find(danfe::ChaveAgrupada(nfe.Chave)), std::string::npos) << p;
    EXPECT_EQ(texto.find("DESTINATÁRIO / REMETENTE") != std::string::npos, p == 1) << p;
    tudo += texto;
  }
  // Every item once, in order; markup in a description prints as text.
  std::size_t anterior = 0;
  for (int i = 1; i <= 300; ++i) {
    char codigo[24];
    std::snprintf(codigo, sizeof codigo, "ITEM-%04d", i);
    EXPECT_EQ(Ocorrencias(tudo, codigo), 1u) << codigo;
    const auto pos = tudo.find(codigo);
    EXPECT_GT(pos, anterior) << codigo;
    anterior = pos;
  }
  EXPECT_EQ(Ocorrencias(tudo, "Arruela <b>lisa</b>"), 100u);
  ASSERT_TRUE(PaginaPng(pdf, 2, 100, Pasta() + "nfe55-300-folha2.png"));
}

// `n` characters of words (code points; the last is not a space).
std::string Palavras(std::size_t n) {
  static const char* palavras[] = {"Chave", "de", "fenda", "½", "polegada", "aço", "cromo-vanádio", "cabo",
                                   "emborrachado", "ponta", "imantada", "embalagem", "avulsa"};
  std::string texto;
  for (std::size_t i = 0; texto.size() < 4 * n; ++i) texto += std::string(i ? " " : "") + palavras[i % std::size(palavras)];
  std::size_t chars = 0, fim = 0;
  while (fim < texto.size() && (chars < n || (static_cast<unsigned char>(texto[fim]) & 0xC0) == 0x80)) {
    if ((static_cast<unsigned char>(texto[fim]) & 0xC0) != 0x80) ++chars;
    ++fim;
  }
  texto.resize(fim);
  if (texto.back() == ' ') texto.back() = '.';
  return texto;
}

std::string Repete(const std::string& c, std::size_t n) {
  std::string r;
  for (std::size_t i = 0; i < n; ++i) r += c;
  return r;
}

std::string SemBrancos(std::string s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n'; }), s.end());
  return s;
}

// The layout reads each text within the NF-e layout's maximum length (one 30,000-character word in
// a description, 100,000 characters of additional information) and its work grows linearly; a
// description of the full lengths the layout allows prints whole.
TEST(Danfe, TextosAlemDoLeiauteLimitadosDescricaoLegitimaInteira) {
  const std::string descricao = Palavras(120), adicional = Palavras(500);
  std::string xml = Fixture("nfe55.xml");
  xml = std::regex_replace(xml, std::regex("<xProd>[^<]*</xProd>"), "<xProd>" + Repete("Ж", 30000) + "</xProd>",
                           std::regex_constants::format_first_only);
  xml = std::regex_replace(xml, std::regex("<xProd>Chave de fenda[^<]*</xProd>"), "<xProd>" + descricao + "</xProd>");
  xml = std::regex_replace(xml, std::regex("</imposto></det><total>"),
                           "</imposto><infAdProd>" + adicional + "</infAdProd></det><total>");
  xml = std::regex_replace(xml, std::regex("<infCpl>[^<]*</infCpl>"), "<infCpl>" + Repete("Щ", 100000) + "</infCpl>");
  xml = std::regex_replace(xml, std::regex("<infAdFisco>[^<]*</infAdFisco>"),
                           "<infAdFisco>" + Repete("Ю", 10000) + "</infAdFisco>");
  const TNFe nfe = Le(xml);
  ASSERT_EQ(nfe.det.at(1).xProd, descricao);
  const std::string pdf = Pasta() + "nfe55-textos-longos.pdf";
  std::string erro;
  // The installation's texts as well (the system's name is also the PDF's creator).
  TConfiguracaoDANFe config = Configuracao();
  config.MarcaDaguaMSG = Repete("Ъ", 100000);
  config.Sistema = Repete("Ы", 100000);
  ASSERT_TRUE(ImprimeDanfePdf(nfe, config, pdf, erro)) << erro;
  EXPECT_EQ(InfoPdf(pdf)["Creator"], Repete("Ы", 120) + "…");
  const std::string texto = TextoPdfCorrido(pdf);
  EXPECT_EQ(Ocorrencias(texto, "Ж"), 120u);
  EXPECT_LE(Ocorrencias(texto, "Щ"), 5000u);
  EXPECT_LE(Ocorrencias(texto, "Ю"), 2000u);
  EXPECT_NE(texto.find(SemBrancos(descricao)), std::string::npos);
  EXPECT_NE(texto.find(SemBrancos(adicional)), std::string::npos);

  // The roll of an NFC-e grows with its texts only up to their maximum lengths.
  auto rolo = [&](std::size_t caracteres) {
    std::string x = std::regex_replace(Fixture("nfce65.xml"), std::regex("<infCpl>[^<]*</infCpl>"),
                                       "<infCpl>" + Repete("Щ", caracteres) + "</infCpl>");
    const std::string arquivo = Pasta() + "nfce65-" + std::to_string(caracteres) + ".pdf";
    std::string e;
    EXPECT_TRUE(ImprimeDanfePdf(Le(x), Configuracao(), arquivo, e)) << e;
    return InfoPdf(arquivo)["Page size"];
  };
  const std::string limite = rolo(6000);
  EXPECT_EQ(rolo(100000), limite);
  EXPECT_NE(rolo(4000), limite);
}

TEST(Danfe, AvisosLogoECanhotoNoRodape) {
  std::string xml = Fixture("nfe55.xml");
  xml = std::regex_replace(xml, std::regex("<tpAmb>1</tpAmb>"), "<tpAmb>2</tpAmb>");
  const TNFe nfe = Le(xml);
  ASSERT_TRUE(nfe.Homologacao());
  TConfiguracaoDANFe c = Configuracao();
  c.PosCanhoto = TPosCanhoto::prRodape;
  c.TipoDANFE = TTipoDANFE::tiPaisagem;  // printed in portrait
  // A 24-bit BMP logo of 60x30 pixels.
  const int w = 60, h = 30, linha = ((w * 24 + 31) / 32) * 4;
  std::string bmp(54 + linha * h, '\0');
  auto p32 = [&](int pos, std::uint32_t v) { for (int i = 0; i < 4; ++i) bmp[pos + i] = char((v >> (8 * i)) & 0xFF); };
  bmp[0] = 'B'; bmp[1] = 'M';
  p32(2, bmp.size()); p32(10, 54); p32(14, 40); p32(18, w); p32(22, h); bmp[26] = 1; bmp[28] = 24;
  for (int i = 54; i < static_cast<int>(bmp.size()); i += 3) bmp[i] = char(200);
  c.Logo = Pasta() + "LogoDANFe.bmp";
  std::ofstream(c.Logo, std::ios::binary) << bmp;

  const std::string pdf = Pasta() + "nfe55-homologacao.pdf";
  std::string erro;
  ASSERT_TRUE(ImprimeDanfePdf(nfe, c, pdf, erro)) << erro;
  const std::string texto = TextoPdf(pdf);
  const std::string corrido = TextoPdfCorrido(pdf);
  EXPECT_NE(corrido.find("SEMVALORFISCAL"), std::string::npos);
  EXPECT_NE(corrido.find("AMBIENTEDEHOMOLOGAÇÃO"), std::string::npos);
  // The receipt stub comes after the additional data when printed at the footer.
  EXPECT_GT(texto.find("RECEBEMOS DE"), texto.find("DADOS ADICIONAIS"));
  ASSERT_TRUE(PaginaPng(pdf, 1, 100, Pasta() + "nfe55-homologacao.png"));
}

TEST(Danfe, ImpressoraRegistradaEComandoDoOperador) {
  const TNFe nfe = Le(Fixture("nfe55.xml"));
  RegistraImpressoraDanfePdf();
  const std::string pasta = Pasta() + "registrada/";
  fs::create_directories(pasta);
  const std::string alvo = NomeArquivoDanfe(pasta, nfe);
  std::string erro;
  ASSERT_TRUE(ImprimeDanfe(nfe, Configuracao(), alvo, erro)) << erro;
  EXPECT_EQ(InfoPdf(alvo)["Pages"], "1");

  // The operator's command through the program: a file, a key of the archive, bad inputs.
  auto roda = [](std::vector<std::string> args) {
    platform::TComandoProcesso c;
    c.Argumentos = {TOLVIK_EXE_PATH, "--danfe"};
    c.Argumentos.insert(c.Argumentos.end(), args.begin(), args.end());
    c.CapturaSaida = true;
    c.TempoLimiteMs = 120000;
    return platform::ExecutaProcesso(c);
  };
  const std::string xml = (fs::path(TOLVIK_SOURCE_DIR) / "tests" / "fiscal" / "dados" / "nfce65.xml").string();
  const std::string saida = pasta + "comando.pdf";
  auto r = roda({xml, saida});
  EXPECT_EQ(r.CodigoSaida, 0) << r.Saida;
  EXPECT_EQ(InfoPdf(saida)["Pages"], "1");

  const std::string quebrado = pasta + "quebrado.xml";
  std::ofstream(quebrado) << Fixture("nfe55.xml").substr(0, 900);
  std::ofstream(saida) << "antigo";
  r = roda({quebrado, saida});
  EXPECT_EQ(r.CodigoSaida, 1) << r.Saida;
  EXPECT_NE(r.Saida.find("DANFE não impresso"), std::string::npos) << r.Saida;
  EXPECT_FALSE(fs::exists(saida));  // never "a file of that name exists"
  r = roda({"52261211222333000181550010000123451876543216", saida});  // no archive in this installation
  EXPECT_EQ(r.CodigoSaida, 1) << r.Saida;
  EXPECT_FALSE(fs::exists(saida));
  EXPECT_EQ(roda({xml}).CodigoSaida, 2);

  // A key through the registered archive lookup.
  RegistraBuscaXmlChave([](const std::string& chave, std::string&) {
    return chave == "52261211222333000181650020000007771135724681" ? Fixture("nfce65.xml") : std::string();
  });
  EXPECT_TRUE(ImprimeDanfeArquivo("52261211222333000181650020000007771135724681", saida, erro)) << erro;
  EXPECT_FALSE(ImprimeDanfeArquivo("52261211222333000181550010000123451876543216", saida, erro));
  EXPECT_FALSE(fs::exists(saida));
  RegistraBuscaXmlChave(nullptr);
}
