// A real SMTP server on loopback for the mail tests and the mail benchmark: aiosmtpd
// (tests/support/servidor_smtp.py) in a child process, on a free port below 32768 (CONFIG_MAIL.PORT is a SMALLINT), saving every accepted
// message; and a test CA with a server certificate for 127.0.0.1, made with openssl.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvik::teste {

struct CertificadosTeste {
  std::filesystem::path ca;           // the test CA (PEM), the file a client trusts
  std::filesystem::path certificado;  // server certificate for 127.0.0.1 and localhost
  std::filesystem::path chave;
};

// Made once per test program in a folder of its own; throws std::runtime_error when openssl fails.
const CertificadosTeste& Certificados();

struct OpcoesSmtp {
  enum class Tls { Nenhum, StartTls, Implicito };
  Tls tls = Tls::Nenhum;
  std::string usuario{};  // non-empty: AUTH required with usuario/senha
  std::string senha{};
  bool recusa = false;    // 550 to every RCPT TO
  bool derruba = false;   // closes the connection in the middle of DATA
  bool descarta = false;  // accepts without saving
};

// One accepted message: the envelope and what a mail reader sees in it (tests/support/le_email.py):
// "cabecalhos" (decoded, lower-case names), "nomes", "corpo_tipo", "corpo_charset", "corpo",
// "anexos" [{"nome", "descricao", "tipo", "tamanho", "sha256"}], "defeitos", "bruto_ascii".
struct EmailRecebido {
  std::string de;
  std::vector<std::string> para;
  std::string usuario;  // authenticated user, or empty
  bool tls = false;
  nlohmann::json leitura;
  std::filesystem::path arquivo;  // the bytes received
};

class ServidorSmtp {
 public:
  ServidorSmtp(const std::filesystem::path& pasta, OpcoesSmtp opcoes = {});
  ~ServidorSmtp();
  ServidorSmtp(const ServidorSmtp&) = delete;
  ServidorSmtp& operator=(const ServidorSmtp&) = delete;

  int porta() const { return porta_; }
  std::vector<EmailRecebido> recebidos() const;
  void para();

 private:
  std::filesystem::path pasta_;
  pid_t pid_ = -1;
  int entrada_ = -1;  // the server's standard input; closing it stops the server
  int porta_ = 0;
};

// A port below 32768 on 127.0.0.1 where nothing listens (bound, then released).
int PortaFechada();

}  // namespace tolvik::teste
