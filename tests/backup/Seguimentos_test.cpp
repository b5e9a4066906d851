// The follow-ups of a backup: the mail with the archive and the copy to an external folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/ApoioBackup.h"
#include "support/ServidorSmtp.h"

namespace tolvik::teste {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

void Registro(AmbienteBackup& amb, const fs::path& arquivo) {
  amb.Sql("INSERT INTO SYSTEM_BACKUP (ID_BACKUP, PATH, CHECK_BASE, DATAHORA) VALUES (3, :P, 1, "
          "TIMESTAMP '05.03.2024 10:30:00')",
          {{"P", TVariant(arquivo.string())}});
}

TEST(Seguimentos, EmailComOArquivoDoBackup) {
  AmbienteBackup amb;
  ServidorSmtp smtp(amb.raiz() / "smtp");
  amb.Sql("INSERT INTO CONFIG_MAIL (ID_CONFIGMAIL, HOST, PORT, FROMMAIL, SET_SSL, SET_TLS, USARTHREAD) VALUES (1, "
          "'127.0.0.1', :P, 'loja@padaria.com.br', 0, 0, 0)",
          {{"P", TVariant(smtp.porta())}});
  amb.Sql("INSERT INTO PESSOA_EMAILS (ID_PESEMAIL, ID_PESSOA, EMAIL) VALUES (1, 1, 'dono@padaria.com.br')");
  const fs::path zip = amb.raiz() / "Bk" / "X.zip";
  CriaZipTeste(zip, {{"DADOS.FBK", "conteudo"}});
  Registro(amb, zip);
  auto m = amb.Modulo();
  ASSERT_TRUE(m->ComandoEnviaBackupEmail(3));
  const auto recebidos = smtp.recebidos();
  ASSERT_EQ(recebidos.size(), 1u);
  EXPECT_EQ(recebidos[0].para, std::vector<std::string>{"dono@padaria.com.br"});
  EXPECT_EQ(recebidos[0].leitura["cabecalhos"]["subject"], "Backup 05/03/2024 10:30 - PADARIA E CONFEITARIA LTDA");
  ASSERT_EQ(recebidos[0].leitura["anexos"].size(), 1u);
  EXPECT_EQ(recebidos[0].leitura["anexos"][0]["nome"], "X.zip");
  EXPECT_EQ(recebidos[0].leitura["anexos"][0]["tamanho"], fs::file_size(zip));
  EXPECT_THAT(amb.log(), HasSubstr("ComandoEnviaBackupEmail = OK;"));

  // The setting wins over the company's address; an invalid one fails before sending.
  amb.Parametro("BackupEmail", "sem-arroba");
  EXPECT_FALSE(m->ComandoEnviaBackupEmail(3));
  EXPECT_THAT(amb.log(), HasSubstr("-Email \"sem-arroba\" inválido;"));
  amb.Parametro("BackupEmail", "contador@escritorio.com.br");
  // The archive is gone, or is not a regular file: no mail.
  fs::remove(zip);
  EXPECT_FALSE(m->ComandoEnviaBackupEmail(3));
  fs::create_symlink("/etc/passwd", zip);
  EXPECT_FALSE(m->ComandoEnviaBackupEmail(3));
  EXPECT_FALSE(m->ComandoEnviaBackupEmail(4));
  EXPECT_THAT(amb.log(), HasSubstr("-Backup não encontrado no registro;"));
  EXPECT_EQ(smtp.recebidos().size(), 1u);
}

TEST(Seguimentos, CopiaExternaNuncaSobrescreve) {
  AmbienteBackup amb;
  amb.Sql("UPDATE PESSOAS SET XNOME = 'LOJA A/B' WHERE ID_PESSOA = 1");
  const fs::path zip = amb.raiz() / "Bk" / "X.zip";
  EscreveArquivo(zip, "arquivo do backup");
  Registro(amb, zip);
  const fs::path externo = amb.raiz() / "Externo";
  const fs::path destino = externo / "LOJA A-B" / "Backup" / "2024" / "03" / "05" / "X.zip";
  // A copy cut short earlier left its temporary file: it does not block this one.
  EscreveArquivo(destino.parent_path() / ".X.zip.copia", "parcial");
  auto m = amb.Modulo();
  ASSERT_TRUE(m->ComandoGeraCopiaBackup(3, externo.string()));
  EXPECT_EQ(LeArquivo(destino), "arquivo do backup");
  EXPECT_EQ(Modo(destino), 0600u);
  EXPECT_FALSE(fs::exists(destino.parent_path() / ".X.zip.copia"));
  EXPECT_THAT(amb.log(), HasSubstr("-DataBackup.ComandoGeraCopiaBackup = OK;"));

  EscreveArquivo(zip, "outro conteúdo");
  EXPECT_FALSE(m->ComandoGeraCopiaBackup(3, externo.string()));
  EXPECT_EQ(LeArquivo(destino), "arquivo do backup");
  EXPECT_THAT(amb.log(), HasSubstr("-Não foi possível gerar cópia do arquivo \"" + zip.string() + "\" em \"" +
                                   destino.string() + "\";"));
  EXPECT_FALSE(m->ComandoGeraCopiaBackup(3, (externo / ".." / "..").string()));
  fs::remove(zip);
  EXPECT_FALSE(m->ComandoGeraCopiaBackup(3, (amb.raiz() / "Outro").string()));
  EXPECT_THAT(amb.log(), HasSubstr("-Arquivo " + zip.string() + " não encontrado;"));
}

}  // namespace
}  // namespace tolvik::teste
