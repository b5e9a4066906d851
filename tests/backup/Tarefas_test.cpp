// The backup verification (CONFIG_BACKUP -> schedule entries) and the backup handler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>

#include "backup/ApoioBackup.h"
#include "backup/TarefasBackup.h"
#include "host/Pastas.h"
#include "host/Texto.h"
#include "tasks/DataTarefa.h"

namespace tolvik::teste {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono;

// Each schedule row becomes its TIPO plus its date and time, in id order, e.g. "tagMensal"
// followed by the day and 23:59.
std::vector<std::string> Entradas(AmbienteBackup& amb) {
  std::vector<std::string> r;
  for (const auto& l : amb.Sql("SELECT TIPO, AGENDAMENTO FROM TAREFA_AGENDAMENTO ORDER BY ID_AGENDAMENTO").linhas)
    r.push_back(l[0].AsString() + " " + FormataDataHora("dd/MM/yyyy hh:nn", l[1].AsDateTime()));
  return r;
}

// With no CONFIG_BACKUP row, only the daily entry is made. It uses the folder Backup/Semana/ under
// the user's documents and a file named after today's weekday, with data only and the cloud on.
TEST(TarefasBackup, SemConfiguracaoSoODiario) {
  AmbienteBackup amb;
  TDataTarefa t;
  ASSERT_TRUE(t.PreparaModulo(amb.Conexoes()));
  ASSERT_TRUE(VerificaTarefasBackup(t));
  const std::string log = amb.log();
  EXPECT_THAT(log, HasSubstr("-Nenhuma tarefa de backup mensal à ser registrada;"));
  EXPECT_THAT(log, HasSubstr("-Nenhuma tarefa de backup semanal à ser registrada;"));
  ASSERT_EQ(amb.Agendamentos(),
            std::vector<std::string>{"cmdBackupExecutar|tagDiario|CAMINHO=" + PastaUsuarioDocumentos() +
                                     "Backup/Semana/|ARQUIVO=" + DiaSemanaExtenso(Hoje()) +
                                     "|DADOS=1|XML=0|EXTERNO=0|EXTERNO_CAMINHO=|EMAIL=0|EMAIL_ENDERECO=|"
                                     "ID_CONFIGBACKUP=0|NUVEM=1"});
  // Once a day.
  ASSERT_TRUE(VerificaTarefasBackup(t));
  EXPECT_EQ(amb.Agendamentos().size(), 1u);
  EXPECT_THAT(amb.log(), HasSubstr(" (existente);"));
}

TEST(TarefasBackup, MensalESemanalDeHojeUmaVezCadaComEmpresaNoCaminho) {
  AmbienteBackup amb;
  // MatrizBancoUnico 0 puts the company's name into the daily path, and CheckTarefaBackupNuvem 0
  // turns NUVEM off in every entry.
  amb.Parametro("MatrizBancoUnico", "0");
  amb.Parametro("CheckTarefaBackupNuvem", "0");
  const TDateTime agora = Agora();
  const auto ymd = year_month_day{floor<days>(agora)};
  // c_encoding gives 0 for Sunday through 6 for Saturday; adding 1 gives the 1 to 7 numbering that
  // the weekly row below stores in DIA.
  const unsigned semana = weekday{floor<days>(agora)}.c_encoding() + 1;
  // A monthly row (TIPO 2) for today's day of the month at 23:59, so it is not yet past; it
  // includes XML and mail.
  amb.Sql("INSERT INTO CONFIG_BACKUP (ID_CONFIGBACKUP, TIPO, DIA, HORA, DADOS, XML, EMAIL, EXTERNO, EMAIL_ENDERECO, "
          "EXTERNO_CAMINHO) VALUES (4, 2, :D, '2359', 1, 1, 1, 0, 'a@b.com', '')",
          {{"D", TVariant(static_cast<int>(unsigned(ymd.day())))}});
  // A weekly row (TIPO 1) for today's weekday, with a copy to an external folder and no XML or
  // mail.
  amb.Sql("INSERT INTO CONFIG_BACKUP (ID_CONFIGBACKUP, TIPO, DIA, HORA, DADOS, XML, EMAIL, EXTERNO, EMAIL_ENDERECO, "
          "EXTERNO_CAMINHO) VALUES (5, 1, :D, '2359', 1, 0, 0, 1, '', '/mnt/ext')",
          {{"D", TVariant(static_cast<int>(semana))}});
  TDataTarefa t;
  ASSERT_TRUE(t.PreparaModulo(amb.Conexoes()));
  ASSERT_TRUE(VerificaTarefasBackup(t));
  const std::string hoje = FormataDataHora("dd/MM/yyyy", agora);
  const auto entradas = Entradas(amb);
  // Monthly, weekly and daily entries, in that order.
  ASSERT_EQ(entradas.size(), 3u);
  EXPECT_EQ(entradas[0], "tagMensal " + hoje + " 23:59");
  // The weekly row is registered as tagUnico, for today only.
  EXPECT_EQ(entradas[1], "tagUnico " + hoje + " 23:59");
  const auto ag = amb.Agendamentos();
  EXPECT_EQ(ag[0], "cmdBackupExecutar|tagMensal|CAMINHO=|ARQUIVO=|DADOS=1|XML=1|EXTERNO=0|EXTERNO_CAMINHO=|EMAIL=1|"
                   "EMAIL_ENDERECO=a@b.com|ID_CONFIGBACKUP=4|NUVEM=0");
  EXPECT_EQ(ag[1], "cmdBackupExecutar|tagUnico|CAMINHO=|ARQUIVO=|DADOS=1|XML=0|EXTERNO=1|EXTERNO_CAMINHO=/mnt/ext|"
                   "EMAIL=0|EMAIL_ENDERECO=|ID_CONFIGBACKUP=5|NUVEM=0");
  EXPECT_THAT(ag[2], HasSubstr("CAMINHO=" + PastaUsuarioDocumentos() + "PADARIA E CONFEITARIA LTDA/Backup/Semana/"));
  // A second run finds all three entries and adds none.
  ASSERT_TRUE(VerificaTarefasBackup(t));
  EXPECT_EQ(Entradas(amb).size(), 3u);
  EXPECT_THAT(amb.log(), HasSubstr("-Mensal: " + hoje + " às 23:59 (existente);"));
}

// A time already past today is not registered, one still ahead is; times compare as times (at
// 10:05 a 09:00 configuration has passed, which a text of hour and unpadded minute, "105", hid).
TEST(TarefasBackup, HoraJaPassadaHojeNaoRegistra) {
  AmbienteBackup amb;
  amb.Parametro("CheckTarefaBackupNuvem", "0");
  const TDateTime agora = Agora();
  // The time of day, in whole minutes.
  const auto hm = hh_mm_ss{floor<minutes>(agora - floor<days>(agora))};
  // In the first two minutes of the day, the minute before would be -1 or midnight itself, so the
  // test is skipped.
  if (hm.hours().count() == 0 && hm.minutes().count() < 2) GTEST_SKIP() << "perto da meia-noite";
  const int minutoAntes = static_cast<int>(hm.hours().count() * 60 + hm.minutes().count()) - 1;
  // At 10:05, minutoAntes is 604 and passada is "1004"; the minute is padded so the text compares
  // as a time.
  const std::string passada = fmt::format("{:02}{:02}", minutoAntes / 60, minutoAntes % 60);
  const unsigned semana = weekday{floor<days>(agora)}.c_encoding() + 1;
  // Row 6 is set to the minute just past and row 7 to 23:59; both are weekly rows for today.
  for (const auto& [id, hora] : {std::pair{6, passada}, std::pair{7, std::string("2359")}})
    amb.Sql("INSERT INTO CONFIG_BACKUP (ID_CONFIGBACKUP, TIPO, DIA, HORA, DADOS, XML, EMAIL, EXTERNO, "
            "EMAIL_ENDERECO, EXTERNO_CAMINHO) VALUES (:ID, 1, :D, :H, 1, 0, 0, 0, '', '')",
            {{"ID", TVariant(id)}, {"D", TVariant(static_cast<int>(semana))}, {"H", TVariant(hora)}});
  TDataTarefa t;
  ASSERT_TRUE(t.PreparaModulo(amb.Conexoes()));
  ASSERT_TRUE(VerificaTarefasBackup(t));
  const auto ag = amb.Agendamentos();
  // The weekly entry one minute in the past is left out.
  ASSERT_EQ(ag.size(), 2u) << passada;  // the 23:59 weekly entry and the daily one
  EXPECT_THAT(ag[0], HasSubstr("|ID_CONFIGBACKUP=7|"));
}

TEST(TarefasBackup, RecusasEConfiguracaoInvalida) {
  {
    AmbienteBackup amb;
    // BackupModo 0 refuses the whole check: it returns false and makes no entry, not even the
    // daily one.
    amb.Parametro("BackupModo", "0");
    TDataTarefa t;
    ASSERT_TRUE(t.PreparaModulo(amb.Conexoes()));
    EXPECT_FALSE(VerificaTarefasBackup(t));
    EXPECT_THAT(amb.log(), HasSubstr("-Backup automático desativado;"));
    EXPECT_TRUE(amb.Agendamentos().empty());
  }
  {
    AmbienteBackup amb;
    // Minute 99 makes "2399" invalid. The UPDATE sets DIA to today, so this row is due and its
    // hour gets parsed.
    amb.Sql("INSERT INTO CONFIG_BACKUP (ID_CONFIGBACKUP, TIPO, DIA, HORA) VALUES (1, 2, 31, '2399')");
    amb.Sql("UPDATE CONFIG_BACKUP SET DIA = EXTRACT(DAY FROM CURRENT_DATE)");
    TDataTarefa t;
    ASSERT_TRUE(t.PreparaModulo(amb.Conexoes()));
    EXPECT_FALSE(VerificaTarefasBackup(t));
    EXPECT_THAT(amb.log(), HasSubstr("-Erro = Hora inválida: '2399';"));
  }
}

TEST(TarefasBackup, ExecucaoDaNuvemSemNadaAEnviarCarimba) {
  AmbienteBackup amb;
  TDataTarefa t;
  ASSERT_TRUE(t.PreparaModulo(amb.Conexoes()));
  std::int32_t id = 0;
  ASSERT_TRUE(t.RegistraAgendamento(id, 0, ttaBackup, tagUnico,
                                    cmdBackupEnviarNuvem, Agora()));
  TTarefa tarefa;
  tarefa.Agendamento.Id = id;
  tarefa.Agendamento.Comando = cmdBackupEnviarNuvem;
  // A cloud entry with nothing to send still counts as run, and EXECUCAO is stamped.
  EXPECT_TRUE(ExecutaAgendamentoBackup(t, tarefa));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE EXECUCAO IS NOT NULL"), "1");
  tarefa.Agendamento.Comando = cmdBackupEnviarAviso;
  // An unhandled command is not run, yet both attempts leave a row in TAREFA_AGENDAMENTO_EXECUCAO.
  EXPECT_FALSE(ExecutaAgendamentoBackup(t, tarefa));
  EXPECT_THAT(amb.log(), HasSubstr("=Comando não configurado. Tarefa não executada;"));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_EXECUCAO"), "2");
}

// A cloud entry whose upload by identifier fails stops before the upload by file: one attempt,
// still pending.
TEST(TarefasBackup, NuvemPorIdentificadorFalhaSemTentarOArquivo) {
  AmbienteBackup amb;
  TDataTarefa t;
  ASSERT_TRUE(t.PreparaModulo(amb.Conexoes()));
  std::int32_t id = 0;
  ASSERT_TRUE(t.RegistraAgendamento(id, 0, ttaBackup, tagUnico, cmdBackupEnviarNuvem, Agora()));
  TTarefa tarefa;
  tarefa.Agendamento.Id = id;
  tarefa.Agendamento.Comando = cmdBackupEnviarNuvem;
  TParametro idBackup, arquivo;
  idBackup.Nome = "ID_BACKUP";
  // No SYSTEM_BACKUP row has this id, so the upload by identifier fails.
  idBackup.vInteger = 4242;
  arquivo.Nome = "ARQUIVO";
  arquivo.vString = (amb.raiz() / "backup.zip").string();
  tarefa.Agendamento.AdicionaParametro(idBackup);
  tarefa.Agendamento.AdicionaParametro(arquivo);
  EXPECT_FALSE(ExecutaAgendamentoBackup(t, tarefa));
  const std::string log = amb.log();
  EXPECT_THAT(log, HasSubstr("-Backup não encontrado no registro;"));
  // The upload by file would log the ARQUIVO path; its absence shows it was never tried.
  EXPECT_THAT(log, ::testing::Not(HasSubstr("-Arquivo = " + arquivo.vString + ";")));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_EXECUCAO"), "1");
  // EXECUCAO stays null, so the entry is still pending for a later run.
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE EXECUCAO IS NULL"), "1");
}

// A zip restore entry: only 1 means true for "DADOS" and "XML".
TEST(TarefasBackup, RestauracaoZipSoUmEhVerdadeiro) {
  AmbienteBackup amb;
  TDataTarefa t;
  ASSERT_TRUE(t.PreparaModulo(amb.Conexoes()));
  std::int32_t id = 0;
  ASSERT_TRUE(t.RegistraAgendamento(id, 0, ttaBackup, tagUnico, cmdBackupRestaurarZip, Agora()));
  TTarefa tarefa;
  tarefa.Agendamento.Id = id;
  tarefa.Agendamento.Comando = cmdBackupRestaurarZip;
  TParametro zip, dados, xml;
  zip.Nome = "ARQUIVOZIP";
  zip.vString = (amb.raiz() / "inexistente.zip").string();
  dados.Nome = "DADOS";
  // 2 is not 1, so DADOS reads as false ("FDados = Não") while XML=1 reads as true; the missing
  // zip then makes the run fail.
  dados.vInteger = 2;
  xml.Nome = "XML";
  xml.vInteger = 1;
  for (const auto& p : {zip, dados, xml}) tarefa.Agendamento.AdicionaParametro(p);
  EXPECT_FALSE(ExecutaAgendamentoBackup(t, tarefa));
  EXPECT_THAT(amb.log(), HasSubstr("-FDados = Não;"));
  EXPECT_THAT(amb.log(), HasSubstr("-FXml = Sim;"));
}

}  // namespace
}  // namespace tolvik::teste
