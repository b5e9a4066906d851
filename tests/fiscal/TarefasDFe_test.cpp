// The daily DFe distribution's verification: one entry a day on the central computer.
#include "fiscal/TarefasDFe.h"

#include <gtest/gtest.h>

#include <string>

#include "data/Sql.h"
#include "host/Utilitarios.h"
#include "support/AmbienteDados.h"

namespace tolvik {
namespace {

// The volume serial stored as PC_CODIGO is what ties this machine to the inserted row.
// VerificaTarefasDFe is then called twice, and the count query proves that only one daily row for
// today exists.
TEST(TarefasDFeTest, UmaEntradaDiariaNoComputadorCentral) {
  teste::AmbienteDados amb;
  const std::string volume = SerialVolume((amb.inst.app() / "").string());
  // Without a readable serial the machine cannot be matched to the row, so the test is skipped
  // rather than failed.
  if (volume.empty()) GTEST_SKIP() << "volume serial not readable here";
  // SERVIDOR = 1 marks this computer as the central one, and ID 5 is the equipment id the count
  // query below filters on.
  amb.Sql("INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP, SERVIDOR, PC_NOME, PC_CODIGO, PC_IPV4) VALUES (5, 1, "
          "'SERVIDOR', " + QuotedStr(volume) + ", '10.0.0.5')");
  amb.Conecta();
  TDataTarefa dm;
  ASSERT_TRUE(dm.PreparaModulo(amb.Conexoes()));
  amb.inst.limpaLog();
  EXPECT_TRUE(VerificaTarefasDFe(dm));
  // The second call must also succeed: it finds today's schedule, logs it as existing and adds no
  // row.
  EXPECT_TRUE(VerificaTarefasDFe(dm));
  const std::string log = amb.Log();
  for (const char* l : {": -Prepara: Modulo de operação;\r\n", ": -Tarefa: DFe diário;\r\n",
                        ": -Agendamento já existente;\r\n", ": -VerificaTarefasDFe = OK;\r\n"})
    EXPECT_NE(log.find(l), std::string::npos) << l << "\n" << log;
  EXPECT_NE(log.find(" (existente);"), std::string::npos);
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = 'cmdDFeDistribuicaoExecutar' AND "
                      "ID_EQUIPAMENTO = 5 AND TIPO = 'tagDiario' AND CAST(AGENDAMENTO AS DATE) = CURRENT_DATE"),
            "1");
  // UPDATE OR INSERT ... MATCHING keeps a single parameter row whether or not one existed. A value
  // of '0' switches the verification off.
  amb.Sql("UPDATE OR INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR, DESCRICAO) VALUES ('TarefaDFeVerificar', '0', "
          "'x') MATCHING (PARAMETRO)");
  amb.inst.limpaLog();
  // With verification off, the call returns false and only logs that the task is disabled.
  EXPECT_FALSE(VerificaTarefasDFe(dm));
  EXPECT_NE(amb.Log().find(": -Verificação da tarefa desativada;\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tolvik
