// The log cleanup handler: runs the cleanup, stamps the entry and records the attempt.
#include "files/TarefasLog.h"

#include <gtest/gtest.h>

#include <string>

#include "support/AmbienteDados.h"

namespace tolvik {
namespace {

TEST(TarefasLogTest, LimpezaExecutadaEMarcada) {
  teste::AmbienteDados amb;
  amb.Conecta();
  TDataTarefa dm;
  // The module has to be prepared on the test connections before a schedule can be registered. The
  // registration writes the new schedule's key into `id`, and the task carries that key so the
  // handler stamps that same row.
  ASSERT_TRUE(dm.PreparaModulo(amb.Conexoes()));
  std::int32_t id = 0;
  ASSERT_TRUE(dm.RegistraAgendamento(id, 1, ttaDepLog, tagUnico, cmdArquivoLimparLog, Agora()));
  TTarefa t;
  t.TpTarefa = ttaDepLog;
  t.Agendamento.Id = id;
  t.Agendamento.Comando = cmdArquivoLimparLog;
  t.Agendamento.Agendamento = Agora();
  // The log is cleared after setup, so the searches below only see lines that the handler wrote.
  amb.inst.limpaLog();
  EXPECT_TRUE(ExecutaAgendamentoLog(dm, t));
  const std::string log = amb.Log();
  EXPECT_NE(log.find(": -Comando =cmdArquivoLimparLog;\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(": DataArquivo.ComandoExecutaLimpezaLog;\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(": -ExecutaAgendamentoLog = OK;\r\n"), std::string::npos) << log;
  // The schedule counts as run once EXECUCAO is filled in, and exactly one execution row records
  // the attempt.
  EXPECT_EQ(amb.Valor("SELECT IIF(EXECUCAO IS NULL, 'pendente', 'executada') FROM TAREFA_AGENDAMENTO"), "executada");
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_EXECUCAO"), "1");
}

}  // namespace
}  // namespace tolvik
