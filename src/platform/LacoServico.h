// The service's event loop: one thread, a timer with interval and enable switch, and service
// control requests (stop, pause, continue) arriving as signals between and during ticks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tolvik::platform {

enum class EstadoServico { Parado, Iniciando, Executando, Pausado, Parando };

class LacoServico {
 public:
  struct Eventos {
    std::function<void()> Start, Stop, Pause, Continue, Timer;
  };

  LacoServico();
  ~LacoServico();
  LacoServico(const LacoServico&) = delete;
  LacoServico& operator=(const LacoServico&) = delete;

  // Timer: enabling (or changing the interval of an enabled timer) restarts its countdown;
  // an interval of 0 never fires.
  void DefineIntervalo(long long ms);
  long long Intervalo() const { return intervalo_; }
  void DefineTimerAtivo(bool ativo);
  bool TimerAtivo() const { return ativo_; }

  EstadoServico Status() const { return estado_; }

  // A Start that failed says why: the service stays up but idle, the status line keeps the reason
  // (also after a continue), and ExecutaUmaVez runs no tick. Empty clears it.
  void DefineFalhaInicio(const std::string& motivo) { falhaInicio_ = motivo; }
  const std::string& FalhaInicio() const { return falhaInicio_; }
  // Status line while running (default "Em execução").
  void DefineStatusExecucao(const std::string& texto) { statusExecucao_ = texto; }

  // Runs Start, then ticks and control requests until a stop request, then Stop. Returns 0.
  int Executa(const Eventos& eventos);
  // The pieces of Executa, for tests: Start (state running unless a request changed it), one tick
  // now, and the stop sequence.
  void Inicia(const Eventos& eventos);
  void ExecutaTick();
  void Finaliza();
  // Runs Start, one tick at once (none when Start failed), then Stop (for operators and tests).
  // Returns 0, or 1 when Start failed.
  int ExecutaUmaVez(const Eventos& eventos);

  // Handles control requests that are waiting (called between statements during a tick).
  // Pause and continue take effect at once; a stop request disables the timer and is completed
  // after the tick.
  void ProcessaPendentes();

  // Requests, as the signals deliver them.
  void SolicitaParada();
  void SolicitaPausa();
  void SolicitaContinuacao();

  // Status line for systemd (no-op outside systemd).
  static void Notifica(const std::string& linha);

 private:
  void Trata(int sinal);
  void LeSinais(bool bloqueia, int timeoutMs);
  void FinalizaParada();
  int fd_ = -1;
  long long intervalo_ = 60000;
  bool ativo_ = false;
  bool emTick_ = false;
  bool paradaPendente_ = false;
  bool encerrar_ = false;
  EstadoServico estado_ = EstadoServico::Parado;
  std::chrono::steady_clock::time_point prazo_{};
  const Eventos* eventos_ = nullptr;
  std::string falhaInicio_;
  std::string statusExecucao_ = "Em execução";
};

}  // namespace tolvik::platform

namespace tolvik::platform {

enum class PedidoControle { Parar, Pausar, Continuar };

// Sends a control request to the process `pid` (the instance found through its lock file, see
// platform/Instancia.h). False with the reason in `erro` when it could not be delivered.
bool EnviaPedidoControle(std::int64_t pid, PedidoControle pedido, std::string& erro);

}  // namespace tolvik::platform
