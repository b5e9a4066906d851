// TolvikSvcArquivo: the file service of the installation.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fiscal/Danfe.h"
#include "host/Log.h"
#include "platform/Arquivos.h"
#include "platform/Executavel.h"
#include "platform/Instancia.h"
#include "platform/LacoServico.h"
#include "service/Opcoes.h"
#include "service/TolvikArquivo.h"

int main(int argc, char** argv) {
  using namespace tolvik;
  platform::NomesDeArquivoUtf8();
  const std::string op = argc > 1 ? argv[1] : "";
  const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
  const TOpcao* opcao = op.empty() ? nullptr : Opcao(op == "-h" ? "--help" : op);
  if (!op.empty() && !opcao) {
    std::fprintf(stderr, "Opção desconhecida: %s\n%s", op.c_str(), TextoAjuda().c_str());
    return 2;
  }
  if (opcao && opcao->Nome == "--help") {
    std::fputs(TextoAjuda().c_str(), stdout);
    return 0;
  }
  if (opcao && opcao->Nome == "--version") {
    std::printf("TolvikSvcArquivo %s\n", TOLVIK_VERSION);
    return 0;
  }
  // The DANFE printer of the XML archive, for --danfe and for the monthly closing.
  RegistraImpressoraDanfePdf();
  if (opcao && opcao->ComoDono) {
    std::string erro;
    if (!AssumeDonoDaPasta(erro)) {
      std::fprintf(stderr, "TolvikSvcArquivo: %s\n", erro.c_str());
      return 1;
    }
  }
  if (opcao && opcao->Executa) return opcao->Executa(args);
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
