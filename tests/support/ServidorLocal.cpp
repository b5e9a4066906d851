#include "support/ServidorLocal.h"

#include <chrono>
#include <stdexcept>

namespace tolvik::teste {

int ServidorEmExecucao::Inicia() {
  porta_ = srv_.bind_to_any_port("127.0.0.1");
  if (porta_ <= 0) throw std::runtime_error("servidor de teste: nenhuma porta livre em 127.0.0.1");
  thread_ = std::thread([this] { srv_.listen_after_bind(); });
  while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return porta_;
}

void ServidorEmExecucao::Para() {
  if (!thread_.joinable()) return;
  srv_.stop();
  thread_.join();
}

}  // namespace tolvik::teste
