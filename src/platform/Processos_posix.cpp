#include "platform/Processos.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/ErroSistema.h"
#include "platform/ProcessoFilho.h"

extern char** environ;

namespace tolvik::platform {
namespace {

namespace fs = std::filesystem;

std::string NomeBase(std::string caminho) {
  auto p = caminho.find_last_of("/\\");
  if (p != std::string::npos) caminho.erase(0, p + 1);
  return caminho;
}

bool IguaisSemCaixa(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::vector<InfoProcesso> ListaProcessos() {
  std::vector<InfoProcesso> lista;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), fim; !ec && it != fim; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
    InfoProcesso p;
    p.Id = std::stoll(pid);
    std::error_code ec2;
    std::string exe = fs::read_symlink(it->path() / "exe", ec2).string();
    if (!ec2) {
      const std::string apagado = " (deleted)";
      if (exe.size() > apagado.size() && exe.compare(exe.size() - apagado.size(), apagado.size(), apagado) == 0)
        exe.resize(exe.size() - apagado.size());
      p.Nome = NomeBase(exe);
    }
    std::ifstream cmd(it->path() / "cmdline", std::ios::binary);
    std::string arg0;
    std::getline(cmd, arg0, '\0');
    p.NomeComando = NomeBase(arg0);
    if (p.Nome.empty() && p.NomeComando.empty()) continue;  // gone, a kernel thread or a zombie
    lista.push_back(std::move(p));
  }
  return lista;
}

std::vector<InfoProcesso> ProcessosDoExecutavel(const std::string& nome) {
  std::vector<InfoProcesso> r;
  const auto proprio = static_cast<std::int64_t>(::getpid());
  for (auto& p : ListaProcessos())
    if (p.Id != proprio && (IguaisSemCaixa(p.Nome, nome) || IguaisSemCaixa(p.NomeComando, nome)))
      r.push_back(std::move(p));
  return r;
}

int SolicitaFechamento(const std::string& nomeExecutavel) {
  int n = 0;
  for (const auto& p : ProcessosDoExecutavel(nomeExecutavel))
    if (::kill(static_cast<pid_t>(p.Id), SIGTERM) == 0) ++n;
  return n;
}

ResultadoExecucao ExecutaPrograma(const std::string& programa, const std::vector<std::string>& argumentos,
                                  const std::string& pasta, bool espera) {
  TComandoProcesso c;
  c.Argumentos.reserve(argumentos.size() + 1);
  c.Argumentos.push_back(programa);
  c.Argumentos.insert(c.Argumentos.end(), argumentos.begin(), argumentos.end());
  c.Pasta = pasta;
  const TResultadoProcesso p = espera ? ExecutaProcesso(c) : IniciaDesacoplado(c);
  ResultadoExecucao r;
  r.Iniciado = p.Iniciado;
  r.Erro = p.Erro;
  if (espera && p.Iniciado) r.CodigoSaida = p.Sinal ? 128 + p.Sinal : p.CodigoSaida;
  return r;
}

void Dorme(std::int64_t milissegundos) {
  if (milissegundos > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milissegundos));
}

}  // namespace tolvik::platform
