// What --status reports: this computer's schedule entries of today with the retry throttle's
// verdict, the last attempt and completion of each command, and the end of today's log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/Equipamento.h"
#include "host/DataHora.h"

namespace tolvik {

struct TEntradaStatus {
  std::int64_t Id = 0;
  std::string Tipo, Comando, Arquivo;
  TDateTime Agendamento = DataHoraZero;
  std::int64_t Tentativas = 0;
  // "executada", "pendente" (admitted now), "aguardando" (admitted at Proxima) or
  // "sem nova tentativa hoje" (the throttle admits it only after midnight, when it expires).
  std::string Situacao;
  TDateTime Proxima = DataHoraZero;
  TDateTime Execucao = DataHoraZero;
};

struct TUltimaExecucao {
  std::string Comando;
  TDateTime Tentativa = DataHoraZero;  // last attempt recorded
  TDateTime Execucao = DataHoraZero;   // last completion
};

struct TStatus {
  bool BancosOk = false;
  std::string Erro;  // why the databases did not answer
  TEquipamentoPC Equipamento;
  std::vector<TEntradaStatus> Entradas;
  std::vector<TUltimaExecucao> Ultimas;
  std::vector<std::string> Log;  // UTF-8, without line ends
};

// The last `quantas` lines of today's log, in UTF-8.
std::vector<std::string> UltimasLinhasLog(std::size_t quantas);
// Reads everything from the databases of this installation; never throws.
TStatus LeStatus();
// The report for people, or tab-separated rows whose first field names the kind of row
// ("bancos", "equipamento", "tarefa", "ultima", "log").
std::string FormataStatus(const TStatus& status, bool tsv);

}  // namespace tolvik
