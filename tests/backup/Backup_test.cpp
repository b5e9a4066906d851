// The backup run against the real gbak on the test's databases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/ApoioBackup.h"
#include "backup/DataBackup.h"
#include "backup/ZipBackup.h"

namespace tolvik::teste {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(Backup, ExecutaBackupGeraArquivoVerificadoRegistroEAgendamentos) {
  AmbienteBackup amb;
  auto m = amb.Modulo();
  const fs::path pasta = amb.raiz() / "Bk";
  ASSERT_TRUE(m->ComandoExecutaBackup(pasta.string(), "X", true, true, true, "/mnt/externo", true, "a@b.com", 12, true));

  const fs::path zip = pasta / "X.zip";
  ASSERT_TRUE(fs::exists(zip));
  EXPECT_EQ(EntradasZip(zip), (std::vector<std::string>{"DADOS.FBK", "XML.FBK"}));
  EXPECT_EQ(Modo(zip), 0600u);
  EXPECT_FALSE(fs::exists(pasta / "X")) << "the run's folder goes after packing";
  EXPECT_EQ(amb.Valor("SELECT PATH FROM SYSTEM_BACKUP"), zip.string());
  EXPECT_EQ(amb.Valor("SELECT CHECK_BASE FROM SYSTEM_BACKUP"), "1");
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO = 'BACKUP012'"), "1");
  const std::string id = amb.Valor("SELECT ID_BACKUP FROM SYSTEM_BACKUP");
  // With XML in the run no cloud upload is registered.
  EXPECT_EQ(amb.Agendamentos(), (std::vector<std::string>{"cmdBackupEnviarEmail|tagUnico|ID_BACKUP=" + id,
                                                          "cmdBackupGerarCopia|tagUnico|ID_BACKUP=" + id +
                                                              "|EXTCAMINHO=/mnt/externo"}));
  const std::string log = amb.log();
  EXPECT_THAT(log, HasSubstr("-Email = 1;"));
  EXPECT_THAT(log, HasSubstr("-Verifica: Restauração de teste;"));
  EXPECT_THAT(log, HasSubstr("-Verificação: tabelas restauradas = "));
  EXPECT_THAT(log, HasSubstr("MB/s;"));
  EXPECT_THAT(log, HasSubstr("-DataBackup.ComandoExecutaBackup = OK;"));
  EXPECT_EQ(log.find(SenhaPadraoBanco()), std::string::npos);

  // The archive holds a backup that restores.
  const fs::path destino = amb.raiz() / "Restaurado";
  ASSERT_TRUE(m->ComandoRestauraBackup(zip.string(), destino.string() + "/", true, true));
  EXPECT_GT(ContaTabelasBanco((destino / "DADOS.FDB").string(), "SYSDBA", ""), 10);
  EXPECT_NO_THROW(ContaTabelasBanco((destino / "XML.FDB").string(), "SYSDBA", ""));
}

TEST(Backup, NuvemSemXmlMarcadorComTresDigitosEArquivoAnteriorPreservado) {
  AmbienteBackup amb;
  auto m = amb.Modulo();
  const fs::path pasta = amb.raiz() / "Bk";
  EscreveArquivo(pasta / "X.zip", "anterior");
  EscreveArquivo(pasta / "X.old", "mais antigo");
  ASSERT_TRUE(m->ComandoExecutaBackup(pasta.string(), "X", true, false, false, "", false, "", 7, true));
  EXPECT_EQ(LeArquivo(pasta / "X.old"), "anterior");
  EXPECT_EQ(EntradasZip(pasta / "X.zip"), std::vector<std::string>{"DADOS.FBK"});
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO = 'BACKUP007'"), "1");
  const std::string id = amb.Valor("SELECT ID_BACKUP FROM SYSTEM_BACKUP");
  EXPECT_EQ(amb.Agendamentos(), std::vector<std::string>{"cmdBackupEnviarNuvem|tagUnico|ID_BACKUP=" + id});
}

TEST(Backup, NomeDaExecucaoVazioUsaDataHoraENomesInseguros) {
  AmbienteBackup amb;
  auto m = amb.Modulo();
  const fs::path pasta = amb.raiz() / "Bk";
  ASSERT_TRUE(m->ComandoExecutaBackup(pasta.string(), "", true, false, false, "", false, "", 1, false));
  const std::string path = amb.Valor("SELECT PATH FROM SYSTEM_BACKUP");
  EXPECT_EQ(fs::path(path).parent_path(), pasta);
  EXPECT_EQ(fs::path(path).stem().string().size(), 14u);  // yyyyMMddhhnnss

  for (const std::string nome : {"../fora", "a/b", ".."}) {
    SCOPED_TRACE(nome);
    EXPECT_FALSE(m->ComandoExecutaBackup(pasta.string(), nome, true, false, false, "", false, "", 1, false));
  }
  EXPECT_FALSE(m->ComandoExecutaBackup((pasta / ".." / "..").string(), "Y", true, false, false, "", false, "", 1, false));
  EXPECT_FALSE(fs::exists(amb.raiz() / "fora.zip"));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM SYSTEM_BACKUP"), "1");
}

TEST(Backup, FalhasDoGbakNaoContamEArquivoAntigoNaoVale) {
  struct Caso {
    const char* nome;
    std::string gbak;  // BackupGbakExec ("" keeps the real one)
    std::string banco; // database path given to gbak ("" keeps the real one)
    const char* linha;
  };
  AmbienteBackup base;
  const fs::path scripts = base.raiz() / "scripts";
  EscreveArquivo(scripts / "espera.sh", "#!/bin/sh\nread x\nsleep 60\n");
  EscreveArquivo(scripts / "corrompido.FDB", std::string(64 * 1024, 'x'));
  fs::permissions(scripts / "espera.sh", fs::perms::owner_all);
  // A backup that gbak writes but whose test restore fails.
  EscreveArquivo(scripts / "restauracao-falha.sh", "#!/bin/sh\n[ \"$1\" = \"-c\" ] && exit 1\nexec gbak \"$@\"\n");
  fs::permissions(scripts / "restauracao-falha.sh", fs::perms::owner_all);
  const std::vector<Caso> casos = {
      {"gbak ausente", "/nao/existe/gbak", "", "-Arquivo FBK = "},
      {"gbak esperando no prompt", (scripts / "espera.sh").string(), "", "interrompido pelo tempo limite"},
      {"banco corrompido", "", (scripts / "corrompido.FDB").string(), "GBak terminou com código"},
      {"verificação falha", (scripts / "restauracao-falha.sh").string(), "", "=Verificação do backup falhou ("},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    AmbienteBackup amb;
    if (!c.gbak.empty()) amb.Parametro("BackupGbakExec", c.gbak);
    auto m = amb.Modulo();
    m->LocaisGbak.clear();
    // Short only where gbak waits for ever: a real one may take longer on a loaded machine.
    m->TempoLimiteMs = c.gbak == (scripts / "espera.sh").string() ? 1500 : 120000;
    if (!c.banco.empty()) amb.xCon.Params.Set("Database", c.banco);
    const fs::path pasta = amb.raiz() / "Bk";
    EscreveArquivo(pasta / "X" / "DADOS.FBK", "backup antigo de outro dia");  // stale, must never count
    EscreveArquivo(pasta / "X" / "outro.txt", "de fora");
    EXPECT_FALSE(m->ComandoExecutaBackup(pasta.string(), "X", true, false, false, "", true, "", 1, true));
    // Neither counted nor lost: only a complete new backup would have replaced it.
    EXPECT_EQ(LeArquivo(pasta / "X" / "DADOS.FBK"), "backup antigo de outro dia");
    EXPECT_EQ(std::distance(fs::directory_iterator(pasta / "X"), fs::directory_iterator()), 2) << "no temporary left";
    EXPECT_TRUE(fs::exists(pasta / "X" / "outro.txt")) << "a folder the run did not create is not removed";
    EXPECT_FALSE(fs::exists(pasta / "X.zip"));
    EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM SYSTEM_BACKUP"), "0");
    EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO STARTING WITH 'BACKUP'"), "0");
    EXPECT_TRUE(amb.Agendamentos().empty());
    EXPECT_THAT(amb.log(), HasSubstr(c.linha));
  }
}

TEST(Backup, RegistroNaoGravadoFalhaSemAgendamentos) {
  AmbienteBackup amb;
  amb.Sql("ALTER TABLE SYSTEM_BACKUP ADD CONSTRAINT CHK_TESTE CHECK (CHECK_BASE = 0)");
  auto m = amb.Modulo();
  EXPECT_FALSE(m->ComandoExecutaBackup((amb.raiz() / "Bk").string(), "X", true, false, false, "", true, "", 1, true));
  EXPECT_THAT(amb.log(), HasSubstr("-Não foi possível gravar o registro de execução do backup;"));
  EXPECT_TRUE(amb.Agendamentos().empty());
}

TEST(Backup, CopiaDoBancoSobTravaDeBackupAbre) {
  AmbienteBackup amb;
  amb.Parametro("BackupGbak", "2");
  auto m = amb.Modulo();
  const fs::path pasta = amb.raiz() / "Bk";
  ASSERT_TRUE(m->ComandoExecutaBackup(pasta.string(), "C", true, false, false, "", false, "", 1, false));
  EXPECT_EQ(EntradasZip(pasta / "C.zip"), std::vector<std::string>{"DADOS.FDB"});
  EXPECT_THAT(amb.log(), HasSubstr("-Executa: ALTER DATABASE END BACKUP;"));
  // The live database left the backup-lock state; the copy opens as a normal database.
  EXPECT_EQ(amb.Valor("SELECT MON$BACKUP_STATE FROM MON$DATABASE"), "0");
  const fs::path extraido = amb.raiz() / "Extraido";
  fs::create_directories(extraido);
  std::vector<std::string> ignoradas;
  backup::ExtraiEntradas((pasta / "C.zip").string(), extraido.string(), [](const std::string&) { return true; },
                         ignoradas, 0);
  EXPECT_GT(ContaTabelasBanco((extraido / "DADOS.FDB").string(), "SYSDBA", ""), 10);
}

TEST(Backup, VolumesDoCompactador) {
  AmbienteBackup amb;
  amb.Parametro("BackupTpZip", "2");
  amb.Parametro("BackupAnexoTamanho", "64");
  // Enough data that does not compress for a few volumes.
  amb.Sql("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 6000) DO BEGIN "
          "INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES (UUID_TO_CHAR(GEN_UUID())); I = I + 1; END END");
  auto m = amb.Modulo();
  const fs::path pasta = amb.raiz() / "Bk";
  ASSERT_TRUE(m->ComandoExecutaBackup(pasta.string(), "V", true, false, false, "", false, "", 1, false));
  EXPECT_TRUE(fs::exists(pasta / "V.zip"));
  const int volumes = backup::ContaVolumes((pasta / "V.zip").string());
  EXPECT_GE(volumes, 2);
  EXPECT_LE(fs::file_size(pasta / "V.z01"), 64u * 1024u);
  EXPECT_EQ(Modo(pasta / "V.z01"), 0600u);
  EXPECT_FALSE(fs::exists(pasta / "V"));
  EXPECT_EQ(amb.Valor("SELECT PATH FROM SYSTEM_BACKUP"), (pasta / "V.zip").string());
  // Joined again by the archiver, the volumes hold the backup.
  const auto r = ExecutaPrograma({"zip", "-q", "-s", "0", (pasta / "V.zip").string(), "--out",
                                  (amb.raiz() / "junto.zip").string()});
  ASSERT_EQ(r.codigo, 0) << r.saida;
  EXPECT_EQ(EntradasZip(amb.raiz() / "junto.zip"), std::vector<std::string>{"DADOS.FBK"});
}

}  // namespace
}  // namespace tolvik::teste
