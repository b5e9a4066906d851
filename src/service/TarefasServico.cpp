/*
 * Gathers the rows of every task group into one table and runs two operator commands outside the
 * timer: --run executes one schedule entry by id, and --verify runs every verification once. Both
 * build a ServicoAvulso, a service object connected as at service start, and report on stdout or
 * stderr with exit code 0 or 1, or 2 for bad --run usage.
 */
#include "service/TarefasServico.h"

#include <cstdio>

#include "backup/TarefasBackup.h"
#include "files/TarefasArquivo.h"
#include "files/TarefasLog.h"
#include "fiscal/TarefasDFe.h"
#include "host/Configuracao.h"
#include "host/TextoBasico.h"
#include "messaging/TarefasMensagem.h"
#include "platform/LacoServico.h"
#include "reports/TarefasFechamento.h"
#include "service/TolvikArquivo.h"
#include "tasks/VerificacaoTarefas.h"

namespace tolvik {

// Called by the TTolvikArquivo constructor, so every service object, the standalone ones included,
// gets each type's row.
void RegistraTodasAsTarefas(TTabelaTarefas& FTabela) {
  RegistraTarefasArquivo(FTabela);
  RegistraTarefasBackup(FTabela);
  RegistraTarefasFechamento(FTabela);
  RegistraTarefasMensagem(FTabela);
  RegistraTarefasDFe(FTabela);
}

namespace {

// A service object connected as at its start, for one command of the operator.
struct ServicoAvulso {
  platform::LacoServico laco;
  // Declared after laco because servico keeps a reference to it and members are built in
  // declaration order.
  TTolvikArquivo servico{laco};
  bool Prepara() {
    return servico.PreparaConexao(true) && servico.PreparaParametros() && servico.PreparaDadosEquipamento();
  }
  // Disconnects whether Prepara succeeded or not.
  ~ServicoAvulso() { servico.PreparaConexao(false); }
};

}  // namespace

int ComandoExecutaAgendamento(const std::vector<std::string>& args) {
  // A missing, non-numeric, zero or negative id ends in the usage line and exit code 2.
  const std::int64_t id = args.empty() ? 0 : StrToIntDef(args[0], 0);
  if (id <= 0) {
    std::fprintf(stderr, "Uso: --run ID (identificador do agendamento, TAREFA_AGENDAMENTO.ID_AGENDAMENTO)\n");
    return 2;
  }
  ServicoAvulso s;
  if (!s.Prepara()) {
    std::fprintf(stderr, "Não foi possível preparar o serviço (veja o log)\n");
    return 1;
  }
  const bool executado = s.servico.ExecutaAgendamentoAvulso(static_cast<int>(id));
  std::printf("Agendamento %lld: %s\n", static_cast<long long>(id),
              executado ? "executado" : "não executado (veja o log)");
  return executado ? 0 : 1;
}

int ComandoVerificaTarefas(const std::vector<std::string>&) {
  ServicoAvulso s;
  if (!s.Prepara()) {
    std::fprintf(stderr, "Não foi possível preparar o serviço (veja o log)\n");
    return 1;
  }
  TDataTarefa tarefa(&s.servico.Tabela());
  if (!tarefa.PreparaModulo(s.servico.Conexoes())) {
    std::fprintf(stderr, "Não foi possível preparar o módulo de tarefas (veja o log)\n");
    return 1;
  }
  for (const TLinhaTarefa& l : s.servico.Tabela().Linhas()) {
    // Only types whose row is marked for verification are run; the exit code is 0 even when a type
    // reports nothing.
    if (!l.Verificacao) continue;
    const bool r = tarefa.VerificaTarefas(l.Tipo);
    std::printf("%-22s %s\n", TipoTarefaToStr(l.Tipo).c_str(), r ? "verificada" : "nada registrado (veja o log)");
  }
  return 0;
}

}  // namespace tolvik
