// The follow-ups of a backup: the mail with the archive and the copy to an external folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/ApoioBackup.h"
#include "host/ArquivosProduzidos.h"
#include "support/ServidorSmtp.h"

namespace tolvik::teste {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Backup row 3 points at the given archive. The tests use id 3, and id 4 has no row.
void Registro(AmbienteBackup& amb, const fs::path& arquivo) {
  amb.Sql("INSERT INTO SYSTEM_BACKUP (ID_BACKUP, PATH, CHECK_BASE, DATAHORA) VALUES (3, :P, 1, "
          "TIMESTAMP '05.03.2024 10:30:00')",
          {{"P", TVariant(arquivo.string())}});
}

void ContaDeEmail(AmbienteBackup& amb, const ServidorSmtp& smtp) {
  // The account points at the local test server's port, with SSL and TLS off.
  amb.Sql("INSERT INTO CONFIG_MAIL (ID_CONFIGMAIL, HOST, PORT, FROMMAIL, SET_SSL, SET_TLS, USARTHREAD) VALUES (1, "
          "'127.0.0.1', :P, 'loja@padaria.com.br', 0, 0, 0)",
          {{"P", TVariant(smtp.porta())}});
}

TEST(Seguimentos, EmailComOArquivoDoBackup) {
  AmbienteBackup amb;
  ServidorSmtp smtp(amb.raiz() / "smtp");
  ContaDeEmail(amb, smtp);
  amb.Sql("INSERT INTO PESSOA_EMAILS (ID_PESEMAIL, ID_PESSOA, EMAIL) VALUES (1, 1, 'dono@padaria.com.br')");
  const fs::path zip = amb.raiz() / "Bk" / "X.zip";
  CriaZipTeste(zip, {{"DADOS.FBK", "conteudo"}});
  ASSERT_TRUE(RegistraProduzido(zip.string()));  // as the backup run that made it does
  Registro(amb, zip);
  auto m = amb.Modulo();
  // With no BackupEmail setting yet, the recipient is person 1's address from PESSOA_EMAILS.
  ASSERT_TRUE(m->ComandoEnviaBackupEmail(3));
  const auto recebidos = smtp.recebidos();
  ASSERT_EQ(recebidos.size(), 1u);
  EXPECT_EQ(recebidos[0].para, std::vector<std::string>{"dono@padaria.com.br"});
  // The subject is built from the row's DATAHORA, formatted as day/month/year hour:minute,
  // followed by the company's name.
  EXPECT_EQ(recebidos[0].leitura["cabecalhos"]["subject"], "Backup 05/03/2024 10:30 - PADARIA E CONFEITARIA LTDA");
  ASSERT_EQ(recebidos[0].leitura["anexos"].size(), 1u);
  EXPECT_EQ(recebidos[0].leitura["anexos"][0]["nome"], "X.zip");
  // The attachment's size equals the file's, so it is sent whole.
  EXPECT_EQ(recebidos[0].leitura["anexos"][0]["tamanho"], fs::file_size(zip));
  EXPECT_THAT(amb.log(), HasSubstr("ComandoEnviaBackupEmail = OK;"));

  // The setting wins over the company's address; an invalid one fails before sending.
  amb.Parametro("BackupEmail", "sem-arroba");
  // A setting without "@" fails before any message is sent; the count at the end is still one.
  EXPECT_FALSE(m->ComandoEnviaBackupEmail(3));
  EXPECT_THAT(amb.log(), HasSubstr("-Email \"sem-arroba\" inválido;"));
  // A valid setting is put back, so the failures that follow come from the archive and not from
  // the address.
  amb.Parametro("BackupEmail", "contador@escritorio.com.br");
  // The archive is gone, or is not a regular file: no mail.
  fs::remove(zip);
  EXPECT_FALSE(m->ComandoEnviaBackupEmail(3));
  // A link in the archive's place is refused even though the file it points at exists.
  fs::create_symlink("/etc/passwd", zip);
  EXPECT_FALSE(m->ComandoEnviaBackupEmail(3));
  // Id 4 has no SYSTEM_BACKUP row.
  EXPECT_FALSE(m->ComandoEnviaBackupEmail(4));
  EXPECT_THAT(amb.log(), HasSubstr("-Backup não encontrado no registro;"));
  EXPECT_EQ(smtp.recebidos().size(), 1u);
}

TEST(Seguimentos, CopiaExternaNuncaSobrescreve) {
  AmbienteBackup amb;
  // The slash in the name would split the path, so the copy's folder uses "LOJA A-B" instead.
  amb.Sql("UPDATE PESSOAS SET XNOME = 'LOJA A/B' WHERE ID_PESSOA = 1");
  const fs::path zip = amb.raiz() / "Bk" / "X.zip";
  EscreveArquivo(zip, "arquivo do backup");
  ASSERT_TRUE(RegistraProduzido(zip.string()));
  Registro(amb, zip);
  const fs::path externo = amb.raiz() / "Externo";
  // The destination is the external folder, the name, "Backup", then the year, month and day of
  // DATAHORA, and finally the archive's name.
  const fs::path destino = externo / "LOJA A-B" / "Backup" / "2024" / "03" / "05" / "X.zip";
  // A copy cut short earlier left its temporary file: it does not block this one.
  EscreveArquivo(destino.parent_path() / ".X.zip.copia", "parcial");
  auto m = amb.Modulo();
  ASSERT_TRUE(m->ComandoGeraCopiaBackup(3, externo.string()));
  EXPECT_EQ(LeArquivo(destino), "arquivo do backup");
  // The copy is readable and writable by its owner only.
  EXPECT_EQ(Modo(destino), 0600u);
  // The leftover temporary file is gone once the copy is made.
  EXPECT_FALSE(fs::exists(destino.parent_path() / ".X.zip.copia"));
  EXPECT_THAT(amb.log(), HasSubstr("-DataBackup.ComandoGeraCopiaBackup = OK;"));

  EscreveArquivo(zip, "outro conteúdo");
  ASSERT_TRUE(RegistraProduzido(zip.string()));
  // The destination already exists, so the re-registered, changed archive is not copied over it,
  // and the first copy stays.
  EXPECT_FALSE(m->ComandoGeraCopiaBackup(3, externo.string()));
  EXPECT_EQ(LeArquivo(destino), "arquivo do backup");
  EXPECT_THAT(amb.log(), HasSubstr("-Não foi possível gerar cópia do arquivo \"" + zip.string() + "\" em \"" +
                                   destino.string() + "\";"));
  // A folder given with ".." parts fails as well.
  EXPECT_FALSE(m->ComandoGeraCopiaBackup(3, (externo / ".." / "..").string()));
  fs::remove(zip);
  // This is a fresh folder, so the failure comes from the removed archive, which the log names.
  EXPECT_FALSE(m->ComandoGeraCopiaBackup(3, (amb.raiz() / "Outro").string()));
  EXPECT_THAT(amb.log(), HasSubstr("-Arquivo " + zip.string() + " não encontrado;"));
}

// Any computer and user of the installation writes SYSTEM_BACKUP: its path is mailed or copied only
// when it names the archive a backup run of this computer made, unchanged since.
TEST(Seguimentos, SoOArquivoQueUmBackupDesteComputadorProduziu) {
  AmbienteBackup amb;
  ServidorSmtp smtp(amb.raiz() / "smtp");
  ContaDeEmail(amb, smtp);
  amb.Parametro("BackupEmail", "contador@escritorio.com.br");
  auto m = amb.Modulo();
  // A real backup run, which registers X.zip as produced by this computer.
  ASSERT_TRUE(m->ComandoExecutaBackup((amb.raiz() / "Bk").string(), "X", true, false, false, "", false, "", 1, false));
  const std::string id = amb.Valor("SELECT ID_BACKUP FROM SYSTEM_BACKUP");
  const fs::path zip = amb.raiz() / "Bk" / "X.zip";
  const fs::path segredo = amb.raiz() / "Config.ini";
  EscreveArquivo(segredo, "[DADOS]\nSenha=s3gr3d0\n");
  const fs::path link = amb.raiz() / "Bk" / "Y.zip";
  // A link to the real archive and a byte-for-byte copy of it; neither is the produced file.
  fs::create_symlink(zip, link);
  const fs::path copiaDoArquivo = amb.raiz() / "Bk" / "Z.zip";
  fs::copy_file(zip, copiaDoArquivo);
  auto aponta = [&](const fs::path& p) {
    amb.Sql("UPDATE SYSTEM_BACKUP SET PATH = :P", {{"P", TVariant(p.string())}});
  };
  int copias = 0;
  for (const fs::path& p : {segredo, link, copiaDoArquivo}) {
    SCOPED_TRACE(p.string());
    aponta(p);
    EXPECT_FALSE(m->ComandoEnviaBackupEmail(std::stoi(id)));
    // Each attempt copies into its own ExternoN folder, so any file left behind is found below.
    EXPECT_FALSE(m->ComandoGeraCopiaBackup(std::stoi(id), (amb.raiz() / ("Externo" + std::to_string(++copias))).string()));
  }
  EXPECT_TRUE(smtp.recebidos().empty());
  EXPECT_THAT(amb.log(), HasSubstr("-Arquivo " + segredo.string() + " não foi gerado por um backup deste computador;"));
  for (int i = 1; i <= copias; ++i) {
    std::error_code ec;
    // The error code lets a folder the refused copies never created end the walk without throwing.
    for (const auto& e : fs::recursive_directory_iterator(amb.raiz() / ("Externo" + std::to_string(i)), ec))
      EXPECT_FALSE(e.is_regular_file()) << e.path();
  }

  // The archive itself goes; once replaced under its name, it no longer does.
  aponta(zip);
  EXPECT_TRUE(m->ComandoEnviaBackupEmail(std::stoi(id))) << amb.log();
  EXPECT_TRUE(m->ComandoGeraCopiaBackup(std::stoi(id), (amb.raiz() / "Externo").string()));
  EXPECT_EQ(smtp.recebidos().size(), 1u);
  fs::remove(zip);
  // Same name and same bytes, but a new file: the archive no longer counts as the one the backup
  // produced.
  fs::copy_file(copiaDoArquivo, zip);
  EXPECT_FALSE(m->ComandoEnviaBackupEmail(std::stoi(id)));
  EXPECT_EQ(smtp.recebidos().size(), 1u);
}

}  // namespace
}  // namespace tolvik::teste
