/*
 * Keeps a template DADOS.FDB and XML.FDB, built by scripts/create-databases, and copies it for
 * each test; it also runs isql-fb and other programs for the tests. PastaModeloBancos checks the
 * template under a shared lock and rebuilds it under an exclusive lock when it is stale.
 * CopiaBancos copies under a shared lock, so no rebuild replaces the folder mid-copy. Both the
 * build and the SQL go through ExecutaPrograma. ExecutaSql writes the script to a temporary file,
 * and ConsultaLinhas and BancoTeste's methods build on ExecutaSql. Resolve turns Padrao into
 * Servidor or Embutido according to TOLVIK_FB_SERVER.
 */
#include "support/BancoTeste.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace tolvik::teste {

namespace fs = std::filesystem;

namespace {

const char* const kNomes[] = {"DADOS.FDB", "XML.FDB"};

std::string Ambiente(const char* nome) {
  const char* v = std::getenv(nome);
  return v ? v : "";
}

// Holds an flock on a file for the lifetime of the object.
class TravaArquivo {
 public:
  TravaArquivo(const fs::path& arquivo, int modo) {
    fd_ = ::open(arquivo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) throw std::runtime_error("cannot open lock file " + arquivo.string() + ": " + std::strerror(errno));
    // Retried only when a signal interrupts the wait; any other error closes the descriptor and
    // throws.
    while (::flock(fd_, modo) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        throw std::runtime_error("cannot lock " + arquivo.string() + ": " + std::strerror(errno));
      }
    }
  }
  ~TravaArquivo() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  TravaArquivo(const TravaArquivo&) = delete;
  TravaArquivo& operator=(const TravaArquivo&) = delete;

 private:
  int fd_ = -1;
};

fs::path PastaBinaria() { return fs::path(TOLVIK_BINARY_DIR); }
fs::path PastaFonte() { return fs::path(TOLVIK_SOURCE_DIR); }
fs::path PastaModelo() { return PastaBinaria() / "template-db"; }
fs::path ArquivoTrava() { return PastaBinaria() / "template-db.lock"; }
fs::path MarcaModelo() { return PastaModelo() / ".pronto"; }
fs::path ScriptCriacao() { return PastaFonte() / "scripts" / "create-databases"; }

// Newest modification time among the files the template is made from.
fs::file_time_type FontesModelo() {
  // Starts from the creation script's time and keeps the newest .sql in db/, so editing either one
  // triggers a rebuild.
  fs::file_time_type maior = fs::last_write_time(ScriptCriacao());
  for (const auto& e : fs::directory_iterator(PastaFonte() / "db")) {
    if (e.is_regular_file() && e.path().extension() == ".sql") maior = std::max(maior, e.last_write_time());
  }
  return maior;
}

// Current only when the .pronto mark exists, both database files are regular files, and the mark
// is no older than every source.
bool ModeloAtual() {
  std::error_code ec;
  auto marca = fs::last_write_time(MarcaModelo(), ec);
  if (ec) return false;
  for (const char* n : kNomes) {
    if (!fs::is_regular_file(PastaModelo() / n, ec)) return false;
  }
  return marca >= FontesModelo();
}

// Builds the template into a private folder and puts it in place with a rename; the caller
// holds the exclusive lock.
void ConstroiModelo() {
  const fs::path tmp = PastaBinaria() / ("template-db.tmp." + std::to_string(::getpid()));
  // Clears what a failed earlier run with the same pid may have left.
  fs::remove_all(tmp);
  ResultadoProcesso r = ExecutaPrograma({"bash", ScriptCriacao().string(), "--async", tmp.string()});
  if (r.codigo != 0) {
    fs::remove_all(tmp);
    throw std::runtime_error("create-databases failed (exit " + std::to_string(r.codigo) + "):\n" + r.saida);
  }
  // The mark is written last, inside the temporary folder, so a folder without it was never
  // completed and ModeloAtual rejects it.
  std::ofstream(tmp / ".pronto") << "template databases built from db/*.sql\n";
  // Between remove_all and rename the template folder is absent; the caller's exclusive lock keeps
  // readers, who take the shared lock, out of that gap.
  fs::remove_all(PastaModelo());
  fs::rename(tmp, PastaModelo());
}

std::string Apara(const std::string& s) {
  const char* brancos = " \t\r\n";
  auto ini = s.find_first_not_of(brancos);
  // Empty or all-blank input gives "".
  if (ini == std::string::npos) return "";
  auto fim = s.find_last_not_of(brancos);
  return s.substr(ini, fim - ini + 1);
}

Acesso Resolve(Acesso acesso) {
  // Padrao becomes Servidor when TOLVIK_FB_SERVER is set and Embutido otherwise; explicit choices
  // pass through unchanged.
  if (acesso == Acesso::Padrao) return ModoServidor() ? Acesso::Servidor : Acesso::Embutido;
  return acesso;
}

}  // namespace

fs::path PastaModeloBancos() {
  {
    // The shared lock is dropped at the end of this block before the exclusive one is requested,
    // since flock on a second descriptor would otherwise wait on this very process.
    TravaArquivo trava(ArquivoTrava(), LOCK_SH);
    if (ModeloAtual()) return PastaModelo();
  }
  TravaArquivo trava(ArquivoTrava(), LOCK_EX);
  if (!ModeloAtual()) ConstroiModelo();  // another program may have built it meanwhile
  return PastaModelo();
}

void CopiaBancos(const fs::path& pasta) {
  // PastaModeloBancos releases its locks on return, so the template is locked again for the copy.
  const fs::path modelo = PastaModeloBancos();
  fs::create_directories(pasta);
  // Shared lock: no program replaces the template while it is being copied.
  TravaArquivo trava(ArquivoTrava(), LOCK_SH);
  for (const char* n : kNomes) {
    const fs::path destino = pasta / n;
    fs::copy_file(modelo / n, destino, fs::copy_options::overwrite_existing);
    fs::permissions(destino,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::group_write | fs::perms::others_read | fs::perms::others_write,
                    fs::perm_options::replace);
  }
}

bool ModoServidor() { return !ServidorFirebird().empty(); }
std::string ServidorFirebird() { return Ambiente("TOLVIK_FB_SERVER"); }
std::string SenhaServidor() { return Ambiente("TOLVIK_FB_PASSWORD"); }

std::string ConexaoServidor(const fs::path& arquivo) {
  const std::string servidor = ServidorFirebird();
  if (servidor.empty()) return "";
  // With TOLVIK_FB_SERVER "h/3050", running in /w, the path "a/../DADOS.FDB" becomes
  // "h/3050:/w/DADOS.FDB", because lexically_normal drops the "a/..".
  return servidor + ":" + fs::absolute(arquivo).lexically_normal().string();
}

std::string ConexaoBanco(const fs::path& arquivo, Acesso acesso) {
  if (Resolve(acesso) == Acesso::Servidor) return ConexaoServidor(arquivo);
  return fs::absolute(arquivo).lexically_normal().string();
}

std::string ConexaoBanco(const fs::path& arquivo) { return ConexaoBanco(arquivo, Acesso::Padrao); }

ResultadoProcesso ExecutaPrograma(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& ambienteExtra) {
  ResultadoProcesso r;
  if (argv.empty()) return r;

  // Everything the child needs is prepared before fork.
  std::vector<char*> args;
  // argv and the environment are turned into pointer arrays before fork, so between fork and exec
  // the child only calls dup2, execvpe, write and _exit.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  // The child inherits the whole current environment, and the extra entries are appended after it.
  for (char** e = environ; e && *e; ++e) env.push_back(*e);
  for (const auto& e : ambienteExtra) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  int canal[2];
  // Both ends close at exec. The dup2 copies on stdout and stderr do not carry the flag, so the
  // parent reads end-of-file once every holder of the child's output has exited.
  if (::pipe2(canal, O_CLOEXEC) != 0) {
    r.saida = std::string("pipe: ") + std::strerror(errno);
    return r;
  }
  // If /dev/null cannot be opened, the child keeps the parent's stdin.
  const int nulo = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid < 0) {
    r.saida = std::string("fork: ") + std::strerror(errno);
    ::close(canal[0]);
    ::close(canal[1]);
    if (nulo >= 0) ::close(nulo);
    return r;
  }
  if (pid == 0) {
    if (nulo >= 0) ::dup2(nulo, STDIN_FILENO);
    ::dup2(canal[1], STDOUT_FILENO);
    ::dup2(canal[1], STDERR_FILENO);
    ::execvpe(args[0], args.data(), env.data());
    // Reached only when execvpe fails; status 127 then comes back as codigo.
    const char msg[] = "exec failed\n";
    [[maybe_unused]] auto n = ::write(STDERR_FILENO, msg, sizeof msg - 1);
    ::_exit(127);
  }
  ::close(canal[1]);
  // The parent closes its write end before reading, or read would never see end-of-file.
  if (nulo >= 0) ::close(nulo);
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(canal[0], buf, sizeof buf);
    if (n > 0) {
      r.saida.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(canal[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // If waitpid fails for a reason other than EINTR, the output is returned with codigo still -1.
    if (errno != EINTR) return r;
  }
  // A child ended by a signal gives -1.
  r.codigo = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

ResultadoProcesso ExecutaSql(const fs::path& banco, const std::string& sql, Acesso acesso) {
  ResultadoProcesso r;
  std::string modelo = (fs::temp_directory_path() / "tolvik-sql-XXXXXX").string();
  // mkstemp creates a uniquely named empty file; its descriptor is closed, and the ofstream below
  // reopens the file by name.
  const int fd = ::mkstemp(modelo.data());
  if (fd < 0) {
    r.saida = std::string("mkstemp: ") + std::strerror(errno);
    return r;
  }
  ::close(fd);
  const fs::path script = modelo;
  // A COMMIT is always appended, so the statements' changes persist.
  std::ofstream(script, std::ios::binary) << sql << "\nCOMMIT;\n";

  std::vector<std::string> argv = {"isql-fb", "-q", "-bail", "-m", "-ch", "UTF8", "-user", "SYSDBA",
                                   "-i", script.string(), ConexaoBanco(banco, acesso)};
  std::vector<std::string> ambiente;
  // The password travels in the environment, not on the command line.
  if (Resolve(acesso) == Acesso::Servidor) ambiente.push_back("ISC_PASSWORD=" + SenhaServidor());
  r = ExecutaPrograma(argv, ambiente);
  std::error_code ec;
  fs::remove(script, ec);
  // isql reports some failures only in its output.
  if (r.codigo == 0 && r.saida.find("Statement failed") != std::string::npos) r.codigo = 1;
  return r;
}

std::vector<std::string> ConsultaLinhas(const fs::path& banco, const std::string& select, Acesso acesso) {
  ResultadoProcesso r = ExecutaSql(banco, "SET HEADING OFF;\n" + select, acesso);
  if (r.codigo != 0) throw std::runtime_error("isql-fb failed on " + banco.string() + ":\n" + r.saida);
  std::vector<std::string> linhas;
  size_t ini = 0;
  // The <= also processes the text after the last newline; when the output ends in a newline, that
  // last piece is empty and dropped, so "1\n <null>\n" gives {"1", "<null>"}.
  while (ini <= r.saida.size()) {
    size_t fim = r.saida.find('\n', ini);
    if (fim == std::string::npos) fim = r.saida.size();
    std::string linha = Apara(r.saida.substr(ini, fim - ini));
    if (!linha.empty()) linhas.push_back(linha);
    ini = fim + 1;
  }
  return linhas;
}

// Each construction copies fresh databases into pasta, replacing any files already there.
BancoTeste::BancoTeste(const fs::path& pasta, Acesso acesso) : pasta_(pasta), acesso_(acesso) { CopiaBancos(pasta_); }

namespace {
void ExigeSql(const fs::path& banco, const std::string& sql, Acesso acesso) {
  ResultadoProcesso r = ExecutaSql(banco, sql, acesso);
  if (r.codigo != 0) throw std::runtime_error("isql-fb failed on " + banco.string() + ":\n" + r.saida);
}
}  // namespace

void BancoTeste::sqlDados(const std::string& sql) const { ExigeSql(dados(), sql, acesso_); }
void BancoTeste::sqlXml(const std::string& sql) const { ExigeSql(xml(), sql, acesso_); }
std::vector<std::string> BancoTeste::consultaDados(const std::string& select) const {
  return ConsultaLinhas(dados(), select, acesso_);
}
std::vector<std::string> BancoTeste::consultaXml(const std::string& select) const {
  return ConsultaLinhas(xml(), select, acesso_);
}

}  // namespace tolvik::teste
