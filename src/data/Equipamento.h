// One computer ("equipamento") of the installation.
#pragma once

#include <array>
#include <string>

namespace tolvik {

struct TEquipamentoPC {
  int IdEquipamento = 0;  // ID_CONFIGEQUIP; 0 when not registered
  std::string Nome;
  std::string IPv4;
  std::string Volume;     // volume serial, 8 upper-case hexadecimal digits
  bool Servidor = false;  // the database file is local to this computer
  bool ServidorWeb = false;
  bool TerminalSuporte = false;
};

// Designated computers, by the volume serial of their program drive (installation data): the three
// serials of the web server computer and the serial of the support terminal. Settings read from
// the environment (TOLVIK_SERIAIS_SERVIDOR_WEB: up to three serials separated by "," or ";", each
// replacing the default at its position; TOLVIK_SERIAL_TERMINAL_SUPORTE), with built-in defaults.
std::array<std::string, 3> SeriaisServidorWeb();
std::string SerialTerminalSuporte();

}  // namespace tolvik
