/*
 * Keeps a tab-separated record with one line per produced file: device, inode, size, modification
 * time in nanoseconds, and path. Lines are appended under a lock, and the record is trimmed to its
 * newer half once it passes 512 KiB. A path counts as produced only when its current version
 * yields a line identical to one recorded. A file replaced, resized or modified since registration
 * therefore no longer matches.
 */
#include "host/ArquivosProduzidos.h"

#include <chrono>
#include <fmt/format.h>
#include <sstream>
#include <thread>

#include "host/Pastas.h"
#include "platform/Arquivos.h"

namespace tolvik {
namespace {

constexpr unsigned kModo = 0600;
constexpr std::uint64_t kLimiteBytes = 512 * 1024;  // past it, the older half goes
constexpr std::uint64_t kLimiteLeitura = 2 * kLimiteBytes;

// The path goes last so it may hold spaces. Callers refuse tabs and line breaks, which would split
// the line.
std::string Linha(const std::string& caminho, const platform::VersaoArquivo& v) {
  return fmt::format("{}\t{}\t{}\t{}\t{}\n", v.Id.Dispositivo, v.Id.Inode, v.Tamanho, v.ModificacaoNs, caminho);
}

std::string LeRegistro(const std::string& arquivo) {
  std::error_code ec;
  std::uint64_t tamanho = 0;
  auto fd = platform::AbreParaLeitura(arquivo, ec, &tamanho);
  // An unreadable record, or one above twice the limit, reads as empty: trimming then does nothing
  // and no path matches.
  if (!fd || tamanho > kLimiteLeitura) return {};
  std::string dados(static_cast<std::size_t>(tamanho), '\0');
  if (platform::LeNaPosicao(fd.Fd(), dados.data(), dados.size(), 0)) return {};
  return dados;
}

// Keeps the newer half of a record that grew past its limit.
void AparaRegistro(const std::string& arquivo) {
  const std::string dados = LeRegistro(arquivo);
  if (dados.size() <= kLimiteBytes) return;
  // For a 600 KiB record the search starts 256 KiB before the end, at 344 KiB. Everything after
  // the first line break from there is kept, so no partial line survives.
  std::size_t inicio = dados.find('\n', dados.size() - kLimiteBytes / 2);
  inicio = inicio == std::string::npos ? dados.size() : inicio + 1;
  platform::SubstituiAtomico(arquivo, std::string_view(dados).substr(inicio), kModo);
}

}  // namespace

std::string ArquivoDeProduzidos() { return PastaExec() + "Produzidos.txt"; }

bool RegistraProduzido(const std::string& caminho) {
  if (caminho.empty() || caminho.find_first_of("\t\n\r") != std::string::npos) return false;
  platform::VersaoArquivo id;
  if (platform::VersaoDe(caminho, id)) return false;
  const std::string arquivo = ArquivoDeProduzidos();
  // Another writer holds the lock only for one line.
  for (int tentativa = 0; tentativa < 100; ++tentativa) {
    const std::error_code ec = platform::AcrescentaComTrava(arquivo, Linha(caminho, id), kModo);
    if (!ec) {
      AparaRegistro(arquivo);
      return true;
    }
    if (ec != std::errc::operation_would_block && ec != std::errc::resource_unavailable_try_again) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool ArquivoProduzido(const std::string& caminho) {
  if (caminho.empty() || caminho.find_first_of("\t\n\r") != std::string::npos) return false;
  platform::VersaoArquivo id;
  if (platform::VersaoDe(caminho, id)) return false;
  const std::string procurada = Linha(caminho, id);
  std::istringstream registro(LeRegistro(ArquivoDeProduzidos()));
  for (std::string linha; std::getline(registro, linha);)
    if (linha + "\n" == procurada) return true;
  return false;
}

}  // namespace tolvik
