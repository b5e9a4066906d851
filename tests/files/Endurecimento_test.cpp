// The update road against a hostile central API, file host and archive, and against links and
// files planted in the program folder by another local user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Arquivos.h"
#include "data/Sql.h"
#include "files/ApoioArquivo.h"
#include "files/DataArquivo.h"
#include "files/DataArquivoInterno.h"
#include "platform/Processos.h"
#include "platform/Shell.h"
#include "support/ExecutavelPE.h"
#include "support/ZipTeste.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tolvik {
namespace {

namespace fs = std::filesystem;
using teste::Computador;
using teste::CriaExecutavelPE;
using teste::Versao;

unsigned Modo(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class EndurecimentoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!teste::FerramentasPE()) GTEST_SKIP() << "binutils-mingw-w64-x86-64 não instalado";
    amb = std::make_unique<teste::AmbienteArquivo>(Computador::Terminal);
    amb->EscreveConfig("[WEBAPI]\nUrlBase=" + srv.urlApi() + "\nToken=token-teste\nChave=chave-teste\nUrlDownload=" +
                       srv.urlArquivos() + "\n[EXECUCAO]\nPastaRede=" + (raiz() / "rede").string() +
                       "/{host}/Exec/\nPastaUsuarioDownloads=" + (raiz() / "Downloads").string() + "/\n");
    amb->Sql("INSERT INTO PESSOAS (ID_PESSOA, XNOME, CNPJCPF) VALUES (1, 'Empresa Teste', '12.345.678/0001-95')");
    amb->Sql("INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP, SERVIDOR, PC_NOME, PC_CODIGO, PC_IPV4) "
             "VALUES (50, 1, 'central', 'AAAA0000', '10.1.2.3')");
    m = amb->Modulo();
  }
  void TearDown() override {
    platform::DefineComandoAbreUrl({});
    platform::DefineUsuarioAdministrador(std::nullopt);
  }
  void ModoDownload(int modo) {
    amb->Sql("UPDATE OR INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES ('DownloadModo', '" +
             std::to_string(modo) + "') MATCHING (PARAMETRO)");
  }
  fs::path raiz() const { return amb->inst.raiz(); }
  fs::path exec() const { return amb->exec(); }
  fs::path dl() const { return amb->download(); }
  fs::path share() const { return raiz() / "rede" / "central" / "Exec"; }
  // The bytes of an archive holding the given executable versions under their names.
  std::string Zip(const std::vector<std::pair<std::string, std::string>>& exes) {
    std::vector<std::pair<std::string, fs::path>> entradas;
    for (const auto& [nome, versao] : exes) {
      const fs::path exe = raiz() / "fontes" / (nome + versao);
      CriaExecutavelPE(exe, versao);
      entradas.emplace_back(nome, exe);
    }
    const fs::path zip = raiz() / "fontes" / "z.zip";
    teste::CriaZip(zip, entradas);
    return teste::LeTexto(zip);
  }
  bool TemLinha(const std::string& linha) const { return amb->Log().find(": " + linha + "\r\n") != std::string::npos; }
  void NovoModulo() {
    m = amb->Modulo();
    amb->inst.limpaLog();
  }
  std::string Parametro(const std::string& nome) {
    return amb->Valor("SELECT prm.VSTRING FROM TAREFA_AGENDAMENTO_PARAMETRO prm JOIN TAREFA_AGENDAMENTO agd ON "
                      "agd.ID_AGENDAMENTO = prm.ID_AGENDAMENTO WHERE agd.COMANDO = 'cmdArquivoBaixar' AND prm.NOME = " +
                      QuotedStr(nome));
  }
  int Entradas(const std::string& tabela) { return std::stoi(amb->Valor("SELECT COUNT(*) FROM " + tabela)); }
  bool Instala(const std::string& arquivo) {
    bool finalizar = false;
    return m->ComandoExecutaInstalacaoArquivo(arquivo, "", finalizar);
  }

  teste::ServidorAtualizacao srv{"token-teste", "chave-teste"};
  std::unique_ptr<teste::AmbienteArquivo> amb;
  std::unique_ptr<TDataArquivo> m;
};

// A signed address longer than the old column keeps its hash; the registration is all or nothing;
// a pending download entry without its hash parameter never downloads.
TEST_F(EndurecimentoTest, EnderecoLongoGuardaOHashEEntradaSemHashNaoRoda) {
  CriaExecutavelPE(exec() / "vBrn.exe", "1,0,0,5");
  const std::string zip = Zip({{"vBrn.exe", "1,0,0,7"}});
  srv.Publica("vBrn.zip", zip);
  const std::string url = srv.urlArquivos() + "vBrn.zip?X-Amz-Signature=" + std::string(400, 'a');
  srv.DefineResposta({.versao = "1007", .url = url, .hash = teste::Sha256Texto(zip)});
  ASSERT_TRUE(m->ComandoVerificaAtualizacaoArquivo("vBrn.exe", ""));
  EXPECT_EQ(Parametro("URL"), url);
  EXPECT_EQ(Parametro("SHA256"), teste::Sha256Texto(zip));
  EXPECT_EQ(amb->Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE EXECUCAO IS NULL"), "1");

  // An address the column cannot hold: nothing of the entry remains.
  amb->Sql("DELETE FROM TAREFA_AGENDAMENTO");
  amb->Sql("DELETE FROM TAREFA_AGENDAMENTO_PARAMETRO");
  srv.DefineResposta({.versao = "1007", .url = url + std::string(5000, 'b'), .hash = teste::Sha256Texto(zip)});
  NovoModulo();
  EXPECT_FALSE(m->ComandoVerificaAtualizacaoArquivo("vBrn.exe", ""));
  EXPECT_TRUE(TemLinha("=Agendamento incompleto removido: " +
                       amb->Valor("SELECT GEN_ID(GEN_ID_AGENDAMENTO, 0) FROM RDB$DATABASE") + ";"))
      << amb->Log();
  EXPECT_EQ(Entradas("TAREFA_AGENDAMENTO"), 0);
  EXPECT_EQ(Entradas("TAREFA_AGENDAMENTO_PARAMETRO"), 0);

  // An entry that lost its URL and hash (as the old registration left it) is refused.
  amb->Sql("INSERT INTO TAREFA_AGENDAMENTO (ID_AGENDAMENTO, ID_EQUIPAMENTO, TIPO, COMANDO, AGENDAMENTO) "
           "VALUES (77, 1, 'tagUnico', 'cmdArquivoBaixar', CURRENT_TIMESTAMP)");
  amb->Sql("INSERT INTO TAREFA_AGENDAMENTO_PARAMETRO (ID_AGENDAMENTO, NOME, VSTRING) VALUES (77, 'ARQUIVO', 'vBrn.exe')");
  ModoDownload(2);
  NovoModulo();
  EXPECT_FALSE(m->ComandoExecutaDownloadArquivo("vBrn.exe", "", {}));
  EXPECT_TRUE(TemLinha("=Agendamento de download sem o parâmetro SHA256. Download recusado;"));
  EXPECT_EQ(srv.requisicoesArquivos(), 0);
  EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1005");
}

// The share road checks what the other roads check: a PE file, newer than the running one, with
// the announced hash.
TEST_F(EndurecimentoTest, RedeSoInstalaExecutavelMaisNovoComOHashAnunciado) {
  ModoDownload(1);
  CriaExecutavelPE(exec() / "vBrn.exe", "1,0,0,5");
  struct Caso {
    const char* nome;
    std::string versao;  // empty: a text file
    std::string hash;
    std::string linha;
  } casos[] = {
      {"texto", "", "", "=Arquivo da rede recusado: não é um executável com versão;"},
      {"mais antigo", "1,0,0,3", "", "=Arquivo da rede recusado: versão 1003 não é superior à em execução 1005;"},
      {"mesma versão", "1,0,0,5", "", "=Arquivo da rede recusado: versão 1005 não é superior à em execução 1005;"},
      {"hash diferente", "1,0,0,8", std::string(64, 'a'), "-Verifica: Hash SHA-256 do arquivo baixado;"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(share());
    if (c.versao.empty()) amb->inst.escreveArquivo(share() / "vBrn.exe", "#!/bin/sh\necho substituido\n");
    else CriaExecutavelPE(share() / "vBrn.exe", c.versao);
    NovoModulo();
    m->DefineHashDownload(c.hash);
    EXPECT_FALSE(m->ComandoExecutaDownloadArquivo("vBrn.exe", "", {}));
    EXPECT_TRUE(TemLinha(c.linha)) << amb->Log();
    EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1005");
    EXPECT_FALSE(fs::exists(dl() / "vBrn.exe"));
  }
  // A newer executable with its hash passes.
  fs::remove_all(share());
  CriaExecutavelPE(share() / "vBrn.exe", "1,0,0,8");
  NovoModulo();
  m->DefineHashDownload(teste::Sha256Texto(teste::LeTexto(share() / "vBrn.exe")));
  EXPECT_TRUE(m->ComandoExecutaDownloadArquivo("vBrn.exe", "", {}));
  EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1008");
}

// Only the announced executable leaves the archive, with a fixed mode, in a private folder; a
// folder entry under its name is refused and a folder left in its place is removed; a bomb (by
// ratio or by size against the download limit) writes nothing.
TEST_F(EndurecimentoTest, ArquivoZipSoEntregaOExecutavelAnunciado) {
  CriaExecutavelPE(exec() / "vBrn.exe", "1,0,0,5");
  CriaExecutavelPE(exec() / "vUpdate.exe", "1,0,0,1");
  fs::create_directories(dl());
  fs::permissions(raiz() / "App" / "Temp", static_cast<fs::perms>(0777));
  fs::permissions(dl(), static_cast<fs::perms>(0777));
  // The archive carries a newer vUpdate.exe and a world-writable vBrn.exe.
  CriaExecutavelPE(raiz() / "fontes" / "vBrn7.exe", "1,0,0,7");
  CriaExecutavelPE(raiz() / "fontes" / "vUpdate9.exe", "1,0,0,9");
  teste::CriaZipDeTextos(dl() / "vBrn.zip", {{"vBrn.exe", teste::LeTexto(raiz() / "fontes" / "vBrn7.exe"), 0777},
                                   {"vUpdate.exe", teste::LeTexto(raiz() / "fontes" / "vUpdate9.exe"), 0755}});
  const mode_t umask = ::umask(0);
  EXPECT_TRUE(Instala("vBrn.zip"));
  ::umask(umask);
  EXPECT_TRUE(TemLinha("=Entrada do arquivo ZIP não extraída: vUpdate.exe;"));
  EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1007");
  EXPECT_EQ(Modo(exec() / "vBrn.exe") & 022, 0u);
  EXPECT_FALSE(fs::exists(dl() / "vUpdate.exe"));
  EXPECT_EQ(Modo(raiz() / "App" / "Temp"), 0700u);
  EXPECT_EQ(Modo(dl()), 0700u);
  // The next verification finds nothing to install for vUpdate.
  NovoModulo();
  EXPECT_TRUE(m->ComandoVerificaInstalacaoArquivos());
  EXPECT_EQ(Versao(exec() / "vUpdate.exe"), "1001");

  // A folder entry named like the executable; then a folder of that name left in the download folder.
  NovoModulo();
  teste::CriaZipDeTextos(dl() / "vBrn.zip", {{"vBrn.exe/", ""}, {"vBrn.exe/x", "x"}});
  EXPECT_FALSE(Instala("vBrn.zip"));
  EXPECT_TRUE(TemLinha("=Arquivo ZIP recusado: entrada de pasta com o nome do arquivo (vBrn.exe/);"));
  EXPECT_FALSE(fs::exists(dl() / "vBrn.exe"));
  fs::create_directories(dl() / "vBrn.exe" / "sub");
  teste::CriaZip(dl() / "vBrn.zip", {{"vBrn.exe", raiz() / "fontes" / "vBrn7.exe"}});
  CriaExecutavelPE(exec() / "vBrn.exe", "1,0,0,5");
  NovoModulo();
  EXPECT_TRUE(Instala("vBrn.zip"));
  EXPECT_TRUE(TemLinha("=Removido o que ocupava o lugar do arquivo extraído: " + (dl() / "vBrn.exe").string() + ";"));
  EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1007");

  // Bombs: by ratio, and by size beyond what a download may hold (LimiteDownloadMB = 1: 4 MiB).
  amb->EscreveConfig("[WEBAPI]\nLimiteDownloadMB=1\n");
  std::string ruido(5u << 20, '\0');
  std::uint32_t x = 12345;
  for (char& c : ruido) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  struct Caso {
    const char* nome;
    std::string conteudo, linha;
  } casos[] = {
      {"razão", std::string(64u << 20, '\0'), "expande mais que 100 vezes"},
      {"tamanho", ruido, "acima do limite de 4194304 bytes"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    NovoModulo();
    teste::CriaZipDeTextos(dl() / "vBrn.zip", {{"vBrn.exe", c.conteudo}});
    EXPECT_FALSE(Instala("vBrn.zip"));
    EXPECT_NE(amb->Log().find(c.linha), std::string::npos) << amb->Log();
    EXPECT_TRUE(TemLinha("-Não foi possível extrair o arquivo baixado;"));
    EXPECT_FALSE(fs::exists(dl() / "vBrn.exe"));
    for (const auto& e : fs::directory_iterator(dl())) {
      const std::string nome = e.path().filename().string();
      EXPECT_TRUE(nome == "vBrn.zip" || nome == "vBrn.old") << "ficou: " << e.path();
    }
  }
}

// Links planted under the download's part name: the download replaces them, never writes (or
// truncates) through them, whether it succeeds or fails.
TEST_F(EndurecimentoTest, LinkNoLugarDoArquivoParcialNaoEhSeguido) {
  ModoDownload(2);
  const fs::path vitima = raiz() / "vitima.txt";
  srv.Publica("vBrn.zip", Zip({{"vBrn.exe", "1,0,0,7"}}));
  srv.Publica("vUpdate.zip", "x", 404);
  for (const std::string arquivo : {"vBrn.exe", "vUpdate.exe"}) {
    SCOPED_TRACE(arquivo);
    amb->inst.escreveArquivo(vitima, "conteúdo da vítima");
    fs::create_directories(dl());
    const fs::path parte = platform::SubstituicaoAtomica::CaminhoTemporario(
        (dl() / (arquivo.substr(0, arquivo.size() - 4) + ".zip")).string());
    fs::create_symlink(vitima, parte);
    NovoModulo();
    m->ComandoExecutaDownloadArquivo(arquivo, "", {});
    EXPECT_EQ(teste::LeTexto(vitima), "conteúdo da vítima");
    EXPECT_FALSE(fs::exists(fs::symlink_status(parte)));
  }
  EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1007");
}

// A service has no browser: the default mode stops after HTTP, and the browser mode configured
// explicitly is refused to root.
TEST_F(EndurecimentoTest, NavegadorSomenteConfiguradoENuncaComoRoot) {
  const fs::path marca = raiz() / "navegador-aberto";
  platform::DefineComandoAbreUrl({"/bin/sh", "-c", "touch '" + marca.string() + "'"});
  fs::create_directories(raiz() / "Downloads");
  srv.Publica("vBrn.zip", "x", 404);
  EXPECT_FALSE(m->ComandoExecutaDownloadArquivo("vBrn.exe", srv.urlArquivos() + "vBrn.zip", {}));
  EXPECT_TRUE(TemLinha("=Download pelo navegador somente com DownloadModo = 3;"));
  EXPECT_EQ(amb->Log().find("DataArquivo.DownloadArquivoNavegador:"), std::string::npos);

  ModoDownload(3);
  platform::DefineUsuarioAdministrador(true);
  NovoModulo();
  EXPECT_FALSE(m->ComandoExecutaDownloadArquivo("vBrn.exe", srv.urlArquivos() + "vBrn.zip", {}));
  EXPECT_TRUE(TemLinha("=Download pelo navegador recusado: serviço executado como root;"));
  platform::Dorme(200);
  EXPECT_FALSE(fs::exists(marca));
}

// Credentials in the central's download address are neither stored nor logged.
TEST_F(EndurecimentoTest, CredenciaisDoEnderecoNaoSaoGuardadas) {
  CriaExecutavelPE(exec() / "vBrn.exe", "1,0,0,5");
  const std::string base = srv.urlArquivos();
  const std::string comCredenciais = "http://usuario:senha-secreta@" + base.substr(7) + "vBrn.zip";
  srv.DefineResposta({.versao = "1007", .url = comCredenciais});
  ASSERT_TRUE(m->ComandoVerificaAtualizacaoArquivo("vBrn.exe", ""));
  EXPECT_TRUE(TemLinha("=Credenciais removidas do endereço de download;"));
  EXPECT_EQ(Parametro("URL"), base + "vBrn.zip");
  EXPECT_EQ(amb->Log().find("senha-secreta"), std::string::npos);
  EXPECT_EQ(amb->Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_PARAMETRO WHERE VSTRING CONTAINING 'senha-secreta'"),
            "0");
  EXPECT_EQ(amb->Valor("SELECT COUNT(*) FROM WEB_RESPOSTA_CONTEUDO WHERE CONTEUDO CONTAINING 'senha-secreta'"), "0");
  EXPECT_EQ(amb->Valor("SELECT COUNT(*) FROM WEB_RESPOSTA_CONTEUDO"), "1");
}

// The installation's fault points answer to the test hook only, never to the environment.
TEST_F(EndurecimentoTest, PontoDeFalhaNaoObedeceAoAmbiente) {
  CriaExecutavelPE(exec() / "vBrn.exe", "1,0,0,5");
  fs::create_directories(dl());
  teste::CriaZip(dl() / "vBrn.zip", {{"vBrn.exe", [&] {
                                        CriaExecutavelPE(raiz() / "fontes" / "v7.exe", "1,0,0,7");
                                        return raiz() / "fontes" / "v7.exe";
                                      }()}});
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TOLVIK_FALHA_PASSO", "2", 1);
    TDataArquivo modulo;
    bool finalizar = false;
    ::_exit(modulo.ComandoExecutaInstalacaoArquivo("vBrn.zip", "", finalizar) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1007");
}

}  // namespace
}  // namespace tolvik
