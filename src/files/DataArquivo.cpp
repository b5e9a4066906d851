// TDataArquivo: the update check against the central web API, the version register and the
// verification of pending installations; the helpers shared by the module's parts.
#include "files/DataArquivo.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "data/Sql.h"
#include "files/DataArquivoInterno.h"
#include "host/Execucao.h"
#include "host/Configuracao.h"
#include "host/Log.h"
#include "host/Pastas.h"
#include "host/Utilitarios.h"
#include "host/Texto.h"
#include "host/VersaoPE.h"
#include "platform/Arquivos.h"
#include "platform/Executavel.h"
#include "tasks/DataTarefa.h"
#include "web/ApiWeb.h"
#include "web/DataClientTolvikID.h"
#include "web/Http.h"

namespace tolvik {
namespace arquivo {

namespace fs = std::filesystem;

// Returns the text after the last slash or backslash, so a path that ends in a separator gives an
// empty name.
std::string NomeArquivo(const std::string& caminho) {
  const auto p = caminho.find_last_of("/\\");
  return p == std::string::npos ? caminho : caminho.substr(p + 1);
}

// The extension comes from the bare name only and includes the dot. "a/b.c/d" gives "" because its
// dot is in a folder, and "x.tar.zip" gives ".zip".
std::string Extensao(const std::string& nome) {
  const std::string n = NomeArquivo(nome);
  const auto p = n.rfind('.');
  return p == std::string::npos ? "" : n.substr(p);
}

// The extension is removed by length from the full text, so folder parts stay as they are.
std::string SemExtensao(const std::string& nome) {
  const std::string ext = Extensao(nome);
  return nome.substr(0, nome.size() - ext.size());
}

std::string TrocaExtensao(const std::string& nome, const std::string& ext) { return SemExtensao(nome) + ext; }

// Rejects empty names, "." and "..", control characters, DEL and both separators, so a name joined
// to a folder denotes an entry directly inside it.
bool NomeSimples(const std::string& nome) {
  if (nome.empty() || nome == "." || nome == "..") return false;
  for (unsigned char c : nome)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  return true;
}

// The comparison is exact and case-sensitive against FExecList.
bool ArquivoDaLista(const std::string& nome) {
  for (const char* n : FExecList)
    if (nome == n) return true;
  return false;
}

// Names are compared without their extensions. With app.exe listed, app.zip (or any other app.*)
// is accepted.
bool ArquivoDaInstalacao(const std::string& nome) {
  if (!NomeSimples(nome)) return false;
  const std::string raiz = SemExtensao(nome);
  for (const char* n : FExecList)
    if (raiz == SemExtensao(n)) return true;
  return false;
}

std::string DigitosVersao(const std::string& caminho) { return VersaoExe(caminho, true); }

// Accepts only 1 to 10 decimal digits after trimming, accumulated in 64 bits. Anything else, or a
// value above INT32_MAX, gives 0: "4294967296" gives 0.
std::int32_t VersaoInteira(const std::string& digitos) {
  const std::string s = Apara(digitos);
  if (s.empty() || s.size() > 10) return 0;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v > std::numeric_limits<std::int32_t>::max() ? 0 : static_cast<std::int32_t>(v);
}

// Uses the same digits-only rule as VersaoInteira but has no length limit, because a double holds
// the result.
double VersaoReal(const std::string& digitos) {
  const std::string s = Apara(digitos);
  if (s.empty()) return 0;
  double v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool ExistePasta(const std::string& caminho) {
  std::error_code ec;
  return !caminho.empty() && fs::is_directory(caminho, ec);
}

// Success is judged by the folder existing afterwards, so an existing folder also counts.
bool CriaPasta(const std::string& caminho) {
  std::error_code ec;
  fs::create_directories(caminho, ec);
  return ExistePasta(caminho);
}

// Success means nothing is left at the path, not even a link, since symlink_status does not follow
// links. A path that was already missing also counts as success.
bool Apaga(const std::string& caminho) {
  std::error_code ec;
  fs::remove(caminho, ec);
  return !fs::exists(fs::symlink_status(caminho, ec));
}

// Refuses when anything occupies the target, a dangling link included.
bool RenomeiaSemSobrescrever(const std::string& de, const std::string& para) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(para, ec))) return false;
  fs::rename(de, para, ec);
  return !ec;
}

// The mode is decided only by the extension: .exe gets 0755, everything else 0644.
unsigned ModoFixo(const std::string& nome) { return Extensao(nome) == ".exe" ? 0755 : 0644; }

// Abre, CopiaConteudo and Conclui each report failure through a truthy result. Any failure at any
// step makes the copy return false.
bool Copia(const std::string& de, const std::string& para, bool FSobrescrever, bool FSegueLinkOrigem) {
  std::error_code ec;
  if (!FSobrescrever && fs::exists(fs::symlink_status(para, ec))) return false;
  platform::DescritorArquivo origem = platform::AbreParaLeitura(de, ec, nullptr, FSegueLinkOrigem);
  if (ec) return false;
  // The copy takes the destination's place in one step: whatever was planted there (a link
  // included) is replaced, never written through; its mode is fixed whatever the source's.
  platform::SubstituicaoAtomica novo;
  if (novo.Abre(para, ModoFixo(para))) return false;
  if (platform::CopiaConteudo(origem, novo)) return false;
  return !novo.Conclui();
}

// Requires exactly 64 hexadecimal digits, in either case; the caller lowercases the hash before
// storing it.
bool HashValido(const std::string& hash) {
  if (hash.size() != 64) return false;
  for (unsigned char c : hash)
    if (!std::isxdigit(c)) return false;
  return true;
}

bool EnderecoHttp(const std::string& url) {
  const std::string m = Minusculas(url.substr(0, 8));
  std::size_t inicio = 0;
  if (m.rfind("http://", 0) == 0) inicio = 7;
  else if (m.rfind("https://", 0) == 0) inicio = 8;
  else return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  const auto fimHost = url.find_first_of("/?#", inicio);
  return (fimHost == std::string::npos ? url.size() : fimHost) > inicio;
}

// Makes sure the base address ends in a slash, so file names can be appended directly.
std::string UrlDownloadPadrao() {
  std::string url = Apara(ValorConfig(chWebUrlDownload));
  if (url.back() != '/') url += '/';
  return url;
}

std::string PastaRedeModelo() {
  return Apara(ValorConfig(chPastaRede));
}

// Reads the configured megabytes and uses the default when the value is zero or negative. The
// shift converts to bytes: 50 gives 52428800.
std::int64_t LimiteDownloadBytes() {
  std::int64_t mb = InteiroConfig(chWebLimiteDownloadMB);
  if (mb <= 0) mb = InteiroPadraoConfig(chWebLimiteDownloadMB);
  return mb << 20;
}

// The download limit is scaled by kFatorExtracao and truncated to an unsigned byte count.
std::uint64_t LimiteExtracaoBytes() { return static_cast<std::uint64_t>(LimiteDownloadBytes() * kFatorExtracao); }

// An empty or blank parameter falls back to the executable folder plus the key's default.
std::string CaminhoInstalador() {
  std::string caminho = Apara(ParametroConfig(chInstalador));
  return caminho.empty() ? PastaExec() + std::string(ChaveConfig(chInstalador).Padrao) : caminho;
}

bool CriaPastaDownload() {
  // Temp/ and Temp/Download/ belong to the service alone: 0700, never a link.
  const std::string temp = PastaExec() + "Temp";
  // The parent folder is created first. The result is true only when both calls report no error.
  return !platform::CriaPastaPrivada(temp, 0700) && !platform::CriaPastaPrivada(temp + "/Download", 0700);
}

bool PreparaPastaDestino(const LogBlock& log, const std::string& destino) {
  log.passo("Verifica", "Diretório de destino");
  log.valor("Diretório de destino", destino);
  // Only the download folder goes through the private creation; any other destination uses
  // CriaPasta.
  if (destino == PastaExecTempDownload() ? CriaPastaDownload() : CriaPasta(destino)) return true;
  log.linha("-Não foi possível criar o diretório de destino;");
  return false;
}

// Keeps a single previous archive. An existing .zip.old is deleted first so the rename has a free
// target; a missing .zip is not an error.
bool RotacionaZip(const LogBlock& log, const std::string& FArquivo) {
  log.passo("Verifica", "Arquivo zip.old");
  const std::string zip = PastaExecTempDownload() + TrocaExtensao(FArquivo, ".zip");
  if (!ExisteArquivo(zip)) return true;
  log.valor("Backup download anterior", zip);
  Apaga(zip + ".old");
  std::error_code ec;
  fs::rename(zip, zip + ".old", ec);
  if (ec) {
    log.linha("-Não foi possível mover o arquivo de execução para o diretório de download;");
    return false;
  }
  return true;
}

}  // namespace arquivo

using namespace arquivo;

TDataArquivo::TDataArquivo() : TDataModuloBase("DataArquivo", FormaErro::Traco) {}

TDataArquivo::~TDataArquivo() = default;

namespace {

// Prepares an auxiliary module with the four connections of `origem`.
bool PreparaComConexoes(TDataModuloBase& modulo, TDataModuloBase& origem) {
  return modulo.PreparaModulo(origem.Conexoes());
}

}  // namespace

bool TDataArquivo::RegistraAgendamentoArquivo(TComando FComando, const std::string& FArquivo,
                                              const std::string& FSegundo, const std::string& FValorSegundo,
                                              const std::string& FHash) {
  // The task module lives only for this call and shares this module's connections.
  auto tarefa = std::make_unique<TDataTarefa>();
  PreparaComConexoes(*tarefa, *this);
  std::int32_t id = 0;
  // All or nothing: the entry is registered as already executed, so no execution run takes it
  // while its parameters are written; one statement then releases it. An entry whose parameters
  // could not all be stored is removed (and, should that fail too, is never run).
  if (!tarefa->RegistraAgendamento(id, DataBase().Equipamento().IdEquipamento, ttaArquivo, tagUnico, FComando,
                                   DataHoraZero, Agora()))
    return false;
  // The second parameter's name is the caller's; for a download it is "URL".
  bool completo = tarefa->RegistraAgendamentoParametroString(id, "ARQUIVO", FArquivo) &&
                  tarefa->RegistraAgendamentoParametroString(id, FSegundo, FValorSegundo);
  // A download entry always names the announced hash (empty when none was announced).
  if (completo && FComando == cmdArquivoBaixar)
    completo = tarefa->RegistraAgendamentoParametroString(id, "SHA256", FHash);
  // Clearing EXECUCAO makes the entry available to execution runs. It happens only when every
  // parameter was stored.
  if (completo)
    completo = DataBase().ExecutaAux("UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = NULL WHERE ID_AGENDAMENTO = " +
                                     SqlInt(id) + "; ");
  if (completo) return true;
  // The parameters are deleted before the entry. Neither delete is checked, and false is returned
  // either way.
  AdicionaLog("=Agendamento incompleto removido: " + std::to_string(id) + ";");
  DataBase().ExecutaAux("DELETE FROM TAREFA_AGENDAMENTO_PARAMETRO WHERE ID_AGENDAMENTO = " + SqlInt(id) + "; ");
  DataBase().ExecutaAux("DELETE FROM TAREFA_AGENDAMENTO WHERE ID_AGENDAMENTO = " + SqlInt(id) + "; ");
  return false;
}

bool TDataArquivo::ComandoVerificaAtualizacaoArquivo(const std::string& FArquivo, const std::string& FVersao) {
  LogBlock log("DataArquivo.ComandoVerificaAtualizacaoArquivo");
  return log.guard([&] {
    log.valor("FArquivo", FArquivo);
    log.valor("FVersao", FVersao);
    if (!Preparado()) throw std::runtime_error("Módulo não preparado");

    log.passo("Prepara", "Conteudo (Arquivo)");
    web::TConteudoAtualizaSistema pedido;
    pedido.FArquivo = FArquivo;
    // The request carries only the file name, sent as encrypted content.
    const std::string conteudo = web::ConteudoCriptografado(pedido);

    log.passo("Executa", "Envio de comando");
    std::string resposta;
    bool enviado = false;
    {
      // The client exists only for the send, within this block.
      auto cliente = std::make_unique<web::TDataClientTolvikID>();
      PreparaComConexoes(*cliente, *this);
      enviado = cliente->EnviaComando(web::TApiWeb::cmdAtualizaSistema, conteudo, resposta);
    }
    if (!enviado) {
      log.linha("-Comando não enviado;");
      return false;
    }

    log.passo("Verifica", "Objeto resposta");
    web::TConteudoResposta objeto;
    // The reply is unwrapped twice: first the outer response object, then its content as an update
    // record.
    objeto.AsJson(resposta);
    log.passo("Verifica", "Conteudo do objeto resposta");
    web::TConteudoAtualizaSistema atual;
    atual.AsJson(objeto.Conteudo());
    log.passo("Verifica", "Dados do conteudo recebido");
    log.valor("Arquivo", atual.FArquivo);
    log.valor("Versão retornada", atual.FVersao);
    if (Apara(atual.FArquivo).empty()) {
      log.linha("-Nenhum nome de arquivo retornado para atualização;");
      return false;
    }
    // Only the installation's own executables, as bare names, are ever fetched.
    if (!ArquivoDaLista(atual.FArquivo)) {
      log.aviso("Arquivo retornado não pertence à instalação do sistema. Atualização recusada");
      return false;
    }

    log.passo("Verifica", "Agendamento de download do arquivo via URL recebida");
    const std::string digitosLocal = VersaoExecucao(FArquivo);
    // Versions are compared as integers of their digit strings. An announced version that does not
    // parse gives 0, so it never schedules a download.
    if (VersaoInteira(digitosLocal) >= VersaoInteira(atual.FVersao)) {
      log.linha("-Arquivo já atualizado;");
    } else {
      log.linha("-Agendar download;");
      log.linha("-Execução = " + PastaExec() + FArquivo + " | " + digitosLocal + ";");
      log.linha("-Atual = " + atual.FArquivo + " | " + atual.FVersao + ";");
      // An empty URL passes and is stored empty; a non-empty one must be http or https.
      if (!Apara(atual.FURL).empty() && !EnderecoHttp(atual.FURL)) {
        log.aviso("Endereço de download recusado (somente http ou https): " + web::UrlSemCredenciais(atual.FURL));
        return false;
      }
      // Credentials in the address are never stored (the entry's parameters reach the log).
      std::string url = Apara(atual.FURL);
      if (const std::string semCredenciais = web::UrlRemoveCredenciais(url); semCredenciais != url) {
        log.aviso("Credenciais removidas do endereço de download");
        url = semCredenciais;
      }
      if (!atual.FHashSHA256.empty() && !HashValido(atual.FHashSHA256)) {
        log.aviso("Hash SHA-256 recebido inválido. Atualização recusada");
        return false;
      }
      // The hash is stored in lowercase, and as empty text when none was announced.
      if (!RegistraAgendamentoArquivo(cmdArquivoBaixar, atual.FArquivo, "URL", url,
                                      Minusculas(atual.FHashSHA256)))
        return false;
    }

    log.passo("Registra", "Execução");
    // The run marker, a prefix plus a compact timestamp, is written whether or not a download was
    // scheduled. Its result is not checked.
    DataBase().ExecutaAux("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES (" +
                          QuotedStr("EXECATUALIZACAOARQUIVOS" + DataCompacta(Agora())) + "); ");
    log.ok();
    return true;
  });
}

bool TDataArquivo::ComandoVerificaInstalacaoArquivos() {
  LogBlock log("DataArquivo.ComandoVerificaInstalacaoArquivos");
  return log.guard([&] {
    if (!Preparado()) throw std::runtime_error("Módulo não preparado");
    const std::string pastaExec = PastaExec(), pastaDownload = PastaExecTempDownload();

    log.passo("Verifica", "Extração arquivo(s) .zip");
    std::vector<std::string> extracoes;
    // Pass one extracts every listed executable that has a .zip in the download folder. It runs
    // before pass two reads versions from that folder.
    for (const std::string arquivo : FExecList) {
      log.valor("Arquivo", arquivo);
      const std::string zip = TrocaExtensao(arquivo, ".zip");
      if (ExisteArquivo(pastaDownload + zip)) {
        extracoes.push_back(zip);
        log.linha("-" + arquivo + " adicionado à lista de extrações;");
      }
    }
    if (!extracoes.empty()) {
      log.linha("-Executa extrações necessárias;");
      for (const auto& zip : extracoes) {
        bool finalizar = false;
        // The finalizar flag and the result are ignored here. Each run is followed by the
        // configured pause.
        ComandoExecutaInstalacaoArquivo(zip, "", finalizar);
        Wait(Esperas.EntreInstalacoes);
      }
    }

    log.passo("Verifica", "Instalação arquivo(s) .exe");
    std::vector<std::pair<std::string, std::string>> instalacoes;
    for (const std::string arquivo : FExecList) {
      log.valor("Arquivo", arquivo);
      const std::string execucao = VersaoExecucao(arquivo);
      const std::string download = DigitosVersao(pastaDownload + arquivo);
      std::string registro;
      if (DataBase().ConsultaAux("SELECT VERSAO FROM SISTEMA_ARQUIVOS WHERE ARQUIVO LIKE " + QuotedStr(arquivo) +
                                 ";") &&
          !DataBase().qryAux.IsEmpty()) {
        // The registered version is reduced to its digits, so it compares like the other two
        // versions.
        registro = SoDigitos(DataBase().qryAux.AsString("VERSAO"));
      }
      log.valor("Versão execução", execucao);
      log.valor("Versão download", download);
      log.valor("Versão registro", registro);
      // Digit strings are read as doubles, and unparsable text counts as 0.
      const double vExecucao = VersaoReal(execucao), vDownload = VersaoReal(download),
                   vRegistro = VersaoReal(registro);
      // Only a newer download is installed. A server installs it at once; other equipment waits
      // until the registered version equals the download's. For example, download 1240, running
      // 1234 and register 1234 waits.
      if (vDownload > vExecucao && (DataBase().Equipamento().Servidor || vRegistro == vDownload)) {
        instalacoes.emplace_back(arquivo, download);
        log.linha("-Adicionado à lista de instalações necessárias;");
      }
    }
    if (!instalacoes.empty()) {
      log.linha("-Executa instalações necessárias;");
      // The running executable's own file last: its installation hands over to the installer.
      for (int proprio = 0; proprio < 2; ++proprio)
        for (const auto& [arquivo, versao] : instalacoes) {
          // The first round takes the files other than the running one; the second round takes
          // only the running one.
          if (ArquivoEmExecucaoProprio(arquivo) != (proprio == 1)) continue;
          bool finalizar = false;
          ComandoExecutaInstalacaoArquivo(arquivo, versao, finalizar);
          Wait(Esperas.EntreInstalacoes);
        }
    }
    log.ok();
    return true;
  });
}

bool TDataArquivo::ComandoExecutaRegistroArquivo(const std::string& FArquivo, const std::string& FVersao,
                                                 TDateTime FDataHora) {
  LogBlock log("DataArquivo.ComandoExecutaRegistroArquivo");
  return log.guard([&] {
    log.valor("FArquivo", FArquivo);
    log.valor("FVersao", FVersao);
    TDateTime dataHora = FDataHora;
    // An empty date-time is replaced by the current time.
    if (DataHoraVazia(dataHora)) {
      log.linha("-FDataHora = 0;");
      dataHora = Agora();
    }
    log.valor("FDataHora", FormataDataHora("dd/MM/yyyy hh:nn:ss", dataHora));
    if (!Preparado()) throw std::runtime_error("Módulo não preparado");

    log.passo("Executa", "Registro de execução");
    // The execution marker is written before, and independently of, the file update.
    DataBase().ExecutaAux("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES (" +
                          QuotedStr("EXECINSTALACAOARQUIVOS" + DataCompacta(Agora())) + "); ");

    log.passo("Registra", "Arquivo");
    // Two separate upserts keyed on ARQUIVO write the version first and then the date-time. If the
    // second fails, the new version stays written.
    if (!DataBase().ExecutaAux("UPDATE OR INSERT INTO SISTEMA_ARQUIVOS (ARQUIVO,VERSAO) VALUES (" +
                               QuotedStr(FArquivo) + "," + QuotedStr(FVersao) + ") MATCHING (ARQUIVO); ")) {
      log.linha("-Não foi possível registrar a versão do arquivo;");
      return false;
    }
    if (!DataBase().ExecutaAux("UPDATE OR INSERT INTO SISTEMA_ARQUIVOS (ARQUIVO,DATAHORA) VALUES (" +
                               QuotedStr(FArquivo) + ",TIMESTAMP " +
                               QuotedStr(FormataDataHora("dd.MM.yyyy hh:nn:ss", dataHora)) +
                               ") MATCHING (ARQUIVO); ")) {
      log.linha("-Não foi possível registrar a data/hora do arquivo;");
      return false;
    }
    log.linha("-DataArquivo.ComandoExecutaRegistroArquivo - OK;");
    return true;
  });
}

}  // namespace tolvik
