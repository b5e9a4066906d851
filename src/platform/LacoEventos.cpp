/*
 * Holds one process-wide handler that long work calls to let pending service events run.
 */
#include "platform/LacoEventos.h"

namespace tolvik::platform {
namespace {
std::function<void()>& Handler() {
  static std::function<void()> h;
  return h;
}
thread_local bool g_dentro = false;
}  // namespace

void ProcessaMensagensPendentes() {
  auto& h = Handler();
  // Skips reentry from inside the handler on this thread; swallowing exceptions keeps the flag
  // reset.
  if (!h || g_dentro) return;
  g_dentro = true;
  try {
    h();
  } catch (...) {
  }
  g_dentro = false;
}

void DefineProcessadorMensagens(std::function<void()> handler) { Handler() = std::move(handler); }

}  // namespace tolvik::platform
