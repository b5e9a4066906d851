// A default installation driven through the real program: the program folder with a copy of the
// executable (and the font map beside it), Base/ with the databases that scripts/create-databases
// makes, the Config.ini the package installs plus the keys a case adds, and the embedded engine in
// its default mode. The test's own attachments are closed before the program starts, since the
// engine opens a database file in one process at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "data/Firebird.h"
#include "data/Variante.h"
#include "support/BancoTeste.h"
#include "support/Instalacao.h"
#include "tasks/Tarefa.h"

namespace tolvik::teste {

// One parameter of a schedule entry: the value goes to VSTRING, VINTEGER or VDATETIME by its kind.
struct ParametroEntrada {
  std::string nome;
  TVariant valor;
};

class InstalacaoPadrao {
 public:
  InstalacaoPadrao();
  ~InstalacaoPadrao();

  Instalacao inst;
  std::filesystem::path raiz() const { return inst.raiz(); }
  std::filesystem::path app() const { return inst.app(); }
  std::filesystem::path dados() const { return inst.base() / "DADOS.FDB"; }
  std::filesystem::path xml() const { return inst.base() / "XML.FDB"; }

  // Sets a key of Config.ini (in its section, added at the end when missing).
  void Config(const std::string& secao, const std::string& chave, const std::string& valor) const;
  // A setting of CONFIG_PARAMETRO.
  void Parametro(const std::string& nome, const std::string& valor);

  // Statements on DADOS / XML through the test's own attachment (closed before the program runs).
  fb::Resultado Sql(const std::string& sql, const std::vector<std::pair<std::string, TVariant>>& p = {});
  fb::Resultado SqlXml(const std::string& sql, const std::vector<std::pair<std::string, TVariant>>& p = {});
  // First column of the first row as text ("" when no row).
  std::string Valor(const std::string& select);
  void Fecha();

  // A pending entry of this computer, written as the registering operation writes it: the task
  // row of its type, the entry from GEN_ID_AGENDAMENTO at the current time, its parameters.
  std::int64_t RegistraEntrada(TTipoTarefa tipo, TComando comando, const std::vector<ParametroEntrada>& parametros,
                               TTipoAgendamento tipoAgendamento = tagUnico);
  // The pending entry of a type and command (with a parameter ARQUIVO when given); 0 when none.
  std::int64_t EntradaPendente(TTipoTarefa tipo, TComando comando, const std::string& arquivo = "");

  // Runs the program with the arguments; the test's attachments are closed first.
  ResultadoProcesso Executa(const std::vector<std::string>& argumentos);
  // Today's log (UTF-8).
  std::string Log() const { return inst.textoLog(); }

 private:
  fb::Atachamento& Anexo(fb::Atachamento& a, const std::filesystem::path& banco);
  fb::Atachamento dados_, xml_;
};

}  // namespace tolvik::teste
