// Fixture of the mail tests: an installation with its databases, the company registered, a
// CONFIG_MAIL row pointing where the test says, and attachment files.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "messaging/DataEmail.h"
#include "support/AmbienteDados.h"
#include "support/ServidorSmtp.h"

namespace tolvik::teste {

inline constexpr const char* kSenhaTeste = "s3nh@-Secreta!";

struct ContaMail {
  std::string host = "127.0.0.1";
  int porta = 25;
  std::string usuario{};
  std::string senha{};
  std::string remetente = "loja@padaria.com.br";
  int ssl = 0;
  int tls = 0;
  int confirmacao = 0;
};

class AmbienteEmail : public AmbienteDados {
 public:
  // `iniExtra`: more Config.ini text after the database sections and [EMAIL] ArquivoCA.
  explicit AmbienteEmail(const std::string& iniExtra = "");

  // Replaces the CONFIG_MAIL row 1.
  void ConfiguraConta(const ContaMail& conta);
  // A module prepared on the fixture's connections, with short pauses between attempts.
  std::unique_ptr<TDataEmail> Modulo();
  // A file below <tmp>/Anexos.
  std::filesystem::path Arquivo(const std::string& nome, const std::string& conteudo) const;
  std::filesystem::path pastaServidor() const { return inst.raiz() / "smtp"; }
};

}  // namespace tolvik::teste
