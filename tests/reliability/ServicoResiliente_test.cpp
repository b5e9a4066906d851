// The service keeps ticking through a broken environment: a log folder it cannot write, a
// Config.ini full of garbage, a database file that is not a database, and a Firebird server that
// goes away and comes back while entries are pending.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/DataHora.h"
#include "platform/LacoServico.h"
#include "service/TolvikArquivo.h"
#include "support/AmbienteDados.h"
#include "support/BancoTeste.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;
using teste::Acesso;
using teste::AmbienteDados;
using namespace std::string_literals;

// Every tick runs the execution; the verification runs on the first tick only.
const std::string kConfig = "[LOG]\nLogAtivo=1\n[SERVICO_ARQUIVO]\nTempoExecucao=-1\nTempoVerificacao=86400\n";

size_t Conta(const std::string& texto, const std::string& parte) {
  size_t n = 0;
  for (size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
  return n;
}

// The service object driven by its loop, one tick at a time, as the timer would.
class Servico {
 public:
  Servico() {
    bool iniciado = true;
    svc.ServiceStart(iniciado);
    svc.PreparaConexao(false);
    eventos = svc.Eventos();
    eventos.Start = nullptr;
    laco.Inicia(eventos);  // keeps a reference to the table
  }
  ~Servico() { laco.Finaliza(); }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) laco.ExecutaTick();
  }
  platform::LacoServico laco;
  TTolvikArquivo svc{laco};
  platform::LacoServico::Eventos eventos;
};

// Pending log cleanups of this computer, due since the start of the day.
void Entradas(AmbienteDados& amb, int n) {
  amb.Sql("UPDATE OR INSERT INTO TAREFA (TIPO, NOME) VALUES ('ttaArquivo', 'Arquivos') MATCHING (TIPO)");
  for (int i = 0; i < n; ++i)
    amb.Sql(
        "INSERT INTO TAREFA_AGENDAMENTO (ID_EQUIPAMENTO, ID_TAREFA, TIPO, COMANDO, DESCRICAO, AGENDAMENTO) "
        "SELECT 0, ID_TAREFA, 'tagUnico', 'cmdArquivoLimparLog', 'teste', "
        "CAST(CURRENT_DATE || ' 00:00:01' AS TIMESTAMP) FROM TAREFA WHERE TIPO = 'ttaArquivo'");
}

bool PertoDaMeiaNoite() { return SoHora(Agora()) > std::chrono::hours(23) + std::chrono::minutes(55); }

TEST(ServicoResiliente, PastaDeLogSemEscritaNaoParaOsTicks) {
  AmbienteDados amb(Acesso::Embutido);
  amb.EscreveConfig(kConfig);
  Entradas(amb, 3);
  // The log folder is a plain file: no log file can be created under it.
  fs::remove_all(amb.inst.log());
  amb.inst.escreveArquivo(amb.inst.log(), "não é uma pasta");
  {
    Servico s;
    s.Ticks(3);
    EXPECT_TRUE(s.laco.TimerAtivo());
  }
  EXPECT_TRUE(fs::is_regular_file(amb.inst.log()));
  // Each tick still ran one entry and recorded its attempt.
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_EXECUCAO"), "3");
}

TEST(ServicoResiliente, ConfiguracaoOuBancoInvalidosDizemPorqueNoLog) {
  struct Caso {
    const char* nome;
    std::string config;  // appended after the settings of the log and the timer
    bool bancoInvalido;
    std::string linha;  // what the log says
  } casos[] = {
      {"Config.ini com lixo",
       "\xff\xfe\x00lixo\x01\x02\n[DADOS\nDatabase\n====\n[XML]]]\nDatabase=\x80\x81\n"s + std::string(5000, '#') +
           "\n[DADOS]\nDatabase=\n",
       false, "-Não foi possível conectar aos bancos de dados: "},
      {"banco que não é banco", "", true, "-Não foi possível conectar aos bancos de dados: "},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    AmbienteDados amb(Acesso::Embutido);
    if (c.config.empty()) {
      amb.EscreveConfig(kConfig);
    } else {
      amb.inst.escreveArquivo(amb.inst.app() / "Config.ini", kConfig + c.config);
    }
    const fs::path dados = amb.bancos.dados(), guardado = dados.string() + ".bom";
    if (c.bancoInvalido) {
      fs::rename(dados, guardado);
      amb.inst.escreveArquivo(dados, std::string(64 * 1024, 'D'));
    }
    {
      // The start fails: the process stays up but idle (timer off) and the log says why.
      Servico s;
      EXPECT_FALSE(s.laco.TimerAtivo());
      const std::string log = amb.Log();
      EXPECT_EQ(Conta(log, "TolvikArquivo.ExecutaTarefa:"), 0u) << log;
      EXPECT_NE(log.find(c.linha), std::string::npos) << log;
      EXPECT_EQ(log.find(c.linha + ";"), std::string::npos) << "sem o motivo";
      // A tick that still happens (the service continued by hand) fails cleanly and says why again.
      amb.inst.limpaLog();
      s.Ticks(2);
      EXPECT_EQ(Conta(amb.Log(), c.linha), 2u) << amb.Log();
    }
    if (!c.bancoInvalido) continue;
    // The database is back: the next start prepares the service and its tick runs an entry.
    fs::rename(guardado, dados);
    amb.inst.limpaLog();
    Servico s;
    EXPECT_TRUE(s.laco.TimerAtivo());
    s.Ticks(1);
    EXPECT_NE(amb.Log().find("TolvikArquivo.DadosEquipamentoExecucao;"), std::string::npos) << amb.Log();
    EXPECT_NE(amb.Log().find("TolvikArquivo.ExecutaTarefa:"), std::string::npos);
  }
}

// A private Firebird server on a loopback port, started and stopped as scripts/lib/fbserver.sh does.
class ServidorFirebird {
 public:
  explicit ServidorFirebird(int porta) : porta_(porta) {}
  ~ServidorFirebird() { Para(); }
  bool Inicia() {
    auto r = Script("fbserver_start >&2 && echo \"$FB_ROOT $FB_PID\"");
    const auto espaco = r.saida.rfind(' ');
    if (r.codigo != 0 || espaco == std::string::npos) return false;
    const auto inicio = r.saida.rfind('\n', espaco);
    raiz_ = r.saida.substr(inicio == std::string::npos ? 0 : inicio + 1, espaco - (inicio + 1));
    pid_ = r.saida.substr(espaco + 1);
    while (!pid_.empty() && pid_.back() == '\n') pid_.pop_back();
    return !raiz_.empty() && !pid_.empty();
  }
  void Para() {
    if (raiz_.empty()) return;
    Script("FB_ROOT='" + raiz_ + "' FB_PID='" + pid_ + "' fbserver_stop");
    raiz_.clear();
    pid_.clear();
  }

 private:
  teste::ResultadoProcesso Script(const std::string& comando) const {
    return teste::ExecutaPrograma(
        {"bash", "-c", "set -e; source '" TOLVIK_SOURCE_DIR "/scripts/lib/fbserver.sh'; " + comando},
        {"TOLVIK_FB_PORT=" + std::to_string(porta_), "TOLVIK_FB_PASSWORD=tolvik-test"});
  }
  int porta_;
  std::string raiz_, pid_;
};

int PortaLivre() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int porta = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), n) == 0 && ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    porta = ntohs(a.sin_port);
  ::close(s);
  return porta;
}

// The environment of the server mode for the length of one test.
class AmbienteServidor {
 public:
  AmbienteServidor(const std::string& servidor, const std::string& senha) {
    Guarda("TOLVIK_FB_SERVER", servidor);
    Guarda("TOLVIK_FB_PASSWORD", senha);
  }
  ~AmbienteServidor() {
    for (const auto& [nome, valor] : anteriores_) {
      if (valor) {
        ::setenv(nome.c_str(), valor->c_str(), 1);
      } else {
        ::unsetenv(nome.c_str());
      }
    }
  }

 private:
  void Guarda(const std::string& nome, const std::string& valor) {
    const char* v = std::getenv(nome.c_str());
    anteriores_.emplace_back(nome, v ? std::optional<std::string>(v) : std::nullopt);
    ::setenv(nome.c_str(), valor.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> anteriores_;
};

TEST(ServicoResiliente, ServidorFirebirdParaEVoltaDuranteOsTicks) {
  if (!fs::exists("/usr/sbin/firebird")) GTEST_SKIP() << "servidor Firebird não instalado";
  if (PertoDaMeiaNoite()) GTEST_SKIP() << "as entradas do dia mudariam durante o teste";
  const int porta = PortaLivre();
  ServidorFirebird servidor(porta);
  if (!servidor.Inicia()) GTEST_SKIP() << "não foi possível iniciar um servidor Firebird";
  AmbienteServidor ambiente("127.0.0.1/" + std::to_string(porta), "tolvik-test");

  AmbienteDados amb(Acesso::Servidor);
  amb.EscreveConfig(kConfig);
  Entradas(amb, 20);
  const auto banco = amb.bancos.dados();
  auto consulta = [&](const std::string& select) {
    return teste::ConsultaLinhas(banco, select + ";", Acesso::Servidor).at(0);
  };
  {
    Servico s;
    s.Ticks(4);
    amb.inst.limpaLog();
    servidor.Para();
    s.Ticks(3);
    EXPECT_TRUE(s.laco.TimerAtivo());
    const std::string log = amb.Log();
    EXPECT_EQ(Conta(log, "TolvikArquivo.TimerExecucaoTimer:"), 3u) << log;
    EXPECT_EQ(Conta(log, "TolvikArquivo.ExecutaTarefa:"), 0u) << log;

    ASSERT_TRUE(servidor.Inicia());
    amb.inst.limpaLog();
    s.Ticks(4);
    EXPECT_TRUE(s.laco.TimerAtivo());
    EXPECT_EQ(Conta(amb.Log(), "TolvikArquivo.ExecutaTarefa:"), 4u) << amb.Log();
  }
  // Eight ticks reached the database: eight attempts, and every executed entry has its attempt.
  EXPECT_EQ(consulta("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_EXECUCAO"), "8");
  EXPECT_EQ(consulta("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO a WHERE a.EXECUCAO IS NOT NULL AND NOT EXISTS "
                     "(SELECT 1 FROM TAREFA_AGENDAMENTO_EXECUCAO e WHERE e.ID_AGENDAMENTO = a.ID_AGENDAMENTO)"),
            "0");
}

}  // namespace
}  // namespace tolvik
