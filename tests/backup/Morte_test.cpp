// The backup run and the restores killed after each of their steps, and while the engine's service
// writes a backup or a restored database: the live databases open and answer every time, the
// previous backup stays complete, and the next run completes whatever the dead one left behind.
//
// Each run is a fresh process of this program (the embedded engine does not survive a fork): the
// child test below, told its route and its step through the environment, runs against the
// parent's installation and is killed by the step's point. On the engine's default mode a file is
// open in one process at a time, so the parent lets the databases go while a child runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data/ConexoesComando.h"
#include "backup/ApoioBackup.h"
#include "backup/DataBackup.h"
#include "backup/DataBackupInterno.h"
#include "data/Firebird.h"
#include "platform/Executavel.h"

namespace tolvik::teste {
namespace {

namespace fs = std::filesystem;
using backup::PassoBackup;

constexpr const char* kVariavelFilho = "TOLVIK_TESTE_MORTE_BACKUP";

enum class Rota : int { Backup = 1, BackupSemZip, BackupCopia, RestauraFbk, RestauraZip };

// Where the routes work, below the installation's root.
fs::path PastaBackup(const fs::path& raiz) { return raiz / "Bk"; }
fs::path FbkRestauracao(const fs::path& raiz) { return raiz / "fontes" / "M2.FBK"; }
fs::path ZipRestauracao(const fs::path& raiz) { return raiz / "fontes" / "R.zip"; }
fs::path Destino(const fs::path& raiz) { return raiz / "Rest"; }

// The child: "raiz|rota|passo|vez|verifica" in the environment.
TEST(MorteBackup, DISABLED_ProcessoFilho) {
  const char* v = std::getenv(kVariavelFilho);
  ASSERT_NE(v, nullptr);
  char raizTexto[4096] = {};
  int rota = 0, passo = 0, vez = 0, verifica = 0;
  ASSERT_EQ(std::sscanf(v, "%4095[^|]|%d|%d|%d|%d", raizTexto, &rota, &passo, &vez, &verifica), 5);
  const fs::path raiz = raizTexto;
  platform::DefineCaminhoExecutavel((raiz / "App" / "TolvikSvcArquivo").string());
  TConexoesComando conexoes;
  conexoes.Abre();
  TDataBackup m;
  ASSERT_TRUE(m.PreparaModulo(conexoes.Conexoes()));
  m.VerificaBackup = verifica != 0;
  backup::DefinePassoFalha(passo, vez);
  bool ok = false;
  switch (static_cast<Rota>(rota)) {
    case Rota::Backup:
    case Rota::BackupCopia:
      ok = m.ComandoExecutaBackup(PastaBackup(raiz).string(), "X", true, rota == 1, false, "", false, "", 1, false);
      break;
    case Rota::BackupSemZip:
      ok = m.ComandoExecutaBackup(PastaBackup(raiz).string(), "X", true, true, false, "", false, "", 1, false);
      break;
    case Rota::RestauraFbk:
      ok = m.ComandoRestauraBackup(FbkRestauracao(raiz).string(), (Destino(raiz) / "DADOS.FDB").string());
      break;
    case Rota::RestauraZip:
      ok = m.ComandoRestauraBackup(ZipRestauracao(raiz).string(), Destino(raiz).string() + "/", true, true);
      break;
  }
  EXPECT_TRUE(ok);
  conexoes.Fecha();
}

enum class Fim { Morto, Terminou, Falhou };

// One step to die at, and which time it is reached.
struct Caso {
  PassoBackup passo;
  int vez;
};

std::string Nome(const Caso& c) {
  return "passo " + std::to_string(static_cast<int>(c.passo)) + " vez " + std::to_string(c.vez);
}

// The cases of each route: every step it passes (per database where it has two).
const std::vector<Caso> kCasosBackupZip = {
    {PassoBackup::BackupEmCurso, 1},       // the service writing DADOS's backup
    {PassoBackup::RestauracaoEmCurso, 1},  // the service writing the test restore
    {PassoBackup::ArquivoAnteriorMovido, 1},
    {PassoBackup::GbakTerminou, 1},
    {PassoBackup::VerificacaoRestaurada, 1},
    {PassoBackup::VerificacaoConcluida, 1},
    {PassoBackup::FbkSincronizado, 1},
    {PassoBackup::FbkRenomeado, 1},
    {PassoBackup::GbakTerminou, 2},  // the XML database
    {PassoBackup::FbkRenomeado, 2},
    {PassoBackup::ZipGravado, 1},
    {PassoBackup::ZipRenomeado, 1},
    {PassoBackup::PastaRemovida, 1},
    {PassoBackup::Registrado, 1},
};

const std::vector<Caso> kCasosBackupSemZip = {
    {PassoBackup::BackupEmCurso, 1},
    {PassoBackup::GbakTerminou, 1},
    {PassoBackup::VerificacaoConcluida, 1},
    {PassoBackup::FbkSincronizado, 1},
    {PassoBackup::FbkRenomeado, 1},
    {PassoBackup::FbkSincronizado, 2},
    {PassoBackup::FbkRenomeado, 2},
    {PassoBackup::Registrado, 1},
};

const std::vector<Caso> kCasosCopia = {
    {PassoBackup::BancoTravado, 1},
    {PassoBackup::CopiaTravadaGravada, 1},
    {PassoBackup::BancoDestravado, 1},
    {PassoBackup::CopiaCorrigida, 1},
    {PassoBackup::ZipGravado, 1},
};

const std::vector<Caso> kCasosRestauraFbk = {
    {PassoBackup::RestauracaoEmCurso, 1},
    {PassoBackup::RestauracaoGbakTerminou, 1},
    {PassoBackup::RestauracaoVerificada, 1},
    {PassoBackup::NovoPronto, 1},
    {PassoBackup::AnteriorPreservado, 1},
    {PassoBackup::BancoTrocado, 1},
};

const std::vector<Caso> kCasosRestauraZip = {
    {PassoBackup::ZipExtraido, 1},
    {PassoBackup::BancoTrocado, 1},               // DADOS replaced, XML not yet
    {PassoBackup::RestauracaoGbakTerminou, 2},    // the XML database
    {PassoBackup::NovoPronto, 2},
    {PassoBackup::AnteriorPreservado, 2},
    {PassoBackup::BancoTrocado, 2},
};

class MorteBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(controle());
    amb.Sql("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES ('M1')");
  }

  fs::path raiz() const { return amb.raiz(); }
  fs::path controle() const { return raiz() / "controle"; }

  // `verifica`: the backup's test restore runs (only the cases of its steps need it).
  Fim Filho(Rota rota, int passo, int vez, bool verifica = true) {
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    const std::string variavel = std::string(kVariavelFilho) + "=" + raiz().string() + "|" +
                                 std::to_string(static_cast<int>(rota)) + "|" + std::to_string(passo) + "|" +
                                 std::to_string(vez) + "|" + (verifica ? "1" : "0");
    const std::string saida = (controle() / "filho.txt").string();
    std::vector<std::string> ambiente;
    for (char** e = environ; *e; ++e) ambiente.emplace_back(*e);
    ambiente.push_back(variavel);
    std::vector<char*> envp;
    for (auto& e : ambiente) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string a0 = exe, a1 = "--gtest_filter=MorteBackup.DISABLED_ProcessoFilho",
                a2 = "--gtest_also_run_disabled_tests";
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    // The child opens the databases: this process holds none of them meanwhile.
    amb.Desconecta();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      ::execve(exe.c_str(), argv, envp.data());
      ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    amb.Conecta();
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return Fim::Morto;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Fim::Terminou;
    ADD_FAILURE() << "processo filho: status " << status << "\n" << LeArquivo(saida);
    return Fim::Falhou;
  }

  // The rerun that follows a case takes the same `Verifica(c)`.
  static bool Verifica(const Caso& c) {
    return c.passo == PassoBackup::RestauracaoEmCurso || c.passo == PassoBackup::VerificacaoRestaurada ||
           c.passo == PassoBackup::VerificacaoConcluida;
  }
  Fim Executa(Rota rota, const Caso& c) { return Filho(rota, static_cast<int>(c.passo), c.vez, Verifica(c)); }

  // The live databases open on a new attachment and answer; DADOS still holds its marker.
  void VivosAbrem() {
    for (const auto& banco : {amb.bancos.conexaoDados(), amb.bancos.conexaoXml()}) {
      SCOPED_TRACE(banco);
      try {
        fb::ParametrosConexao p;
        p.banco = banco;
        p.senha = SenhaServidor();
        auto att = fb::Atachamento::Abre(p);
        auto v = att.UmValor("SELECT COUNT(*) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
        EXPECT_GT(v ? v->AsInteger(0) : 0, 0);
        att.Fecha();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "banco vivo não abre: " << e.what();
      }
    }
    EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO = 'M1'"), "1");
  }

  AmbienteBackup amb;
};

std::set<std::string> Nomes(const fs::path& pasta) {
  std::set<std::string> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(pasta, ec)) r.insert(e.path().filename().string());
  return r;
}

// An archive whose central directory reads and holds the run's entries.
bool ZipCompleto(const fs::path& zip, const std::vector<std::string>& entradas) {
  try {
    return EntradasZip(zip) == entradas;
  } catch (const std::exception&) {
    return false;
  }
}

// The markers of a database after a kill, or why it does not open.
std::string MarcadoresAposMorte(const fs::path& fdb) {
  try {
    return Marcadores(fdb);
  } catch (const std::exception& e) {
    return std::string("não abre: ") + e.what();
  }
}

bool AbreComTabelas(const fs::path& fdb) {
  try {
    return ContaTabelasBanco(fdb.string(), "SYSDBA", "") > 0;
  } catch (const std::exception&) {
    return false;
  }
}

// A .FBK restores (into a scratch file).
bool FbkRestaura(const fs::path& fbk, const fs::path& rascunho) {
  std::error_code ec;
  fs::remove(rascunho, ec);
  const auto r = ExecutaPrograma({"gbak", "-c", fbk.string(), rascunho.string()},
                                 {"ISC_USER=SYSDBA", "ISC_PASSWORD=" + SenhaServidor()});
  const bool ok = r.codigo == 0 && AbreComTabelas(rascunho);
  fs::remove(rascunho, ec);
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Backup runs: the previous backup of the same run name is kept whole (as the archive itself or
// its ".old"), and the rerun leaves nothing but the archive and its ".old".

TEST_F(MorteBackupTest, BackupEmZipMortoEmCadaPasso) {
  const fs::path bk = PastaBackup(raiz()), zip = bk / "X.zip", old = bk / "X.old";
  const std::vector<std::string> entradas = {"DADOS.FBK", "XML.FBK"};
  ASSERT_EQ(Filho(Rota::Backup, 0, 1), Fim::Terminou);
  const std::string anterior = LeArquivo(zip);
  ASSERT_TRUE(ZipCompleto(zip, entradas));

  for (const auto& c : kCasosBackupZip) {
    SCOPED_TRACE(Nome(c));
    fs::remove_all(bk);
    EscreveArquivo(zip, anterior);
    EXPECT_EQ(Executa(Rota::Backup, c), Fim::Morto) << "passo não alcançado";
    VivosAbrem();
    EXPECT_TRUE(LeArquivo(zip) == anterior || LeArquivo(old) == anterior) << "backup anterior perdido";
    if (fs::exists(zip) && LeArquivo(zip) != anterior) {
      EXPECT_TRUE(ZipCompleto(zip, entradas));
    }

    ASSERT_EQ(Filho(Rota::Backup, 0, 1, Verifica(c)), Fim::Terminou);
    VivosAbrem();
    EXPECT_TRUE(ZipCompleto(zip, entradas));
    EXPECT_NE(LeArquivo(zip), anterior);
    EXPECT_TRUE(LeArquivo(old) == anterior || ZipCompleto(old, entradas)) << "o .old não é um backup completo";
    EXPECT_EQ(Nomes(bk), (std::set<std::string>{"X.old", "X.zip"})) << "restos da execução morta";
    EXPECT_EQ(amb.Valor("SELECT FIRST 1 PATH FROM SYSTEM_BACKUP ORDER BY ID_BACKUP DESC"), zip.string());
  }
}

TEST_F(MorteBackupTest, BackupSemZipMortoEmCadaPasso) {
  amb.Parametro("BackupTpZip", "0");
  const fs::path pasta = PastaBackup(raiz()) / "X";
  ASSERT_EQ(Filho(Rota::BackupSemZip, 0, 1), Fim::Terminou);
  const std::string dados = LeArquivo(pasta / "DADOS.FBK"), xml = LeArquivo(pasta / "XML.FBK");
  ASSERT_FALSE(dados.empty());

  for (const auto& c : kCasosBackupSemZip) {
    SCOPED_TRACE(Nome(c));
    fs::remove_all(PastaBackup(raiz()));
    EscreveArquivo(pasta / "DADOS.FBK", dados);
    EscreveArquivo(pasta / "XML.FBK", xml);
    EXPECT_EQ(Executa(Rota::BackupSemZip, c), Fim::Morto) << "passo não alcançado";
    VivosAbrem();
    // Each backup is the previous one or a new one that restores, never a partial file.
    for (const auto& [nome, antes] : {std::pair{"DADOS.FBK", dados}, std::pair{"XML.FBK", xml}}) {
      SCOPED_TRACE(nome);
      if (LeArquivo(pasta / nome) != antes) {
        EXPECT_TRUE(FbkRestaura(pasta / nome, raiz() / "rascunho.FDB"));
      }
    }

    ASSERT_EQ(Filho(Rota::BackupSemZip, 0, 1, Verifica(c)), Fim::Terminou);
    VivosAbrem();
    EXPECT_NE(LeArquivo(pasta / "DADOS.FBK"), dados);
    EXPECT_EQ(Nomes(pasta), (std::set<std::string>{"DADOS.FBK", "XML.FBK"})) << "restos da execução morta";
  }
}

TEST_F(MorteBackupTest, CopiaSobTravaMortaEmCadaPasso) {
  amb.Parametro("BackupGbak", "2");
  const fs::path bk = PastaBackup(raiz()), zip = bk / "X.zip", old = bk / "X.old";
  const std::vector<std::string> entradas = {"DADOS.FDB"};
  ASSERT_EQ(Filho(Rota::BackupCopia, 0, 1), Fim::Terminou);
  const std::string anterior = LeArquivo(zip);

  for (const auto& c : kCasosCopia) {
    SCOPED_TRACE(Nome(c));
    fs::remove_all(bk);
    EscreveArquivo(zip, anterior);
    EXPECT_EQ(Executa(Rota::BackupCopia, c), Fim::Morto) << "passo não alcançado";
    VivosAbrem();
    EXPECT_TRUE(LeArquivo(zip) == anterior || LeArquivo(old) == anterior) << "backup anterior perdido";

    // The rerun ends the engine's backup lock the dead run left and replaces its copy.
    ASSERT_EQ(Filho(Rota::BackupCopia, 0, 1, Verifica(c)), Fim::Terminou);
    VivosAbrem();
    EXPECT_EQ(amb.Valor("SELECT MON$BACKUP_STATE FROM MON$DATABASE"), "0");
    EXPECT_TRUE(ZipCompleto(zip, entradas));
    EXPECT_EQ(Nomes(bk), (std::set<std::string>{"X.old", "X.zip"})) << "restos da execução morta";
  }
  EXPECT_THAT(amb.log(), ::testing::HasSubstr("deixado por uma execução anterior; modo encerrado"));
}

// ---------------------------------------------------------------------------------------------
// Restores over a live database: it is the old one or the new one, whole, every time; the backup
// file stays as it was.

class MorteRestauracaoTest : public MorteBackupTest {
 protected:
  void SetUp() override {
    MorteBackupTest::SetUp();
    // The live target's model (marker M1) and the backup to restore over it (M1, M2).
    const fs::path fontes = raiz() / "fontes";
    fs::create_directories(fontes);
    BackupPeloServico(amb.bancos.conexaoDados(), fontes / "M1.FBK");
    BackupPeloServico(amb.bancos.conexaoXml(), fontes / "XML.FBK");
    amb.Sql("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES ('M2')");
    BackupPeloServico(amb.bancos.conexaoDados(), FbkRestauracao(raiz()));
    fs::create_directories(modelo());
    auto m = amb.Modulo();
    ASSERT_TRUE(m->ComandoRestauraBackup((fontes / "M1.FBK").string(), (modelo() / "DADOS.FDB").string()));
    ASSERT_TRUE(m->ComandoRestauraBackup((fontes / "XML.FBK").string(), (modelo() / "XML.FDB").string()));
    CriaZipTeste(ZipRestauracao(raiz()),
                 {{"DADOS.FBK", LeArquivo(FbkRestauracao(raiz()))}, {"XML.FBK", LeArquivo(fontes / "XML.FBK")}});
  }
  fs::path modelo() const { return raiz() / "modelo"; }
  fs::path destino() const { return Destino(raiz()); }

  // The target folder back to the live M1 pair, nothing else in it.
  void Reinicia() {
    fs::remove_all(destino());
    fs::create_directories(destino());
    fs::copy_file(modelo() / "DADOS.FDB", destino() / "DADOS.FDB");
    fs::copy_file(modelo() / "XML.FDB", destino() / "XML.FDB");
  }

  // Only the databases and their time-stamped ".old" names are left.
  void SoBancosEAnteriores() {
    for (const auto& nome : Nomes(destino()))
      EXPECT_THAT(nome, ::testing::MatchesRegex("(DADOS|XML)\\.FDB|(DADOS|XML)\\.[0-9]{14}\\.old"))
          << "resto da restauração morta";
  }
};

TEST_F(MorteRestauracaoTest, RestauracaoDeFbkMortaEmCadaPasso) {
  const std::string fbk = LeArquivo(FbkRestauracao(raiz()));
  for (const auto& c : kCasosRestauraFbk) {
    SCOPED_TRACE(Nome(c));
    Reinicia();
    EXPECT_EQ(Executa(Rota::RestauraFbk, c), Fim::Morto) << "passo não alcançado";
    EXPECT_THAT(MarcadoresAposMorte(destino() / "DADOS.FDB"), ::testing::AnyOf("M1", "M1,M2"));
    EXPECT_EQ(LeArquivo(FbkRestauracao(raiz())), fbk);

    ASSERT_EQ(Filho(Rota::RestauraFbk, 0, 1), Fim::Terminou);
    EXPECT_EQ(MarcadoresAposMorte(destino() / "DADOS.FDB"), "M1,M2");
    SoBancosEAnteriores();
  }
}

TEST_F(MorteRestauracaoTest, RestauracaoDeZipMortaEmCadaPasso) {
  const std::string zip = LeArquivo(ZipRestauracao(raiz()));
  for (const auto& c : kCasosRestauraZip) {
    SCOPED_TRACE(Nome(c));
    Reinicia();
    EXPECT_EQ(Executa(Rota::RestauraZip, c), Fim::Morto) << "passo não alcançado";
    EXPECT_THAT(MarcadoresAposMorte(destino() / "DADOS.FDB"), ::testing::AnyOf("M1", "M1,M2"));
    EXPECT_TRUE(AbreComTabelas(destino() / "XML.FDB"));
    EXPECT_EQ(LeArquivo(ZipRestauracao(raiz())), zip);

    ASSERT_EQ(Filho(Rota::RestauraZip, 0, 1), Fim::Terminou);
    EXPECT_EQ(MarcadoresAposMorte(destino() / "DADOS.FDB"), "M1,M2");
    EXPECT_TRUE(AbreComTabelas(destino() / "XML.FDB"));
    SoBancosEAnteriores();  // the dead run's extraction folder goes too
  }
}

TEST(MorteBackup, OsCasosCobremTodosOsPassos) {
  std::set<int> vistos;
  for (const auto* casos : {&kCasosBackupZip, &kCasosBackupSemZip, &kCasosCopia, &kCasosRestauraFbk, &kCasosRestauraZip})
    for (const auto& c : *casos) vistos.insert(static_cast<int>(c.passo));
  for (int p = 1; p <= backup::kUltimoPassoBackup; ++p) EXPECT_TRUE(vistos.count(p)) << "passo " << p;
}

}  // namespace
}  // namespace tolvik::teste
