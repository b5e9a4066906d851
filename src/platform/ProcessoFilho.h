// Running other programs: argv only (no shell), stdin from /dev/null, output captured with a
// bound, a time limit that kills the program's whole process group, and every child reaped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvik::platform {

struct TComandoProcesso {
  // argv: the first is the program, a path or a bare name looked up in PATH. Passed as they are.
  std::vector<std::string> Argumentos;
  std::string Pasta;                 // working folder; empty: the current one
  std::vector<std::string> Ambiente; // "NAME=value" entries added to (or replacing) the inherited ones
  bool CapturaSaida = false;         // stdout and stderr, merged, into Saida; otherwise inherited
  std::size_t LimiteSaida = 1 << 20; // bytes of Saida kept (the last ones); the rest is read and dropped
  std::int64_t TempoLimiteMs = 0;    // 0 or less: no limit
};

struct TResultadoProcesso {
  bool Iniciado = false;       // the program was started
  int CodigoSaida = -1;        // exit code; -1 when it ended by a signal or was not waited for
  int Sinal = 0;               // the signal that ended it (SIGKILL after the time limit)
  bool TempoEsgotado = false;  // killed on the time limit
  bool SaidaTruncada = false;  // the output exceeded LimiteSaida; Saida holds its end
  std::string Saida;           // captured output
  std::string Erro;            // why it could not be started or waited for
};

// Starts the program in a process group of its own and waits for it. When the time limit runs
// out, the group is killed (SIGKILL) and the program reaped.
TResultadoProcesso ExecutaProcesso(const TComandoProcesso& comando);

// Starts the program in a session of its own and returns at once, without a child left behind:
// the program is started by a short-lived intermediate process, which is reaped here, so it
// belongs to init (or the nearest subreaper) and never becomes a zombie of this process.
// CapturaSaida and TempoLimiteMs do not apply; Iniciado tells whether the program was executed.
TResultadoProcesso IniciaDesacoplado(const TComandoProcesso& comando);

}  // namespace tolvik::platform
