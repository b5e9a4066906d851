/*
 * Lists processes by scanning /proc: for each one it reads the executable link, the first two
 * NUL-separated arguments and the effective uid. The name and file lookups filter that list, and
 * the close requests send SIGTERM to what they match. ExecutaPrograma maps a program and its
 * arguments onto ExecutaProcesso or IniciaDesacoplado. An atomic override can replace the root
 * check.
 */
#include "platform/Processos.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <thread>

#include "platform/ErroSistema.h"
#include "platform/ProcessoFilho.h"

extern char** environ;

namespace tolvik::platform {
namespace {

namespace fs = std::filesystem;

// Cuts at the last '/' or '\\', so a Unix path and a backslash path both give their file name.
std::string NomeBase(std::string caminho) {
  auto p = caminho.find_last_of("/\\");
  if (p != std::string::npos) caminho.erase(0, p + 1);
  return caminho;
}

// Compares byte by byte with tolower, so strings of different length never match.
bool IguaisSemCaixa(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::vector<InfoProcesso> ListaProcessos() {
  std::vector<InfoProcesso> lista;
  std::error_code ec;
  // Errors go to ec instead of throwing, and the first failing step ends the listing.
  for (fs::directory_iterator it("/proc", ec), fim; !ec && it != fim; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
    InfoProcesso p;
    p.Id = std::stoll(pid);
    std::error_code ec2;
    // Unreadable for other users' processes and kernel threads; Nome and Executavel then stay
    // empty.
    std::string exe = fs::read_symlink(it->path() / "exe", ec2).string();
    if (!ec2) {
      const std::string apagado = " (deleted)";
      // Drops the " (deleted)" suffix the kernel adds after the executable file was removed, so
      // the name still matches.
      if (exe.size() > apagado.size() && exe.compare(exe.size() - apagado.size(), apagado.size(), apagado) == 0)
        exe.resize(exe.size() - apagado.size());
      p.Nome = NomeBase(exe);
    }
    if (!ec2) p.Executavel = exe;
    std::ifstream cmd(it->path() / "cmdline", std::ios::binary);
    std::string arg0;
    std::getline(cmd, arg0, '\0');
    p.NomeComando = NomeBase(arg0);
    // argv[0] is always stored, even when empty, so Argumentos has one or two entries.
    p.Argumentos.push_back(arg0);
    std::string arg1;
    if (std::getline(cmd, arg1, '\0')) p.Argumentos.push_back(arg1);
    std::ifstream status(it->path() / "status");
    for (std::string linha; std::getline(status, linha);) {
      if (linha.rfind("Uid:", 0) != 0) continue;
      std::istringstream campos(linha.substr(4));
      std::int64_t real = -1, efetivo = -1;
      // The line lists real, effective, saved and filesystem ids; the second one is kept. Usuario
      // stays -1 when the line is unreadable.
      if (campos >> real >> efetivo) p.Usuario = efetivo;
      break;
    }
    if (p.Nome.empty() && p.NomeComando.empty()) continue;  // gone, a kernel thread or a zombie
    lista.push_back(std::move(p));
  }
  return lista;
}

std::vector<InfoProcesso> ProcessosDoExecutavel(const std::string& nome) {
  std::vector<InfoProcesso> r;
  // The caller is left out, so asking to close its own executable name never signals itself.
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

std::vector<InfoProcesso> ProcessosDoArquivo(const std::string& caminho) {
  std::vector<InfoProcesso> r;
  // Only absolute paths are matched; anything else returns an empty list.
  if (caminho.empty() || caminho[0] != '/') return r;
  std::error_code ec;
  // Resolves symlinks, "." and "..": "/opt/a/../a/x.exe" gives "/opt/a/x.exe", and alvoZ is then
  // "Z:\\opt\\a\\x.exe".
  std::string alvo = fs::weakly_canonical(caminho, ec).string();
  if (ec || alvo.empty()) alvo = caminho;
  // The compatibility layer's name of the same file: drive Z: is the root.
  std::string alvoZ = "Z:" + alvo;
  std::replace(alvoZ.begin(), alvoZ.end(), '/', '\\');
  const auto igualAlvo = [&](const std::string& a) {
    return a == caminho || a == alvo || IguaisSemCaixa(a, alvoZ);
  };
  const auto proprio = static_cast<std::int64_t>(::getpid());
  const auto usuario = static_cast<std::int64_t>(::geteuid());
  for (auto& p : ListaProcessos()) {
    // Another user's process is skipped; an unread uid of -1 never equals geteuid.
    if (p.Id == proprio || p.Usuario != usuario) continue;
    bool coincide = !p.Executavel.empty() && (p.Executavel == alvo || p.Executavel == caminho);
    if (!coincide && !p.Argumentos.empty()) coincide = igualAlvo(p.Argumentos[0]);
    if (!coincide && p.Argumentos.size() > 1) {
      const std::string camada = NomeBase(p.Argumentos[0]);
      // The second argument is checked only when the launcher's file name starts with the layer
      // prefix.
      if (camada.rfind("wine", 0) == 0) coincide = igualAlvo(p.Argumentos[1]);
    }
    if (coincide) r.push_back(std::move(p));
  }
  return r;
}

int SolicitaFechamentoArquivo(const std::string& caminho) {
  int n = 0;
  for (const auto& p : ProcessosDoArquivo(caminho))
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
  // A signal becomes 128 + signal, so SIGKILL (9) gives 137. A detached start leaves -1.
  if (espera && p.Iniciado) r.CodigoSaida = p.Sinal ? 128 + p.Sinal : p.CodigoSaida;
  return r;
}

namespace {
// -1 means no override; 0 and 1 are forced answers.
std::atomic<int> g_administrador{-1};  // -1: the real answer
}  // namespace

void DefineUsuarioAdministrador(std::optional<bool> valor) { g_administrador = valor ? (*valor ? 1 : 0) : -1; }

bool UsuarioAdministrador() {
  const int v = g_administrador;
  return v < 0 ? ::geteuid() == 0 : v == 1;
}

void Dorme(std::int64_t milissegundos) {
  // Zero or negative durations return at once.
  if (milissegundos > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milissegundos));
}

std::int64_t IdProcessoAtual() { return static_cast<std::int64_t>(::getpid()); }

bool ProcessoExiste(std::int64_t pid) {
  // Zero, negative and out-of-range values are refused, because kill would treat 0 and negatives
  // as process groups.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  // Signal 0 only probes. EPERM means the process exists but belongs to someone else, so only
  // ESRCH means false.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace tolvik::platform
