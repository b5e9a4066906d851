// The server road: databases reached as "host:path" are backed up by the server's service manager,
// the backup streamed to this computer, and restored by it from the archive here. Runs when
// TOLVIK_FB_SERVER names a server (scripts/test runs it against its private one).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/ApoioBackup.h"
#include "backup/DataBackup.h"
#include "backup/ZipBackup.h"
#include "data/Firebird.h"

namespace tolvik::teste {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string MarcadoresServidor(const fs::path& fdb) {
  fb::ParametrosConexao p;
  p.banco = ConexaoServidor(fdb);
  p.senha = SenhaServidor();
  auto att = fb::Atachamento::Abre(p);
  auto v = att.UmValor("SELECT LIST(REGISTRO) FROM SISTEMA_REGISTRO WHERE REGISTRO STARTING WITH 'M'");
  att.Fecha();
  return v ? v->AsString() : "";
}

TEST(BackupServidor, BackupERestauracaoPeloGerenciadorDoServidor) {
  if (!ModoServidor()) GTEST_SKIP() << "TOLVIK_FB_SERVER not set";
  AmbienteBackup amb;
  ASSERT_TRUE(BancoComServidor(amb.bancos.conexaoDados())) << amb.bancos.conexaoDados();
  amb.Sql("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES ('M1')");
  auto m = amb.Modulo();
  const fs::path pasta = amb.raiz() / "Bk";
  const fs::path zip = pasta / "S.zip";
  const fs::path destino = amb.raiz() / "Restaurado";

  ASSERT_TRUE(m->ComandoExecutaBackup(pasta.string(), "S", true, true, false, "", false, "", 1, false));
  EXPECT_EQ(EntradasZip(zip), (std::vector<std::string>{"DADOS.FBK", "XML.FBK"}));
  EXPECT_EQ(Modo(zip), 0600u);
  EXPECT_THAT(amb.log(), HasSubstr("-Verificação: tabelas restauradas = "));
  ASSERT_TRUE(m->ComandoRestauraBackup(zip.string(), ConexaoServidor(destino) + "/", true, true));
  EXPECT_EQ(MarcadoresServidor(destino / "DADOS.FDB"), "M1");

  // A later backup restored again over the first restore, which stays as the time-stamped ".old".
  amb.Sql("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES ('M2')");
  ASSERT_TRUE(m->ComandoExecutaBackup(pasta.string(), "S", true, true, false, "", false, "", 1, false));
  ASSERT_TRUE(m->ComandoRestauraBackup(zip.string(), ConexaoServidor(destino) + "/", true, true));
  EXPECT_EQ(MarcadoresServidor(destino / "DADOS.FDB"), "M1,M2");
  int antigos = 0;
  for (const auto& e : fs::directory_iterator(destino)) antigos += e.path().extension() == ".old";
  EXPECT_EQ(antigos, 2) << "DADOS and XML";
  const std::string log = amb.log();
  EXPECT_EQ(log.find(SenhaServidor()), std::string::npos);
  EXPECT_THAT(log, HasSubstr("ComandoRestauraBackup.zip = OK;"));

  // The archive's backup restores with the engine's own tool on this computer.
  const fs::path extraido = amb.raiz() / "Extraido";
  fs::create_directories(extraido);
  std::vector<std::string> ignoradas;
  backup::ExtraiEntradas(zip.string(), extraido.string(), [](const std::string&) { return true; }, ignoradas, 0);
  const auto r = ExecutaPrograma({"gbak", "-c", (extraido / "DADOS.FBK").string(), (extraido / "DADOS.FDB").string()});
  ASSERT_EQ(r.codigo, 0) << r.saida;
  EXPECT_EQ(Marcadores(extraido / "DADOS.FDB"), "M1,M2");
}

}  // namespace
}  // namespace tolvik::teste
