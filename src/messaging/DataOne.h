// The ONE database (shared phone data, file ONE.FDB): queries, statements, scripts, anonymous
// blocks and generator values on a connection of the module's own, configured when it opens:
// Config.ini [ONE] Database (default: the Base folder's ONE.FDB), User_Name (SYSDBA) and
// Password (the databases' default password).
#pragma once

#include <string>
#include <vector>

#include "data/Componentes.h"

namespace tolvik {

// The statements of an isql-style script, in order, without terminators, comments or the client
// commands (SET TERM, SET SQL DIALECT, SET AUTODDL, SET NAMES, COMMIT). SET TERM changes the
// terminator; terminators inside quotes or comments do not count; CR LF and CR count as line
// breaks; a last statement without terminator is kept. False (the reason in `erro`) for a quote
// or comment left open.
bool DivideScriptSql(const std::string& script, std::vector<std::string>& comandos, std::string& erro);

class TDataOne : public TDataModule {
 public:
  TDataOne();
  ~TDataOne() override;

  TFDConnection FConONE{"FConONE"};
  TFDQuery QryOne{"QryOne"};

  // Opens QryOne with FSQL (without FExec only sets the text); the caller reads QryOne after.
  bool ConsultaOne(const std::string& FSQL, bool FExec = true);
  // Runs one statement in its own transaction; false (rolled back) when it fails.
  bool ExecutaOne(const std::string& FSQL, bool FExec = true);
  // Runs FSQL as the body of an anonymous block (EXECUTE BLOCK AS BEGIN ... END).
  bool ExecutaBlockOne(const std::string& FSQL, bool FExec = true);
  // Validates the script and, with FExec, runs all its statements in one transaction: a failing
  // statement rolls the whole script back and gives false.
  bool ExecutaScriptOne(const std::string& FSQL, bool FExec = true);
  // GEN_ID(FGenerator, FIncrease); -1 on failure or for a name that is not an identifier.
  int GeraID(const std::string& FGenerator, int FIncrease);

  void FConONEBeforeConnect(TConexao& FConexao);

 private:
  bool Conecta();
};

}  // namespace tolvik
