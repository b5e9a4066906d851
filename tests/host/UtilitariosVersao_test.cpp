/*
 * Tests the reading of a Windows executable's fixed file version. The helpers build small PE32+
 * files with the mingw assembler, resource compiler and linker, run through the shell. The tests
 * then check the dotted and digits-only results, empty results for inputs without a version, the
 * running program's name, path and version, and that truncated or corrupted images are read
 * without fault. A final test compares results with python3-pefile. VersaoPETest skips every test
 * when the tools are absent, because CriaExecutavel depends on them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <vector>

#include "host/VersaoPE.h"
#include "host/Zip.h"
#include "support/Instalacao.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;

// Returns everything the shell command wrote to standard output; if popen itself fails the result
// is an empty string.
std::string Executa(const std::string& cmd) {
  std::string saida;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) saida.append(buf, n);
    // pclose gives the wait status, so a nonzero exit or a death by signal replaces the output
    // with the marker "<falhou>", which callers compare against.
    if (::pclose(p) != 0) return "<falhou>";
  }
  return saida;
}

// Looks only at the fixed /usr/bin paths, and VersaoPETest's SetUp uses the result to skip.
bool TemFerramentas() {
  return fs::exists("/usr/bin/x86_64-w64-mingw32-windres") && fs::exists("/usr/bin/x86_64-w64-mingw32-as") &&
         fs::exists("/usr/bin/x86_64-w64-mingw32-ld");
}

// Reads the whole file as raw bytes; a missing file gives an empty vector.
std::vector<std::uint8_t> LeBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Builds a small Windows executable (PE32+), with a version resource when `versao` is given
// ("1,4,0,12"). (Debian's mingw ld has no PE32 linker script; real PE32 files come from packages.)
fs::path CriaExecutavel(const fs::path& pasta, const std::string& nome, const std::string& versao) {
  fs::create_directories(pasta);
  const fs::path rc = pasta / (nome + ".rc"), res = pasta / (nome + ".res.o"), s = pasta / (nome + ".s"),
                 obj = pasta / (nome + ".o"), exe = pasta / nome;
  // A minimal program whose entry symbol "start" just returns; the linker's -e start below names
  // it as the entry point.
  std::ofstream(s) << ".globl start\nstart:\n ret\n";
  // Steps are chained with && so the first failing tool stops the chain; single quotes keep paths
  // with spaces as one argument.
  std::string cmd = "cd '" + pasta.string() + "' && x86_64-w64-mingw32-as '" +
                    s.string() + "' -o '" + obj.string() + "'";
  std::string objetos = "'" + obj.string() + "'";
  if (!versao.empty()) {
    // PRODUCTVERSION 9,9,9,9 and the string FileVersion "x" both differ from FILEVERSION, so the
    // expected results show that the numeric FILEVERSION is what gets read.
    std::ofstream(rc) << "1 VERSIONINFO\nFILEVERSION " << versao
                      << "\nPRODUCTVERSION 9,9,9,9\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n  BLOCK \"041604E4\"\n"
                         "  BEGIN\n   VALUE \"FileVersion\", \"x\"\n  END\n END\n BLOCK \"VarFileInfo\"\n BEGIN\n"
                         "  VALUE \"Translation\", 0x416, 1252\n END\nEND\n";
    // --preprocessor=cat passes the script through unchanged, so no C preprocessor is needed.
    cmd += " && x86_64-w64-mingw32-windres --preprocessor=cat '" +
           rc.string() + "' -O coff -o '" + res.string() + "'";
    objetos += " '" + res.string() + "'";
  }
  // 2>&1 folds linker errors into the captured output, which the failure message at the next line
  // prints along with the command.
  cmd += " && x86_64-w64-mingw32-ld -e start --subsystem console " + objetos + " -o '" + exe.string() + "' 2>&1";
  EXPECT_NE(Executa(cmd), "<falhou>") << cmd;
  return exe;
}

class VersaoPETest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TemFerramentas()) GTEST_SKIP() << "binutils-mingw-w64-x86-64 não instalado";
  }
  teste::Instalacao inst{"vBrn.exe"};
  fs::path pasta() const { return inst.raiz() / "pe"; }
};

TEST_F(VersaoPETest, LeVersaoFixaDoArquivo) {
  // digitos joins the four fields with no separator, e.g. 2,10,300,4000 gives "2103004000"; the
  // cases cover 65535 and all-zero fields.
  struct Caso { std::string rc, texto, digitos; } casos[] = {
      {"1,4,0,12", "1.4.0.12", "14012" },
      {"65535,0,65535,1", "65535.0.65535.1", "655350655351" },
      {"0,0,0,0", "0.0.0.0", "0000" },
      {"2,10,300,4000", "2.10.300.4000", "2103004000" },
  };
  int i = 0;
  for (const auto& c : casos) {
    // Each case gets its own file name so no build overwrites another.
    auto exe = CriaExecutavel(pasta(), "a" + std::to_string(i++) + ".exe", c.rc);
    EXPECT_EQ(VersaoArquivo(exe.string()), c.texto) << c.rc;
    EXPECT_EQ(VersaoExe(exe.string(), false), c.texto);
    EXPECT_EQ(VersaoExe(exe.string(), true), c.digitos);
  }
}

TEST_F(VersaoPETest, SemVersaoAusenteOuNaoPEDaoTextoVazio) {
  auto semVersao = CriaExecutavel(pasta(), "sem.exe", "");
  inst.escreveArquivo(pasta() / "texto.exe", "MZ isto não é um executável");
  inst.escreveArquivo(pasta() / "vazio.exe", "");
  // /bin/sh is an ELF file and pasta() is a directory; both must also give empty text.
  for (const fs::path& p : {semVersao, pasta() / "texto.exe", pasta() / "vazio.exe", pasta() / "nao-existe.exe",
                            fs::path("/bin/sh"), pasta()}) {
    EXPECT_EQ(VersaoArquivo(p.string()), "") << p;
    EXPECT_EQ(VersaoExe(p.string(), true), "") << p;
  }
}

TEST_F(VersaoPETest, ExecutavelEmExecucao) {
  CriaExecutavel(inst.app(), "vBrn.exe", "3,1,0,7");
  auto a = ArquivoEmExecucao();
  EXPECT_EQ(a.Nome, "vBrn.exe");
  // The folder is reported with a trailing slash and the version in its digits-only form.
  EXPECT_EQ(a.Caminho, inst.app().string() + "/");
  EXPECT_EQ(a.Versao, "3107");
  EXPECT_EQ(VersaoEmExecucao(), "3107");
  EXPECT_TRUE(a.File64.empty());
  EXPECT_TRUE(DataHoraVazia(a.DataHora));
}

TEST(VersaoNativa, ProgramaElfInformaAVersaoDaCompilacao) {
  // The real test binary is ELF: no resource, so the build's version stands in.
  EXPECT_FALSE(VersaoEmExecucao().empty());
  EXPECT_EQ(VersaoEmExecucao().find_first_not_of("0123456789"), std::string::npos);
}

// Every truncation and many corrupted copies of a valid image are read without fault.
TEST_F(VersaoPETest, ImagensCorrompidasNaoQuebramALeitura) {
  auto exe = CriaExecutavel(pasta(), "ok.exe", "1,2,3,4");
  auto bytes = LeBytes(exe);
  ASSERT_TRUE(VersaoFixaPE(bytes).has_value());
  // Truncated views every 7 bytes, from zero length up to just below the full size.
  for (std::size_t n = 0; n < bytes.size(); n += 7) (void)VersaoFixaPE(std::span(bytes.data(), n));
  std::mt19937 rng(12345);
  for (int i = 0; i < 3000; ++i) {
    auto copia = bytes;
    int trocas = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < trocas; ++k) {
      std::size_t pos = rng() % copia.size();
      if (pos < 1024 && rng() % 2) pos = rng() % 1024;  // aim at the headers often
      copia[pos] = static_cast<std::uint8_t>(rng());
    }
    (void)VersaoFixaPE(copia);
  }
  // Reaching here without a crash is the whole check.
  SUCCEED();
}

// Our reading agrees with an independent reader (python3-pefile) on real PE files shipped by
// Debian packages and on fixtures of varied versions.
TEST_F(VersaoPETest, ConcordaComPefile) {
  if (Executa("/usr/bin/python3 -c 'import pefile' 2>&1") == "<falhou>") GTEST_SKIP() << "python3-pefile ausente";
  std::vector<fs::path> arquivos;
  if (fs::exists("/usr/lib/perf-core/tests/pe-file.exe")) arquivos.push_back("/usr/lib/perf-core/tests/pe-file.exe");
  std::error_code ec;
  // The error_code overloads end the loop quietly when the folder is missing or unreadable.
  for (fs::directory_iterator it("/usr/share/python-wheels", ec), fim; !ec && it != fim; it.increment(ec)) {
    if (it->path().extension() != ".whl") continue;
    std::vector<std::string> nomes;
    fs::path destino = pasta() / it->path().stem();
    try {
      // A wheel that fails to extract is skipped.
      ExtraiZip(it->path().string(), destino.string(), false, nomes);
    } catch (const std::exception&) {
      continue;
    }
    for (auto& e : fs::recursive_directory_iterator(destino))
      if (e.path().extension() == ".exe" || e.path().extension() == ".dll") arquivos.push_back(e.path());
  }
  // These built fixtures always have versions, which makes the count checks at the end hold even
  // with no packaged PE files.
  const char* versoes[] = {"1,0,0,0", "5,4,3,2", "10,20,30,40", "65535,65535,65535,65535", "0,1,0,1"};
  int i = 0;
  for (const char* v : versoes) {
    arquivos.push_back(CriaExecutavel(pasta(), "v" + std::to_string(i) + ".exe", v));
    ++i;
  }
  fs::path script = pasta() / "le.py";
  // Prints one line per argument, in order, empty when there is no fixed version info or pefile
  // raises; the loop below reads the lines in the same order.
  std::ofstream(script) << "import sys, pefile\n"
                           "for f in sys.argv[1:]:\n"
                           "    try:\n"
                           "        p = pefile.PE(f)\n"
                           "        x = p.VS_FIXEDFILEINFO[0] if hasattr(p, 'VS_FIXEDFILEINFO') else None\n"
                           "        v = '%d.%d.%d.%d' % (x.FileVersionMS >> 16, x.FileVersionMS & 0xffff, "
                           "x.FileVersionLS >> 16, x.FileVersionLS & 0xffff) if x else ''\n"
                           "    except Exception:\n"
                           "        v = ''\n"
                           "    print(v)\n";
  std::string cmd = "/usr/bin/python3 '" + script.string() + "'";
  for (const auto& a : arquivos) cmd += " '" + a.string() + "'";
  std::string saida = Executa(cmd);
  ASSERT_NE(saida, "<falhou>");
  std::istringstream in(saida);
  int comVersao = 0;
  for (const auto& a : arquivos) {
    std::string esperado;
    std::getline(in, esperado);
    EXPECT_EQ(VersaoArquivo(a.string()), esperado) << a;
    comVersao += !esperado.empty();
  }
  EXPECT_GE(comVersao, 5);
  EXPECT_GT(arquivos.size(), 5u);
}

}  // namespace
}  // namespace tolvik
