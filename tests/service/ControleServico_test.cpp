#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "host/Codificacao.h"
#include "host/DataHora.h"
#include "platform/Instancia.h"
#include "platform/Processos.h"
#include "support/BancoTeste.h"
#include "support/Instalacao.h"

namespace tolvik {
namespace {

// A running copy of the program in an installation of its own (under a name of its own, so no
// other test's program is disturbed).
class InstanciaTeste {
 public:
  static constexpr const char* kNome = "TolvikSvcControle";
  InstanciaTeste() {
    teste::CopiaBancos(inst.base());
    std::filesystem::copy_file(TOLVIK_EXE_PATH, exe());
    inst.escreveArquivo(inst.app() / "Config.ini", "[DADOS]\nDatabase=" + (inst.base() / "DADOS.FDB").string() +
                                                       "\n[XML]\nDatabase=" + (inst.base() / "XML.FDB").string() +
                                                       "\n[LOG]\nLogAtivo=1\n");
  }
  std::filesystem::path exe() const { return inst.app() / kNome; }
  std::string log() const {
    return Win1252ParaUtf8(teste::Instalacao::leArquivo(inst.log() / (std::string(kNome) + DataCompacta(Agora()) + ".log")));
  }
  // The PID in the lock file of the program folder (0: none runs).
  std::int64_t Pid() const {
    std::string erro;
    return platform::ProcessoDaTrava((inst.app() / (std::string(kNome) + ".lock")).string(), exe().string(), erro);
  }
  bool Inicia() {
    if (!platform::ExecutaPrograma(exe().string(), {"--foreground"}, inst.app().string(), false).Iniciado) return false;
    return Espera([&] { return log().find("TolvikArquivo.ServiceStart;") != std::string::npos && Pid() > 0; });
  }
  teste::ResultadoProcesso Pedido(const char* opcao) const { return teste::ExecutaPrograma({exe().string(), opcao}); }
  static bool Espera(const std::function<bool()>& cond) {
    for (int i = 0; i < 400 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return cond();
  }

  teste::Instalacao inst{kNome};
};

// Two installations on one machine: the requests of each program folder reach only its own
// instance, and a second instance in the same folder refuses to start.
TEST(ControleServico, PedidosSoAlcancamAInstanciaDaPropriaPasta) {
  // Whatever happens below, the instances do not outlive the test.
  struct Encerra {
    ~Encerra() { platform::SolicitaFechamento(InstanciaTeste::kNome); }
  } encerra;
  InstanciaTeste a, b;
  ASSERT_TRUE(a.Inicia()) << a.log();
  ASSERT_TRUE(b.Inicia()) << b.log();
  const std::int64_t pidB = b.Pid();

  for (const char* pedido : {"--pause", "--continue"}) {
    auto p = a.Pedido(pedido);
    EXPECT_EQ(p.codigo, 0) << pedido << ": " << p.saida;
  }
  auto p = a.Pedido("--stop");
  EXPECT_EQ(p.codigo, 0) << p.saida;
  EXPECT_TRUE(InstanciaTeste::Espera([&] { return a.Pid() == 0; }));
  EXPECT_NE(a.log().find("TolvikArquivo.ServiceStop;"), std::string::npos) << a.log();
  // The other folder's instance heard nothing.
  EXPECT_EQ(b.Pid(), pidB);
  EXPECT_EQ(::kill(static_cast<pid_t>(pidB), 0), 0);
  EXPECT_EQ(b.log().find("TolvikArquivo.ServiceStop"), std::string::npos) << b.log();

  // Nothing left to talk to in the first folder.
  for (const char* pedido : {"--stop", "--pause", "--continue"}) {
    auto nenhum = a.Pedido(pedido);
    EXPECT_EQ(nenhum.codigo, 1) << pedido;
    EXPECT_NE(nenhum.saida.find("Nenhuma instância"), std::string::npos) << nenhum.saida;
  }

  // A second instance in the second folder refuses to start, before any tick.
  auto segunda = b.Pedido("--once");
  EXPECT_EQ(segunda.codigo, 1);
  EXPECT_NE(segunda.saida.find("já está em execução"), std::string::npos) << segunda.saida;
  EXPECT_NE(segunda.saida.find(std::to_string(pidB)), std::string::npos) << segunda.saida;
  EXPECT_NE(b.log().find("=Outra instância em execução nesta pasta (processo " + std::to_string(pidB) +
                         "). Início recusado;"),
            std::string::npos)
      << b.log();
  EXPECT_EQ(b.log().find("TolvikArquivo.TimerExecucaoTimer"), std::string::npos) << b.log();
  EXPECT_EQ(b.Pid(), pidB);

  p = b.Pedido("--stop");
  EXPECT_EQ(p.codigo, 0) << p.saida;
  EXPECT_TRUE(InstanciaTeste::Espera([&] { return b.Pid() == 0; }));
}

// --install and --uninstall against a stand-in systemctl that fails the step it is told to: a
// failed install leaves no unit file behind (or the previous one back), and failures exit 1.
TEST(ControleServico, InstalacaoFalhaNaoDeixaUnidadeEFalhasSaemComErro) {
  teste::Instalacao inst;
  const std::filesystem::path unidades = inst.raiz() / "unidades", bin = inst.raiz() / "bin";
  const std::filesystem::path unidade = unidades / "TolvikArquivo.service", chamadas = inst.raiz() / "chamadas";
  std::filesystem::create_directories(unidades);
  inst.escreveArquivo(bin / "systemctl", "#!/bin/sh\necho \"$*\" >> '" + chamadas.string() +
                                             "'\n[ \"$1\" = \"$FALHA\" ] && exit 1\nexit 0\n");
  std::filesystem::permissions(bin / "systemctl", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  auto executa = [&](const std::string& opcao, const std::string& falha) {
    std::error_code ec;
    std::filesystem::remove(chamadas, ec);
    return teste::ExecutaPrograma({"/usr/bin/env", "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"),
                                   "TOLVIK_SYSTEMD_DIR=" + unidades.string(), "FALHA=" + falha, TOLVIK_EXE_PATH,
                                   opcao});
  };
  struct Caso { const char* falha; const char* anterior; int codigo; bool fica; } casos[] = {
      {"daemon-reload", nullptr, 1, false},
      {"enable", nullptr, 1, false},
      {"enable", "[Unit]\nDescription=anterior\n", 1, true},
      {"", nullptr, 0, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.falha) + (c.anterior ? " com unidade anterior" : ""));
    std::error_code ec;
    std::filesystem::remove(unidade, ec);
    if (c.anterior) inst.escreveArquivo(unidade, c.anterior);
    auto r = executa("--install", c.falha);
    EXPECT_EQ(r.codigo, c.codigo) << r.saida;
    ASSERT_EQ(std::filesystem::exists(unidade), c.fica) << r.saida;
    const std::string texto = teste::Instalacao::leArquivo(unidade);
    if (c.anterior) {
      EXPECT_EQ(texto, c.anterior);
    } else if (c.fica) {
      EXPECT_NE(texto.find("ExecStart=\"" + std::string(TOLVIK_EXE_PATH) + "\"\n"), std::string::npos) << texto;
    }
    if (c.codigo != 0) {
      EXPECT_NE(r.saida.find("não foi instalado"), std::string::npos) << r.saida;
    }
  }
  // Uninstall: a failing step is reported, the file goes all the same; nothing to remove is a failure.
  auto r = executa("--uninstall", "disable");
  EXPECT_EQ(r.codigo, 1) << r.saida;
  EXPECT_FALSE(std::filesystem::exists(unidade));
  EXPECT_NE(r.saida.find("systemctl disable --now TolvikArquivo.service"), std::string::npos) << r.saida;
  r = executa("--uninstall", "");
  EXPECT_EQ(r.codigo, 1) << r.saida;
  inst.escreveArquivo(unidade, "[Unit]\n");
  r = executa("--uninstall", "");
  EXPECT_EQ(r.codigo, 0) << r.saida;
  EXPECT_EQ(teste::Instalacao::leArquivo(chamadas), "disable --now TolvikArquivo.service\ndaemon-reload\n");

  // Where systemd does not run, the real systemctl fails and the install leaves nothing behind.
  if (!std::filesystem::exists("/run/systemd/system") && std::filesystem::exists("/usr/bin/systemctl")) {
    r = teste::ExecutaPrograma({"/usr/bin/env", "TOLVIK_SYSTEMD_DIR=" + unidades.string(), TOLVIK_EXE_PATH, "--install"});
    EXPECT_EQ(r.codigo, 1) << r.saida;
    EXPECT_FALSE(std::filesystem::exists(unidade));
  }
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
