/*
 * Builds tiny 64-bit Windows console executables with the mingw assembler, resource compiler and
 * linker, then copies them where a test asks. CriaExecutavelPE looks the version up in a
 * mutex-guarded map and calls Constroi only the first time. Constroi gets a lazily created
 * temporary folder from PastaCache and runs each tool through Exige, which throws on a nonzero
 * exit. A static object deletes that folder when the program ends.
 */
#include "support/ExecutavelPE.h"

#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

#include "support/BancoTeste.h"

namespace tolvik::teste {

namespace fs = std::filesystem;

// Only these fixed paths under /usr/bin are checked, so tools found elsewhere on PATH count as
// missing.
bool FerramentasPE() {
  return fs::exists("/usr/bin/x86_64-w64-mingw32-windres") && fs::exists("/usr/bin/x86_64-w64-mingw32-as") &&
         fs::exists("/usr/bin/x86_64-w64-mingw32-ld");
}

namespace {

// Folder of the built executables, removed when the test program ends.
struct CachePE {
  ~CachePE() {
    std::error_code ec;
    if (!pasta.empty()) fs::remove_all(pasta, ec);
  }
  fs::path pasta;
};
CachePE cache;

fs::path PastaCache() {
  if (cache.pasta.empty()) {
    std::string modelo = (fs::temp_directory_path() / "tolvik-pe-XXXXXX").string();
    if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp");
    cache.pasta = modelo;
  }
  return cache.pasta;
}

void Exige(const std::vector<std::string>& argv, const fs::path& pasta) {
  auto r = ExecutaPrograma(argv);
  if (r.codigo != 0) throw std::runtime_error("falhou: " + argv[0] + " em " + pasta.string() + ": " + r.saida);
}

fs::path Constroi(const std::string& versao) {
  const fs::path pasta = PastaCache();
  // The version becomes the file stem: empty gives "sem", and commas become underscores, so
  // "1,4,0,12" yields 1_4_0_12.s, .o, .rc, .res.o and .exe.
  std::string rotulo = versao.empty() ? "sem" : versao;
  for (char& c : rotulo)
    if (c == ',') c = '_';
  const fs::path s = pasta / (rotulo + ".s"), obj = pasta / (rotulo + ".o"), rc = pasta / (rotulo + ".rc"),
                 res = pasta / (rotulo + ".res.o"), exe = pasta / (rotulo + ".exe");
  // The whole program is one ret at the symbol start, which the linker is told to use as entry
  // with -e.
  std::ofstream(s) << ".globl start\nstart:\n ret\n";
  Exige({"x86_64-w64-mingw32-as", s.string(), "-o", obj.string()}, pasta);
  std::vector<std::string> ld = {"x86_64-w64-mingw32-ld", "-e", "start", "--subsystem", "console", obj.string()};
  if (!versao.empty()) {
    std::ofstream(rc) << "1 VERSIONINFO\nFILEVERSION " << versao
                      << "\nPRODUCTVERSION " << versao
                      << "\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n  BLOCK \"041604E4\"\n"
                         "  BEGIN\n   VALUE \"FileVersion\", \"x\"\n  END\n END\n BLOCK \"VarFileInfo\"\n BEGIN\n"
                         "  VALUE \"Translation\", 0x416, 1252\n END\nEND\n";
    Exige({"x86_64-w64-mingw32-windres", "--preprocessor=cat", rc.string(), "-O", "coff", "-o", res.string()}, pasta);
    ld.push_back(res.string());
  }
  ld.insert(ld.end(), {"-o", exe.string()});
  Exige(ld, pasta);
  return exe;
}

}  // namespace

void CriaExecutavelPE(const fs::path& destino, const std::string& versao) {
  static std::mutex mtx;
  static std::map<std::string, fs::path> feitos;
  fs::path origem;
  {
    std::lock_guard<std::mutex> l(mtx);
    auto it = feitos.find(versao);
    // The build runs under the lock, so callers asking for the same version wait instead of
    // building twice. A failed build throws before emplace and leaves no entry.
    if (it == feitos.end()) it = feitos.emplace(versao, Constroi(versao)).first;
    origem = it->second;
  }
  if (destino.has_parent_path()) fs::create_directories(destino.parent_path());
  fs::copy_file(origem, destino, fs::copy_options::overwrite_existing);
}

}  // namespace tolvik::teste
