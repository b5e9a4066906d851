/*
 * Reads host identity and network state from the system. gethostname gives the name and getifaddrs
 * the addresses. Connectivity comes from the kernel's IPv4 and IPv6 routing tables under /proc,
 * with each route's interface checked through its /sys operstate.
 */
#include "platform/Maquina.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tolvik::platform {

std::string NomeComputador() {
  char buf[256] = {};
  // Passing one byte less keeps a terminating NUL in the zeroed buffer even if the name is
  // truncated.
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  std::string nome(buf);
  if (auto p = nome.find('.'); p != std::string::npos) nome.resize(p);
  return nome;
}

std::string PrimeiroIPv4() {
  ifaddrs* lista = nullptr;
  if (::getifaddrs(&lista) != 0) return {};
  std::string primeiro, loopback;
  for (ifaddrs* i = lista; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
    char buf[INET_ADDRSTRLEN] = {};
    auto* sin = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    if (!::inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) continue;
    // Either the loopback flag or a 127.x.x.x address marks loopback; only the first such address
    // is kept as a fallback.
    bool eLoopback = (i->ifa_flags & IFF_LOOPBACK) || (ntohl(sin->sin_addr.s_addr) >> 24) == 127;
    if (eLoopback) {
      if (loopback.empty()) loopback = buf;
    } else {
      // The first non-loopback address ends the scan.
      primeiro = buf;
      break;
    }
  }
  ::freeifaddrs(lista);
  return primeiro.empty() ? loopback : primeiro;
}

namespace {
// An unreadable operstate counts as active, so a missing file does not hide a route.
bool InterfaceAtiva(const std::string& nome) {
  std::ifstream f("/sys/class/net/" + nome + "/operstate");
  std::string estado;
  // "unknown" is what virtual interfaces (tunnels, some containers) report while working.
  return !(f >> estado) || estado == "up" || estado == "unknown";
}
}  // namespace

bool ConexaoInternetAtiva() {
  {
    std::ifstream f("/proc/net/route");
    std::string linha;
    std::getline(f, linha);  // header
    while (std::getline(f, linha)) {
      std::istringstream in(linha);
      std::string iface, destino, gateway, flags;
      if (!(in >> iface >> destino >> gateway >> flags)) continue;
      // Columns are hexadecimal; destination 00000000 is the IPv4 default route 0.0.0.0.
      unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
      if (destino == "00000000" && (fl & 0x1 /* RTF_UP */) && iface != "lo" && InterfaceAtiva(iface))
        return true;
    }
  }
  std::ifstream f6("/proc/net/ipv6_route");
  std::string linha;
  while (std::getline(f6, linha)) {
    std::istringstream in(linha);
    std::string destino, prefixo, origem, prefOrigem, gateway, metrica, ref, uso, flags, iface;
    if (!(in >> destino >> prefixo >> origem >> prefOrigem >> gateway >> metrica >> ref >> uso >> flags >> iface))
      continue;
    unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
    // The IPv6 table has no header; a default route has an all-zero destination and prefix length
    // 00, and reject routes are excluded.
    if (destino == std::string(32, '0') && prefixo == "00" && (fl & 0x1) && !(fl & 0x200 /* RTF_REJECT */) &&
        iface != "lo" && InterfaceAtiva(iface))
      return true;
  }
  return false;
}

}  // namespace tolvik::platform
