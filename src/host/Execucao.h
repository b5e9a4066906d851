// Running programs: whether an executable is running, starting one and waiting for it, stopping a
// service, waiting while the service's pending events run.
#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik {

// Show-window values callers pass to ExecAndWait (no window exists on Linux; kept for the callers).
inline constexpr std::uint16_t SW_HIDE = 0;
inline constexpr std::uint16_t SW_SHOWNORMAL = 1;
inline constexpr std::uint16_t SW_SHOWMAXIMIZED = 3;

// True when a process runs the executable FNome: a bare name is the file of that name in the
// program folder (PastaExec), a path that file. Only processes of the service's own user whose
// executable is that file, or whose first argument is its full path (a Windows program run
// through a compatibility layer), count (platform::ProcessosDoArquivo); never a match by name
// alone. FHandle receives its process id (0 when none).
bool ExecutavelEstaAberto(const std::string& FNome, std::int64_t& FHandle);
bool ExecutavelEstaAberto(const std::string& FNome);

// Asks every process that runs that executable (as above) to close (SIGTERM); the number asked.
int FechaExecutavel(const std::string& FNome);

// Stop request to service FService of FMachine (empty: this computer); does not wait for the
// stop. True when the request was accepted.
bool ServiceStop(const std::string& FMachine, const std::string& FService);

// Starts aFileName with the arguments (no shell), stdin from /dev/null, in the folder of
// aFileName (a bare name is looked up in PATH and runs in PastaExec), and waits without time limit
// for it to end. True when it was started; the exit code is not examined.
bool ExecAndWait(const std::string& aFileName, const std::vector<std::string>& aParams,
                 std::uint16_t aWindowState = SW_SHOWNORMAL);
// Same, with the arguments as one Windows-style command-line text, split by ArgumentosDeLinha.
bool ExecAndWait(const std::string& aFileName, const std::string& aParams, std::uint16_t aWindowState);

// Splits a command-line text into arguments: blanks outside double quotes separate, double quotes
// group (and are dropped), everything else is literal (no escapes, variables or globbing).
std::vector<std::string> ArgumentosDeLinha(std::string_view linha);

// Sleeps FInterval milliseconds, then lets the pending events of the service run once.
void Wait(std::int64_t FInterval);

struct TWait {
  static void Exec(std::int64_t FInterval);  // the body of Wait
};

// Calls Wait(1) while FThread has not finished and the program is not terminating, at most
// FTimeOut milliseconds (0 or less: no limit).
void WaitThread(std::future<void>& FThread, std::int64_t FTimeOut);

// Set by the service when it is stopping; ends WaitThread early.
void DefineAplicacaoTerminando(bool FTerminando);
bool AplicacaoTerminando();

}  // namespace tolvik
