// Downloading the 200 MB update archive over loopback HTTP: TDataArquivo::DownloadArquivoHTTP
// against the curl tool, both from the same in-process cpp-httplib server, which streams the
// file from disk. Also the growth of our resident size during the download (peak minus the
// size before), with the server's own share seen in the curl runs.
#include <fcntl.h>
#include <curl/curl.h>
#include <httplib.h>
#include <unistd.h>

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
// to the counter "pico_kb". The file left behind is removed outside the timing.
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
    if (!fs::exists(destino) || fs::file_size(destino) != fs::file_size(bench::ArquivoZipGrande()))
      st.SkipWithError("downloaded file missing or incomplete");
    st.ResumeTiming();
  }
}

void BM_DownloadArquivoHTTP(benchmark::State& st) {
  TDataArquivo modulo;
  Mede(st, fs::path(PastaExecTempDownload()) / "vBrn.zip",
       [&] { return modulo.DownloadArquivoHTTP("vBrn.exe", g_url); });
}

// Diagnostic: plain libcurl writing with fwrite, with its default receive buffer and with the
// 100 KB buffer the curl tool asks for, to tell the buffer size apart from our own layer.
void Biblioteca(benchmark::State& st, long buffer) {
  const fs::path destino = g_inst->raiz() / "libcurl.zip";
  Mede(st, destino, [&] {
    CURL* c = curl_easy_init();
    std::FILE* f = std::fopen(destino.c_str(), "wb");
    curl_easy_setopt(c, CURLOPT_URL, g_url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
    if (buffer) curl_easy_setopt(c, CURLOPT_BUFFERSIZE, buffer);
    const bool ok = curl_easy_perform(c) == CURLE_OK;
    std::fclose(f);
    curl_easy_cleanup(c);
    return ok;
  });
}

void BM_Curl(benchmark::State& st) {
  const fs::path destino = g_inst->raiz() / "curl.zip";
  Mede(st, destino, [&] { return bench::Processo({"curl", "-s", "-f", "-o", destino.string(), g_url}) == 0; });
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path zip = bench::ArquivoZipGrande();
  g_inst = std::make_unique<teste::Instalacao>();
  Servidor servidor(zip);
  g_url = servidor.url();
  bench::Intercala(5, {{"BM_DownloadArquivoHTTP", BM_DownloadArquivoHTTP}, {"BM_Curl", BM_Curl},
                      {"BM_LibcurlBufferPadrao", [](benchmark::State& st) { Biblioteca(st, 0); }},
                      {"BM_LibcurlBuffer100k", [](benchmark::State& st) { Biblioteca(st, 102400); }}},
                   [](auto* b) { b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime(); });
  bench::Coletor c;
  bench::Executa(argc, argv, c);
  const auto nosso = c.Obtem("BM_DownloadArquivoHTTP"), curl = c.Obtem("BM_Curl");
  const double mb = static_cast<double>(fs::file_size(zip)) / (1 << 20);
  bench::LinhaRazao("5", bench::Fmt("download %.0f MB over loopback HTTP", mb), nosso, curl, 1.1);
  if (nosso.valida && curl.valida) {
    const double pico = nosso.contadores.at("pico_kb"), servidorSo = curl.contadores.at("pico_kb");
    // Bounded: well under a tenth of the file (the transfer buffers, not the file, in memory).
    bench::Linha("5", "peak RSS growth during the download (server's share in the baseline column)",
                 bench::Mb(pico), bench::Mb(servidorSo), "n/a", bench::Fmt("< %.0f MB", mb / 10),
                 pico < mb * 1024 / 10 ? "yes" : "no");
  }
  const auto padrao = c.Obtem("BM_LibcurlBufferPadrao"), grande = c.Obtem("BM_LibcurlBuffer100k");
  if (curl.valida && padrao.valida && grande.valida)
    std::printf("NOTE|5|plain libcurl + fwrite against the curl tool: default buffer %.2f, 100 KB buffer %.2f\n",
                padrao.segundos / curl.segundos, grande.segundos / curl.segundos);
  g_inst.reset();
  return 0;
}
