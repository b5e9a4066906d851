#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "host/Codificacao.h"
#include "host/DataHora.h"
#include "platform/Processos.h"
#include "support/BancoTeste.h"
#include "support/Instalacao.h"

namespace tolvik {
namespace {

// --pause, --continue and --stop reach a running instance (run under a name of its own, so no
// other test's program is disturbed).
TEST(ControleServico, PausaContinuaEParaAInstanciaEmExecucao) {
  const std::string nome = "TolvikSvcControle";
  teste::Instalacao inst(nome);
  teste::CopiaBancos(inst.base());
  auto exe = inst.app() / nome;
  std::filesystem::copy_file(TOLVIK_EXE_PATH, exe);
  inst.escreveArquivo(inst.app() / "Config.ini", "[DADOS]\nDatabase=" + (inst.base() / "DADOS.FDB").string() +
                                                     "\n[XML]\nDatabase=" + (inst.base() / "XML.FDB").string() +
                                                     "\n[LOG]\nLogAtivo=1\n");
  // Whatever happens below, the instance does not outlive the test.
  struct Encerra {
    std::string nome;
    ~Encerra() { platform::SolicitaFechamento(nome); }
  } encerra{nome};

  auto r = platform::ExecutaPrograma(exe.string(), {"--foreground"}, inst.app().string(), false);
  ASSERT_TRUE(r.Iniciado) << r.Erro;
  auto log = [&] {
    return Win1252ParaUtf8(teste::Instalacao::leArquivo(inst.log() / (nome + DataCompacta(Agora()) + ".log")));
  };
  auto espera = [&](const std::function<bool()>& cond) {
    for (int i = 0; i < 200 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return cond();
  };
  ASSERT_TRUE(espera([&] { return log().find("TolvikArquivo.ServiceStart;") != std::string::npos; })) << log();

  for (const char* pedido : {"--pause", "--continue"}) {
    auto p = teste::ExecutaPrograma({exe.string(), pedido});
    EXPECT_EQ(p.codigo, 0) << pedido << ": " << p.saida;
  }
  auto p = teste::ExecutaPrograma({exe.string(), "--stop"});
  EXPECT_EQ(p.codigo, 0) << p.saida;
  EXPECT_TRUE(espera([&] { return platform::ProcessosDoExecutavel(nome).empty(); }));
  EXPECT_NE(log().find("TolvikArquivo.ServiceStop;"), std::string::npos) << log();

  // Nothing left to talk to.
  auto nenhum = teste::ExecutaPrograma({exe.string(), "--stop"});
  EXPECT_EQ(nenhum.codigo, 1);
  EXPECT_NE(nenhum.saida.find("Nenhuma instância"), std::string::npos);
}

TEST(ControleServico, AjudaVersaoEOpcaoDesconhecida) {
  struct Caso { std::vector<std::string> args; int codigo; const char* texto; } casos[] = {
      {{"--help"}, 0, "--once"},
      {{"--version"}, 0, "TolvikSvcArquivo "},
      {{"--desconhecida"}, 2, "Opção desconhecida"},
  };
  for (const auto& c : casos) {
    std::vector<std::string> argv{TOLVIK_EXE_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = teste::ExecutaPrograma(argv);
    EXPECT_EQ(r.codigo, c.codigo) << c.args[0];
    EXPECT_NE(r.saida.find(c.texto), std::string::npos) << r.saida;
  }
}

}  // namespace
}  // namespace tolvik
