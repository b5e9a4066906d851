// Long unbreakable texts through the layout: one word of 50,000 and of 200,000 characters laid out
// in the DANFE's description column (render layer, Medidor::Prepara) and printed as a product
// description (ImprimeDanfePdf), and a 4 MB additional-information field. The layout's time must
// grow linearly with the word (200,000 / 50,000 about 4, not 16); the DANFE reads each text only up
// to the NF-e layout's maximum length, so its time barely moves. Also the resident size the 4 MB
// field adds.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "Apoio.h"
#include "fiscal/Danfe.h"
#include "render/Documento.h"

namespace {

using namespace tolvik;
namespace fs = std::filesystem;

constexpr double kColunaDescricao = 45.5;  // mm, as the DANFE lays the description out

fs::path g_pasta;

std::string Fixture() {
  std::ifstream f(fs::path(TOLVIK_SOURCE_DIR) / "tests/fiscal/dados/nfe55.xml", std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TNFe Documento(const std::string& xProd, const std::string& infCpl) {
  std::string xml = Fixture();
  xml = std::regex_replace(xml, std::regex("<xProd>[^<]*</xProd>"), "<xProd>" + xProd + "</xProd>",
                           std::regex_constants::format_first_only);
  if (!infCpl.empty()) {
    const auto i = xml.find("<infCpl>") + 8;
    xml.replace(i, xml.find("</infCpl>") - i, infCpl);
  }
  TNFe nfe;
  std::string erro;
  if (!LeNFe(xml, nfe, erro)) throw std::runtime_error(erro);
  return nfe;
}

bench::Corpo Prepara(std::size_t n) {
  return [n](benchmark::State& st) {
    render::Medidor m;
    render::EstiloTexto e;
    e.tamanho = 6;
    const std::string palavra(n, 'A');
    for (auto _ : st) benchmark::DoNotOptimize(m.Prepara(palavra, e, kColunaDescricao).Tamanho());
  };
}

bench::Corpo Danfe(std::shared_ptr<TNFe> nfe) {
  return [nfe](benchmark::State& st) {
    TConfiguracaoDANFe c;
    c.Sistema = "Tolvik - Brevanto";
    for (auto _ : st) {
      std::string erro;
      if (!ImprimeDanfePdf(*nfe, c, (g_pasta / "palavra.pdf").string(), erro)) st.SkipWithError(erro.c_str());
    }
  };
}

}  // namespace

int main(int argc, char** argv) {
  g_pasta = bench::PastaDados() / "palavra";
  fs::create_directories(g_pasta);
  auto danfe50k = std::make_shared<TNFe>(Documento(std::string(50000, 'A'), ""));
  auto danfe200k = std::make_shared<TNFe>(Documento(std::string(200000, 'A'), ""));
  auto infCpl = std::make_shared<TNFe>(Documento("Parafuso", std::string(4u << 20, 'B')));

  // Resident size the 4 MB field adds to one DANFE (the document itself already read).
  std::string erro;
  TConfiguracaoDANFe c;
  ImprimeDanfePdf(*danfe50k, c, (g_pasta / "aquece.pdf").string(), erro);
  const long antes = bench::StatusKb("VmRSS");
  const bool zerado = bench::ZeraPicoMemoria();
  ImprimeDanfePdf(*infCpl, c, (g_pasta / "infcpl.pdf").string(), erro);
  const long pico = bench::StatusKb("VmHWM");

  bench::Intercala(3,
                   {{"BM_Prepara50k", Prepara(50000)}, {"BM_Prepara200k", Prepara(200000)},
                    {"BM_Danfe50k", Danfe(danfe50k)}, {"BM_Danfe200k", Danfe(danfe200k)},
                    {"BM_DanfeInfCpl4MB", Danfe(infCpl)}},
                   [](auto* b) { b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime(); });
  bench::Coletor col;
  bench::Executa(argc, argv, col);
  const auto p50 = col.Obtem("BM_Prepara50k"), p200 = col.Obtem("BM_Prepara200k");
  const auto d50 = col.Obtem("BM_Danfe50k"), d200 = col.Obtem("BM_Danfe200k"), inf = col.Obtem("BM_DanfeInfCpl4MB");
  // Linear growth gives about 4 (pango itself is a little above it on plain text); the square, 16.
  bench::LinhaRazao("14", "one word laid out in the description column, 200,000 vs 50,000 characters", p200, p50, 8.0);
  bench::LinhaRazao("14", "DANFE with a one-word description, 200,000 vs 50,000 characters", d200, d50, 1.5);
  bench::Linha("14", "DANFE with a 4 MB infCpl", bench::Tempo(inf.segundos), "", "", "", "");
  if (zerado && pico > 0 && antes > 0)
    bench::Linha("14", "resident size added by the 4 MB infCpl DANFE", bench::Mb(pico - antes), "", "", "", "");
  return 0;
}
