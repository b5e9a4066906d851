// The service's own list entry ("TolvikSvcArquivo.exe") in a program folder that holds only the
// Linux binary "TolvikSvcArquivo": the update check, the verification of installations and the
// installation all compare against the running program's own version.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/Sql.h"
#include "files/ApoioArquivo.h"
#include "files/DataArquivo.h"
#include "host/VersaoPE.h"
#include "support/ExecutavelPE.h"
#include "support/ZipTeste.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tolvik {
namespace {

namespace fs = std::filesystem;

class ArquivoProprioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    amb.EscreveConfig("[WEBAPI]\nUrlBase=" + srv.urlApi() + "\nToken=token-teste\nChave=chave-teste\nUrlDownload=" +
                      srv.urlArquivos() + "\n");
    amb.Sql("INSERT INTO PESSOAS (ID_PESSOA, XNOME, CNPJCPF) VALUES (1, 'Empresa Teste', '12.345.678/0001-95')");
    fs::copy_file(TOLVIK_EXE_PATH, amb.exec() / "TolvikSvcArquivo");
    propria = VersaoEmExecucao();
    ASSERT_FALSE(propria.empty());
    ASSERT_FALSE(fs::exists(amb.exec() / "TolvikSvcArquivo.exe"));
    m = amb.Modulo();
  }
  bool TemLinha(const std::string& linha) const { return amb.Log().find(": " + linha + "\r\n") != std::string::npos; }
  int Entradas(const std::string& comando) {
    return std::stoi(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = " + QuotedStr(comando)));
  }
  // A Windows build of the service of version 0.0.0.<n> (digits "000n", below the running version).
  void Baixado(const fs::path& p, int n) { teste::CriaExecutavelPE(p, "0,0,0," + std::to_string(n)); }

  teste::ServidorAtualizacao srv{"token-teste", "chave-teste"};
  teste::AmbienteArquivo amb{teste::Computador::Servidor};
  std::unique_ptr<TDataArquivo> m;
  std::string propria;
};

TEST_F(ArquivoProprioTest, VerificacaoDaApiComparaComAVersaoEmExecucao) {
  EXPECT_TRUE(ArquivoEmExecucaoProprio("TolvikSvcArquivo.exe"));
  EXPECT_TRUE(ArquivoEmExecucaoProprio("tolviksvcarquivo"));
  EXPECT_FALSE(ArquivoEmExecucaoProprio("TolvikSvcBackup.exe"));
  EXPECT_EQ(VersaoExecucao("TolvikSvcArquivo.exe"), propria);

  // The central API reports the version already running: nothing to fetch.
  srv.DefineResposta({.versao = propria, .url = srv.urlArquivos() + "TolvikSvcArquivo.zip"});
  ASSERT_TRUE(m->ComandoVerificaAtualizacaoArquivo("TolvikSvcArquivo.exe", ""));
  EXPECT_TRUE(TemLinha("-Arquivo já atualizado;")) << amb.Log();
  EXPECT_EQ(Entradas("cmdArquivoBaixar"), 0);

  // A newer one is scheduled, and the log names the running version.
  m = amb.Modulo();
  amb.inst.limpaLog();
  srv.DefineResposta({.versao = propria + "1", .url = srv.urlArquivos() + "TolvikSvcArquivo.zip"});
  ASSERT_TRUE(m->ComandoVerificaAtualizacaoArquivo("TolvikSvcArquivo.exe", ""));
  EXPECT_TRUE(TemLinha("-Execução = " + amb.exec().string() + "/TolvikSvcArquivo.exe | " + propria + ";")) << amb.Log();
  EXPECT_EQ(Entradas("cmdArquivoBaixar"), 1);
}

TEST_F(ArquivoProprioTest, DownloadMaisAntigoQueOEmExecucaoNaoEInstalado) {
  if (!teste::FerramentasPE()) GTEST_SKIP() << "binutils-mingw-w64-x86-64 não instalado";
  fs::create_directories(amb.download());
  // A downloaded executable: the verification leaves it alone (no installer hand-over).
  Baixado(amb.download() / "TolvikSvcArquivo.exe", 9);
  ASSERT_TRUE(m->ComandoVerificaInstalacaoArquivos());
  EXPECT_TRUE(TemLinha("-Versão execução = " + propria + ";")) << amb.Log();
  EXPECT_FALSE(TemLinha("-Adicionado à lista de instalações necessárias;")) << amb.Log();
  EXPECT_FALSE(TemLinha("-Executa: vInstall;"));

  // A downloaded archive: extracted, found older than the running program and discarded.
  fs::remove(amb.download() / "TolvikSvcArquivo.exe");
  const fs::path fonte = amb.inst.raiz() / "fontes" / "TolvikSvcArquivo.exe";
  Baixado(fonte, 9);
  teste::CriaZip(amb.download() / "TolvikSvcArquivo.zip", {{"TolvikSvcArquivo.exe", fonte}});
  amb.inst.limpaLog();
  bool finalizar = false;
  m = amb.Modulo();
  EXPECT_TRUE(m->ComandoExecutaInstalacaoArquivo("TolvikSvcArquivo.zip", "", finalizar));
  EXPECT_FALSE(finalizar);
  EXPECT_TRUE(TemLinha("-Versão arquivo execucao = " + propria + ";")) << amb.Log();
  EXPECT_TRUE(TemLinha("-Versão do arquivo \"exe\" extraído é inferior à instalada atualmente;"));
  EXPECT_FALSE(TemLinha("-Executa: vInstall;"));
  EXPECT_FALSE(fs::exists(amb.download() / "TolvikSvcArquivo.exe"));
}

}  // namespace
}  // namespace tolvik
