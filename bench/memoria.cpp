// Memory of the idle service (embedded engine, the single-computer installation):
//  - the memory of the real TolvikSvcArquivo between its ticks (one-second timer), sampled right
//    after each tick's closing log line: resident size, its anonymous part (the service's and the
//    engine's heaps, what the process really costs; the target) and the proportional set size
//    (file-backed pages shared with other processes counted by share);
//  - the growth of the resident size of this process over 10,000 in-process idle ticks (after
//    100 warm-up ticks), with the databases kept open between ticks (LINGER) so the run takes
//    minutes, and over a shorter run as deployed (each tick opens and closes the databases).
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Apoio.h"
#include "Servico.h"
#include "host/Log.h"
#include "support/Instalacao.h"

namespace {

using namespace tolvik;
namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

size_t Conta(const std::string& texto, const std::string& item) {
  size_t n = 0;
  for (size_t p = texto.find(item); p != std::string::npos; p = texto.find(item, p + 1)) ++n;
  return n;
}

// The real program, copied into an idle installation and run in the foreground.
struct Filho {
  pid_t pid = -1;
  fs::path log;
  size_t vistos = 0;
  std::vector<long> rss, anonima, arquivos, pss;  // kB, sampled right after each tick
};

const char* const kFimTick = "TolvikArquivo.TimerExecucaoTimer;";

Filho Inicia(bench::ServicoOcioso& s) {
  Filho f;
  const fs::path exe = s.amb.inst.app() / "TolvikSvcArquivo";
  fs::copy_file(TOLVIK_EXE_PATH, exe, fs::copy_options::overwrite_existing);
  s.amb.EscreveConfig("[SERVICO_ARQUIVO]\nTempoVerificacao=1\nTempoExecucao=1\n[LOG]\nLogAtivo=1\n");
  f.log = s.amb.inst.log() / ("TolvikSvcArquivo" + DataCompacta(Agora()) + ".log");
  f.vistos = Conta(teste::Instalacao::leArquivo(f.log), kFimTick);
  f.pid = fork();
  if (f.pid == 0) {
    const int nulo = ::open("/dev/null", O_RDWR);
    dup2(nulo, 0);
    dup2(nulo, 1);
    dup2(nulo, 2);
    execl(exe.c_str(), exe.c_str(), "--foreground", static_cast<char*>(nullptr));
    _exit(127);
  }
  return f;
}

// Samples every child after each of its next `amostras` ticks. The first tick comes after the
// initial 60-second interval, then one a second.
void Amostra(std::vector<Filho*> filhos, int amostras) {
  const auto limite = Relogio::now() + std::chrono::seconds(90 + 3 * amostras);
  auto falta = [&] {
    for (auto* f : filhos)
      if (static_cast<int>(f->rss.size()) < amostras) return true;
    return false;
  };
  while (falta() && Relogio::now() < limite) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (auto* f : filhos) {
      const size_t n = Conta(teste::Instalacao::leArquivo(f->log), kFimTick);
      if (n == f->vistos || static_cast<int>(f->rss.size()) >= amostras) continue;
      f->vistos = n;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the tick's last lines and disconnect
      const std::string pid = std::to_string(f->pid);
      const long kb = bench::StatusKb("VmRSS", pid);
      if (kb <= 0) continue;
      f->rss.push_back(kb);
      f->anonima.push_back(bench::StatusKb("RssAnon", pid));
      f->arquivos.push_back(bench::StatusKb("RssFile", pid));
      f->pss.push_back(bench::SmapsKb("Pss", pid));
    }
  }
}

void Encerra(Filho& f) {
  kill(f.pid, SIGTERM);
  int status = 0;
  waitpid(f.pid, &status, 0);
  if (f.rss.empty()) {
    const std::string texto = teste::Instalacao::leArquivo(f.log);
    std::cerr << "TolvikSvcArquivo (exit status " << status << ") wrote:\n"
              << texto.substr(texto.size() > 4000 ? texto.size() - 4000 : 0) << "\n";
  }
}

// RSS growth (kB) of this process over `ticks` idle ticks, after `aquecimento` ticks.
long Crescimento(bench::ServicoOcioso& s, int aquecimento, int ticks, double& segundosPorTick) {
  for (int i = 0; i < aquecimento; ++i) s.Tick();
  const long antes = bench::StatusKb("VmRSS");
  const auto t0 = Relogio::now();
  for (int i = 1; i <= ticks; ++i) {
    s.Tick();
    if (i % 1000 == 0)
      std::cerr << "  " << i << " ticks, VmRSS " << bench::StatusKb("VmRSS") << " kB\n";
  }
  segundosPorTick = std::chrono::duration<double>(Relogio::now() - t0).count() / ticks;
  return bench::StatusKb("VmRSS") - antes;
}

double Mediana(std::vector<long> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return static_cast<double>(v[v.size() / 2]);
}

}  // namespace

// Arguments (optional): the number of ticks of the long run and of the run as deployed.
int main(int argc, char** argv) {
  std::vector<int> n;
  for (int i = 1; i < argc; ++i)
    if (std::isdigit(static_cast<unsigned char>(argv[i][0]))) n.push_back(std::atoi(argv[i]));
  const int ticks = n.size() > 0 ? n[0] : 10000;
  const int ticksSemLinger = n.size() > 1 ? n[1] : 100;
  {
    // Both installations at once (the first tick of each comes after a minute).
    auto embutido = std::make_unique<bench::ServicoOcioso>(teste::Acesso::Embutido);
    std::unique_ptr<bench::ServicoOcioso> servidor;
    if (teste::ModoServidor()) servidor = std::make_unique<bench::ServicoOcioso>(teste::Acesso::Servidor);
    Filho fe = Inicia(*embutido), fsv;
    std::vector<Filho*> filhos{&fe};
    if (servidor) {
      fsv = Inicia(*servidor);
      filhos.push_back(&fsv);
    }
    Amostra(filhos, 10);
    for (auto* f : filhos) Encerra(*f);
    auto linha = [](const Filho& f, const std::string& modo) {
      const std::string medida = "anonymous memory of the idle TolvikSvcArquivo between ticks, " + modo;
      if (f.rss.empty()) {
        bench::Linha("6", medida, "not measured", "", "", "≤ 5 MB", "");
        return;
      }
      const double anonima = Mediana(f.anonima);
      bench::Linha("6", medida + " (median of " + std::to_string(f.rss.size()) + " ticks; RSS " +
                            bench::Mb(Mediana(f.rss)) + ", PSS " + bench::Mb(Mediana(f.pss)) + ", file-backed " +
                            bench::Mb(Mediana(f.arquivos)) + ")",
                   bench::Mb(anonima), "", "", "≤ 5 MB", anonima <= 5 * 1024 ? "yes" : "no");
    };
    linha(fe, "embedded engine");
    if (servidor) linha(fsv, "loopback server");
    servidor.reset();
    embutido.reset();
  }
  {
    bench::ServicoOcioso s(teste::Acesso::Embutido);
    double porTick = 0;
    const long kb = Crescimento(s, 20, ticksSemLinger, porTick);
    bench::Linha("6", bench::Fmt("RSS growth over %.0f in-process idle ticks as deployed", ticksSemLinger) +
                          " (" + bench::Tempo(porTick) + " per tick)",
                 bench::Fmt("%+.0f kB", kb), "", "", "< 1 MB", kb < 1024 ? "yes" : "no");
  }
  {
    bench::ServicoOcioso s(teste::Acesso::Embutido);
    s.Linger(600);
    double porTick = 0;
    const long kb = Crescimento(s, 100, ticks, porTick);
    bench::Linha("6", bench::Fmt("RSS growth over %.0f in-process idle ticks, databases kept open", ticks) + " (" +
                          bench::Tempo(porTick) + " per tick; process RSS " + bench::Mb(bench::StatusKb("VmRSS")) + ")",
                 bench::Fmt("%+.0f kB", kb), "", "", "< 1 MB", kb < 1024 ? "yes" : "no");
    s.Linger(0);
  }
  return 0;
}
