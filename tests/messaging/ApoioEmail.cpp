/*
 * Implements the mail test fixture. The constructor writes Config.ini with the test CA, connects
 * and registers company 1. The other helpers set the account row, build a module on the fixture's
 * connections and write attachment files.
 */
#include "messaging/ApoioEmail.h"

#include <chrono>
#include <fstream>

namespace tolvik::teste {

namespace fs = std::filesystem;

AmbienteEmail::AmbienteEmail(const std::string& iniExtra) {
  // The [EMAIL] section comes first with the test CA file, followed by whatever text the test
  // adds.
  EscreveConfig("[EMAIL]\nArquivoCA=" + Certificados().ca.string() + "\n" + iniExtra);
  Conecta();
  // The trade name is bound as a parameter, which keeps its accented letters out of the SQL text.
  Sql("INSERT INTO PESSOAS (ID_PESSOA, XNOME, XFANT) VALUES (1, 'PADARIA E CONFEITARIA LTDA', :F)",
      {{"F", TVariant("PADARIA SÃO JOÃO")}});
}

void AmbienteEmail::ConfiguraConta(const ContaMail& c) {
  // Deleting first leaves exactly one row, ID 1, whatever earlier calls stored.
  Sql("DELETE FROM CONFIG_MAIL");
  Sql("INSERT INTO CONFIG_MAIL (ID_CONFIGMAIL, USERNAME, FPASSWORD, HOST, PORT, FROMMAIL, SET_SSL, SET_TLS, "
      "READ_CONFIRM, USARTHREAD) VALUES (1, :U, :S, :H, :P, :F, :SSL, :TLS, :RC, 0)",
      {{"U", TVariant(c.usuario)},
       {"S", TVariant(c.senha)},
       {"H", TVariant(c.host)},
       {"P", TVariant(c.porta)},
       {"F", TVariant(c.remetente)},
       {"SSL", TVariant(c.ssl)},
       {"TLS", TVariant(c.tls)},
       {"RC", TVariant(c.confirmacao)}});
}

std::unique_ptr<TDataEmail> AmbienteEmail::Modulo() {
  auto m = std::make_unique<TDataEmail>();
  m->PreparaModulo(Conexoes());
  // Short pauses keep tests that go through retries fast.
  m->PausaTentativas = std::chrono::milliseconds(10);
  return m;
}

fs::path AmbienteEmail::Arquivo(const std::string& nome, const std::string& conteudo) const {
  const fs::path p = inst.raiz() / "Anexos" / nome;
  // Creating the parent folders lets nome include subfolders.
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << conteudo;
  return p;
}

}  // namespace tolvik::teste
