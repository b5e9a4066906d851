/*
 * Extracts zip archives through libzip in three phases held by Extracao. lista opens the archive
 * and records each entry's name, sizes, time and Unix mode. valida checks every entry (paths,
 * links, selection, ratio, total size) and throws before anything is written. extrai creates
 * folders and writes each selected file, recording what it made so that desfaz can remove it after
 * a failure. The first two ExtraiZip forms log failures and return false; the list form throws
 * ErroZip. g_limite holds the process-wide limit.
 */
#include "host/Zip.h"

#include <zip.h>

#include <atomic>
#include <filesystem>
#include <cctype>
#include <memory>
#include <optional>
#include <system_error>

#include "host/Dono.h"
#include "host/Log.h"
#include "platform/Arquivos.h"
#include "host/Progresso.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;

// A value of 0 means kLimitePadraoExtracaoZip; the variable is atomic, so one thread may set it
// while another extracts.
std::atomic<std::uint64_t> g_limite{0};

// One 1 MiB buffer serves every entry of an extraction.
constexpr std::size_t kBloco = 1 << 20;

// File type bits of an entry's Unix mode, as the zip format stores it.
constexpr zip_uint32_t kTipoEntrada = 0170000, kTipoLink = 0120000;

using Zip = Dono<zip_t, zip_discard>;

// lista builds each entry with e{}, so extrair starts true and atributos stays 0 unless the
// archive gives a Unix mode.
struct Entrada {
  zip_uint64_t indice;
  std::string nome;      // as listed
  fs::path relativo;     // below the destination
  bool pasta;
  zip_uint64_t tamanho;
  zip_uint64_t compactado;
  bool extrair = true;
  zip_uint32_t atributos;  // unix mode, 0 when unknown
  time_t mtime;
};

// A refusal is logged where it happens.
struct ZipRecusado : ErroZip {
  using ErroZip::ErroZip;
};

// Extrai catches ZipRecusado without logging, so a refusal leaves this single log line.
[[noreturn]] void Recusa(const std::string& motivo) {
  const std::string texto = "Arquivo ZIP recusado: " + motivo;
  AdicionaLog("=" + texto + ";");
  throw ZipRecusado(texto);
}

// The entry's path below the destination, or empty when it would leave it.
std::optional<fs::path> CaminhoSeguro(std::string nome) {
  // Backslashes become slashes first, so "a\..\b" is caught, and a drive prefix such as "C:" is
  // refused. Any ".." component refuses the name, even "a/../b"; empty and "." components are
  // dropped, so "./a//b/" gives "a/b" and "./" gives an empty path, which extrai skips.
  for (char& c : nome)
    if (c == '\\') c = '/';
  if (nome.empty() || nome[0] == '/') return std::nullopt;
  if (nome.size() >= 2 && nome[1] == ':' && std::isalpha(static_cast<unsigned char>(nome[0]))) return std::nullopt;
  fs::path r;
  std::size_t pos = 0;
  while (pos <= nome.size()) {
    auto fim = nome.find('/', pos);
    if (fim == std::string::npos) fim = nome.size();
    std::string parte = nome.substr(pos, fim - pos);
    if (parte == "..") return std::nullopt;
    if (!parte.empty() && parte != ".") r /= parte;
    pos = fim + 1;
  }
  return r;
}

bool Dentro(const fs::path& raiz, const fs::path& p) {
  // Compares whole components, so "/d2/x" is not inside "/d".
  auto r = raiz.begin();
  auto q = p.begin();
  for (; r != raiz.end(); ++r, ++q)
    if (q == p.end() || *r != *q) return false;
  return true;
}

class Extracao {
 public:
  Extracao(const std::string& arquivo, const std::string& destino, std::uint64_t limite,
           const TOpcoesExtracaoZip* opcoes = nullptr)
      : arquivo_(arquivo), limite_(limite) {
    if (opcoes) {
      razao_ = opcoes->RazaoMaxima;
      somente_ = opcoes->Somente;
    }
    // Without a destination the archive's folder is used, or "." when the archive name has no
    // folder.
    destino_ = destino.empty() ? fs::path(arquivo).parent_path() : fs::path(destino);
    if (destino_.empty()) destino_ = ".";
  }

  // Opens the archive and reads its directory.
  std::vector<std::string> lista() {
    std::error_code ec;
    const auto st = fs::status(arquivo_, ec);
    if (ec || !fs::exists(st)) throw ErroZip("Arquivo ZIP não encontrado: " + arquivo_);
    // Non-regular and zero-byte files are rejected before libzip sees them.
    if (!fs::is_regular_file(st) || fs::file_size(arquivo_, ec) == 0 || ec)
      throw ErroZip("Não é um arquivo ZIP: " + arquivo_);
    int erro = 0;
    zip_.reset(zip_open(arquivo_.c_str(), ZIP_RDONLY, &erro));
    if (!zip_) {
      zip_error_t ze;
      zip_error_init_with_code(&ze, erro);
      std::string msg = zip_error_strerror(&ze);
      zip_error_fini(&ze);
      throw ErroZip("Não foi possível abrir o arquivo ZIP " + arquivo_ + ": " + msg);
    }
    zip_int64_t n = zip_get_num_entries(zip_.get(), 0);
    std::vector<std::string> nomes;
    for (zip_int64_t i = 0; i < n; ++i) {
      zip_stat_t zs;
      zip_stat_init(&zs);
      if (zip_stat_index(zip_.get(), static_cast<zip_uint64_t>(i), 0, &zs) != 0 || !(zs.valid & ZIP_STAT_NAME))
        throw ErroZip("Entrada ilegível no arquivo ZIP " + arquivo_ + ": " + zip_strerror(zip_.get()));
      Entrada e{};
      e.indice = static_cast<zip_uint64_t>(i);
      e.nome = zs.name;
      e.pasta = !e.nome.empty() && (e.nome.back() == '/' || e.nome.back() == '\\');
      e.tamanho = (zs.valid & ZIP_STAT_SIZE) ? zs.size : 0;
      e.compactado = (zs.valid & ZIP_STAT_COMP_SIZE) ? zs.comp_size : 0;
      e.mtime = (zs.valid & ZIP_STAT_MTIME) ? zs.mtime : 0;
      // Encrypted entries raise ErroZip, which Extrai logs as an error, not a refusal.
      if ((zs.valid & ZIP_STAT_ENCRYPTION_METHOD) && zs.encryption_method != ZIP_EM_NONE)
        throw ErroZip("Entrada criptografada no arquivo ZIP: " + e.nome);
      zip_uint8_t so = 0;
      zip_uint32_t attr = 0;
      // The mode is the high 16 bits of the external attributes, and only for Unix-made archives;
      // otherwise 0 means neither a link nor executable.
      if (zip_file_get_external_attributes(zip_.get(), e.indice, 0, &so, &attr) == 0 && so == ZIP_OPSYS_UNIX)
        e.atributos = attr >> 16;
      nomes.push_back(e.nome);
      entradas_.push_back(std::move(e));
    }
    return nomes;
  }

  // Refuses the archive before anything is written.
  void valida() {
    std::uint64_t total = 0;
    for (auto& e : entradas_) {
      auto rel = CaminhoSeguro(e.nome);
      if (!rel) Recusa("entrada com caminho fora da pasta de destino (" + e.nome + ")");
      if ((e.atributos & kTipoEntrada) == kTipoLink) Recusa("entrada é um link simbólico (" + e.nome + ")");
      e.relativo = *rel;
      if (!somente_.empty()) {
        const std::string nome = e.relativo.string();
        bool listado = false;
        // With Somente, only a path equal to a listed name is extracted; unlisted entries skip the
        // checks below.
        for (const auto& s : somente_) listado = listado || nome == s;
        if (listado && e.pasta) Recusa("entrada de pasta com o nome do arquivo (" + e.nome + ")");
        e.extrair = listado && !e.pasta;
        if (!e.extrair) continue;
      }
      // Integer division, and only above kTamanhoMinimoRazaoZip; a zero compressed size always
      // fails: ratio 100 refuses 200 MiB packed into 1 MiB.
      if (razao_ > 0 && e.tamanho > kTamanhoMinimoRazaoZip &&
          (e.compactado == 0 || e.tamanho / e.compactado >= razao_))
        Recusa("entrada expande mais que " + std::to_string(razao_) + " vezes o tamanho compactado (" + e.nome +
               ")");
      // Overflow-free form: with limit 10, total 6 and an entry of 5, 6 > 10 - 5 refuses.
      if (e.tamanho > limite_ || total > limite_ - e.tamanho)
        Recusa("conteúdo descompactado acima do limite de " + std::to_string(limite_) + " bytes (" + arquivo_ + ")");
      total += e.tamanho;
    }
    total_ = total;
    // Skipped entries are logged only once the whole archive has passed.
    for (const auto& e : entradas_)
      if (!e.extrair && !e.pasta) AdicionaLog("=Entrada do arquivo ZIP não extraída: " + e.nome + ";");
  }

  // Removes what this extraction wrote: its files, then the folders it created (deepest first,
  // only when empty).
  void desfaz() noexcept {
    std::error_code ec;
    // Files first, then folders deepest first; a folder that still holds anything is left, with
    // the error ignored.
    for (auto it = escritos_.rbegin(); it != escritos_.rend(); ++it) fs::remove(*it, ec);
    for (auto it = pastasCriadas_.rbegin(); it != pastasCriadas_.rend(); ++it) fs::remove(*it, ec);
    escritos_.clear();
    pastasCriadas_.clear();
  }

  void extrai() {
    // canonical needs an existing folder; confere compares against this resolved raiz_.
    criaPastas(destino_);
    raiz_ = fs::canonical(destino_);
    std::vector<char> bloco(kBloco);
    std::uint64_t escritos = 0;
    TProgresso progresso("Extraindo " + fs::path(arquivo_).filename().string());
    for (const auto& e : entradas_) {
      if (e.relativo.empty() || !e.extrair) continue;
      fs::path alvo = raiz_ / e.relativo;
      if (e.pasta) {
        criaPastas(alvo);
        // A folder that resolves outside the destination, through a link, refuses the archive.
        confere(alvo);
        continue;
      }
      criaPastas(alvo.parent_path());
      confere(alvo.parent_path());
      escreve(e, alvo, bloco, escritos);
      // Recorded for desfaz only after escreve returns.
      escritos_.push_back(alvo);
    }
  }

  fs::path destino(const std::string& nome) const {
    auto rel = CaminhoSeguro(nome);
    return rel ? fs::path(destino_) / *rel : fs::path();
  }

  void fecha() { zip_.reset(); }

 private:
  // A folder reached through a link that leaves the destination is not written to.
  void confere(const fs::path& pasta) const {
    if (!Dentro(raiz_, fs::canonical(pasta))) Recusa("pasta fora do destino (" + pasta.string() + ")");
  }

  void escreve(const Entrada& e, const fs::path& alvo, std::vector<char>& bloco, std::uint64_t& escritos) {
    Dono<zip_file_t, zip_fclose> zf(zip_fopen_index(zip_.get(), e.indice, 0));
    if (!zf) throw ErroZip("Não foi possível ler " + e.nome + ": " + zip_strerror(zip_.get()));
    // Each file takes its place in one step, complete; an entry that fails leaves what was there.
    // The archive only says whether it is executable: the mode is one of two fixed ones.
    platform::SubstituicaoAtomica novo;
    // Any execute bit in the archived mode gives 0755.
    if (auto ec = novo.Abre(alvo.string(), (e.atributos & 0111) ? 0755 : 0644))
      throw std::system_error(ec, "Não foi possível criar " + alvo.string());
    std::uint64_t lidos = 0;
    for (;;) {
      zip_int64_t n = zip_fread(zf.get(), bloco.data(), bloco.size());
      if (n < 0) throw ErroZip("Erro ao descompactar " + e.nome + ": " + zip_file_strerror(zf.get()));
      if (n == 0) break;
      lidos += static_cast<std::uint64_t>(n);
      escritos += static_cast<std::uint64_t>(n);
      // lidos catches an entry larger than its header declares, and escritos catches a total above
      // the limit, both while decompressing.
      if (lidos > e.tamanho || escritos > limite_)
        Recusa("conteúdo descompactado maior que o declarado (" + e.nome + ")");
      if (auto ec = novo.Escreve({bloco.data(), static_cast<std::size_t>(n)}))
        throw std::system_error(ec, "Não foi possível gravar " + alvo.string());
      InformaProgresso(escritos, total_);
    }
    // Fails a short entry too, so a file is only completed at exactly its declared size.
    if (lidos != e.tamanho) throw ErroZip("Entrada incompleta no arquivo ZIP: " + e.nome);
    if (e.mtime > 0) novo.DefineModificacao(e.mtime);
    if (auto ec = novo.Conclui()) throw std::system_error(ec, "Não foi possível gravar " + alvo.string());
  }

  // create_directories, remembering each folder it made.
  void criaPastas(const fs::path& pasta) {
    std::vector<fs::path> novas;
    // Collects each missing ancestor up to the first existing one, where symlink_status makes a
    // dangling link count as existing. With "d" existing, "d/a/b" records "d/a" then "d/a/b".
    for (fs::path p = pasta; !p.empty() && !fs::exists(fs::symlink_status(p)); p = p.parent_path()) {
      novas.push_back(p);
      if (p == p.parent_path()) break;
    }
    // The throwing form, so a failure here ends the extraction with filesystem_error.
    fs::create_directories(pasta);
    for (auto it = novas.rbegin(); it != novas.rend(); ++it) pastasCriadas_.push_back(*it);
  }

  std::string arquivo_;
  fs::path destino_, raiz_;
  std::uint64_t limite_;
  std::uint32_t razao_ = 0;
  std::vector<std::string> somente_;
  std::vector<fs::path> escritos_, pastasCriadas_;
  std::uint64_t total_ = 0;
  Zip zip_;
  std::vector<Entrada> entradas_;
};

std::uint64_t Limite(std::uint64_t pedido) { return pedido ? pedido : LimiteExtracaoZip(); }

}  // namespace

void DefineLimiteExtracaoZip(std::uint64_t FBytes) { g_limite = FBytes; }

std::uint64_t LimiteExtracaoZip() {
  std::uint64_t v = g_limite;
  return v ? v : kLimitePadraoExtracaoZip;
}

namespace {

// desfaz wraps only extrai, since lista and valida write nothing.
bool Extrai(Extracao& x, const std::string& FArquivoZip, bool FAutoDelete) {
  try {
    x.lista();
    x.valida();
    try {
      x.extrai();
    } catch (...) {
      x.desfaz();
      throw;
    }
    // Closed before the zip may be deleted.
    x.fecha();
    std::error_code ec;
    if (FAutoDelete) fs::remove(FArquivoZip, ec);
    return true;
  } catch (const ZipRecusado&) {
  } catch (const std::exception& e) {
    AdicionaLog(std::string("-Erro = ") + e.what() + ";");
  } catch (...) {
    AdicionaLog("-Erro = Erro desconhecido;");
  }
  return false;
}

}  // namespace

bool ExtraiZip(const std::string& FArquivoZip, const std::string& FPathDestino, bool FAutoDelete,
               std::uint64_t FLimiteBytes) {
  Extracao x(FArquivoZip, FPathDestino, Limite(FLimiteBytes));
  return Extrai(x, FArquivoZip, FAutoDelete);
}

bool ExtraiZip(const std::string& FArquivoZip, const std::string& FPathDestino, const TOpcoesExtracaoZip& FOpcoes) {
  Extracao x(FArquivoZip, FPathDestino, Limite(FOpcoes.LimiteBytes), &FOpcoes);
  // This form never deletes the zip.
  return Extrai(x, FArquivoZip, false);
}

bool ExtraiZip(const std::string& FArquivoZip, const std::string& FPathDestino, bool FAutoDelete,
               std::vector<std::string>& FFiles, std::uint64_t FLimiteBytes) {
  Extracao x(FArquivoZip, FPathDestino, Limite(FLimiteBytes));
  // lista errors reach the caller unchanged, and FFiles keeps the names even when a later step
  // fails.
  FFiles = x.lista();
  if (FFiles.empty()) throw ErroZip("Arquivo ZIP sem entradas: " + FArquivoZip);
  try {
    x.valida();
    x.extrai();
  } catch (const ErroZip&) {
    x.desfaz();
    throw;
  } catch (const std::exception& e) {
    x.desfaz();
    // Other standard exceptions come back as ErroZip with the same message, after the partial
    // output is removed.
    throw ErroZip(e.what());
  }
  x.fecha();
  std::error_code ec;
  fs::path primeiro = x.destino(FFiles.front());
  // The first name is looked up under the destination as given, not its resolved form.
  bool ok = !primeiro.empty() && fs::exists(primeiro, ec);
  if (ok && FAutoDelete) fs::remove(FArquivoZip, ec);
  return ok;
}

}  // namespace tolvik
