// Dispatch of pending WhatsApp messages to a loopback gateway (a child process answering as the
// WhatsGw gateway does, reading and discarding each body): TDataClientWhatsapp's pending dispatch
// (with the pause between messages set to zero) against a plain loop over the same messages with
// one reused libcurl handle posting the same bodies and writing the same request rows through the
// Firebird client (a prepared statement each, one transaction per message). Rounds alternate.
// Also the peak resident growth while sending a 50 MB file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Apoio.h"
#include "data/Firebird.h"
#include "data/Sql.h"
#include "messaging/DataClientWhatsapp.h"
#include "support/AmbienteDados.h"

namespace {

using namespace tolvik;
namespace fs = std::filesystem;

// 1,000 messages a round, 3 rounds; TOLVIK_BENCH_WHATSAPP="messages,rounds" for a shorter look.
int g_mensagens = 1000, g_rodadas = 3;
// ArquivoGrande checks the file's size against this count shifted by 20 bits: 52,428,800 bytes.
constexpr int kArquivoMb = 50;
// The same key goes in the WHATSAPP_CONFIG row and in the apikey of every baseline body, and the
// phone number is both the configured number and the sender of every queued message.
const std::string kChave = "zap-chave-bench";
const std::string kFone = "5561999990000";

// Remains −1 until fork; ParaGateway signals only a positive pid.
pid_t g_gateway = -1;
int g_porta = 0;
std::unique_ptr<teste::AmbienteDados> g_amb;
// Message IDs keep rising over rounds although the rows are deleted: with 1,000 messages, round
// one uses 1–1000 and round two 1001–2000.
int g_proximoId = 1;

// The gateway in a child process, so that its buffers are not counted in our memory figures.
void IniciaGateway() {
  // The pipe carries the port the child bound back to the parent.
  int canal[2];
  if (pipe(canal) != 0) throw std::runtime_error("pipe");
  g_gateway = fork();
  if (g_gateway < 0) throw std::runtime_error("fork");
  if (g_gateway == 0) {
    close(canal[0]);
    httplib::Server srv;
    // The limit is 1 GiB, so the 50 MB file's body is accepted.
    srv.set_payload_max_length(std::size_t{1} << 30);
    srv.set_tcp_nodelay(true);  // a kept-alive connection must not wait on delayed ACKs
    srv.set_keep_alive_max_count(1000000);  // both clients keep one connection for the whole run
    srv.Post(R"(/api/WhatsGw/.*)", [](const httplib::Request&, httplib::Response& res,
                                      const httplib::ContentReader& leitor) {
      // The body is read to its end and dropped; returning true keeps the reader going.
      leitor([](const char*, size_t) { return true; });
      res.set_content(R"({"result": "success", "message_id": 1})", "application/json");
    });
    // Binds any free port on the loopback address and returns its number.
    const int porta = srv.bind_to_any_port("127.0.0.1");
    // _exit rather than exit, so the child does not run exit handlers or flush stdio buffers
    // copied from the parent.
    if (write(canal[1], &porta, sizeof porta) != sizeof porta) _exit(1);
    close(canal[1]);
    // Blocks serving requests until ParaGateway's SIGTERM ends the child.
    srv.listen_after_bind();
    _exit(0);
  }
  close(canal[1]);
  // The parent waits here for the port, so no request is sent before the server is bound.
  if (read(canal[0], &g_porta, sizeof g_porta) != sizeof g_porta) throw std::runtime_error("gateway did not start");
  close(canal[0]);
}

void ParaGateway() {
  if (g_gateway > 0) {
    kill(g_gateway, SIGTERM);
    // Waiting reaps the child, so no zombie is left.
    waitpid(g_gateway, nullptr, 0);
  }
}

std::string Base() { return "http://127.0.0.1:" + std::to_string(g_porta); }

// `n` pending text messages of the last hour.
void Enfileira(int n) {
  // Each round starts from empty message and request tables, so Confere can compare the counts
  // with exactly g_mensagens.
  g_amb->Sql("DELETE FROM WHATSAPP_MENSAGEM");
  g_amb->Sql("DELETE FROM API_REQUISICAO_RESPOSTA");
  g_amb->Sql("DELETE FROM API_REQUISICAO_CORPO");
  g_amb->Sql("DELETE FROM API_REQUISICAO");
  const int primeiro = g_proximoId;
  g_proximoId += n;
  // One EXECUTE BLOCK inserts all n messages and texts; i runs from 0 to n − 1 added to the first
  // ID. DATAHORA an hour back keeps them inside the 24-hour window of the pending queries, and
  // ENVIADO 0 leaves them pending.
  g_amb->Sql("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < " + std::to_string(n) +
             ") DO BEGIN "
             "INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, ID_EMITENTE, DATAHORA, DE, PARA, TIPO, ENVIADO) VALUES (" +
             std::to_string(primeiro) + " + :i, 1, DATEADD(-1 HOUR TO CURRENT_TIMESTAMP), '" + kFone +
             "', '5561988880000', 0, 0); "
             "INSERT INTO WHATSAPP_TEXTO (ID_WHATSAPPMSG, TEXTO) VALUES (" +
             std::to_string(primeiro) +
             " + :i, 'Olá! Seu pedido ' || :i || ' saiu para entrega. Obrigado pela preferência.'); i = i + 1; END END");
}

// A round counts only if no message is left unsent and there is exactly one answer row per
// message; both counts are compared as text.
void Confere(benchmark::State& st) {
  const std::string pendentes = g_amb->Valor("SELECT COUNT(*) FROM WHATSAPP_MENSAGEM WHERE ENVIADO <> 1");
  const std::string requisicoes = g_amb->Valor("SELECT COUNT(*) FROM API_REQUISICAO_RESPOSTA");
  if (pendentes != "0" || requisicoes != std::to_string(g_mensagens))
    st.SkipWithError(("pending " + pendentes + ", answers " + requisicoes).c_str());
}

void BM_Despacho(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    Enfileira(g_mensagens);
    // The client is built and prepared with the timer paused, so only the dispatch is timed.
    TDataClientWhatsapp cli;
    if (!cli.PreparaModulo(g_amb->Conexoes())) st.SkipWithError("PreparaModulo");
    cli.PausaEnvioMs = 0;
    const auto comandos = fb::ContadorComandos();
    const auto preparos = fb::ContadorPreparacoes();
    const auto transacoes = fb::ContadorHandles().transacoes.alocados;
    st.ResumeTiming();
    if (!cli.ComandoEnviaMensagensPendentes(false)) st.SkipWithError("dispatch failed");
    st.PauseTiming();
    // For example, 7,000 statements over 1,000 messages gives 7.0 per message.
    st.counters["comandos_por_msg"] = static_cast<double>(fb::ContadorComandos() - comandos) / g_mensagens;
    st.counters["preparos_por_msg"] = static_cast<double>(fb::ContadorPreparacoes() - preparos) / g_mensagens;
    st.counters["transacoes_por_msg"] =
        static_cast<double>(fb::ContadorHandles().transacoes.alocados - transacoes) / g_mensagens;
    Confere(st);
    st.ResumeTiming();
  }
  // kIsRate divides the message total by the elapsed time, and kInvert turns that into time per
  // message: 1,000 messages in 2 s give 0.002 s.
  st.counters["por_msg_us"] = benchmark::Counter(static_cast<double>(g_mensagens) * st.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The libcurl write callback appends size × count bytes to the string set as WRITEDATA; returning
// that count tells libcurl every byte was taken.
size_t Guarda(char* p, size_t t, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(p, t * n);
  return t * n;
}

// Escapes only double quotes and backslashes; other characters, control characters included, pass
// unchanged.
std::string Json(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r;
}

// The baselines' libcurl handle, reused for every message: posts to the gateway's send address
// and keeps the answer.
struct PostaBase {
  // The members are set up in declaration order, and url calls Base(), so g_porta must already be
  // set by IniciaGateway.
  CURL* c = curl_easy_init();
  curl_slist* cab = curl_slist_append(nullptr, "Content-Type: application/json");
  const std::string url = Base() + "/api/WhatsGw/Send";
  std::string resposta;
  PostaBase() {
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cab);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Guarda);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &resposta);
  }
  ~PostaBase() {
    curl_slist_free_all(cab);
    curl_easy_cleanup(c);
  }
  bool Posta(const std::string& json) {
    resposta.clear();
    // The size is given explicitly, so libcurl does not measure the string; json must stay alive
    // through curl_easy_perform, which happens inside this call.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, json.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(json.size()));
    return curl_easy_perform(c) == CURLE_OK;
  }
};

// The join keeps only text messages; the filter takes unsent ones under 24 hours old, oldest
// first.
const char* const kPendentesBase =
    "SELECT m.ID_WHATSAPPMSG, m.DE, m.PARA, t.TEXTO FROM WHATSAPP_MENSAGEM m JOIN WHATSAPP_TEXTO t "
    "ON t.ID_WHATSAPPMSG = m.ID_WHATSAPPMSG WHERE (m.ENVIADO <> 1) AND "
    "(DATEDIFF(HOUR,m.DATAHORA,CURRENT_TIMESTAMP) < 24) ORDER BY m.DATAHORA";

// The body the gateway client sends for a row of kPendentesBase.
std::string CorpoBase(const fb::Linha& m) {
  // Columns 0–3 are the ID, sender, recipient and text; only the text is escaped.
  return "{\"apikey\": \"" + kChave + "\", \"phone_number\": \"" + m[1].AsString() +
         "\", \"contact_phone_number\": \"" + m[2].AsString() + "\", \"message_custom_id\": \"" + m[0].AsString() +
         "\", \"message_type\": \"text\", \"message_body\": \"" + Json(m[3].AsString()) +
         "\", \"check_status\": \"1\", \"schedule\": \"\", \"message_to_group\": \"0\"}";
}

// The plain loop: read the pending messages, post each body, write its request rows and mark it.
void BM_Base(benchmark::State& st) {
  fb::ParametrosConexao p;
  p.banco = g_amb->bancos.conexaoDados();
  p.senha = teste::SenhaServidor();
  for (auto _ : st) {
    st.PauseTiming();
    Enfileira(g_mensagens);
    st.ResumeTiming();
    // Opening and closing the connection fall inside the timing on each round.
    fb::Atachamento att = fb::Atachamento::Abre(p);
    PostaBase http;
    const std::string& url = http.url;
    {
      fb::Transacao leitura(att);
      fb::Comando sel(leitura, kPendentesBase);
      sel.Executa();
      std::vector<fb::Linha> linhas;
      fb::Linha l;
      while (sel.Busca(l)) linhas.push_back(l);
      sel.Fecha();
      leitura.Commit();
      fb::Transacao tr(att);
      fb::Comando gen(tr, "SELECT GEN_ID(GEN_ID_APIREQUISICAO, 1) FROM RDB$DATABASE");
      // Five statements are prepared once for the first transaction.
      fb::Comando req(tr, "INSERT INTO API_REQUISICAO (ID_APIREQUISICAO, API, METODO, URL) VALUES (:ID, 3, 1, :URL)");
      fb::Comando corpo(tr, "INSERT INTO API_REQUISICAO_CORPO (ID_APIREQUISICAO, TXT) VALUES (:ID, :TXT)");
      fb::Comando resp(tr,
                       "INSERT INTO API_REQUISICAO_RESPOSTA (ID_APIREQUISICAO, CODIGO, RESPOSTA, CORPOTXT) "
                       "VALUES (:ID, '200', 'OK', :CORPO)");
      fb::Comando marca(tr, "UPDATE WHATSAPP_MENSAGEM SET ENVIADO = 1 WHERE ID_WHATSAPPMSG = :ID");
      for (const auto& m : linhas) {
        const std::string json = CorpoBase(m);
        gen.Executa();
        fb::Linha g;
        // The generator value drawn here is the ID of all three request rows of this message.
        gen.Busca(g);
        const TVariant rid = g[0];
        req.Vincula({{"ID", rid}, {"URL", TVariant(url)}});
        req.Executa();
        corpo.Vincula({{"ID", rid}, {"TXT", TVariant(json)}});
        corpo.Executa();
        // The post comes after the request and body rows, as in the logged flow; on failure the
        // loop ends with tr uncommitted.
        if (!http.Posta(json)) {
          st.SkipWithError("curl failed");
          break;
        }
        resp.Vincula({{"ID", rid}, {"CORPO", TVariant(http.resposta)}});
        resp.Executa();
        marca.Vincula({{"ID", m[0]}});
        marca.Executa();
        tr.Commit();
        // The statements belong to tr, so a new transaction needs all five prepared again; each
        // message thus costs one transaction and five preparations.
        tr = fb::Transacao(att);
        gen = fb::Comando(tr, "SELECT GEN_ID(GEN_ID_APIREQUISICAO, 1) FROM RDB$DATABASE");
        req = fb::Comando(tr, "INSERT INTO API_REQUISICAO (ID_APIREQUISICAO, API, METODO, URL) VALUES (:ID, 3, 1, :URL)");
        corpo = fb::Comando(tr, "INSERT INTO API_REQUISICAO_CORPO (ID_APIREQUISICAO, TXT) VALUES (:ID, :TXT)");
        resp = fb::Comando(tr,
                           "INSERT INTO API_REQUISICAO_RESPOSTA (ID_APIREQUISICAO, CODIGO, RESPOSTA, CORPOTXT) "
                           "VALUES (:ID, '200', 'OK', :CORPO)");
        marca = fb::Comando(tr, "UPDATE WHATSAPP_MENSAGEM SET ENVIADO = 1 WHERE ID_WHATSAPPMSG = :ID");
      }
    }
    att.Fecha();
    st.PauseTiming();
    Confere(st);
    st.ResumeTiming();
  }
}

// The plain loop with its writes made as the logged requests must make them: the request row
// (its identifier drawn inside it), the body row, the answer row, the answer's body as an UPDATE of
// its own and the sent mark, each committed on its own. Not the baseline of the row: it shows how
// much of the gap those separate commits explain.
void BM_BaseUmAUm(benchmark::State& st) {
  fb::ParametrosConexao p;
  p.banco = g_amb->bancos.conexaoDados();
  p.senha = teste::SenhaServidor();
  for (auto _ : st) {
    st.PauseTiming();
    Enfileira(g_mensagens);
    st.ResumeTiming();
    fb::Atachamento att = fb::Atachamento::Abre(p);
    PostaBase http;
    // Each att.Executa runs and commits on its own, so one message costs five separate commits.
    const fb::Resultado linhas = att.Executa(kPendentesBase);
    for (const auto& m : linhas.linhas) {
      const std::string json = CorpoBase(m);
      // RETURNING hands back the generated ID as row 0, column 0 of the result.
      const TVariant rid =
          att.Executa("INSERT INTO API_REQUISICAO (ID_APIREQUISICAO, API, METODO, URL) VALUES "
                      "(GEN_ID(GEN_ID_APIREQUISICAO, 1), 3, 1, :URL) RETURNING ID_APIREQUISICAO",
                      {{"URL", TVariant(http.url)}})
              .linhas.at(0)
              .at(0);
      att.Executa("INSERT INTO API_REQUISICAO_CORPO (ID_APIREQUISICAO, TXT) VALUES (:ID, :TXT)",
                  {{"ID", rid}, {"TXT", TVariant(json)}});
      if (!http.Posta(json)) {
        st.SkipWithError("curl failed");
        break;
      }
      // The answer row goes in without its body, which the next UPDATE adds on its own.
      att.Executa("INSERT INTO API_REQUISICAO_RESPOSTA (ID_APIREQUISICAO, CODIGO, RESPOSTA) VALUES (:ID, '200', 'OK')",
                  {{"ID", rid}});
      att.Executa("UPDATE API_REQUISICAO_RESPOSTA SET CORPOTXT = :CORPO WHERE ID_APIREQUISICAO = :ID",
                  {{"ID", rid}, {"CORPO", TVariant(http.resposta)}});
      att.Executa("UPDATE WHATSAPP_MENSAGEM SET ENVIADO = 1 WHERE ID_WHATSAPPMSG = :ID", {{"ID", m[0]}});
    }
    att.Fecha();
    st.PauseTiming();
    Confere(st);
    st.ResumeTiming();
  }
}

// Peak resident growth while one 50 MB file goes out.
double PicoArquivoKb(const fs::path& arquivo) {
  // Only the message table is cleared; the client registers the file message and then sends it by
  // its ID.
  g_amb->Sql("DELETE FROM WHATSAPP_MENSAGEM");
  TDataClientWhatsapp cli;
  if (!cli.PreparaModulo(g_amb->Conexoes())) return -1;
  TArquivo f;
  f.Nome = "Backup";
  f.Caminho = arquivo.string();
  if (!cli.WhatsappRegistraMensagem(f, "5561988880000")) return -1;
  const auto id = cli.WhatsappMesgId();
  // The peak is reset after registration, so only the send itself counts.
  bench::ZeraPicoMemoria();
  const long antes = bench::StatusKb("VmRSS");
  if (!cli.ComandoEnviaMensagem(id)) return -1;
  // Kilobytes of growth; −1 on any failure, which main prints as "failed".
  return static_cast<double>(bench::StatusKb("VmHWM") - antes);
}

fs::path ArquivoGrande() {
  const fs::path p = bench::PastaDados() / "whatsapp-50mb.pdf";
  // An existing file is reused only when it is exactly 50 MiB.
  if (fs::exists(p) && fs::file_size(p) == static_cast<std::uintmax_t>(kArquivoMb) << 20) return p;
  std::FILE* f = std::fopen(p.c_str(), "wb");
  // A xorshift generator (shifts 13, 7, 17) from a fixed seed fills the file, so every
  // regeneration writes the same pseudo-random bytes.
  std::uint64_t x = 0x2545F4914F6CDD1Dull;
  std::string bloco(1 << 20, '\0');
  for (int mb = 0; mb < kArquivoMb; ++mb) {
    for (auto& c : bloco) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      // Each byte is the low byte of the state.
      c = static_cast<char>(x);
    }
    std::fwrite(bloco.data(), 1, bloco.size(), f);
  }
  std::fclose(f);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  // Both numbers are optional: "100" alone changes only the message count and leaves the rounds at
  // 3.
  if (const char* e = std::getenv("TOLVIK_BENCH_WHATSAPP")) std::sscanf(e, "%d,%d", &g_mensagens, &g_rodadas);
  const fs::path arquivo = ArquivoGrande();
  IniciaGateway();
  // Called in the parent after the fork, and before any curl handle is made.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int saida = 0;
  try {
    g_amb = std::make_unique<teste::AmbienteDados>(teste::Acesso::Embutido);
    // The 50 MB file lies in the benchmarks' data folder, which file messages may send from.
    g_amb->EscreveConfig("[WHATSAPP]\nUrlBase=" + Base() + "\nLimiteArquivoMB=100\nPastasArquivos=" +
                         bench::PastaDados().string() + "\n");
    g_amb->Conecta();
    // API 3 here matches API 3 in the baseline's request rows.
    g_amb->Sql("INSERT INTO WHATSAPP_CONFIG (ID_EMITENTE, API, ATIVO, TOKEN, FONE) VALUES (1, 3, 1, '" + kChave +
               "', '" + kFone + "')");
    // The three bodies alternate for g_rodadas rounds, one iteration each.
    bench::Intercala(g_rodadas, {{"BM_Despacho", BM_Despacho}, {"BM_Base", BM_Base}, {"BM_BaseUmAUm", BM_BaseUmAUm}},
                     [](auto* b) { b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime(); });
    bench::Coletor c;
    bench::Executa(argc, argv, c);
    const auto nosso = c.Obtem("BM_Despacho"), base = c.Obtem("BM_Base"), umAUm = c.Obtem("BM_BaseUmAUm");
    bench::LinhaRazao("8",
                      "dispatch " + std::to_string(g_mensagens) +
                          " pending WhatsApp messages to a loopback gateway, "
                          "`ComandoEnviaMensagensPendentes` vs a plain libcurl + Firebird client loop writing the "
                          "same request rows",
                      nosso, base, 1.2);
    // The counters are read with at(), and only a valid run is sure to have them.
    if (nosso.valida)
      std::printf("NOTE|8|%.1f statements per message in ours (%.2f prepared) in %.1f transactions (the reads share "
                  "one kept read-only transaction, each write is committed on its own), 5 in the baseline (one "
                  "transaction per message)\n",
                  nosso.contadores.at("comandos_por_msg"), nosso.contadores.at("preparos_por_msg"),
                  nosso.contadores.at("transacoes_por_msg"));
    if (base.valida && umAUm.valida)
      std::printf("NOTE|8|the baseline with its five writes committed one by one, the answer's body as an UPDATE of "
                  "its own, as the logged requests make them: %s, %.2f times the baseline\n",
                  bench::Tempo(umAUm.segundos).c_str(), umAUm.segundos / base.segundos);
    // TOLVIK_BENCH_WHATSAPP_ARQUIVO=0 leaves the file row out (profiling the dispatch alone).
    const char* comArquivo = std::getenv("TOLVIK_BENCH_WHATSAPP_ARQUIVO");
    // Throwing skips the file row through the catch below, which also makes the exit status 1.
    if (comArquivo && std::string(comArquivo) == "0") throw std::runtime_error("file row left out");
    const double pico = PicoArquivoKb(arquivo);
    // 4 × 50 × 1024 = 204,800 KB, which is 200 MB.
    const double limite = 4.0 * kArquivoMb * 1024;
    bench::Linha("8", bench::Fmt("peak RSS growth while sending a %.0f MB file", kArquivoMb),
                 pico < 0 ? "failed" : bench::Mb(pico), "", "", "< 4× the file (200 MB)",
                 pico >= 0 && pico < limite ? "yes" : "no");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_whatsapp: %s\n", e.what());
    saida = 1;
  }
  // The environment goes first, while the gateway is still running; then the child is stopped.
  g_amb.reset();
  ParaGateway();
  return saida;
}
