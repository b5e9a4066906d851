/*
 * Reads the four-part fixed file version from a PE image's version resource, either from memory or
 * from a file on disk. Leitor puts a size bound around any byte source, so every read outside the
 * image fails instead of reaching the source. ImagemPE first parses the DOS, PE and optional
 * headers and the section table, then walks the three-level resource tree to the first usable
 * RT_VERSION data, then checks the VS_VERSIONINFO key and the fixed-info signature. The public
 * functions turn the result into "a.b.c.d" or into digits only. For the running executable, a
 * native ELF binary falls back to TOLVIK_VERSION.
 */
#include "host/VersaoPE.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "host/Pastas.h"
#include "platform/Arquivos.h"
#include "host/TextoBasico.h"
#include "platform/Executavel.h"

#ifndef TOLVIK_VERSION
// Used only when the build defines no version; VersaoEmExecucao reports its digits, so this
// default gives "0000".
#define TOLVIK_VERSION "0.0.0.0"
#endif

namespace tolvik {
namespace {

// Random access to the bytes of an image, bounds-checked by the source.
class Leitor {
 public:
  using Fonte = std::function<bool(std::uint64_t, void*, std::size_t)>;
  Leitor(Fonte fonte, std::uint64_t tamanho) : fonte_(std::move(fonte)), tamanho_(tamanho) {}
  std::uint64_t tamanho() const { return tamanho_; }
  // Tests n against tamanho_ - off only after checking off <= tamanho_, so off + n is never
  // computed and cannot wrap; with tamanho_ 100 and off 98, n 2 fits and n 3 does not.
  bool cabe(std::uint64_t off, std::uint64_t n) const { return off <= tamanho_ && n <= tamanho_ - off; }
  // The range is checked before the source is called, so the source only receives requests inside
  // the image.
  bool bytes(std::uint64_t off, void* dst, std::size_t n) const { return cabe(off, n) && fonte_(off, dst, n); }
  std::optional<std::uint16_t> u16(std::uint64_t off) const {
    unsigned char b[2];
    if (!bytes(off, b, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  }
  std::optional<std::uint32_t> u32(std::uint64_t off) const {
    unsigned char b[4];
    if (!bytes(off, b, 4)) return std::nullopt;
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }

 private:
  Fonte fonte_;
  std::uint64_t tamanho_;
};

struct Secao {
  std::uint32_t va, tamVirtual, tamBruto, ptrBruto;
};

// RT_VERSION is resource type id 16; kAssinaturaFixa is the dwSignature that opens every
// VS_FIXEDFILEINFO.
constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kAssinaturaFixa = 0xFEEF04BD;
constexpr unsigned kMaxSecoes = 96;        // the loader's own limit
constexpr unsigned kMaxEntradas = 4096;    // resource directory entries examined per level

class ImagemPE {
 public:
  explicit ImagemPE(const Leitor& l) : l_(l) {}

  std::optional<std::array<std::uint16_t, 4>> versao() {
    // Must run first: offset and recursoVersao depend on the sections, alignment and resource RVA
    // it fills.
    if (!cabecalhos()) return std::nullopt;
    auto dados = recursoVersao();
    if (!dados) return std::nullopt;
    return fixa(dados->first, dados->second);
  }

 private:
  bool cabecalhos() {
    unsigned char mz[2];
    // e_lfanew at 0x3C locates the "PE\0\0" signature; the COFF header after it holds the section
    // count at +2 and the optional header size at +16.
    if (!l_.bytes(0, mz, 2) || mz[0] != 'M' || mz[1] != 'Z') return false;
    auto lfanew = l_.u32(0x3C);
    if (!lfanew) return false;
    unsigned char pe[4];
    if (!l_.bytes(*lfanew, pe, 4) || std::memcmp(pe, "PE\0\0", 4) != 0) return false;
    const std::uint64_t coff = std::uint64_t{*lfanew} + 4;
    auto nSecoes = l_.u16(coff + 2), tamOpc = l_.u16(coff + 16);
    if (!nSecoes || !tamOpc || *nSecoes > kMaxSecoes) return false;
    const std::uint64_t opc = coff + 20;
    auto magic = l_.u16(opc);
    if (!magic) return false;
    std::uint64_t offNum, offDirs;
    // The magic selects PE32 or PE32+, which moves the directory count and the data directories by
    // 16 bytes.
    if (*magic == 0x10B) {
      offNum = 92;
      offDirs = 96;
    } else if (*magic == 0x20B) {
      offNum = 108;
      offDirs = 112;
    } else {
      return false;
    }
    // FileAlignment, which offset uses to decide whether raw pointers are rounded.
    auto alinhamento = l_.u32(opc + 36);
    auto numDirs = l_.u32(opc + offNum);
    // The resources are data directory 2, so at least three directories must be declared and the
    // third must end inside the optional header; a PE32 image needs tamOpc of at least 120.
    if (!alinhamento || !numDirs || *numDirs <= 2 || offDirs + 3 * 8 > *tamOpc) return false;
    alinhamento_ = *alinhamento;
    auto rvaRec = l_.u32(opc + offDirs + 2 * 8), tamRec = l_.u32(opc + offDirs + 2 * 8 + 4);
    // An RVA of 0 means the image has no resources.
    if (!rvaRec || !tamRec || *rvaRec == 0) return false;
    rvaRecursos_ = *rvaRec;
    // The section table follows the optional header, 40 bytes per section, with virtual size,
    // address, raw size and raw pointer at +8, +12, +16 and +20.
    const std::uint64_t tabela = opc + *tamOpc;
    for (unsigned i = 0; i < *nSecoes; ++i) {
      const std::uint64_t s = tabela + std::uint64_t{i} * 40;
      auto tv = l_.u32(s + 8), va = l_.u32(s + 12), tb = l_.u32(s + 16), pb = l_.u32(s + 20);
      if (!tv || !va || !tb || !pb) return false;
      secoes_.push_back({*va, *tv, *tb, *pb});
    }
    return true;
  }

  // File offset of an RVA whose `n` bytes lie in one section's raw data.
  std::optional<std::uint64_t> offset(std::uint32_t rva, std::uint64_t n = 1) const {
    for (const auto& s : secoes_) {
      // A section claims the RVA within the larger of its two sizes, but all n bytes must lie in
      // its raw data: with va 0x1000, raw size 0x200 and n 16, RVA 0x11F0 is skipped for the next
      // section.
      std::uint64_t tam = std::max(s.tamVirtual, s.tamBruto);
      if (rva < s.va || rva - s.va >= tam) continue;
      std::uint64_t delta = rva - s.va;
      if (delta > s.tamBruto || n > s.tamBruto - delta) continue;
      std::uint64_t ptr = s.ptrBruto;
      if (alinhamento_ >= 0x200) ptr &= ~std::uint64_t{0x1FF};  // the loader rounds raw pointers down
      std::uint64_t off = ptr + delta;
      if (!l_.cabe(off, n)) continue;
      return off;
    }
    return std::nullopt;
  }

  struct Entrada {
    std::uint32_t nome, dados;
  };

  std::vector<Entrada> entradas(std::uint64_t dir) const {
    std::vector<Entrada> r;
    // The counts of named and id entries sit at +12 and +14, then 8-byte entries start at +16.
    // Reading stops at kMaxEntradas or at the first unreadable entry, and keeps the entries read
    // before it.
    auto nomeadas = l_.u16(dir + 12), ids = l_.u16(dir + 14);
    if (!nomeadas || !ids) return r;
    unsigned total = std::min<unsigned>(unsigned{*nomeadas} + *ids, kMaxEntradas);
    for (unsigned i = 0; i < total; ++i) {
      auto n = l_.u32(dir + 16 + std::uint64_t{i} * 8), d = l_.u32(dir + 20 + std::uint64_t{i} * 8);
      if (!n || !d) break;
      r.push_back({*n, *d});
    }
    return r;
  }

  // (file offset, size) of the data of the first RT_VERSION resource.
  std::optional<std::pair<std::uint64_t, std::uint32_t>> recursoVersao() const {
    // The 16-byte root header must map into a section; every offset in the tree is relative to its
    // file offset.
    auto raiz = offset(rvaRecursos_, 16);
    if (!raiz) return std::nullopt;
    const std::uint64_t base = *raiz;
    auto subdir = [&](std::uint32_t d) -> std::optional<std::uint64_t> {
      // A high bit marks a subdirectory; without it the entry is a data entry and is not descended
      // into.
      if (!(d & 0x80000000u)) return std::nullopt;
      return base + (d & 0x7FFFFFFFu);
    };
    for (const auto& tipo : entradas(base)) {
      if ((tipo.nome & 0x80000000u) || tipo.nome != kRtVersion) continue;
      auto nivel2 = subdir(tipo.dados);
      if (!nivel2) continue;
      for (const auto& nome : entradas(*nivel2)) {
        auto nivel3 = subdir(nome.dados);
        if (!nivel3) continue;
        for (const auto& idioma : entradas(*nivel3)) {
          // Only data entries are used at the language level; each holds the data RVA at +0 and
          // the size at +4.
          if (idioma.dados & 0x80000000u) continue;
          const std::uint64_t entrada = base + idioma.dados;
          auto rva = l_.u32(entrada), tam = l_.u32(entrada + 4);
          if (!rva || !tam || *tam == 0) continue;
          // The whole data must map into one section's raw bytes, otherwise the next language,
          // name or type is tried.
          if (auto off = offset(*rva, *tam)) return std::make_pair(*off, *tam);
        }
      }
    }
    return std::nullopt;
  }

  // VS_VERSIONINFO: wLength, wValueLength, wType, L"VS_VERSION_INFO", padding, VS_FIXEDFILEINFO.
  std::optional<std::array<std::uint16_t, 4>> fixa(std::uint64_t p, std::uint32_t tam) const {
    auto wLength = l_.u16(p), wValueLength = l_.u16(p + 2);
    // A wValueLength below 52, the size of VS_FIXEDFILEINFO, means there is no fixed version.
    if (!wLength || !wValueLength || *wValueLength < 52) return std::nullopt;
    // Bounded by the smaller of the structure's own wLength and the resource size.
    const std::uint64_t fim = p + std::min<std::uint64_t>(*wLength, tam);
    static const char16_t chave[] = u"VS_VERSION_INFO";
    // Compares sixteen UTF-16 units, the fifteen letters plus the terminating NUL.
    for (std::size_t i = 0; i < 16; ++i) {
      auto c = l_.u16(p + 6 + 2 * i);
      if (!c || *c != static_cast<std::uint16_t>(chave[i])) return std::nullopt;
    }
    const std::uint64_t valor = p + 40;  // 6 + 32 bytes of key, aligned to 4
    if (valor + 52 > fim) return std::nullopt;
    // dwFileVersionMS and dwFileVersionLS each hold two parts, high word first: MS 0x00010004 with
    // LS 0x0000000C gives 1, 4, 0, 12.
    auto assinatura = l_.u32(valor), ms = l_.u32(valor + 8), ls = l_.u32(valor + 12);
    if (!assinatura || !ms || !ls || *assinatura != kAssinaturaFixa) return std::nullopt;
    return std::array<std::uint16_t, 4>{static_cast<std::uint16_t>(*ms >> 16), static_cast<std::uint16_t>(*ms),
                                        static_cast<std::uint16_t>(*ls >> 16), static_cast<std::uint16_t>(*ls)};
  }

  const Leitor& l_;
  std::vector<Secao> secoes_;
  std::uint32_t alinhamento_ = 0;
  std::uint32_t rvaRecursos_ = 0;
};

std::string Formata(const std::array<std::uint16_t, 4>& v) {
  char buf[32];
  // Each part is at most 65535, so the longest text, 23 characters, fits in buf.
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
  return buf;
}


bool ArquivoExiste(const std::string& caminho) {
  std::error_code ec;
  // An empty path is false without a filesystem call; the error_code form turns errors into false.
  return !caminho.empty() && std::filesystem::is_regular_file(caminho, ec);
}

}  // namespace

std::optional<std::array<std::uint16_t, 4>> VersaoFixaPE(std::span<const std::uint8_t> imagem) {
  Leitor l(
      [imagem](std::uint64_t off, void* dst, std::size_t n) {
        std::memcpy(dst, imagem.data() + off, n);
        return true;
      },
      imagem.size());
  return ImagemPE(l).versao();
}

std::string VersaoArquivo(const std::string& FArquivo) {
  try {
    if (!ArquivoExiste(FArquivo)) return {};
    std::error_code ec;
    std::uint64_t tamanho = 0;
    const platform::DescritorArquivo fd = platform::AbreParaLeitura(FArquivo, ec, &tamanho, true);
    if (ec) return {};
    Leitor l(
        [&fd](std::uint64_t off, void* dst, std::size_t n) { return !platform::LeNaPosicao(fd.Fd(), dst, n, off); },
        tamanho);
    auto v = ImagemPE(l).versao();
    return v ? Formata(*v) : std::string();
  } catch (...) {
    return {};
  }
}

std::string VersaoExe(const std::string& FArquivo, bool FOnlyNumber) {
  if (!ArquivoExiste(FArquivo)) return {};
  std::string v = VersaoArquivo(FArquivo);
  return FOnlyNumber ? SoDigitos(v) : v;
}

std::string VersaoEmExecucao() {
  const std::string exe = platform::CaminhoExecutavel();
  std::string v = VersaoExe(exe, true);
  // The build's version is used only when the running file has no PE version and starts with the
  // ELF magic bytes; a shorter or different file keeps the empty result.
  if (v.empty() && ArquivoExiste(exe)) {
    char elf[4] = {};
    if (FILE* f = std::fopen(exe.c_str(), "rb")) {
      std::size_t n = std::fread(elf, 1, 4, f);
      std::fclose(f);
      if (n == 4 && std::memcmp(elf, "\x7F" "ELF", 4) == 0) v = SoDigitos(TOLVIK_VERSION);
    }
  }
  return v;
}

bool ArquivoEmExecucaoProprio(const std::string& FArquivo) {
  const std::string proprio = platform::NomeExecutavelSemExtensao();
  // Accepts both separators, so Windows-style entries match too.
  const auto barra = FArquivo.find_last_of("/\\");
  std::string nome = barra == std::string::npos ? FArquivo : FArquivo.substr(barra + 1);
  // The condition ponto > 0 keeps a name that only starts with a dot whole; "Svc.Arq.exe" loses
  // only ".exe".
  if (const auto ponto = nome.rfind('.'); ponto != std::string::npos && ponto > 0) nome.resize(ponto);
  // Equal length, then a case-insensitive comparison per character: "Pasta/SVC.exe" matches an own
  // name "svc".
  if (proprio.empty() || nome.size() != proprio.size()) return false;
  for (std::size_t i = 0; i < nome.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(nome[i])) != std::tolower(static_cast<unsigned char>(proprio[i])))
      return false;
  return true;
}

std::string VersaoExecucao(const std::string& FArquivo) {
  return ArquivoEmExecucaoProprio(FArquivo) ? VersaoEmExecucao() : VersaoExe(PastaExec() + FArquivo, true);
}

TArquivo ArquivoEmExecucao() {
  TArquivo a;
  a.Nome = platform::NomeExecutavel();
  a.Caminho = PastaExec();
  a.Versao = VersaoEmExecucao();
  return a;
}

}  // namespace tolvik
