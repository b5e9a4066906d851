// Sending mail with a 20 MB attachment to a loopback SMTP server (aiosmtpd, accepting without
// saving): our sender (smtp::Envia, which builds the MIME message and streams the attachment from
// disk, Base64-encoding it on the way) against the curl tool sending the same message, prebuilt
// as a file, with --mail-rcpt and -T. Each round sends 20 mails; rounds alternate. Also the growth
// of our resident size while sending (peak minus the size before).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Apoio.h"
#include "messaging/Smtp.h"
#include "support/ServidorSmtp.h"

namespace {

using namespace tolvik;
namespace fs = std::filesystem;

constexpr int kMb = 20;
// 20 mails a round, 3 rounds; TOLVIK_BENCH_EMAIL="mails,rounds" for a shorter look.
int g_mensagens = 20, g_rodadas = 3;

std::unique_ptr<teste::ServidorSmtp> g_servidor;
fs::path g_anexo, g_mime;

fs::path Anexo() {
  const fs::path p = bench::PastaDados() / "anexo-20mb.bin";
  if (fs::exists(p) && fs::file_size(p) == static_cast<std::uintmax_t>(kMb) << 20) return p;
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  std::uint64_t x = 0x2545F4914F6CDD1Dull;
  std::string bloco(1 << 20, '\0');
  for (int mb = 0; mb < kMb; ++mb) {
    for (auto& c : bloco) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = static_cast<char>(x);
    }
    f.write(bloco.data(), static_cast<std::streamsize>(bloco.size()));
  }
  return p;
}

smtp::Config Config(int porta) {
  smtp::Config c;
  c.Host = "127.0.0.1";
  c.Porta = porta;
  c.Tentativas = 1;
  return c;
}

smtp::Mensagem Mensagem() {
  smtp::Mensagem m;
  m.Remetente = "loja@padaria.com.br";
  m.NomeRemetente = "Padaria São João";
  m.Para = {"contador@exemplo.com.br"};
  m.Assunto = "Backup diário";
  m.Texto = "<p>Segue o backup.</p>";
  m.Anexos = {{g_anexo.string(), "Backup"}};
  return m;
}

void Mede(benchmark::State& st, const std::function<bool()>& envia) {
  for (auto _ : st) {
    st.PauseTiming();
    bench::ZeraPicoMemoria();
    const long antes = bench::StatusKb("VmRSS");
    st.ResumeTiming();
    for (int i = 0; i < g_mensagens; ++i)
      if (!envia()) {
        st.SkipWithError("send failed");
        break;
      }
    st.PauseTiming();
    st.counters["pico_kb"] = static_cast<double>(bench::StatusKb("VmHWM") - antes);
    st.ResumeTiming();
  }
}

void BM_Envia(benchmark::State& st) {
  const auto cfg = Config(g_servidor->porta());
  const auto msg = Mensagem();
  Mede(st, [&] { return smtp::Envia(cfg, msg).Enviado; });
}

void BM_Curl(benchmark::State& st) {
  const std::string url = "smtp://127.0.0.1:" + std::to_string(g_servidor->porta());
  Mede(st, [&] {
    return bench::Processo({"curl", "-s", "-S", "--url", url, "--mail-from", "loja@padaria.com.br", "--mail-rcpt",
                            "contador@exemplo.com.br", "-T", g_mime.string()}) == 0;
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* e = std::getenv("TOLVIK_BENCH_EMAIL")) std::sscanf(e, "%d,%d", &g_mensagens, &g_rodadas);
  g_anexo = Anexo();
  char modelo[] = "/tmp/tolvik-bench-smtp-XXXXXX";
  const fs::path pasta = ::mkdtemp(modelo);
  {
    // The message as our sender puts it on the wire, saved by the server: the curl tool's input.
    teste::ServidorSmtp captura(pasta / "captura");
    const auto r = smtp::Envia(Config(captura.porta()), Mensagem());
    if (!r.Enviado) {
      std::fprintf(stderr, "capture failed: %s\n", r.Erro.c_str());
      return 1;
    }
    g_mime = pasta / "mensagem.eml";
    fs::rename(pasta / "captura" / "1.eml", g_mime);
  }
  g_servidor = std::make_unique<teste::ServidorSmtp>(pasta / "servidor", teste::OpcoesSmtp{.descarta = true});
  bench::Intercala(g_rodadas, {{"BM_Envia", BM_Envia}, {"BM_Curl", BM_Curl}},
                   [](auto* b) { b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime(); });
  bench::Coletor c;
  bench::Executa(argc, argv, c);
  const auto nosso = c.Obtem("BM_Envia"), curl = c.Obtem("BM_Curl");
  bench::LinhaRazao("7", "send " + std::to_string(g_mensagens) +
                                    bench::Fmt(" mails with a %.0f MB attachment over loopback SMTP, `smtp::Envia` "
                                               "vs `curl -T` of the prebuilt message (whole process)",
                                               kMb),
                    nosso, curl, 1.1);
  if (nosso.valida) {
    const double pico = nosso.contadores.at("pico_kb");
    bench::Linha("7", "peak RSS growth while sending the " + std::to_string(g_mensagens) + " mails", bench::Mb(pico), "", "", "< 10 MB per mail",
                 pico < 10 * 1024 ? "yes" : "no");
  }
  g_servidor.reset();
  fs::remove_all(pasta);
  return 0;
}
