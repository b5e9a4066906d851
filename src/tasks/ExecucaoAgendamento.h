// The shape every execution handler shares: block and entry lines, the attempt mark, one data
// module prepared for the call, the command's operation, the error flag, the stamp and the
// attempt row. Each handler only differs by its log lines and attempt rule (TFormaExecucao) and
// by its table of commands.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "tasks/DataTarefa.h"

namespace tolvik {

struct TFormaExecucao {
  // Block header "Nome:" and closing "Nome;".
  const char* Bloco;
  // Line of a command the handler does not know.
  const char* NaoConfigurado = "=Comando não configurado. Tarefa não executada;";
  // True: every call records an attempt, a command not in the table too (no attempt mark).
  bool SempreTentativa = false;
  // "-Executa: Comando definido;" (or its lower-case form), written before the command line;
  // nullptr when the handler has none.
  const char* PassoExecuta = nullptr;
  // "-Comando =" or "-Comando = ", followed by the command's member name and ";".
  const char* PrefixoComando = "-Comando =";
  bool PassoVerificaErro = false;  // "-Verifica: Erro;" after a successful command
  bool PassoRegistra = false;      // "-Registra: Execução;" before the stamp
  // The error-flag line: prefix + ErroMensagem + suffix.
  const char* ErroPrefixo = "=Erro ao executar tarefa agendada: ";
  const char* ErroSufixo = ";";
  // The success line; nullptr: "-" + Bloco + " = OK;".
  const char* Sucesso = nullptr;
};

// Runs the entry's command: creates and prepares the handler's module with the task module's
// connections, runs the operation of FTarefa's command and frees the module. nullopt when the
// command is not in the handler's table; otherwise the operation's result.
using TExecutaComando = std::function<std::optional<bool>(const TConexoes& FConexoes, const TAgendamento& FAgendamento)>;

// The common shape, logged per FForma.
bool ExecutaAgendamentoComum(TDataTarefa& FDataTarefa, TTarefa& FTarefa, const TFormaExecucao& FForma,
                             const TExecutaComando& FComando);

// One row of a handler's table of commands for a data module M: the command and what it runs.
template <class M>
struct TComandoModulo {
  TComando Comando;
  bool (*Executa)(M& FModulo, const TAgendamento& FAgendamento);
};

// TExecutaComando for a module M and its table: M is created and prepared (its preparation result
// is ignored), the command looked up and run, and M freed before returning.
template <class M, std::size_t N>
TExecutaComando ComandosDoModulo(const TComandoModulo<M> (&FTabela)[N]) {
  return [&FTabela](const TConexoes& FConexoes, const TAgendamento& FAgendamento) -> std::optional<bool> {
    M modulo;
    modulo.PreparaModulo(FConexoes);
    for (const auto& c : FTabela)
      if (c.Comando == FAgendamento.Comando) return c.Executa(modulo, FAgendamento);
    return std::nullopt;
  };
}

// The commands of a handler's table, for its row of the task table.
template <class M, std::size_t N>
std::vector<TComando> ComandosDe(const TComandoModulo<M> (&FTabela)[N]) {
  std::vector<TComando> r;
  for (const auto& c : FTabela) r.push_back(c.Comando);
  return r;
}

// Parameter values of an entry, by name.
std::string ParametroTexto(const TAgendamento& FAgendamento, const char* FNome);
std::int32_t ParametroInteiro(const TAgendamento& FAgendamento, const char* FNome);
TDateTime ParametroDataHora(const TAgendamento& FAgendamento, const char* FNome);

}  // namespace tolvik
