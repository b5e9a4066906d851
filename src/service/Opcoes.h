// The command line: one table of long options, grouped for --help. An option is one row; adding
// a command adds a row (and its function), nothing else.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik {

enum class TGrupoOpcao { Servico, Operador, Diagnostico };

struct TOpcao {
  std::string_view Nome;       // "--status"
  std::string_view Argumentos; // as shown in --help ("ENDEREÇO", "[-f]"); empty: none
  TGrupoOpcao Grupo;
  std::string_view Ajuda;      // one line, Portuguese
  // Runs the command with the arguments after the option and returns the exit code; nullptr for
  // the modes that run the service itself (handled by main).
  int (*Executa)(const std::vector<std::string>& args);
  // As root, the command first takes the identity of the program folder's owner, so the files
  // it writes there (log, Config.ini, databases) stay the service's.
  bool ComoDono;
};

std::span<const TOpcao> Opcoes();
// The row of an option, or nullptr.
const TOpcao* Opcao(std::string_view nome);
// --help: the options by group.
std::string TextoAjuda();

// As root, switches the process to the owner of the program folder (user, group and that user's
// groups) when it is not root. False with `erro` when the switch failed.
bool AssumeDonoDaPasta(std::string& erro);

// The commands (Operador.cpp, Status.cpp).
int ComandoInstala(const std::vector<std::string>& args);
int ComandoDesinstala(const std::vector<std::string>& args);
int ComandoParar(const std::vector<std::string>& args);
int ComandoPausar(const std::vector<std::string>& args);
int ComandoContinuar(const std::vector<std::string>& args);
int ComandoVerificaConfig(const std::vector<std::string>& args);
int ComandoLog(const std::vector<std::string>& args);
int ComandoStatus(const std::vector<std::string>& args);
int ComandoUnidade(const std::vector<std::string>& args);

}  // namespace tolvik
