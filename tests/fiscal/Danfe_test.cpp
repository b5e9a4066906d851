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

// Reads a fixture in binary, so its bytes reach the parser unchanged. A missing file gives an
// empty string.
std::string Fixture(const std::string& nome) {
  std::ifstream f(fs::path(TOLVIK_SOURCE_DIR) / "tests" / "fiscal" / "dados" / nome, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A parse failure is recorded as a non-fatal expectation carrying the parser's message. The test
// then goes on with whatever `nfe` holds.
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

// Counts non-overlapping matches, because each search resumes just past the previous match. For
// example, "aa" in "aaaa" counts 2, not 3.
std::size_t Ocorrencias(const std::string& texto, const std::string& s) {
  std::size_t n = 0;
  for (auto p = texto.find(s); p != std::string::npos; p = texto.find(s, p + s.size())) ++n;
  return n;
}

// The NF-e fixture with `quantos` items, codes "ITEM-0001"..., each with a long description.
std::string NFeComItens(int quantos) {
  // inicio is the first item's start and fim is just past the last "</det>" (6 is that tag's
  // length). modelo is the first item alone. Everything from inicio to fim is replaced by the
  // copies, so the fixture's header and totals stay as they were.
  std::string xml = Fixture("nfe55.xml");
  const auto inicio = xml.find("<det nItem=\"1\">");
  const auto fim = xml.rfind("</det>") + 6;
  const std::string modelo = xml.substr(inicio, xml.find("</det>", inicio) + 6 - inicio);
  std::string itens;
  // Each copy renumbers nItem and sets cProd; for example i = 7 gives nItem="7" and ITEM-0007.
  // Every third copy gets the escaped-markup description, so 300 items give 100 such rows, the
  // count checked later.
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

// `pdf` printed by the program itself: `--danfe XML PDF`.
platform::TResultadoProcesso RodaDanfe(const std::vector<std::string>& args) {
  // The built program is run with "--danfe" followed by the caller's arguments, and its exit code
  // and output come back in the result. The tests expect 0 when the DANFE is printed, 1 when it is
  // refused and 2 when only one argument is given.
  platform::TComandoProcesso c;
  c.Argumentos = {TOLVIK_EXE_PATH, "--danfe"};
  c.Argumentos.insert(c.Argumentos.end(), args.begin(), args.end());
  c.CapturaSaida = true;
  c.TempoLimiteMs = 120000;
  return platform::ExecutaProcesso(c);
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
      {FormaEmissaoContingencia("5"), "FS-DA"},    {FormaEmissaoContingencia("4"), "EPEC"},
      {FormaEmissaoContingencia("1"), ""},         {FormaEmissaoContingencia("0"), ""},
      // "DADOS DA NF-e": a CPF padded to 14 digits, value in cents, ICMS ST only, check digit.
      {DadosNFeContingencia("35", "5", "12345678909", "0.5", "0.00", "1.00", "2026-01-05T10:00:00-03:00"),
       "355000123456789090000000000005021055"},
      {DadosNFeContingencia("35", "5", "12345678909", "abc", "0", "0", "2026-01-05"), ""},
      {DadosNFeContingencia("35", "5", "", "1.00", "0", "0", "2026-01-05"), ""},
      {DadosNFeContingencia("35", "5", "12345678909", "123456789012345.00", "0", "0", "2026-01-05"), ""},
  };
  // The cases are compared one by one with EXPECT, so every mismatching case is reported, not just
  // the first.
  for (const auto& c : casos) EXPECT_EQ(c.obtido, c.esperado);
}

TEST(Danfe, NFeModelo55) {
  const TNFe nfe = Le(Fixture("nfe55.xml"));
  const std::string pdf = Pasta() + "nfe55.pdf";
  // A file already stands at the target path, so the checks below only pass if the printer
  // replaces it.
  std::ofstream(pdf) << "arquivo antigo";
  std::string erro;
  ASSERT_TRUE(ImprimeDanfePdf(nfe, Configuracao(), pdf, erro)) << erro;

  auto info = InfoPdf(pdf);
  EXPECT_EQ(info["Pages"], "1");
  // 595.276 x 841.89 pts is A4 portrait. Only the first 20 characters are compared, so anything
  // pdfinfo prints after the size is ignored.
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
  // The fixture is a production document (tpAmb 1, which the homologation test swaps to 2), so no
  // "SEM VALOR FISCAL" notice may print.
  EXPECT_EQ(texto.find("SEM VALOR FISCAL"), std::string::npos);

  const std::string png = Pasta() + "nfe55.png";
  // The page is rendered at 300 dpi so the barcode decoder can read the Code 128 symbol, which has
  // to carry the access key.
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
  // 226.772 pts is 80 mm (226.772 / 72 × 25.4). Only the width is compared, because the roll's
  // length grows with its content.
  EXPECT_EQ(info["Page size"].substr(0, 10), "226.772 x ");
  EXPECT_EQ(info["Title"], "DANFC-e " + nfe.Chave);
  const std::string texto = TextoPdf(pdf, false);
  for (const std::string& s :
       {std::string("Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica"), std::string("João Conceição"),
        std::string("Consulte pela Chave de Acesso em"), nfe.urlChave, danfe::ChaveAgrupada(nfe.Chave),
        std::string("Valor a Pagar R$"), danfe::Numero(nfe.total.vNF, 2), std::string("SEM VALOR FISCAL")})
    EXPECT_NE(texto.find(s), std::string::npos) << s;
  // Every item code and every payment form's printed name has to appear, whatever the fixture
  // holds.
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
  // More than five sheets are required. Each page then has to hold its own "Folha p/N" exactly
  // once, and the grouped key on every page. The recipient block is required on page 1 and
  // forbidden on every later page, because the comparison is against p == 1.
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
  // The uniqueness check catches a missing code, since a missing code gives npos, which would
  // otherwise pass EXPECT_GT. The position check then makes the codes appear in ascending order
  // across the joined pages.
  for (int i = 1; i <= 300; ++i) {
    char codigo[24];
    std::snprintf(codigo, sizeof codigo, "ITEM-%04d", i);
    EXPECT_EQ(Ocorrencias(tudo, codigo), 1u) << codigo;
    const auto pos = tudo.find(codigo);
    EXPECT_GT(pos, anterior) << codigo;
    anterior = pos;
  }
  // The reader turns "&lt;b&gt;" into "<b>", and the printer must print it literally: 100 rows,
  // one for every third item.
  EXPECT_EQ(Ocorrencias(tudo, "Arruela <b>lisa</b>"), 100u);
  // Only the rendering of a later sheet at 100 dpi is checked here.
  ASSERT_TRUE(PaginaPng(pdf, 2, 100, Pasta() + "nfe55-300-folha2.png"));
}

// `n` characters of words (code points; the last is not a space).
std::string Palavras(std::size_t n) {
  // Words are appended until the text has at least 4n bytes, which is enough for n code points of
  // at most 4 bytes each. The loop then counts lead bytes, meaning bytes not of the form 10xxxxxx.
  // After n code points it keeps going through continuation bytes, so the last character is never
  // split. For example, n = 6 gives "Chave ", and the trailing space becomes ".", so the result is
  // "Chave.".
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

// The count is in copies of `c`, not in bytes. Repete("Ж", 30000) is 60000 bytes, because Ж takes
// 2 bytes in UTF-8.
std::string Repete(const std::string& c, std::size_t n) {
  std::string r;
  for (std::size_t i = 0; i < n; ++i) r += c;
  return r;
}

// Removes spaces and newlines, so a text that pdftotext wrapped inside its box can still be
// compared with its source.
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
  // format_first_only replaces only the first description with the long word. That leaves the
  // "Chave de fenda" item for the next replacement.
  xml = std::regex_replace(xml, std::regex("<xProd>[^<]*</xProd>"), "<xProd>" + Repete("Ж", 30000) + "</xProd>",
                           std::regex_constants::format_first_only);
  xml = std::regex_replace(xml, std::regex("<xProd>Chave de fenda[^<]*</xProd>"), "<xProd>" + descricao + "</xProd>");
  // The pattern only matches the item that is directly followed by <total>, so the additional
  // information goes into the last item only.
  xml = std::regex_replace(xml, std::regex("</imposto></det><total>"),
                           "</imposto><infAdProd>" + adicional + "</infAdProd></det><total>");
  xml = std::regex_replace(xml, std::regex("<infCpl>[^<]*</infCpl>"), "<infCpl>" + Repete("Щ", 100000) + "</infCpl>");
  xml = std::regex_replace(xml, std::regex("<infAdFisco>[^<]*</infAdFisco>"),
                           "<infAdFisco>" + Repete("Ю", 10000) + "</infAdFisco>");
  const TNFe nfe = Le(xml);
  // det.at(1) is the second item, the one given `descricao`. The parser has to keep all 120
  // characters of it.
  ASSERT_EQ(nfe.det.at(1).xProd, descricao);
  const std::string pdf = Pasta() + "nfe55-textos-longos.pdf";
  std::string erro;
  // The installation's texts as well (the system's name is also the PDF's creator).
  TConfiguracaoDANFe config = Configuracao();
  config.MarcaDaguaMSG = Repete("Ъ", 100000);
  config.Sistema = Repete("Ы", 100000);
  ASSERT_TRUE(ImprimeDanfePdf(nfe, config, pdf, erro)) << erro;
  // The system's name ends up in the PDF as 120 characters followed by an ellipsis, however long
  // the configured text is.
  EXPECT_EQ(InfoPdf(pdf)["Creator"], Repete("Ы", 120) + "…");
  const std::string texto = TextoPdfCorrido(pdf);
  // The 30,000-character word prints as exactly 120 characters. The two long informational texts
  // only have upper bounds.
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
  // Writes `v` as four little-endian bytes at `pos`, the byte order BMP header fields use.
  auto p32 = [&](int pos, std::uint32_t v) { for (int i = 0; i < 4; ++i) bmp[pos + i] = char((v >> (8 * i)) & 0xFF); };
  bmp[0] = 'B'; bmp[1] = 'M';
  // These are the header fields at their fixed offsets: file size, pixel data offset 54, info
  // header size 40, width, height, 1 plane and 24 bits per pixel. Every other header byte stays
  // zero, meaning no compression.
  p32(2, bmp.size()); p32(10, 54); p32(14, 40); p32(18, w); p32(22, h); bmp[26] = 1; bmp[28] = 24;
  // A row is 180 bytes, which is a multiple of 3, so every third byte from 54 is the first byte of
  // a pixel. That byte is set to 200 and the other two stay 0.
  for (int i = 54; i < static_cast<int>(bmp.size()); i += 3) bmp[i] = char(200);
  c.Logo = Pasta() + "LogoDANFe.bmp";
  // The configuration only holds the logo's path, so the file has to be written before printing.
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
  // With the PDF printer registered, ImprimeDanfe aimed at the NomeArquivoDanfe path has to
  // produce a one-page PDF.
  RegistraImpressoraDanfePdf();
  const std::string pasta = Pasta() + "registrada/";
  fs::create_directories(pasta);
  const std::string alvo = NomeArquivoDanfe(pasta, nfe);
  std::string erro;
  ASSERT_TRUE(ImprimeDanfe(nfe, Configuracao(), alvo, erro)) << erro;
  EXPECT_EQ(InfoPdf(alvo)["Pages"], "1");

  // The operator's command through the program: a file, a key of the archive, bad inputs.
  const std::string xml = (fs::path(TOLVIK_SOURCE_DIR) / "tests" / "fiscal" / "dados" / "nfce65.xml").string();
  const std::string saida = pasta + "comando.pdf";
  auto r = RodaDanfe({xml, saida});
  EXPECT_EQ(r.CodigoSaida, 0) << r.Saida;
  EXPECT_EQ(InfoPdf(saida)["Pages"], "1");

  const std::string quebrado = pasta + "quebrado.xml";
  // The fixture is cut to 900 bytes so it can't be parsed. An old output file is written first, so
  // the check below shows that a failed run leaves no file at that path.
  std::ofstream(quebrado) << Fixture("nfe55.xml").substr(0, 900);
  std::ofstream(saida) << "antigo";
  r = RodaDanfe({quebrado, saida});
  EXPECT_EQ(r.CodigoSaida, 1) << r.Saida;
  EXPECT_NE(r.Saida.find("DANFE não impresso"), std::string::npos) << r.Saida;
  EXPECT_FALSE(fs::exists(saida));  // never "a file of that name exists"
  r = RodaDanfe({"52261211222333000181550010000123451876543216", saida});  // no archive in this installation
  EXPECT_EQ(r.CodigoSaida, 1) << r.Saida;
  EXPECT_FALSE(fs::exists(saida));
  // A single argument is a usage error, with an exit code (2) distinct from a failed print (1).
  EXPECT_EQ(RodaDanfe({xml}).CodigoSaida, 2);

  // A key through the registered archive lookup.
  RegistraBuscaXmlChave([](const std::string& chave, std::string&) {
    return chave == "52261211222333000181650020000007771135724681" ? Fixture("nfce65.xml") : std::string();
  });
  EXPECT_TRUE(ImprimeDanfeArquivo("52261211222333000181650020000007771135724681", saida, erro)) << erro;
  EXPECT_FALSE(ImprimeDanfeArquivo("52261211222333000181550010000123451876543216", saida, erro));
  EXPECT_FALSE(fs::exists(saida));
  // Unregisters the lookup so it does not outlive this test.
  RegistraBuscaXmlChave(nullptr);
}

namespace {

// pdftotext of page `pagina` (0: all) in one line: a text wrapped in its box reads whole.
std::string TextoEmUmaLinha(const std::string& pdf, int pagina = 0) {
  std::string t = TextoPdf(pdf, false, pagina);
  std::replace(t.begin(), t.end(), '\n', ' ');
  return t;
}

// The program's log from its last block "ImprimeDanfe" that wrote `pdf` on (other programs may
// have written lines since, none of them about the additional data).
std::string LogDoProgramaDesde(const std::string& pdf) {
  // Joins every log file whose name starts with "TolvikSvcArquivo" in the program's Log folder. It
  // then keeps the text from the last line naming `pdf` as output to the end, and returns "" when
  // there is no such line.
  std::string log;
  for (const auto& e : fs::directory_iterator(fs::path(TOLVIK_EXE_PATH).parent_path() / "Log"))
    if (e.path().filename().string().rfind("TolvikSvcArquivo", 0) == 0) {
      std::ifstream f(e.path(), std::ios::binary);
      log += std::string(std::istreambuf_iterator<char>(f), {});
    }
  const auto inicio = log.rfind("-Arquivo PDF = " + pdf + ";");
  if (inicio == std::string::npos) return {};
  return log.substr(inicio);
}

int Paginas(const std::string& pdf) {
  const std::string p = InfoPdf(pdf)["Pages"];
  // Returns 0 when pdfinfo reports no page count, for example for a missing file, so std::stoi
  // never sees an empty string.
  return p.empty() ? 0 : std::stoi(p);
}

// On which page (from 1) `s` is first read; 0 when on none.
int PaginaDe(const std::vector<std::string>& paginas, const std::string& s) {
  for (std::size_t i = 0; i < paginas.size(); ++i)
    if (paginas[i].find(s) != std::string::npos) return static_cast<int>(i) + 1;
  return 0;
}

}  // namespace

// The whole additional information prints: what the first sheet's block does not hold continues
// on sheets of its own (under the installation's expansion, the block first grows), and an item
// taller than a sheet continues its description on the next one. Read back with pdftotext, which
// leaves out text past the bottom of a page.
TEST(Danfe, TextosLongosContinuamNasFolhasSeguintes) {
  // 150 numbered sentences, 4,800 characters (the layout's maximum is 5,000).
  std::string frases;
  // Each sentence is 28 characters, and a single space comes before every sentence but the first.
  for (int i = 1; i <= 150; ++i) {
    char f[40];
    std::snprintf(f, sizeof f, "%sFrase %03d entrega conferida.", i > 1 ? " " : "", i);
    frases += f;
  }
  // 124 lines of a serial number each, 495 characters (maximum 500).
  std::vector<std::string> series;
  std::string linhas;
  for (int i = 0; i < 124; ++i) {
    char s[16];
    // Ж and Щ are 2 bytes each, so each serial is 4 bytes: 124 × 4 plus 123 newlines is 619 bytes,
    // within the bound of 620 asserted below. From i = 100 on, Щ keeps serials 00 to 23 distinct
    // from the Ж ones, so each serial can be counted exactly once.
    std::snprintf(s, sizeof s, "%s%02d", i < 100 ? "Ж" : "Щ", i % 100);
    series.push_back(s);
    linhas += (i ? "\n" : "") + series.back();
  }
  ASSERT_LE(linhas.size(), 124u * 5);
  const std::string base = Fixture("nfe55.xml");
  const std::string comInfCpl =
      std::regex_replace(base, std::regex("<infCpl>[^<]*</infCpl>"), "<infCpl>" + frases + "</infCpl>");
  // Everything the block holds at its maximum lengths: 2,000 characters for the tax authority
  // ahead of the sentences, ten observations after them.
  std::string observacoes;
  // Ten observations, each with a 45-character text, take the place of the single salesperson
  // observation of the fixture.
  for (int i = 1; i <= 10; ++i) {
    char o[128];
    std::snprintf(o, sizeof o, "<obsCont xCampo=\"Campo%02d\"><xTexto>Observacao%02d %s</xTexto></obsCont>", i, i,
                  Palavras(45).c_str());
    observacoes += o;
  }
  // The 2,000-character text for the tax authority replaces infAdFisco, and the ten observations
  // replace the "Vendedor" observation.
  const std::string completo =
      std::regex_replace(std::regex_replace(comInfCpl, std::regex("<infAdFisco>[^<]*</infAdFisco>"),
                                            "<infAdFisco>" + Palavras(2000) + "</infAdFisco>"),
                         std::regex("<obsCont xCampo=\"Vendedor\"><xTexto>Márcia</xTexto></obsCont>"), observacoes);
  const std::string comInfAdProd =
      std::regex_replace(base, std::regex("<infAdProd>[^<]*</infAdProd>"), "<infAdProd>" + linhas + "</infAdProd>");
  // The cases marked `programa` go through the executable and its log. The others call
  // ImprimeDanfePdf directly with ExpandirDadosAdicionaisAuto set from `expandir`.
  struct Caso {
    const char* nome;
    std::string xml;
    bool expandir;    // DANFE_EXPAND_DADOSADD (in the program's own run: the default, off)
    bool programa;    // printed by `--danfe`
    int folhas;
    bool continuacao;  // a sheet of the additional data's continuation
  } casos[] = {
      {"curto", base, false, true, 1, false},
      {"curto-expandido", base, true, false, 1, false},
      {"infcpl", comInfCpl, false, true, 2, true},
      {"completo", completo, false, false, 2, true},
      {"completo-expandido", completo, true, false, 2, true},
      {"infadprod", comInfAdProd, false, true, 2, false},
  };
  // Indexed by `expandir` (false is 0, true is 1). Only the two "completo" cases write to it.
  int frasesPrimeiraFolha[2] = {};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string pdf = Pasta() + "longos-" + c.nome + ".pdf";
    if (c.programa) {
      const std::string xml = Pasta() + "longos-" + c.nome + ".xml";
      std::ofstream(xml, std::ios::binary) << c.xml;
      const auto r = RodaDanfe({xml, pdf});
      ASSERT_EQ(r.CodigoSaida, 0) << r.Saida;
      const std::string bloco = LogDoProgramaDesde(pdf);
      EXPECT_NE(bloco.find("-ImprimeDanfe = OK;"), std::string::npos) << bloco;
      // The program's log has to mention a one-sheet continuation exactly when the case expects
      // one.
      EXPECT_EQ(bloco.find("-Dados adicionais continuados em 1 folha(s);") != std::string::npos, c.continuacao)
          << bloco;
    } else {
      TConfiguracaoDANFe config = Configuracao();
      config.ExpandirDadosAdicionaisAuto = c.expandir;
      std::string erro;
      ASSERT_TRUE(ImprimeDanfePdf(Le(c.xml), config, pdf, erro)) << erro;
    }
    ASSERT_EQ(Paginas(pdf), c.folhas);
    std::vector<std::string> paginas;
    for (int p = 1; p <= c.folhas; ++p) {
      paginas.push_back(TextoEmUmaLinha(pdf, p));
      EXPECT_EQ(Ocorrencias(paginas.back(), "Folha " + std::to_string(p) + "/" + std::to_string(c.folhas)), 1u) << p;
    }
    const std::string tudo = TextoEmUmaLinha(pdf);
    // The continuation heading has to be on the last sheet, and the "continues on sheet N" notice
    // on the first. A case without a continuation has neither on any page.
    EXPECT_EQ(PaginaDe(paginas, "DADOS ADICIONAIS (CONTINUAÇÃO)"), c.continuacao ? c.folhas : 0);
    EXPECT_EQ(PaginaDe(paginas, "(CONTINUA NA FOLHA " + std::to_string(c.folhas) + ")"), c.continuacao ? 1 : 0);
    if (c.xml == comInfCpl || c.xml == completo) {
      // Every sentence once, in order.
      std::size_t anterior = 0;
      int primeira = 0;
      // Every sentence has to appear once and after the previous one. The count on page 1 is kept
      // for the expansion comparison at the end.
      for (int i = 1; i <= 150; ++i) {
        char f[16];
        std::snprintf(f, sizeof f, "Frase %03d", i);
        EXPECT_EQ(Ocorrencias(tudo, f), 1u) << f;
        const auto pos = tudo.find(f);
        EXPECT_TRUE(pos != std::string::npos && pos > anterior) << f;
        anterior = pos == std::string::npos ? anterior : pos;
        if (PaginaDe(paginas, f) == 1) ++primeira;
      }
      if (c.xml == comInfCpl) {
        // With only the sentences, the first sentence stays on sheet 1 and the last one reaches
        // the final sheet.
        EXPECT_EQ(PaginaDe(paginas, "Frase 001"), 1);
        EXPECT_EQ(PaginaDe(paginas, "Frase 150"), c.folhas);
      } else {
        frasesPrimeiraFolha[c.expandir] = primeira;
        // The start of the tax authority's text on the first sheet, its end before the sentences
        // (compared without blanks and hyphens: pdftotext joins a word wrapped at its hyphen).
        auto normal = [](std::string t) {
          t = SemBrancos(t);
          t.erase(std::remove(t.begin(), t.end(), '-'), t.end());
          return t;
        };
        const std::string fisco = Palavras(2000);
        // The first 300 characters of the tax authority's text have to be on page 1, and its last
        // 300 characters have to run straight into "Frase 001".
        EXPECT_NE(normal(paginas.front()).find(normal("Inf. fisco: " + fisco.substr(0, 300))), std::string::npos);
        EXPECT_NE(normal(tudo).find(normal(fisco.substr(fisco.size() - 300) + " Frase 001")), std::string::npos);
        for (int i = 1; i <= 10; ++i) {
          char o[64];
          std::snprintf(o, sizeof o, "Campo%02d: Observacao%02d", i, i);
          // Every observation prints after the last sentence, and the last observation ends on the
          // last sheet.
          EXPECT_GT(tudo.find(o), tudo.find("Frase 150")) << o;
        }
        EXPECT_NE(normal(paginas.back()).find(normal("Observacao10 " + Palavras(45))), std::string::npos);
      }
    }
    // The item's additional information spans two sheets without a continuation block. Its first
    // serial is on sheet 1 and its last on sheet 2, and the next item prints after that last
    // serial.
    if (c.xml == comInfAdProd) {
      // Every line of the item's additional information, the item starting on the first sheet
      // and the next item after its last line.
      for (const auto& s : series) EXPECT_EQ(Ocorrencias(tudo, s), 1u) << s;
      EXPECT_EQ(PaginaDe(paginas, "FER-001"), 1);
      EXPECT_EQ(PaginaDe(paginas, series.front()), 1);
      EXPECT_EQ(PaginaDe(paginas, series.back()), 2);
      EXPECT_GT(tudo.find("FER-002"), tudo.find(series.back()));
    }
  }
  // The expansion the installation asks for takes more of the text on the first sheet.
  EXPECT_EQ(frasesPrimeiraFolha[0], 0);
  EXPECT_GT(frasesPrimeiraFolha[1], 40);
}

// "CÁLCULO DO ISSQN" when the document bills services, and the contingency data when it was issued
// in contingency: the second barcode and "DADOS DA NF-e" on security paper (FS-IA, FS-DA), the EPEC
// notice, and the entry into contingency in the additional data.
TEST(Danfe, ISSQNEContingencia) {
  const std::string base = Fixture("nfe55.xml");
  // Adds service totals after the ICMS totals and a municipal registration after the IE, which is
  // enough to make the ISSQN block print.
  const std::string issqn = std::regex_replace(
      std::regex_replace(base, std::regex("</ICMSTot>"),
                         "</ICMSTot><ISSQNtot><vServ>1000.00</vServ><vBC>980.00</vBC><vISS>49.00</vISS>"
                         "<dCompet>2026-12-10</dCompet></ISSQNtot>"),
      std::regex("<IE>109876543</IE>"), "<IE>109876543</IE><IM>7654321</IM>");
  // Sets tpEmis and inserts the contingency entry time and justification before <NFref>. The
  // notice text expected below repeats that time and justification.
  auto contingencia = [&](const std::string& tpEmis) {
    return std::regex_replace(
        std::regex_replace(base, std::regex("<tpEmis>1</tpEmis>"), "<tpEmis>" + tpEmis + "</tpEmis>"),
        std::regex("<NFref>"),
        "<dhCont>2026-12-10T08:00:00-03:00</dhCont><xJust>Falha de comunicação com a Sefaz autorizadora</xJust><NFref>");
  };
  const std::string normal = "Consulta de autenticidade";
  const std::string aviso = "impresso em decorrência de problemas técnicos. Entrada em contingência: 10/12/2026 "
                            "08:00:00. Justificativa: Falha de comunicação com a Sefaz autorizadora.";
  struct Caso {
    const char* nome;
    std::string xml;
    std::vector<std::string> presentes, ausentes;
    // An empty `codigo` means only the access-key barcode may appear. Otherwise there have to be
    // exactly two Code 128 symbols, one of them carrying these digits.
    std::string codigo;  // the second barcode's digits
  } casos[] = {
      {"normal", base, {normal}, {"CÁLCULO DO ISSQN", "contingência", "DADOS DA NF-e"}, ""},
      {"issqn", issqn,
       {"CÁLCULO DO ISSQN", "INSCRIÇÃO MUNICIPAL", "7654321", "VALOR TOTAL DOS SERVIÇOS", "1.000,00",
        "BASE DE CÁLCULO DO ISSQN", "980,00", "VALOR DO ISSQN", "49,00", normal},
       {"contingência"}, ""},
      {"fs-da", contingencia("5"),
       {"DADOS DA NF-e", danfe::ChaveAgrupada("525112223330001810000000013050012100"),
        "DANFE em contingência (FS-DA): " + aviso},
       {normal, "PROTOCOLO DE AUTORIZAÇÃO DE USO", "CÁLCULO DO ISSQN"}, "525112223330001810000000013050012100"},
      {"fs-ia", contingencia("2"), {"DADOS DA NF-e", "DANFE em contingência (FS-IA): " + aviso}, {normal},
       "522112223330001810000000013050012106"},
      {"epec", contingencia("4"),
       {"EPEC regularmente recebido pela Receita Federal do Brasil", "PROTOCOLO DE AUTORIZAÇÃO DE USO",
        "152260000012345", "DANFE em contingência (EPEC): " + aviso},
       {normal, "DADOS DA NF-e"}, ""},
      {"svc-an", contingencia("6"), {normal, "DANFE em contingência (SVC-AN): " + aviso}, {"DADOS DA NF-e"}, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string pdf = Pasta() + "bloco-" + c.nome + ".pdf";
    std::string erro;
    ASSERT_TRUE(ImprimeDanfePdf(Le(c.xml), Configuracao(), pdf, erro)) << erro;
    EXPECT_EQ(Paginas(pdf), 1);
    const std::string texto = TextoEmUmaLinha(pdf);
    for (const auto& s : c.presentes) EXPECT_NE(texto.find(s), std::string::npos) << s;
    for (const auto& s : c.ausentes) EXPECT_EQ(texto.find(s), std::string::npos) << s;
    const std::string png = Pasta() + "bloco-" + c.nome + ".png";
    ASSERT_TRUE(PaginaPng(pdf, 1, 300, png));
    const auto simbolos = SimbolosImagem(png);
    EXPECT_TRUE(Contem(simbolos, "CODE-128:" + Le(c.xml).Chave)) << ::testing::PrintToString(simbolos);
    // Counts every decoded symbol whose name starts with "CODE-128:", so an extra barcode makes
    // the count wrong.
    const auto barras = std::count_if(simbolos.begin(), simbolos.end(),
                                      [](const std::string& s) { return s.rfind("CODE-128:", 0) == 0; });
    EXPECT_EQ(barras, c.codigo.empty() ? 1 : 2) << ::testing::PrintToString(simbolos);
    if (!c.codigo.empty()) {
      EXPECT_TRUE(Contem(simbolos, "CODE-128:" + c.codigo)) << ::testing::PrintToString(simbolos);
    }
  }
}

// `--danfe INPUT OUTPUT`: a folder named as OUTPUT is refused and kept; an INPUT the operator
// names through a link is read.
TEST(Danfe, ComandoRecusaPastaDeSaidaELeEntradaPorLink) {
  const std::string pasta = Pasta() + "comando-saida/";
  // The folder is emptied first, because creating the links fails when they already exist from an
  // earlier run.
  fs::remove_all(pasta);
  // Two folders named like PDF files stand as outputs: one empty and one holding a file.
  fs::create_directories(pasta + "vazia.pdf");
  fs::create_directories(pasta + "cheia.pdf");
  std::ofstream(pasta + "cheia.pdf/dentro.txt") << "x";
  const std::string xml = (fs::path(TOLVIK_SOURCE_DIR) / "tests" / "fiscal" / "dados" / "nfe55.xml").string();
  // One link points at the XML itself, and one points at the fixture folder, so the input is read
  // through a linked folder.
  fs::create_symlink(xml, pasta + "link.xml");
  fs::create_directory_symlink(fs::path(xml).parent_path(), pasta + "dados");
  struct Caso {
    std::string entrada, saida;
    int codigo;
  } casos[] = {
      {xml, pasta + "direto.pdf", 0},
      {pasta + "link.xml", pasta + "por-link.pdf", 0},
      {pasta + "dados/nfe55.xml", pasta + "por-pasta-link.pdf", 0},
      {xml, pasta + "vazia.pdf", 1},
      {xml, pasta + "cheia.pdf", 1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.entrada + " -> " + c.saida);
    const auto r = RodaDanfe({c.entrada, c.saida});
    EXPECT_EQ(r.CodigoSaida, c.codigo) << r.Saida;
    if (c.codigo == 0) {
      EXPECT_EQ(Paginas(c.saida), 1);
    } else {
      // A refused output has to be reported as a folder and still be a folder afterwards.
      EXPECT_NE(r.Saida.find("é uma pasta"), std::string::npos) << r.Saida;
      EXPECT_TRUE(fs::is_directory(c.saida));
    }
  }
  // Refusing the non-empty folder has to leave its contents in place.
  EXPECT_TRUE(fs::exists(pasta + "cheia.pdf/dentro.txt"));
}
