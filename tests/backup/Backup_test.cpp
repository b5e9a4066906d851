// The backup run through the engine's service manager on the test's databases, which the module's
// connections hold open on the engine's default mode.
#include <clocale>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/ApoioBackup.h"
#include "backup/DataBackup.h"
#include "backup/ZipBackup.h"
#include "host/DataHora.h"

namespace tolvik::teste {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(Backup, ExecutaBackupGeraArquivoVerificadoRegistroEAgendamentos) {
  AmbienteBackup amb;
  auto m = amb.Modulo();
  // The module's connections hold both databases open all along, as the service's do: with the
  // engine's default mode a second process could not open them.
  ASSERT_TRUE(amb.xCon.Connected() && amb.xXml.Connected() && amb.FConDADOS.Connected() && amb.FConXML.Connected());
  const fs::path pasta = amb.raiz() / "Bk";
  ASSERT_TRUE(m->ComandoExecutaBackup(pasta.string(), "X", true, true, true, "/mnt/externo", true, "a@b.com", 12, true));
  EXPECT_TRUE(amb.xCon.Connected() && amb.xXml.Connected());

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
  EXPECT_THAT(log, HasSubstr("-GBak: gbak:readied database " + amb.bancos.conexaoDados() + " for backup;"))
      << "the service's verbose lines";
  EXPECT_THAT(log, ::testing::Not(HasSubstr("ignorado"))) << "BackupGbakExec at its default";
  EXPECT_THAT(log, HasSubstr("-DataBackup.ComandoExecutaBackup = OK;"));
  EXPECT_EQ(log.find(SenhaPadraoBanco()), std::string::npos);

  // The archive holds a backup that restores, here with the connections still open, and with the
  // engine's own tool.
  const fs::path destino = amb.raiz() / "Restaurado";
  ASSERT_TRUE(m->ComandoRestauraBackup(zip.string(), destino.string() + "/", true, true));
  EXPECT_GT(ContaTabelasBanco((destino / "DADOS.FDB").string(), "SYSDBA", ""), 10);
  EXPECT_NO_THROW(ContaTabelasBanco((destino / "XML.FDB").string(), "SYSDBA", ""));
  const fs::path extraido = amb.raiz() / "Extraido";
  fs::create_directories(extraido);
  std::vector<std::string> ignoradas;
  backup::ExtraiEntradas(zip.string(), extraido.string(), [](const std::string&) { return true; }, ignoradas, 0);
  const auto r = ExecutaPrograma({"gbak", "-c", (extraido / "DADOS.FBK").string(), (extraido / "DADOS.FDB").string()});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  EXPECT_GT(ContaTabelasBanco((extraido / "DADOS.FDB").string(), "SYSDBA", ""), 10);
}

// The weekly runs are named after the day ("Terça"), and restores may go into any folder: names
// beyond ASCII reach the engine as they are, whatever the locale the process started with.
TEST(Backup, ExecucaoComNomeAcentuado) {
  std::setlocale(LC_CTYPE, "C");
  AmbienteBackup amb;
  auto m = amb.Modulo();
  const fs::path pasta = amb.raiz() / "Semana";
  ASSERT_TRUE(m->ComandoExecutaBackup(pasta.string(), "Terça", true, true, false, "", false, "", 1, false));
  EXPECT_EQ(EntradasZip(pasta / "Terça.zip"), (std::vector<std::string>{"DADOS.FBK", "XML.FBK"}));
  EXPECT_EQ(Modo(pasta / "Terça.zip"), 0600u);
  EXPECT_THAT(amb.log(), HasSubstr("-Verificação: tabelas restauradas = "));
  EXPECT_THAT(amb.log(), HasSubstr("-GBak: "));  // the engine wrote the file itself, with its lines
  const fs::path destino = amb.raiz() / "Restauração";
  ASSERT_TRUE(m->ComandoRestauraBackup((pasta / "Terça.zip").string(), destino.string() + "/", true, false));
  EXPECT_GT(ContaTabelasBanco((destino / "DADOS.FDB").string(), "SYSDBA", ""), 10);
}

TEST(Backup, BackupGbakExecNaoExecutaNadaEAvisa) {
  AmbienteBackup amb;
  const fs::path marca = amb.raiz() / "executado";
  const fs::path programa = amb.raiz() / "gbak-falso.sh";
  EscreveArquivo(programa, "#!/bin/sh\ntouch '" + marca.string() + "'\nexit 1\n");
  fs::permissions(programa, fs::perms::owner_all);
  amb.Parametro("BackupGbakExec", programa.string());
  auto m = amb.Modulo();
  ASSERT_TRUE(m->ComandoExecutaBackup((amb.raiz() / "Bk").string(), "X", true, false, false, "", false, "", 1, false));
  EXPECT_FALSE(fs::exists(marca)) << "a program named by the database ran";
  EXPECT_THAT(amb.log(), HasSubstr("=BackupGbakExec = " + programa.string() + " ignorado"));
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

TEST(Backup, FalhasDoServicoNaoContamEArquivoAntigoNaoVale) {
  struct Caso {
    const char* nome;
    std::int64_t limiteMs;  // TempoLimiteMs of the module
    std::string banco;      // database path given to the service ("" keeps the real one)
    bool verificacaoBloqueada;  // a file takes the name of the test restore's folder
    const char* linha;
  };
  AmbienteBackup base;
  const fs::path dados = base.raiz() / "dados";
  EscreveArquivo(dados / "corrompido.FDB", std::string(64 * 1024, 'x'));
  const std::vector<Caso> casos = {
      {"tempo limite", 1, "", false, "interrompido pelo tempo limite"},
      {"banco corrompido", 120000, (dados / "corrompido.FDB").string(), false, "=GBak terminou com erro;"},
      {"banco ausente", 120000, (dados / "ausente.FDB").string(), false, "=GBak terminou com erro;"},
      {"verificação falha", 120000, "", true, "=Verificação do backup falhou ("},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    AmbienteBackup amb;
    auto m = amb.Modulo();
    m->TempoLimiteMs = c.limiteMs;
    if (!c.banco.empty()) amb.xCon.Params.Set("Database", c.banco);
    const fs::path pasta = amb.raiz() / "Bk";
    EscreveArquivo(pasta / "X" / "DADOS.FBK", "backup antigo de outro dia");  // stale, must never count
    EscreveArquivo(pasta / "X" / "outro.txt", "de fora");
    EscreveArquivo(pasta / "X.zip", "anterior");
    EscreveArquivo(pasta / "X.old", "mais antigo");
    std::size_t esperados = 2;
    if (c.verificacaoBloqueada) {
      EscreveArquivo(pasta / "X" / ".verifica-DADOS", "");
      ++esperados;
    }
    EXPECT_FALSE(m->ComandoExecutaBackup(pasta.string(), "X", true, false, false, "", true, "", 1, true));
    // Neither counted nor lost: only a complete new backup would have replaced it.
    EXPECT_EQ(LeArquivo(pasta / "X" / "DADOS.FBK"), "backup antigo de outro dia");
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(pasta / "X"), fs::directory_iterator())),
              esperados)
        << "no temporary left";
    EXPECT_TRUE(fs::exists(pasta / "X" / "outro.txt")) << "a folder the run did not create is not removed";
    EXPECT_EQ(LeArquivo(pasta / "X.zip"), "anterior") << "a failed run keeps both generations";
    EXPECT_EQ(LeArquivo(pasta / "X.old"), "mais antigo");
    EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM SYSTEM_BACKUP"), "0");
    EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO STARTING WITH 'BACKUP'"), "0");
    EXPECT_TRUE(amb.Agendamentos().empty());
    EXPECT_THAT(amb.log(), HasSubstr(c.linha));
  }
}

// The folders below the configured one are the run's own: a link put in place of the run's folder
// or of a date folder is refused, never followed, and what it points at stays as it was.
TEST(Backup, LinkNoLugarDeUmaPastaDoBackupRecusado) {
  AmbienteBackup amb;
  auto m = amb.Modulo();
  const fs::path vitima = amb.raiz() / "Vitima";
  EscreveArquivo(vitima / "DADOS.FBK", "da vítima");
  const fs::path pasta = amb.raiz() / "Bk";
  fs::create_directories(pasta);
  fs::create_symlink(vitima, pasta / "X");
  EXPECT_FALSE(m->ComandoExecutaBackup(pasta.string(), "X", true, false, false, "", false, "", 1, false));
  EXPECT_THAT(amb.log(), HasSubstr("=Pasta do backup recusada: " + (pasta / "X").string() + " é um link;"));

  // The documents folder's date folders (an empty folder setting).
  const TDateTime hoje = Hoje();
  const fs::path ano = amb.raiz() / "Docs" / "PADARIA E CONFEITARIA LTDA" / "Backup" / FormataDataHora("yyyy", hoje);
  fs::create_directories(ano.parent_path());
  fs::create_symlink(vitima, ano);
  amb.Parametro("MatrizBancoUnico", "0");
  EXPECT_FALSE(m->ComandoExecutaBackup("", "X", true, false, false, "", false, "", 1, false));
  EXPECT_THAT(amb.log(), HasSubstr(" é um link;"));
  EXPECT_EQ(LeArquivo(vitima / "DADOS.FBK"), "da vítima");
  EXPECT_EQ(std::distance(fs::directory_iterator(vitima), fs::directory_iterator()), 1);
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM SYSTEM_BACKUP"), "0");

  // Real folders in their places: the run goes.
  fs::remove(pasta / "X");
  fs::remove(ano);
  EXPECT_TRUE(m->ComandoExecutaBackup(pasta.string(), "X", true, false, false, "", false, "", 1, false));
  EXPECT_TRUE(m->ComandoExecutaBackup("", "X", true, false, false, "", false, "", 2, false)) << amb.log();
  EXPECT_TRUE(fs::is_regular_file(ano / FormataDataHora("MM", hoje) / (FormataDataHora("dd", hoje) + "/X.zip")));
}

TEST(Backup, RegistroNaoGravadoFalhaSemAgendamentos) {
  AmbienteBackup amb;
  amb.Sql("ALTER TABLE SYSTEM_BACKUP ADD CONSTRAINT CHK_TESTE CHECK (CHECK_BASE = 0)");
  auto m = amb.Modulo();
  EXPECT_FALSE(m->ComandoExecutaBackup((amb.raiz() / "Bk").string(), "X", true, false, false, "", true, "", 1, true));
  EXPECT_THAT(amb.log(), HasSubstr("-Não foi possível gravar o registro de execução do backup;"));
  EXPECT_TRUE(amb.Agendamentos().empty());
  // No run marker without its row: the configuration's backup does not count as made.
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO = 'BACKUP001'"), "0");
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
