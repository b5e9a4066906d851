// TDataArquivo: removal of old log files; the running executable's last eight days stay.
#include <filesystem>
#include <string>

#include "files/DataArquivo.h"
#include "files/DataArquivoInterno.h"
#include "host/DataHora.h"
#include "host/Log.h"
#include "host/TextoBasico.h"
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

    std::error_code ec;
    if (!fs::is_directory(pastaLog, ec)) return true;
    fs::directory_iterator it(pastaLog, ec);
    if (ec) throw fs::filesystem_error("Log", pastaLog, ec);
    for (const fs::directory_iterator fim; it != fim;) {
      const fs::directory_entry entrada = *it;
      it.increment(ec);
      if (ec) throw fs::filesystem_error("Log", pastaLog, ec);
      const std::string nome = entrada.path().filename().string();
      if (!ExtensaoLog(nome)) continue;
      std::error_code ecTipo;
      if (entrada.is_directory(ecTipo)) continue;
      const std::string caminho = pastaLog + nome;
      log.linha("-FArquivoLog = " + caminho);
      const TDateTime agora = Agora();
      log.linha("-FArquivoLogFinal = " + nomeDoDia(agora, 7));
      bool manter = false;
      for (int k = 0; k <= 7 && !manter; ++k) manter = caminho == nomeDoDia(agora, k);
      if (!manter) {
        std::error_code ecApaga;
        fs::remove(caminho, ecApaga);  // a file held by another program stays
      }
    }
    return true;
  });
}

}  // namespace tolvik
