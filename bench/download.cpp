// Downloading a 1 GiB file over loopback HTTP: TDataArquivo::DownloadArquivoHTTP against the curl
// tool, both from the same in-process cpp-httplib server, which streams the file from disk. Long
// enough that the curl tool's start-up weighs little; fifteen rounds, each starting with the other.
// Also the growth of our resident size during the download (peak minus the size before), with
// the server's own share seen in the curl runs.
#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "Apoio.h"
#include "files/DataArquivo.h"
#include "host/Pastas.h"
#include "support/Instalacao.h"

namespace {

using namespace tolvik;
namespace fs = std::filesystem;

std::unique_ptr<teste::Instalacao> g_inst;
std::string g_url;

class Servidor {
 public:
  explicit Servidor(const fs::path& arquivo) : tamanho_(fs::file_size(arquivo)) {
    fd_ = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
    srv_.Get("/sistema/vBrn.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(tamanho_, "application/zip", [this](size_t desde, size_t tam, httplib::DataSink& sink) {
        char bloco[64 * 1024];
        const ssize_t n = ::pread(fd_, bloco, std::min(tam, sizeof bloco), static_cast<off_t>(desde));
        if (n <= 0) return false;
        sink.write(bloco, static_cast<size_t>(n));
        return true;
      });
    });
    porta_ = srv_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
  }
  ~Servidor() {
    srv_.stop();
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(porta_) + "/sistema/vBrn.zip"; }

 private:
  std::uint64_t tamanho_;
  int fd_ = -1;
  httplib::Server srv_;
  int porta_ = 0;
  std::thread thread_;
};

// Runs one download between a reset of the peak resident size and its reading; the growth goes
// to the counter "pico_kb". The file is removed and the page cache flushed outside the timing,
// before and after, so that every round starts with the same amount of dirty memory.
template <class F>
void Mede(benchmark::State& st, const fs::path& destino, F&& baixa) {
  for (auto _ : st) {
    st.PauseTiming();
    fs::remove(destino);
    ::sync();
    bench::ZeraPicoMemoria();
    const long antes = bench::StatusKb("VmRSS");
    st.ResumeTiming();
    if (!baixa()) st.SkipWithError("download failed");
    st.PauseTiming();
    st.counters["pico_kb"] = static_cast<double>(bench::StatusKb("VmHWM") - antes);
    if (!fs::exists(destino) || fs::file_size(destino) != fs::file_size(bench::ArquivoDownload()))
      st.SkipWithError("downloaded file missing or incomplete");
    fs::remove(destino);
    ::sync();
    st.ResumeTiming();
  }
}

void BM_DownloadArquivoHTTP(benchmark::State& st) {
  TDataArquivo modulo;
  Mede(st, fs::path(PastaExecTempDownload()) / "vBrn.zip",
       [&] { return modulo.DownloadArquivoHTTP("vBrn.exe", g_url); });
}

void BM_Curl(benchmark::State& st) {
  const fs::path destino = fs::path(PastaExecTempDownload()) / "curl.zip";
  Mede(st, destino, [&] { return bench::Processo({"curl", "-s", "-f", "-o", destino.string(), g_url}) == 0; });
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path arquivo = bench::ArquivoDownload();
  g_inst = std::make_unique<teste::Instalacao>();
  // The default limit of a download (512 MB) is below the file's size.
  g_inst->escreveArquivo(g_inst->app() / "Config.ini", "[WEBAPI]\nLimiteDownloadMB=4096\n");
  Servidor servidor(arquivo);
  g_url = servidor.url();
  // One untimed download each first: the first transfer of a process runs cold.
  {
    TDataArquivo modulo;
    modulo.DownloadArquivoHTTP("vBrn.exe", g_url);
    fs::remove(fs::path(PastaExecTempDownload()) / "vBrn.zip");
    const fs::path curl = fs::path(PastaExecTempDownload()) / "curl.zip";
    bench::Processo({"curl", "-s", "-f", "-o", curl.string(), g_url});
    fs::remove(curl);
  }
  bench::Intercala(15, {{"BM_DownloadArquivoHTTP", BM_DownloadArquivoHTTP}, {"BM_Curl", BM_Curl}},
                   [](auto* b) { b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime(); }, true);
  bench::Coletor c;
  bench::Executa(argc, argv, c);
  const auto nosso = c.Obtem("BM_DownloadArquivoHTTP"), curl = c.Obtem("BM_Curl");
  const double gb = static_cast<double>(fs::file_size(arquivo)) / (1 << 30);
  bench::LinhaRazao("5", bench::Fmt("download %.0f GB over loopback HTTP", gb), nosso, curl, 1.05);
  if (nosso.valida && curl.valida) {
    const double pico = nosso.contadores.at("pico_kb"), servidorSo = curl.contadores.at("pico_kb");
    // Bounded: the transfer buffers, not the file, in memory.
    bench::Linha("5", "peak RSS growth during the download (server's share in the baseline column)",
                 bench::Mb(pico), bench::Mb(servidorSo), "n/a", "< 20 MB", pico < 20 * 1024 ? "yes" : "no");
    // The spread of the rounds, which a loaded machine widens.
    auto faixa = [&](const char* nome) {
      const auto t = c.Tempos(nome);
      return bench::Tempo(*std::min_element(t.begin(), t.end())) + " to " +
             bench::Tempo(*std::max_element(t.begin(), t.end()));
    };
    std::printf("NOTE|5|%zu rounds each; ours %s, curl %s\n", c.Tempos("BM_Curl").size(),
                faixa("BM_DownloadArquivoHTTP").c_str(), faixa("BM_Curl").c_str());
  }
  g_inst.reset();
  return 0;
}
