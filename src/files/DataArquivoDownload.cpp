// TDataArquivo: fetching a new version into the download folder, from the central computer's
// share, over HTTP or through the user's browser.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "data/Sql.h"
#include "files/DataArquivo.h"
#include "files/DataArquivoInterno.h"
#include "host/Codecs.h"
#include "host/Enumeracao.h"
#include "host/Log.h"
#include "host/TextoBasico.h"
#include "host/Pastas.h"
#include "host/Utilitarios.h"
#include "host/VersaoPE.h"
#include "platform/Executavel.h"
#include "platform/Processos.h"
#include "platform/Shell.h"
#include "web/Http.h"

namespace tolvik {

using namespace arquivo;

constexpr ItemEnumerado<TDownloadModo> kModosDownload[] = {
    {DowModTodos, "DowModTodos", ""},
    {DowModRede, "DowModRede", ""},
    {DowModHTTP, "DowModHTTP", ""},
    {DowModNavegador, "DowModNavegador", ""},
};
// TabelaDe exposes kModosDownload as the name table of TDownloadModo; NomeModo below reads the
// enumerator names through EnumeradoDeOrdinal and NomeDe.
constexpr std::span<const ItemEnumerado<TDownloadModo>> TabelaDe(TDownloadModo) { return kModosDownload; }

namespace {

// Slowest transfer a download is given time for (bytes per second).
constexpr std::int64_t kTaxaMinimaDownload = 64 << 10;

// Turns the configured DownloadModo number into its enumerator name for the log. A number with no
// enumerator, such as 7, is logged as the digits "7".
std::string NomeModo(std::int64_t modo) {
  const auto m = EnumeradoDeOrdinal<TDownloadModo>(modo);
  return m ? std::string(NomeDe(*m)) : std::to_string(modo);
}

// A host name or address that can stand in a path: letters, digits, '.', '-', '_' and ':'.
bool HostSimples(const std::string& host) {
  // "." and ".." pass the character test but would name the current or parent folder once placed
  // in the path, so they are refused along with the empty name. A name such as "srv/x" or "srv 01"
  // fails the character loop.
  if (host.empty() || host == "." || host == "..") return false;
  for (unsigned char c : host)
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':')) return false;
  return true;
}

// The central computer's share for one of its names ("" when the name cannot stand in a path).
std::string PastaRede(const std::string& host) {
  if (!HostSimples(host)) return "";
  // Every "{host}" mark is replaced. The next search starts after the inserted name, so the name's
  // own text is never searched. For example, a template "//{host}/share" with "srv01" gives
  // "//srv01/share", and IncluiBarra then adds the trailing separator.
  std::string pasta = PastaRedeModelo();
  const std::string marca = "{host}";
  for (auto p = pasta.find(marca); p != std::string::npos; p = pasta.find(marca, p + host.size()))
    pasta.replace(p, marca.size(), host);
  return IncluiBarra(pasta);
}

// Refuses, with a log line, a file that is not one of the installation's executables.
bool ArquivoAceito(const LogBlock& log, const std::string& FArquivo) {
  // Each download road calls this before it touches any folder, so a name outside the installation
  // stops the download with only a warning.
  if (ArquivoDaInstalacao(FArquivo)) return true;
  log.aviso("Arquivo não pertence à instalação do sistema");
  return false;
}

}  // namespace

// HASHES counts the SHA256 parameters so that a missing parameter (0) can be told apart from one
// stored empty. The entry must be a pending cmdArquivoBaixar (EXECUCAO IS NULL) whose ARQUIVO
// equals FArquivo and whose URL, with NULL read as '', equals FCaminho. The highest ID wins.
std::optional<std::string> TDataArquivo::HashAgendado(const std::string& FArquivo, const std::string& FCaminho) {
  // The newest pending download entry of this file and address, with its hash parameter.
  const std::string sql =
      "SELECT FIRST 1 agd.ID_AGENDAMENTO, "
      "(SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_PARAMETRO prm WHERE prm.ID_AGENDAMENTO = agd.ID_AGENDAMENTO "
      "AND prm.NOME = " + QuotedStr("SHA256") + ") AS HASHES, "
      "(SELECT FIRST 1 prm.VSTRING FROM TAREFA_AGENDAMENTO_PARAMETRO prm WHERE prm.ID_AGENDAMENTO = "
      "agd.ID_AGENDAMENTO AND prm.NOME = " + QuotedStr("SHA256") + ") AS SHA256 "
      "FROM TAREFA_AGENDAMENTO agd "
      "WHERE (agd.COMANDO = " + QuotedStr("cmdArquivoBaixar") + ") AND (agd.EXECUCAO IS NULL) " +
      "AND ((SELECT FIRST 1 p2.VSTRING FROM TAREFA_AGENDAMENTO_PARAMETRO p2 WHERE p2.ID_AGENDAMENTO = "
      "agd.ID_AGENDAMENTO AND p2.NOME = " + QuotedStr("ARQUIVO") + ") = " + QuotedStr(FArquivo) + ") " +
      "AND (COALESCE((SELECT FIRST 1 p3.VSTRING FROM TAREFA_AGENDAMENTO_PARAMETRO p3 WHERE p3.ID_AGENDAMENTO = "
      "agd.ID_AGENDAMENTO AND p3.NOME = " + QuotedStr("URL") + "), '') = " + QuotedStr(FCaminho) + ") " +
      "ORDER BY agd.ID_AGENDAMENTO DESC; ";
  // A failed query and the absence of an entry both give "", which the caller keeps as "no hash
  // check".
  if (!DataBase().ConsultaAux(sql) || DataBase().qryAux.IsEmpty()) return std::string();
  // An entry that lost its hash parameter: nothing says what it may install.
  if (DataBase().qryAux.AsInteger("HASHES") == 0) return std::nullopt;
  return Apara(DataBase().qryAux.AsString("SHA256"));
}

bool TDataArquivo::VerificaHashDownload(const LogBlock& log, const std::string& FCaminho) {
  // An empty FHashDownload means no check. The value comes from DefineHashDownload or from
  // HashAgendado in ComandoExecutaDownloadArquivo.
  if (FHashDownload.empty()) return true;
  log.passo("Verifica", "Hash SHA-256 do arquivo baixado");
  const std::string calculado = Sha256HexArquivo(FCaminho);
  // An empty calculated hash, for a file that could not be read, never matches, so a failure to
  // hash refuses the file rather than accepting it. The comparison is exact text.
  if (!calculado.empty() && calculado == FHashDownload) return true;
  log.aviso("Arquivo baixado recusado: SHA-256 = " + calculado + " diferente do informado = " + FHashDownload);
  // The refused file is deleted, so it cannot be installed from the download folder later.
  Apaga(FCaminho);
  return false;
}

bool TDataArquivo::VerificaArquivoRede(const LogBlock& log, const std::string& FCaminho) {
  log.passo("Verifica", "Arquivo copiado da rede");
  const std::string nome = NomeArquivo(FCaminho);
  // Only a ".exe" gets the version test; any other extension goes straight to the hash check. The
  // copied version must be strictly greater: an equal VersaoInteira value is refused like a lower
  // one.
  if (Extensao(nome) == ".exe") {
    const std::string copiada = DigitosVersao(FCaminho);
    if (copiada.empty()) {
      log.aviso("Arquivo da rede recusado: não é um executável com versão");
      Apaga(FCaminho);
      return false;
    }
    const std::string execucao = VersaoExecucao(nome);
    if (VersaoInteira(copiada) <= VersaoInteira(execucao)) {
      log.aviso("Arquivo da rede recusado: versão " + copiada + " não é superior à em execução " + execucao);
      Apaga(FCaminho);
      return false;
    }
  }
  return VerificaHashDownload(log, FCaminho);
}

// Steps: resolve the expected hash, run the chosen road or roads, confirm FDownloadFile exists,
// try to install it at once, and otherwise register an installation entry.
bool TDataArquivo::ComandoExecutaDownloadArquivo(const std::string& FArquivo, const std::string& FCaminho,
                                                 const TDownloadModos& FDownloadModos) {
  LogBlock log("DataArquivo.ComandoExecutaDownloadArquivo");
  return log.guard([&] {
    log.valor("FArquivo", FArquivo);
    log.valor("FCaminho", web::UrlSemCredenciais(FCaminho));
    log.passo("Verifica", "Modo de download");
    if (!Preparado()) throw std::runtime_error("Módulo não preparado");
    // DownloadModo defaults to 0 (DowModTodos). It is only consulted when FDownloadModos is empty
    // or contains DowModTodos.
    const std::int64_t modo = DataBase().Parametro("DownloadModo", TVariant(0)).AsInteger(0);
    log.valor("FModoDownload", NomeModo(modo));
    log.passo("Executa", "Download do arquivo");

    // A hash set earlier through DefineHashDownload takes precedence over the scheduled one. The
    // value stays in the member after this call.
    if (FHashDownload.empty()) {
      const auto hash = HashAgendado(FArquivo, FCaminho);
      if (!hash) {
        log.aviso("Agendamento de download sem o parâmetro SHA256. Download recusado");
        return false;
      }
      FHashDownload = Minusculas(*hash);
    }
    auto naoExecutado = [&] { log.linha("-Download do arquivo não executado;"); };

    // With an explicit set, failures are only logged and the method goes on to the file check. The
    // network road always gets "", so it looks for the central computer's share and never uses
    // FCaminho.
    if (!FDownloadModos.empty() && !FDownloadModos.count(DowModTodos)) {
      // Every selected mode runs, even after an earlier one succeeded.
      if (FDownloadModos.count(DowModRede) && !DownloadArquivoRede(FArquivo, "")) naoExecutado();
      if (FDownloadModos.count(DowModHTTP) && !DownloadArquivoHTTP(FArquivo, FCaminho)) naoExecutado();
      if (FDownloadModos.count(DowModNavegador) && !DownloadArquivoNavegador(FArquivo, FCaminho)) naoExecutado();
    } else {
      bool baixado = true;
      // In DowModTodos, || stops at the first success: HTTP runs only when the share copy fails.
      switch (modo) {
        case DowModTodos:
          // A service has no browser: that mode runs only when configured on its own.
          baixado = DownloadArquivoRede(FArquivo, "") || DownloadArquivoHTTP(FArquivo, FCaminho);
          if (!baixado) log.aviso("Download pelo navegador somente com DownloadModo = 3");
          break;
        case DowModRede: baixado = DownloadArquivoRede(FArquivo, ""); break;
        case DowModHTTP: baixado = DownloadArquivoHTTP(FArquivo, FCaminho); break;
        case DowModNavegador: baixado = DownloadArquivoNavegador(FArquivo, FCaminho); break;
        default: break;  // no download
      }
      if (!baixado) {
        naoExecutado();
        return false;
      }
    }

    log.passo("Verifica", "Arquivo baixado");
    log.valor("FDownloadFile", FDownloadFile);
    // FDownloadFile is the path that the successful road recorded.
    if (!ExisteArquivo(FDownloadFile)) {
      log.linha("-Arquivo não encontrado na pasta de destino;");
      return false;
    }

    log.passo("Verifica", "Instalação do arquivo baixado");
    bool finalizar = false;
    // Only the file name is passed; ComandoExecutaInstalacaoArquivo looks for it in
    // PastaExecTempDownload. The finalizar flag it may set is not used here.
    if (ComandoExecutaInstalacaoArquivo(NomeArquivo(FDownloadFile), "", finalizar)) {
      log.linha("-Arquivo instalado;");
      log.ok();
      return true;
    }
    log.passo("Verifica", "Agendamento de instalação do arquivo baixado");
    // When immediate installation fails, a cmdArquivoInstalar entry with an empty VERSAO is
    // registered. The command then reports success if the registration succeeds.
    if (!RegistraAgendamentoArquivo(cmdArquivoInstalar, FArquivo, "VERSAO", "")) return false;
    log.ok();
    return true;
  });
}

bool TDataArquivo::DownloadArquivoRede(const std::string& FArquivo, const std::string& FCaminho) {
  LogBlock log("DataArquivo.DownloadArquivoRede");
  return log.guard([&] {
    log.valor("FArquivo", FArquivo);
    log.valor("FCaminho", FCaminho);
    log.passo("Verifica", "Equipamento");
    if (!Preparado()) throw std::runtime_error("Módulo não preparado");
    // The central computer is itself the source of the share, so it never copies from the network.
    if (DataBase().Equipamento().Servidor) {
      log.linha("-Equipamento central;");
      return false;
    }
    log.passo("Verifica", "Arquivo informado");
    if (Apara(FArquivo).empty()) {
      log.linha("-Arquivo não informado;");
      return false;
    }
    if (!ArquivoAceito(log, FArquivo)) return false;
    log.passo("Verifica", "Caminho informado");

    // A given FCaminho is used as the source folder as is. Only an empty one triggers the lookup
    // of the central computer.
    std::string pasta = IncluiBarra(FCaminho);
    if (Apara(FCaminho).empty()) {
      const TEquipamentoPC central = DataBase().EquipamentoPCCentral();
      // The central computer's name is tried first, then its IPv4 address. A name refused by
      // HostSimples gives "" and falls through to the address.
      pasta = PastaRede(central.Nome);
      log.valor("Caminho", pasta);
      if (pasta.empty() || !ExisteArquivo(pasta + FArquivo)) {
        pasta = PastaRede(central.IPv4);
        log.valor("Caminho", pasta);
        if (pasta.empty() || !ExisteArquivo(pasta + FArquivo)) {
          log.linha("-Arquivo para download não encontrado;");
          return false;
        }
      }
    }

    const std::string destino = PastaExecTempDownload();
    // The destination folder must be prepared and RotacionaZip must succeed before anything is
    // copied.
    if (!PreparaPastaDestino(log, destino)) return false;
    if (!RotacionaZip(log, FArquivo)) return false;

    log.passo("Executa", "Download do arquivo em rede");
    log.valor("Arquivo esperado", pasta + FArquivo);
    log.valor("Arquivo destino", destino + FArquivo);
    // This ".old" path in the download folder is the one SubstituiExecutavel uses to keep the
    // previous executable, so a new copy discards that kept file.
    Apaga(destino + TrocaExtensao(FArquivo, ".old"));
    if (Copia(pasta + FArquivo, destino + FArquivo, false, true) && ExisteArquivo(destino + FArquivo)) {
      // The share's file passes the checks of the other roads before it counts as downloaded.
      if (!VerificaArquivoRede(log, destino + FArquivo)) return false;
      FDownloadFile = destino + FArquivo;
      log.linha("-Arquivo baixado: " + FDownloadFile + ";");
      log.ok();
      return true;
    }
    return false;
  });
}

// Fetches the archive "<name>.zip" into the download folder over http or https, with time and size
// limits.
bool TDataArquivo::DownloadArquivoHTTP(const std::string& FArquivo, const std::string& FCaminho) {
  LogBlock log("DataArquivo.DownloadArquivoHTTP");
  return log.guard([&] {
    log.valor("FArquivo", FArquivo);
    log.valor("FCaminho", web::UrlSemCredenciais(FCaminho));
    log.passo("Verifica", "Arquivo informado");
    if (Apara(FArquivo).empty()) {
      log.linha("-Arquivo não informado;");
      return false;
    }
    if (!ArquivoAceito(log, FArquivo)) return false;
    log.passo("Verifica", "Caminho informado");
    std::string url = Apara(FCaminho);
    if (url.empty()) {
      log.linha("-Caminho não informado;");
      // For example, "vUpdate.exe" with no address becomes UrlDownloadPadrao() + "vUpdate.zip".
      url = UrlDownloadPadrao() + SemExtensao(FArquivo) + ".zip";
      log.valor("FCaminho", web::UrlSemCredenciais(url));
    }
    if (!EnderecoHttp(url)) {
      log.aviso("Endereço de download recusado (somente http ou https)");
      return false;
    }

    const std::string destino = PastaExecTempDownload();
    if (!PreparaPastaDestino(log, destino)) return false;
    if (!RotacionaZip(log, FArquivo)) return false;

    log.passo("Executa", "Download do arquivo");
    // Both flags are reset so they describe only this transfer.
    FDownloadOK = false;
    FDownloadFail = false;
    const std::string nome = SemExtensao(FArquivo) + ".zip";
    const std::string arquivo = destino + nome;
    web::THttpOpcoes op;
    // With the default waits, 1000 ms × 300 = 300000 ms, the same five minutes that the browser
    // road polls. The connection time is capped at 10 s.
    const std::chrono::milliseconds limite{Esperas.Download * Esperas.VerificacoesDownload};
    // The wait of the download, extended by the time the announced size needs at the minimum rate.
    op.TempoTotal = limite;
    // 64 << 10 = 65536 bytes per second. For example, a 32 MiB archive adds 512 s at that rate.
    op.TaxaMinima = kTaxaMinimaDownload;
    op.TempoLeitura = limite;
    op.TempoConexao = std::min(limite, std::chrono::milliseconds(10000));
    op.SegueRedirecionamentos = true;
    op.LimiteBytes = LimiteDownloadBytes();
    log.linha("-Aguarda: Termino do download;");
    const web::THttpResposta r = web::HttpBaixaArquivo(url, arquivo, op);

    // A timeout is recognised only by the text "timed out" in the error of an untransmitted
    // response. In that case the method returns before FDownloadFail is set.
    if (!r.Transmitida && r.Erro.find("timed out") != std::string::npos) {
      log.linha("-Tempo de espera esgotado;");
      return false;
    }
    // Completion of the download.
    AdicionaLog("AfterDownload: " + arquivo);
    if (r.Sucesso() && ExisteArquivo(arquivo)) {
      AdicionaLog("AfterDownload: FileOK;");
      FDownloadOK = true;
    } else {
      FDownloadFail = true;
      if (!r.Erro.empty()) log.aviso("Download não concluído: " + web::UrlSemCredenciais(r.Erro));
      else log.aviso("Download não concluído: " + r.LinhaStatus);
    }
    // The hash is checked only after a completed transfer. On a mismatch the archive is deleted.
    if (FDownloadOK && !VerificaHashDownload(log, arquivo)) return false;

    // FDownloadFile is recorded even after a failed transfer. The return value, FDownloadOK, tells
    // the two cases apart.
    FDownloadFile = arquivo;
    log.linha("-Arquivo baixado: " + FDownloadFile + ";");
    log.ok();
    return FDownloadOK;
  });
}

// Opens the address in the user's browser and polls the user's Downloads folder for the file named
// by the URL, then copies it into the download folder.
bool TDataArquivo::DownloadArquivoNavegador(const std::string& FArquivo, const std::string& FCaminho) {
  LogBlock log("DataArquivo.DownloadArquivoNavegador", {.erro = FormaErro::TracoDoisPontos});
  return log.guard([&] {
    log.valor("FArquivo", FArquivo);
    log.valor("FCaminho", web::UrlSemCredenciais(FCaminho));
    log.passo("Verifica", "Arquivo informado");
    if (Apara(FArquivo).empty()) {
      log.linha("-Arquivo não informado;");
      return false;
    }
    if (!ArquivoAceito(log, FArquivo)) return false;
    log.passo("Verifica", "Caminho informado");
    const std::string url = Apara(FCaminho);
    if (url.empty()) {
      log.linha("-Caminho não informado;");
      return false;
    }
    if (!EnderecoHttp(url)) {
      log.aviso("Endereço de download recusado (somente http ou https)");
      return false;
    }
    // The road is refused when platform::UsuarioAdministrador reports the process as
    // administrator.
    if (platform::UsuarioAdministrador()) {
      log.aviso("Download pelo navegador recusado: serviço executado como root");
      return false;
    }

    const std::string destino = PastaExecTempDownload();
    if (!PreparaPastaDestino(log, destino)) return false;
    const std::string downloads = PastaUsuarioDownloads();
    log.passo("Verifica", "Diretório de download");
    log.valor("Diretório de download", downloads);
    if (!ExistePasta(downloads)) {
      log.linha("-Diretório de downloads não encontrado;");
      return false;
    }

    log.passo("Verifica", "Arquivo de destino");
    // The name comes from the URL and is joined to the Downloads path, so it must pass NomeSimples
    // first.
    const std::string nomeBaixado = GetURLFilename(url);
    log.valor("Arquivo de destino", nomeBaixado);
    if (!NomeSimples(nomeBaixado)) {
      log.aviso("Nome do arquivo de destino inválido");
      return false;
    }
    if (!RotacionaZip(log, FArquivo)) return false;

    log.passo("Verifica", "Arquivo download anterior");
    const std::string baixado = downloads + nomeBaixado;
    // A file already present under that name makes the method return true at once. It is not
    // copied, hashed or recorded in FDownloadFile.
    if (ExisteArquivo(baixado)) {
      log.valor("Arquivo download anterior existente", baixado);
      return true;
    }

    log.passo("Executa", "Download do arquivo");
    if (!platform::AbreUrl(url)) {
      log.aviso("Não foi possível abrir o endereço no navegador");
      return false;
    }
    log.linha("-Aguarda: Termino do download;");
    log.linha("-" + platform::NomeExecutavel() + ";");
    // This service is never vBrn.exe: look for the file until it appears or time runs out.
    bool apareceu = ExisteArquivo(baixado);
    // The loop makes up to VerificacoesDownload waits of Download ms each; with the defaults that
    // is 300 × 1000 ms.
    for (std::int32_t i = 0; !apareceu && i < Esperas.VerificacoesDownload; ++i) {
      Wait(Esperas.Download);
      apareceu = ExisteArquivo(baixado);
    }
    if (!apareceu) {
      log.linha("-Tempo de espera esgotado;");
      return false;
    }

    log.passo("Prepara", "Arquivo para pasta de instalação do sistema");
    // The copy keeps FArquivo's base name with the downloaded file's extension. For example,
    // "vBrn.exe" with the URL name "vBrn.zip" gives destino + "vBrn.zip", which the installation
    // then unpacks.
    const std::string copia = destino + TrocaExtensao(FArquivo, Extensao(nomeBaixado));
    if (!Copia(baixado, copia, true, false)) {
      log.linha("-Não foi possível copiar o arquivo baixado para a pasta de trabalho do sistema;");
      return false;
    }
    // The hash is checked on the copy in the work folder, so a mismatch deletes that copy while
    // the user's Downloads file stays.
    if (!VerificaHashDownload(log, copia)) return false;
    log.passo("Verifica", "Dados do arquivo");
    FDownloadFile = copia;
    log.linha("-Arquivo baixado: " + FDownloadFile + ";");
    log.ok();
    return true;
  });
}

}  // namespace tolvik
