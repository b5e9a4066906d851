// TDataArquivo: removal of old log files; the running executable's last eight days stay.
#include <filesystem>
#include <string>

#include "files/DataArquivo.h"
#include "files/DataArquivoInterno.h"
#include "host/DataHora.h"
#include "host/Log.h"
#include "host/TextoBasico.h"
#include "platform/Arquivos.h"
#include "platform/Executavel.h"

namespace tolvik {

namespace {

namespace fs = std::filesystem;

// "*.log": the extension compared ignoring case, as the Windows file search does.
bool ExtensaoLog(const std::string& nome) {
  return nome.size() > 4 && Minusculas(nome.substr(nome.size() - 4)) == ".log";
}

}  // namespace

bool TDataArquivo::ComandoExecutaLimpezaLog() {
  LogBlock log("DataArquivo.ComandoExecutaLimpezaLog");
  return log.guard([&] {
    const std::string pastaLog = platform::PastaExecutavel() + "Log/";
    const std::string raiz = platform::NomeExecutavelSemExtensao();
    log.linha("-FPastaLog = " + pastaLog);
    auto nomeDoDia = [&](TDateTime agora, int dias) {
      return pastaLog + raiz + DataCompacta(agora - std::chrono::hours(24 * dias)) + ".log";
    };

    // The real Log/ folder only: opened once without following a link, its entries listed and
    // removed relative to it, so no link (the folder's or an entry's) is ever followed.
    platform::PastaAberta pasta;
    if (const auto ec = pasta.Abre(pastaLog); ec == std::errc::no_such_file_or_directory) {
      return true;
    } else if (ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::not_a_directory) {
      log.aviso("Pasta de log não é uma pasta real. Limpeza não executada");
      return false;
    } else if (ec) {
      throw fs::filesystem_error("Log", pastaLog, ec);
    }
    std::error_code ec;
    const auto entradas = pasta.Entradas(ec);
    if (ec) throw fs::filesystem_error("Log", pastaLog, ec);
    for (const auto& entrada : entradas) {
      const std::string& nome = entrada.Nome;
      if (!ExtensaoLog(nome)) continue;
      if (entrada.Tipo == platform::PastaAberta::TipoEntrada::Pasta) continue;
      const std::string caminho = pastaLog + nome;
      log.linha("-FArquivoLog = " + caminho);
      const TDateTime agora = Agora();
      log.linha("-FArquivoLogFinal = " + nomeDoDia(agora, 7));
      bool manter = false;
      for (int k = 0; k <= 7 && !manter; ++k) manter = caminho == nomeDoDia(agora, k);
      if (!manter) pasta.Apaga(nome);  // a file held by another program stays
    }
    return true;
  });
}

}  // namespace tolvik
