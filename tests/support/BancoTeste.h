// Fresh DADOS and XML databases for tests.
//
// The databases are built once per build tree from db/*.sql (by scripts/create-databases) into
// TOLVIK_BINARY_DIR/template-db/ and rebuilt when a script is newer than the template; several
// test programs may do this at the same time (a lock file serialises them). Every test then gets
// its own copy of DADOS.FDB and XML.FDB, normally in Instalacao::base().
//
// Server mode: when the environment variable TOLVIK_FB_SERVER ("host/port") is set, the tests
// reach the copies through that Firebird server ("host/port:/abs/path/DADOS.FDB"), logging in as
// SYSDBA with the password in TOLVIK_FB_PASSWORD.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tolvik::teste {

// Folder holding the up-to-date template DADOS.FDB and XML.FDB; builds it when needed.
// Throws std::runtime_error (with the creator's output) when the template cannot be built.
std::filesystem::path PastaModeloBancos();

// Copies fresh DADOS.FDB and XML.FDB into `pasta` (created when missing; existing files are
// replaced) and makes them readable and writable by everyone, so a server process can open them.
// Throws std::runtime_error on failure.
void CopiaBancos(const std::filesystem::path& pasta);

// True when the tests run against a Firebird server (TOLVIK_FB_SERVER is set and not empty).
bool ModoServidor();
// "host/port" of that server, or empty.
std::string ServidorFirebird();
// SYSDBA password for the server (TOLVIK_FB_PASSWORD), or empty.
std::string SenhaServidor();

// Connection string of a database file: "host/port:/abs/path" in server mode, the absolute path
// (embedded engine) otherwise.
std::string ConexaoBanco(const std::filesystem::path& arquivo);
// Always the server form ("127.0.0.1/30500:/abs/path/DADOS.FDB"); empty when no server is configured.
std::string ConexaoServidor(const std::filesystem::path& arquivo);

struct ResultadoProcesso {
  int codigo = -1;    // exit status; -1 when the program could not be run or was killed
  std::string saida;  // standard output and standard error, merged
};

// Runs a program (argv[0] searched in PATH) with the given arguments and extra environment
// entries ("NAME=value"), stdin from /dev/null; waits for it and returns its exit status and output.
ResultadoProcesso ExecutaPrograma(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& ambienteExtra = {});

// How a test reaches a database file: through the server when one is configured (Padrao),
// always through the embedded engine, or always through the server.
enum class Acesso { Padrao, Embutido, Servidor };

// Connection string of a database file for the given access: "host/port:/abs/path" through the
// server, the absolute path through the embedded engine.
std::string ConexaoBanco(const std::filesystem::path& arquivo, Acesso acesso);

// Runs an SQL script (UTF-8 text; statements end in ";") through isql-fb against `banco` and
// commits. It stops at the first error (-bail), so `codigo` != 0 means some statement failed.
// The connection uses UTF8, so the output is UTF-8. Through the server it logs in as SYSDBA with
// TOLVIK_FB_PASSWORD. An embedded engine locks the file: seed a database while the test itself
// holds no embedded attachment to it (or go through the server).
ResultadoProcesso ExecutaSql(const std::filesystem::path& banco, const std::string& sql,
                             Acesso acesso = Acesso::Padrao);

// Runs a query through isql-fb and returns the output lines that are not blank, trimmed, without
// column headings (one line per row of a one-column result; NULL shows as "<null>"). Throws
// std::runtime_error with isql's output when the statement fails.
std::vector<std::string> ConsultaLinhas(const std::filesystem::path& banco, const std::string& select,
                                        Acesso acesso = Acesso::Padrao);

// Fixture helper: fresh copies in `pasta`, with the paths and connection strings of both files.
class BancoTeste {
 public:
  explicit BancoTeste(const std::filesystem::path& pasta, Acesso acesso = Acesso::Padrao);

  std::filesystem::path dados() const { return pasta_ / "DADOS.FDB"; }
  std::filesystem::path xml() const { return pasta_ / "XML.FDB"; }
  Acesso acesso() const { return acesso_; }
  std::string conexaoDados() const { return ConexaoBanco(dados(), acesso_); }
  std::string conexaoXml() const { return ConexaoBanco(xml(), acesso_); }

  // Script on DADOS / XML; throws std::runtime_error with isql's output when it fails.
  void sqlDados(const std::string& sql) const;
  void sqlXml(const std::string& sql) const;
  // One-column query on DADOS / XML (see ConsultaLinhas).
  std::vector<std::string> consultaDados(const std::string& select) const;
  std::vector<std::string> consultaXml(const std::string& select) const;

 private:
  std::filesystem::path pasta_;
  Acesso acesso_;
};

}  // namespace tolvik::teste
