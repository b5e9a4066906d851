/*
 * Wraps the platform layer to find, close, start and wait for programs and to stop services. Any
 * exception becomes a false or zero result. CaminhoExecutavel resolves bare executable names
 * against the program folder. A process-wide flag, set by DefineAplicacaoTerminando, makes
 * WaitThread stop waiting once the service is stopping.
 */
#include "host/Execucao.h"

#include <atomic>
#include <chrono>
#include <filesystem>

#include "host/Log.h"
#include "host/Pastas.h"
#include "platform/LacoEventos.h"
#include "platform/Processos.h"
#include "platform/Servicos.h"

namespace tolvik {
namespace {
// Atomic, so it can be set and read from different threads without a lock.
std::atomic<bool> g_terminando{false};

// The full path of an executable given by name (in the program folder) or by path.
std::string CaminhoExecutavel(const std::string& FNome) {
  if (FNome.empty()) return {};
  if (FNome[0] == '/') return FNome;
  // A relative path with a folder part, in either separator style, gives empty. Callers then
  // report "not running" or "nothing closed".
  if (FNome.find_first_of("/\\") != std::string::npos) return {};
  return PastaExec() + FNome;
}
}  // namespace

bool ExecutavelEstaAberto(const std::string& FNome, std::int64_t& FHandle) {
  FHandle = 0;
  try {
    const std::string caminho = CaminhoExecutavel(FNome);
    if (caminho.empty()) return false;
    auto lista = platform::ProcessosDoArquivo(caminho);
    if (lista.empty()) return false;
    // Only the first matching process's id is reported, even when several run the file.
    FHandle = lista.front().Id;
    return true;
  } catch (...) {
    return false;
  }
}

bool ExecutavelEstaAberto(const std::string& FNome) {
  std::int64_t h = 0;
  return ExecutavelEstaAberto(FNome, h);
}

int FechaExecutavel(const std::string& FNome) {
  try {
    const std::string caminho = CaminhoExecutavel(FNome);
    return caminho.empty() ? 0 : platform::SolicitaFechamentoArquivo(caminho);
  } catch (...) {
    return 0;
  }
}

bool ServiceStop(const std::string& FMachine, const std::string& FService) {
  bool ok = false;
  try {
    ok = platform::ParaServico(FMachine, FService);
  } catch (...) {
  }
  // Under systemd the service's user needs a polkit rule for these units (see README).
  if (!ok)
    AdicionaLog("=Pedido de parada do serviço " + FService + " recusado ou não atendido (o usuário do serviço precisa "
                "de permissão para pará-lo: regra polkit);");
  return ok;
}

bool ExecAndWait(const std::string& aFileName, const std::vector<std::string>& aParams, std::uint16_t) {
  try {
    std::string pasta = std::filesystem::path(aFileName).parent_path().string();
    // A bare name has no parent folder, so it runs in the program folder instead of the current
    // directory.
    if (aFileName.find('/') == std::string::npos) pasta = PastaExec();
    return platform::ExecutaPrograma(aFileName, aParams, pasta, true).Iniciado;
  } catch (...) {
    return false;
  }
}

bool ExecAndWait(const std::string& aFileName, const std::string& aParams, std::uint16_t aWindowState) {
  return ExecAndWait(aFileName, ArgumentosDeLinha(aParams), aWindowState);
}

// For example, a "b c" "" gives three arguments: a, b c and an empty one, since a quote marks an
// argument even when nothing follows. Quotes join with adjacent text, so x"y z" gives xy z.
std::vector<std::string> ArgumentosDeLinha(std::string_view linha) {
  std::vector<std::string> r;
  std::string atual;
  bool temArgumento = false, aspas = false;
  for (std::size_t i = 0; i < linha.size(); ++i) {
    char c = linha[i];
    if (c == '"') {
      aspas = !aspas;
      temArgumento = true;
    } else if ((c == ' ' || c == '\t') && !aspas) {
      if (temArgumento) r.push_back(std::move(atual));
      atual.clear();
      temArgumento = false;
    } else {
      atual += c;
      temArgumento = true;
    }
  }
  if (temArgumento) r.push_back(std::move(atual));
  return r;
}

void TWait::Exec(std::int64_t FInterval) {
  platform::Dorme(FInterval);
  // Events run after the sleep, so Wait(0) still processes pending events once.
  platform::ProcessaMensagensPendentes();
}

void Wait(std::int64_t FInterval) { TWait::Exec(FInterval); }

void WaitThread(std::future<void>& FThread, std::int64_t FTimeOut) {
  const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(FTimeOut);
  while (FThread.valid() && FThread.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         !AplicacaoTerminando()) {
    // A FTimeOut of 0 or less never reaches the limit. A future that is not valid ends the loop at
    // once.
    if (FTimeOut > 0 && std::chrono::steady_clock::now() >= limite) break;
    Wait(1);
  }
}

void DefineAplicacaoTerminando(bool FTerminando) { g_terminando = FTerminando; }
bool AplicacaoTerminando() { return g_terminando; }

}  // namespace tolvik
