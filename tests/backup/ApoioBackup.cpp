/*
 * Test fixture and helpers for the backup tests. The fixture writes Config.ini, connects, and adds
 * person 1, whose name is the company folder under Docs that the tests use. Helpers write and read
 * files and file modes, build and list zips, read the pending schedule, take a backup through the
 * engine's service manager, and read marker rows from a database file.
 */
#include "backup/ApoioBackup.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <iostream>

#include "backup/ZipBackup.h"
#include "data/Variante.h"
#include "data/ServicoFirebird.h"
#include "host/Log.h"

namespace tolvik::teste {

namespace fs = std::filesystem;

AmbienteBackup::AmbienteBackup() {
  // Port 0: no central-service section until a test calls Configura again.
  Configura(0);
  Conecta();
  Sql("INSERT INTO PESSOAS (ID_PESSOA, XNOME, CNPJCPF) VALUES (1, 'PADARIA E CONFEITARIA LTDA', '12345678000199')");
}

AmbienteBackup::~AmbienteBackup() {
  // HasFailure covers the running test, so the log is printed only when it failed.
  if (::testing::Test::HasFailure()) std::cerr << "---- log\n" << log() << "----\n";
}

void AmbienteBackup::Configura(int porta, const std::string& extra) {
  std::string central;
  if (porta)
    central = "[CENTRAL]\nUrl=http://127.0.0.1\nPorta=" + std::to_string(porta) +
              "\nUsuario=central\nSenha=c3ntr@l-Senha\n[WEBAPI]\nToken=REG-0042-TOKEN\n";
  EscreveConfig("[EXECUCAO]\nPastaUsuarioDocumentos=" + (inst.raiz() / "Docs").string() + "/\n" + central + extra);
}

std::unique_ptr<TDataBackup> AmbienteBackup::Modulo() {
  auto m = std::make_unique<TDataBackup>();
  if (!m->PreparaModulo(Conexoes())) throw std::runtime_error("PreparaModulo falhou");
  return m;
}

void AmbienteBackup::Parametro(const std::string& nome, const std::string& valor) {
  // MATCHING (PARAMETRO) updates an existing setting instead of adding a second row.
  Sql("UPDATE OR INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES (:P, :V) MATCHING (PARAMETRO)",
      {{"P", TVariant(nome)}, {"V", TVariant(valor)}});
}

std::vector<std::string> AmbienteBackup::Agendamentos() {
  std::vector<std::string> r;
  auto res = Sql(
      "SELECT a.ID_AGENDAMENTO, a.COMANDO, a.TIPO FROM TAREFA_AGENDAMENTO a WHERE a.EXECUCAO IS NULL ORDER BY 1");
  for (const auto& l : res.linhas) {
    // For example "cmdBackupEnviarEmail|tagUnico", then "|ID_BACKUP=5" for each parameter.
    std::string s = l[1].AsString() + "|" + l[2].AsString();
    auto ps = Sql("SELECT NOME, VSTRING, VINTEGER FROM TAREFA_AGENDAMENTO_PARAMETRO WHERE ID_AGENDAMENTO = :I ORDER BY "
                  "RDB$DB_KEY",
                  {{"I", l[0]}});
    for (const auto& p : ps.linhas)
      s += "|" + p[0].AsString() + "=" + (p[1].IsNull() ? p[2].AsString() : p[1].AsString());
    r.push_back(s);
  }
  return r;
}

std::vector<std::string> EntradasZip(const fs::path& zip) { return backup::EntradasZip(zip.string()); }

std::string LeArquivo(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream ss;
  // A missing file yields an empty string, since nothing is read.
  ss << f.rdbuf();
  return ss.str();
}

void EscreveArquivo(const fs::path& p, const std::string& conteudo) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << conteudo;
}

unsigned Modo(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  // Keeps the permission, setuid, setgid and sticky bits; a private archive reads 0600.
  return st.st_mode & 07777;
}

void CriaZipTeste(const fs::path& zip, const std::map<std::string, std::string>& entradas) {
  fs::create_directories(zip.parent_path());
  int erro = 0;
  zip_t* z = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
  if (!z) throw std::runtime_error("zip_open");
  for (const auto& [nome, conteudo] : entradas) {
    // libzip frees this buffer itself (the last argument is 1); the extra byte keeps an empty
    // entry's allocation non-empty.
    char* copia = static_cast<char*>(::malloc(conteudo.size() + 1));
    std::memcpy(copia, conteudo.data(), conteudo.size());
    zip_source_t* s = zip_source_buffer(z, copia, conteudo.size(), 1);
    zip_file_add(z, nome.c_str(), s, ZIP_FL_ENC_UTF_8);
  }
  // The entries are written to disk only here.
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
}

std::string Marcadores(const std::filesystem::path& fdb) {
  fb::ParametrosConexao p;
  p.banco = fdb.string();
  auto att = fb::Atachamento::Abre(p);
  // LIST joins the rows with commas; with no marker row there is no value, and the function
  // returns "".
  auto v = att.UmValor("SELECT LIST(REGISTRO) FROM SISTEMA_REGISTRO WHERE REGISTRO STARTING WITH 'M'");
  att.Fecha();
  return v ? v->AsString() : "";
}

}  // namespace tolvik::teste

namespace tolvik::teste {

void BackupPeloServico(const std::string& banco, const std::filesystem::path& fbk) {
  const fb::BancoServico alvo = fb::SeparaServidor(banco);
  fb::Servico servico = fb::Servico::Conecta({alvo.servidor, "SYSDBA", SenhaServidor()});
  fb::ExecucaoServico e;
  std::ofstream saida;
  // For a remote server the service streams the backup here and it is written to fbk; for a local
  // path the engine writes fbk itself.
  if (!alvo.servidor.empty()) {
    saida.open(fbk, std::ios::binary | std::ios::trunc);
    e.dados = [&](std::string_view parte) { saida.write(parte.data(), static_cast<std::streamsize>(parte.size())); };
  }
  servico.Backup(alvo.caminho, alvo.servidor.empty() ? fbk.string() : "", e);
  servico.Desconecta();
}

}  // namespace tolvik::teste
