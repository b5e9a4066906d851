/*
 * File and path helpers, URL percent decoding, hex parsing and thin wrappers over platform
 * queries, plus the lookup of the WinRAR executable. CaminhoExecWinRAR reads and writes the
 * BackupExecRAR setting only through the callbacks it receives, and always logs its result.
 * GetURLFilename passes the last path piece through UrlDecode, which relies on HexToInt and the
 * local two-byte UTF-8 writer.
 */
#include "host/Utilitarios.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/Codecs.h"
#include "host/Log.h"
#include "platform/Arquivos.h"
#include "host/TextoBasico.h"
#include "platform/Executavel.h"
#include "platform/Maquina.h"
#include "platform/Volume.h"

namespace tolvik {
namespace {

// Two bytes cover code points up to 0x7FF, enough for the 0x00..0xFF values UrlDecode passes in.
void AcrescentaUtf8(std::string& r, unsigned cp) {
  if (cp < 0x80) {
    r += static_cast<char>(cp);
  } else {
    r += static_cast<char>(0xC0 | (cp >> 6));
    r += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool EHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

void DeleteDir(const std::string& FDirName) { platform::ApagaArvore(FDirName); }

bool ExisteArquivo(const std::string& FCaminho) {
  std::error_code ec;
  return std::filesystem::is_regular_file(FCaminho, ec);
}

// Returns -1 for an empty name or any error the filesystem reports, so a missing file gives -1
// while an empty file gives 0.
std::int64_t TamanhoArquivo(const std::string& aFilename) {
  std::error_code ec;
  if (aFilename.empty()) return -1;
  const auto tamanho = std::filesystem::file_size(aFilename, ec);
  return ec ? -1 : static_cast<std::int64_t>(tamanho);
}

std::string CorrectFileName(const std::string& FFileName) {
  std::string r = Apara(FFileName);
  for (char c : {'/', '?', '"', '*', ':', '|'})
    if (auto p = r.find(c); p != std::string::npos) r.erase(p, 1);
  return r;
}

std::string GetURLFilename(const std::string& FilePath, const std::string& Delimiter) {
  auto p = Delimiter.empty() ? std::string::npos : FilePath.find_last_of(Delimiter);
  return UrlDecode(p == std::string::npos ? FilePath : FilePath.substr(p + 1));
}

std::string UrlDecode(const std::string& EncodedStr) {
  std::string r;
  r.reserve(EncodedStr.size());
  for (std::size_t i = 0; i < EncodedStr.size(); ++i) {
    char c = EncodedStr[i];
    // Each escape becomes the Latin-1 code point of its byte, written as UTF-8: "%E9" yields C3
    // A9. An escape whose value is 0 is left alone: the '%' is copied and its digits follow as
    // plain text.
    if (c == '%' && i + 2 < EncodedStr.size() && EHex(EncodedStr[i + 1]) && EHex(EncodedStr[i + 2])) {
      auto v = static_cast<unsigned>(HexToInt(EncodedStr.substr(i + 1, 2)));
      if (v != 0) {
        AcrescentaUtf8(r, v);
        i += 2;
        continue;
      }
      r += c;
    } else if (c == '+') {
      r += ' ';
    } else {
      r += c;
    }
  }
  return r;
}

std::int64_t HexToInt(const std::string& HexStr) {
  std::string s = Maiusculas(HexStr);
  // An optional trailing H is accepted, so "1AH" gives 26. Any other character makes the whole
  // result 0, and so does an empty text.
  if (!s.empty() && s.back() == 'H') s.pop_back();
  std::uint64_t v = 0;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else return 0;
    v = (v << 4) | d;
  }
  return static_cast<std::int64_t>(v);
}

std::string NameOnly(const std::string& FFileName) {
  auto barra = FFileName.find_last_of('/');
  auto ponto = FFileName.find_last_of('.');
  // Only a dot after the last '/' counts: "dir.v/file" stays whole, while "a/b.tar.gz" gives
  // "a/b.tar".
  if (ponto == std::string::npos || (barra != std::string::npos && ponto < barra)) return FFileName;
  return FFileName.substr(0, ponto);
}

std::string FileToBase64(const std::string& FFilePath) {
  std::ifstream f(FFilePath, std::ios::binary);
  if (!f) return {};
  std::ostringstream ss;
  ss << f.rdbuf();
  return CodificaBase64(ss.str());
}

std::string JsonTratado(const std::string& FJson) {
  std::string r = FJson;
  if (auto p = r.find("\r\n"); p != std::string::npos) r.erase(p, 2);
  return r;
}

std::string NomeMaquina() { return platform::NomeComputador(); }
std::string IPv4Maquina() { return platform::PrimeiroIPv4(); }
std::string SerialVolume(const std::string& FCaminho) {
  return platform::SerialVolume(FCaminho.empty() ? platform::PastaExecutavel() : FCaminho);
}
bool ConexaoInternet() { return platform::ConexaoInternetAtiva(); }

std::string CaminhoExecWinRAR(const LeParametroTexto& FParametro, const GravaParametroTexto& FGravaParametro,
                              const std::vector<std::string>& FLocais) {
  std::string r;
  try {
    const std::string padrao = FLocais.empty() ? std::string() : FLocais.back();
    r = FParametro ? FParametro("BackupExecRAR", padrao) : padrao;
    // The stored path wins while its file exists; otherwise the first existing candidate is taken
    // and written back to the setting. An exception from either callback is logged, and the path
    // found so far is returned.
    if (r.empty() || !ExisteArquivo(r)) {
      for (const auto& local : FLocais) {
        if (local.empty() || !ExisteArquivo(local)) continue;
        if (FGravaParametro) FGravaParametro("BackupExecRAR", local);
        r = local;
        break;
      }
    }
  } catch (const std::exception& e) {
    AdicionaLog(std::string("-Erro = ") + e.what() + ";");
  }
  AdicionaLog("-Local WinRAR = " + r + ";");
  return r;
}

}  // namespace tolvik
