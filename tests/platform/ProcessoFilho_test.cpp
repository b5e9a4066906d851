// The process runner: argv intact, stdin /dev/null, captured and bounded output, the time limit
// that kills the program and its descendants, and no child left unreaped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/ProcessoFilho.h"
#include "platform/Processos.h"
#include "support/Instalacao.h"

namespace tolvik::platform {
namespace {

namespace fs = std::filesystem;

struct EstadoProcesso {
  char estado = '?';
  long pai = 0, sessao = 0;
};

// State, parent and session of a process from /proc; nullopt when it is gone.
std::optional<EstadoProcesso> Estado(long pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string linha;
  if (!std::getline(f, linha)) return std::nullopt;
  const auto fim = linha.rfind(')');
  if (fim == std::string::npos) return std::nullopt;
  std::istringstream resto(linha.substr(fim + 2));
  EstadoProcesso e;
  long grupo = 0;
  resto >> e.estado >> e.pai >> grupo >> e.sessao;
  return e;
}

// Children of this process that ended and were never reaped.
std::vector<long> Zumbis() {
  std::vector<long> r;
  for (auto& d : fs::directory_iterator("/proc")) {
    const std::string nome = d.path().filename().string();
    if (nome.find_first_not_of("0123456789") != std::string::npos) continue;
    auto e = Estado(std::stol(nome));
    if (e && e->pai == ::getpid() && e->estado == 'Z') r.push_back(std::stol(nome));
  }
  return r;
}

// Waits (bounded) for a condition that another process makes true.
bool Aguarda(const std::function<bool()>& cond) {
  for (int i = 0; i < 400 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return cond();
}

TComandoProcesso Comando(std::vector<std::string> argv, bool captura = true) {
  TComandoProcesso c;
  c.Argumentos = std::move(argv);
  c.CapturaSaida = captura;
  c.TempoLimiteMs = 60000;  // a safety net: none of these runs should come near it
  return c;
}

TEST(ExecutaProcesso, SaidaCodigoArgumentosEAmbiente) {
  struct Caso {
    const char* nome;
    TComandoProcesso comando;
    std::string saida;
    int codigo;
  } casos[] = {
      {"stdout e stderr juntos, código de saída",
       Comando({"sh", "-c", "echo saida; echo erro >&2; exit 3"}), "saida\nerro\n", 3},
      // Each argument arrives as given: no shell splits, quotes or expands it.
      {"argumentos intactos", Comando({"printf", "[%s]", "a b", "\"c d\"", "'e'", "$HOME", "*", "", "x\\y"}),
       "[a b][\"c d\"]['e'][$HOME][*][][x\\y]", 0},
      // stdin is /dev/null: cat ends at once with nothing to copy.
      {"stdin vazio", Comando({"cat"}), "", 0},
      {"ambiente acrescentado e substituído",
       [] {
         auto c = Comando({"sh", "-c", "printf '%s|%s' \"$TOLVIK_TESTE_A\" \"$HOME\""});
         c.Ambiente = {"TOLVIK_TESTE_A=valor com espaço", "HOME=/outra"};
         return c;
       }(),
       "valor com espaço|/outra", 0},
      {"pasta de trabalho",
       [] {
         auto c = Comando({"pwd"});
         c.Pasta = "/";
         return c;
       }(),
       "/\n", 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const TResultadoProcesso r = ExecutaProcesso(c.comando);
    EXPECT_TRUE(r.Iniciado) << r.Erro;
    EXPECT_EQ(r.Saida, c.saida);
    EXPECT_EQ(r.CodigoSaida, c.codigo);
    EXPECT_EQ(r.Sinal, 0);
    EXPECT_FALSE(r.TempoEsgotado);
    EXPECT_FALSE(r.SaidaTruncada);
  }
  EXPECT_EQ(Zumbis(), std::vector<long>{});
}

TEST(ExecutaProcesso, NaoIniciado) {
  for (auto c : {Comando({"/nao/existe"}), Comando({"programa-que-nao-existe-tolvik"}), Comando({}), Comando({""}),
                 [] {
                   auto c = Comando({"true"});
                   c.Pasta = "/pasta/que/nao/existe";
                   return c;
                 }()}) {
    const auto r = ExecutaProcesso(c);
    EXPECT_FALSE(r.Iniciado);
    EXPECT_FALSE(r.Erro.empty());
    EXPECT_EQ(r.CodigoSaida, -1);
  }
}

TEST(ExecutaProcesso, SaidaLimitadaGuardaOFim) {
  auto c = Comando({"sh", "-c", "head -c 300000 /dev/zero | tr '\\0' a; printf FIM"});
  c.LimiteSaida = 1000;
  const auto r = ExecutaProcesso(c);
  EXPECT_EQ(r.CodigoSaida, 0);
  EXPECT_TRUE(r.SaidaTruncada);
  ASSERT_EQ(r.Saida.size(), 1000u);
  EXPECT_EQ(r.Saida.substr(997), "FIM");
  EXPECT_EQ(r.Saida.find_first_not_of('a'), 997u);
}

TEST(ExecutaProcesso, SemCapturaASaidaNaoVolta) {
  const auto r = ExecutaProcesso(Comando({"sh", "-c", "echo fora; exit 4"}, false));
  EXPECT_EQ(r.CodigoSaida, 4);
  EXPECT_EQ(r.Saida, "");
}

TEST(ExecutaProcesso, DescritoresDoServicoNaoPassamAoPrograma) {
  const int fd = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC on purpose
  ASSERT_GE(fd, 3);
  const std::string n = std::to_string(fd);
  const auto r = ExecutaProcesso(Comando({"sh", "-c", "test -e /proc/$$/fd/" + n + " && echo herdado; true"}));
  ::close(fd);
  EXPECT_EQ(r.Saida, "");
}

// The limit kills the program and what it started (its process group), and reaps the program.
TEST(ExecutaProcesso, TempoLimiteMataOGrupo) {
  auto c = Comando({"sh", "-c", "sleep 30 & echo $!; sleep 30"});
  c.TempoLimiteMs = 1000;
  const auto r = ExecutaProcesso(c);
  EXPECT_TRUE(r.Iniciado);
  EXPECT_TRUE(r.TempoEsgotado);
  EXPECT_EQ(r.Sinal, SIGKILL);
  EXPECT_EQ(r.CodigoSaida, -1);
  EXPECT_EQ(Zumbis(), std::vector<long>{});
  // The descendant was killed too (gone, or a zombie of init on its way out).
  ASSERT_FALSE(r.Saida.empty());
  const long neto = std::stol(r.Saida);
  EXPECT_TRUE(Aguarda([&] {
    auto e = Estado(neto);
    return !e || e->estado == 'Z';
  })) << "sleep " << neto << " ainda vivo";

  // Without output capture too.
  auto s = Comando({"sleep", "30"}, false);
  s.TempoLimiteMs = 200;
  const auto q = ExecutaProcesso(s);
  EXPECT_TRUE(q.TempoEsgotado);
  EXPECT_EQ(q.Sinal, SIGKILL);
}

// The detached start leaves no child of this process behind: the program runs in a session of
// its own, with stdin /dev/null, and is not a zombie of ours when it ends.
TEST(IniciaDesacoplado, SemZumbiSessaoPropriaEStdinNulo) {
  teste::Instalacao inst;
  const fs::path saida = inst.raiz() / "saida", pronto = inst.raiz() / "pronto";
  TComandoProcesso c;
  c.Argumentos = {"sh", "-c",
                  "{ echo $$; readlink /proc/$$/fd/0; cut -d' ' -f6 /proc/$$/stat; pwd; } > \"$1\"; mv \"$1\" \"$2\"",
                  "desacoplado", saida.string(), pronto.string()};
  c.Pasta = inst.raiz().string();
  const auto r = IniciaDesacoplado(c);
  ASSERT_TRUE(r.Iniciado) << r.Erro;
  ASSERT_TRUE(Aguarda([&] { return fs::exists(pronto); }));
  std::ifstream f(pronto);
  long pid = 0, sessao = 0;
  std::string stdin_, pasta;
  f >> pid >> stdin_ >> sessao >> pasta;
  EXPECT_EQ(stdin_, "/dev/null");
  EXPECT_NE(sessao, static_cast<long>(::getsid(0))) << "o programa roda numa sessão nova";
  EXPECT_EQ(fs::path(pasta), inst.raiz());
  // It is not our child, so it can never linger as our zombie.
  EXPECT_TRUE(Aguarda([&] {
    auto e = Estado(pid);
    return !e || e->pai != ::getpid();
  }));
  EXPECT_EQ(Zumbis(), std::vector<long>{});

  // The older entry point without waiting takes the same route: once the program has ended,
  // nothing of it is left among our children.
  const fs::path outro = inst.raiz() / "outro";
  const auto antigo =
      ExecutaPrograma("sh", {"-c", "echo $$ > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"", outro.string()}, "", false);
  ASSERT_TRUE(antigo.Iniciado) << antigo.Erro;
  ASSERT_TRUE(Aguarda([&] { return fs::exists(outro); }));
  long pidOutro = 0;
  std::ifstream(outro) >> pidOutro;
  EXPECT_TRUE(Aguarda([&] {
    auto e = Estado(pidOutro);
    return !e || e->estado == 'Z';
  }));
  EXPECT_EQ(Zumbis(), std::vector<long>{});
}

TEST(IniciaDesacoplado, FalhaAoIniciarEhInformada) {
  TComandoProcesso pastaRuim;
  pastaRuim.Argumentos = {"true"};
  pastaRuim.Pasta = "/pasta/que/nao/existe";
  TComandoProcesso naoExecutavel;
  naoExecutavel.Argumentos = {"/etc/hostname"};
  TComandoProcesso vazio;
  for (const auto& c : {Comando({"/nao/existe"}, false), Comando({"programa-que-nao-existe-tolvik"}, false),
                        pastaRuim, naoExecutavel, vazio}) {
    const auto r = IniciaDesacoplado(c);
    EXPECT_FALSE(r.Iniciado) << (c.Argumentos.empty() ? "" : c.Argumentos[0]);
    EXPECT_FALSE(r.Erro.empty());
  }
  EXPECT_EQ(Zumbis(), std::vector<long>{});
}

}  // namespace
}  // namespace tolvik::platform
