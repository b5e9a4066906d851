#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "host/Execucao.h"
#include "platform/LacoEventos.h"
#include "platform/Processos.h"
#include "support/Instalacao.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;

// A helper process running under a chosen executable name (a copy of sleep).
class ProcessoAuxiliar {
 public:
  ProcessoAuxiliar(const fs::path& pasta, const std::string& nome) {
    fs::create_directories(pasta);
    exe_ = pasta / nome;
    fs::copy_file("/bin/sleep", exe_, fs::copy_options::overwrite_existing);
    // A child of the test itself, so that its end can be examined (a detached start would not be).
    std::string exe = exe_.string(), arg = "60";
    char* argv[] = {exe.data(), arg.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
    pid_ = static_cast<pid_t>(ProcuraPid());
  }
  ~ProcessoAuxiliar() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // Reaps it; the signal that ended it (0 when it exited).
  int espera() {
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = 0;
    return WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  }

 private:
  std::int64_t ProcuraPid() const {
    for (const auto& p : platform::ListaProcessos())
      if (p.Nome == exe_.filename().string()) return p.Id;
    return 0;
  }
  fs::path exe_;
  pid_t pid_ = 0;
};

TEST(ExecutavelEstaAberto, EncontraPeloNomeSemCaixaEFechaComSigterm) {
  teste::Instalacao inst;
  ProcessoAuxiliar aux(inst.raiz() / "bin", "VBRN.EXE");
  ASSERT_GT(aux.pid(), 0);
  std::int64_t handle = -1;
  EXPECT_TRUE(ExecutavelEstaAberto("vBrn.exe", handle));
  EXPECT_EQ(handle, aux.pid());
  EXPECT_FALSE(ExecutavelEstaAberto("vBrn", handle));
  EXPECT_EQ(handle, 0);
  EXPECT_FALSE(ExecutavelEstaAberto("vUpdate.exe"));
  EXPECT_EQ(FechaExecutavel("vbrn.EXE"), 1);
  EXPECT_EQ(aux.espera(), SIGTERM);
  EXPECT_FALSE(ExecutavelEstaAberto("vBrn.exe"));
  EXPECT_EQ(FechaExecutavel("vBrn.exe"), 0);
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
