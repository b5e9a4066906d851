// The update check against the central web API, the download modes and their order, and the
// version register, against an in-process central API and file host.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Arquivos.h"
#include "data/Sql.h"
#include "files/ApoioArquivo.h"
#include "files/DataArquivo.h"
#include "host/DataHora.h"
#include "platform/Processos.h"
#include "platform/Shell.h"
#include "support/ExecutavelPE.h"
#include "support/ZipTeste.h"

// Answers are written with designated initializers naming only the members that matter.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tolvik {
namespace {

namespace fs = std::filesystem;
using teste::Computador;
using teste::CriaExecutavelPE;
using teste::Versao;

// Interpreter that stands in for the browser in Prepara, and whose absence skips the browser test.
const char* const kPython = "/usr/bin/python3";

// The environment is built per test by Prepara, so a test can choose the computer role; until then
// amb and m are null, and srv lives for the whole test.
class AtualizacaoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Almost every test builds Windows executables with CriaExecutavelPE, so the whole fixture is
    // skipped when the PE tools are missing.
    if (!teste::FerramentasPE()) GTEST_SKIP() << "binutils-mingw-w64-x86-64 não instalado";
  }
  // The browser command and the administrator override are set through platform functions, not on
  // the module, so they are reset here to keep one test's choice out of the next.
  void TearDown() override {
    platform::DefineComandoAbreUrl({});
    platform::DefineUsuarioAdministrador(std::nullopt);
  }

  // Terminal is the default role; ComputadorCentralBaixaPorHttp passes Servidor to take the
  // central computer's branch.
  void Prepara(Computador computador = Computador::Terminal) {
    amb = std::make_unique<teste::AmbienteArquivo>(computador);
    amb->EscreveConfig("[WEBAPI]\nUrlBase=" + srv.urlApi() + "\nToken=token-teste\nChave=chave-teste\nUrlDownload=" +
                       srv.urlArquivos() + "\n[EXECUCAO]\nPastaRede=" + (raiz() / "rede").string() +
                       "/{host}/Exec/\nPastaUsuarioDownloads=" + downloads().string() + "/\n");
    amb->Sql("INSERT INTO PESSOAS (ID_PESSOA, XNOME, CNPJCPF) VALUES (1, 'Empresa Teste', '12.345.678/0001-95')");
    amb->Sql("INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP, SERVIDOR, PC_NOME, PC_CODIGO, PC_IPV4) "
             "VALUES (50, 1, 'central', 'AAAA0000', '10.1.2.3')");
    // The module is created only after the configuration and rows exist; tests that change either
    // and then run another command build a fresh one.
    m = amb->Modulo();
    // The browser: fetches the address into the user's downloads folder.
    platform::DefineComandoAbreUrl(
        {kPython, "-c",
         "import os,sys,urllib.request\nu=sys.argv[2]\n"
         "urllib.request.urlretrieve(u, os.path.join(sys.argv[1], u.rsplit('/',1)[1]))",
         downloads().string()});
  }
  // Firebird's UPDATE OR INSERT … MATCHING makes repeated calls overwrite the one DownloadModo
  // row; 1 runs the share only, 2 HTTP only, 3 the browser, and without the row the log shows
  // DowModTodos (share, then HTTP).
  void Modo(int modo) {
    amb->Sql("UPDATE OR INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES ('DownloadModo', '" +
             std::to_string(modo) + "') MATCHING (PARAMETRO)");
  }
  // Yields an empty path before Prepara has built the environment.
  fs::path raiz() const { return amb ? amb->inst.raiz() : fs::path(); }
  fs::path exec() const { return amb->exec(); }
  fs::path dl() const { return amb->download(); }
  fs::path downloads() const { return raiz() / "Downloads"; }
  // The bytes of an archive N.zip holding N.exe of the version.
  std::string Zip(const std::string& raizNome, const std::string& versao) {
    // The version is part of the source name so archives of different versions never share a
    // source file; z.zip is rebuilt on each call, so its bytes are read right away. Zip("vBrn",
    // "1,0,0,7") stores fontes/vBrn1,0,0,7.exe under the entry name vBrn.exe.
    const fs::path exe = raiz() / "fontes" / (raizNome + versao + ".exe"), zip = raiz() / "fontes" / "z.zip";
    CriaExecutavelPE(exe, versao);
    teste::CriaZip(zip, {{raizNome + ".exe", exe}});
    return teste::LeTexto(zip);
  }
  // Matches a whole log line, from the ": " before it to its CRLF, so a line that merely starts
  // with the text does not count.
  bool TemLinha(const std::string& linha) const { return amb->Log().find(": " + linha + "\r\n") != std::string::npos; }
  // std::string::npos when the line is absent; tests compare offsets to check the order of steps.
  size_t Posicao(const std::string& linha) const { return amb->Log().find(": " + linha + "\r\n"); }
  void LimpaLog() const { amb->inst.limpaLog(); }
  // Reads the VSTRING of one named parameter of the schedule entry with the given command.
  std::string Parametro(const std::string& comando, const std::string& nome) {
    return amb->Valor("SELECT prm.VSTRING FROM TAREFA_AGENDAMENTO_PARAMETRO prm JOIN TAREFA_AGENDAMENTO agd ON "
                      "agd.ID_AGENDAMENTO = prm.ID_AGENDAMENTO WHERE agd.COMANDO = " + QuotedStr(comando) +
                      " AND prm.NOME = " + QuotedStr(nome));
  }
  int Entradas(const std::string& comando) {
    return std::stoi(amb->Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = " + QuotedStr(comando)));
  }

  // Token and key must match those written to [WEBAPI] for the fake central API to answer.
  teste::ServidorAtualizacao srv{"token-teste", "chave-teste"};
  std::unique_ptr<teste::AmbienteArquivo> amb;
  std::unique_ptr<TDataArquivo> m;
};

// Check -> download entry -> download (network finds nothing, HTTP fetches) -> installation.
TEST_F(AtualizacaoTest, VersaoNovaEAgendadaBaixadaEInstalada) {
  Prepara();
  // Versions are compared as their digits joined: "1,0,0,5" reads as 1005, so the announced "1007"
  // is newer.
  CriaExecutavelPE(exec() / "vBrn.exe", "1,0,0,5");
  const std::string zip = Zip("vBrn", "1,0,0,7");
  srv.Publica("vBrn.zip", zip);
  const std::string url = srv.urlArquivos() + "vBrn.zip";
  // The hash is the SHA-256 of the exact archive bytes the file host serves.
  srv.DefineResposta({.versao = "1007", .url = url, .hash = teste::Sha256Texto(zip)});

  ASSERT_TRUE(m->ComandoVerificaAtualizacaoArquivo("vBrn.exe", ""));
  EXPECT_EQ(srv.arquivoPedido(), "vBrn.exe");
  EXPECT_TRUE(TemLinha("-Versão retornada = 1007;"));
  EXPECT_TRUE(TemLinha("-Agendar download;"));
  // The log shows the installed copy's full path and version before the announced one on the next
  // line.
  EXPECT_TRUE(TemLinha("-Execução = " + exec().string() + "/vBrn.exe | 1005;"));
  EXPECT_TRUE(TemLinha("-Atual = vBrn.exe | 1007;"));
  EXPECT_TRUE(TemLinha("-DataArquivo.ComandoVerificaAtualizacaoArquivo = OK;"));
  EXPECT_EQ(Entradas("cmdArquivoBaixar"), 1);
  // tagUnico is the type of the single download entry, and its ARQUIVO, URL and SHA256 parameters
  // carry the announcement.
  EXPECT_EQ(amb->Valor("SELECT TIPO FROM TAREFA_AGENDAMENTO WHERE COMANDO = 'cmdArquivoBaixar'"), "tagUnico");
  EXPECT_EQ(Parametro("cmdArquivoBaixar", "ARQUIVO"), "vBrn.exe");
  EXPECT_EQ(Parametro("cmdArquivoBaixar", "URL"), url);
  EXPECT_EQ(Parametro("cmdArquivoBaixar", "SHA256"), teste::Sha256Texto(zip));
  // The check leaves one register row keyed by today's compact date.
  EXPECT_EQ(amb->Valor("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO = 'EXECATUALIZACAOARQUIVOS" +
                       DataCompacta(Agora()) + "'"),
            "1");

  // The execution handler's call for that entry (a fresh module per command).
  m = amb->Modulo();
  LimpaLog();
  // An empty mode list runs the default order: both share hosts are tried and miss, then HTTP
  // fetches, and the hash is checked before installation.
  ASSERT_TRUE(m->ComandoExecutaDownloadArquivo("vBrn.exe", url, {}));
  EXPECT_TRUE(TemLinha("-FModoDownload = DowModTodos;"));
  EXPECT_TRUE(TemLinha("-Caminho = " + (raiz() / "rede" / "central" / "Exec").string() + "/;"));
  EXPECT_TRUE(TemLinha("-Caminho = " + (raiz() / "rede" / "10.1.2.3" / "Exec").string() + "/;"));
  EXPECT_TRUE(TemLinha("-Arquivo para download não encontrado;"));
  EXPECT_LT(Posicao("DataArquivo.DownloadArquivoRede;"), Posicao("DataArquivo.DownloadArquivoHTTP:"));
  EXPECT_TRUE(TemLinha("AfterDownload: FileOK;"));
  EXPECT_TRUE(TemLinha("-Verifica: Hash SHA-256 do arquivo baixado;"));
  EXPECT_TRUE(TemLinha("-Arquivo instalado;"));
  EXPECT_EQ(Posicao("DataArquivo.DownloadArquivoNavegador:"), std::string::npos);
  EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1007");
  // The replaced 1005 copy is kept in the download folder as vBrn.old.
  EXPECT_EQ(Versao(dl() / "vBrn.old"), "1005");
  // A successful installation leaves no installation entry behind.
  EXPECT_EQ(Entradas("cmdArquivoInstalar"), 0);

  // The next check finds the local copy current: nothing new is scheduled.
  m = amb->Modulo();
  EXPECT_TRUE(m->ComandoVerificaAtualizacaoArquivo("vBrn.exe", ""));
  EXPECT_TRUE(TemLinha("-Arquivo já atualizado;"));
  // Still the single entry from the first check.
  EXPECT_EQ(Entradas("cmdArquivoBaixar"), 1);
}

// Each answer must leave the schedule empty; only the malformed or refused answers also make the
// check return false.
TEST_F(AtualizacaoTest, RespostasQueNaoAgendamNada) {
  Prepara();
  CriaExecutavelPE(exec() / "vBrn.exe", "1,4,0,12");
  const std::string url = srv.urlArquivos() + "vBrn.zip";
  struct Caso {
    const char* nome;
    teste::ServidorAtualizacao::Resposta resposta;
    bool resultado;
    std::string linha;
  } casos[] = {
      {"mesma versão", {.versao = "14012", .url = url}, true, "-Arquivo já atualizado;"},
      {"versão com pontos conta 0", {.versao = "1.4.0.13", .url = url}, true, "-Arquivo já atualizado;"},
      {"versão além de 32 bits conta 0", {.versao = "99999999999", .url = url}, true, "-Arquivo já atualizado;"},
      {"nome em branco", {.arquivo = " ", .versao = "99999", .url = url}, false,
       "-Nenhum nome de arquivo retornado para atualização;"},
      {"arquivo fora da instalação", {.arquivo = "outro.exe", .versao = "99999", .url = url}, false,
       "=Arquivo retornado não pertence à instalação do sistema. Atualização recusada;"},
      {"caminho no nome", {.arquivo = "../vBrn.exe", .versao = "99999", .url = url}, false,
       "=Arquivo retornado não pertence à instalação do sistema. Atualização recusada;"},
      {"endereço file", {.versao = "99999", .url = "file:///etc/passwd"}, false,
       "=Endereço de download recusado (somente http ou https): file:///etc/passwd;"},
      {"endereço ftp", {.versao = "99999", .url = "ftp://127.0.0.1/vBrn.zip"}, false,
       "=Endereço de download recusado (somente http ou https): ftp://127.0.0.1/vBrn.zip;"},
      {"hash malformado", {.versao = "99999", .url = url, .hash = "abc"}, false,
       "=Hash SHA-256 recebido inválido. Atualização recusada;"},
      {"código recusado", {.codigo = "003", .versao = "99999", .url = url}, false, "-Comando não enviado;"},
  };
  // Each case gets a fresh module and a cleared log, so a line from an earlier case cannot satisfy
  // the next.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    srv.DefineResposta(c.resposta);
    LimpaLog();
    m = amb->Modulo();
    EXPECT_EQ(m->ComandoVerificaAtualizacaoArquivo("vBrn.exe", "x"), c.resultado);
    EXPECT_TRUE(TemLinha(c.linha)) << amb->Log();
    EXPECT_TRUE(TemLinha("DataArquivo.ComandoVerificaAtualizacaoArquivo;"));
    EXPECT_EQ(Entradas("cmdArquivoBaixar"), 0);
  }
}

TEST_F(AtualizacaoTest, DownloadHttpRecusadoMantemOArquivoAnterior) {
  Prepara();
  // HTTP only, so a failed fetch is not followed by another mode.
  Modo(2);
  CriaExecutavelPE(exec() / "vBrn.exe", "1,0,0,5");
  const std::string zip = Zip("vBrn", "1,0,0,7");
  struct Caso {
    const char* nome;
    int status, atraso;
    std::string hash;
    std::string linha;
  } casos[] = {
      {"404", 404, 0, "", "=Download não concluído: HTTP/1.1 404 Not Found;"},
      {"500", 500, 0, "", "=Download não concluído: HTTP/1.1 500 Internal Server Error;"},
      {"hash diferente", 200, 0, std::string(64, 'a'), "-Download do arquivo não executado;"},
      {"tempo esgotado", 200, 5000, "", "-Tempo de espera esgotado;"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    srv.Publica("vBrn.zip", zip, c.status, c.atraso);
    // A previous download sits under the archive name; every failure must leave it as vBrn.zip.old
    // with no new vBrn.zip.
    amb->inst.escreveArquivo(dl() / "vBrn.zip", "anterior");
    fs::remove(dl() / "vBrn.zip.old");
    LimpaLog();
    m = amb->Modulo();
    // A small wait bound makes the 5000 ms delay of the "tempo esgotado" case run out.
    m->Esperas.VerificacoesDownload = 5;
    // Only "hash diferente" sets a hash: 64 'a' is well formed but differs from the archive's.
    m->DefineHashDownload(c.hash);
    EXPECT_FALSE(m->ComandoExecutaDownloadArquivo("vBrn.exe", srv.urlArquivos() + "vBrn.zip", {}));
    EXPECT_TRUE(TemLinha(c.linha)) << amb->Log();
    EXPECT_TRUE(TemLinha("-Download do arquivo não executado;"));
    EXPECT_EQ(teste::LeTexto(dl() / "vBrn.zip.old"), "anterior");
    EXPECT_FALSE(fs::exists(dl() / "vBrn.zip"));
    // The partial file at SubstituicaoAtomica's temporary path must not survive a failure.
    EXPECT_FALSE(fs::exists(platform::SubstituicaoAtomica::CaminhoTemporario((dl() / "vBrn.zip").string())));
    EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1005");
    EXPECT_EQ(Entradas("cmdArquivoInstalar"), 0);
  }
  // An address of another scheme is never fetched.
  LimpaLog();
  m = amb->Modulo();
  // Called directly, so the scheme and the file name are checked by DownloadArquivoHTTP itself and
  // not only by the check.
  EXPECT_FALSE(m->DownloadArquivoHTTP("vBrn.exe", "file:///etc/passwd"));
  EXPECT_TRUE(TemLinha("=Endereço de download recusado (somente http ou https);"));
  EXPECT_FALSE(m->DownloadArquivoHTTP("/etc/passwd", srv.urlArquivos() + "vBrn.zip"));
  EXPECT_TRUE(TemLinha("=Arquivo não pertence à instalação do sistema;"));
}

TEST_F(AtualizacaoTest, DownloadHttpSemEnderecoUsaOEnderecoPadrao) {
  Prepara();
  const std::string zip = Zip("vUpdate", "2,0,0,1");
  srv.Publica("vUpdate.zip", zip);
  // With no address the URL is UrlDownload plus the name with .exe turned into .zip: vUpdate.exe
  // gives <urlArquivos>vUpdate.zip.
  EXPECT_TRUE(m->DownloadArquivoHTTP("vUpdate.exe", ""));
  EXPECT_TRUE(TemLinha("-Caminho não informado;"));
  EXPECT_TRUE(TemLinha("-FCaminho = " + srv.urlArquivos() + "vUpdate.zip;"));
  EXPECT_EQ(m->DownloadFile(), (dl() / "vUpdate.zip").string());
  EXPECT_EQ(teste::LeTexto(dl() / "vUpdate.zip"), zip);
  EXPECT_TRUE(TemLinha("-Arquivo baixado: " + (dl() / "vUpdate.zip").string() + ";"));
}

TEST_F(AtualizacaoTest, DownloadEmRedePeloEnderecoDoComputadorCentral) {
  Prepara();
  Modo(1);
  CriaExecutavelPE(exec() / "vBrn.exe", "1,0,0,5");
  CriaExecutavelPE(raiz() / "rede" / "10.1.2.3" / "Exec" / "vBrn.exe", "1,0,0,8");
  amb->inst.escreveArquivo(dl() / "vBrn.zip", "anterior");
  EXPECT_TRUE(m->ComandoExecutaDownloadArquivo("vBrn.exe", "", {}));
  EXPECT_TRUE(TemLinha("-Caminho = " + (raiz() / "rede" / "10.1.2.3" / "Exec").string() + "/;"));
  EXPECT_TRUE(TemLinha("-Backup download anterior = " + (dl() / "vBrn.zip").string() + ";"));
  EXPECT_TRUE(TemLinha("-DataArquivo.DownloadArquivoRede = OK;"));
  EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1008");
  EXPECT_EQ(Versao(raiz() / "rede" / "10.1.2.3" / "Exec" / "vBrn.exe"), "1008") << "a origem fica";
  // The file host gets no request when the share succeeds.
  EXPECT_EQ(srv.requisicoesArquivos(), 0);
  // Network only: without the file on the share the download fails.
  m = amb->Modulo();
  LimpaLog();
  fs::remove_all(raiz() / "rede");
  // Mode 1 does not fall back to HTTP when the share has nothing.
  EXPECT_FALSE(m->ComandoExecutaDownloadArquivo("vBrn.exe", "", {}));
  EXPECT_TRUE(TemLinha("-Arquivo para download não encontrado;"));
  EXPECT_EQ(Posicao("DataArquivo.DownloadArquivoHTTP:"), std::string::npos);
}

TEST_F(AtualizacaoTest, ComputadorCentralBaixaPorHttp) {
  Prepara(Computador::Servidor);
  srv.Publica("vBrn.zip", Zip("vBrn", "1,0,0,7"));
  EXPECT_TRUE(m->ComandoExecutaDownloadArquivo("vBrn.exe", srv.urlArquivos() + "vBrn.zip", {}));
  // The central computer logs this before it turns to HTTP.
  EXPECT_TRUE(TemLinha("-Equipamento central;"));
  EXPECT_LT(Posicao("-Equipamento central;"), Posicao("DataArquivo.DownloadArquivoHTTP:"));
  EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1007");
}

TEST_F(AtualizacaoTest, NavegadorQuandoConfigurado) {
  if (!fs::exists(kPython)) GTEST_SKIP() << "python3 não instalado";
  Prepara();
  Modo(3);
  platform::DefineUsuarioAdministrador(false);  // the tests run as root; the browser mode never does
  fs::create_directories(downloads());
  srv.Publica("vBrn.zip", Zip("vBrn", "1,0,0,7"));
  EXPECT_TRUE(m->ComandoExecutaDownloadArquivo("vBrn.exe", srv.urlArquivos() + "vBrn.zip", {}));
  EXPECT_EQ(Posicao("DataArquivo.DownloadArquivoRede:"), std::string::npos);
  EXPECT_EQ(Posicao("DataArquivo.DownloadArquivoHTTP:"), std::string::npos);
  EXPECT_TRUE(TemLinha("-Arquivo de destino = vBrn.zip;"));
  EXPECT_TRUE(TemLinha("-TolvikSvcArquivo;"));
  EXPECT_TRUE(TemLinha("-DataArquivo.DownloadArquivoNavegador = OK;"));
  EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1007");
  // The interpreter's fetch is the one request the file host sees.
  EXPECT_EQ(srv.requisicoesArquivos(), 1);

  // The browser's file is already there: nothing is copied, so nothing is found to install.
  m = amb->Modulo();
  LimpaLog();
  Modo(3);
  // The archive fetched in the first run is still in the downloads folder.
  EXPECT_FALSE(m->ComandoExecutaDownloadArquivo("vBrn.exe", srv.urlArquivos() + "vBrn.zip", {}));
  EXPECT_TRUE(TemLinha("-Arquivo download anterior existente = " + (downloads() / "vBrn.zip").string() + ";"));
  EXPECT_TRUE(TemLinha("-Arquivo não encontrado na pasta de destino;"));

  // Without the downloads folder, or with a name that is not a plain file name.
  fs::remove_all(downloads());
  EXPECT_FALSE(m->DownloadArquivoNavegador("vBrn.exe", srv.urlArquivos() + "vBrn.zip"));
  EXPECT_TRUE(TemLinha("-Diretório de downloads não encontrado;"));
  fs::create_directories(downloads());
  // The encoded "..%2F" would make a destination name that is not a plain file name, so it is
  // refused.
  EXPECT_FALSE(m->DownloadArquivoNavegador("vBrn.exe", srv.urlArquivos() + "..%2F..%2Fx.zip"));
  EXPECT_TRUE(TemLinha("=Nome do arquivo de destino inválido;"));
  EXPECT_FALSE(m->DownloadArquivoNavegador("vBrn.exe", ""));
  EXPECT_TRUE(TemLinha("-Caminho não informado;"));
}

TEST_F(AtualizacaoTest, ModosEscolhidosRodamTodos) {
  Prepara();
  CriaExecutavelPE(raiz() / "rede" / "central" / "Exec" / "vBrn.exe", "1,0,0,8");
  srv.Publica("vBrn.zip", Zip("vBrn", "1,0,0,9"));
  EXPECT_TRUE(m->ComandoExecutaDownloadArquivo("vBrn.exe", srv.urlArquivos() + "vBrn.zip", {DowModRede, DowModHTTP}));
  EXPECT_TRUE(TemLinha("-DataArquivo.DownloadArquivoRede = OK;"));
  EXPECT_TRUE(TemLinha("-DataArquivo.DownloadArquivoHTTP = OK;"));
  EXPECT_EQ(Posicao("-Download do arquivo não executado;"), std::string::npos);
  // The last mode's file is installed: the archive's 1.0.0.9 beats the copied 1.0.0.8.
  EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1009");
}

TEST_F(AtualizacaoTest, InstalacaoQueFalhaFicaAgendada) {
  Prepara();
  Modo(2);
  srv.Publica("vBrn.zip", Zip("vBrn", "1,0,0,7"));
  // These download-folder files are placed before the download, and with them the installation
  // does not complete, so the download returns true but schedules the installation.
  CriaExecutavelPE(dl() / "vBrn.exe", "1,0,0,6");
  CriaExecutavelPE(dl() / "vBrnold.exe", "1,0,0,4");
  EXPECT_TRUE(m->ComandoExecutaDownloadArquivo("vBrn.exe", srv.urlArquivos() + "vBrn.zip", {}));
  EXPECT_TRUE(TemLinha("-Verifica: Agendamento de instalação do arquivo baixado;"));
  EXPECT_EQ(Entradas("cmdArquivoInstalar"), 1);
  EXPECT_EQ(amb->Valor("SELECT TIPO FROM TAREFA_AGENDAMENTO WHERE COMANDO = 'cmdArquivoInstalar'"), "tagUnico");
  EXPECT_EQ(Parametro("cmdArquivoInstalar", "ARQUIVO"), "vBrn.exe");
  // VERSAO of the installation entry is empty.
  EXPECT_EQ(Parametro("cmdArquivoInstalar", "VERSAO"), "");
}

TEST_F(AtualizacaoTest, RegistroEVerificacaoDeInstalacoes) {
  Prepara();
  // The date is logged as dd/mm/yyyy and stored in DATAHORA.
  EXPECT_TRUE(m->ComandoExecutaRegistroArquivo("vBrn.exe", "1.0.0.7", MontaDataHora(2024, 3, 5, 10, 30, 15)));
  EXPECT_EQ(amb->Valor("SELECT VERSAO FROM SISTEMA_ARQUIVOS WHERE ARQUIVO = 'vBrn.exe'"), "1.0.0.7");
  EXPECT_NE(amb->Valor("SELECT DATAHORA FROM SISTEMA_ARQUIVOS WHERE ARQUIVO = 'vBrn.exe'").find("2024"),
            std::string::npos);
  EXPECT_TRUE(TemLinha("-FDataHora = 05/03/2024 10:30:15;"));
  EXPECT_TRUE(TemLinha("-DataArquivo.ComandoExecutaRegistroArquivo - OK;"));
  EXPECT_EQ(amb->Valor("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO = 'EXECINSTALACAOARQUIVOS" +
                       DataCompacta(Agora()) + "'"),
            "1");

  // On a terminal only registered versions are installed; an archive is unpacked first.
  CriaExecutavelPE(exec() / "vBrn.exe", "1,0,0,5");
  CriaExecutavelPE(dl() / "vBrn.exe", "1,0,0,7");
  CriaExecutavelPE(exec() / "vUpdate.exe", "1,0,0,1");
  amb->inst.escreveArquivo(dl() / "vUpdate.zip", Zip("vUpdate", "1,0,0,2"));
  LimpaLog();
  EXPECT_TRUE(m->ComandoVerificaInstalacaoArquivos());
  EXPECT_TRUE(TemLinha("-vUpdate.exe adicionado à lista de extrações;"));
  EXPECT_EQ(Versao(exec() / "vBrn.exe"), "1007");
  EXPECT_EQ(Versao(exec() / "vUpdate.exe"), "1002") << "a extração instala o que é mais novo";
  EXPECT_TRUE(TemLinha("-Versão registro = 1007;"));
  EXPECT_TRUE(TemLinha("-DataArquivo.ComandoVerificaInstalacaoArquivos = OK;"));

  // A downloaded version that is not registered stays on a terminal.
  CriaExecutavelPE(dl() / "vInstall.exe", "1,0,0,3");
  LimpaLog();
  EXPECT_TRUE(m->ComandoVerificaInstalacaoArquivos());
  EXPECT_FALSE(fs::exists(exec() / "vInstall.exe"));
  EXPECT_EQ(Posicao("-Adicionado à lista de instalações necessárias;"), std::string::npos);
}

}  // namespace
}  // namespace tolvik
