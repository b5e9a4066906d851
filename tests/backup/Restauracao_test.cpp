// Restores: a verified temporary database takes the target's place; faults leave the target alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "backup/ApoioBackup.h"
#include "backup/DataBackup.h"
#include "data/Firebird.h"

namespace tolvik::teste {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A backup of the fixture's DADOS, made by the engine's service manager outside the module, with a
// marker row.
fs::path FbkDeTeste(AmbienteBackup& amb, const std::string& marcador) {
  // The marker goes in before the backup, so it ends up inside the FBK. Called twice on the same
  // DADOS, the second backup holds both markers ("M1", then "M1,M2"), and Marcadores reads them
  // back after a restore.
  amb.Sql("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES (:R)", {{"R", TVariant(marcador)}});
  const fs::path fbk = amb.raiz() / "fbk" / (marcador + ".FBK");
  fs::create_directories(fbk.parent_path());
  BackupPeloServico(amb.bancos.conexaoDados(), fbk);
  return fbk;
}

// The file itself (a replaced database would be a new file).
std::uintmax_t Inode(const fs::path& p) {
  // A path that cannot be stat'ed leaves st zeroed, so Inode returns 0, which never equals a real
  // file's inode.
  struct stat st{};
  ::stat(p.c_str(), &st);
  // The same inode means the very same file is still in place. A database moved aside and replaced
  // by another gets a different inode, even if the content is equal.
  return st.st_ino;
}

// The test never creates "Restaurado", so this first restore has to make the target's folder
// itself, and there is no earlier database to move aside.
TEST(Restauracao, SubstituiODestinoGuardandoOAnteriorEOBackup) {
  AmbienteBackup amb;
  auto m = amb.Modulo();
  const fs::path fbk1 = FbkDeTeste(amb, "M1");
  const fs::path fbk2 = FbkDeTeste(amb, "M2");
  const fs::path destino = amb.raiz() / "Restaurado" / "DADOS.FDB";

  ASSERT_TRUE(m->ComandoRestauraBackup(fbk1.string(), destino.string()));
  EXPECT_EQ(Marcadores(destino), "M1");
  ASSERT_TRUE(m->ComandoRestauraBackup(fbk2.string(), destino.string()));
  // Getting "M1,M2" rather than "M1" shows that the target now holds fbk2's database.
  EXPECT_EQ(Marcadores(destino), "M1,M2");
  EXPECT_TRUE(fs::exists(fbk2)) << "the backup file stays";
  std::vector<fs::path> antigos;
  for (const auto& e : fs::directory_iterator(destino.parent_path()))
    if (e.path().extension() == ".old") antigos.push_back(e.path());
  // There is exactly one ".old" because only the second restore found a database at the target to
  // keep.
  ASSERT_EQ(antigos.size(), 1u);
  EXPECT_EQ(Marcadores(antigos[0]), "M1");
  // The kept file's name is the target's stem, a dot, exactly 14 digits, and ".old".
  EXPECT_THAT(antigos[0].filename().string(), ::testing::MatchesRegex("DADOS\\.[0-9]{14}\\.old"));
  EXPECT_THAT(amb.log(), HasSubstr("ComandoRestauraBackup.fbk = OK;"));
}

TEST(Restauracao, FalhasDeixamODestinoIntacto) {
  AmbienteBackup amb;
  auto m = amb.Modulo();
  const fs::path fbk = FbkDeTeste(amb, "M1");
  const fs::path destino = amb.raiz() / "Restaurado" / "DADOS.FDB";
  ASSERT_TRUE(m->ComandoRestauraBackup(fbk.string(), destino.string()));
  // This is the inode of the first restored database; every failure below must leave this very
  // file in place.
  const auto original = Inode(destino);

  const std::string completo = LeArquivo(fbk);
  const fs::path truncado = amb.raiz() / "fbk" / "truncado.FBK";
  // Half of a valid backup, so the file starts like one and ends early.
  EscreveArquivo(truncado, completo.substr(0, completo.size() / 2));
  const fs::path lixo = amb.raiz() / "fbk" / "lixo.FBK";
  EscreveArquivo(lixo, std::string(100000, 'z'));

  // Two bad files and one path that never exists; each must fail without touching the target.
  for (const auto& arquivo : {truncado, lixo, amb.raiz() / "fbk" / "ausente.FBK"}) {
    SCOPED_TRACE(arquivo.filename().string());
    EXPECT_FALSE(m->ComandoRestauraBackup(arquivo.string(), destino.string()));
    EXPECT_EQ(Inode(destino), original);
    EXPECT_EQ(Marcadores(destino), "M1");
  }
  // Another attachment to the target: refused before anything is written.
  {
    fb::ParametrosConexao p;
    p.banco = destino.string();
    // Holding this attachment open is what makes the restore below find the target in use by one
    // connection.
    auto outra = fb::Atachamento::Abre(p);
    EXPECT_FALSE(m->ComandoRestauraBackup(fbk.string(), destino.string()));
    EXPECT_THAT(amb.log(), HasSubstr("em uso por 1 conexão(ões); restauração recusada"));
    outra.Fecha();
  }
  EXPECT_EQ(Inode(destino), original);
    EXPECT_EQ(Marcadores(destino), "M1");
  // After four refused restores the folder holds only DADOS.FDB, with no ".old" and no temporary
  // database left by any attempt.
  for (const auto& e : fs::directory_iterator(destino.parent_path()))
    EXPECT_EQ(e.path().filename(), "DADOS.FDB") << "no leftover: " << e.path();
  EXPECT_THAT(amb.log(), HasSubstr("-Não foi possível restaurar o backup dos dados. " + truncado.string() + ";"));
  EXPECT_THAT(amb.log(), HasSubstr("-ArquivoFBK não encontrado;"));
}

TEST(Restauracao, GbakRestoreNuncaSobrescreve) {
  AmbienteBackup amb;
  auto m = amb.Modulo();
  const fs::path fbk = FbkDeTeste(amb, "M1");
  const fs::path destino = amb.raiz() / "existe.FDB";
  EscreveArquivo(destino, "não é banco");
  // GbakRestore on its own refuses a target path that already exists, even when it is no database,
  // and leaves its bytes as they were written.
  EXPECT_FALSE(m->GbakRestore(fbk.string(), destino.string()));
  EXPECT_EQ(LeArquivo(destino), "não é banco");
  EXPECT_THAT(amb.log(), HasSubstr(" jà existente;"));
}

TEST(Restauracao, DoZipSoAsEntradasEsperadas) {
  AmbienteBackup amb;
  auto m = amb.Modulo();
  const std::string fbk = LeArquivo(FbkDeTeste(amb, "M1"));
  const fs::path zips = amb.raiz() / "zips";
  fs::create_directories(zips);

  // Unexpected entries are not extracted anywhere.
  CriaZipTeste(zips / "hostil.zip", {{"DADOS.FBK", fbk}, {"../fora.txt", "x"}, {"sub/DADOS.FBK", "y"},
                                     {"leiame.txt", "z"}});
  const fs::path destino = amb.raiz() / "Base2";
  // The trailing "/" makes the target a folder, in which DADOS.FDB is created. The last flag is
  // off, so no XML backup is asked for.
  ASSERT_TRUE(m->ComandoRestauraBackup((zips / "hostil.zip").string(), destino.string() + "/", true, false));
  EXPECT_EQ(Marcadores(destino / "DADOS.FDB"), "M1");
  EXPECT_FALSE(fs::exists(destino / "fora.txt"));
  // "../fora.txt" joined to Base2 would land at the root as fora.txt, so both places are checked.
  EXPECT_FALSE(fs::exists(amb.raiz() / "fora.txt"));
  EXPECT_FALSE(fs::exists(destino / "leiame.txt"));
  EXPECT_FALSE(fs::exists(destino / "sub"));
  EXPECT_THAT(amb.log(), HasSubstr("=Entrada ignorada: ../fora.txt;"));
  // The extracted FBK and the temporary folder are gone, and only the restored database is left.
  for (const auto& e : fs::directory_iterator(destino))
    EXPECT_EQ(e.path().filename(), "DADOS.FDB") << "the temporary folder goes: " << e.path();
  EXPECT_TRUE(fs::exists(zips / "hostil.zip"));

  // One inner archive, as a mail attachment of a backup.
  CriaZipTeste(zips / "interno.zip", {{"DADOS.FBK", fbk}});
  // The outer archive's only entry is itself a zip holding DADOS.FBK, and the restore extracts
  // that one in turn.
  CriaZipTeste(zips / "externo.zip", {{"20240305.zip", LeArquivo(zips / "interno.zip")}});
  const fs::path destino3 = amb.raiz() / "Base3";
  ASSERT_TRUE(m->ComandoRestauraBackup((zips / "externo.zip").string(), destino3.string() + "/", true, false));
  EXPECT_EQ(Marcadores(destino3 / "DADOS.FDB"), "M1");
  EXPECT_THAT(amb.log(), HasSubstr("-Arquivo extraído também é ZIP, executa descompactação do mesmo;"));

  // Refused: two inner archives, no backup at all, not a zip, XML asked but missing, and a backup
  // that expands a thousand times (64 MiB of zeros in about 64 KiB): nothing of it is written.
  CriaZipTeste(zips / "dois.zip", {{"a.zip", "1"}, {"b.zip", "2"}});
  CriaZipTeste(zips / "bomba.zip", {{"DADOS.FBK", std::string(64u << 20, '\0')}});
  // Zeros compress so well that the archive stays under 1 MiB while its entry is 64 MiB; that
  // ratio is what the restore refuses.
  EXPECT_LT(fs::file_size(zips / "bomba.zip"), 1u << 20);
  EXPECT_FALSE(m->ComandoRestauraBackup((zips / "bomba.zip").string(), (amb.raiz() / "Base6").string() + "/", true,
                                        false));
  EXPECT_THAT(amb.log(), HasSubstr("Entrada DADOS.FBK excede a razão de compactação admitida"));
  // Base6 may exist, but it holds no regular file: nothing of the refused entry was written.
  for (const auto& e : fs::recursive_directory_iterator(amb.raiz() / "Base6")) EXPECT_FALSE(e.is_regular_file()) << e.path();
  CriaZipTeste(zips / "vazio.zip", {{"leiame.txt", "z"}});
  EscreveArquivo(zips / "texto.zip", "isto não é zip");
  // Two inner zips, only a text entry, and a file that is not a zip: none of them yields
  // DADOS.FDB.
  for (const char* nome : {"dois.zip", "vazio.zip", "texto.zip"}) {
    SCOPED_TRACE(nome);
    EXPECT_FALSE(m->ComandoRestauraBackup((zips / nome).string(), (amb.raiz() / "Base4").string() + "/", true, false));
    EXPECT_FALSE(fs::exists(amb.raiz() / "Base4" / "DADOS.FDB"));
  }
  // The last flag also asks for the XML backup, but interno.zip holds only DADOS.FBK, so the
  // restore fails.
  EXPECT_FALSE(m->ComandoRestauraBackup((zips / "interno.zip").string(), (amb.raiz() / "Base5").string() + "/", true,
                                        true));
  EXPECT_THAT(amb.log(), HasSubstr("-Não foi possível restaurar o arquivo de XML. "));
}

}  // namespace
}  // namespace tolvik::teste
