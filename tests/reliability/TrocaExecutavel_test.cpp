// The installation killed at each of its steps: the program folder always holds a working
// executable, the other version stays recoverable and the next normal run completes the job.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/DataArquivo.h"
#include "files/DataArquivoInterno.h"
#include "host/VersaoPE.h"
#include "support/ExecutavelPE.h"
#include "support/Instalacao.h"
#include "support/ZipTeste.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;
using arquivo::PassoInstalacao;

std::string Versao(const fs::path& p) { return VersaoExe(p.string(), true); }

constexpr int kPrimeiroPasso = static_cast<int>(PassoInstalacao::RenomeiaExtraidoAnterior);
constexpr int kUltimoPasso = static_cast<int>(PassoInstalacao::RestauraAnterior);

enum class Fim { Morto, Terminou };

class TrocaExecutavelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!teste::FerramentasPE()) GTEST_SKIP() << "binutils-mingw-w64-x86-64 não instalado";
    teste::CriaExecutavelPE(fontes() / "v1.exe", "1,0,0,1");
    teste::CriaExecutavelPE(fontes() / "v2.exe", "1,0,0,2");
    teste::CriaExecutavelPE(fontes() / "v0.exe", "1,0,0,0");
    teste::CriaZip(fontes() / "vBrn.zip", {{"vBrn.exe", fontes() / "v2.exe"}});
  }
  fs::path exec() const { return inst.app(); }
  fs::path dl() const { return inst.app() / "Temp" / "Download"; }
  fs::path fontes() const { return inst.raiz() / "fontes"; }

  // vBrn.exe 1.0.0.1 in use and 1.0.0.2 downloaded as `arquivo` (vBrn.zip or vBrn.exe); with
  // `extraidoAntes`, an older copy extracted by an earlier run waits beside the archive.
  void Prepara(const std::string& arquivo, bool extraidoAntes = false) {
    arquivo_ = arquivo;
    fs::remove_all(dl());
    fs::create_directories(dl());
    fs::copy_file(fontes() / "v1.exe", exec() / "vBrn.exe", fs::copy_options::overwrite_existing);
    fs::copy_file(fontes() / (arquivo == "vBrn.zip" ? "vBrn.zip" : "v2.exe"), dl() / arquivo);
    if (extraidoAntes) fs::copy_file(fontes() / "v0.exe", dl() / "vBrn.exe");
  }

  // The installation in a child process told to die before `passo` (0: runs to the end).
  Fim Instala(int passo) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      arquivo::DefinePassoFalha(passo);
      TDataArquivo m;
      bool finalizar = false;
      ::_exit(m.ComandoExecutaInstalacaoArquivo(arquivo_, "", finalizar) ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return Fim::Morto;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << inst.textoLog();
    return Fim::Terminou;
  }

  // The program folder holds a complete executable of either version, the other one is kept.
  void VerificaEstado() {
    const std::string emUso = Versao(exec() / "vBrn.exe");
    ASSERT_TRUE(emUso == "1001" || emUso == "1002") << "executável em uso: '" << emUso << "'";
    if (emUso == "1002") {
      EXPECT_EQ(Versao(dl() / "vBrn.old"), "1001") << "a versão anterior não ficou guardada";
    } else {
      EXPECT_TRUE(Versao(dl() / "vBrn.exe") == "1002" || fs::exists(dl() / "vBrn.zip")) << "a versão nova se perdeu";
    }
  }

  teste::Instalacao inst;
  std::string arquivo_;
};

TEST_F(TrocaExecutavelTest, MortoEmCadaPassoDeixaExecutavelEOutraVersaoRecuperavel) {
  struct Caso {
    std::string arquivo;
    int primeiroAlcancado;  // steps before it do not apply to this route
  } casos[] = {{"vBrn.zip", static_cast<int>(PassoInstalacao::ExtraiZip)},
               {"vBrn.exe", static_cast<int>(PassoInstalacao::ApagaAnterior)}};
  for (const auto& c : casos) {
    int alcancados = 0;
    for (int passo = kPrimeiroPasso; passo <= kUltimoPasso; ++passo) {
      SCOPED_TRACE(c.arquivo + ", passo " + std::to_string(passo));
      Prepara(c.arquivo);
      const Fim fim = Instala(passo);
      // With an executable in use the previous one never has to be restored.
      const bool esperado = passo >= c.primeiroAlcancado && passo != kUltimoPasso;
      EXPECT_EQ(fim == Fim::Morto, esperado);
      if (fim == Fim::Morto) ++alcancados;
      VerificaEstado();

      // The next run completes the installation and keeps the previous version as vBrn.old.
      if (fim == Fim::Morto) {
        EXPECT_EQ(Instala(0), Fim::Terminou);
      }
      EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1002");
      EXPECT_EQ(Versao(dl() / "vBrn.old"), "1001");
      EXPECT_FALSE(fs::exists(dl() / "vBrnold.exe"));
      EXPECT_NE(fs::status(exec() / "vBrn.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
    }
    EXPECT_EQ(alcancados, kUltimoPasso - c.primeiroAlcancado);
  }
}

TEST_F(TrocaExecutavelTest, MortoAoExtrairSobreCopiaAnteriorNaoTocaNoExecutavel) {
  // An older copy extracted before: the archive steps run first, the program folder is untouched.
  for (auto passo :
       {PassoInstalacao::RenomeiaExtraidoAnterior, PassoInstalacao::ExtraiZip, PassoInstalacao::DescartaExtraido}) {
    SCOPED_TRACE("passo " + std::to_string(static_cast<int>(passo)));
    Prepara("vBrn.zip", true);
    EXPECT_EQ(Instala(static_cast<int>(passo)), Fim::Morto);
    EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1001");
    EXPECT_TRUE(fs::exists(dl() / "vBrn.zip"));
  }
}

}  // namespace
}  // namespace tolvik
