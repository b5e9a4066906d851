/*
 * Tests ExtraiZip, which unpacks a ZIP archive into a folder; its bool form logs and returns false
 * on failure, and the form that fills a list of entry names throws ErroZip instead. Each test
 * builds archives with CriaZipDeTextos inside a fresh teste::Instalacao tree. It then checks what
 * landed in the destination, what stayed outside it, and the log. The cases cover file modes and
 * links, entries that would land outside the destination, size and ratio limits, damaged or empty
 * archives, and the rollback of everything written when a later entry fails.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "host/Zip.h"
#include "support/Instalacao.h"
#include "support/ZipTeste.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;

using teste::CriaZipDeTextos;
using teste::EntradaZip;

// Each test gets its own installation root. Archives are written at its top level and extracted
// into a "destino" folder below it.
class ExtraiZipTest : public ::testing::Test {
 protected:
  teste::Instalacao inst;
  // Passing different names lets several archives coexist in one test, as the truncation test
  // does.
  fs::path zip(const std::string& nome = "a.zip") const { return inst.raiz() / nome; }
  fs::path destino() const { return inst.raiz() / "destino"; }
};

TEST_F(ExtraiZipTest, ExtraiTudoComPastasNaOrdemDoArquivo) {
  // The folder entry "sub/" and the nested "b/c/d.txt", whose folders have no entry of their own,
  // check that parent folders are created either way.
  CriaZipDeTextos(zip(),
                  {{"vBrn.exe", std::string(300000, 'x')}, {"sub/", ""}, {"sub/leia.txt", "olá"}, {"b/c/d.txt", "d"}});
  std::vector<std::string> nomes;
  EXPECT_TRUE(ExtraiZip(zip().string(), destino().string(), false, nomes));
  // The list holds names in archive order, folder entries included with their trailing slash.
  EXPECT_EQ(nomes, (std::vector<std::string>{"vBrn.exe", "sub/", "sub/leia.txt", "b/c/d.txt"}));
  EXPECT_EQ(fs::file_size(destino() / "vBrn.exe"), 300000u);
  EXPECT_EQ(teste::Instalacao::leArquivo(destino() / "sub/leia.txt"), "olá");
  EXPECT_EQ(teste::Instalacao::leArquivo(destino() / "b/c/d.txt"), "d");
  EXPECT_TRUE(fs::exists(zip()));
  // Again over the existing files, deleting the archive this time.
  EXPECT_TRUE(ExtraiZip(zip().string(), destino().string(), true, nomes));
  // With the third argument true, the archive is removed after a successful extraction.
  EXPECT_FALSE(fs::exists(zip()));
  // Overwriting existing files must leave none of the temporary names marked ".part-" or ".novo"
  // anywhere in the tree.
  for (auto& e : fs::recursive_directory_iterator(destino())) {
    EXPECT_EQ(e.path().string().find(".part-"), std::string::npos) << e.path();
    EXPECT_EQ(e.path().string().find(".novo"), std::string::npos) << e.path();
  }
}

// The archive only decides whether a file is executable; a link in the destination is replaced,
// never written through.
TEST_F(ExtraiZipTest, ModosFixosELinkNoDestinoSubstituido) {
  fs::create_directories(destino());
  inst.escreveArquivo(inst.raiz() / "vitima", "intocada");
  // link.txt points at a file outside the destination; if extraction wrote through it, "vitima"
  // would change.
  fs::create_symlink(inst.raiz() / "vitima", destino() / "link.txt");
  // Each case gives the mode stored in the archive and the mode expected on disk: stored modes
  // with execute bits come out as 0755 and the rest as 0644, so setuid (04755) and a missing mode
  // (0) are not kept.
  struct Caso { const char* nome; unsigned modo, esperado; } casos[] = {
      {"aberto.exe", 0777, 0755}, {"gravavel.txt", 0666, 0644}, {"setuid.exe", 04755, 0755},
      {"privado.txt", 0600, 0644}, {"sem-modo.txt", 0, 0644}, {"link.txt", 0644, 0644},
  };
  std::vector<EntradaZip> entradas;
  for (const auto& c : casos) entradas.push_back({c.nome, std::string("conteudo de ") + c.nome, c.modo});
  CriaZipDeTextos(zip(), entradas);
  // A umask of 077 would strip group and other bits from files created with default permissions,
  // so still getting 0755 and 0644 shows that ExtraiZip sets the modes itself; the umask is
  // process-wide, so it is restored right after.
  const mode_t umask = ::umask(077);
  EXPECT_TRUE(ExtraiZip(zip().string(), destino().string(), false));
  ::umask(umask);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    struct stat st {};
    // lstat does not follow links, so S_ISREG proves link.txt was replaced by a regular file.
    ASSERT_EQ(::lstat((destino() / c.nome).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.esperado);
    EXPECT_EQ(teste::Instalacao::leArquivo(destino() / c.nome), std::string("conteudo de ") + c.nome);
  }
  EXPECT_EQ(teste::Instalacao::leArquivo(inst.raiz() / "vitima"), "intocada");
}

TEST_F(ExtraiZipTest, SemDestinoExtraiNaPastaDoZipEFormaSemLista) {
  fs::create_directories(inst.raiz() / "dl");
  CriaZipDeTextos(inst.raiz() / "dl/N.zip", {{"N.exe", "novo"}});
  // An empty destination extracts beside the archive, here into dl/, and false keeps the archive.
  EXPECT_TRUE(ExtraiZip((inst.raiz() / "dl/N.zip").string(), "", false));
  EXPECT_EQ(teste::Instalacao::leArquivo(inst.raiz() / "dl/N.exe"), "novo");
  EXPECT_TRUE(fs::exists(inst.raiz() / "dl/N.zip"));
}

TEST_F(ExtraiZipTest, ArquivoFeitoPeloProgramaZip) {
  // The test is skipped where no zip program is installed at /usr/bin/zip.
  if (!fs::exists("/usr/bin/zip")) GTEST_SKIP() << "zip ausente";
  fs::create_directories(inst.raiz() / "orig/p");
  inst.escreveArquivo(inst.raiz() / "orig/p/DADOS.FBK", std::string(100000, 'z') + "fim");
  inst.escreveArquivo(inst.raiz() / "orig/p/XML.FBK", "xml");
  // zip -qr run from inside orig stores paths relative to it, so every entry starts with "p/"; the
  // paths are single-quoted for the shell.
  ASSERT_EQ(std::system(("cd '" + (inst.raiz() / "orig").string() + "' && zip -qr '" + zip().string() + "' p").c_str()), 0);
  std::vector<std::string> nomes;
  EXPECT_TRUE(ExtraiZip(zip().string(), destino().string(), false, nomes));
  ASSERT_FALSE(nomes.empty());
  // The zip program writes the folder entry before its files, so the first name in the list is
  // "p/".
  EXPECT_EQ(nomes.front(), "p/");
  EXPECT_EQ(teste::Instalacao::leArquivo(destino() / "p/DADOS.FBK"), std::string(100000, 'z') + "fim");
}

TEST_F(ExtraiZipTest, EntradasInsegurasRecusamOArquivoInteiro) {
  // Every case puts a harmless entry first, so a refusal that leaves ok.txt unwritten shows all
  // entries are checked before any is written; motivo is the text expected in the log.
  struct Caso { std::vector<EntradaZip> entradas; std::string motivo; } casos[] = {
      {{{"ok.txt", "1"}, {"../fora.txt", "x"}}, "fora da pasta de destino (../fora.txt)"},
      {{{"ok.txt", "1"}, {"a/../../fora.txt", "x"}}, "fora da pasta de destino"},
      {{{"ok.txt", "1"}, {"/tmp/absoluto.txt", "x"}}, "fora da pasta de destino"},
      {{{"ok.txt", "1"}, {"..\\fora.txt", "x"}}, "fora da pasta de destino"},
      {{{"ok.txt", "1"}, {"C:\\Windows\\x.txt", "x"}}, "fora da pasta de destino"},
      {{{"ok.txt", "1"}, {"link", "/etc/passwd", 0, true}}, "link simbólico (link)"},
  };
  for (const auto& c : casos) {
    inst.limpaLog();
    // Clearing the destination and the log for each case keeps one case's output from satisfying
    // the next one's checks.
    fs::remove_all(destino());
    CriaZipDeTextos(zip(), c.entradas);
    // Even with deletion requested, a refused archive stays on disk.
    EXPECT_FALSE(ExtraiZip(zip().string(), destino().string(), true)) << c.motivo;
    EXPECT_FALSE(fs::exists(destino() / "ok.txt")) << c.motivo;
    EXPECT_FALSE(fs::exists(inst.raiz() / "fora.txt"));
    EXPECT_TRUE(fs::exists(zip())) << "a refused archive is not deleted";
    EXPECT_NE(inst.textoLog().find("=Arquivo ZIP recusado: "), std::string::npos);
    EXPECT_NE(inst.textoLog().find(c.motivo), std::string::npos) << inst.textoLog();
    std::vector<std::string> nomes;
    // The list form refuses the same archive by throwing ErroZip, and it also writes nothing.
    EXPECT_THROW(ExtraiZip(zip().string(), destino().string(), false, nomes), ErroZip);
    EXPECT_FALSE(fs::exists(destino() / "ok.txt"));
  }
}

TEST_F(ExtraiZipTest, PastaDeDestinoComLinkParaForaNaoEhSeguida) {
  fs::create_directories(destino());
  fs::create_directories(inst.raiz() / "fora");
  // The destination already holds "sub" as a link to a folder outside it, so an entry below sub/
  // must be refused rather than followed through the link.
  fs::create_symlink(inst.raiz() / "fora", destino() / "sub");
  CriaZipDeTextos(zip(), {{"sub/x.txt", "x"}});
  EXPECT_FALSE(ExtraiZip(zip().string(), destino().string(), false));
  EXPECT_FALSE(fs::exists(inst.raiz() / "fora/x.txt"));
}

TEST_F(ExtraiZipTest, LimiteDeTamanhoDetemBomba) {
  // 16 MiB of zeros compress to about 16 KiB.
  CriaZipDeTextos(zip(), {{"pequeno.txt", "p"}, {"zeros.bin", std::string(16u << 20, '\0')}});
  // The archive is well under the 1 MiB limit, so the limit is checked against the expanded size,
  // not the archive size.
  EXPECT_LT(fs::file_size(zip()), 1u << 20);
  // Here the fourth argument is a byte limit; exceeding it refuses the whole archive, so even
  // pequeno.txt, listed first, is not written.
  EXPECT_FALSE(ExtraiZip(zip().string(), destino().string(), false, 1u << 20));
  EXPECT_FALSE(fs::exists(destino() / "zeros.bin"));
  EXPECT_FALSE(fs::exists(destino() / "pequeno.txt"));
  EXPECT_NE(inst.textoLog().find("acima do limite de 1048576 bytes"), std::string::npos);
  // DefineLimiteExtracaoZip sets a process-wide limit used by the forms that take none; passing 0
  // restores kLimitePadraoExtracaoZip, which lets the 16 MiB entry through.
  DefineLimiteExtracaoZip(1u << 20);
  std::vector<std::string> nomes;
  EXPECT_THROW(ExtraiZip(zip().string(), destino().string(), false, nomes), ErroZip);
  DefineLimiteExtracaoZip(0);
  EXPECT_EQ(LimiteExtracaoZip(), kLimitePadraoExtracaoZip);
  EXPECT_TRUE(ExtraiZip(zip().string(), destino().string(), false));
  EXPECT_EQ(fs::file_size(destino() / "zeros.bin"), 16u << 20);
}

// A central directory that declares a small size for a large deflated stream.
TEST_F(ExtraiZipTest, TamanhoDeclaradoFalsoEhDetido) {
  CriaZipDeTextos(zip(), {{"z.bin", std::string(1u << 20, 'a')}});
  std::string bytes = teste::Instalacao::leArquivo(zip());
  // Patch the uncompressed size (offset 24 in the central header, 22 in the local header).
  auto patch = [&](std::size_t pos) { bytes[pos] = 1; bytes[pos + 1] = 0; bytes[pos + 2] = 0; bytes[pos + 3] = 0; };
  // The first entry's local header starts the file, so offset 22 is its size field; both declared
  // sizes become 1 while the stream still inflates to 1 MiB.
  patch(22);
  // rfind finds the last central directory signature, which with a single entry is that entry's
  // central header.
  auto central = bytes.rfind(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  patch(central + 24);
  inst.escreveArquivo(zip(), bytes);
  // Extraction fails rather than writing the larger data, and no z.bin remains.
  EXPECT_FALSE(ExtraiZip(zip().string(), destino().string(), false));
  EXPECT_FALSE(fs::exists(destino() / "z.bin"));
}

TEST_F(ExtraiZipTest, ArquivoTruncadoVazioOuAusente) {
  CriaZipDeTextos(zip("bom.zip"), {{"a.txt", std::string(50000, 'a')}, {"b.txt", "b"}});
  std::string bytes = teste::Instalacao::leArquivo(zip("bom.zip"));
  // Keeping only the first half drops the central directory, which ZIP readers locate from the end
  // of the file.
  inst.escreveArquivo(zip("truncado.zip"), bytes.substr(0, bytes.size() / 2));
  inst.escreveArquivo(zip("lixo.zip"), "isto não é um zip");
  inst.escreveArquivo(zip("zero.zip"), "");
  CriaZipDeTextos(zip("vazio.zip"), {});
  if (!fs::exists(zip("vazio.zip")))  // libzip writes no file for an empty archive
    inst.escreveArquivo(zip("vazio.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  // Truncated, non-ZIP, zero-length and missing files all fail in both forms, even with deletion
  // requested.
  for (const char* nome : {"truncado.zip", "lixo.zip", "zero.zip", "nao-existe.zip"}) {
    EXPECT_FALSE(ExtraiZip(zip(nome).string(), destino().string(), true)) << nome;
    std::vector<std::string> nomes;
    EXPECT_THROW(ExtraiZip(zip(nome).string(), destino().string(), true, nomes), ErroZip) << nome;
  }
  // Failures of the bool form are logged with "-Erro = ".
  EXPECT_NE(inst.textoLog().find("-Erro = "), std::string::npos);
  // No entries: nothing to do for the plain form; the list form has no first name.
  EXPECT_TRUE(ExtraiZip(zip("vazio.zip").string(), destino().string(), false));
  // The list starts non-empty to show that it is cleared before the throw.
  std::vector<std::string> nomes{"velho"};
  EXPECT_THROW(ExtraiZip(zip("vazio.zip").string(), destino().string(), false, nomes), ErroZip);
  EXPECT_TRUE(nomes.empty());
  EXPECT_TRUE(fs::exists(zip("vazio.zip")));
}

// Data damaged inside a deflated stream: the CRC check fails and no partial file stays.
TEST_F(ExtraiZipTest, DadosCorrompidosNaoDeixamArquivoParcial) {
  std::string dados;
  // A sequence stepping through the alphabet does not compress to almost nothing, so bytes 200 to
  // 259 land inside the compressed data rather than in the headers at the start.
  for (int i = 0; i < 200000; ++i) dados += static_cast<char>('a' + (i * 7919) % 26);
  CriaZipDeTextos(zip(), {{"d.bin", dados}});
  std::string bytes = teste::Instalacao::leArquivo(zip());
  for (std::size_t i = 200; i < 260; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  inst.escreveArquivo(zip(), bytes);
  EXPECT_FALSE(ExtraiZip(zip().string(), destino().string(), false));
  EXPECT_FALSE(fs::exists(destino() / "d.bin"));
  // Any file left in the destination, partial or temporary, counts as a failure.
  if (fs::exists(destino()))
    for (auto& e : fs::directory_iterator(destino())) ADD_FAILURE() << "left behind: " << e.path();

  // Over a file extracted before: the previous file stays whole.
  inst.escreveArquivo(destino() / "d.bin", "versão anterior");
  // With an older d.bin in place, the failed extraction must neither replace nor truncate it, and
  // no temporary file may stay next to it.
  EXPECT_FALSE(ExtraiZip(zip().string(), destino().string(), false));
  EXPECT_EQ(teste::Instalacao::leArquivo(destino() / "d.bin"), "versão anterior");
  for (auto& e : fs::directory_iterator(destino()))
    EXPECT_EQ(e.path().filename(), "d.bin") << "left behind: " << e.path();
}


// A failure after some entries were written (here the third one's place is taken by a folder)
// removes every file and folder that extraction wrote; what was there before stays.
TEST_F(ExtraiZipTest, FalhaApagaTudoQueAExtracaoEscreveu) {
  // The folder c.txt/ocupado takes the third entry's path, so writing c.txt fails after a.txt and
  // novo/sub/b.txt were already written.
  fs::create_directories(destino() / "c.txt" / "ocupado");
  inst.escreveArquivo(destino() / "anterior.txt", "fica");
  CriaZipDeTextos(zip(), {{"a.txt", "a"}, {"novo/sub/b.txt", "b"}, {"c.txt", "c"}});
  EXPECT_FALSE(ExtraiZip(zip().string(), destino().string(), false));
  EXPECT_FALSE(fs::exists(destino() / "a.txt"));
  // novo and its sub folder were created by the extraction, so they are removed too, not only the
  // files.
  EXPECT_FALSE(fs::exists(destino() / "novo"));
  EXPECT_TRUE(fs::is_directory(destino() / "c.txt" / "ocupado"));
  EXPECT_EQ(teste::Instalacao::leArquivo(destino() / "anterior.txt"), "fica");
  std::vector<std::string> nomes;
  // The list form rolls back the same way before throwing.
  EXPECT_THROW(ExtraiZip(zip().string(), destino().string(), false, nomes), ErroZip);
  EXPECT_FALSE(fs::exists(destino() / "a.txt"));
  EXPECT_FALSE(fs::exists(destino() / "novo"));
}

// The selective form: only the listed root names leave the archive (the others are named in the
// log), a folder entry with a listed name refuses the archive, and an entry that expands beyond the
// ratio is refused before anything is written.
TEST_F(ExtraiZipTest, SeletivaComRazaoMaxima) {
  // Somente names the only root entries to extract, and RazaoMaxima is the largest expansion
  // factor allowed for an entry.
  TOpcoesExtracaoZip op;
  op.Somente = {"N.exe"};
  op.RazaoMaxima = 100;
  // sub/N.exe has the listed name but is not at the root, so it is skipped like the others;
  // N.exe's stored 0777 still becomes 0755.
  CriaZipDeTextos(zip(), {{"N.exe", "novo", 0777}, {"vUpdate.exe", "contrabando"}, {"sub/N.exe", "x"},
                  {"leia.txt", "l"}});
  EXPECT_TRUE(ExtraiZip(zip().string(), destino().string(), op));
  EXPECT_EQ(teste::Instalacao::leArquivo(destino() / "N.exe"), "novo");
  EXPECT_EQ(fs::status(destino() / "N.exe").permissions(), static_cast<fs::perms>(0755));
  for (const char* outro : {"vUpdate.exe", "sub", "leia.txt"}) EXPECT_FALSE(fs::exists(destino() / outro)) << outro;
  // Each skipped entry is named in the log, followed by a semicolon.
  EXPECT_NE(inst.textoLog().find("=Entrada do arquivo ZIP não extraída: vUpdate.exe;"), std::string::npos);
  EXPECT_NE(inst.textoLog().find("=Entrada do arquivo ZIP não extraída: sub/N.exe;"), std::string::npos);

  struct Caso {
    const char* nome;
    std::vector<EntradaZip> entradas;
    std::string motivo;
  } casos[] = {
      {"pasta com o nome", {{"N.exe/", ""}, {"N.exe/x", "x"}}, "entrada de pasta com o nome do arquivo (N.exe/)"},
      {"bomba", {{"N.exe", std::string(8u << 20, '\0')}}, "expande mais que 100 vezes"},
  };
  // Each case refuses the whole archive and logs its reason; 8 MiB of zeros deflate far beyond a
  // factor of 100.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(destino());
    inst.limpaLog();
    CriaZipDeTextos(zip(), c.entradas);
    EXPECT_FALSE(ExtraiZip(zip().string(), destino().string(), op));
    EXPECT_FALSE(fs::exists(destino() / "N.exe"));
    EXPECT_NE(inst.textoLog().find(c.motivo), std::string::npos) << inst.textoLog();
  }
  // Below the size the ratio applies to, a highly compressible file passes.
  fs::remove_all(destino());
  // 500000 zeros compress by more than 100 times yet still extract, so the ratio applies only
  // above some entry size.
  CriaZipDeTextos(zip(), {{"N.exe", std::string(500000, '\0')}});
  EXPECT_TRUE(ExtraiZip(zip().string(), destino().string(), op));
}

}  // namespace
}  // namespace tolvik
