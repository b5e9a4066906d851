// The PDF layer, read back with pdfinfo, pdftotext, pdftoppm and zbarimg.
#include "render/Documento.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "render/CodigoBarras.h"
#include "support/FerramentasPdf.h"

namespace fs = std::filesystem;
using namespace tolvik::render;
using namespace tolvik::teste;

namespace {

std::string Pasta() { return PastaSaidaTeste("render"); }

bool Contem(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// A BMP file in memory: 24 bits (bottom-up or top-down) or 8 bits with a palette.
std::string Bmp(int w, int h, int bits, bool deCimaParaBaixo, const std::vector<std::uint32_t>& rgb,
                const std::vector<std::uint32_t>& paleta = {}) {
  const int linha = ((w * bits + 31) / 32) * 4;
  const int inicio = 54 + 4 * static_cast<int>(paleta.size());
  std::string b(inicio + linha * h, '\0');
  auto p16 = [&](int pos, std::uint32_t v) { b[pos] = char(v & 0xFF); b[pos + 1] = char((v >> 8) & 0xFF); };
  auto p32 = [&](int pos, std::uint32_t v) { p16(pos, v & 0xFFFF); p16(pos + 2, v >> 16); };
  b[0] = 'B'; b[1] = 'M';
  p32(2, b.size()); p32(10, inicio); p32(14, 40); p32(18, w);
  p32(22, deCimaParaBaixo ? static_cast<std::uint32_t>(-h) : h);
  p16(26, 1); p16(28, bits); p32(46, paleta.size());
  for (std::size_t i = 0; i < paleta.size(); ++i) p32(54 + 4 * i, paleta[i]);
  for (int y = 0; y < h; ++y) {
    const int linhaArquivo = deCimaParaBaixo ? y : h - 1 - y;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t v = rgb[y * w + x];
      const int pos = inicio + linhaArquivo * linha + x * bits / 8;
      if (bits == 24) { b[pos] = char(v & 0xFF); b[pos + 1] = char((v >> 8) & 0xFF); b[pos + 2] = char(v >> 16); }
      else b[pos] = char(v);  // palette index
    }
  }
  return b;
}

std::string LeTudo(const std::string& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(Render, Code128CSimbolosEDigito) {
  // Every symbol is 11 modules wide (stop: 13) and the widths alternate bar/space from a bar.
  const auto w = Code128C("0123456789");
  ASSERT_TRUE(w);
  int total = 0;
  for (int x : *w) total += x;
  EXPECT_EQ(total, 11 * (5 + 2) + 13);
  EXPECT_EQ(w->size(), 6u * 7 + 7);
  // 105 + 1*1 + 2*23 + 3*45 + 4*67 + 5*89 = 1000 -> 1000 % 103 = 73
  EXPECT_EQ(DigitoCode128C("0123456789"), 73);
  for (const char* ruim : {"", "123", "12a4", "12 4"}) EXPECT_FALSE(Code128C(ruim)) << ruim;
}

TEST(Render, TextoSeguroSemMarcacaoNemControles) {
  struct Caso { std::string entrada, saida; } casos[] = {
      {"Açúcar & <b>café</b>", "Açúcar & <b>café</b>"},
      {"a\r\nb\rc\nd", "a\nb\nc\nd"},
      {std::string("x\x01y\x7Fz\t", 6), "xyz\t"},
      {"inv\xC3(", "inv\xEF\xBF\xBD("},
  };
  for (const auto& c : casos) EXPECT_EQ(TextoSeguro(c.entrada), c.saida) << c.entrada;
}

TEST(Render, MedidasUsamAsFontesDoProjeto) {
  Medidor m;
  EstiloTexto e;
  e.tamanho = 10;
  // Liberation Sans "M" advances 0.833 em (DejaVu Sans: 0.863): 4 of them at 10 pt = 33.32 pt.
  EXPECT_NEAR(m.Mede("MMMM", e, 0).largura, 33.32 / kPontosPorMm, 0.05);
  e.familia = "Arial";  // mapped to Liberation Sans by fonts.conf
  EXPECT_NEAR(m.Mede("MMMM", e, 0).largura, 33.32 / kPontosPorMm, 0.05);

  e.familia = "Liberation Sans";
  const std::string longo = "Uma descrição bem longa de produto que não cabe numa linha só da coluna estreita";
  const Medida umaLinha = m.Mede(longo, e, 0);
  EXPECT_EQ(umaLinha.linhas, 1);
  const Medida quebrada = m.Mede(longo, e, 40);
  EXPECT_GT(quebrada.linhas, 2);
  EXPECT_LE(quebrada.largura, 40.01);
  EXPECT_NEAR(quebrada.altura, quebrada.linhas * m.AlturaLinha(e), 0.01);
  const TextoMedido preparado = m.Prepara(longo, e, 40);
  EXPECT_EQ(preparado.Tamanho().linhas, quebrada.linhas);
  EXPECT_DOUBLE_EQ(preparado.Tamanho().altura, quebrada.altura);
  e.maxLinhas = 2;
  EXPECT_EQ(m.Mede(longo, e, 40).linhas, 2);

  // What fits in two lines, and the rest continues where it stopped.
  e.maxLinhas = 0;
  const std::size_t cabe = m.CabeNaCaixa(longo, e, 40, 2 * m.AlturaLinha(e));
  ASSERT_GT(cabe, 0u);
  ASSERT_LT(cabe, longo.size());
  EXPECT_EQ(m.Mede(longo.substr(0, cabe), e, 40).linhas, 2);
  EXPECT_EQ(m.CabeNaCaixa(longo, e, 40, 100), longo.size());
  EXPECT_EQ(m.CabeNaCaixa(longo, e, 40, 1), 0u);
}

// Longest run of characters between break opportunities (space, tab, line feed, U+200B).
std::size_t MaiorSequencia(const std::string& t) {
  std::size_t maior = 0, corrida = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (t.compare(i, 3, "\u200B") == 0 || c == ' ' || c == '\t' || c == '\n') {
      corrida = 0;
    } else if ((c & 0xC0) != 0x80) {
      maior = std::max(maior, ++corrida);
    }
  }
  return maior;
}

std::string SemEspacoZero(std::string t) {
  for (auto p = t.find("\u200B"); p != std::string::npos; p = t.find("\u200B", p)) t.erase(p, 3);
  return t;
}

// pango's wrapping looks over a whole unbreakable run for each line it breaks in it: a wrapped text
// is laid out with its long runs broken, so the work per line is bounded and every character stays.
TEST(Render, PalavraLongaQuebradaAntesDoLeiaute) {
  Medidor m;
  EstiloTexto e;
  e.tamanho = 6;
  const std::string palavra(50000, 'A');
  const TextoMedido t = m.Prepara(palavra, e, 40);
  EXPECT_LE(MaiorSequencia(t.Texto()), kSequenciaMaximaSemQuebra);
  EXPECT_EQ(SemEspacoZero(t.Texto()), palavra);
  EXPECT_GT(t.Tamanho().linhas, 1000);
  // Not wrapped (one line, cut with "…"): laid out as given, the time already linear.
  e.quebraLinha = false;
  e.reticencias = true;
  EXPECT_EQ(m.Prepara(palavra, e, 40).Texto(), palavra);
  e.quebraLinha = true;
  e.reticencias = false;

  // Texts without a long run are laid out unchanged.
  const std::string legitimo = "Parafuso sextavado aço inox 1/2\" x 3\" " + std::string(kSequenciaMaximaSemQuebra, 'x') +
                               " com porca e arruela";
  EXPECT_EQ(m.Prepara(legitimo, e, 40).Texto(), legitimo);
  EXPECT_EQ(QuebraSequenciasLongas(legitimo), legitimo);
  // A combining mark stays with its letter.
  const std::string run(kSequenciaMaximaSemQuebra, 'a');
  EXPECT_EQ(QuebraSequenciasLongas(run + "\u0301b"), run + "\u0301\u200Bb");

  // What fits in a box is an offset of the text given, without the spaces the layout added: the
  // same place as in the text with those spaces written in it.
  const double altura = 20 * m.AlturaLinha(e);
  const std::size_t cabe = m.CabeNaCaixa(palavra, e, 40, altura);
  ASSERT_GT(cabe, kSequenciaMaximaSemQuebra);
  EXPECT_EQ(m.Mede(palavra.substr(0, cabe), e, 40).linhas, 20);
  const std::string quebrada = QuebraSequenciasLongas(palavra);
  EXPECT_EQ(cabe, SemEspacoZero(quebrada.substr(0, m.CabeNaCaixa(quebrada, e, 40, altura))).size());
}

TEST(Render, PdfComTextoMetadadosESimbolos) {
  const std::string pdf = Pasta() + "documento.pdf";
  const std::string chave = "35261212345678000195550010000012341000012345";
  const std::string url = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + chave + "|2|2|1|ABCDEF";
  {
    DocumentoPdf d;
    ASSERT_TRUE(d.Abre(pdf, {"Documento de teste", "Tolvik", "Assunto", "TolvikSvcArquivo", "2026-12-14T10:20:30"}));
    d.NovaPagina(TamanhoPagina::A4(), Margens{10, 10, 10, 10});
    EXPECT_EQ(d.AreaUtil().largura, 190);
    EstiloTexto t;
    t.tamanho = 12;
    t.negrito = true;
    d.Texto({10, 10, 190, 8}, "Razão Social: Padaria São João Ltda", t);
    t.negrito = false;
    t.alinhamento = Alinhamento::Direita;
    d.Texto({10, 20, 190, 8}, "<b>não é marcação</b> & &amp;", t);
    EstiloTexto centro;
    centro.alinhamento = Alinhamento::Centro;
    const TextoMedido preparado = d.Medidas().Prepara("Texto preparado e centralizado", centro, 190);
    EXPECT_GT(preparado.Tamanho().largura, 10);
    d.Texto({10, 31, 190, 8}, preparado);
    d.Moldura({10, 30, 190, 40}, {}, 2);
    d.Linha(10, 75, 200, 75, {0.5, kPreto, true});
    d.Caixa({10, 80, 50, 10}, Cor::Cinza(0.8));
    EXPECT_TRUE(d.CodigoBarras128C({20, 100, 120, 15}, chave));
    EXPECT_FALSE(d.CodigoBarras128C({20, 100, 120, 15}, "123"));
    EXPECT_TRUE(d.QrCode({20, 130, 40, 40}, url));
    d.TextoGirado(105, 200, 45, "SEM VALOR FISCAL", EstiloTexto{.tamanho = 40, .cor = Cor::Cinza(0.7)});
    d.NovaPagina(TamanhoPagina::Bobina80(150), Margens{2, 2, 2, 2});
    d.Texto({2, 2, 76, 10}, "Segunda página, em bobina", {});
    ASSERT_TRUE(d.Fecha()) << d.Erro();
  }
  auto info = InfoPdf(pdf);
  EXPECT_EQ(info["Title"], "Documento de teste");
  EXPECT_EQ(info["Author"], "Tolvik");
  EXPECT_EQ(info["Creator"], "TolvikSvcArquivo");
  EXPECT_EQ(info["Pages"], "2");
  EXPECT_NE(info["CreationDate"].find("2026"), std::string::npos);
  EXPECT_EQ(info["Page size"].substr(0, 20), "595.276 x 841.89 pts");
  const std::string texto = TextoPdf(pdf);
  EXPECT_NE(texto.find("Razão Social: Padaria São João Ltda"), std::string::npos);
  EXPECT_NE(texto.find("<b>não é marcação</b> & &amp;"), std::string::npos);
  EXPECT_NE(texto.find("Texto preparado e centralizado"), std::string::npos);
  EXPECT_NE(TextoPdf(pdf, true, 2).find("Segunda página, em bobina"), std::string::npos);

  const std::string png = Pasta() + "documento.png";
  ASSERT_TRUE(PaginaPng(pdf, 1, 300, png));
  const auto simbolos = SimbolosImagem(png);
  EXPECT_TRUE(Contem(simbolos, "CODE-128:" + chave)) << ::testing::PrintToString(simbolos);
  EXPECT_TRUE(Contem(simbolos, "QR-Code:" + url)) << ::testing::PrintToString(simbolos);
}

TEST(Render, ImagensBmpEPng) {
  const std::uint32_t vermelho = 0xFF0000, azul = 0x0000FF, verde = 0x00FF00, branco = 0xFFFFFF;
  // 2x2: top row red, blue; bottom row green, white.
  const std::vector<std::uint32_t> px{vermelho, azul, verde, branco};
  auto espera = [&](const Imagem& img, const char* caso) {
    ASSERT_EQ(img.Largura(), 2) << caso;
    ASSERT_EQ(img.Altura(), 2) << caso;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(img.Pixels()[i], 0xFF000000u | px[i]) << caso << " " << i;
  };
  auto a = Imagem::DeBytes(Bmp(2, 2, 24, false, px));
  ASSERT_TRUE(a);
  espera(*a, "24 bits");
  auto b = Imagem::DeBytes(Bmp(2, 2, 24, true, px));
  ASSERT_TRUE(b);
  espera(*b, "24 bits de cima para baixo");
  auto c = Imagem::DeBytes(Bmp(2, 2, 8, false, {0, 1, 2, 3}, px));
  ASSERT_TRUE(c);
  espera(*c, "8 bits com paleta");

  // Quadrants of those colours through a PNG written by pdftoppm from a page showing the BMP.
  std::vector<std::uint32_t> quadrantes(20 * 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) quadrantes[y * 20 + x] = px[(y / 10) * 2 + x / 10];
  auto grande = Imagem::DeBytes(Bmp(20, 20, 24, false, quadrantes));
  ASSERT_TRUE(grande);
  const std::string pdf = Pasta() + "imagem.pdf";
  {
    DocumentoPdf d;
    ASSERT_TRUE(d.Abre(pdf, {}));
    d.NovaPagina({20, 20}, {});
    d.Desenha(*grande, {0, 0, 20, 20}, false);
    ASSERT_TRUE(d.Fecha()) << d.Erro();
  }
  const std::string png = Pasta() + "imagem.png";
  ASSERT_TRUE(PaginaPng(pdf, 1, 72, png));
  std::string erro;
  auto lida = Imagem::DeArquivo(png, &erro);
  ASSERT_TRUE(lida) << erro;
  const int w = lida->Largura(), h = lida->Altura();
  auto em = [&](int x, int y) { return lida->Pixels()[y * w + x] & 0xFFFFFFu; };
  EXPECT_EQ(em(w / 4, h / 4), vermelho);
  EXPECT_EQ(em(3 * w / 4, h / 4), azul);
  EXPECT_EQ(em(w / 4, 3 * h / 4), verde);
  EXPECT_EQ(em(3 * w / 4, 3 * h / 4), branco);

  // Refused: truncated, oversized, other formats, compressed.
  std::string truncado = Bmp(2, 2, 24, false, px);
  truncado.resize(truncado.size() - 3);
  std::string enorme = Bmp(2, 2, 24, false, px);
  enorme[18] = char(0x40); enorme[19] = char(0x42); enorme[20] = char(0x0F);  // width 1 000 000
  std::string comprimido = Bmp(2, 2, 8, false, {0, 1, 2, 3}, px);
  comprimido[30] = 1;  // BI_RLE8
  std::string pngTruncado = LeTudo(png).substr(0, 60);
  for (const auto& [nome, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"truncado", truncado}, {"enorme", enorme}, {"comprimido", comprimido}, {"gif", "GIF89a......"},
           {"png truncado", pngTruncado}, {"vazio", ""}}) {
    std::string motivo;
    EXPECT_FALSE(Imagem::DeBytes(bytes, &motivo)) << nome;
    EXPECT_FALSE(motivo.empty()) << nome;
  }
}

TEST(Render, FalhasNaoDeixamArquivo) {
  const std::string pdf = Pasta() + "falha.pdf";
  {
    std::ofstream(pdf) << "antigo";
    DocumentoPdf d;
    ASSERT_TRUE(d.Abre(pdf, {}));
    EXPECT_FALSE(fs::exists(pdf));  // deleted before anything is drawn
    EXPECT_FALSE(d.Fecha());         // no page
    EXPECT_FALSE(d.Erro().empty());
    EXPECT_FALSE(fs::exists(pdf));
  }
  {
    DocumentoPdf d;
    d.NovaPagina(TamanhoPagina::A4());  // not open: ignored
    EXPECT_FALSE(d.Abre(Pasta() + "nao-existe/x.pdf", {}));
    EXPECT_FALSE(d.Erro().empty());
  }
  {
    // A folder named as the target is refused and stays, empty or not.
    const std::string pasta = Pasta() + "pasta.pdf";
    fs::create_directories(pasta);
    DocumentoPdf d;
    EXPECT_FALSE(d.Abre(pasta, {}));
    EXPECT_NE(d.Erro().find("pasta"), std::string::npos) << d.Erro();
    EXPECT_TRUE(fs::is_directory(pasta));
  }
  {
    // Abandoned without Fecha: nothing appears.
    DocumentoPdf d;
    ASSERT_TRUE(d.Abre(pdf, {}));
    d.NovaPagina(TamanhoPagina::A4());
    d.Texto({0, 0, 100, 10}, "x", {});
  }
  EXPECT_FALSE(fs::exists(pdf));
  for (const auto& e : fs::directory_iterator(Pasta())) EXPECT_EQ(e.path().filename().string().find(".novo"), std::string::npos);
}
