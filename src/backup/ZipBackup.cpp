/*
 * Builds, reads, extracts and splits the backup zip archives with libzip. CriaZip writes to a
 * hidden temporary in the same folder and publishes it under the final name only after a
 * successful close. DivideVolumes cuts a finished file into numbered .zNN volumes plus a final
 * part, and ContaVolumes counts those volumes back. Readers open through AbreLeitura and throw
 * std::runtime_error, while the writers return an empty string on success or a reason.
 */
#include "backup/ZipBackup.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "backup/DataBackupInterno.h"
#include "host/Dono.h"
#include "host/Utilitarios.h"
#include "host/Zip.h"
#include "platform/Arquivos.h"

namespace tolvik::backup {

namespace fs = std::filesystem;

namespace {

constexpr zip_uint32_t kNivelDeflate = 6;

using ZipPtr = Dono<zip_t, zip_discard>;

// libzip reports an open failure as an integer code, which is turned into its message through a
// temporary zip_error_t that is released before throwing.
ZipPtr AbreLeitura(const std::string& caminho) {
  int erro = 0;
  ZipPtr z(zip_open(caminho.c_str(), ZIP_RDONLY, &erro));
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, erro);
    std::string msg = zip_error_strerror(&e);
    zip_error_fini(&e);
    throw std::runtime_error("Arquivo ZIP ilegível (" + caminho + "): " + msg);
  }
  return z;
}

}  // namespace

std::string CriaZip(const std::string& FArquivoZip, const std::vector<std::string>& FArquivos,
                    const std::function<bool()>& antesDeRenomear) {
  const fs::path destino(FArquivoZip);
  // For /b/P.zip the temporary is /b/.P.zip.novo, in the same folder as the destination.
  const fs::path temporario = destino.parent_path() / ("." + destino.filename().string() + ".novo");
  std::error_code ec;
  // A leftover temporary from an interrupted run is removed first, because ZIP_EXCL makes the open
  // fail when the file exists.
  fs::remove(temporario, ec);
  int erro = 0;
  ZipPtr z(zip_open(temporario.c_str(), ZIP_CREATE | ZIP_EXCL, &erro));
  if (!z) return "não foi possível criar " + temporario.string();
  for (const std::string& arquivo : FArquivos) {
    zip_source_t* fonte = zip_source_file(z.get(), arquivo.c_str(), 0, -1);
    const std::string nome = fs::path(arquivo).filename().string();
    // Entries are named by bare file name, so two inputs with the same name in different folders
    // collide and zip_file_add fails on the second one.
    zip_int64_t indice = fonte ? zip_file_add(z.get(), nome.c_str(), fonte, ZIP_FL_ENC_UTF_8) : -1;
    if (indice < 0) {
      // The source is freed here only when the add failed; once added, the archive owns it.
      if (fonte) zip_source_free(fonte);
      std::string msg = zip_strerror(z.get());
      // The handle is discarded before the temporary is deleted.
      z.reset();
      fs::remove(temporario, ec);
      return "não foi possível incluir " + arquivo + ": " + msg;
    }
    // Info-ZIP's default level: libzip's own default (9) takes much longer for a few percent less.
    zip_set_file_compression(z.get(), static_cast<zip_uint64_t>(indice), ZIP_CM_DEFLATE, kNivelDeflate);
  }
  // zip_close is where the entries are compressed and written. On failure the handle stays valid,
  // so its error is read before it is discarded.
  if (zip_close(z.get()) != 0) {
    std::string msg = zip_strerror(z.get());
    z.reset();
    fs::remove(temporario, ec);
    return "não foi possível gravar " + temporario.string() + ": " + msg;
  }
  (void)z.release();  // zip_close freed it
  // The archive reaches the disk before its name does; the previous one moves only then.
  bool anteriorPreservado = true;
  const std::error_code publicado = platform::PublicaArquivo(temporario.string(), destino.string(), 0600, [&] {
    PontoFalha(PassoBackup::ZipGravado);
    anteriorPreservado = !antesDeRenomear || antesDeRenomear();
    return anteriorPreservado;
  });
  // A refusal from antesDeRenomear takes precedence over any error returned by the publication.
  if (!anteriorPreservado) return "arquivo anterior não preservado";
  if (publicado) return "não foi possível gravar " + FArquivoZip + ": " + publicado.message();
  PontoFalha(PassoBackup::ZipRenomeado);
  return {};
}

std::vector<std::string> EntradasZip(const std::string& FArquivoZip) {
  ZipPtr z = AbreLeitura(FArquivoZip);
  std::vector<std::string> nomes;
  // Names come back in index order, and a null name becomes an empty string, so the list keeps one
  // item per index.
  const zip_int64_t n = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* nome = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0);
    nomes.emplace_back(nome ? nome : "");
  }
  return nomes;
}

std::vector<std::string> ExtraiEntradas(const std::string& FArquivoZip, const std::string& FPasta,
                                        const std::function<bool(const std::string&)>& FAceita,
                                        std::vector<std::string>& FIgnoradas, std::uint64_t FLimiteBytes,
                                        std::uint32_t FRazaoMaxima) {
  ZipPtr z = AbreLeitura(FArquivoZip);
  std::vector<std::string> extraidas;
  std::vector<fs::path> criados;
  // desfaz removes only the files this call created, as recorded in criados right after each
  // exclusive create.
  auto desfaz = [&] {
    std::error_code ec;
    for (const auto& c : criados) fs::remove(c, ec);
  };
  try {
    std::uint64_t total = 0;
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !st.name)
        throw std::runtime_error("Entrada ilegível no arquivo ZIP");
      const std::string nome = st.name;
      // Names that are empty, contain a slash or backslash, or are "." or ".." are skipped before
      // FAceita is asked, so every destination is a direct child of FPasta.
      if (nome.empty() || nome.find('/') != std::string::npos || nome.find('\\') != std::string::npos ||
          nome == "." || nome == ".." || !FAceita(nome)) {
        FIgnoradas.push_back(nome);
        continue;
      }
      // The total counts only the declared uncompressed sizes of accepted entries, and a
      // FLimiteBytes of 0 disables the check.
      total += st.size;
      if (FLimiteBytes && total > FLimiteBytes) throw std::runtime_error("Arquivo ZIP excede o limite de extração");
      // A FRazaoMaxima of 0 disables this check, and entries up to kTamanhoMinimoRazaoZip are
      // exempt. For example, 300 MiB declared over 1 MiB compressed gives 300, which is above
      // kRazaoMaximaBackup's 200, so it throws. comp_size is floored at 1 so the division never
      // uses zero.
      if (FRazaoMaxima && st.size > kTamanhoMinimoRazaoZip &&
          st.size / std::max<std::uint64_t>(st.comp_size, 1) > FRazaoMaxima)
        throw std::runtime_error("Entrada " + nome + " excede a razão de compactação admitida");
      const fs::path destino = fs::path(FPasta) / nome;
      std::error_code erro;
      platform::DescritorArquivo saida = platform::CriaExclusivo(destino.string(), 0600, erro);
      if (!saida) throw std::runtime_error("Não foi possível criar " + destino.string() + ": " + erro.message());
      const int fd = saida.Fd();
      // The file is recorded right after creation, so a later failure in this entry also removes
      // the partial file.
      criados.push_back(destino);
      Dono<zip_file_t, zip_fclose> f(zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0));
      if (!f) throw std::runtime_error("Não foi possível abrir a entrada " + nome + ": " + zip_strerror(z.get()));
      std::vector<char> buffer(1 << 20);
      std::uint64_t lidos = 0;
      for (;;) {
        const zip_int64_t r = zip_fread(f.get(), buffer.data(), buffer.size());
        if (r < 0) throw std::runtime_error("Entrada " + nome + " corrompida");
        if (r == 0) break;
        lidos += static_cast<std::uint64_t>(r);
        // The bytes actually read are held to the declared size both while reading and after the
        // loop, so the size counted toward FLimiteBytes matches what is written.
        if (lidos > st.size) throw std::runtime_error("Entrada " + nome + " maior que o declarado");
        if (auto ec = platform::EscreveTudo(fd, std::string_view(buffer.data(), static_cast<std::size_t>(r))))
          throw std::runtime_error("Não foi possível gravar " + destino.string() + ": " + ec.message());
      }
      if (lidos != st.size) throw std::runtime_error("Entrada " + nome + " incompleta");
      // Each file is synced and closed before it counts as extracted, and a failure at either step
      // still removes it through desfaz.
      if (auto ec = saida.Sincroniza()) throw std::runtime_error("Não foi possível gravar " + destino.string());
      if (auto ec = saida.Fecha()) throw std::runtime_error("Não foi possível gravar " + destino.string());
      extraidas.push_back(nome);
    }
  } catch (...) {
    desfaz();
    throw;
  }
  return extraidas;
}

// When the free space cannot be queried, the configured limit is used as is.
std::uint64_t LimiteExtracaoNaPasta(const std::string& FPasta) {
  std::error_code ec;
  const fs::space_info espaco = fs::space(FPasta, ec);
  const std::uint64_t limite = LimiteExtracaoZip();
  return ec ? limite : std::min<std::uint64_t>(limite, espaco.available);
}

std::string NomeVolume(const std::string& FArquivoZip, int FNumero) {
  // replace_extension swaps the last extension: P.zip with 3 gives P.z03, and with 100 gives
  // P.z100.
  return fs::path(FArquivoZip).replace_extension(fmt::format(".z{:02d}", FNumero)).string();
}

std::string DivideVolumes(const std::string& FArquivo, const std::string& FVolumeFinal, std::uint64_t FTamanho) {
  if (FTamanho == 0) return "tamanho de volume inválido";
  std::error_code ec;
  std::uint64_t total = 0;
  auto origem = platform::AbreParaLeitura(FArquivo, ec, &total);
  if (!origem) return "não foi possível ler " + FArquivo + ": " + ec.message();
  // Ceiling division, where an empty file still yields one empty volume. For example, 250 MiB in
  // 100 MiB volumes gives 3 parts: z01 and z02 full, and the final file holding 50 MiB.
  const std::uint64_t partes = total == 0 ? 1 : (total + FTamanho - 1) / FTamanho;
  std::vector<std::string> criados;
  std::vector<char> buffer(1 << 20);
  std::uint64_t posicao = 0;
  for (std::uint64_t i = 1; i <= partes; ++i) {
    const std::string nome = i == partes ? FVolumeFinal : NomeVolume(FVolumeFinal, static_cast<int>(i));
    std::error_code erro;
    platform::DescritorArquivo saida = platform::CriaExclusivo(nome, 0600, erro);
    if (!saida) {
      for (const auto& c : criados) fs::remove(c, ec);
      return "não foi possível criar " + nome + ": " + erro.message();
    }
    const int fd = saida.Fd();
    criados.push_back(nome);
    std::uint64_t restante = std::min<std::uint64_t>(FTamanho, total - posicao);
    while (restante > 0) {
      const std::size_t bloco = static_cast<std::size_t>(std::min<std::uint64_t>(restante, buffer.size()));
      // Reads are made at offset posicao, so the source descriptor's own position is not used. Any
      // read or write failure removes every volume made so far.
      if (auto e = platform::LeNaPosicao(origem.Fd(), buffer.data(), bloco, posicao); e ||
          platform::EscreveTudo(fd, std::string_view(buffer.data(), bloco))) {
        for (const auto& c : criados) fs::remove(c, ec);
        return "não foi possível gravar " + nome;
      }
      posicao += bloco;
      restante -= bloco;
    }
    if (saida.Fecha()) {
      for (const auto& c : criados) fs::remove(c, ec);
      return "não foi possível gravar " + nome;
    }
  }
  // The source descriptor is closed before the source file is removed.
  origem = platform::DescritorArquivo();
  fs::remove(FArquivo, ec);
  return {};
}

// Counting stops at the first missing number, so with only z01 and z03 present it returns 1.
int ContaVolumes(const std::string& FArquivoZip) {
  int n = 0;
  while (ExisteArquivo(NomeVolume(FArquivoZip, n + 1))) ++n;
  return n;
}

}  // namespace tolvik::backup
