/*
 * Checks the platform queries and launchers: the volume serial and its derivation from filesystem
 * UUIDs, the host name and first IPv4 address, the process list and existence checks, and running
 * a program for its exit code. It also checks stopping services and opening URLs through a
 * configurable external program. The ProgramaFalso fixture writes a shell script that logs each
 * argument in brackets and exits with a chosen code, points the services program or URL command at
 * it, and resets both in TearDown so later tests see the defaults. Comparing the log shows exactly
 * what was passed, and an absent log shows that refused input ran nothing.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Maquina.h"
#include "platform/Processos.h"
#include "platform/Servicos.h"
#include "platform/Shell.h"
#include "platform/Volume.h"
#include "support/Instalacao.h"

namespace tolvik::platform {
namespace {

namespace fs = std::filesystem;

// True only for exactly eight uppercase hex digits, so a lowercase serial is rejected.
bool Hex8(const std::string& s) {
  return s.size() == 8 && s.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

TEST(Volume, SerialDeOitoDigitosHexadecimais) {
  teste::Instalacao inst;
  const std::string serial = SerialVolume(inst.app().string());
  EXPECT_TRUE(Hex8(serial)) << serial;
  // Same filesystem, same serial; a missing path has none.
  EXPECT_EQ(SerialVolume(inst.base().string()), serial);
  // A missing path or an empty one yields an empty string rather than an error.
  EXPECT_EQ(SerialVolume((inst.raiz() / "nao-existe").string()), "");
  EXPECT_EQ(SerialVolume(""), "");
  EXPECT_TRUE(Hex8(SerialVolume("/proc")));
}

TEST(Volume, FormasDeUuid) {
  // A 9-character FAT form drops its dash, a 16-digit NTFS form keeps its last eight digits, and a
  // dashed UUID keeps its first eight, each uppercased. Any other length or non-hex input gives an
  // empty string.
  struct Caso { std::string uuid, serial; } casos[] = {
      {"1A2B-3C4D", "1A2B3C4D"},                              // FAT: the Windows serial
      {"0123456789abcdef", "89ABCDEF"},                       // NTFS: its low 32 bits
      {"0e5d7f1a-0c4b-4d1e-9f2a-0123456789ab", "0E5D7F1A"},   // ext4, xfs...
      {"", ""}, {"xyz", ""}, {"12345", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(SerialDeUuid(c.uuid), c.serial) << c.uuid;
}

TEST(Maquina, NomeEEnderecoIPv4) {
  char buf[256] = {};
  ::gethostname(buf, sizeof buf - 1);
  std::string esperado(buf);
  // The expected name is the host name cut at its first dot. find returns npos when there is no
  // dot, and substr then keeps the whole name.
  EXPECT_EQ(NomeComputador(), esperado.substr(0, esperado.find('.')));
  std::string ip = PrimeiroIPv4();
  // A machine may have no IPv4 address; when one is returned, it must parse as dotted IPv4.
  if (!ip.empty()) {
    in_addr a{};
    EXPECT_EQ(::inet_pton(AF_INET, ip.c_str(), &a), 1) << ip;
  }
  (void)ConexaoInternetAtiva();  // whatever the machine has; must not fail
}

TEST(Processos, ListaIncluiEsteProcesso) {
  bool achou = false;
  for (const auto& p : ListaProcessos())
    if (p.Id == ::getpid()) achou = !p.Nome.empty();
  EXPECT_TRUE(achou);
  // This process never matches itself.
  const std::string proprio = fs::read_symlink("/proc/self/exe").filename().string();
  // Listing by this test binary's file name must leave out the calling process.
  for (const auto& p : ProcessosDoExecutavel(proprio)) EXPECT_NE(p.Id, ::getpid());
}

// A dead restore's temporary folder is told by its process: this one exists, a finished child not.
TEST(Processos, ProcessoAtualExisteFilhoTerminadoNao) {
  EXPECT_EQ(IdProcessoAtual(), static_cast<std::int64_t>(::getpid()));
  EXPECT_TRUE(ProcessoExiste(IdProcessoAtual()));
  // PID 1 belongs to another user here, so existence must not depend on permission to signal the
  // process.
  EXPECT_TRUE(ProcessoExiste(1));  // another user's process still counts
  const pid_t filho = ::fork();
  if (filho == 0) ::_exit(0);
  ASSERT_GT(filho, 0);
  ::waitpid(filho, nullptr, 0);
  // Once waitpid has reaped the child, its PID no longer exists. 0 and negative IDs are rejected.
  EXPECT_FALSE(ProcessoExiste(filho));
  EXPECT_FALSE(ProcessoExiste(0));
  EXPECT_FALSE(ProcessoExiste(-5));
}

TEST(Processos, ExecutaProgramaInformaCodigoDeSaida) {
  // The last argument asks to wait, so sh's exit code 7 comes back. A missing program or working
  // folder leaves Iniciado false.
  auto r = ExecutaPrograma("sh", {"-c", "exit 7"}, "/", true);
  EXPECT_TRUE(r.Iniciado);
  EXPECT_EQ(r.CodigoSaida, 7);
  auto n = ExecutaPrograma("/nao/existe", {}, "", true);
  EXPECT_FALSE(n.Iniciado);
  EXPECT_FALSE(n.Erro.empty());
  EXPECT_FALSE(ExecutaPrograma("true", {}, "/pasta/que/nao/existe", true).Iniciado);
}

// A stand-in for systemctl / xdg-open that records its arguments.
class ProgramaFalso : public ::testing::Test {
 protected:
  teste::Instalacao inst;
  fs::path script() const { return inst.raiz() / "falso.sh"; }
  fs::path registro() const { return inst.raiz() / "args.txt"; }
  // Each run appends one bracketed line per argument, so an empty argument still shows as [] and
  // spaces stay inside the brackets. saida sets the script's exit code.
  void cria(int saida) {
    inst.escreveArquivo(script(), "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\" >> '" + registro().string() +
                                      "'; done\nexit " + std::to_string(saida) + "\n");
    fs::permissions(script(), fs::perms::owner_all);
  }
  std::string args() const { return teste::Instalacao::leArquivo(registro()); }
  void TearDown() override {
    DefineProgramaServicos("");
    DefineComandoAbreUrl({});
  }
};

TEST_F(ProgramaFalso, ParaServicoSemEsperarEComNomesSeguros) {
  cria(0);
  DefineProgramaServicos(script().string());
  // A stop is sent with --no-block so the call does not wait on the unit. A host name adds -H and
  // the host before stop.
  EXPECT_TRUE(ParaServico("", "TolvikArquivo"));
  EXPECT_EQ(args(), "[stop]\n[--no-block]\n[TolvikArquivo]\n");
  fs::remove(registro());
  EXPECT_TRUE(ParaServico("central", "TolvikBackup"));
  EXPECT_EQ(args(), "[-H]\n[central]\n[stop]\n[--no-block]\n[TolvikBackup]\n");
  fs::remove(registro());
  // Empty names, names starting with a dash, and names holding spaces or shell characters are
  // refused, as is a host starting with a dash; the absent log shows nothing ran.
  for (const char* nome : {"", "-H", "a b", "x;reboot", "$(id)"}) EXPECT_FALSE(ParaServico("", nome)) << nome;
  EXPECT_FALSE(ParaServico("--host=x", "TolvikArquivo"));
  EXPECT_FALSE(fs::exists(registro()));
  // Exit code 5 from the program makes ParaServico fail, and so does a program that does not
  // exist.
  cria(5);  // unit not found
  EXPECT_FALSE(ParaServico("", "Inexistente"));
  DefineProgramaServicos((inst.raiz() / "nao-existe").string());
  EXPECT_FALSE(ParaServico("", "TolvikArquivo"));
}

TEST_F(ProgramaFalso, AbreUrlSoHttpComComandoConfiguravel) {
  cria(0);
  DefineComandoAbreUrl({script().string(), "--new-window"});
  // The URL, spaces and shell characters included, arrives unchanged as one argument after the
  // configured extra argument.
  EXPECT_TRUE(AbreUrl("https://exemplo.com.br/a b.zip?x=1&y=$(id)"));
  EXPECT_EQ(args(), "[--new-window]\n[https://exemplo.com.br/a b.zip?x=1&y=$(id)]\n");
  fs::remove(registro());
  for (const char* url : {"file:///etc/passwd", "-e", "/bin/sh", "javascript:alert(1)", "http://a\nb", "http://"})
    EXPECT_FALSE(AbreUrl(url)) << url;
  EXPECT_FALSE(fs::exists(registro()));
  // The scheme check ignores case.
  EXPECT_TRUE(AbreUrl("HTTP://EXEMPLO.COM/"));
}

}  // namespace
}  // namespace tolvik::platform
