// Identity and network state of this computer.
#pragma once

#include <string>

namespace tolvik::platform {

// The computer's name (host name, without domain).
std::string NomeComputador();

// First IPv4 address of a non-loopback interface that is up, in dotted form; "127.0.0.1" when only
// the loopback has one, empty when there is none.
std::string PrimeiroIPv4();

// Whether the computer reports an active network connection to the outside (a default route on
// an interface that is up). No traffic is sent.
bool ConexaoInternetAtiva();

}  // namespace tolvik::platform
