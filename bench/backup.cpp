// Backing up and restoring a large DADOS: ComandoExecutaBackup (the engine's service manager in
// this process, the module's connections open) against gbak -b followed by zip by hand (the
// verification's extra time reported on its own), and the verified restore against gbak -c. On the
// engine's default mode gbak, a process of its own, opens the file only while this process holds
// no attachment to it: the baseline lets the connections go first (untimed). The database size
// comes from TOLVIK_BENCH_BACKUP_MB (default 500).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Apoio.h"
#include "backup/DataBackup.h"
#include "backup/ZipBackup.h"
#include "support/AmbienteDados.h"

namespace {

using namespace tolvik;
namespace fs = std::filesystem;

std::unique_ptr<teste::AmbienteDados> g_amb;
std::unique_ptr<TDataBackup> g_modulo;
fs::path g_pasta, g_fbk;
double g_mb = 0;

void Limpa(benchmark::State& st) {
  st.PauseTiming();
  fs::remove_all(g_pasta);
  fs::create_directories(g_pasta);
  ::sync();
  st.ResumeTiming();
}

void Backup(benchmark::State& st, bool verifica) {
  g_modulo->VerificaBackup = verifica;
  for (auto _ : st) {
    Limpa(st);
    if (!g_modulo->ComandoExecutaBackup(g_pasta.string(), "B", true, false, false, "", false, "", 1, false))
      st.SkipWithError("ComandoExecutaBackup failed");
  }
}
void BM_ExecutaBackup(benchmark::State& st) { Backup(st, false); }
void BM_ExecutaBackupVerificado(benchmark::State& st) { Backup(st, true); }

void BM_GbakZip(benchmark::State& st) {
  for (auto _ : st) {
    Limpa(st);
    st.PauseTiming();
    g_amb->Desconecta();
    st.ResumeTiming();
    const std::string fbk = (g_pasta / "DADOS.FBK").string();
    if (bench::Processo({"gbak", "-b", g_amb->bancos.conexaoDados(), fbk}) != 0 ||
        bench::Processo({"zip", "-q", "-j", (g_pasta / "B.zip").string(), fbk}) != 0)
      st.SkipWithError("gbak or zip failed");
    st.PauseTiming();
    fs::remove(fbk);
    g_amb->Conecta();
    st.ResumeTiming();
  }
}

// The archive step alone, on the same .FBK: where the run's extra time goes.
void BM_CriaZip(benchmark::State& st) {
  for (auto _ : st) {
    Limpa(st);
    if (!backup::CriaZip((g_pasta / "B.zip").string(), {g_fbk.string()}).empty()) st.SkipWithError("CriaZip failed");
  }
}
void BM_Zip(benchmark::State& st) {
  for (auto _ : st) {
    Limpa(st);
    if (bench::Processo({"zip", "-q", "-j", (g_pasta / "B.zip").string(), g_fbk.string()}) != 0)
      st.SkipWithError("zip failed");
  }
}

void BM_Restaura(benchmark::State& st) {
  for (auto _ : st) {
    Limpa(st);
    if (!g_modulo->ComandoRestauraBackup(g_fbk.string(), (g_pasta / "DADOS.FDB").string()))
      st.SkipWithError("ComandoRestauraBackup failed");
  }
}

void BM_GbakC(benchmark::State& st) {
  for (auto _ : st) {
    Limpa(st);
    if (bench::Processo({"gbak", "-c", g_fbk.string(), (g_pasta / "DADOS.FDB").string()}) != 0)
      st.SkipWithError("gbak -c failed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* env = ::getenv("TOLVIK_BENCH_BACKUP_MB");
  const long alvo = env ? std::atol(env) : 500;
  g_amb = std::make_unique<teste::AmbienteDados>(teste::Acesso::Embutido);
  g_amb->Conecta();
  // Rows of mixed text (about half of it compressible), until the file reaches the size.
  g_amb->Sql("CREATE TABLE BENCH_CARGA (ID INTEGER, TEXTO VARCHAR(2000))");
  while (static_cast<long>(fs::file_size(g_amb->bancos.dados()) >> 20) < alvo)
    g_amb->Sql("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 20000) DO BEGIN "
               "INSERT INTO BENCH_CARGA VALUES (:I, RPAD(UUID_TO_CHAR(GEN_UUID()), 1000, 'cliente pedido ')); "
               "I = I + 1; END END");
  g_mb = static_cast<double>(fs::file_size(g_amb->bancos.dados())) / (1 << 20);
  g_modulo = std::make_unique<TDataBackup>();
  g_modulo->PreparaModulo(g_amb->Conexoes());
  g_pasta = g_amb->inst.raiz() / "bench";
  g_fbk = g_amb->inst.raiz() / "DADOS.FBK";
  g_amb->Desconecta();
  bench::Processo({"gbak", "-b", g_amb->bancos.conexaoDados(), g_fbk.string()});
  g_amb->Conecta();

  const char* rodadas = ::getenv("TOLVIK_BENCH_BACKUP_RODADAS");
  bench::Intercala(rodadas ? std::max(1, std::atoi(rodadas)) : 3,
                   {{"BM_ExecutaBackup", BM_ExecutaBackup},
                    {"BM_GbakZip", BM_GbakZip},
                    {"BM_ExecutaBackupVerificado", BM_ExecutaBackupVerificado},
                    {"BM_CriaZip", BM_CriaZip},
                    {"BM_Zip", BM_Zip},
                    {"BM_Restaura", BM_Restaura},
                    {"BM_GbakC", BM_GbakC}},
                   [](auto* b) { b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime(); });
  bench::Coletor c;
  bench::Executa(argc, argv, c);
  bench::LinhaRazao("12", bench::Fmt("backup of a %.0f MB DADOS, `ComandoExecutaBackup` (no verification) vs `gbak -b` + `zip`", g_mb),
                    c.Obtem("BM_ExecutaBackup"), c.Obtem("BM_GbakZip"), 1.1);
  const auto v = c.Obtem("BM_ExecutaBackupVerificado"), s = c.Obtem("BM_ExecutaBackup");
  bench::Linha("12", "the verification's extra time (test restore, attach, table count)",
               bench::Tempo(v.segundos - s.segundos), "", "", "reported", v.valida && s.valida ? "yes" : "not measured");
  const auto cz = c.Obtem("BM_CriaZip"), z = c.Obtem("BM_Zip");
  std::printf("archive step alone on the %.0f MB .FBK: CriaZip %s, zip %s\n", static_cast<double>(fs::file_size(g_fbk)) / (1 << 20),
              bench::Tempo(cz.segundos).c_str(), bench::Tempo(z.segundos).c_str());
  bench::LinhaRazao("13", bench::Fmt("verified restore of the %.0f MB DADOS, `ComandoRestauraBackup` vs `gbak -c`", g_mb),
                    c.Obtem("BM_Restaura"), c.Obtem("BM_GbakC"), 1.1);
  g_modulo.reset();
  g_amb.reset();  // removes the installation: the database, the .FBK and the outputs
  return 0;
}
