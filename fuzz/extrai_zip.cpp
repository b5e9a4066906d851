// Zip extraction on any bytes: the archive is written to a file and extracted (both forms of
// ExtraiZip) into a folder two levels below the case's folder, with a 1 MiB limit. Nothing may
// appear outside the destination, the files written stay within the limit, and the list form
// lets only ErroZip out; an archive with an entry that would leave the destination writes nothing.
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zip.h>

#include "Fuzz.h"
#include "host/Zip.h"
#include "platform/Executavel.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kLimite = 1 << 20;

// <tmp>/tolvik-fuzz-zip-XXXXXX/{App/ (program folder: the log), caso/}; removed at exit.
struct Raiz {
  fs::path pasta;
  Raiz() {
    std::string modelo = (fs::temp_directory_path() / "tolvik-fuzz-zip-XXXXXX").string();
    if (!::mkdtemp(modelo.data())) std::abort();
    pasta = modelo;
    fs::create_directories(pasta / "App");
    tolvik::platform::DefineCaminhoExecutavel((pasta / "App" / "TolvikSvcArquivo").string());
  }
  ~Raiz() {
    std::error_code ec;
    fs::remove_all(pasta, ec);
  }
};

Raiz& raiz() {
  static Raiz r;
  return r;
}

bool Sob(const fs::path& pai, const fs::path& p) {
  auto a = pai.begin(), b = p.begin();
  for (; a != pai.end(); ++a, ++b)
    if (b == p.end() || *a != *b) return false;
  return true;
}

// Everything below `caso` is the zip, the folders leading to the destination or inside it; the
// files inside add up to at most the limit.
void ConfereCaso(const fs::path& caso, const fs::path& zip, const fs::path& destino) {
  std::uint64_t total = 0;
  for (auto it = fs::recursive_directory_iterator(caso); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path p = it->path();
    const bool permitido = p == zip || Sob(destino, p) || (it->is_directory() && Sob(p, destino));
    FUZZ_EXIGE(permitido, "fora do destino: %s", p.c_str());
    if (it->is_symlink()) {
      FUZZ_EXIGE(false, "link criado: %s", p.c_str());
    } else if (it->is_regular_file()) {
      if (p != zip) total += it->file_size();
    }
  }
  FUZZ_EXIGE(total <= kLimite, "%llu bytes extraídos", static_cast<unsigned long long>(total));
  // Nothing beside App/ and the case in the root.
  for (const auto& e : fs::directory_iterator(raiz().pasta))
    FUZZ_EXIGE(e.path().filename() == "App" || e.path() == caso, "fora do caso: %s", e.path().c_str());
}

// Whether an entry name leaves the folder it is extracted into (absolute, drive letter, "..").
bool Sai(std::string nome) {
  for (char& c : nome)
    if (c == '\\') c = '/';
  if (!nome.empty() && nome[0] == '/') return true;
  if (nome.size() >= 2 && nome[1] == ':' && std::isalpha(static_cast<unsigned char>(nome[0]))) return true;
  for (std::size_t i = 0; i <= nome.size();) {
    std::size_t fim = std::min(nome.find('/', i), nome.size());
    if (nome.compare(i, fim - i, "..") == 0) return true;
    i = fim + 1;
  }
  return false;
}

// An archive with an entry that would leave the destination is refused as a whole.
bool Recusavel(const fs::path& zip) {
  int erro = 0;
  zip_t* z = zip_open(zip.c_str(), ZIP_RDONLY, &erro);
  if (!z) return false;
  bool sai = false;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n && !sai; ++i) {
    const char* nome = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
    sai = nome && Sai(nome);
  }
  zip_discard(z);
  return sai;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path caso = raiz().pasta / "caso";
  const fs::path zip = caso / "entrada.zip";
  const fs::path destino = caso / "a" / "b" / "destino";
  std::error_code ec;

  for (int forma = 0; forma < 2; ++forma) {
    fs::remove_all(caso, ec);
    fs::create_directories(caso);
    std::ofstream(zip, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (forma == 0) {
      (void)tolvik::ExtraiZip(zip.string(), destino.string(), false, kLimite);
    } else {
      std::vector<std::string> nomes;
      try {
        (void)tolvik::ExtraiZip(zip.string(), destino.string(), false, nomes, kLimite);
      } catch (const tolvik::ErroZip&) {
      }
    }
    ConfereCaso(caso, zip, destino);
    if (forma == 0 && Recusavel(zip)) FUZZ_EXIGE(!fs::exists(destino), "extraído em parte com entrada que sai do destino");
  }
  fs::remove_all(caso, ec);
  // The log grows with every refused archive; start afresh now and then.
  static unsigned n = 0;
  if (++n % 1000 == 0) fs::remove_all(raiz().pasta / "App" / "Log", ec);
  return 0;
}
