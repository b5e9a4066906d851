/*
 * Reads and edits Config.ini as text and writes changes back in the file's own encoding, UTF-8 or
 * Windows-1252. Analisa splits the bytes into lines, decodes them to UTF-8 and classifies each as
 * section, key or other. It keeps raw byte offsets, so GravaValorIni can splice a value into the
 * original bytes without re-encoding the rest. LeArquivoBruto caches the content and the file's
 * version under one mutex. It rereads when the version changes or the file was modified within the
 * last three seconds. ParametroIni, GravaParametroIni and SecaoIni combine these and log errors
 * instead of throwing.
 */
#include "host/Ini.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <cstdio>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "host/Codificacao.h"
#include "host/Log.h"
#include "host/Pastas.h"
#include "platform/Arquivos.h"
#include "host/Texto.h"
#include "platform/ErroSistema.h"

namespace tolvik {
namespace {

// Lead bytes 0x80 to 0xC1 and above 0xF4 fail. A lone Windows-1252 accented letter such as 0xE9
// reads as a lead byte with no continuation, so such a file is detected as not UTF-8.
bool Utf8Valido(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n;
    if (b < 0x80) n = 0;
    else if (b >= 0xC2 && b <= 0xDF) n = 1;
    else if (b >= 0xE0 && b <= 0xEF) n = 2;
    else if (b >= 0xF0 && b <= 0xF4) n = 3;
    else return false;
    // A sequence cut off at the end makes the whole text invalid.
    if (n > 0 && i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

struct Linha {
  std::size_t inicio = 0;  // raw offsets
  std::size_t fim = 0;     // end of content (before CR LF)
  std::size_t proxima = 0; // start of the next line
  std::string texto;       // content in UTF-8
  enum Tipo { Outra, Secao, Chave } tipo = Outra;
  std::string nome;        // section or key name in lower case
  std::string valor;       // key value
  // Searched in the raw bytes, where '=' is the same byte in both encodings.
  std::size_t posIgual = 0;  // raw offset of '=' of a key line
};

struct Documento {
  bool utf8 = true;
  std::vector<Linha> linhas;
};

Documento Analisa(std::string_view bruto) {
  Documento d;
  // The encoding is chosen once for the whole file. A single invalid sequence anywhere makes every
  // line be read as Windows-1252.
  d.utf8 = Utf8Valido(bruto);
  std::size_t pos = 0;
  // A UTF-8 byte order mark is skipped, but offsets stay relative to the whole text, so splicing
  // keeps the mark in place.
  if (bruto.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < bruto.size()) {
    Linha l;
    l.inicio = pos;
    auto nl = bruto.find('\n', pos);
    l.proxima = nl == std::string_view::npos ? bruto.size() : nl + 1;
    l.fim = nl == std::string_view::npos ? bruto.size() : nl;
    // A CR before the LF is left out of the content but stays between fim and proxima, so a
    // rewritten line keeps its line break.
    if (l.fim > l.inicio && bruto[l.fim - 1] == '\r') --l.fim;
    std::string_view raw = bruto.substr(l.inicio, l.fim - l.inicio);
    l.texto = d.utf8 ? std::string(raw) : Win1252ParaUtf8(raw);
    std::string_view t = AparaVista(l.texto);
    // A "[name" line with no closing bracket stays Outra, neither a section nor a key.
    if (!t.empty() && t.front() == '[') {
      auto fecha = t.find(']');
      if (fecha != std::string_view::npos) {
        l.tipo = Linha::Secao;
        l.nome = MinusculasUtf8(AparaVista(t.substr(1, fecha - 1)));
      }
    } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
      auto igual = t.find('=');
      auto igualBruto = raw.find('=');
      // A line starting with '=' has an empty name and is not a key. Lines starting with ';' or
      // '#' were already excluded as comments.
      if (igual != std::string_view::npos && igual > 0 && igualBruto != std::string_view::npos) {
        l.tipo = Linha::Chave;
        l.nome = MinusculasUtf8(AparaVista(t.substr(0, igual)));
        std::string_view v = AparaVista(t.substr(igual + 1));
        // One pair of matching quotes around the whole value is removed, so "a b" gives a b, while
        // a value opening with " and closing with ' is kept as written.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
          v = v.substr(1, v.size() - 2);
        l.valor = std::string(v);
        l.posIgual = l.inicio + igualBruto;
      }
    }
    d.linhas.push_back(std::move(l));
    pos = d.linhas.back().proxima;
  }
  return d;
}

// Index range [primeira, fim) of the body of the first section called `secao`; npos when absent.
std::pair<std::size_t, std::size_t> Corpo(const Documento& d, std::string_view secao) {
  // Names compare trimmed and lower-cased, so [Dados] matches "DADOS". Only the first such section
  // counts, and later duplicates are never read or written.
  const std::string alvo = MinusculasUtf8(AparaVista(secao));
  for (std::size_t i = 0; i < d.linhas.size(); ++i) {
    if (d.linhas[i].tipo != Linha::Secao || d.linhas[i].nome != alvo) continue;
    std::size_t j = i + 1;
    while (j < d.linhas.size() && d.linhas[j].tipo != Linha::Secao) ++j;
    return {i + 1, j};
  }
  return {std::string::npos, std::string::npos};
}

// Config.ini as last read, kept while the file's identity, size and modification time stay the
// same: a lookup costs one stat, the file is read again only when it changed.
struct CacheIni {
  std::string caminho;
  std::optional<platform::VersaoArquivo> versao;
  std::string conteudo;
  std::string recusa;  // the refusal logged for this state of the file
};
std::mutex g_mutexIni;
CacheIni g_cacheIni;

bool MesmoEstado(const CacheIni& c, const std::string& caminho, const platform::VersaoArquivo& v) {
  // A file changed within the last seconds may change again within the clock's granularity
  // without its time moving: it is read again until it has been quiet for a while.
  const std::int64_t agora = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
  // Three seconds in nanoseconds. Within that window every lookup rereads the file.
  if (agora - v.ModificacaoNs < 3'000'000'000) return false;
  return c.caminho == caminho && c.versao == v;
}

void GuardaEstado(CacheIni& c, const std::string& caminho, const platform::VersaoArquivo& v) {
  c.caminho = caminho;
  c.versao = v;
}

void AdicionaLogIni(const std::string& operacao, const std::string& mensagem) {
  AdicionaLog("=" + operacao + ": " + mensagem + ";");
}

// The raw bytes of a regular file of at most kLimiteConfigIni bytes (a FIFO, a folder or a larger
// file is refused with one log line per state of the file). `existe` is false when it cannot be used.
std::string LeArquivoBruto(const std::string& caminho, bool& existe) {
  existe = false;
  platform::VersaoArquivo st;
  const std::error_code estado = platform::VersaoDe(caminho, st, true);
  // invalid_argument marks a path that exists but is not a regular file and is refused below. Any
  // other error makes the file unusable with no log line.
  if (estado && estado != std::errc::invalid_argument) return {};
  std::unique_lock trava(g_mutexIni);
  CacheIni& c = g_cacheIni;
  if (MesmoEstado(c, caminho, st)) {
    // A cached refusal is answered as missing without logging again.
    existe = c.recusa.empty();
    return existe ? c.conteudo : std::string();
  }
  auto recusa = [&](const std::string& motivo) {
    // Logged only when the reason differs from the one already recorded for this path and version,
    // so a refused file logs once until it changes.
    const bool nova = !(c.recusa == motivo && c.caminho == caminho && c.versao == st);
    GuardaEstado(c, caminho, st);
    c.conteudo.clear();
    c.recusa = motivo;
    // The lock is released before logging, so the log call never runs under g_mutexIni.
    trava.unlock();
    if (nova) AdicionaLogIni("Config.ini", caminho + " ignorado: " + motivo);
    return std::string();
  };
  if (estado) return recusa("não é um arquivo regular");
  if (st.Tamanho > kLimiteConfigIni)
    return recusa("maior que " + std::to_string(kLimiteConfigIni) + " bytes");
  std::error_code ec;
  std::uint64_t tamanho = 0;
  // Opened without blocking: a FIFO put in its place after the check is refused, not waited on.
  platform::DescritorArquivo fd = platform::AbreParaLeitura(caminho, ec, &tamanho, true);
  // An open failure returns empty without caching or logging, so the next call tries again.
  if (ec) return {};
  // Checked again on the opened descriptor, since the file may have been replaced after the first
  // check.
  if (tamanho > kLimiteConfigIni) return recusa("maior que " + std::to_string(kLimiteConfigIni) + " bytes");
  std::string conteudo(static_cast<std::size_t>(tamanho), '\0');
  std::uint64_t lidos = 0;
  while (lidos < tamanho) {
    const std::int64_t n = platform::LeParte(fd.Fd(), conteudo.data() + lidos, tamanho - lidos, lidos);
    // A read error or an early end stops the loop, and the content is cut to what was read.
    if (n <= 0) break;
    lidos += static_cast<std::uint64_t>(n);
  }
  conteudo.resize(static_cast<std::size_t>(lidos));
  // When the descriptor's version can be read, it replaces the earlier check, so the cache
  // describes the bytes actually read.
  if (platform::VersaoArquivo lido; !platform::VersaoDoDescritor(fd.Fd(), lido)) st = lido;
  GuardaEstado(c, caminho, st);
  c.conteudo = conteudo;
  c.recusa.clear();
  existe = true;
  return conteudo;
}

void EsqueceCacheIni() {
  std::lock_guard trava(g_mutexIni);
  g_cacheIni = CacheIni{};
}

// Replaces the file's contents atomically, keeping its permissions (0644 for a new file).
void SubstituiArquivo(const std::string& caminho, const std::string& conteudo) {
  std::error_code ec;
  const auto st = std::filesystem::status(caminho, ec);
  // Only the permission bits of an existing file are kept, and a new file gets 0644.
  const unsigned modo = !ec && std::filesystem::exists(st) ? static_cast<unsigned>(st.permissions()) & 07777 : 0644;
  ec = platform::SubstituiAtomico(caminho, conteudo, modo);
  // Throws, and the callers below catch the exception and log it.
  if (ec) throw std::system_error(ec, "Não foi possível gravar " + caminho);
}


}  // namespace

std::optional<std::string> LeValorIni(std::string_view texto, std::string_view secao, std::string_view chave) {
  Documento d = Analisa(texto);
  auto [de, ate] = Corpo(d, secao);
  if (de == std::string::npos) return std::nullopt;
  const std::string alvo = MinusculasUtf8(AparaVista(chave));
  for (std::size_t i = de; i < ate; ++i)
    if (d.linhas[i].tipo == Linha::Chave && d.linhas[i].nome == alvo) return d.linhas[i].valor;
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> LeSecaoIni(std::string_view texto, std::string_view secao) {
  std::vector<std::pair<std::string, std::string>> r;
  Documento d = Analisa(texto);
  auto [de, ate] = Corpo(d, secao);
  if (de == std::string::npos) return r;
  std::vector<std::string> vistos;
  for (std::size_t i = de; i < ate; ++i) {
    const Linha& l = d.linhas[i];
    if (l.tipo != Linha::Chave) continue;
    bool repetida = false;
    // A repeated key is skipped, keeping the first occurrence as LeValorIni does.
    for (const auto& v : vistos) repetida = repetida || v == l.nome;
    if (repetida) continue;
    vistos.push_back(l.nome);
    std::string_view t = AparaVista(l.texto);
    // The name keeps its case as written in the file. The value is the unquoted one from Analisa.
    r.emplace_back(std::string(AparaVista(t.substr(0, t.find('=')))), l.valor);
  }
  return r;
}

std::string GravaValorIni(std::string_view texto, std::string_view secao, std::string_view chave,
                          std::string_view valor) {
  Documento d = Analisa(texto);
  std::string v(valor);
  // A line break would split the value over lines, so each one becomes a space.
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  // A Windows-1252 file stays Windows-1252. New text is converted back, with '?' for characters it
  // cannot hold.
  auto codifica = [&](std::string_view s) { return d.utf8 ? std::string(s) : Utf8ParaWin1252Tolerante(s); };
  // Reuses the file's line ending: CRLF if present anywhere, else LF if present, else CRLF for an
  // empty or single-line file.
  const std::string eol = texto.find("\r\n") != std::string_view::npos ? "\r\n"
                          : texto.find('\n') != std::string_view::npos ? "\n"
                                                                       : "\r\n";
  const std::string linhaChave = codifica(AparaVista(chave)) + "=" + codifica(v);

  std::string r;
  auto [de, ate] = Corpo(d, secao);
  // A missing section is appended at the end together with the key. A line break is added first if
  // the last line lacks one.
  if (de == std::string::npos) {
    r = std::string(texto);
    if (!r.empty() && r.back() != '\n') r += eol;
    r += "[" + codifica(AparaVista(secao)) + "]" + eol + linhaChave + eol;
    return r;
  }
  const std::string alvo = MinusculasUtf8(AparaVista(chave));
  for (std::size_t i = de; i < ate; ++i) {
    const Linha& l = d.linhas[i];
    if (l.tipo != Linha::Chave || l.nome != alvo) continue;
    // Only the bytes from just after '=' to the end of the content change, keeping the key's
    // spelling and the line ending. For example, "Porta = 465\r\n" set to 587 becomes "Porta
    // =587\r\n", dropping former quotes or spaces after '='.
    r.assign(texto.substr(0, l.posIgual + 1));
    r += codifica(v);
    r.append(texto.substr(l.fim));
    return r;
  }
  // New key after the section's last non-blank line.
  std::size_t apos = de - 1;
  for (std::size_t i = de; i < ate; ++i)
    if (!AparaVista(d.linhas[i].texto).empty()) apos = i;
  const Linha& l = d.linhas[apos];
  r.assign(texto.substr(0, l.proxima));
  // proxima equals the text's size when the last line has no line break.
  if (texto[l.proxima - 1] != '\n') r += eol;  // last line without a line break
  r += linhaChave + eol;
  r.append(texto.substr(l.proxima));
  return r;
}

std::string ArquivoConfigIni() { return PastaExec() + "Config.ini"; }

std::string ParametroIni(const std::string& FSecao, const std::string& FParametro, const std::string& FDefault,
                         bool FCriar) {
  try {
    bool existe = false;
    // A missing, refused or unreadable file gives empty and is never created here.
    std::string bruto = LeArquivoBruto(ArquivoConfigIni(), existe);
    if (!existe) return {};
    if (auto v = LeValorIni(bruto, FSecao, FParametro)) return *v;
    // The default is written only for a missing key, and this call still returns empty. Later
    // calls read the written value.
    if (FCriar) GravaParametroIni(FSecao, FParametro, FDefault);
  } catch (const std::exception& e) {
    AdicionaLogIni("ParametroIni", e.what());
  }
  return {};
}

void GravaParametroIni(const std::string& FSecao, const std::string& FParametro, const std::string& FValor) {
  try {
    const std::string arquivo = ArquivoConfigIni();
    bool existe = false;
    std::string bruto = LeArquivoBruto(arquivo, existe);
    if (!existe) return;
    std::string novo = GravaValorIni(bruto, FSecao, FParametro, FValor);
    // When GravaValorIni yields the same bytes, nothing is written.
    if (novo != bruto) {
      SubstituiArquivo(arquivo, novo);
      // Clears the cache so the next read cannot serve the old content.
      EsqueceCacheIni();
    }
  } catch (const std::exception& e) {
    AdicionaLogIni("GravaParametroIni", e.what());
  }
}

std::vector<std::pair<std::string, std::string>> SecaoIni(const std::string& FSecao) {
  try {
    bool existe = false;
    std::string bruto = LeArquivoBruto(ArquivoConfigIni(), existe);
    if (existe) return LeSecaoIni(bruto, FSecao);
  } catch (const std::exception& e) {
    AdicionaLogIni("SecaoIni", e.what());
  }
  return {};
}

}  // namespace tolvik
