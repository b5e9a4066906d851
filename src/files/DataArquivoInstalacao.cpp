// TDataArquivo: installation of a downloaded version: unpacking, closing the program that uses the
// executable and exchanging the files; the running executable's own file goes to the installer.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "files/DataArquivo.h"
#include "files/DataArquivoInterno.h"
#include "host/Codecs.h"
#include "host/Execucao.h"
#include "host/Log.h"
#include "host/Pastas.h"
#include "host/VersaoPE.h"
#include "host/Utilitarios.h"
#include "host/Zip.h"
#include "platform/Arquivos.h"
#include "platform/Processos.h"
#include "platform/ProcessoFilho.h"

namespace tolvik {

using namespace arquivo;

namespace {
int g_passoFalha = 0;
}  // namespace

void arquivo::DefinePassoFalha(int passo) { g_passoFalha = passo; }

void arquivo::PontoFalha(PassoInstalacao passo) {
  if (g_passoFalha != 0 && g_passoFalha == static_cast<int>(passo)) platform::EncerraProcessoAbruptamente();
}

namespace {

namespace fs = std::filesystem;

const std::string kAspas = "\"";

// Whether a process of this user runs the program folder's file: the listed name or, as Linux
// programs are named, the name without extension.
bool EmExecucao(const std::string& FArquivo) {
  return ExecutavelEstaAberto(FArquivo) || ExecutavelEstaAberto(SemExtensao(FArquivo));
}

// The closing rule of one executable, by its name without extension (exact case).
void SolicitaFechamentoExecutavel(const std::string& FArquivo) {
  const std::string nome = SemExtensao(FArquivo);
  if (nome == "TolvikSvcArquivo") {
    ServiceStop("", "TolvikArquivo");
  } else if (nome == "TolvikSvcBackup") {
    ServiceStop("", "TolvikBackup");
  } else if (nome == "TolvikSvcRegistro") {
    ServiceStop("", "TolvikRegistro");
  } else if (nome == "vBrn" || nome == "vUpdate" || nome == "vInstall") {
    // The close message to the program's main window: a close request to the processes that run
    // that file of the program folder.
    FechaExecutavel(FArquivo);
    FechaExecutavel(nome);
  }
}

std::string Pasta(const std::string& caminho) { return fs::path(caminho).parent_path().string(); }

// Removes, with a log line, anything but a regular file at `caminho` (a folder with its content, a
// link itself). True when something stays in the way.
bool RemoveBloqueio(const LogBlock& log, const std::string& caminho) {
  std::error_code ec;
  const auto st = fs::symlink_status(caminho, ec);
  if (ec || !fs::exists(st) || fs::is_regular_file(st)) return false;
  log.aviso("Removido o que ocupava o lugar do arquivo extraído: " + caminho);
  if (fs::is_directory(st)) platform::ApagaArvore(caminho);
  else fs::remove(caminho, ec);
  if (!fs::exists(fs::symlink_status(caminho, ec))) return false;
  log.linha("-Não foi possível extrair o arquivo baixado;");
  return true;
}

// Places a copy of `de` at `para` atomically (platform::SubstituicaoAtomica, through the hidden
// sibling .N.novo), so `para` is always either the previous file or the complete new one.
bool CopiaAtomica(const std::string& de, const std::string& para, fs::perms permissoes) {
  std::error_code ec;
  platform::DescritorArquivo origem = platform::AbreParaLeitura(de, ec, nullptr, true);
  if (ec) return false;
  PontoFalha(PassoInstalacao::CopiaNovo);
  platform::SubstituicaoAtomica novo;
  if (novo.Abre(para, static_cast<unsigned>(permissoes) & 07777)) return false;
  if (platform::CopiaConteudo(origem, novo)) return false;
  PontoFalha(PassoInstalacao::SincronizaNovo);
  if (novo.Sincroniza()) return false;
  PontoFalha(PassoInstalacao::RenomeiaNovo);
  return !novo.Conclui();
}

// `para` becomes a second name of `de` (a hard link), or a flushed copy when the two folders are
// on different filesystems; `de` stays in place.
bool PreservaComo(const std::string& de, const std::string& para) {
  std::error_code ec;
  fs::remove(para, ec);
  fs::create_hard_link(de, para, ec);
  if (!ec) {
    platform::SincronizaPasta(Pasta(para));
    return true;
  }
  std::error_code ec2;
  const fs::perms p = fs::status(de, ec2).permissions();
  return !ec2 && CopiaAtomica(de, para, p);
}

}  // namespace

bool TDataArquivo::SubstituiExecutavel(const LogBlock& log, const std::string& E, const std::string& D,
                                       const std::string& antigo) {
  // A run stopped after the exchange but before the download was deleted: the file in place is
  // already the new one, and N.old keeps the previous executable.
  if (ExisteArquivo(E) && ExisteArquivo(D)) {
    const std::string hash = Sha256HexArquivo(D);
    if (!hash.empty() && hash == Sha256HexArquivo(E)) {
      Apaga(D);
      Apaga(TrocaExtensao(D, ".zip"));
      return true;
    }
  }
  // 1. The previous N.old goes.
  PontoFalha(PassoInstalacao::ApagaAnterior);
  Apaga(antigo);
  // 2. The executable in use is kept as N.old; it stays in place until the new one replaces it.
  const bool haviaExecucao = ExisteArquivo(E);
  if (haviaExecucao) PontoFalha(PassoInstalacao::PreservaAnterior);
  if (haviaExecucao && !PreservaComo(E, antigo)) {
    log.aviso("Não foi possível preservar o executável anterior");
    return ExisteArquivo(E);
  }
  // 3. The new file takes the executable's place in one rename; the archive then goes.
  if (ExisteArquivo(D)) {
    std::error_code ec;
    fs::perms p = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                  fs::perms::others_exec;
    if (haviaExecucao) {
      // The mode of the executable in use, never writable by others.
      const fs::perms atual = fs::status(E, ec).permissions();
      if (!ec) p = atual & ~(fs::perms::group_write | fs::perms::others_write | fs::perms::set_uid | fs::perms::set_gid);
    }
    if (CopiaAtomica(D, E, p)) {
      PontoFalha(PassoInstalacao::ApagaBaixado);
      Apaga(D);
      Apaga(TrocaExtensao(D, ".zip"));
    } else {
      // The executable in use never left its place: as if moved back.
      log.aviso("Não foi possível mover o arquivo baixado para a pasta de execução");
      if (haviaExecucao) Apaga(antigo);
    }
  } else if (haviaExecucao) {
    // Nothing to put in place: the executable stays where it was, as if moved back.
    Apaga(antigo);
  }
  // 4. Without an executable in place, the previous one goes back.
  if (!ExisteArquivo(E) && ExisteArquivo(antigo)) {
    std::error_code ec;
    const fs::perms p = fs::status(antigo, ec).permissions();
    PontoFalha(PassoInstalacao::RestauraAnterior);
    if (CopiaAtomica(antigo, E, p)) Apaga(antigo);
  }
  return ExisteArquivo(E);
}

bool TDataArquivo::ComandoExecutaInstalacaoArquivo(const std::string& FArquivo, const std::string& FVersao,
                                                   bool& FFinalizar) {
  LogBlock log("DataArquivo.ComandoExecutaInstalacaoArquivo");
  return log.guard([&] {
    log.valor("FArquivo", FArquivo);
    log.valor("FVersao", FVersao);
    log.valor("FFinalizar", SimNao(FFinalizar));
    log.passo("Verifica", "Dados arquivo");
    std::string arquivo = NomeArquivo(FArquivo);
    log.valor("Arquivo", arquivo);
    if (!ArquivoDaInstalacao(arquivo)) {
      log.aviso("Arquivo não pertence à instalação do sistema");
      return false;
    }
    const std::string pastaExec = PastaExec(), pastaDownload = PastaExecTempDownload();

    log.passo("Verifica", "Extração de arquivo ZIP");
    if (Extensao(arquivo) == ".zip") {
      const std::string zip = pastaDownload + arquivo;
      const std::string exe = TrocaExtensao(zip, ".exe");
      const std::string oldExe = TrocaExtensao(zip, "old.exe");
      const std::string nomeExe = TrocaExtensao(arquivo, ".exe");
      log.valor("Arquivo de extração", zip);
      if (ExisteArquivo(exe)) {
        log.linha("-Renomeia arquivo anterior " + kAspas + "exe" + kAspas + " para " + kAspas + "old.exe" + kAspas +
                  ";");
        PontoFalha(PassoInstalacao::RenomeiaExtraidoAnterior);
        if (!RenomeiaSemSobrescrever(exe, oldExe)) {
          log.linha("-Não foi possível renomear o arquivo de execução baixado anteriormente;");
          return false;
        }
      }
      log.linha("-Extrai conteudo do arquivo " + kAspas + "zip" + kAspas + ";");
      PontoFalha(PassoInstalacao::ExtraiZip);
      // Whatever occupies the executable's name (a folder left by a hostile archive, a link) goes.
      if (RemoveBloqueio(log, exe)) return false;
      // Only the announced executable leaves the archive, within the limits of a download.
      TOpcoesExtracaoZip opcoes;
      opcoes.LimiteBytes = LimiteExtracaoBytes();
      opcoes.RazaoMaxima = kRazaoMaximaExtracao;
      opcoes.Somente = {nomeExe};
      if (!CriaPastaDownload() || !ExtraiZip(zip, pastaDownload, opcoes)) {
        log.linha("-Não foi possível extrair o arquivo baixado;");
        return false;
      }
      log.passo("Verifica", "Versao do arquivo extraido com versao do arquivo anterior");
      PontoFalha(PassoInstalacao::DescartaExtraido);
      if (VersaoInteira(DigitosVersao(exe)) < VersaoInteira(DigitosVersao(oldExe))) {
        log.linha("-Deleta arquivo " + kAspas + "exe" + kAspas + " extraído;");
        Apaga(exe);
        log.linha("-Renomeia arquivo anterior " + kAspas + "old.exe" + kAspas + " para " + kAspas + "exe" + kAspas +
                  ";");
        RenomeiaSemSobrescrever(oldExe, exe);
      } else {
        log.linha("-Deleta arquivo " + kAspas + "old.exe" + kAspas + ";");
        Apaga(oldExe);
      }
      const std::string extraida = DigitosVersao(exe), instalada = VersaoExecucao(nomeExe);
      log.valor("Versão arquivo extraído", extraida);
      log.valor("Versão arquivo execucao", instalada);
      if (VersaoInteira(instalada) < VersaoInteira(extraida)) {
        log.linha("-Versão do arquivo " + kAspas + "exe" + kAspas +
                  " extraído é superior à instalada atualmente. Seguir com instalação;");
        arquivo = nomeExe;
      } else {
        log.linha("-Versão do arquivo " + kAspas + "exe" + kAspas + " extraído é inferior à instalada atualmente;");
        log.linha("-Deleta arquivo " + kAspas + "exe" + kAspas + " extraído;");
        Apaga(exe);
      }
    }

    log.passo("Verifica", "Instalação do arquivo EXE");
    if (Extensao(arquivo) != ".exe") {
      log.ok();
      return true;
    }
    log.valor("Diretório de execução", pastaExec);

    if (ArquivoEmExecucaoProprio(arquivo)) {
      // The service cannot replace its own executable: the installer does it.
      log.passo("Executa", "vInstall");
      const std::string instalador = CaminhoInstalador();
      if (ExecutavelEstaAberto(instalador) || EmExecucao("vInstall.exe")) {
        log.linha("-vInstall já em execução;");
        return false;
      }
      // Started detached: it outlives this service and never becomes its zombie.
      platform::TComandoProcesso comando;
      comando.Argumentos = {instalador, "-2"};
      comando.Pasta = pastaExec;
      const platform::TResultadoProcesso r = platform::IniciaDesacoplado(comando);
      if (!r.Iniciado) {
        log.aviso("Não foi possível iniciar o instalador " + instalador + ": " + r.Erro);
        return false;
      }
      Wait(Esperas.Instalador);
      FFinalizar = true;
      return true;
    }

    log.passo("Verifica", "Fechamento do arquivo à ser substituído");
    for (int tentativa = 1; tentativa <= 4; ++tentativa) {
      if (!EmExecucao(arquivo)) break;
      log.linha("-Executável à ser substituído está aberto. Tentativa(s) de fechamento = " +
                std::to_string(tentativa) + ";");
      SolicitaFechamentoExecutavel(arquivo);
      Wait(Esperas.Fechamento);
    }
    log.passo("Executa", "Substituição do arquivo");
    if (EmExecucao(arquivo)) {
      log.linha("-Não foi possível fechar o executável à ser substituído;");
      return false;
    }

    const std::string E = pastaExec + arquivo, D = pastaDownload + arquivo;
    log.valor("Executável em execução", "'" + E + "'");
    log.valor("Executável baixado", "'" + D + "'");
    if (SubstituiExecutavel(log, E, D, pastaDownload + TrocaExtensao(arquivo, ".old"))) {
      log.ok();
      return true;
    }
    log.linha("-Arquivo não instalado;");
    return false;
  });
}

}  // namespace tolvik
