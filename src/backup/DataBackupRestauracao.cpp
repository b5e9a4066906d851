// Restores: the service manager into a temporary database, verified, then put in the target's place keeping the
// previous database; from an archive, only the expected entries are extracted into a fresh folder.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "backup/DataBackup.h"
#include "backup/DataBackupInterno.h"
#include "backup/ZipBackup.h"
#include "data/ServicoFirebird.h"
#include "host/Log.h"
#include "host/TextoBasico.h"
#include "host/Utilitarios.h"
#include "platform/Arquivos.h"
#include "platform/Processos.h"

namespace tolvik {

namespace fs = std::filesystem;
using namespace backup;

namespace {

// A folder that did not exist before, below `pai`.
fs::path PastaNova(const fs::path& pai, const std::string& prefixo) {
  static std::atomic<unsigned> contador{0};
  for (int tentativa = 0; tentativa < 100; ++tentativa) {
    const fs::path p = pai / (prefixo + std::to_string(platform::IdProcessoAtual()) + "-" + std::to_string(contador++));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      platform::DefineModo(p.string(), 0700);
      return p;
    }
  }
  throw std::runtime_error("Não foi possível criar uma pasta temporária em " + pai.string());
}

bool ExtensaoZip(const std::string& nome) { return fs::path(nome).extension() == ".zip"; }

// Temporary folders of restores whose process no longer exists (it was killed): removed, so what
// they extracted does not stay behind for good.
void ApagaPastasAbandonadas(const fs::path& pai, const std::string& prefixo) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(pai, ec)) {
    const std::string nome = e.path().filename().string();
    if (nome.rfind(prefixo, 0) != 0 || !e.is_directory(ec) || e.is_symlink(ec)) continue;
    const std::string resto = nome.substr(prefixo.size());
    const auto traco = resto.find('-');
    if (traco == 0 || traco == std::string::npos ||
        !std::all_of(resto.begin(), resto.begin() + static_cast<std::ptrdiff_t>(traco), ::isdigit))
      continue;
    const long pid = std::strtol(resto.substr(0, traco).c_str(), nullptr, 10);
    if (pid > 0 && pid != platform::IdProcessoAtual() && !platform::ProcessoExiste(pid))
      platform::ApagaArvore(e.path().string());
  }
}

}  // namespace

bool TDataBackup::GbakRestore(const std::string& FArquivoFBK, const std::string& FArquivoFDB) {
  LogBlock log("GbakRestore");
  return log.guard([&] {
    log.valor("FArquivoFBK", FArquivoFBK);
    log.valor("FArquivoFDB", FArquivoFDB);
    log.linha("Verifica: Arquivo FDB;");
    // A "host:path" database is restored by that server; its file is handled here at the same
    // path, so the server runs on this computer (or shares the folder at that path).
    const std::string servidor = fb::SeparaServidor(FArquivoFDB).servidor;
    const fs::path fdb(CaminhoLocalBanco(FArquivoFDB));
    std::error_code ec;
    if (fs::exists(fs::symlink_status(fdb, ec))) {
      log.linha("-Arquivo FDB = " + FArquivoFDB + " jà existente;");
      return false;
    }
    log.linha("Verifica: Gbak.exe;");
    AvisaGbakExecIgnorado(log);
    log.passo("Executa", "GbakRestore");
    // The engine does not take a database name that starts with dots.
    const fs::path temporario = fdb.parent_path() / (fdb.filename().string() + ".restaurando");
    // This process's engine gets the new database through its folder's descriptor: it creates the
    // file in the folder opened here, never in one a link put in its place.
    platform::DescritorArquivo pasta;
    std::string conexao = servidor + ":" + temporario.string();
    if (servidor.empty()) {
      pasta = platform::AbrePasta(fdb.parent_path().string(), ec);
      if (!pasta) {
        log.aviso("Não foi possível abrir a pasta " + fdb.parent_path().string() + " (" + ec.message() + ")");
        return false;
      }
      conexao = platform::CaminhoDoDescritor(pasta.Fd()) + "/" + temporario.filename().string();
    }
    fs::remove(temporario, ec);
    bool ok = ServicoRestauracao(log, FArquivoFBK, conexao) && ArquivoRegularSemLink(temporario.string());
    PontoFalha(PassoBackup::RestauracaoGbakTerminou);
    if (ok) {
      // The service's word alone is not trusted: the new database must open and hold tables.
      try {
        const TCredencialBanco cred = CredencialBanco(*this, FCredencialXml);
        const std::int64_t tabelas = ContaTabelasBanco(conexao, cred.Usuario, cred.Senha);
        log.valor("Tabelas restauradas", tabelas);
        PontoFalha(PassoBackup::RestauracaoVerificada);
      } catch (const std::exception& e) {
        log.aviso("Banco restaurado não abre (" + std::string(e.what()) + ")");
        ok = false;
      }
    }
    if (ok) {
      fs::create_hard_link(temporario, fdb, ec);  // never over a file that appeared meanwhile
      if (ec && !fs::exists(fs::symlink_status(fdb))) fs::rename(temporario, fdb, ec);
      platform::SincronizaPasta(fdb.parent_path().string());
    }
    fs::remove(temporario, ec);

    log.passo("Verifica", "Arquivo FDB gerado");
    if (!ArquivoRegularSemLink(fdb.string())) {
      log.linha("-Arquivo FDB = " + FArquivoFDB + " não existente;");
      return false;
    }
    const std::int64_t tamanho = TamanhoArquivo(fdb.string());
    log.valor("Tamanho arquivo FDB", tamanho);
    if (tamanho <= 1) {
      log.linha("-Tamanho do arquivo FDB inválido;");
      return false;
    }
    return true;
  });
}

bool TDataBackup::ComandoRestauraBackup(const std::string& FArquivoFBK, const std::string& FArquivoFDB) {
  LogBlock log("ComandoRestauraBackup.fbk", {.ok = FormaOk::SemTraco});
  return log.guard([&] {
    log.valor("FArquivoFBK", FArquivoFBK);
    log.valor("FArquivoFDB", FArquivoFDB);
    log.passo("Verifica", "Arquivo FBK");
    if (!ArquivoRegularSemLink(FArquivoFBK)) {
      log.linha("-ArquivoFBK não encontrado;");
      return false;
    }
    log.passo("Verifica", "Arquivo FDB");
    // The file of a "host:path" target is handled at that path on this computer (see GbakRestore).
    const std::string servidor = fb::SeparaServidor(FArquivoFDB).servidor;
    const fs::path fdb(CaminhoLocalBanco(FArquivoFDB));
    auto conexao = [&](const fs::path& p) { return servidor.empty() ? p.string() : servidor + ":" + p.string(); };
    std::error_code ec;
    if (fdb.filename().empty() || !CaminhoSeguro(fdb.string())) {
      log.linha("-Não foi possível criar o diretório de destino;");
      return false;
    }
    fs::create_directories(fdb.parent_path(), ec);
    if (!fs::is_directory(fdb.parent_path(), ec)) {
      log.linha("-Não foi possível criar o diretório de destino;");
      return false;
    }
    const TCredencialBanco cred = CredencialBanco(*this, FCredencialXml);
    const bool existe = fs::exists(fs::symlink_status(fdb, ec));
    auto emUso = [&] {
      const std::int64_t outras = OutrasConexoesBanco(conexao(fdb), cred.Usuario, cred.Senha);
      if (outras == 0) return false;
      log.aviso(outras < 0 ? "Banco de dados " + FArquivoFDB + " não pôde ser aberto; restauração recusada"
                           : "Banco de dados " + FArquivoFDB + " em uso por " + std::to_string(outras) +
                                 " conexão(ões); restauração recusada");
      return true;
    };
    if (existe && emUso()) return false;

    // The new database is built beside the target and takes its place only when verified.
    const fs::path novo = fdb.parent_path() / (fdb.filename().string() + ".novo");
    fs::remove(novo, ec);
    log.passo("Executa", "Restauração");
    if (!GbakRestore(FArquivoFBK, conexao(novo))) {
      fs::remove(novo, ec);
      log.linha("-Não foi possível restaurar o backup dos dados. " + FArquivoFBK + ";");
      return false;
    }
    PontoFalha(PassoBackup::NovoPronto);
    if (existe) {
      if (emUso()) {
        fs::remove(novo, ec);
        return false;
      }
      const std::string antigo =
          fs::path(fdb).replace_extension("." + FormataDataHora("yyyyMMddhhnnss", Agora()) + ".old").string();
      log.valor("Move para", antigo);
      // The previous database keeps a second name first, so the target name always holds a
      // complete database: the old one until the rename below replaces it in one step.
      fs::create_hard_link(fdb, antigo, ec);
      if (ec) {
        fs::rename(fdb, antigo, ec);
        if (ec) throw std::runtime_error("Não foi possível preservar " + FArquivoFDB + ": " + ec.message());
      }
      PontoFalha(PassoBackup::AnteriorPreservado);
    }
    fs::rename(novo, fdb, ec);
    if (ec) throw std::runtime_error("Não foi possível colocar o banco restaurado em " + FArquivoFDB);
    platform::SincronizaPasta(fdb.parent_path().string());
    PontoFalha(PassoBackup::BancoTrocado);
    log.passo("Executa", "Limpeza");
    fs::remove(novo, ec);
    log.ok();
    return true;
  });
}

bool TDataBackup::ComandoRestauraBackup(const std::string& FArquivoZIP, const std::string& FLocalFDB, bool FDados,
                                        bool FXml) {
  LogBlock log("ComandoRestauraBackup.zip", {.ok = FormaOk::SemTraco});
  return log.guard([&] {
    log.valor("FArquivoZIP", FArquivoZIP);
    log.valor("FLocalFDB", FLocalFDB);
    log.valor("FDados", SimNao(FDados));
    log.valor("FXml", SimNao(FXml));
    log.passo("Verifica", "Arquivo ZIP");
    if (!ArquivoRegularSemLink(FArquivoZIP)) {
      log.linha("-ArquivoZIP não encontrado;");
      return false;
    }
    log.passo("Verifica", "Diretório FDB");
    std::error_code ec;
    // A "host:path" folder names where that server restores; its files are handled here at the path.
    const std::string destino = IncluiBarra(FLocalFDB);
    const std::string local = CaminhoLocalBanco(destino);
    if (local.empty() || !CaminhoSeguro(local)) {
      log.linha("-Não foi possível verificar o diretório de destino;");
      return false;
    }
    fs::create_directories(local, ec);
    if (!fs::is_directory(local, ec)) {
      log.linha("-Não foi possível verificar o diretório de destino;");
      return false;
    }

    log.passo("Executa", "Descompactação");
    ApagaPastasAbandonadas(local, ".restauracao-");
    const fs::path temporaria = PastaNova(local, ".restauracao-");
    struct Limpa {
      fs::path p;
      ~Limpa() { platform::ApagaArvore(p.string()); }
    } limpa{temporaria};

    auto extrai = [&](const std::string& arquivo, bool aceitaZip, std::vector<std::string>& extraidas) {
      std::vector<std::string> ignoradas;
      try {
        extraidas = ExtraiEntradas(
            arquivo, temporaria.string(),
            [&](const std::string& n) { return n == "DADOS.FBK" || n == "XML.FBK" || (aceitaZip && ExtensaoZip(n)); },
            ignoradas, LimiteExtracaoNaPasta(temporaria.string()), kRazaoMaximaBackup);
      } catch (const std::exception& e) {
        log.aviso(e.what());
        return false;
      }
      for (std::size_t i = 0; i < ignoradas.size() && i < 20; ++i) log.aviso("Entrada ignorada: " + ignoradas[i]);
      const auto zips = std::count_if(extraidas.begin(), extraidas.end(), ExtensaoZip);
      if (zips > 1 || (zips == 1 && extraidas.size() > 1)) {
        log.aviso("Arquivo ZIP com mais de um arquivo interno recusado");
        return false;
      }
      return !extraidas.empty();
    };

    std::vector<std::string> extraidas;
    if (!extrai(FArquivoZIP, true, extraidas)) {
      log.linha("-Não foi possível descompactar o arquivo ZIP. " + FArquivoZIP + ";");
      return false;
    }
    log.valor("Arquivo extraído", extraidas.front());
    if (ExtensaoZip(extraidas.front())) {
      log.linha("-Arquivo extraído também é ZIP, executa descompactação do mesmo;");
      const std::string interno = (temporaria / extraidas.front()).string();
      std::vector<std::string> internas;
      if (!extrai(interno, false, internas)) {
        log.linha("-Não foi possível descompactar o arquivo ZIP secundario. " + interno + ";");
        return false;
      }
      fs::remove(interno, ec);
      log.valor("Arquivo extraído", internas.front());
    }

    PontoFalha(PassoBackup::ZipExtraido);
    log.passo("Executa", "Restauração DADOS");
    if (FDados) {
      const std::string fbk = (temporaria / "DADOS.FBK").string();
      FCredencialXml = false;
      if (!ComandoRestauraBackup(fbk, destino + "DADOS.FDB")) {
        log.linha("-Não foi possível restaurar o arquivo de DADOS. " + fbk + ";");
        return false;
      }
    }
    log.passo("Executa", "Restauração XML");
    if (FXml) {
      const std::string fbk = (temporaria / "XML.FBK").string();
      FCredencialXml = true;
      const bool ok = ComandoRestauraBackup(fbk, destino + "XML.FDB");
      FCredencialXml = false;
      if (!ok) {
        log.linha("-Não foi possível restaurar o arquivo de XML. " + fbk + ";");
        return false;
      }
    }
    log.ok();
    return true;
  });
}

}  // namespace tolvik
