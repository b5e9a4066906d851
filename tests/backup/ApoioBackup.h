// Fixture of the backup tests: an installation with its databases (the engine's default mode),
// the company registered, Config.ini pointing the central service at its stand-in
// (support/ServidorCentralDados.h), and helpers to read archives and the schedule.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backup/DataBackup.h"
#include "backup/EventosCentral.h"
#include "support/AmbienteDados.h"
#include "support/ServidorCentralDados.h"

namespace tolvik::teste {

class AmbienteBackup : public AmbienteDados {
 public:
  AmbienteBackup();
  ~AmbienteBackup();  // prints the log of a failed test
  // Config.ini with the central service at `porta` (0: none) and extra text.
  void Configura(int porta, const std::string& extra = "");
  std::unique_ptr<TDataBackup> Modulo();
  std::filesystem::path raiz() const { return inst.raiz(); }
  // Setting of CONFIG_PARAMETRO.
  void Parametro(const std::string& nome, const std::string& valor);
  // Schedule entries: "COMANDO|param=valor|..." for each pending entry, in id order.
  std::vector<std::string> Agendamentos();
  std::string log() const { return inst.textoLog(); }
};

std::vector<std::string> EntradasZip(const std::filesystem::path& zip);
std::string LeArquivo(const std::filesystem::path& p);
void EscreveArquivo(const std::filesystem::path& p, const std::string& conteudo);
unsigned Modo(const std::filesystem::path& p);
// A zip with the given entries (name -> content), written by Info-ZIP's conventions through libzip.
void CriaZipTeste(const std::filesystem::path& zip, const std::map<std::string, std::string>& entradas);

// A backup of a database by the engine's service manager, outside the module under test (the
// embedded engine of this process for a path, the server for "host:path", streamed here).
void BackupPeloServico(const std::string& banco, const std::filesystem::path& fbk);

// The marker rows ('M...') of a database file, as one list ("M1,M2"); throws when it does not open.
std::string Marcadores(const std::filesystem::path& fdb);

}  // namespace tolvik::teste
