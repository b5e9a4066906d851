// The hook through which long work lets the service's pending events run ("process messages").
#pragma once

#include <functional>

namespace tolvik::platform {

// Runs the installed handler once (no-op when none is installed).
void ProcessaMensagensPendentes();

// Installs the handler (the service's event loop installs its own); empty function removes it.
void DefineProcessadorMensagens(std::function<void()> handler);

}  // namespace tolvik::platform
