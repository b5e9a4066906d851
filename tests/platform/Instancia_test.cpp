#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Executavel.h"
#include "platform/Instancia.h"
#include "support/Instalacao.h"

namespace tolvik::platform {
namespace {

namespace fs = std::filesystem;

std::string EsteExecutavel() { return fs::read_symlink("/proc/self/exe").string(); }

// The lock file: one holder at a time, mode 0600 with the holder's PID, never through a link, and
// found by the control requests only while held by the given executable.
TEST(TravaInstancia, UmDonoPorVezEEncontradoPeloPid) {
  teste::Instalacao inst;
  const std::string trava = (inst.app() / "Prog.lock").string();
  std::string erro;
  EXPECT_EQ(ProcessoDaTrava(trava, EsteExecutavel(), erro), 0) << "arquivo ausente";

  TravaInstancia a;
  ASSERT_EQ(a.Obtem(trava), EstadoTrava::Obtida) << a.Erro();
  struct stat st {};
  ASSERT_EQ(::stat(trava.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(teste::Instalacao::leArquivo(trava), std::to_string(::getpid()) + "\n");
  EXPECT_EQ(ProcessoDaTrava(trava, EsteExecutavel(), erro), ::getpid()) << erro;
  // Held by another executable: not ours to signal.
  EXPECT_EQ(ProcessoDaTrava(trava, "/bin/sh", erro), -1);
  EXPECT_NE(erro.find("não /bin/sh"), std::string::npos) << erro;

  // A second holder (another open file, as another process would have) is refused.
  TravaInstancia b;
  EXPECT_EQ(b.Obtem(trava), EstadoTrava::EmUso);
  EXPECT_EQ(b.Dono(), ::getpid());
  // The same in a child process.
  const pid_t filho = ::fork();
  if (filho == 0) {
    TravaInstancia c;
    ::_exit(c.Obtem(trava) == EstadoTrava::EmUso ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(filho, &status, 0), filho);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  a.Libera();
  EXPECT_EQ(ProcessoDaTrava(trava, EsteExecutavel(), erro), 0) << "a trava liberada não tem dono";
  EXPECT_EQ(b.Obtem(trava), EstadoTrava::Obtida) << b.Erro();
}

TEST(TravaInstancia, LinkOuPastaSaoRecusados) {
  teste::Instalacao inst;
  const fs::path alvo = inst.raiz() / "alvo", link = inst.app() / "Prog.lock";
  inst.escreveArquivo(alvo, "conteúdo");
  fs::create_symlink(alvo, link);
  TravaInstancia t;
  EXPECT_EQ(t.Obtem(link.string()), EstadoTrava::Erro);
  EXPECT_FALSE(t.Erro().empty());
  EXPECT_EQ(teste::Instalacao::leArquivo(alvo), "conteúdo");
  std::string erro;
  EXPECT_EQ(ProcessoDaTrava(link.string(), EsteExecutavel(), erro), -1);
  fs::create_directories(inst.app() / "Pasta.lock");
  EXPECT_EQ(t.Obtem((inst.app() / "Pasta.lock").string()), EstadoTrava::Erro);
}

TEST(TravaInstancia, ArquivoNaPastaDoPrograma) {
  teste::Instalacao inst("Prog");
  EXPECT_EQ(ArquivoTravaInstancia(), (inst.app() / "Prog.lock").string());
}

}  // namespace
}  // namespace tolvik::platform
