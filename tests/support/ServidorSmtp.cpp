/*
 * Starts a loopback SMTP server for the tests: servidor_smtp.py runs as a child process under the
 * system python3, with pipes on its standard input and output. The constructor builds its
 * arguments from OpcoesSmtp and spawns it. It then waits for the line "PORTA <n>". Closing the
 * child's input is how para stops it. The script leaves each message as a numbered .json envelope
 * plus an .eml file; recebidos parses these and runs le_email.py on each message. Certificados
 * makes the test CA and server certificate with openssl on first use, and PortaFechada picks an
 * unused port.
 */
#include "support/ServidorSmtp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/BancoTeste.h"

// Handed to posix_spawn so the child inherits the test process's environment.
extern char** environ;

namespace tolvik::teste {
namespace {

namespace fs = std::filesystem;

const char* kPython = "/usr/bin/python3";  // the system's, where python3-aiosmtpd lives

// Scripts are read from the source tree, whose root comes from the TOLVIK_SOURCE_DIR build macro.
fs::path Script(const char* nome) { return fs::path(TOLVIK_SOURCE_DIR) / "tests" / "support" / nome; }

void Openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  // A nonzero exit code turns into an exception carrying openssl's captured output.
  auto r = ExecutaPrograma(argv);
  if (r.codigo != 0) throw std::runtime_error("openssl falhou: " + r.saida);
}

std::string LeArquivo(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

// Function-local statics build the files once per process; if the lambda throws, C++ retries the
// initialisation on the next call.
const CertificadosTeste& Certificados() {
  // The folder goes with the test program.
  struct Pasta {
    fs::path p;
    ~Pasta() {
      std::error_code ec;
      if (!p.empty()) fs::remove_all(p, ec);
    }
  };
  // pasta.p is set before any openssl step, so the folder is removed at exit even when a later
  // step fails.
  static Pasta pasta;
  static const CertificadosTeste c = [] {
    char modelo[] = "/tmp/tolvik-ca-XXXXXX";
    if (!::mkdtemp(modelo)) throw std::runtime_error("mkdtemp");
    const fs::path d = modelo;
    pasta.p = d;
    CertificadosTeste r{d / "ca.pem", d / "servidor.pem", d / "servidor.key"};
    // Self-signed P-256 CA, unencrypted key (-nodes), valid two days, marked as a CA allowed to
    // sign certificates.
    Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             (d / "ca.key").string(), "-out", r.ca.string(), "-days", "2", "-subj", "/CN=Tolvik Teste CA",
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    Openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             r.chave.string(), "-out", (d / "servidor.csr").string(), "-subj", "/CN=localhost"});
    {
      // The inner scope closes the stream, so the extension file is complete before openssl reads
      // it below.
      std::ofstream ext(d / "ext.cnf");
      ext << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
             "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n";
    }
    Openssl({"x509", "-req", "-in", (d / "servidor.csr").string(), "-CA", r.ca.string(), "-CAkey",
             (d / "ca.key").string(), "-CAcreateserial", "-out", r.certificado.string(), "-days", "2", "-extfile",
             (d / "ext.cnf").string()});
    return r;
  }();
  return c;
}

ServidorSmtp::ServidorSmtp(const fs::path& pasta, OpcoesSmtp op) : pasta_(pasta) {
  fs::create_directories(pasta_);
  std::vector<std::string> argv{kPython, Script("servidor_smtp.py").string(), "--pasta", pasta_.string()};
  if (op.tls != OpcoesSmtp::Tls::Nenhum) {
    const auto& c = Certificados();
    // Only the TLS modes need the certificate, so plain servers never run openssl.
    argv.insert(argv.end(), {"--tls", op.tls == OpcoesSmtp::Tls::StartTls ? "starttls" : "implicito",
                             "--certificado", c.certificado.string(), "--chave", c.chave.string()});
  }
  if (!op.usuario.empty()) argv.insert(argv.end(), {"--usuario", op.usuario, "--senha", op.senha});
  if (op.recusa) argv.push_back("--recusa");
  if (op.derruba) argv.push_back("--derruba");
  if (op.descarta) argv.push_back("--descarta");

  int entrada[2], saida[2];
  // O_CLOEXEC keeps these ends out of any other child; dup2 in the child clears the flag on
  // descriptors 0 and 1.
  if (::pipe2(entrada, O_CLOEXEC) != 0 || ::pipe2(saida, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_adddup2(&acoes, entrada[0], 0);
  posix_spawn_file_actions_adddup2(&acoes, saida[1], 1);
  // Nothing else of the test process goes along (an embedded database file held open by the
  // server would keep the engine's lock from every later process).
  posix_spawn_file_actions_addclosefrom_np(&acoes, 3);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, kPython, &acoes, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&acoes);
  ::close(entrada[0]);
  ::close(saida[1]);
  // The write end of the child's input is kept open; closing it later is the stop signal.
  entrada_ = entrada[1];
  if (rc != 0) {
    ::close(saida[0]);
    pid_ = -1;
    throw std::runtime_error("python3 não iniciou");
  }
  // Waits (bounded) for "PORTA <n>".
  std::string lido;
  // Bounded at 30 s; polling every 500 ms rechecks the deadline, and reading stops at the first
  // newline, at end of file or on error.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (lido.find('\n') == std::string::npos && std::chrono::steady_clock::now() < limite) {
    pollfd p{saida[0], POLLIN, 0};
    if (::poll(&p, 1, 500) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(saida[0], buf, sizeof buf);
    if (n <= 0) break;
    lido.append(buf, static_cast<size_t>(n));
  }
  ::close(saida[0]);
  // rfind at position 0 is a prefix test; para runs first because a throwing constructor never
  // reaches the destructor.
  if (lido.rfind("PORTA ", 0) != 0) {
    para();
    throw std::runtime_error("servidor SMTP de teste não iniciou: " + lido);
  }
  // atoi reads the digits after the six characters of "PORTA " and stops at the newline.
  porta_ = std::atoi(lido.c_str() + 6);
}

ServidorSmtp::~ServidorSmtp() { para(); }

// Safe to call more than once: both entrada_ and pid_ are reset, and the destructor calls it
// again.
void ServidorSmtp::para() {
  if (entrada_ >= 0) {
    ::close(entrada_);
    entrada_ = -1;
  }
  if (pid_ <= 0) return;
  // Reaps the child without blocking, checking every 20 ms; 150 tries is about 3 s.
  auto espera = [&](int vezes) {
    for (int i = 0; i < vezes; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  // The closed input ends it; a signal only when it does not go by itself.
  if (!espera(150)) {
    ::kill(pid_, SIGTERM);
    if (!espera(150)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_ = -1;
}

// Pairs each .json with its number and sorts on it, so 2 comes before 10 (a name sort would not);
// the .eml with the same number holds the message bytes.
std::vector<EmailRecebido> ServidorSmtp::recebidos() const {
  std::vector<std::pair<int, fs::path>> numerados;
  for (const auto& e : fs::directory_iterator(pasta_))
    if (e.path().extension() == ".json") numerados.emplace_back(std::atoi(e.path().stem().c_str()), e.path());
  std::sort(numerados.begin(), numerados.end());
  std::vector<EmailRecebido> r;
  for (const auto& [n, json] : numerados) {
    EmailRecebido m;
    const auto env = nlohmann::json::parse(LeArquivo(json));
    m.de = env.value("de", "");
    for (const auto& p : env["para"]) m.para.push_back(p.get<std::string>());
    // usuario is null in the envelope when no AUTH took place, which becomes an empty string.
    m.usuario = env["usuario"].is_string() ? env["usuario"].get<std::string>() : "";
    m.tls = env.value("tls", false);
    m.arquivo = pasta_ / (std::to_string(n) + ".eml");
    auto leitura = ExecutaPrograma({kPython, Script("le_email.py").string(), m.arquivo.string()});
    if (leitura.codigo != 0) throw std::runtime_error("le_email.py falhou: " + leitura.saida);
    m.leitura = nlohmann::json::parse(leitura.saida);
    r.push_back(std::move(m));
  }
  return r;
}

// Up to 200 random ports in 20000..32767 (20000 + 0..12767). A successful bind means nothing held
// the port then; it is released at once, so it is not reserved.
int PortaFechada() {
  for (int i = 0; i < 200; ++i) {
    const int porta = 20000 + static_cast<int>(std::rand() % 12768);
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(porta));
    const bool livre = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    if (livre) return porta;
  }
  throw std::runtime_error("nenhuma porta livre");
}

}  // namespace tolvik::teste
