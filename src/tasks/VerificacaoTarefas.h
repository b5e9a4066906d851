// What the verification rules of the feature folders share: each rule decides whether its task is
// due and registers the schedule entry its execution handler runs. A rule returns true when the
// check ran to its end (an entry registered or found); false when switched off, on a computer
// other than the central one, already done, or on failure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/Log.h"
#include "tasks/DataTarefa.h"

namespace tolvik {

inline constexpr const char* kSomenteCentral = "Verificação executada somente pelo equipamento central";

// The task module's query layer; throws when the module is not prepared.
TDataAux& BaseVerificacao(TDataTarefa& FDataTarefa);

// A switch setting: true when FParametro reads FLigado (FPadrao when missing).
bool Chave(TDataAux& FDataBase, const char* FParametro, int FPadrao, int FLigado);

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
