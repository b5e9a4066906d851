// The task data module: registration of schedule entries and their parameters, and the
// verification rules and execution handlers of the task types.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data/DataAux.h"
#include "host/DataHora.h"
#include "tasks/Tarefa.h"

namespace tolvik {

class LogBlock;
class TTabelaTarefas;

class TDataTarefa : public TDataModuloBase {
 public:
  // Components (QryDados, QryXml, QryDadosDB, QryXmlDB), FDataBase and PreparaModulo
  // ("DataTarefa.PreparaModulo") come from TDataModuloBase.
  // FTabelaTarefas: the task table that VerificaTarefas and ExecutaAgendamento dispatch through
  // (borrowed; a module that only registers entries needs none).
  explicit TDataTarefa(const TTabelaTarefas* FTabelaTarefas = nullptr);
  ~TDataTarefa() override;
  TDataTarefa(const TDataTarefa&) = delete;
  TDataTarefa& operator=(const TDataTarefa&) = delete;

  TTarefa& Tarefa() { return *FTarefa; }

  // ---- Registration (DataTarefa.cpp) ----

  // Creates one schedule entry and, on first use of the type, its TAREFA row. FAgendamento zero
  // picks the preferred time of the command (setting "TarefaAgendamentoHoraComando" + ordinal,
  // "HHMM", or now); FExecucao above zero records the entry as already executed. A computer
  // below 1 means the server computer. FIdAgendamento receives the new key; it is left as it was
  // when a duplicate number check is found.
  bool RegistraAgendamento(std::int32_t& FIdAgendamento, std::int32_t FIdEquipamento, TTipoTarefa FTipoTarefa,
                           TTipoAgendamento FTipoAgendamento, TComando FComando,
                           TDateTime FAgendamento = DataHoraZero, TDateTime FExecucao = DataHoraZero);

  // One parameter row of an entry, each filling one value column.
  bool RegistraAgendamentoParametroString(std::int32_t FIdAgendamento, const std::string& FParametro,
                                          const std::string& FValor);
  bool RegistraAgendamentoParametroInteger(std::int32_t FIdAgendamento, const std::string& FParametro,
                                           std::int32_t FValor);
  bool RegistraAgendamentoParametroDate(std::int32_t FIdAgendamento, const std::string& FParametro,
                                        TDateTime FValor);
  bool RegistraAgendamentoParametroTime(std::int32_t FIdAgendamento, const std::string& FParametro,
                                        TDateTime FValor);
  bool RegistraAgendamentoParametroDateTime(std::int32_t FIdAgendamento, const std::string& FParametro,
                                            TDateTime FValor);
  bool RegistraAgendamentoParametroText(std::int32_t FIdAgendamento, const std::string& FParametro,
                                        const std::string& FValor);

  // Records one execution attempt of the task's current entry (Tarefa.Agendamento.Id).
  void AdicionarTentativaExecucao(TTarefa& FTarefa);

  // ---- Dispatch through the task table (TabelaTarefas.h) ----
  // The verification of one task type: registers its due entries. False when the type has no
  // verification in the table (or the module has no table).
  bool VerificaTarefas(TTipoTarefa FTipoTarefa);
  // Runs one entry with the execution of its type: the one execution path of the timer and of
  // `--run`. False when the type has no execution.
  bool ExecutaAgendamento(TTarefa& FTarefa);

 private:
  bool RegistraParametro(const std::string& FOperacao, std::int32_t FIdAgendamento, const std::string& FParametro,
                         const std::string& FColuna, const std::string& FValorLog, const std::string& FValorSql);
  TDateTime HorarioPreferido(const LogBlock& log, TComando FComando);

  std::unique_ptr<TTarefa> FTarefa;
  const TTabelaTarefas* FTabela = nullptr;
};

}  // namespace tolvik
