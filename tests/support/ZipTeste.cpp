/*
 * Writes zip archives for the tests with libzip. The open archive is held by a Dono handle that
 * discards it unless Fecha's zip_close succeeds. CriaZip packs files from disk, and
 * CriaZipDeTextos builds entries from strings: folders, files with unix permission bits, and
 * symbolic links.
 */
#include "support/ZipTeste.h"

#include <sys/stat.h>
#include <zip.h>

#include <stdexcept>

#include "host/Dono.h"

namespace tolvik::teste {

namespace fs = std::filesystem;

namespace {

using Zip = Dono<zip_t, zip_discard>;

Zip AbreNovo(const fs::path& destino) {
  // Creates missing parent folders; ZIP_TRUNCATE empties an archive already at the path.
  if (destino.has_parent_path()) fs::create_directories(destino.parent_path());
  int erro = 0;
  Zip z(zip_open(destino.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &erro));
  if (!z) throw std::runtime_error("zip_open " + destino.string());
  return z;
}

void Fecha(Zip& z, const fs::path& destino) {
  // On failure the handle is still owned and is discarded by Dono; on success release stops a
  // second free.
  if (zip_close(z.get()) != 0) throw std::runtime_error("zip_close " + destino.string() + ": " + zip_strerror(z.get()));
  (void)z.release();  // zip_close freed it
}

}  // namespace

void CriaZip(const fs::path& destino, const std::vector<std::pair<std::string, fs::path>>& entradas) {
  std::error_code ec;
  // Errors are ignored; a missing file is the normal case.
  fs::remove(destino, ec);
  Zip z = AbreNovo(destino);
  for (const auto& [nome, arquivo] : entradas) {
    // Offset 0 and length -1 take the whole file; ZIP_FL_OVERWRITE lets a repeated name replace
    // the earlier entry, and a failed add leaves src to be freed here.
    zip_source_t* src = zip_source_file(z.get(), arquivo.c_str(), 0, -1);
    if (!src || zip_file_add(z.get(), nome.c_str(), src, ZIP_FL_OVERWRITE) < 0) {
      if (src) zip_source_free(src);
      throw std::runtime_error("zip_file_add " + nome);
    }
  }
  Fecha(z, destino);
}

void CriaZipDeTextos(const fs::path& destino, const std::vector<EntradaZip>& entradas) {
  Zip z = AbreNovo(destino);
  for (const auto& e : entradas) {
    zip_int64_t i;
    if (!e.nome.empty() && e.nome.back() == '/') {
      i = zip_dir_add(z.get(), e.nome.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* src = zip_source_buffer(z.get(), e.conteudo.data(), e.conteudo.size(), 0);
      i = src ? zip_file_add(z.get(), e.nome.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
      if (i < 0 && src) zip_source_free(src);
    }
    if (i < 0) throw std::runtime_error(e.nome + ": " + zip_strerror(z.get()));
    const auto indice = static_cast<zip_uint64_t>(i);
    // A link gets S_IFLNK|0777, a nonzero modo marks a regular file (0755 → S_IFREG|0755), and 0
    // sets nothing; the unix mode sits in the upper 16 bits of the external attributes.
    const unsigned modo = e.link ? S_IFLNK | 0777 : e.modo ? S_IFREG | e.modo : 0;
    if (modo) zip_file_set_external_attributes(z.get(), indice, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(modo) << 16);
  }
  Fecha(z, destino);
}

}  // namespace tolvik::teste
