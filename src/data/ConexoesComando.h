// The four connections of the service for a run outside it (operator commands, a child process of
// the tests), each configured from Config.ini exactly as the service configures its own.
#pragma once

#include <array>

#include "data/Componentes.h"
#include "data/DataAux.h"

namespace tolvik {

class TConexoesComando {
 public:
  TConexoesComando();
  TConexoesComando(const TConexoesComando&) = delete;
  TConexoesComando& operator=(const TConexoesComando&) = delete;

  // Opens all four; throws fb::Erro when one cannot connect.
  void Abre();
  // Closes all four, whatever fails.
  void Fecha() noexcept;
  TConexoes Conexoes() { return {&FConDADOS, &FConXML, &xCon, &xXml}; }

  TSQLConnection xCon{"xCon"};
  TSQLConnection xXml{"xXml"};
  TFDConnection FConDADOS{"FConDADOS"};
  TFDConnection FConXML{"FConXML"};

 private:
  std::array<TConexao*, 4> Todas() { return {&xCon, &xXml, &FConDADOS, &FConXML}; }
};

}  // namespace tolvik
