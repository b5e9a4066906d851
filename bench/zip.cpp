// Extracting a 200 MB update archive: ExtraiZip against the unzip tool (the whole process).
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Apoio.h"
#include "host/Zip.h"
#include "support/Instalacao.h"

namespace {

using namespace tolvik;
namespace fs = std::filesystem;

// Created in main after the archive path is known and reset before main returns; both benchmarks
// put their destination folders under its raiz().
std::unique_ptr<teste::Instalacao> g_inst;
std::string g_zip;

// A fresh destination; the previous extraction is removed and flushed outside the timing.
std::string Destino(benchmark::State& st, const char* nome) {
  st.PauseTiming();
  const fs::path d = g_inst->raiz() / nome;
  // remove_all deletes the previous iteration's tree, so each extraction starts on an empty
  // destination with nothing to overwrite.
  fs::remove_all(d);
  ::sync();
  st.ResumeTiming();
  return d.string();
}

// Each iteration runs ExtraiZip into the folder "nosso"; a false result stops the benchmark with
// an error.
void BM_ExtraiZip(benchmark::State& st) {
  for (auto _ : st)
    if (!ExtraiZip(g_zip, Destino(st, "nosso"), false)) st.SkipWithError("ExtraiZip failed");
}

// The unzip process extracts the same archive into the folder "unzip"; any nonzero exit code marks
// the benchmark as failed.
void BM_Unzip(benchmark::State& st) {
  for (auto _ : st)
    if (bench::Processo({"unzip", "-q", "-o", g_zip, "-d", Destino(st, "unzip")}) != 0) st.SkipWithError("unzip failed");
}

}  // namespace

int main(int argc, char** argv) {
  g_zip = bench::ArquivoZipGrande().string();
  g_inst = std::make_unique<teste::Instalacao>();
  bench::Intercala(5, {{"BM_ExtraiZip", BM_ExtraiZip}, {"BM_Unzip", BM_Unzip}},
                   [](auto* b) { b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime(); });
  bench::Coletor c;
  bench::Executa(argc, argv, c);
  // The archive size in MiB for the label: 209715200 bytes / 2^20 = 200, printed with no decimals.
  const auto tamanho = static_cast<double>(fs::file_size(g_zip)) / (1 << 20);
  bench::LinhaRazao("4", bench::Fmt("extract a %.0f MB archive", tamanho), c.Obtem("BM_ExtraiZip"),
                    c.Obtem("BM_Unzip"), 1.1);
  g_inst.reset();
  return 0;
}
