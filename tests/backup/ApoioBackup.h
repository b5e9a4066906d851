// Fixture of the backup tests: an installation with its databases (the engine's default mode),
// the company registered, Config.ini pointing the central service at
// an in-process HTTP server, and helpers to read archives and the schedule.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <httplib.h>

#include "backup/DataBackup.h"
#include "backup/EventosCentral.h"
#include "support/AmbienteDados.h"

namespace tolvik::teste {

// The central data service: checks Basic auth, decodes the events with the client's codec and
// answers Result / Mensagem / JsonData.
class CentralFake {
 public:
  struct Evento {
    std::string caminho;  // "/Grupo/Evento"
    std::vector<central::TParametroEvento> parametros;
    const central::TParametroEvento* p(const std::string& nome) const { return central::Procura(parametros, nome); }
  };
  CentralFake();
  ~CentralFake();
  int porta() const { return porta_; }
  std::vector<Evento> eventos() const;
  std::size_t recusasAutenticacao() const;

  bool result = true;
  std::string mensagem;
  std::string jsonData;  // answer of the phone events
  std::string usuario = "central", senha = "c3ntr@l-Senha";

 private:
  httplib::Server srv_;
  std::thread th_;
  int porta_ = 0;
  mutable std::mutex m_;
  std::vector<Evento> eventos_;
  std::size_t recusas_ = 0;
};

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
