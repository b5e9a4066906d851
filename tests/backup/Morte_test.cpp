// The backup run and the restores killed after each of their steps, and while gbak runs: the live
// databases open and answer every time, the previous backup stays complete, and the next run
// completes whatever the dead one left behind.
//
// Each run is a fresh process of this program (the embedded engine does not survive a fork): the
// child test below, told its route and its step through the environment, runs against the
// parent's installation and is killed by the step's point (or by the gbak wrapper).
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

// One step to die at: a point (and which time it is reached), or the first gbak of a mode ("-b",
// "-c") killing the run while it writes.
struct Caso {
  PassoBackup passo;
  int vez;
  const char* gbakMata;
};
constexpr PassoBackup kGbak{};  // passo of the gbak cases

std::string Nome(const Caso& c) {
  if (c.gbakMata) return std::string("gbak ") + c.gbakMata + " em execução";
  return "passo " + std::to_string(static_cast<int>(c.passo)) + " vez " + std::to_string(c.vez);
}

// The cases of each route: every step it passes (per database where it has two).
const std::vector<Caso> kCasosBackupZip = {
    {kGbak, 1, "-b"},
    {kGbak, 1, "-c"},
    {PassoBackup::ArquivoAnteriorMovido, 1, nullptr},
    {PassoBackup::GbakTerminou, 1, nullptr},
    {PassoBackup::VerificacaoRestaurada, 1, nullptr},
    {PassoBackup::VerificacaoConcluida, 1, nullptr},
    {PassoBackup::FbkSincronizado, 1, nullptr},
    {PassoBackup::FbkRenomeado, 1, nullptr},
    {PassoBackup::GbakTerminou, 2, nullptr},  // the XML database
    {PassoBackup::FbkRenomeado, 2, nullptr},
    {PassoBackup::ZipGravado, 1, nullptr},
    {PassoBackup::ZipRenomeado, 1, nullptr},
    {PassoBackup::PastaRemovida, 1, nullptr},
    {PassoBackup::Registrado, 1, nullptr},
};

const std::vector<Caso> kCasosBackupSemZip = {
    {kGbak, 1, "-b"},
    {PassoBackup::GbakTerminou, 1, nullptr},
    {PassoBackup::VerificacaoConcluida, 1, nullptr},
    {PassoBackup::FbkSincronizado, 1, nullptr},
    {PassoBackup::FbkRenomeado, 1, nullptr},
    {PassoBackup::FbkSincronizado, 2, nullptr},
    {PassoBackup::FbkRenomeado, 2, nullptr},
    {PassoBackup::Registrado, 1, nullptr},
};

const std::vector<Caso> kCasosCopia = {
    {PassoBackup::BancoTravado, 1, nullptr},
    {PassoBackup::CopiaTravadaGravada, 1, nullptr},
    {PassoBackup::BancoDestravado, 1, nullptr},
    {PassoBackup::CopiaCorrigida, 1, nullptr},
    {PassoBackup::ZipGravado, 1, nullptr},
};

const std::vector<Caso> kCasosRestauraFbk = {
    {kGbak, 1, "-c"},
    {PassoBackup::RestauracaoGbakTerminou, 1, nullptr},
    {PassoBackup::RestauracaoVerificada, 1, nullptr},
    {PassoBackup::NovoPronto, 1, nullptr},
    {PassoBackup::AnteriorPreservado, 1, nullptr},
    {PassoBackup::BancoTrocado, 1, nullptr},
};

const std::vector<Caso> kCasosRestauraZip = {
    {PassoBackup::ZipExtraido, 1, nullptr},
    {PassoBackup::BancoTrocado, 1, nullptr},               // DADOS replaced, XML not yet
    {PassoBackup::RestauracaoGbakTerminou, 2, nullptr},    // the XML database
    {PassoBackup::NovoPronto, 2, nullptr},
    {PassoBackup::AnteriorPreservado, 2, nullptr},
    {PassoBackup::BancoTrocado, 2, nullptr},
};

class MorteBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(controle());
    // gbak that, in the mode written to "modo", kills the run (its parent) once the real one has
    // started writing, and lets the real one finish as an orphan would.
    const fs::path script = controle() / "gbak";
    EscreveArquivo(script, "#!/bin/sh\nc='" + controle().string() +
                               "'\n"
                               "if [ -f \"$c/modo\" ] && [ \"$1\" = \"$(cat \"$c/modo\")\" ]; then\n"
                               "  rm -f \"$c/modo\"\n"
                               "  /usr/bin/gbak \"$@\" &\n"
                               "  g=$!\n"
                               "  while [ ! -s \"$3\" ] && kill -0 $g 2>/dev/null; do sleep 0.02; done\n"
                               "  kill -9 $PPID\n"
                               "  wait $g\n"
                               "  echo $? > \"$c/gbak-fim\"\n"
                               "  exit 0\n"
                               "fi\n"
                               "exec /usr/bin/gbak \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all);
    amb.Parametro("BackupGbakExec", script.string());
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
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return Fim::Morto;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Fim::Terminou;
    ADD_FAILURE() << "processo filho: status " << status << "\n" << LeArquivo(saida);
    return Fim::Falhou;
  }

  // Runs the route killed as the case says; a gbak left running by the dead run is waited for.
  // The rerun that follows takes the same `Verifica(c)`.
  static bool Verifica(const Caso& c) {
    return (c.gbakMata && std::string(c.gbakMata) == "-c") || c.passo == PassoBackup::VerificacaoRestaurada ||
           c.passo == PassoBackup::VerificacaoConcluida;
  }
  Fim Executa(Rota rota, const Caso& c) {
    std::error_code ec;
    fs::remove(controle() / "gbak-fim", ec);
    if (c.gbakMata) EscreveArquivo(controle() / "modo", c.gbakMata);
    const Fim fim = Filho(rota, c.gbakMata ? 0 : static_cast<int>(c.passo), c.vez, Verifica(c));
    if (c.gbakMata) {
      const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      while (fim == Fim::Morto && !fs::exists(controle() / "gbak-fim") && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(fs::exists(controle() / "gbak-fim")) << "gbak órfão não terminou";
      fs::remove(controle() / "modo", ec);
    }
    return fim;
  }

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
    Gbak(amb.bancos.conexaoDados(), fontes / "M1.FBK");
    Gbak(amb.bancos.conexaoXml(), fontes / "XML.FBK");
    amb.Sql("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES ('M2')");
    Gbak(amb.bancos.conexaoDados(), FbkRestauracao(raiz()));
    fs::create_directories(modelo());
    auto m = amb.Modulo();
    ASSERT_TRUE(m->ComandoRestauraBackup((fontes / "M1.FBK").string(), (modelo() / "DADOS.FDB").string()));
    ASSERT_TRUE(m->ComandoRestauraBackup((fontes / "XML.FBK").string(), (modelo() / "XML.FDB").string()));
    CriaZipTeste(ZipRestauracao(raiz()),
                 {{"DADOS.FBK", LeArquivo(FbkRestauracao(raiz()))}, {"XML.FBK", LeArquivo(fontes / "XML.FBK")}});
  }
  static void Gbak(const std::string& banco, const fs::path& fbk) {
    const auto r = ExecutaPrograma({"gbak", "-b", banco, fbk.string()},
                                   {"ISC_USER=SYSDBA", "ISC_PASSWORD=" + SenhaServidor()});
    if (r.codigo != 0) throw std::runtime_error(r.saida);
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
    for (const auto& c : *casos)
      if (!c.gbakMata) vistos.insert(static_cast<int>(c.passo));
  for (int p = 1; p <= backup::kUltimoPassoBackup; ++p) EXPECT_TRUE(vistos.count(p)) << "passo " << p;
}

}  // namespace
}  // namespace tolvik::teste
