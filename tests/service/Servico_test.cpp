/*
 * Drives TTolvikArquivo in-process through a platform::LacoServico loop. The ServicoTest fixture
 * writes a Config.ini with logging on, starts the service and connects; its tests then seed
 * TAREFA_AGENDAMENTO rows and read the log to see which entry ExecutaTarefa picked. Other tests
 * feed the loop by hand: SIGUSR1 to pause, SIGUSR2 to continue, single ticks, and databases
 * removed between ticks. They also check how PreparaParametros reads Config.ini, and
 * SocketNotificacao binds a datagram socket and exports NOTIFY_SOCKET to collect the loop's
 * STATUS= lines. The checks on those lines are compiled only with TOLVIK_HAVE_SYSTEMD.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "host/Ini.h"
#include "host/Zip.h"
#include "web/Http.h"
#include "platform/LacoServico.h"
#include "service/TolvikArquivo.h"
#include "support/AmbienteDados.h"
#include "support/ServidorLocal.h"

namespace tolvik {
namespace {

using teste::AmbienteDados;

// Firebird expression for today at the given time, e.g. Hoje("00:00:01") is CAST(CURRENT_DATE || '
// 00:00:01' AS TIMESTAMP).
std::string Hoje(const char* hora) { return "CAST(CURRENT_DATE || ' " + std::string(hora) + "' AS TIMESTAMP)"; }

// amb, laco and svc are declared in that order, so the environment and the loop exist before svc
// takes a reference to laco, and svc is destroyed before both.
class ServicoTest : public ::testing::Test {
 protected:
  // A task row of the given type and an entry of this computer (not registered: id 0).
  int Entrada(const std::string& agendamento, int tentativas = 0, const std::string& ultimaTentativa = "",
              const std::string& tipo = "ttaArquivo", const std::string& comando = "cmdNenhum") {
    // Ensures one TAREFA row of the given type; the entry takes its ID_TAREFA from it and is
    // scheduled as tagUnico.
    amb.Sql("UPDATE OR INSERT INTO TAREFA (TIPO, NOME) VALUES ('" + tipo + "', 'Tarefa " + tipo + "') MATCHING (TIPO)");
    auto id = amb.Sql("INSERT INTO TAREFA_AGENDAMENTO (ID_EQUIPAMENTO, ID_TAREFA, TIPO, COMANDO, DESCRICAO, AGENDAMENTO) "
                      "SELECT 0, ID_TAREFA, 'tagUnico', '" + comando + "', 'teste', " + agendamento +
                      " FROM TAREFA WHERE TIPO = '" + tipo + "' RETURNING ID_AGENDAMENTO")
                  .linhas.at(0).at(0).AsInteger();
    // All attempts share one timestamp: now, or ultimaTentativa. With 3 and "DATEADD(-61 MINUTE TO
    // CURRENT_TIMESTAMP)" there are three rows stamped 61 minutes ago.
    for (int i = 0; i < tentativas; ++i)
      amb.Sql("INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO, DATAHORA) VALUES (" + std::to_string(id) + ", " +
              (ultimaTentativa.empty() ? std::string("CURRENT_TIMESTAMP") : ultimaTentativa) + ")");
    return static_cast<int>(id);
  }
  // Clears the log and runs ExecutaTarefa(0), which picks the next due entry itself. The chosen id
  // is read back from the log; the result is "nenhuma" when the run logs that nothing is pending,
  // and "?" when neither line appears.
  std::string Selecionada() {
    amb.inst.limpaLog();
    svc.ExecutaTarefa(0);
    auto log = amb.Log();
    auto p = log.find("-Identificador da tarefa = ");
    if (p == std::string::npos) return log.find("-Nenhuma tarefa pendente para execução;") != std::string::npos ? "nenhuma" : "?";
    // 27 is the length of "-Identificador da tarefa = "; the id runs from there to the next ';'.
    p += 27;
    return log.substr(p, log.find(';', p) - p);
  }
  void SetUp() override {
    amb.EscreveConfig("[LOG]\nLogAtivo=1\n");
    bool s = true;
    // ServiceStart takes its flag by reference; the start counts as successful only if it leaves
    // the loop's timer on.
    svc.ServiceStart(s);
    ASSERT_TRUE(laco.TimerAtivo()) << amb.Log();
    // The service's own connection, which ExecutaTarefa uses in each test.
    ASSERT_TRUE(svc.PreparaConexao(true));
  }
  AmbienteDados amb;
  platform::LacoServico laco;
  TTolvikArquivo svc{laco};
};

TEST_F(ServicoTest, ThrottleAdmiteConformeTentativasEHora) {
  // The cases place entries relative to now and to today, so a run late in the evening is skipped.
  if (Agora() > MontaDataHora(2000, 1, 1) && SoHora(Agora()) > std::chrono::hours(22)) GTEST_SKIP() << "near midnight";
  // Read together: an entry due up to an hour ahead is admitted, two hours ahead is not. One or
  // two attempts are admitted at once. Three are admitted only once the last attempt is over an
  // hour old, six not even then, and yesterday's entry never.
  struct Caso { std::string agendamento; int tentativas; std::string ultima; bool admitida; const char* nome; } casos[] = {
      {"DATEADD(59 MINUTE TO CURRENT_TIMESTAMP)", 0, "", true, "59 minutos à frente"},
      {"DATEADD(2 HOUR TO CURRENT_TIMESTAMP)", 0, "", false, "duas horas à frente"},
      {Hoje("00:00:01"), 1, "", true, "uma tentativa"},
      {Hoje("00:00:01"), 2, "", true, "duas tentativas"},
      {Hoje("00:00:01"), 3, "CURRENT_TIMESTAMP", false, "três tentativas agora"},
      {Hoje("00:00:01"), 3, "DATEADD(-61 MINUTE TO CURRENT_TIMESTAMP)", true, "três tentativas há uma hora"},
      {Hoje("00:00:01"), 6, "DATEADD(-61 MINUTE TO CURRENT_TIMESTAMP)", false, "seis tentativas há uma hora"},
      {"DATEADD(-1 DAY TO CURRENT_TIMESTAMP)", 0, "", false, "ontem"},
  };
  for (const auto& c : casos) {
    // Both tables are emptied for each case so that only the entry just made can be picked;
    // attempts go first, as they point to entries by ID_AGENDAMENTO.
    amb.Sql("DELETE FROM TAREFA_AGENDAMENTO_EXECUCAO");
    amb.Sql("DELETE FROM TAREFA_AGENDAMENTO");
    int id = Entrada(c.agendamento, c.tentativas, c.ultima);
    EXPECT_EQ(Selecionada(), c.admitida ? std::to_string(id) : "nenhuma") << c.nome;
  }
}

TEST_F(ServicoTest, UmaEntradaPorExecucaoMaisAntigaPrimeiroEOutrosTiposIgnorados) {
  // The ttaBackup entry is the earliest, yet the default run skips it.
  int outra = Entrada(Hoje("00:00:01"), 0, "", "ttaBackup");
  int segunda = Entrada(Hoje("00:00:03"));
  // Inserted after segunda but scheduled earlier, so its being picked shows the order follows
  // AGENDAMENTO, not insertion.
  int primeira = Entrada(Hoje("00:00:02"));
  EXPECT_EQ(Selecionada(), std::to_string(primeira));
  // Setting EXECUCAO marks the entry done, which takes it out of the next selection.
  amb.Sql("UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = CURRENT_TIMESTAMP WHERE ID_AGENDAMENTO = " + std::to_string(primeira));
  EXPECT_EQ(Selecionada(), std::to_string(segunda));
  // An explicit identifier of another task type is loaded and refused.
  amb.inst.limpaLog();
  // An explicit id skips selection: the entry is loaded and its type logged, but it is not run, so
  // no OK line.
  svc.ExecutaTarefa(outra);
  auto log = amb.Log();
  EXPECT_NE(log.find("-FTarefa.TpTarefa = "), std::string::npos);
  EXPECT_NE(log.find("-Tipo de tarefa dirente do esperado;"), std::string::npos);
  EXPECT_EQ(log.find("-ExecutaTarefa = OK;"), std::string::npos);
  amb.inst.limpaLog();
  // An id with no row only logs that no schedule was found.
  svc.ExecutaTarefa(999999);
  EXPECT_NE(amb.Log().find("-Nenhum agendamento encontrado para esta tarefa;"), std::string::npos);
}

TEST_F(ServicoTest, TodosOsTiposSelecionaOsDemaisTiposEAvulsoExecutaQualquerUm) {
  // By default the timer runs file tasks only.
  const int limpeza = Entrada(Hoje("00:00:01"), 0, "", "ttaDepLog", "cmdArquivoLimparLog");
  EXPECT_EQ(Selecionada(), "nenhuma");
  // The operator's --run takes any type through its handler.
  amb.inst.limpaLog();
  // The single run returns true, runs the type's handler and marks EXECUCAO; an unknown id returns
  // false.
  EXPECT_TRUE(svc.ExecutaAgendamentoAvulso(limpeza));
  auto log = amb.Log();
  EXPECT_NE(log.find("-ExecutaAgendamentoLog = OK;"), std::string::npos) << log;
  EXPECT_EQ(amb.Valor("SELECT IIF(EXECUCAO IS NULL, 'pendente', 'executada') FROM TAREFA_AGENDAMENTO WHERE "
                      "ID_AGENDAMENTO = " + std::to_string(limpeza)),
            "executada");
  EXPECT_FALSE(svc.ExecutaAgendamentoAvulso(999999));
  // With TodosOsTipos the execution run selects it, by the same order and throttle.
  const int outra = Entrada(Hoje("00:00:02"), 0, "", "ttaDepLog", "cmdArquivoLimparLog");
  // Config.ini is rewritten while the service runs, and the next ExecutaTarefa already selects the
  // other type. limpeza was marked executed above, so outra is the only candidate.
  amb.EscreveConfig("[LOG]\nLogAtivo=1\n[SERVICO_ARQUIVO]\nTodosOsTipos=1\n");
  EXPECT_EQ(Selecionada(), std::to_string(outra));
  log = amb.Log();
  EXPECT_NE(log.find("-ExecutaAgendamentoLog = OK;"), std::string::npos) << log;
  EXPECT_NE(log.find("-ExecutaTarefa = OK;"), std::string::npos);
}

TEST_F(ServicoTest, CarregaEntradaEParametrosNoLog) {
  int id = Entrada(Hoje("00:00:01"));
  // One parameter fills every value column, so each vString..vDateTime line can be checked; dates
  // come out as day/month/year and times keep their milliseconds.
  amb.Sql("INSERT INTO TAREFA_AGENDAMENTO_PARAMETRO (ID_AGENDAMENTO, NOME, VSTRING, VINTEGER, VDATE, VTIME, VDATETIME) "
          "VALUES (" + std::to_string(id) + ", 'ARQUIVO', 'vBrn.exe', 7, DATE '31.01.2024', TIME '10:15:02.118', "
          "TIMESTAMP '31.01.2024 10:15:02.118')");
  // A parameter whose name is only spaces; the count below expects just one FParametro.Nome line,
  // so this one is not logged.
  amb.Sql("INSERT INTO TAREFA_AGENDAMENTO_PARAMETRO (ID_AGENDAMENTO, NOME) VALUES (" + std::to_string(id) + ", '  ')");
  amb.inst.limpaLog();
  svc.ExecutaTarefa(id);
  auto log = amb.Log();
  for (const char* l : {"-FParametro.Nome = ARQUIVO;", "-FParametro.vString = vBrn.exe;", "-FParametro.vInteger = 7;",
                        "-FParametro.vDate = 31/01/2024;", "-FParametro.vTime = 10:15:02.118;",
                        "-FParametro.vDateTime = 31/01/2024 10:15:02.118;", "-FTarefa.Agendamento.Tentativas = 0;",
                        "-Tarefa = ttaArquivo;"})
    EXPECT_NE(log.find(l), std::string::npos) << l;
  // The run's result line comes after the task module and the task are freed.
  const auto ok = log.find("-ExecutaTarefa = OK;");
  ASSERT_NE(ok, std::string::npos);
  // rfind takes the last occurrence of each line. The task module is destroyed before the task,
  // and both before the result line.
  EXPECT_LT(log.rfind("DataTarefa.DataModuleDestroy;"), ok);
  EXPECT_LT(log.rfind("TTarefa.Destroy;"), ok);
  EXPECT_LT(log.rfind("DataTarefa.DataModuleDestroy;"), log.rfind("TTarefa.Destroy;"));
  size_t nomes = 0;
  for (size_t p = log.find("-FParametro.Nome = "); p != std::string::npos; p = log.find("-FParametro.Nome = ", p + 1)) ++nomes;
  EXPECT_EQ(nomes, 1u);
}

TEST_F(ServicoTest, PausaDuranteTickDeixaTimerDesligadoEContinuarReativa) {
  // Start is cleared so Inicia runs no start handler, since SetUp already started the service.
  svc.PreparaConexao(false);
  platform::LacoServico::Eventos ev = svc.Eventos();
  ev.Start = nullptr;
  laco.Inicia(ev);
  laco.DefineTimerAtivo(true);
  ::raise(SIGUSR1);  // arrives while the tick runs its statements
  laco.ExecutaTick();
  // The pause taken during the tick leaves the loop paused with the timer off once the tick
  // returns.
  EXPECT_EQ(laco.Status(), platform::EstadoServico::Pausado);
  EXPECT_FALSE(laco.TimerAtivo());
  ::raise(SIGUSR2);
  // The continue signal is handled here, which sets the state back to running and turns the timer
  // on again.
  laco.ProcessaPendentes();
  EXPECT_EQ(laco.Status(), platform::EstadoServico::Executando);
  EXPECT_TRUE(laco.TimerAtivo());
  // Finaliza turns the timer off and runs the service's stop, which is logged.
  laco.Finaliza();
  EXPECT_FALSE(laco.TimerAtivo());
  EXPECT_NE(amb.Log().find("TolvikArquivo.ServiceStop:"), std::string::npos);
}

TEST_F(ServicoTest, BancoForaDoArNumTickEDeVoltaNoSeguinte) {
  svc.PreparaConexao(false);
  platform::LacoServico::Eventos ev = svc.Eventos();
  ev.Start = nullptr;
  laco.Inicia(ev);
  auto dados = amb.bancos.dados();
  // Renaming the data file makes the next tick's connection fail while keeping the file to put
  // back.
  std::filesystem::rename(dados, dados.string() + ".fora");
  amb.inst.limpaLog();
  laco.ExecutaTick();
  auto log = amb.Log();
  // The tick is logged but stops before verification, the timer stays on, and FalhaTick keeps the
  // connection error.
  EXPECT_EQ(log.find("TolvikArquivo.VerificaTarefasExecutar:"), std::string::npos);
  EXPECT_NE(log.find("TolvikArquivo.TimerExecucaoTimer;"), std::string::npos);
  EXPECT_TRUE(laco.TimerAtivo());
  EXPECT_NE(svc.FalhaTick().find("Não foi possível conectar aos bancos de dados: "), std::string::npos);
  std::filesystem::rename(dados.string() + ".fora", dados);
  amb.inst.limpaLog();
  laco.ExecutaTick();
  log = amb.Log();
  // With the file back, the next tick verifies and executes, and FalhaTick is empty again.
  EXPECT_NE(log.find("TolvikArquivo.VerificaTarefasExecutar:"), std::string::npos);
  EXPECT_NE(log.find("TolvikArquivo.ExecutaTarefa:"), std::string::npos);
  EXPECT_EQ(svc.FalhaTick(), "");
  laco.Finaliza();
}

// The service manager's notification socket, as systemd provides it (NOTIFY_SOCKET), read at once
// by a thread of its own as the manager does (a full datagram queue would block the sender).
class SocketNotificacao {
 public:
  explicit SocketNotificacao(const std::filesystem::path& caminho) : caminho_(caminho.string()) {
    // A datagram Unix socket bound to the given path; setenv overwrites any NOTIFY_SOCKET already
    // set, so the loop under test reports here.
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", caminho_.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::setenv("NOTIFY_SOCKET", caminho_.c_str(), 1);
    // The reader polls with a 20 ms timeout and returns only when a poll finds nothing and fim_ is
    // set, so datagrams already queued are read before it stops.
    leitor_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
          const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
          if (n > 0) Guarda(std::string(buf, static_cast<size_t>(n)));
          continue;
        }
        if (fim_) return;
      }
    });
  }
  ~SocketNotificacao() {
    ::unsetenv("NOTIFY_SOCKET");
    // fim_ is set before the join so the reader's next empty poll ends it, and the descriptor is
    // closed only after the thread no longer polls it.
    fim_ = true;
    leitor_.join();
    ::close(fd_);
  }
  // The STATUS= texts received so far, in order.
  std::vector<std::string> Status() {
    // What was sent before this call has arrived once the queue is empty.
    for (int i = 0; i < 100; ++i) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the last one read is stored
    std::lock_guard trava(mutex_);
    return status_;
  }

 private:
  // One datagram can hold several newline-separated assignments; each STATUS= value runs to the
  // next newline or to the end. 7 is the length of "STATUS=", so "READY=1\nSTATUS=Pausado" stores
  // "Pausado".
  void Guarda(const std::string& m) {
    std::lock_guard trava(mutex_);
    for (size_t p = m.find("STATUS="); p != std::string::npos; p = m.find("STATUS=", p + 1)) {
      const size_t fim = m.find('\n', p);
      status_.push_back(m.substr(p + 7, fim == std::string::npos ? std::string::npos : fim - p - 7));
    }
  }
  std::string caminho_;
  int fd_ = -1;
  // Atomic because the destructor writes it on one thread while the reader reads it on another.
  std::atomic<bool> fim_{false};
  std::thread leitor_;
  // Guards status_ between the reader's Guarda and Status.
  std::mutex mutex_;
  std::vector<std::string> status_;
};

// A start that cannot reach the databases: the status line keeps the reason (also after a pause
// and a continue, which leaves the timer off), and a single run does no tick and reports it.
TEST(ServicoInicio, FalhaNoInicioFicaNoStatusESemTick) {
  // A fresh installation with no databases, so the start fails.
  teste::Instalacao inst;
  SocketNotificacao notificacao(inst.raiz() / "notify");
  platform::LacoServico laco;
  TTolvikArquivo svc(laco);
  auto ev = svc.Eventos();
  bool tick = false;
  // The timer handler is replaced so any tick would only set the flag.
  ev.Timer = [&] { tick = true; };
  laco.Inicia(ev);
  EXPECT_NE(laco.FalhaInicio().find("Parado sem conexão com os bancos de dados: "), std::string::npos);
  EXPECT_FALSE(laco.TimerAtivo());
  ::raise(SIGUSR1);
  // Pause and continue bring the state back to Executando, but the timer stays off because the
  // start failed.
  laco.ProcessaPendentes();
  ::raise(SIGUSR2);
  laco.ProcessaPendentes();
  EXPECT_EQ(laco.Status(), platform::EstadoServico::Executando);
  EXPECT_FALSE(laco.TimerAtivo());
  laco.Finaliza();
#ifdef TOLVIK_HAVE_SYSTEMD
  const auto status = notificacao.Status();
  ASSERT_GE(status.size(), 3u);
  // The status lines expected in order: the failure reason, "Pausado", then the reason again after
  // the continue, and never "Em execução".
  EXPECT_EQ(status[0].rfind("Parado sem conexão com os bancos de dados: ", 0), 0u) << status[0];
  EXPECT_EQ(status[1], "Pausado");
  EXPECT_EQ(status[2], status[0]);
  for (const auto& s : status) EXPECT_EQ(s.find("Em execução"), std::string::npos) << s;
#endif

  // ExecutaUmaVez returns 1 for the failed start and runs no tick.
  EXPECT_EQ(laco.ExecutaUmaVez(ev), 1);
  EXPECT_FALSE(tick);
}

// temporizador fits the smaller of verificacao and execucao times 1000: 600 and 60 give 60000, 30
// and 90 give 30000, and an execution time of 0 gives 0.
struct CasoConfig {
  const char* nome;
  const char* ini;  // nullptr: no Config.ini
  int verificacao, execucao;
  long long temporizador;
  bool logAtivo;
  const char* logAtivoGravado;  // value in the file afterwards (nullptr: key absent / no file)
};

class PreparaParametrosTest : public ::testing::TestWithParam<CasoConfig> {};

// A new installation per case, with Config.ini written only when ini is set.
TEST_P(PreparaParametrosTest, LeConfigIni) {
  const auto& c = GetParam();
  teste::Instalacao inst;
  if (c.ini) inst.escreveArquivo(inst.app() / "Config.ini", c.ini);
  platform::LacoServico laco;
  TTolvikArquivo svc(laco);
  EXPECT_TRUE(svc.PreparaParametros());
  EXPECT_EQ(svc.TempoVerificacao(), c.verificacao);
  EXPECT_EQ(svc.TempoExecucao(), c.execucao);
  EXPECT_EQ(svc.Temporizador(), c.temporizador);
  EXPECT_EQ(svc.LogAtivo(), c.logAtivo);
  // After PreparaParametros the file holds the given LogAtivo value. Without it, the file exists
  // only if the case wrote one, so a missing Config.ini is not created.
  if (c.logAtivoGravado) {
    EXPECT_EQ(ParametroIni("LOG", "LogAtivo"), c.logAtivoGravado);
  } else {
    EXPECT_EQ(std::filesystem::exists(inst.app() / "Config.ini"), c.ini != nullptr);
  }
}

// Cases: missing LogAtivo runs with the log on but stores 0, LogAtivo=2 counts as off and stays 2,
// and a non-numeric TempoVerificacao falls back to 600.
INSTANTIATE_TEST_SUITE_P(
    Casos, PreparaParametrosTest,
    ::testing::Values(CasoConfig{"ausente", nullptr, 600, 60, 60000, true, nullptr},
                      CasoConfig{"semLogAtivo", "[SERVICO_ARQUIVO]\nTempoVerificacao=300\n", 300, 60, 60000, true, "0"},
                      CasoConfig{"logDesligado", "[LOG]\nLogAtivo=0\n", 600, 60, 60000, false, "0"},
                      CasoConfig{"logDois", "[LOG]\nLogAtivo=2\n", 600, 60, 60000, false, "2"},
                      CasoConfig{"naoNumerico", "[SERVICO_ARQUIVO]\nTempoVerificacao=abc\n[LOG]\nLogAtivo=1\n", 600, 60,
                                 60000, true, "1"},
                      CasoConfig{"execucaoMaior", "[SERVICO_ARQUIVO]\nTempoVerificacao=30\nTempoExecucao=90\n[LOG]\nLogAtivo=1\n",
                                 30, 90, 30000, true, "1"},
                      CasoConfig{"execucaoZero", "[SERVICO_ARQUIVO]\nTempoExecucao=0\n[LOG]\nLogAtivo=1\n", 600, 0, 0,
                                 true, "1"}),
    [](const auto& info) { return std::string(info.param.nome); });

// A real download and extraction of 9 MiB: the status line follows the percentage (rising, ending
// at 100 %), the log gets one line per tenth, and after the work the line names the run again.
TEST(ServicoProgresso, DownloadEExtracaoNaLinhaDeStatusENoLog) {
  teste::Instalacao inst;
  SocketNotificacao notificacao(inst.raiz() / "notify");
  platform::LacoServico laco;
  TTolvikArquivo svc(laco);
  // 9 MiB (9 << 20 = 9437184 bytes) from a generator with a fixed seed, so every run sends the
  // same content.
  std::string dados(9u << 20, '\0');
  std::mt19937 gerador(7);
  for (char& c : dados) c = static_cast<char>(gerador());
  httplib::Server srv;
  // Sent in paced pieces, as from a real host, so the transfer reports its progress on the way.
  srv.Get("/vBrn.zip", [&](const httplib::Request&, httplib::Response& res) {
    // Each call writes at most 256 KiB after a 5 ms pause, so the 9 MiB arrive in 36 pieces and
    // the download reports progress several times.
    res.set_content_provider(dados.size(), "application/zip", [&](size_t inicio, size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return sink.write(dados.data() + inicio, std::min<size_t>(256 << 10, dados.size() - inicio));
    });
  });
  teste::ServidorEmExecucao execucao(srv);
  const int porta = execucao.Inicia();
  web::THttpOpcoes op;
  // The 64 MiB limit is above the 9 MiB sent, so it does not cut the transfer.
  op.LimiteBytes = 64 << 20;
  op.SegueRedirecionamentos = true;
  const auto destino = inst.app() / "vBrn.zip";
  const auto r = web::HttpBaixaArquivo("http://127.0.0.1:" + std::to_string(porta) + "/vBrn.zip", destino.string(), op);
  execucao.Para();
  ASSERT_TRUE(r.Sucesso()) << r.Erro;
  inst.escreveArquivo(inst.raiz() / "dados.bin", dados);
  // The installation root is passed as $0 rather than pasted into the command; zip -0 stores the
  // file without compression.
  ASSERT_EQ(teste::ExecutaPrograma({"sh", "-c", "cd \"$0\" && zip -q -0 arq.zip dados.bin", inst.raiz().string()}).codigo, 0);
  ASSERT_TRUE(ExtraiZip((inst.raiz() / "arq.zip").string(), (inst.raiz() / "saida").string(), false));

#ifdef TOLVIK_HAVE_SYSTEMD
  // Every status line of an activity must carry " (desde ", and one must start with the activity
  // followed directly by it. Percentages are read after ": ", and there must be at least two,
  // starting below 100, never falling and ending at 100.
  for (const char* atividade : {"Baixando vBrn.zip", "Extraindo arq.zip"}) {
    SCOPED_TRACE(atividade);
    std::vector<int> percentuais;
    bool inicio = false;
    for (const auto& s : notificacao.Status()) {
      if (s.rfind(atividade, 0) != 0) continue;
      EXPECT_NE(s.find(" (desde "), std::string::npos) << s;
      if (s.rfind(std::string(atividade) + " (desde ", 0) == 0) inicio = true;
      const auto p = s.find(": ");
      if (p != std::string::npos) percentuais.push_back(std::stoi(s.substr(p + 2)));
    }
    EXPECT_TRUE(inicio);
    ASSERT_GE(percentuais.size(), 2u) << ::testing::PrintToString(notificacao.Status());
    EXPECT_LT(percentuais.front(), 100);
    EXPECT_TRUE(std::is_sorted(percentuais.begin(), percentuais.end()));
    EXPECT_EQ(percentuais.back(), 100);
  }
#endif
  // At most one line per tenth: rising tenths, the last one 100 %.
  const std::string log = inst.textoLog();
  for (const char* atividade : {"Baixando vBrn.zip", "Extraindo arq.zip"}) {
    SCOPED_TRACE(atividade);
    std::vector<int> decimos;
    const std::string prefixo = std::string("-Progresso: ") + atividade + ": ";
    // The number after each "-Progresso: <activity>: " prefix in the log.
    for (auto p = log.find(prefixo); p != std::string::npos; p = log.find(prefixo, p + 1))
      decimos.push_back(std::stoi(log.substr(p + prefixo.size())));
    ASSERT_FALSE(decimos.empty()) << log;
    EXPECT_EQ(decimos.back(), 100);
    // Each logged value is a multiple of 10 and strictly above the one before, so a tenth is never
    // logged twice.
    for (std::size_t i = 0; i < decimos.size(); ++i) {
      EXPECT_EQ(decimos[i] % 10, 0);
      if (i > 0) {
        EXPECT_GT(decimos[i], decimos[i - 1]);
      }
    }
  }
}

}  // namespace
}  // namespace tolvik
