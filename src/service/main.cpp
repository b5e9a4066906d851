// TolvikSvcArquivo: the file service of the installation.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "messaging/DataEmail.h"
#include "platform/Executavel.h"
#include "platform/LacoServico.h"
#include "platform/Processos.h"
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
    "  --version      mostra a versão\n"
    "  --help         mostra esta ajuda\n";

std::string PastaUnidades() {
  const char* p = std::getenv("TOLVIK_SYSTEMD_DIR");
  return (p && *p) ? p : "/etc/systemd/system";
}

bool Systemctl(const std::vector<std::string>& args) {
  if (std::getenv("TOLVIK_SYSTEMD_DIR")) return true;  // a unit folder of our own: no systemd to tell
  auto r = platform::ExecutaPrograma("systemctl", args, "", true);
  return r.Iniciado && r.CodigoSaida == 0;
}

int Instala() {
  std::string exe = platform::CaminhoExecutavel();
  std::string unidade = PastaUnidades() + "/" + kNomeServico + ".service";
  std::ofstream f(unidade, std::ios::binary | std::ios::trunc);
  f << UnidadeSystemd(exe);
  f.close();
  if (!f) {
    std::fprintf(stderr, "Não foi possível gravar %s\n", unidade.c_str());
    return 1;
  }
  std::printf("Unidade gravada: %s\n", unidade.c_str());
  if (!Systemctl({"daemon-reload"}) || !Systemctl({"enable", std::string(kNomeServico) + ".service"})) {
    std::fprintf(stderr, "systemctl não habilitou o serviço %s\n", kNomeServico);
    return 1;
  }
  return 0;
}

int Desinstala() {
  Systemctl({"disable", "--now", std::string(kNomeServico) + ".service"});
  std::error_code ec;
  std::filesystem::remove(PastaUnidades() + "/" + kNomeServico + ".service", ec);
  Systemctl({"daemon-reload"});
  return 0;
}

int Pedido(platform::PedidoControle p) {
  int n = platform::EnviaPedidoControle(platform::NomeExecutavel(), p);
  if (n == 0) {
    std::fprintf(stderr, "Nenhuma instância de %s em execução\n", platform::NomeExecutavel().c_str());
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
  if (op == "--test-mail") return ComandoEmailTeste(argc > 2 ? argv[2] : "");
  if (!op.empty() && op != "--foreground" && op != "--once") {
    std::fprintf(stderr, "Opção desconhecida: %s\n%s", op.c_str(), kAjuda);
    return 2;
  }
  platform::LacoServico laco;
  TTolvikArquivo servico(laco);
  auto eventos = servico.Eventos();
  if (op == "--once") return laco.ExecutaUmaVez(eventos);
  if (op == "--foreground")
    std::printf("TolvikSvcArquivo em execução; o log fica em %sLog/. Ctrl-C encerra.\n",
                platform::PastaExecutavel().c_str());
  return laco.Executa(eventos);
}
