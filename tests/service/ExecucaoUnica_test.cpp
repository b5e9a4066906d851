#include <gtest/gtest.h>

#include <filesystem>

#include "host/Codificacao.h"
#include "host/DataHora.h"
#include "support/AmbienteDados.h"
#include "support/BancoTeste.h"
#include "support/Instalacao.h"

namespace tolvik {
namespace {

// The real program in a fresh installation: start, one tick, stop.
TEST(ExecucaoUnica, ProgramaRealFazUmCicloEGravaOLog) {
  teste::Instalacao inst;
  teste::CopiaBancos(inst.base());
  auto exe = inst.app() / "TolvikSvcArquivo";
  std::filesystem::copy_file(TOLVIK_EXE_PATH, exe);
  auto r = teste::ExecutaPrograma({exe.string(), "--once"});
  ASSERT_EQ(r.codigo, 0) << r.saida;

  // Config.ini is created beside the program with the database and the log switch.
  auto ini = teste::Instalacao::leArquivo(inst.app() / "Config.ini");
  EXPECT_NE(ini.find("Database=" + (inst.base() / "DADOS.FDB").string()), std::string::npos) << ini;
  EXPECT_NE(ini.find("LogAtivo=0"), std::string::npos) << ini;

  auto log = Win1252ParaUtf8(teste::Instalacao::leArquivo(inst.log() / ("TolvikSvcArquivo" + DataCompacta(Agora()) + ".log")));
  for (const char* l : {"TolvikArquivo.PreparaParametros;", "TolvikArquivo.DadosEquipamentoExecucao;",
                        "TolvikArquivo.TimerExecucaoTimer:", "TolvikArquivo.VerificaTarefasExecutar;",
                        "TolvikArquivo.ExecutaTarefa;", "TolvikArquivo.ServiceStop;"})
    EXPECT_NE(log.find(l), std::string::npos) << l << "\n" << log;
  // The first start's own lines never pass the closed log gate.
  EXPECT_EQ(log.find("TolvikArquivo.ServiceStart:"), std::string::npos);

  // The verification registered the day's file tasks and the execution run tried one of them.
  auto entradas = teste::ConsultaLinhas(inst.base() / "DADOS.FDB", "SELECT COUNT(*) FROM TAREFA_AGENDAMENTO;",
                                        teste::Acesso::Embutido);
  ASSERT_FALSE(entradas.empty());
  EXPECT_EQ(entradas[0], "7");
  auto tentativas = teste::ConsultaLinhas(inst.base() / "DADOS.FDB",
                                          "SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_EXECUCAO;", teste::Acesso::Embutido);
  ASSERT_FALSE(tentativas.empty());
  EXPECT_EQ(tentativas[0], "1");
}

// Without databases the start fails: --once says why on the terminal, runs no tick and exits 1.
// A log folder that cannot be written is reported there too.
TEST(ExecucaoUnica, FalhasAparecemNoTerminalESaidaDiferenteDeZero) {
  teste::Instalacao inst;
  auto exe = inst.app() / "TolvikSvcArquivo";
  std::filesystem::copy_file(TOLVIK_EXE_PATH, exe);
  auto r = teste::ExecutaPrograma({exe.string(), "--once"});
  EXPECT_EQ(r.codigo, 1) << r.saida;
  EXPECT_NE(r.saida.find("Parado sem conexão com os bancos de dados: "), std::string::npos) << r.saida;
  auto log = Win1252ParaUtf8(teste::Instalacao::leArquivo(inst.log() / ("TolvikSvcArquivo" + DataCompacta(Agora()) + ".log")));
  EXPECT_NE(log.find("-Não foi possível conectar aos bancos de dados: "), std::string::npos) << log;
  EXPECT_EQ(log.find("TimerExecucaoTimer"), std::string::npos) << log;

  // Log/ is a file: nothing can be logged, so the terminal is told.
  std::filesystem::remove_all(inst.log());
  inst.escreveArquivo(inst.log(), "");
  r = teste::ExecutaPrograma({exe.string(), "--once"});
  EXPECT_EQ(r.codigo, 1) << r.saida;
  EXPECT_NE(r.saida.find("Log não gravável: " + inst.log().string()), std::string::npos) << r.saida;
}

// Two processes on one database file through the embedded engine: while another process holds
// it, the program's start is refused cleanly (exit 1, the reason on the terminal); once released,
// the program runs, and the file validates clean.
TEST(ExecucaoUnica, BancoAbertoPorOutroProcessoRecusaSemCorromper) {
  teste::AmbienteDados amb(teste::Acesso::Embutido);
  amb.EscreveConfig("[LOG]\nLogAtivo=1\n");
  auto exe = amb.inst.app() / "TolvikSvcArquivo";
  std::filesystem::copy_file(TOLVIK_EXE_PATH, exe);
  amb.Conecta();
  auto r = teste::ExecutaPrograma({exe.string(), "--once"});
  EXPECT_EQ(r.codigo, 1) << r.saida;
  EXPECT_NE(r.saida.find("Parado sem conexão com os bancos de dados: "), std::string::npos) << r.saida;
  amb.Desconecta();
  r = teste::ExecutaPrograma({exe.string(), "--once"});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  for (const auto& banco : {amb.bancos.dados(), amb.bancos.xml()}) {
    auto v = teste::ExecutaPrograma({"gfix", "-v", "-full", "-user", "SYSDBA", banco.string()});
    EXPECT_EQ(v.codigo, 0) << v.saida;
    EXPECT_EQ(v.saida, "") << banco;
  }
}

}  // namespace
}  // namespace tolvik
