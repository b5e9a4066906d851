/*
 * Keeps one template ONE database, built by isql-fb from db/one.sql, and gives each caller a fresh
 * copy of it. CopiaBancoOne takes an exclusive file lock, rebuilds the template when it is missing
 * or older than the script, then copies it and widens its permissions. SecaoConfigOne writes the
 * matching Config.ini section. The build writes into a per-process temporary file that is renamed
 * into place only after isql succeeds.
 */
#include "support/BancoOne.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "support/BancoTeste.h"

namespace tolvik::teste {

namespace fs = std::filesystem;

namespace {

fs::path Pasta() { return fs::path(TOLVIK_BINARY_DIR) / "template-one"; }
fs::path Modelo() { return Pasta() / "ONE.FDB"; }
fs::path Script() { return fs::path(TOLVIK_SOURCE_DIR) / "db" / "one.sql"; }

// Doubles each single quote so the path fits inside an SQL string literal: a'b becomes a''b.
std::string Literal(const std::string& s) {
  std::string r;
  for (char c : s) {
    r += c;
    if (c == '\'') r += c;
  }
  return r;
}

class Trava {
 public:
  Trava() {
    fd_ = ::open((fs::path(TOLVIK_BINARY_DIR) / "template-one.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) throw std::runtime_error("cannot open template-one.lock");
    // Retries flock until it succeeds, whatever the error; the lock is released when the
    // destructor closes the descriptor.
    while (::flock(fd_, LOCK_EX) != 0) {
    }
  }
  ~Trava() { ::close(fd_); }
  Trava(const Trava&) = delete;
  Trava& operator=(const Trava&) = delete;

 private:
  int fd_;
};

void ConstroiSeNecessario() {
  std::error_code ec;
  const auto modelo = fs::last_write_time(Modelo(), ec);
  // Current when the template exists and is no older than the script; a missing template sets ec
  // and falls through to a build.
  if (!ec && modelo >= fs::last_write_time(Script())) return;
  // The pid keeps temporary names apart between processes; a stale file of the same name is
  // removed first.
  const fs::path tmp = Pasta() / ("ONE.FDB.tmp." + std::to_string(::getpid()));
  fs::create_directories(Pasta());
  fs::remove(tmp, ec);
  const std::string sql = "CREATE DATABASE '" + Literal(tmp.string()) +
                          "' USER 'SYSDBA' PAGE_SIZE 16384 DEFAULT CHARACTER SET WIN1252;\n"
                          "INPUT '" + Literal(Script().string()) + "';\nCOMMIT;\n";
  const fs::path entrada = Pasta() / ("cria.sql." + std::to_string(::getpid()));
  std::ofstream(entrada, std::ios::binary) << sql;
  ResultadoProcesso r = ExecutaPrograma({"isql-fb", "-q", "-bail", "-m", "-user", "SYSDBA", "-i", entrada.string()});
  fs::remove(entrada, ec);
  // isql can exit with 0 after a failed statement, so its output is also searched for "Statement
  // failed".
  if (r.codigo != 0 || r.saida.find("Statement failed") != std::string::npos) {
    fs::remove(tmp, ec);
    throw std::runtime_error("ONE.FDB from db/one.sql failed:\n" + r.saida);
  }
  // The rename runs only after a successful build, so a failed build leaves the earlier template,
  // or none, in place.
  fs::rename(tmp, Modelo());
}

}  // namespace

fs::path CopiaBancoOne(const fs::path& pasta) {
  Trava trava;
  ConstroiSeNecessario();
  fs::create_directories(pasta);
  const fs::path destino = pasta / "ONE.FDB";
  fs::copy_file(Modelo(), destino, fs::copy_options::overwrite_existing);
  // Read and write for everyone replaces the copied mode, so a server process can open the file.
  fs::permissions(destino, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::group_write | fs::perms::others_read | fs::perms::others_write,
                  fs::perm_options::replace);
  return destino;
}

std::string SecaoConfigOne(const fs::path& arquivo) {
  std::string s = "[ONE]\nDatabase=" + ConexaoBanco(arquivo) + "\n";
  if (ModoServidor()) s += "Password=" + SenhaServidor() + "\n";
  return s;
}

}  // namespace tolvik::teste
