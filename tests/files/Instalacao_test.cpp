// Installation of a downloaded version: unpacking, keeping the newest executable, closing the
// program that uses it, the exchange of the files and the installer hand-over.
#include <gtest/gtest.h>

#include <filesystem>

#include "files/ApoioArquivo.h"
#include "files/DataArquivo.h"
#include "platform/Servicos.h"
#include "support/ExecutavelPE.h"
#include "support/Instalacao.h"
#include "support/ZipTeste.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;
using teste::CriaExecutavelPE;
using teste::CriaZip;
using teste::Versao;

// Fixture for the installation operation. Each test lays out files in the program folder (exec)
// and its Temp/Download folder (dl), runs the operation through Instala and then checks the files
// and the log lines through TemLinha.
class InstalacaoArquivoTest : public ::testing::Test {
 protected:
  // The fake executables come from CriaExecutavelPE, which needs these tools, so every test here
  // is skipped without them.
  void SetUp() override {
    if (!teste::FerramentasPE()) GTEST_SKIP() << "binutils-mingw-w64-x86-64 não instalado";
    // Short waits keep the close retries, the download checks and the installer wait brief inside
    // a test.
    m.Esperas = {.Fechamento = 300, .Download = 100, .VerificacoesDownload = 50, .Instalador = 10,
                 .EntreInstalacoes = 10};
    // Zip writes its archive straight into the download folder, so the folder has to exist first.
    fs::create_directories(dl());
  }
  fs::path exec() const { return inst.app(); }
  fs::path dl() const { return inst.app() / "Temp" / "Download"; }
  fs::path tmp() const { return inst.raiz() / "fontes"; }
  // An archive N.zip in the download folder holding N.exe of the version.
  void Zip(const std::string& raiz, const std::string& versao) {
    // The source keeps the version in its name, so files of different versions built in the same
    // test do not overwrite each other. Only the entry inside the archive is called N.exe.
    CriaExecutavelPE(tmp() / (raiz + versao + ".exe"), versao);
    CriaZip(dl() / (raiz + ".zip"), {{raiz + ".exe", tmp() / (raiz + versao + ".exe")}});
  }
  // Clears the log so that TemLinha sees only this run's lines. The caller's flag goes in and
  // comes back out, so a test can check whether the installer turned it on. With no pointer the
  // flag starts false and its result is dropped.
  bool Instala(const std::string& arquivo, bool* finalizar = nullptr) {
    bool f = finalizar ? *finalizar : false;
    inst.limpaLog();
    const bool r = m.ComandoExecutaInstalacaoArquivo(arquivo, "", f);
    if (finalizar) *finalizar = f;
    return r;
  }
  // The text must be preceded by ": " and must end a log line (CRLF). A line that only begins with
  // the text does not match.
  bool TemLinha(const std::string& linha) const { return inst.textoLog().find(": " + linha + "\r\n") != std::string::npos; }

  teste::Instalacao inst;
  TDataArquivo m;
};

// Installed 1,0,0,5 and archive 1,0,0,7. The versions are read as digit strings (1005 and 1007),
// so the archive wins and the old executable is kept as dl/vBrn.old.
TEST_F(InstalacaoArquivoTest, ArquivoMaisNovoTomaOLugarDoExecutavel) {
  CriaExecutavelPE(exec() / "vBrn.exe", "1,0,0,5");
  Zip("vBrn", "1,0,0,7");
  bool finalizar = true;
  EXPECT_TRUE(Instala("vBrn.zip", &finalizar));
  EXPECT_TRUE(finalizar) << "o indicador só é ligado pelo instalador, nunca desligado";
  EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1007");
  EXPECT_EQ(Versao(dl() / "vBrn.old"), "1005");
  EXPECT_FALSE(fs::exists(dl() / "vBrn.zip"));
  EXPECT_FALSE(fs::exists(dl() / "vBrn.exe"));
  // The temporary name used to place the new file must be gone after a successful exchange.
  EXPECT_FALSE(fs::exists(exec() / ".vBrn.exe.novo"));
  // The new file must stay runnable after it replaces the old one.
  EXPECT_NE(fs::status(exec() / "vBrn.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_TRUE(TemLinha("-Arquivo de extração = " + (dl() / "vBrn.zip").string() + ";"));
  EXPECT_TRUE(TemLinha("-Versão arquivo extraído = 1007;"));
  EXPECT_TRUE(TemLinha("-Versão arquivo execucao = 1005;"));
  EXPECT_TRUE(TemLinha("-Versão do arquivo \"exe\" extraído é superior à instalada atualmente. Seguir com instalação;"));
  EXPECT_TRUE(TemLinha("-Executável em execução = '" + (exec() / "vBrn.exe").string() + "';"));
  EXPECT_TRUE(TemLinha("-DataArquivo.ComandoExecutaInstalacaoArquivo = OK;"));
  EXPECT_TRUE(TemLinha("DataArquivo.ComandoExecutaInstalacaoArquivo;"));
}

TEST_F(InstalacaoArquivoTest, ArquivoExtraidoEComparadoComOAnteriorEComOInstalado) {
  struct Caso {
    const char* nome;
    std::string instalada, extraidaAntes, doZip;
    std::string depois;       // version in the program folder afterwards
    bool zipFica;
    std::string linha;
  } casos[] = {
      {"arquivo mais antigo que o extraído antes", "1,0,0,5", "1,0,0,9", "1,0,0,7", "1009", false,
       "-Renomeia arquivo anterior \"old.exe\" para \"exe\";"},
      {"instalada não é mais antiga", "1,0,0,9", "", "1,0,0,7", "1009", true,
       "-Versão do arquivo \"exe\" extraído é inferior à instalada atualmente;"},
      {"mesma versão", "1,0,0,7", "", "1,0,0,7", "1007", true, "-Deleta arquivo \"exe\" extraído;"},
      {"sem executável instalado", "", "", "1,0,0,7", "1007", false, "-Deleta arquivo \"old.exe\";"},
      // Compared as the numbers their digits form: 1.10.0.0 (11000) is newer than 2.0.0.0 (2000).
      {"números dos dígitos", "2,0,0,0", "", "1,10,0,0", "11000", false, "-Versão arquivo execucao = 2000;"},
  };
  // Each case rebuilds the download folder and the installed file, so nothing carries over from
  // the previous case.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(dl());
    fs::create_directories(dl());
    fs::remove(exec() / "vBrn.exe");
    if (!c.instalada.empty()) CriaExecutavelPE(exec() / "vBrn.exe", c.instalada);
    // A file already extracted earlier sits where the archive will extract, so the newer of the
    // two is kept. In case one, 1009 beats the archive's 1007 and is the one installed.
    if (!c.extraidaAntes.empty()) CriaExecutavelPE(dl() / "vBrn.exe", c.extraidaAntes);
    Zip("vBrn", c.doZip);
    EXPECT_TRUE(Instala("vBrn.zip"));
    EXPECT_EQ(Versao(exec() / "vBrn.exe"), c.depois);
    // The archive stays only when nothing is installed (the installed file is newer or the same).
    // Otherwise it is deleted.
    EXPECT_EQ(fs::exists(dl() / "vBrn.zip"), c.zipFica);
    // The intermediate name given to a previously extracted file must not be left behind in any
    // case.
    EXPECT_FALSE(fs::exists(dl() / "vBrnold.exe"));
    EXPECT_FALSE(fs::exists(dl() / "vBrn.exe")) << "o extraído foi instalado ou apagado";
    EXPECT_TRUE(TemLinha(c.linha)) << inst.textoLog();
  }
}

TEST_F(InstalacaoArquivoTest, FalhasDeixamOExecutavelNoLugar) {
  CriaExecutavelPE(exec() / "vBrn.exe", "1,0,0,5");

  // A leftover Nold.exe blocks the archive step.
  CriaExecutavelPE(dl() / "vBrn.exe", "1,0,0,6");
  // With both N.exe and Nold.exe already present, the earlier download cannot be renamed aside.
  // The operation fails and 1005 stays installed.
  CriaExecutavelPE(dl() / "vBrnold.exe", "1,0,0,4");
  Zip("vBrn", "1,0,0,7");
  EXPECT_FALSE(Instala("vBrn.zip"));
  EXPECT_TRUE(TemLinha("-Não foi possível renomear o arquivo de execução baixado anteriormente;"));
  EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1005");

  // A broken archive.
  fs::remove(dl() / "vBrnold.exe");
  fs::remove(dl() / "vBrn.exe");
  // Invalid archive content makes extraction fail, again without touching the installed file.
  inst.escreveArquivo(dl() / "vBrn.zip", "isto não é um zip");
  EXPECT_FALSE(Instala("vBrn.zip"));
  EXPECT_TRUE(TemLinha("-Não foi possível extrair o arquivo baixado;"));
  EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1005");

  // The new file cannot be placed (its temporary name is taken by a folder): the executable in
  // use stays, as the previous one would have been moved back.
  fs::remove(dl() / "vBrn.zip");
  CriaExecutavelPE(dl() / "vBrn.exe", "1,0,0,7");
  // A non-empty folder holds the temporary name, so the new file cannot be moved into place.
  fs::create_directories(exec() / ".vBrn.exe.novo" / "ocupado");
  // The operation still reports true here. The downloaded file stays in the download folder and no
  // .old is made.
  EXPECT_TRUE(Instala("vBrn.exe"));
  EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1005");
  EXPECT_TRUE(fs::exists(dl() / "vBrn.exe"));
  EXPECT_FALSE(fs::exists(dl() / "vBrn.old"));
  EXPECT_TRUE(TemLinha("=Não foi possível mover o arquivo baixado para a pasta de execução;"));
  // Frees the temporary name so that the following checks are not affected by it.
  fs::remove_all(exec() / ".vBrn.exe.novo");

  // A file that is not one of the installation's executables is refused, whatever its path.
  for (const std::string nome : {"notepad.exe", "../../bin/vBrn2.exe", "", "vbrn.exe"}) {
    EXPECT_FALSE(Instala(nome)) << nome;
    EXPECT_TRUE(TemLinha("=Arquivo não pertence à instalação do sistema;")) << nome;
  }
  // Other extensions of the installation's names have nothing to install.
  EXPECT_TRUE(Instala("vBrn.txt"));
  EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1005");
}

TEST_F(InstalacaoArquivoTest, ExecutavelSemArquivoNovoFicaComoEstava) {
  CriaExecutavelPE(exec() / "vBrn.exe", "1,0,0,5");
  // With no new file downloaded, the call succeeds and keeps 1005, and it makes no .old copy.
  EXPECT_TRUE(Instala("vBrn.exe"));
  EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1005");
  EXPECT_FALSE(fs::exists(dl() / "vBrn.old"));
  // Neither the new nor the previous file: nothing installed.
  fs::remove(exec() / "vBrn.exe");
  EXPECT_FALSE(Instala("vBrn.exe"));
  EXPECT_TRUE(TemLinha("-Arquivo não instalado;"));
}

TEST_F(InstalacaoArquivoTest, ProprioExecutavelVaiParaOInstalador) {
  const fs::path registro = inst.raiz() / "instalador.txt";
  const fs::path script = inst.raiz() / "bin" / "vInstall.sh";
  // The script writes its arguments and working folder to a .tmp file and then renames it.
  // AguardaArquivo therefore never reads a half-written record.
  teste::EscreveScript(script, "#!/bin/sh\necho \"$@\" > '" + registro.string() + ".tmp'\npwd >> '" +
                                   registro.string() + ".tmp'\nmv '" + registro.string() + ".tmp' '" +
                                   registro.string() + "'\n");
  // The Instalador key of Config.ini's EXECUCAO section names the program that is started.
  inst.escreveArquivo(exec() / "Config.ini", "[EXECUCAO]\nInstalador=" + script.string() + "\n");
  Zip("TolvikSvcArquivo", "1,0,0,7");
  bool finalizar = false;
  EXPECT_TRUE(Instala("TolvikSvcArquivo.zip", &finalizar));
  EXPECT_TRUE(finalizar);
  ASSERT_TRUE(teste::AguardaArquivo(registro));
  // The installer receives the single argument -2 and runs in the program folder.
  EXPECT_EQ(teste::LeTexto(registro), "-2\n" + exec().string() + "\n");
  EXPECT_TRUE(TemLinha("-Executa: vInstall;"));
  // The service's own executable is not exchanged here. The extracted file stays in the download
  // folder for the installer.
  EXPECT_FALSE(fs::exists(exec() / "TolvikSvcArquivo.exe")) << "a troca é do instalador";
  EXPECT_TRUE(fs::exists(dl() / "TolvikSvcArquivo.exe"));

  // The installer cannot be started: the operation fails and says so.
  inst.escreveArquivo(exec() / "Config.ini", "[EXECUCAO]\nInstalador=" + (inst.raiz() / "nao-existe").string() + "\n");
  finalizar = false;
  // With an installer path that does not exist, the call fails and the finalize flag stays false.
  EXPECT_FALSE(Instala("TolvikSvcArquivo.exe", &finalizar));
  EXPECT_FALSE(finalizar);
  EXPECT_NE(inst.textoLog().find("=Não foi possível iniciar o instalador " + (inst.raiz() / "nao-existe").string()),
            std::string::npos);
}

// The program runs the program folder's file (the file then replaced under it, as an update does).
TEST_F(InstalacaoArquivoTest, ProgramaAbertoFechaNaSegundaTentativa) {
  // Going by the expectations, the program ends on the second close request. With 0, in the next
  // test, it never ends.
  teste::ProgramaTeste programa(exec(), "vUpdate.exe", 2);
  fs::remove(exec() / "vUpdate.exe");
  CriaExecutavelPE(exec() / "vUpdate.exe", "1,0,0,1");
  CriaExecutavelPE(dl() / "vUpdate.exe", "1,0,0,2");
  EXPECT_TRUE(Instala("vUpdate.exe"));
  EXPECT_TRUE(programa.terminou());
  EXPECT_TRUE(TemLinha("-Executável à ser substituído está aberto. Tentativa(s) de fechamento = 1;"));
  EXPECT_TRUE(TemLinha("-Executável à ser substituído está aberto. Tentativa(s) de fechamento = 2;"));
  EXPECT_FALSE(TemLinha("-Executável à ser substituído está aberto. Tentativa(s) de fechamento = 3;"));
  EXPECT_EQ(Versao(exec() / "vUpdate.exe"), "1002");
  EXPECT_EQ(Versao(dl() / "vUpdate.old"), "1001");
}

TEST_F(InstalacaoArquivoTest, ProgramaQueNaoFechaNaoESubstituido) {
  teste::ProgramaTeste programa(exec(), "vUpdate.exe", 0);
  fs::remove(exec() / "vUpdate.exe");
  CriaExecutavelPE(exec() / "vUpdate.exe", "1,0,0,1");
  CriaExecutavelPE(dl() / "vUpdate.exe", "1,0,0,2");
  EXPECT_FALSE(Instala("vUpdate.exe"));
  // Four close attempts are logged before giving up. Both files keep their versions and the
  // program keeps running.
  EXPECT_TRUE(TemLinha("-Executável à ser substituído está aberto. Tentativa(s) de fechamento = 4;"));
  EXPECT_TRUE(TemLinha("-Não foi possível fechar o executável à ser substituído;"));
  EXPECT_EQ(Versao(exec() / "vUpdate.exe"), "1001");
  EXPECT_EQ(Versao(dl() / "vUpdate.exe"), "1002");
  EXPECT_FALSE(programa.terminou());
}

TEST_F(InstalacaoArquivoTest, ServicoRecebePedidoDeParada) {
  CriaExecutavelPE(exec() / "TolvikSvcRegistro.exe", "1,0,0,1");
  CriaExecutavelPE(dl() / "TolvikSvcRegistro.exe", "1,0,0,2");
  // The Linux service binary has no extension.
  teste::ProgramaTeste servico(exec(), "TolvikSvcRegistro", 0);
  const fs::path pedidos = inst.raiz() / "systemctl.txt";
  const fs::path fake = inst.raiz() / "bin" / "systemctl";
  teste::EscreveScript(fake, "#!/bin/sh\necho \"$@\" >> '" + pedidos.string() + "'\nkill -9 " +
                                 std::to_string(servico.pid()) + "\n");
  platform::DefineProgramaServicos(fake.string());
  const bool r = Instala("TolvikSvcRegistro.exe");
  platform::DefineProgramaServicos("");
  EXPECT_TRUE(r);
  // The stop request names the unit TolvikRegistro for the executable TolvikSvcRegistro.exe.
  EXPECT_NE(teste::LeTexto(pedidos).find("stop --no-block TolvikRegistro"), std::string::npos);
  EXPECT_TRUE(TemLinha("-Executável à ser substituído está aberto. Tentativa(s) de fechamento = 1;"));
  EXPECT_EQ(Versao(exec() / "TolvikSvcRegistro.exe"), "1002");
}


// A program of the same name elsewhere, or one that merely calls itself by that name, is neither
// waited for nor asked to close: the update goes on.
TEST_F(InstalacaoArquivoTest, ProgramaDeMesmoNomeForaDaPastaNaoBloqueia) {
  // A running vUpdate.exe outside the program folder causes no close attempt and is still running
  // afterwards.
  teste::ProgramaTeste outro(inst.raiz() / "progs", "vUpdate.exe", 0);
  CriaExecutavelPE(exec() / "vUpdate.exe", "1,0,0,1");
  CriaExecutavelPE(dl() / "vUpdate.exe", "1,0,0,2");
  EXPECT_TRUE(Instala("vUpdate.exe"));
  EXPECT_FALSE(TemLinha("-Executável à ser substituído está aberto. Tentativa(s) de fechamento = 1;"));
  EXPECT_EQ(Versao(exec() / "vUpdate.exe"), "1002");
  EXPECT_FALSE(outro.terminou());
}

}  // namespace
}  // namespace tolvik
