// Shared pieces of the benchmark programs: a reporter that keeps the median of every benchmark,
// the summary rows that scripts/bench gathers into one table, and process memory figures.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvik::bench {

struct Mediana {
  double segundos = 0;                     // real time per iteration
  std::map<std::string, double> contadores;
  bool valida = false;
};

// Console output as usual, plus every run's real time and counters by registered name; the
// medians are taken over the repetitions (see Intercala).
class Coletor : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  Coletor() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      auto& m = medidas_[r.run_name.function_name];
      m.tempos.push_back(r.GetAdjustedRealTime() * Escala(r.time_unit));
      for (const auto& [nome, c] : r.counters) m.contadores[nome].push_back(c.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  Mediana Obtem(const std::string& nome) const {
    auto it = medidas_.find(nome);
    if (it == medidas_.end() || it->second.tempos.empty()) return {};
    Mediana m;
    m.segundos = Central(it->second.tempos);
    for (const auto& [c, v] : it->second.contadores) m.contadores[c] = Central(v);
    m.valida = true;
    return m;
  }
  std::vector<double> Tempos(const std::string& nome) const {
    auto it = medidas_.find(nome);
    return it == medidas_.end() ? std::vector<double>{} : it->second.tempos;
  }

 private:
  struct Medidas {
    std::vector<double> tempos;
    std::map<std::string, std::vector<double>> contadores;
  };
  static double Central(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  static double Escala(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kNanosecond: return 1e-9;
      case benchmark::kMicrosecond: return 1e-6;
      case benchmark::kMillisecond: return 1e-3;
      default: return 1.0;
    }
  }
  std::map<std::string, Medidas> medidas_;
};

using Corpo = std::function<void(benchmark::State&)>;

// Registers `repeticoes` rounds of the given benchmarks, each round running every one of them
// once in turn, so ours and its baseline alternate instead of running back to back. With
// `rotaciona`, each round starts one item further, so that no item always follows the same one.
inline void Intercala(int repeticoes, const std::vector<std::pair<std::string, Corpo>>& itens,
                      const std::function<void(benchmark::internal::Benchmark*)>& ajuste, bool rotaciona = false) {
  for (int r = 0; r < repeticoes; ++r)
    for (size_t i = 0; i < itens.size(); ++i) {
      const auto& [nome, corpo] = itens[(i + (rotaciona ? static_cast<size_t>(r) : 0)) % itens.size()];
      ajuste(benchmark::RegisterBenchmark(nome.c_str(), corpo));
    }
}

inline void Executa(int argc, char** argv, Coletor& coletor) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&coletor);
  benchmark::Shutdown();
}

inline std::string Fmt(const char* formato, double v) {
  char b[256];
  std::snprintf(b, sizeof b, formato, v);
  return b;
}

// "812 µs", "3.41 ms", "1.27 s".
inline std::string Tempo(double s) {
  if (s <= 0) return "n/a";
  if (s < 1e-3) return Fmt("%.1f µs", s * 1e6);
  if (s < 0.1) return Fmt("%.2f ms", s * 1e3);
  if (s < 1.0) return Fmt("%.0f ms", s * 1e3);
  return Fmt("%.2f s", s);
}

// One row of the summary table: "TABELA|row|what|ours|baseline|ratio|target|met".
inline void Linha(const std::string& item, const std::string& medida, const std::string& nosso,
                  const std::string& base, const std::string& razao, const std::string& meta,
                  const std::string& atingida) {
  std::printf("TABELA|%s|%s|%s|%s|%s|%s|%s\n", item.c_str(), medida.c_str(), nosso.c_str(), base.c_str(),
              razao.c_str(), meta.c_str(), atingida.c_str());
  std::fflush(stdout);
}

// A ratio row: ours / baseline against "≤ limite".
inline void LinhaRazao(const std::string& item, const std::string& medida, const Mediana& nosso,
                       const Mediana& base, double limite) {
  // "≤ 2.0", "≤ 1.05".
  const bool centesimos = static_cast<long>(limite * 100 + 0.5) % 10 != 0;
  const std::string meta = Fmt(centesimos ? "≤ %.2f" : "≤ %.1f", limite);
  if (!nosso.valida || !base.valida || base.segundos <= 0) {
    Linha(item, medida, Tempo(nosso.segundos), Tempo(base.segundos), "n/a", meta, "not measured");
    return;
  }
  const double r = nosso.segundos / base.segundos;
  Linha(item, medida, Tempo(nosso.segundos), Tempo(base.segundos), Fmt("%.2f", r), meta, r <= limite ? "yes" : "no");
}

// A field of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); -1 when unreadable.
inline long StatusKb(const std::string& campo, const std::string& processo = "self") {
  std::ifstream f("/proc/" + processo + "/status");
  std::string linha;
  while (std::getline(f, linha))
    if (linha.rfind(campo + ":", 0) == 0) {
      std::istringstream in(linha.substr(campo.size() + 1));
      long kb = -1;
      in >> kb;
      return kb;
    }
  return -1;
}

// A field of /proc/<pid>/smaps_rollup in kB ("Pss", "Pss_Anon", "Pss_File"); -1 when unreadable.
inline long SmapsKb(const std::string& campo, const std::string& processo = "self") {
  std::ifstream f("/proc/" + processo + "/smaps_rollup");
  std::string linha;
  while (std::getline(f, linha))
    if (linha.rfind(campo + ":", 0) == 0) {
      std::istringstream in(linha.substr(campo.size() + 1));
      long kb = -1;
      in >> kb;
      return kb;
    }
  return -1;
}

// Resets VmHWM to the current resident size (Linux 4.0+); false when not supported.
inline bool ZeraPicoMemoria() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

inline std::string Mb(double kb) { return Fmt("%.1f MB", kb / 1024.0); }

// Where the benchmarks keep generated data between runs.
inline std::filesystem::path PastaDados() {
  auto p = std::filesystem::path(TOLVIK_BINARY_DIR) / "bench-dados";
  std::filesystem::create_directories(p);
  return p;
}

// Runs a program (PATH searched) with stdout and stderr discarded and waits for it: the whole
// process is what a user would time. Returns its exit status (-1 when it could not run).
inline int Processo(const std::vector<std::string>& argv) {
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int e = posix_spawnp(&pid, a[0], &acoes, nullptr, a.data(), environ);
  posix_spawn_file_actions_destroy(&acoes);
  if (e != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The file of the download row: 1 GiB of noise (its content does not matter to a download), made
// once.
inline std::filesystem::path ArquivoDownload() {
  namespace fs = std::filesystem;
  const fs::path arquivo = PastaDados() / "download-1gb.bin";
  if (fs::exists(arquivo) && fs::file_size(arquivo) == (std::uint64_t{1} << 30)) return arquivo;
  const fs::path parcial = PastaDados() / "download-1gb.bin.part";
  std::FILE* f = std::fopen(parcial.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + parcial.string());
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  std::vector<std::uint64_t> bloco((1 << 20) / sizeof(std::uint64_t));
  for (int mb = 0; mb < 1024; ++mb) {
    for (auto& v : bloco) {
      x ^= x << 13; x ^= x >> 7; x ^= x << 17;
      v = x;
    }
    if (std::fwrite(bloco.data(), sizeof bloco[0], bloco.size(), f) != bloco.size())
      throw std::runtime_error("cannot write " + parcial.string());
  }
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + parcial.string());
  fs::rename(parcial, arquivo);
  return arquivo;
}

// The update archive of the extraction row: about 200 MB of deflated data (four
// members of 4-bit noise, roughly 2:1 like executables), made once with the zip tool.
inline std::filesystem::path ArquivoZipGrande() {
  namespace fs = std::filesystem;
  const fs::path zip = PastaDados() / "arquivo-200mb.zip";
  if (fs::exists(zip)) return zip;
  const fs::path tmp = PastaDados() / "arquivo-200mb.tmp";
  fs::remove_all(tmp);
  fs::create_directories(tmp);
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  std::vector<unsigned char> bloco(1 << 20);
  const char* nomes[] = {"vBrn.exe", "vBrn.dat", "vBrn.res", "vBrn.bpl"};
  for (const char* nome : nomes) {
    std::FILE* f = std::fopen((tmp / nome).c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + (tmp / nome).string());
    for (int mb = 0; mb < 88; ++mb) {
      for (size_t i = 0; i < bloco.size(); i += 8) {
        x ^= x << 13; x ^= x >> 7; x ^= x << 17;
        for (int k = 0; k < 8; ++k) bloco[i + k] = static_cast<unsigned char>((x >> (8 * k)) & 0x0F);
      }
      std::fwrite(bloco.data(), 1, bloco.size(), f);
    }
    std::fclose(f);
  }
  std::vector<std::string> argv = {"zip", "-q", "-j", (PastaDados() / "arquivo-200mb.zip.part").string()};
  for (const char* nome : nomes) argv.push_back((tmp / nome).string());
  fs::remove(argv[3]);
  if (Processo(argv) != 0) throw std::runtime_error("zip failed");
  fs::rename(argv[3], zip);
  fs::remove_all(tmp);
  return zip;
}

}  // namespace tolvik::bench
