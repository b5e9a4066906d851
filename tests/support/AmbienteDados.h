// A test installation with fresh databases, a Config.ini pointing at them and the four
// connections of the service, configured through ConfiguraConexao exactly as the service does.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "data/Componentes.h"
#include "data/Firebird.h"
#include "support/BancoTeste.h"
#include "support/Instalacao.h"

namespace tolvik::teste {

class AmbienteDados {
 public:
  // `pastaBancos`: where the databases live, relative to the installation's root ("Base" beside
  // the program folder makes this computer the data server).
  explicit AmbienteDados(Acesso acesso = Acesso::Padrao, const std::string& executavel = "TolvikSvcArquivo",
                         const std::filesystem::path& pastaBancos = "Base");
  ~AmbienteDados();

  Instalacao inst;
  BancoTeste bancos;
  TSQLConnection xCon{"xCon"};
  TSQLConnection xXml{"xXml"};
  TFDConnection FConDADOS{"FConDADOS"};
  TFDConnection FConXML{"FConXML"};
  TConexoes Conexoes() { return {&FConDADOS, &FConXML, &xCon, &xXml}; }

  // Writes Config.ini with both database sections (and the server password when needed).
  void EscreveConfig(const std::string& extra = "") const;
  void Conecta();
  // Closes the four connections and the test's own attachments (reopened by the next Sql).
  void Desconecta();

  // Statements on DADOS / XML through a connection of their own (the test's, not the module's).
  fb::Resultado Sql(const std::string& sql, const std::vector<std::pair<std::string, TVariant>>& p = {});
  fb::Resultado SqlXml(const std::string& sql);
  // First column of the first row as text ("" when no row).
  std::string Valor(const std::string& select);
  // Every row as one text, its columns joined by "|".
  std::vector<std::string> Linhas(const std::string& select);

  std::string Log() const { return inst.textoLog(); }

 private:
  fb::Atachamento& Aux();
  fb::Atachamento& AuxXml();
  fb::Atachamento aux_;
  fb::Atachamento auxXml_;
};

}  // namespace tolvik::teste
