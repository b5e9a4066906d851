// Appending lines to the daily log: AdicionaLog against a plain C loop that opens, appends one
// timestamped line and closes the file for every line.
#include <time.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Apoio.h"
#include "host/Codificacao.h"
#include "host/Log.h"
#include "support/Instalacao.h"

namespace {

using namespace tolvik;

std::unique_ptr<teste::Instalacao> g_inst;

const char* const kLinhas[] = {"-FParametro.Nome = ARQUIVO;", "-Nenhuma tarefa pendente para execução;",
                               "TolvikArquivo.ExecutaTarefa:", "-Verifica: Tarefa à ser executada;"};
constexpr int kLinhasPorRepeticao = 20000;

void BM_AdicionaLog(benchmark::State& st) {
  size_t i = 0;
  for (auto _ : st) AdicionaLog(kLinhas[i++ & 3]);
}

void BM_LacoC(benchmark::State& st) {
  // The same bytes AdicionaLog writes (Windows-1252, CR LF), timestamp formatted per line.
  std::string linhas[4];
  for (int k = 0; k < 4; ++k) linhas[k] = Utf8ParaWin1252Tolerante(kLinhas[k]);
  const std::string arquivo = (g_inst->log() / "laco-c.log").string();
  size_t i = 0;
  for (auto _ : st) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t;
    localtime_r(&ts.tv_sec, &t);
    std::FILE* f = std::fopen(arquivo.c_str(), "ab");
    if (!f) {
      st.SkipWithError("fopen");
      break;
    }
    std::fprintf(f, "%02d/%02d/%04d %02d:%02d:%02d.%03ld: %s\r\n", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                 t.tm_hour, t.tm_min, t.tm_sec, ts.tv_nsec / 1000000, linhas[i++ & 3].c_str());
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_inst = std::make_unique<teste::Instalacao>();
  bench::Intercala(7, {{"BM_AdicionaLog", BM_AdicionaLog}, {"BM_LacoC", BM_LacoC}},
                   [](auto* b) { b->Iterations(kLinhasPorRepeticao)->Unit(benchmark::kMicrosecond)->UseRealTime(); });
  bench::Coletor c;
  bench::Executa(argc, argv, c);
  bench::LinhaRazao("3", "log line append (per line)", c.Obtem("BM_AdicionaLog"), c.Obtem("BM_LacoC"), 1.3);
  g_inst.reset();
  return 0;
}
