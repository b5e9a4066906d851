#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/Execucao.h"
#include "platform/LacoEventos.h"
#include "platform/Processos.h"
#include "support/Instalacao.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;

// A process started with fork and exec: `programa` run with first argument `arg0`, as user
// `usuario` (-1: this one); waits until the exec took place.
class ProcessoComo {
 public:
  ProcessoComo(const fs::path& programa, const std::string& arg0, int usuario = -1) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (usuario >= 0 && (::setgid(static_cast<gid_t>(usuario)) != 0 || ::setuid(static_cast<uid_t>(usuario)) != 0))
        ::_exit(126);
      ::execl(programa.c_str(), arg0.c_str(), "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 500; ++i) {
      std::ifstream cmd("/proc/" + std::to_string(pid_) + "/cmdline");
      std::string a;
      std::getline(cmd, a, '\0');
      if (a == arg0) break;
      ::usleep(10000);
    }
  }
  ~ProcessoComo() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  bool vivo() const {
    int st = 0;
    return ::waitpid(pid_, &st, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
};

// "Open" means a process of this user running that file of the program folder (or naming its full
// path first, as a Windows program under a compatibility layer does); never a bare name, a file of
// another folder or another user's process, and only those processes are asked to close.
TEST(ExecutavelEstaAberto, SomenteOArquivoDaPastaDoProgramaEDoProprioUsuario) {
  teste::Instalacao inst;
  const fs::path vbrn = inst.app() / "vBrn.exe", outro = inst.raiz() / "outra" / "vBrn.exe";
  fs::create_directories(outro.parent_path());
  fs::copy_file("/bin/sleep", vbrn);
  fs::copy_file("/bin/sleep", outro);
  {
    ProcessoComo nome("/bin/sleep", "vBrn.exe");
    ProcessoComo outraPasta(outro, outro.string());
    ProcessoComo outroUsuario("/bin/sleep", vbrn.string(), ::geteuid() == 0 ? 65534 : -1);
    if (::geteuid() != 0) GTEST_SKIP() << "o processo de outro usuário exige root";
    std::int64_t handle = -1;
    EXPECT_FALSE(ExecutavelEstaAberto("vBrn.exe", handle));
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(FechaExecutavel("vBrn.exe"), 0);
    EXPECT_TRUE(nome.vivo());
    EXPECT_TRUE(outraPasta.vivo());
    EXPECT_TRUE(outroUsuario.vivo());
  }
  struct Caso {
    const char* nome;
    fs::path programa;
    std::string arg0;
  } casos[] = {
      {"executável da pasta", vbrn, "vBrn.exe"},
      {"camada de compatibilidade", "/bin/sleep", vbrn.string()},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    ProcessoComo p(c.programa, c.arg0);
    std::int64_t handle = -1;
    EXPECT_TRUE(ExecutavelEstaAberto("vBrn.exe", handle));
    EXPECT_EQ(handle, p.pid());
    EXPECT_TRUE(ExecutavelEstaAberto(vbrn.string()));
    EXPECT_FALSE(ExecutavelEstaAberto("vbrn.EXE"));
    EXPECT_FALSE(ExecutavelEstaAberto("vUpdate.exe"));
    EXPECT_EQ(FechaExecutavel("vBrn.exe"), 1);
    int st = 0;
    ::waitpid(p.pid(), &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM);
  }
}

class ExecAndWaitTest : public ::testing::Test {
 protected:
  teste::Instalacao inst;
  fs::path prog() const { return inst.raiz() / "prog dir" / "args.sh"; }
  fs::path saida() const { return inst.raiz() / "saida.txt"; }
  void SetUp() override {
    inst.escreveArquivo(prog(), "#!/bin/sh\nsleep 0.2\npwd > \"$SAIDA\"\nfor a in \"$@\"; do echo \"[$a]\" >> \"$SAIDA\"; done\nexit 3\n");
    fs::permissions(prog(), fs::perms::owner_all);
    ::setenv("SAIDA", saida().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("SAIDA"); }
};

TEST_F(ExecAndWaitTest, ArgumentosLiteraisPastaDoProgramaEEsperaOFim) {
  EXPECT_TRUE(ExecAndWait(prog().string(), std::vector<std::string>{"a b", "$HOME", ";rm -rf x", "*"}, SW_HIDE));
  // Written after a pause by the child: present because the call waited for its end.
  EXPECT_EQ(teste::Instalacao::leArquivo(saida()),
            (inst.raiz() / "prog dir").string() + "\n[a b]\n[$HOME]\n[;rm -rf x]\n[*]\n");
}

TEST_F(ExecAndWaitTest, FormaComLinhaDeComando) {
  EXPECT_TRUE(ExecAndWait(prog().string(), "-B -USER SYSDBA \"/x/DADOS.FDB\"  \"/y/com espaço.FBK\" `id`", SW_HIDE));
  EXPECT_EQ(teste::Instalacao::leArquivo(saida()),
            (inst.raiz() / "prog dir").string() + "\n[-B]\n[-USER]\n[SYSDBA]\n[/x/DADOS.FDB]\n[/y/com espaço.FBK]\n[`id`]\n");
  EXPECT_EQ(ArgumentosDeLinha("a \"\" b\"c d\"e"), (std::vector<std::string>{"a", "", "bc de"}));
  EXPECT_TRUE(ArgumentosDeLinha("   ").empty());
}

TEST_F(ExecAndWaitTest, ProgramaInexistenteOuNaoExecutavelNaoInicia) {
  EXPECT_FALSE(ExecAndWait((inst.raiz() / "nao-existe").string(), std::vector<std::string>{}));
  inst.escreveArquivo(inst.raiz() / "texto.txt", "x");
  EXPECT_FALSE(ExecAndWait((inst.raiz() / "texto.txt").string(), std::vector<std::string>{}));
  EXPECT_FALSE(ExecAndWait("", std::vector<std::string>{}));
  // A bare name is looked up in PATH and runs in the program folder.
  EXPECT_TRUE(ExecAndWait("true", std::vector<std::string>{}));
}

TEST(Wait, ProcessaMensagensPendentesDepoisDeDormir) {
  int chamadas = 0;
  platform::DefineProcessadorMensagens([&] { ++chamadas; });
  Wait(1);
  TWait::Exec(0);
  EXPECT_EQ(chamadas, 2);
  // WaitThread lets events run until the worker ends.
  std::promise<void> fim;
  std::future<void> f = fim.get_future();
  platform::DefineProcessadorMensagens([&] {
    if (++chamadas == 10) fim.set_value();
  });
  WaitThread(f, 0);
  EXPECT_EQ(chamadas, 10);
  // Terminating ends the wait even though the worker never finishes.
  std::promise<void> nunca;
  std::future<void> g = nunca.get_future();
  DefineAplicacaoTerminando(true);
  WaitThread(g, 0);
  DefineAplicacaoTerminando(false);
  platform::DefineProcessadorMensagens({});
}

}  // namespace
}  // namespace tolvik
