#include "platform/Servicos.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/Processos.h"

namespace tolvik::platform {
namespace {

std::mutex g_mutex;
std::string g_programa;

// Letters, digits and the few punctuation marks unit and host names use; never an option.
bool NomeSeguro(const std::string& nome, const std::string& extras) {
  if (nome.empty() || nome.size() > 255 || nome[0] == '-') return false;
  return std::all_of(nome.begin(), nome.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || extras.find(c) != std::string::npos;
  });
}

}  // namespace

void DefineProgramaServicos(const std::string& programa) {
  std::lock_guard lock(g_mutex);
  g_programa = programa;
}

bool ParaServico(const std::string& maquina, const std::string& servico) {
  if (!NomeSeguro(servico, "-_.@:\\")) return false;
  if (!maquina.empty() && !NomeSeguro(maquina, "-_.@:[]")) return false;
  std::string programa;
  {
    std::lock_guard lock(g_mutex);
    programa = g_programa.empty() ? "systemctl" : g_programa;
  }
  std::vector<std::string> args;
  if (!maquina.empty()) args.insert(args.end(), {"-H", maquina});
  args.insert(args.end(), {"stop", "--no-block", servico});
  auto r = ExecutaPrograma(programa, args, "/", true);
  return r.Iniciado && r.CodigoSaida == 0;
}

}  // namespace tolvik::platform
