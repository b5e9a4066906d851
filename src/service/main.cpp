// TolvikSvcArquivo: the file service of the installation.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fiscal/Danfe.h"
#include "host/Log.h"
#include "messaging/DataEmail.h"
#include "platform/Executavel.h"
#include "platform/Instancia.h"
#include "platform/LacoServico.h"
#include "platform/Servicos.h"
#include "reports/ComandoRelatorio.h"
#include "service/TolvikArquivo.h"

namespace {

using namespace tolvik;

const char* kAjuda =
    "Uso: TolvikSvcArquivo [opção]\n"
    "  (sem opção)    executa como serviço (systemd, Type=notify)\n"
    "  --foreground   executa no terminal até Ctrl-C\n"
    "  --once         inicia, executa um ciclo (verificação e execução) e termina\n"
    "  --install      grava e habilita a unidade systemd do serviço TolvikArquivo\n"
    "  --uninstall    desabilita e remove a unidade systemd\n"
    "  --stop | --pause | --continue   envia o pedido à instância em execução\n"
    "  --test-mail ENDEREÇO   envia um email de teste com a configuração da instalação\n"
    "  --danfe ENTRADA SAIDA.pdf   imprime o DANFE de um XML de NF-e/NFC-e ou de uma chave do arquivo XML\n"
    "  --report N ARQUIVO [--month MM/AAAA]   gera o relatório N em ARQUIVO (.pdf ou .xlsx)\n"
    "  --version      mostra a versão\n"
    "  --help         mostra esta ajuda\n";

std::string PastaUnidades() {
  const char* p = std::getenv("TOLVIK_SYSTEMD_DIR");
  return (p && *p) ? p : "/etc/systemd/system";
}

int Instala() {
  const std::string unidade = PastaUnidades() + "/" + kNomeServico + ".service";
  std::string erro;
  if (!platform::InstalaServico(PastaUnidades(), kNomeServico, UnidadeSystemd(platform::CaminhoExecutavel()), erro)) {
    std::fprintf(stderr, "O serviço %s não foi instalado: %s\n", kNomeServico, erro.c_str());
    return 1;
  }
  std::printf("Unidade gravada: %s\n", unidade.c_str());
  return 0;
}

int Desinstala() {
  std::string erro;
  if (!platform::DesinstalaServico(PastaUnidades(), kNomeServico, erro)) {
    std::fprintf(stderr, "O serviço %s não foi desinstalado por completo: %s\n", kNomeServico, erro.c_str());
    return 1;
  }
  std::printf("Serviço %s desinstalado\n", kNomeServico);
  return 0;
}

// The request goes to the instance of this program folder only, found through its lock file.
int Pedido(platform::PedidoControle p) {
  const std::string trava = platform::ArquivoTravaInstancia();
  std::string erro;
  const std::int64_t pid = platform::ProcessoDaTrava(trava, platform::CaminhoExecutavel(), erro);
  if (pid == 0) {
    std::fprintf(stderr, "Nenhuma instância de %s em execução em %s\n", platform::NomeExecutavel().c_str(),
                 platform::PastaExecutavel().c_str());
    return 1;
  }
  if (pid < 0 || !platform::EnviaPedidoControle(pid, p, erro)) {
    std::fprintf(stderr, "Pedido não enviado à instância de %s: %s\n", platform::PastaExecutavel().c_str(),
                 erro.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string op = argc > 1 ? argv[1] : "";
  if (op == "--help" || op == "-h") {
    std::fputs(kAjuda, stdout);
    return 0;
  }
  if (op == "--version") {
    std::printf("TolvikSvcArquivo %s\n", TOLVIK_VERSION);
    return 0;
  }
  if (op == "--install") return Instala();
  if (op == "--uninstall") return Desinstala();
  if (op == "--stop") return Pedido(platform::PedidoControle::Parar);
  if (op == "--pause") return Pedido(platform::PedidoControle::Pausar);
  if (op == "--continue") return Pedido(platform::PedidoControle::Continuar);
  RegistraImpressoraDanfePdf();
  if (op == "--danfe") return ComandoDanfe(argc > 2 ? argv[2] : "", argc > 3 ? argv[3] : "");
  if (op == "--test-mail") return ComandoEmailTeste(argc > 2 ? argv[2] : "");
  if (op == "--report") return ComandoRelatorio(std::vector<std::string>(argv + 2, argv + argc));
  if (!op.empty() && op != "--foreground" && op != "--once") {
    std::fprintf(stderr, "Opção desconhecida: %s\n%s", op.c_str(), kAjuda);
    return 2;
  }
  // Control signals are taken by the loop from here on, before the lock tells where this process is.
  platform::LacoServico laco;
  // One instance per program folder, for the life of the process.
  platform::TravaInstancia trava;
  switch (trava.Obtem(platform::ArquivoTravaInstancia())) {
    case platform::EstadoTrava::Obtida:
      break;
    case platform::EstadoTrava::EmUso:
      std::fprintf(stderr, "%s já está em execução em %s (processo %lld); esta instância não foi iniciada.\n",
                   platform::NomeExecutavel().c_str(), platform::PastaExecutavel().c_str(),
                   static_cast<long long>(trava.Dono()));
      AdicionaLog("=Outra instância em execução nesta pasta (processo " + std::to_string(trava.Dono()) +
                  "). Início recusado;");
      return 1;
    case platform::EstadoTrava::Erro:
      std::fprintf(stderr, "Não foi possível obter a trava de instância: %s\n", trava.Erro().c_str());
      AdicionaLog("=Não foi possível obter a trava de instância: " + trava.Erro() + ";");
      return 1;
  }

  const bool terminal = op == "--foreground" || op == "--once";
  TTolvikArquivo servico(laco);
  auto eventos = servico.Eventos();
  // What no log may tell goes to stderr (the journal under systemd); in the terminal modes, also
  // why the start or a tick could not reach the databases.
  eventos.Start = [&, inicio = eventos.Start] {
    inicio();
    // (A failed start's reason already carries the log notice.)
    if (!servico.AvisoLog().empty() && (!terminal || laco.FalhaInicio().empty()))
      std::fprintf(stderr, "%s\n", servico.AvisoLog().c_str());
    if (!terminal) return;
    if (!laco.FalhaInicio().empty())
      std::fprintf(stderr, "TolvikSvcArquivo: %s\n", laco.FalhaInicio().c_str());
    else if (op == "--foreground")
      std::printf("TolvikSvcArquivo em execução; o log fica em %sLog/. Ctrl-C encerra.\n",
                  platform::PastaExecutavel().c_str());
    std::fflush(stdout);
  };
  eventos.Timer = [&, tick = eventos.Timer] {
    tick();
    if (terminal && !servico.FalhaTick().empty()) std::fprintf(stderr, "TolvikSvcArquivo: %s\n", servico.FalhaTick().c_str());
  };
  if (op == "--once") {
    const int r = laco.ExecutaUmaVez(eventos);
    return r != 0 || !servico.FalhaTick().empty() ? 1 : 0;
  }
  return laco.Executa(eventos);
}
