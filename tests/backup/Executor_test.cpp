// The timer with every task type ([SERVICO_ARQUIVO] TodosOsTipos = 1): its ticks register today's
// backup entry and run it through the task table against the real gbak, and the entry is stamped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/ApoioBackup.h"
#include "platform/LacoServico.h"
#include "service/TolvikArquivo.h"

namespace tolvik::teste {
namespace {

using ::testing::HasSubstr;

TEST(ExecutorTodosOsTipos, TickRegistraEExecutaOBackupDoDia) {
  AmbienteBackup amb;
  amb.Configura(0, "[LOG]\nLogAtivo=1\n[SERVICO_ARQUIVO]\nTodosOsTipos=1\n");
  // Only the backup and the telephone check register entries here.
  for (const char* p : {"TarefaAtualizacaoSistemaVerificar", "TarefaFechamentoMensalVerificar",
                        "TarefaInventarioAnualVerificar", "TarefaWhatsappVerificar", "TarefaDFeVerificar",
                        "TarefaNotificacaoVerificar", "CheckTarefaBackupNuvem"})
    amb.Parametro(p, "0");
  platform::LacoServico laco;
  TTolvikArquivo svc{laco};
  bool iniciado = true;
  svc.ServiceStart(iniciado);
  ASSERT_TRUE(laco.TimerAtivo()) << amb.log();

  // One entry per tick, oldest first: the telephone check (registered for now; without a central
  // service it fails, and the retry throttle gives it three attempts this hour), then the backup
  // (registered a minute ahead).
  const auto pendente = [&] {
    return amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = 'cmdBackupExecutar' AND EXECUCAO IS NULL");
  };
  for (int tick = 0; tick < 6 && !(tick > 0 && pendente() == "0"); ++tick) {
    svc.SetHoraVerificacao(DataHoraZero);
    svc.SetHoraExecucao(DataHoraZero);
    svc.TimerExecucaoTimer();
  }
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = 'cmdBackupExecutar'"), "1");
  EXPECT_EQ(pendente(), "0") << amb.log();
  const std::string log = amb.log();
  EXPECT_THAT(log, HasSubstr("-ExecutaAgendamentoBackup = OK;"));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM SYSTEM_BACKUP"), "1");
  const std::filesystem::path arquivo = amb.Valor("SELECT PATH FROM SYSTEM_BACKUP");
  EXPECT_TRUE(std::filesystem::is_regular_file(arquivo)) << arquivo;
}

}  // namespace
}  // namespace tolvik::teste
