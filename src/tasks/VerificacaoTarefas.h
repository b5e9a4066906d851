// Verification rules of the task types whose work the task module checks on its own: each one
// decides whether its task is due and registers the schedule entry its execution handler runs.
// True when the check ran to its end (an entry registered or found); false when switched off, on
// a computer other than the central one, already done, or on failure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/Log.h"
#include "tasks/DataTarefa.h"

namespace tolvik {

// Daily telephone check ("DataTarefa.VerificaTarefasRegistro").
bool VerificaTarefasRegistro(TDataTarefa& FDataTarefa);
// Monthly closing of the previous month ("VerificaTarefasFechamentoMensal").
bool VerificaTarefasFechamentoMensal(TDataTarefa& FDataTarefa);
// Annual inventory reminder ("VerificaTarefasInventarioAnual").
bool VerificaTarefasInventarioAnual(TDataTarefa& FDataTarefa);
// Notifications: nothing to register ("VerificaTarefasNotificacao").
bool VerificaTarefasNotificacao(TDataTarefa& FDataTarefa);

// The duplicate lookup of the verification rules: entries of this computer of the given task
// type, command and kind, followed by FResto (which ends the statement).
std::string ConsultaAgendamentoTipo(std::int32_t FIdEquipamento, TTipoTarefa FTipoTarefa, TComando FComando,
                                    TTipoAgendamento FTipoAgendamento, bool FComHorario, const std::string& FResto);

// The common checks of a rule: its switch setting (runs when it reads FLigado, FPadrao when
// missing) and the central computer, each refusal logged with FPrefixo ("-" or "="). The query
// layer when both pass, nullptr otherwise.
TDataAux* VerificacaoPermitida(TDataTarefa& FDataTarefa, const LogBlock& log, const char* FParametro, int FPadrao,
                               const char* FPrefixo = "-");

// The duplicate step of a rule: when FConsulta finds an entry, logs it ("-Agendamento já
// existente;", its identifier and, when the lookup reads AGENDAMENTO, its time as "-Diário: ...
// (existente);") and returns true; otherwise returns FRegistra(), which registers the entry.
bool ExisteOuRegistra(TDataTarefa& FDataTarefa, const LogBlock& log, const std::string& FConsulta,
                      const std::function<bool()>& FRegistra, bool FComHorario);

// True when the run marker exists in SISTEMA_REGISTRO (a failed lookup counts as absent).
bool MarcaExiste(TDataAux& FDataBase, const std::string& FChave);
// Writes a run marker.
bool GravaMarca(TDataAux& FDataBase, const std::string& FChave);

}  // namespace tolvik
