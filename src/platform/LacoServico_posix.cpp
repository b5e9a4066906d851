/*
 * Runs the service on one thread. Control signals are blocked and read from a signalfd, and poll
 * waits on it until the timer's deadline. Each signal becomes a stop, pause or continue request
 * that changes estado_ and calls the matching Eventos handler. A stop that arrives during a tick
 * only turns the timer off and sets paradaPendente_. ExecutaTick then completes that stop once the
 * Timer handler returns. The constructor installs ProcessaPendentes as the message processor, so
 * long work inside a tick can drain signals.
 */
#include "platform/LacoServico.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/LacoEventos.h"

#ifdef TOLVIK_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace tolvik::platform {

LacoServico::LacoServico() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&set, s);
  // Blocked in this thread's mask, and inherited by threads created later, so the signals queue
  // for the signalfd instead of taking their default action.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // If signalfd fails, fd_ stays -1 and LeSinais never reads requests.
  fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  DefineProcessadorMensagens([this] { ProcessaPendentes(); });
}

LacoServico::~LacoServico() {
  DefineProcessadorMensagens(nullptr);
  if (fd_ >= 0) ::close(fd_);
}

void LacoServico::DefineIntervalo(long long ms) {
  intervalo_ = ms < 0 ? 0 : ms;
  if (ativo_) prazo_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalo_);
}

void LacoServico::DefineTimerAtivo(bool ativo) {
  ativo_ = ativo;
  if (ativo_) prazo_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalo_);
}

void LacoServico::Notifica(const std::string& linha) {
#ifdef TOLVIK_HAVE_SYSTEMD
  sd_notify(0, linha.c_str());
#else
  (void)linha;
#endif
}

void LacoServico::SolicitaParada() {
  if (estado_ == EstadoServico::Parando || estado_ == EstadoServico::Parado) return;
  estado_ = EstadoServico::Parando;
  Notifica("STOPPING=1\nSTATUS=Parando");
  // Stop must not run while the Timer handler is still on the stack; the tick sees an inactive
  // timer and ExecutaTick finishes the stop afterwards.
  if (emTick_) {
    // The tick in progress finishes on its own; it will not re-arm the timer.
    ativo_ = false;
    paradaPendente_ = true;
    return;
  }
  FinalizaParada();
}

void LacoServico::FinalizaParada() {
  paradaPendente_ = false;
  if (eventos_ && eventos_->Stop) eventos_->Stop();
  ativo_ = false;
  estado_ = EstadoServico::Parado;
  encerrar_ = true;
}

void LacoServico::SolicitaPausa() {
  if (estado_ != EstadoServico::Executando) return;
  estado_ = EstadoServico::Pausado;
  if (eventos_ && eventos_->Pause) eventos_->Pause();
  Notifica("STATUS=Pausado");
}

void LacoServico::SolicitaContinuacao() {
  if (estado_ != EstadoServico::Pausado) return;
  estado_ = EstadoServico::Executando;
  if (eventos_ && eventos_->Continue) eventos_->Continue();
  // A start failure, when set, takes precedence over the running text.
  Notifica("STATUS=" + (falhaInicio_.empty() ? statusExecucao_ : falhaInicio_));
}

void LacoServico::Trata(int sinal) {
  switch (sinal) {
    case SIGTERM: case SIGINT: case SIGHUP: SolicitaParada(); break;
    case SIGUSR1: SolicitaPausa(); break;
    case SIGUSR2: SolicitaContinuacao(); break;
    default: break;
  }
}

void LacoServico::LeSinais(bool bloqueia, int timeoutMs) {
  if (fd_ < 0) return;
  if (bloqueia) {
    pollfd p{fd_, POLLIN, 0};
    // A timeout of -1 waits without limit (timer off); poll errors or a timeout return without
    // reading.
    int r = ::poll(&p, 1, timeoutMs);
    if (r <= 0) return;
  }
  signalfd_siginfo info;
  while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) Trata(static_cast<int>(info.ssi_signo));
}

void LacoServico::ProcessaPendentes() { LeSinais(false, 0); }

void LacoServico::Inicia(const Eventos& eventos) {
  eventos_ = &eventos;
  encerrar_ = false;
  estado_ = EstadoServico::Iniciando;
  if (eventos.Start) eventos.Start();
  // A request handled during Start, such as a stop drained through ProcessaPendentes, has already
  // moved the state and is kept.
  if (estado_ == EstadoServico::Iniciando) estado_ = EstadoServico::Executando;
  Notifica("READY=1\nSTATUS=" + (falhaInicio_.empty() ? statusExecucao_ : falhaInicio_));
}

void LacoServico::ExecutaTick() {
  emTick_ = true;
  if (eventos_ && eventos_->Timer) eventos_->Timer();
  emTick_ = false;
  if (paradaPendente_) FinalizaParada();
}

void LacoServico::Finaliza() {
  if (estado_ != EstadoServico::Parado) {
    estado_ = EstadoServico::Parando;
    FinalizaParada();
  }
  eventos_ = nullptr;
}

int LacoServico::Executa(const Eventos& eventos) {
  Inicia(eventos);
  while (!encerrar_) {
    int espera = -1;
    if (ativo_ && intervalo_ > 0) {
      auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(prazo_ - std::chrono::steady_clock::now()).count();
      // The remaining time, with 0 once the deadline has passed, is capped at 1 << 30 ms so the
      // int cannot overflow.
      espera = resta < 0 ? 0 : static_cast<int>(std::min<long long>(resta, 1 << 30));
    }
    LeSinais(true, espera);
    if (encerrar_) break;
    // prazo_ moves only through DefineIntervalo and DefineTimerAtivo, so a tick repeats at once
    // unless the Timer handler calls one of them.
    if (ativo_ && intervalo_ > 0 && std::chrono::steady_clock::now() >= prazo_) ExecutaTick();
  }
  eventos_ = nullptr;
  return 0;
}

int LacoServico::ExecutaUmaVez(const Eventos& eventos) {
  Inicia(eventos);
  const bool falhou = !falhaInicio_.empty();
  if (estado_ == EstadoServico::Executando && !falhou) ExecutaTick();
  Finaliza();
  return falhou ? 1 : 0;
}

}  // namespace tolvik::platform


namespace tolvik::platform {

bool EnviaPedidoControle(std::int64_t pid, PedidoControle pedido, std::string& erro) {
  // Stop maps to SIGTERM, pause to SIGUSR1 and continue to SIGUSR2, as in Trata.
  const int sinal = pedido == PedidoControle::Parar ? SIGTERM : pedido == PedidoControle::Pausar ? SIGUSR1 : SIGUSR2;
  // kill treats 0 and negative PIDs as process groups or every process, so these are refused along
  // with init and this process.
  if (pid <= 1 || pid == ::getpid()) {
    erro = "processo inválido: " + std::to_string(pid);
    return false;
  }
  if (::kill(static_cast<pid_t>(pid), sinal) != 0) {
    erro = "processo " + std::to_string(pid) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tolvik::platform
