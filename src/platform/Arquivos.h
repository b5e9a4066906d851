// Files at the level of the operating system: a scoped descriptor, complete writes and reads,
// opening without following links, the atomic replacement of a file, folder removal that never
// leaves the folder through a link, and the log's locked append.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tolvik::platform {

// An open file descriptor, closed when the owner goes. Move-only.
class DescritorArquivo {
 public:
  DescritorArquivo() noexcept = default;
  explicit DescritorArquivo(int fd) noexcept : FFd(fd) {}
  ~DescritorArquivo();
  DescritorArquivo(DescritorArquivo&& outro) noexcept : FFd(outro.Libera()) {}
  DescritorArquivo& operator=(DescritorArquivo&& outro) noexcept;
  DescritorArquivo(const DescritorArquivo&) = delete;
  DescritorArquivo& operator=(const DescritorArquivo&) = delete;

  int Fd() const noexcept { return FFd; }
  bool Valido() const noexcept { return FFd >= 0; }
  explicit operator bool() const noexcept { return Valido(); }
  // Gives up ownership: the caller closes the returned descriptor.
  int Libera() noexcept;
  // Closes now and reports close's own failure (a delayed write error shows here).
  std::error_code Fecha() noexcept;
  // Flushes the file's data and metadata to disk.
  std::error_code Sincroniza() const noexcept;

 private:
  int FFd = -1;
};

// Writes all of `dados`, retrying interrupted and partial writes.
std::error_code EscreveTudo(int fd, std::string_view dados);

// Reads up to `tamanho` bytes at `posicao`: how many were read, 0 at the end, -1 on an error.
std::int64_t LeParte(int fd, void* destino, std::size_t tamanho, std::uint64_t posicao);

// Reads exactly `tamanho` bytes at `posicao` (a short file is an error: EIO).
std::error_code LeNaPosicao(int fd, void* destino, std::size_t tamanho, std::uint64_t posicao);

// Opens a regular file for reading; a link in the last component is refused (ELOOP) unless
// `segueLink`, and anything but a regular file too (EINVAL). `tamanho` receives its size.
DescritorArquivo AbreParaLeitura(const std::string& caminho, std::error_code& ec, std::uint64_t* tamanho = nullptr,
                                 bool segueLink = false);

// Where a file lies: two names with the same identity reach the same file.
struct IdentidadeArquivo {
  std::uint64_t Dispositivo = 0;
  std::uint64_t Inode = 0;
  bool operator==(const IdentidadeArquivo&) const = default;
};

// The identity of what `caminho` names (links followed); nullopt when it cannot be reached.
std::optional<IdentidadeArquivo> IdentidadeDe(const std::string& caminho);

// Opens a regular file for reading below the folder `pasta` (opened as AbrePasta does: a link in
// its place is ENOTDIR), walking `relativo` ("a/b/c.pdf") one component at a time, so that no link
// is followed anywhere below `pasta` (ELOOP). An empty, "." or ".." component is refused (EINVAL), so is anything but a
// folder on the way (ENOTDIR) or a regular file at the end (EINVAL). `aceita`, when given, sees
// `pasta`, every folder passed and the file, and refuses any of them by returning false (EACCES).
DescritorArquivo AbreAbaixoDe(const std::string& pasta, const std::string& relativo, std::error_code& ec,
                              std::uint64_t* tamanho = nullptr,
                              const std::function<bool(const IdentidadeArquivo&)>& aceita = {});

// Creates a new file for writing: exclusively (an existing name, a link included, is EEXIST) and
// with exactly `modo` from its creation, whatever the umask.
DescritorArquivo CriaExclusivo(const std::string& caminho, unsigned modo, std::error_code& ec);

// Opens a folder (not through a link in its place) to reach entries relative to it.
DescritorArquivo AbrePasta(const std::string& pasta, std::error_code& ec);
// Opens (and with `cria` first creates, mode 0777 less the umask) the folder `nome` inside the open
// folder `pasta`; a link in its place is refused (ELOOP), so is anything but a folder (ENOTDIR).
DescritorArquivo AbreSubpasta(const DescritorArquivo& pasta, const std::string& nome, bool cria, std::error_code& ec);
// A name of this process's open descriptor (and, for a folder, followed by "/" and an entry name,
// of an entry in it) that reaches the same file whatever characters its own path holds. It names
// this process, so a child program given it reaches the same file while the descriptor is open.
std::string CaminhoDoDescritor(int fd);

// Creates a new file of exactly `modo` inside `pasta`, named `prefixo` and six random characters;
// `nome` receives its path.
DescritorArquivo CriaArquivoTemporario(const std::string& pasta, const std::string& prefixo, unsigned modo,
                                       std::string& nome, std::error_code& ec);

// Creates a new folder of mode 0700 inside `pai`, named `prefixo` and six random characters.
std::string CriaPastaTemporaria(const std::string& pai, const std::string& prefixo, std::error_code& ec);

// A regular file as it is now: its identity, size and modification time (a file replaced under
// its name, or rewritten in place, has another version).
struct VersaoArquivo {
  IdentidadeArquivo Id;
  std::uint64_t Tamanho = 0;
  std::int64_t ModificacaoNs = 0;
  bool operator==(const VersaoArquivo&) const = default;
};
// The version of a regular file: a link in the last component is ELOOP unless `segueLink`, and
// anything else EINVAL (with `v` filled all the same).
std::error_code VersaoDe(const std::string& caminho, VersaoArquivo& v, bool segueLink = false);
// The same for an open descriptor.
std::error_code VersaoDoDescritor(int fd, VersaoArquivo& v);

// Publishes a complete file that this process or a library wrote under the temporary name
// `temporario`: gives it exactly `modo` (never through a link), flushes it, runs `antes` (false
// from it abandons the file: ECANCELED), renames it over `destino` (same folder) and flushes the
// folder. On failure the temporary file is removed.
std::error_code PublicaArquivo(const std::string& temporario, const std::string& destino, unsigned modo,
                               const std::function<bool()>& antes = {});

// Gives an existing file or folder exactly `modo` (never through a link: a link is refused).
std::error_code DefineModo(const std::string& caminho, unsigned modo);

// Flushes a folder's entries (a rename or new name in it) to disk.
std::error_code SincronizaPasta(const std::string& pasta);

// Replaces a file by a new one in one step: the content goes to the hidden sibling
// ".<name>.novo" (a leftover of that name is removed first; created exclusively, never through a
// link, with mode `modo` whatever the umask), is flushed, renamed over the destination and the
// folder flushed. Readers see the old file or the complete new one; a replacement that is not
// concluded removes its temporary file. One writer per destination at a time.
class SubstituicaoAtomica {
 public:
  SubstituicaoAtomica() = default;
  ~SubstituicaoAtomica();
  SubstituicaoAtomica(SubstituicaoAtomica&&) noexcept = default;
  SubstituicaoAtomica& operator=(SubstituicaoAtomica&&) noexcept;
  SubstituicaoAtomica(const SubstituicaoAtomica&) = delete;
  SubstituicaoAtomica& operator=(const SubstituicaoAtomica&) = delete;

  // Name of the temporary file used for `destino`.
  static std::string CaminhoTemporario(const std::string& destino);

  std::error_code Abre(const std::string& destino, unsigned modo);
  std::error_code Escreve(std::string_view bloco);
  // Modification time of the new file (seconds since the epoch).
  std::error_code DefineModificacao(std::int64_t segundos);
  // Flushes the written content (Conclui does it when not done before).
  std::error_code Sincroniza();
  // Renames the flushed file over the destination and flushes the folder.
  std::error_code Conclui();
  // Abandons the replacement: the temporary file goes, the destination stays as it was.
  void Descarta() noexcept;

 private:
  DescritorArquivo FPasta, FArquivo;
  std::string FNomeTemporario, FNomeDestino;
  bool FSincronizado = false;
};

// Copies the content of `origem` (read from its start, 1 MB at a time, without moving its offset)
// into the open replacement `destino`.
std::error_code CopiaConteudo(const DescritorArquivo& origem, SubstituicaoAtomica& destino);

// The whole content at once, through SubstituicaoAtomica.
std::error_code SubstituiAtomico(const std::string& destino, std::string_view conteudo, unsigned modo);

// Removes a folder with everything below it; links inside are removed, never followed, and a
// link given as the folder itself is not entered. Best effort: what cannot be removed stays.
void ApagaArvore(const std::string& pasta);

// Appends `texto` to `arquivo` (created with `modo`) under an exclusive lock taken without
// waiting: a file locked by another writer loses the text (EWOULDBLOCK). ENOENT when the folder
// does not exist. Neither the file nor its folder is reached through a link (ELOOP); an existing
// file of this user with a wider mode is narrowed to `modo`.
std::error_code AcrescentaComTrava(const std::string& arquivo, std::string_view texto, unsigned modo);

// Creates the folder `pasta` (its parent must exist) with exactly `modo`, or narrows an existing
// one of this user to it. A link in its place is refused (ELOOP), so is anything but a folder
// (ENOTDIR).
std::error_code CriaPastaPrivada(const std::string& pasta, unsigned modo);

// File names of this system are UTF-8: the process's character type becomes C.UTF-8 unless its
// locale already is a UTF-8 one. Libraries that convert names through the locale (the database
// client) refuse "Terça/DADOS.FDB" under the C locale a service starts with.
void NomesDeArquivoUtf8();

// A folder opened once, without following a link in its place; its entries are listed and
// removed relative to it, so a link inside is never followed.
class PastaAberta {
 public:
  enum class TipoEntrada { Arquivo, Pasta, Link, Outro };
  struct Entrada {
    std::string Nome;
    TipoEntrada Tipo;
  };

  // ELOOP when `pasta` is a link, ENOTDIR when it is not a folder.
  std::error_code Abre(const std::string& pasta);
  bool Aberta() const { return FPasta.Valido(); }
  std::vector<Entrada> Entradas(std::error_code& ec) const;
  // Removes a non-folder entry (a link itself, never its target).
  std::error_code Apaga(const std::string& nome) const;

 private:
  DescritorArquivo FPasta;
};

// Ends this process at once, as a crash would (SIGKILL): no handlers, no flushing.
[[noreturn]] void EncerraProcessoAbruptamente();

}  // namespace tolvik::platform
