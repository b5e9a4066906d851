/*
 * Implements the file helpers over POSIX calls on Linux, with each owned descriptor held in a
 * DescritorArquivo so that every early return closes it. Openings pass O_CLOEXEC, and most pass
 * O_NOFOLLOW. Walks and removals work relative to an open folder descriptor (openat, fstatat,
 * unlinkat, renameat), so a link placed under a name is refused or removed rather than followed.
 * Errors are std::error_code values built from errno straight after the failing call.
 * SubstituicaoAtomica keeps the folder descriptor and the temporary name from Abre until Conclui
 * or Descarta; its destructor discards anything not concluded.
 */
#include "platform/Arquivos.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tolvik::platform {
namespace {

// In a return statement the error code is built before local descriptors close, so their close
// cannot overwrite errno first.
std::error_code UltimoErro() { return {errno, std::generic_category()}; }

// Takes ownership of dirfd: fdopendir hands it to the stream, so closedir closes it, and if
// fdopendir fails it is closed directly. Entries are classified without following links, so a link
// to a folder is unlinked like a file and never entered.
void ApagaConteudo(int dirfd) {
  DIR* d = ::fdopendir(dirfd);
  if (!d) {
    ::close(dirfd);
    return;
  }
  // Subfolders are only collected during the listing, so no folder is removed from this directory
  // while readdir is still walking it.
  std::vector<std::string> pastas;
  while (dirent* e = ::readdir(d)) {
    std::string nome = e->d_name;
    if (nome == "." || nome == "..") continue;
    struct stat st {};
    // An entry that vanished or cannot be examined is skipped; the removal is best effort.
    if (::fstatat(dirfd, nome.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode))
      pastas.push_back(nome);
    else
      ::unlinkat(dirfd, nome.c_str(), 0);
  }
  for (const auto& p : pastas) {
    // O_NOFOLLOW refuses a folder that became a link after the fstatat. The rmdir below then fails
    // on the link too, and it stays.
    int sub = ::openat(dirfd, p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The recursive call takes ownership of sub and closes it. The emptied folder is removed
    // afterwards, and a removal that fails leaves it in place.
    if (sub >= 0) ApagaConteudo(sub);
    ::unlinkat(dirfd, p.c_str(), AT_REMOVEDIR);
  }
  ::closedir(d);  // closes dirfd
}

}  // namespace

// ---- DescritorArquivo ----

DescritorArquivo::~DescritorArquivo() {
  if (FFd >= 0) ::close(FFd);
}

DescritorArquivo& DescritorArquivo::operator=(DescritorArquivo&& outro) noexcept {
  if (this != &outro) {
    // The old descriptor closes before the other one's is taken; a self-move changes nothing.
    if (FFd >= 0) ::close(FFd);
    FFd = outro.Libera();
  }
  return *this;
}

int DescritorArquivo::Libera() noexcept {
  const int fd = FFd;
  FFd = -1;
  return fd;
}

std::error_code DescritorArquivo::Fecha() noexcept {
  if (FFd < 0) return {};
  // Ownership is dropped before close, so even a failing close leaves the object empty and the
  // descriptor is never closed twice. EINTR counts as success.
  const int fd = Libera();
  // Linux releases the descriptor even when close fails; it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return UltimoErro();
  return {};
}

std::error_code DescritorArquivo::Sincroniza() const noexcept {
  if (FFd < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  return ::fsync(FFd) == 0 ? std::error_code() : UltimoErro();
}

std::error_code DefineModo(const std::string& caminho, unsigned modo) {
  // O_NONBLOCK keeps a FIFO at the path from holding the open. O_NOFOLLOW turns a link into ELOOP,
  // so the mode never reaches a link's target.
  DescritorArquivo fd(::open(caminho.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return UltimoErro();
  return ::fchmod(fd.Fd(), static_cast<mode_t>(modo & 07777)) == 0 ? std::error_code() : UltimoErro();
}

// ---- reads and writes ----

std::error_code EscreveTudo(int fd, std::string_view dados) {
  const char* p = dados.data();
  std::size_t resta = dados.size();
  while (resta > 0) {
    const ssize_t n = ::write(fd, p, resta);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return UltimoErro();
    // A write that accepts zero bytes while data remains becomes EIO instead of an endless loop.
    if (n == 0) return std::make_error_code(std::errc::io_error);
    p += n;
    resta -= static_cast<std::size_t>(n);
  }
  return {};
}

// Retries only EINTR. A short read is returned as it is, so callers loop themselves, as
// CopiaConteudo does.
std::int64_t LeParte(int fd, void* destino, std::size_t tamanho, std::uint64_t posicao) {
  for (;;) {
    const ssize_t n = ::pread(fd, destino, tamanho, static_cast<off_t>(posicao));
    if (n >= 0 || errno != EINTR) return n;
  }
}

// pread leaves the descriptor's offset alone. Reading 10 bytes at 100 from a 105-byte file gets 5,
// then 0, and that 0 becomes EIO.
std::error_code LeNaPosicao(int fd, void* destino, std::size_t tamanho, std::uint64_t posicao) {
  auto* p = static_cast<char*>(destino);
  while (tamanho > 0) {
    const ssize_t n = ::pread(fd, p, tamanho, static_cast<off_t>(posicao));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return UltimoErro();
    if (n == 0) return std::make_error_code(std::errc::io_error);
    p += n;
    posicao += static_cast<std::uint64_t>(n);
    tamanho -= static_cast<std::size_t>(n);
  }
  return {};
}

DescritorArquivo AbreParaLeitura(const std::string& caminho, std::error_code& ec, std::uint64_t* tamanho,
                                 bool segueLink) {
  ec.clear();
  // O_NONBLOCK keeps a FIFO planted at the path from blocking the open; it is refused below.
  DescritorArquivo fd(::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (segueLink ? 0 : O_NOFOLLOW)));
  if (!fd) {
    ec = UltimoErro();
    return {};
  }
  struct stat st {};
  if (::fstat(fd.Fd(), &st) != 0) {
    ec = UltimoErro();
    return {};
  }
  // A FIFO, device or folder is refused with EINVAL, and its descriptor closes on return.
  if (!S_ISREG(st.st_mode)) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  // Blocking mode is restored for the caller's reads; a failing fcntl is ignored.
  const int flags = ::fcntl(fd.Fd(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.Fd(), F_SETFL, flags & ~O_NONBLOCK);
  if (tamanho) *tamanho = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

std::optional<IdentidadeArquivo> IdentidadeDe(const std::string& caminho) {
  struct stat st {};
  // stat follows links, so a link and its target share one identity. An empty path gives nullopt
  // without any call.
  if (caminho.empty() || ::stat(caminho.c_str(), &st) != 0) return std::nullopt;
  return IdentidadeArquivo{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

DescritorArquivo AbreAbaixoDe(const std::string& pasta, const std::string& relativo, std::error_code& ec,
                              std::uint64_t* tamanho, const std::function<bool(const IdentidadeArquivo&)>& aceita) {
  // st is shared with confere, so after each confere it describes the component just opened. For
  // "a/b/c.pdf": pasta, a and b must be folders and c.pdf a regular file. A trailing slash, as in
  // "a/", yields an empty last part and EINVAL.
  ec.clear();
  struct stat st {};
  // fstat of the open descriptor, then the caller's verdict on it.
  const auto confere = [&](int fd) {
    if (::fstat(fd, &st) != 0) {
      ec = UltimoErro();
      return false;
    }
    if (aceita && !aceita({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)})) {
      ec = std::make_error_code(std::errc::permission_denied);
      return false;
    }
    return true;
  };
  // AbrePasta has already set ec when it fails.
  DescritorArquivo atual = AbrePasta(pasta, ec);
  if (!atual || !confere(atual.Fd())) return {};
  size_t inicio = 0;
  for (;;) {
    // When no '/' remains, the rest of relativo is the final component.
    const size_t fim = relativo.find('/', inicio);
    const std::string parte = relativo.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio);
    if (parte.empty() || parte == "." || parte == "..") {
      ec = std::make_error_code(std::errc::invalid_argument);
      return {};
    }
    // O_NOFOLLOW: a link is ELOOP whatever it points to; O_NONBLOCK: a FIFO does not hold the open.
    DescritorArquivo proximo(::openat(atual.Fd(), parte.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!proximo) {
      ec = UltimoErro();
      return {};
    }
    if (!confere(proximo.Fd())) return {};
    if (fim == std::string::npos) {
      if (!S_ISREG(st.st_mode)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return {};
      }
      const int flags = ::fcntl(proximo.Fd(), F_GETFL);
      if (flags >= 0) ::fcntl(proximo.Fd(), F_SETFL, flags & ~O_NONBLOCK);
      if (tamanho) *tamanho = static_cast<std::uint64_t>(st.st_size);
      return proximo;
    }
    // An intermediate component that is a regular file is ENOTDIR.
    if (!S_ISDIR(st.st_mode)) {
      ec = std::make_error_code(std::errc::not_a_directory);
      return {};
    }
    // Moving the next folder in closes the previous one.
    atual = std::move(proximo);
    inicio = fim + 1;
  }
}

DescritorArquivo CriaExclusivo(const std::string& caminho, unsigned modo, std::error_code& ec) {
  ec.clear();
  // Created without any permission the umask could widen, then given exactly `modo`.
  DescritorArquivo fd(::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600 & modo));
  if (!fd) {
    ec = UltimoErro();
    return fd;
  }
  // If fchmod fails, the new file is removed by name, so the caller never receives a file of the
  // wrong mode.
  if (::fchmod(fd.Fd(), static_cast<mode_t>(modo & 07777)) != 0) {
    ec = UltimoErro();
    ::unlink(caminho.c_str());
    return DescritorArquivo();
  }
  return fd;
}

DescritorArquivo AbrePasta(const std::string& pasta, std::error_code& ec) {
  ec.clear();
  DescritorArquivo fd(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) ec = UltimoErro();
  return fd;
}

DescritorArquivo AbreSubpasta(const DescritorArquivo& pasta, const std::string& nome, bool cria, std::error_code& ec) {
  ec.clear();
  // nome must be a single component; a slash, "." or ".." would leave the folder.
  if (nome.empty() || nome == "." || nome == ".." || nome.find('/') != std::string::npos) {
    ec = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  // EEXIST is accepted so that an existing name is simply opened; the open below checks that it is
  // a folder. mkdirat's 0777 is narrowed by the umask.
  if (cria && ::mkdirat(pasta.Fd(), nome.c_str(), 0777) != 0 && errno != EEXIST) {
    ec = UltimoErro();
    return {};
  }
  DescritorArquivo fd(::openat(pasta.Fd(), nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    ec = UltimoErro();
    // O_DIRECTORY answers ENOTDIR for a link too.
    struct stat st {};
    // Only a link changes the error to ELOOP; other failures keep openat's errno.
    if (::fstatat(pasta.Fd(), nome.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  }
  return fd;
}

std::string CaminhoDoDescritor(int fd) {
  // Built from the pid rather than "self", because "self" would name whichever process opens the
  // path.
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
}

DescritorArquivo CriaArquivoTemporario(const std::string& pasta, const std::string& prefixo, unsigned modo,
                                       std::string& nome, std::error_code& ec) {
  ec.clear();
  // mkostemp replaces the six Xs inside nome's own buffer, which is why the full template is built
  // in nome first. An empty pasta yields a name relative to the working directory.
  nome = pasta;
  if (!nome.empty() && nome.back() != '/') nome += '/';
  nome += prefixo + "XXXXXX";
  DescritorArquivo fd(::mkostemp(nome.data(), O_CLOEXEC));
  if (!fd || ::fchmod(fd.Fd(), static_cast<mode_t>(modo & 07777)) != 0) {
    ec = UltimoErro();
    // The file is removed only if it was created. nome is cleared so that a failed call leaves no
    // path behind.
    if (fd) ::unlink(nome.c_str());
    nome.clear();
    return {};
  }
  return fd;
}

std::string CriaPastaTemporaria(const std::string& pai, const std::string& prefixo, std::error_code& ec) {
  ec.clear();
  std::string modelo = pai;
  if (!modelo.empty() && modelo.back() != '/') modelo += '/';
  modelo += prefixo + "XXXXXX";
  // mkdtemp fills in the Xs in modelo and creates the folder with mode 0700.
  if (::mkdtemp(modelo.data()) == nullptr) {
    ec = UltimoErro();
    return {};
  }
  return modelo;
}

namespace {
// v is filled before the type test, so a folder or device comes back with its identity and size
// alongside EINVAL. A time of 1 s and 500000000 ns becomes 1500000000.
std::error_code Versao(const struct stat& st, VersaoArquivo& v) {
  v.Id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  v.Tamanho = static_cast<std::uint64_t>(st.st_size);
  v.ModificacaoNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  return {};
}
}  // namespace

std::error_code VersaoDe(const std::string& caminho, VersaoArquivo& v, bool segueLink) {
  struct stat st {};
  // Only lstat can report a link, so the ELOOP test fires only without segueLink.
  if ((segueLink ? ::stat(caminho.c_str(), &st) : ::lstat(caminho.c_str(), &st)) != 0) return UltimoErro();
  if (S_ISLNK(st.st_mode)) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return Versao(st, v);
}

std::error_code VersaoDoDescritor(int fd, VersaoArquivo& v) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return UltimoErro();
  return Versao(st, v);
}

std::error_code PublicaArquivo(const std::string& temporario, const std::string& destino, unsigned modo,
                               const std::function<bool()>& antes) {
  std::error_code ec;
  {
    // The steps stop at the first failure. antes runs after the data is on disk and before the
    // rename, the last point where publication can be abandoned. The descriptor closes at the end
    // of the block.
    DescritorArquivo fd(::open(temporario.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) ec = UltimoErro();
    else if (::fchmod(fd.Fd(), static_cast<mode_t>(modo & 07777)) != 0 || ::fsync(fd.Fd()) != 0) ec = UltimoErro();
    else if (antes && !antes()) ec = std::make_error_code(std::errc::operation_canceled);
    else if (::rename(temporario.c_str(), destino.c_str()) != 0) ec = UltimoErro();
  }
  if (ec) {
    ::unlink(temporario.c_str());
    return ec;
  }
  // A destination without a folder part gives an empty parent, which SincronizaPasta takes as the
  // working directory.
  std::string pasta = std::filesystem::path(destino).parent_path().string();
  return SincronizaPasta(pasta);
}

std::error_code SincronizaPasta(const std::string& pasta) {
  // Unlike the other folder openings, this one follows a link.
  DescritorArquivo fd(::open(pasta.empty() ? "." : pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return UltimoErro();
  if (::fsync(fd.Fd()) != 0) return UltimoErro();
  return {};
}

// ---- SubstituicaoAtomica ----

SubstituicaoAtomica::~SubstituicaoAtomica() { Descarta(); }

SubstituicaoAtomica& SubstituicaoAtomica::operator=(SubstituicaoAtomica&& outra) noexcept {
  if (this != &outra) {
    // Any replacement this object has pending is discarded first. The source's name is cleared
    // explicitly because a moved-from string is not guaranteed empty, and its destructor must find
    // nothing to unlink.
    Descarta();
    FPasta = std::move(outra.FPasta);
    FArquivo = std::move(outra.FArquivo);
    FNomeTemporario = std::move(outra.FNomeTemporario);
    FNomeDestino = std::move(outra.FNomeDestino);
    FSincronizado = outra.FSincronizado;
    outra.FNomeTemporario.clear();
  }
  return *this;
}

std::string SubstituicaoAtomica::CaminhoTemporario(const std::string& destino) {
  // For "/dados/a.txt" the temporary is "/dados/.a.txt.novo".
  const std::filesystem::path p(destino);
  return (p.parent_path() / ("." + p.filename().string() + ".novo")).string();
}

std::error_code SubstituicaoAtomica::Abre(const std::string& destino, unsigned modo) {
  Descarta();
  const std::filesystem::path p(destino);
  const std::string nome = p.filename().string();
  // A destination that ends in a separator, or names . or .., has no file name to replace.
  if (nome.empty() || nome == "." || nome == "..") return std::make_error_code(std::errc::invalid_argument);
  std::string pasta = p.parent_path().string();
  if (pasta.empty()) pasta = ".";
  // Every step below works relative to the folder opened here.
  DescritorArquivo dir(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return UltimoErro();
  const std::string temporario = "." + nome + ".novo";
  // A leftover of an interrupted replacement (or anything planted there) goes; unlinkat removes a
  // link itself. If something survives (a folder), the exclusive create below fails.
  ::unlinkat(dir.Fd(), temporario.c_str(), 0);
  DescritorArquivo arq(
      ::openat(dir.Fd(), temporario.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!arq) return UltimoErro();
  // State is stored before fchmod so that Descarta, if fchmod fails, removes the created file.
  FPasta = std::move(dir);
  FArquivo = std::move(arq);
  FNomeTemporario = temporario;
  FNomeDestino = nome;
  FSincronizado = false;
  if (::fchmod(FArquivo.Fd(), static_cast<mode_t>(modo & 07777)) != 0) {
    auto ec = UltimoErro();
    Descarta();
    return ec;
  }
  return {};
}

std::error_code SubstituicaoAtomica::Escreve(std::string_view bloco) {
  if (!FArquivo) return std::make_error_code(std::errc::bad_file_descriptor);
  // Any new write marks the content as not flushed, so Conclui flushes again.
  FSincronizado = false;
  return EscreveTudo(FArquivo.Fd(), bloco);
}

std::error_code SubstituicaoAtomica::DefineModificacao(std::int64_t segundos) {
  if (!FArquivo) return std::make_error_code(std::errc::bad_file_descriptor);
  // Access and modification times both get the given second, with zero nanoseconds.
  const timespec ts[2] = {{static_cast<time_t>(segundos), 0}, {static_cast<time_t>(segundos), 0}};
  if (::futimens(FArquivo.Fd(), ts) != 0) return UltimoErro();
  return {};
}

std::error_code SubstituicaoAtomica::Sincroniza() {
  if (!FArquivo) return std::make_error_code(std::errc::bad_file_descriptor);
  if (::fsync(FArquivo.Fd()) != 0) return UltimoErro();
  FSincronizado = true;
  return {};
}

std::error_code SubstituicaoAtomica::Conclui() {
  if (!FArquivo) return std::make_error_code(std::errc::bad_file_descriptor);
  std::error_code ec;
  // Order: flush, close, rename. A close error surfaces before the rename, so a delayed write
  // failure abandons the file instead of publishing it.
  if (!FSincronizado) ec = Sincroniza();
  if (!ec) ec = FArquivo.Fecha();
  if (!ec && ::renameat(FPasta.Fd(), FNomeTemporario.c_str(), FPasta.Fd(), FNomeDestino.c_str()) != 0)
    ec = UltimoErro();
  if (ec) {
    Descarta();
    return ec;
  }
  // Once the rename has happened, clearing the name keeps Descarta, and therefore the destructor,
  // from unlinking anything.
  FNomeTemporario.clear();
  // The new name is in place; flushing the folder makes it survive a power loss. Some
  // filesystems cannot flush a folder, which does not undo the replacement.
  ::fsync(FPasta.Fd());
  FPasta.Fecha();
  return {};
}

void SubstituicaoAtomica::Descarta() noexcept {
  // Each step accepts an already emptied state, so Descarta can run again, as the destructor does
  // after Conclui.
  FArquivo.Fecha();
  if (FPasta && !FNomeTemporario.empty()) ::unlinkat(FPasta.Fd(), FNomeTemporario.c_str(), 0);
  FNomeTemporario.clear();
  FPasta.Fecha();
}

std::error_code CopiaConteudo(const DescritorArquivo& origem, SubstituicaoAtomica& destino) {
  // For a 2.5 MB source: reads of 1048576, 1048576 and 524288 bytes, then a read of 0 ends the
  // copy.
  std::string bloco(1 << 20, '\0');
  for (std::uint64_t posicao = 0;;) {
    const std::int64_t n = LeParte(origem.Fd(), bloco.data(), bloco.size(), posicao);
    // errno is still pread's, because LeParte returns straight after that call.
    if (n < 0) return UltimoErro();
    if (n == 0) return {};
    if (auto ec = destino.Escreve({bloco.data(), static_cast<std::size_t>(n)})) return ec;
    posicao += static_cast<std::uint64_t>(n);
  }
}

std::error_code SubstituiAtomico(const std::string& destino, std::string_view conteudo, unsigned modo) {
  // When Escreve fails, s's destructor removes the temporary file.
  SubstituicaoAtomica s;
  if (auto ec = s.Abre(destino, modo)) return ec;
  if (auto ec = s.Escreve(conteudo)) return ec;
  return s.Conclui();
}

// ---- folders, log, process end ----

void ApagaArvore(const std::string& pasta) {
  // Trailing slashes are stripped so that O_NOFOLLOW sees the name itself. "/" keeps its single
  // slash.
  if (pasta.empty()) return;
  std::string p = pasta;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // ApagaConteudo takes and closes fd; rmdir then removes the emptied folder by name.
  ApagaConteudo(fd);
  ::rmdir(p.c_str());
}

std::error_code AcrescentaComTrava(const std::string& arquivo, std::string_view texto, unsigned modo) {
  const std::filesystem::path p(arquivo);
  std::string pasta = p.parent_path().string();
  if (pasta.empty()) pasta = ".";
  // The folder is opened without following a link, then the file relative to it. modo applies at
  // creation, narrowed by the umask.
  DescritorArquivo dir(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return UltimoErro();
  DescritorArquivo fd(::openat(dir.Fd(), p.filename().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                               static_cast<mode_t>(modo)));
  if (!fd) return UltimoErro();
  struct stat st {};
  if (::fstat(fd.Fd(), &st) != 0) return UltimoErro();
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  // Narrowing happens only when the file grants bits outside modo and belongs to this user, and a
  // failure is ignored. With modo 0600, a 0644 file has 0044 extra and becomes 0600.
  if ((st.st_mode & 07777 & ~static_cast<mode_t>(modo)) != 0 && st.st_uid == ::geteuid())
    ::fchmod(fd.Fd(), static_cast<mode_t>(modo & 07777));
  // flock is advisory: only writers that also take this lock are kept out.
  if (::flock(fd.Fd(), LOCK_EX | LOCK_NB) != 0) return UltimoErro();
  auto ec = EscreveTudo(fd.Fd(), texto);
  ::flock(fd.Fd(), LOCK_UN);
  return ec;
}

std::error_code CriaPastaPrivada(const std::string& pasta, unsigned modo) {
  std::string p = pasta;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // EEXIST lets an existing folder through to the same check below, which also fixes a mode
  // narrowed by the umask.
  if (::mkdir(p.c_str(), static_cast<mode_t>(modo & 07777)) != 0 && errno != EEXIST) return UltimoErro();
  DescritorArquivo fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return UltimoErro();
  struct stat st {};
  if (::fstat(fd.Fd(), &st) != 0) return UltimoErro();
  // Any difference, wider or narrower, is corrected, but only on a folder this user owns. Another
  // user's folder keeps its mode, and the call still succeeds.
  if ((st.st_mode & 07777) != (modo & 07777) && st.st_uid == ::geteuid() &&
      ::fchmod(fd.Fd(), static_cast<mode_t>(modo & 07777)) != 0)
    return UltimoErro();
  return {};
}

std::error_code PastaAberta::Abre(const std::string& pasta) {
  // A trailing separator would make the open follow a link in the folder's place.
  std::string p = pasta;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  FPasta = DescritorArquivo(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return FPasta ? std::error_code{} : UltimoErro();
}

std::vector<PastaAberta::Entrada> PastaAberta::Entradas(std::error_code& ec) const {
  ec.clear();
  std::vector<Entrada> r;
  // closedir closes the descriptor it was given, so fdopendir receives a duplicate and FPasta
  // stays open for later calls.
  const int copia = FPasta ? ::dup(FPasta.Fd()) : -1;
  if (copia < 0) {
    ec = FPasta ? UltimoErro() : std::make_error_code(std::errc::bad_file_descriptor);
    return r;
  }
  DIR* d = ::fdopendir(copia);
  if (!d) {
    ec = UltimoErro();
    ::close(copia);
    return r;
  }
  ::rewinddir(d);
  while (dirent* e = ::readdir(d)) {
    const std::string nome = e->d_name;
    if (nome == "." || nome == "..") continue;
    struct stat st {};
    // Types come from fstatat without following links, not from d_type. An entry that vanished
    // after readdir is left out.
    if (::fstatat(FPasta.Fd(), nome.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const TipoEntrada t = S_ISREG(st.st_mode)   ? TipoEntrada::Arquivo
                   : S_ISDIR(st.st_mode) ? TipoEntrada::Pasta
                   : S_ISLNK(st.st_mode) ? TipoEntrada::Link
                                         : TipoEntrada::Outro;
    r.push_back({nome, t});
  }
  ::closedir(d);
  return r;
}

std::error_code PastaAberta::Apaga(const std::string& nome) const {
  if (!FPasta) return std::make_error_code(std::errc::bad_file_descriptor);
  // Only one entry name is accepted; unlinkat without AT_REMOVEDIR refuses a folder.
  if (nome.empty() || nome.find('/') != std::string::npos) return std::make_error_code(std::errc::invalid_argument);
  if (::unlinkat(FPasta.Fd(), nome.c_str(), 0) != 0) return UltimoErro();
  return {};
}

// SIGKILL cannot be caught, so no handler or atexit function runs. _exit with 137 (128 + 9, a
// SIGKILL death's status) is reached only if kill returns.
void EncerraProcessoAbruptamente() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);
}

void NomesDeArquivoUtf8() {
  // nl_langinfo reports the current LC_CTYPE codeset, and both spellings are accepted. Only
  // LC_CTYPE changes; if C.UTF-8 is unavailable, setlocale fails and the locale stays as it was.
  const char* codigo = ::nl_langinfo(CODESET);
  if (codigo && (std::strcmp(codigo, "UTF-8") == 0 || std::strcmp(codigo, "utf8") == 0)) return;
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace tolvik::platform
