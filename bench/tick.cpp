// One idle tick of the service (connect four, verification, execution, disconnect) on the
// embedded engine and through a loopback Firebird server (TOLVIK_FB_SERVER), with the number of
// statements per tick and the list of the statements of one tick.
#include <dlfcn.h>
#include <ibase.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Apoio.h"
#include "Servico.h"
#include "data/Firebird.h"
#include "host/Codificacao.h"
#include "support/BancoTeste.h"

// Every statement text our layer prepares passes here on its way to the client library, so the
// statements of one tick can be listed (recording only while g_grava is set).
namespace {
bool g_grava = false;
std::vector<std::string> g_gravados;
}  // namespace

extern "C" ISC_STATUS isc_dsql_prepare(ISC_STATUS* st, isc_tr_handle* tr, isc_stmt_handle* stmt, unsigned short len,
                                       const ISC_SCHAR* sql, unsigned short dialeto, XSQLDA* da) {
  using Funcao = ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short, const ISC_SCHAR*,
                                unsigned short, XSQLDA*);
  static Funcao real = reinterpret_cast<Funcao>(dlsym(RTLD_NEXT, "isc_dsql_prepare"));
  if (g_grava && sql) g_gravados.emplace_back(len ? std::string(sql, len) : std::string(sql));
  return real(st, tr, stmt, len, sql, dialeto, da);
}

namespace {

using namespace tolvik;

std::unique_ptr<bench::ServicoOcioso> g_servico;

void BM_Tick(benchmark::State& st) {
  const auto antes = fb::ContadorComandos();
  for (auto _ : st) g_servico->Tick();
  st.counters["comandos"] =
      static_cast<double>(fb::ContadorComandos() - antes) / static_cast<double>(st.iterations());
}

// Only the connecting and disconnecting of the four connections, for the share of a tick.
void BM_Conexoes(benchmark::State& st) {
  for (auto _ : st) {
    g_servico->svc.PreparaConexao(true);
    g_servico->svc.PreparaConexao(false);
  }
}

// Lists the statements of one tick, identical texts folded with their count.
void ListaComandos(const std::string& modo) {
  const auto antes = fb::ContadorComandos();
  g_gravados.clear();
  g_grava = true;
  g_servico->Tick();
  g_grava = false;
  const auto contados = fb::ContadorComandos() - antes;
  std::vector<std::pair<std::string, int>> lista;
  for (const auto& s : g_gravados) {
    auto it = std::find_if(lista.begin(), lista.end(), [&](const auto& p) { return p.first == s; });
    if (it == lista.end()) lista.emplace_back(s, 1);
    else ++it->second;
  }
  std::cout << "STATEMENTS|" << modo << "|" << g_gravados.size() << " prepared, " << contados << " counted\n";
  for (const auto& [s, n] : lista) {
    std::string texto = Win1252ParaUtf8(s);
    for (auto& c : texto)
      if (c == '\n' || c == '\r') c = ' ';
    std::cout << "STATEMENT|" << n << "|" << texto << "\n";
  }
  std::cout.flush();
}

bool Mede(teste::Acesso acesso, const std::string& nome, const std::string& rotulo,
          bench::Coletor& c) {
  try {
    g_servico = std::make_unique<bench::ServicoOcioso>(acesso);
  } catch (const std::exception& e) {
    std::cerr << rotulo << ": " << e.what() << "\n";
    bench::Linha("2", "idle tick, " + rotulo, "not measured", "", "", "", "");
    return false;
  }
  const std::string antes = g_servico->Sql("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO");
  for (int i = 0; i < 3; ++i) g_servico->Tick();
  ListaComandos(rotulo);
  // Idle means idle: nothing registered, nothing executed, no attempt row.
  const std::string depois = g_servico->Sql("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO");
  const std::string tentativas = g_servico->Sql("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_EXECUCAO");
  if (antes != depois || tentativas != "0")
    std::cerr << rotulo << ": the tick was not idle (entries " << antes << " -> " << depois << ", attempts "
              << tentativas << ")\n";
  bench::Intercala(5, {{nome, BM_Tick}, {nome + "_Conexoes", BM_Conexoes}},
                   [](auto* b) { b->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime(); });
  benchmark::RunSpecifiedBenchmarks(&c, nome);
  g_servico.reset();
  const auto m = c.Obtem(nome);
  if (!m.valida) {
    bench::Linha("2", "idle tick, " + rotulo, "not measured", "", "", "", "");
    return false;
  }
  const double comandos = m.contadores.count("comandos") ? m.contadores.at("comandos") : 0;
  const auto conexoes = c.Obtem(nome + "_Conexoes");
  bench::Linha("2", "idle tick, " + rotulo,
               bench::Tempo(m.segundos) + bench::Fmt(", %.0f statements", comandos) +
                   (conexoes.valida ? " (connecting and disconnecting the four: " + bench::Tempo(conexoes.segundos) + ")"
                                    : std::string()),
               "", "", "only statements the service needs", "see list");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::Coletor c;
  Mede(teste::Acesso::Embutido, "BM_Tick_Embutido", "embedded engine", c);
  if (teste::ModoServidor())
    Mede(teste::Acesso::Servidor, "BM_Tick_Servidor", "loopback server " + teste::ServidorFirebird(), c);
  else
    bench::Linha("2", "idle tick, loopback server", "not measured (TOLVIK_FB_SERVER not set)", "", "", "", "");
  benchmark::Shutdown();
  return 0;
}
