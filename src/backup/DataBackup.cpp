// The backup run (the service manager's backup or a raw copy, archive, record, follow-ups) and the
// mail, cloud and copy commands that follow it. Restores are in DataBackupRestauracao.cpp.
#include "backup/DataBackup.h"


#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "backup/DataBackupInterno.h"
#include "backup/DataClientTolvikDW.h"
#include "backup/ZipBackup.h"
#include "data/Firebird.h"
#include "data/ServicoFirebird.h"
#include "data/Sql.h"
#include "host/ArquivosProduzidos.h"
#include "host/Configuracao.h"
#include "host/Log.h"
#include "host/Pastas.h"
#include "host/TextoBasico.h"
#include "host/Utilitarios.h"
#include "messaging/DataEmail.h"
#include "platform/Arquivos.h"
#include "platform/ProcessoFilho.h"
#include "tasks/DataTarefa.h"

namespace tolvik {

namespace fs = std::filesystem;

namespace {
// The value AvisaGbakExecIgnorado compares a configured BackupGbakExec against; it is also the
// default when that parameter is absent, so an unset parameter never draws the warning.
const char* const kGbakExecPadrao = "/usr/bin/gbak";
}  // namespace

namespace backup {

// Accepts a name only when it is non-empty and has no '/', '\\', NUL or ".." anywhere, so "DADOS"
// passes while "a..b" is refused as well as "../x".
bool NomeSeguro(const std::string& FNome) {
  return !FNome.empty() && FNome.find('/') == std::string::npos && FNome.find('\\') == std::string::npos &&
         FNome.find("..") == std::string::npos && FNome.find('\0') == std::string::npos;
}

// Refuses only a path with a ".." component or a NUL; absolute paths pass, and "/mnt/x..y" passes
// because its component is "x..y", while "/mnt/x/../y" is refused.
bool CaminhoSeguro(const std::string& FCaminho) {
  for (const auto& parte : fs::path(FCaminho))
    if (parte == "..") return false;
  return FCaminho.find('\0') == std::string::npos;
}

bool ArquivoRegularSemLink(const std::string& FCaminho) {
  std::error_code ec;
  // symlink_status does not follow the last component, so a link to a regular file reports symlink
  // and gives false; a missing path or an error also gives false.
  return fs::symlink_status(FCaminho, ec).type() == fs::file_type::regular;
}

// Gate before mailing or copying a recorded path: it must be a regular file itself, not a link,
// and one ArquivoProduzido recognises; each refusal logs its own reason.
bool ArquivoDoBackup(const LogBlock& log, const std::string& FCaminho) {
  if (!ArquivoRegularSemLink(FCaminho)) {
    log.linha("-Arquivo " + FCaminho + " não encontrado;");
    return false;
  }
  if (!ArquivoProduzido(FCaminho)) {
    log.linha("-Arquivo " + FCaminho + " não foi gerado por um backup deste computador;");
    return false;
  }
  return true;
}

// Publishes a copy under FDestino only if no entry of that name exists. It writes to a hidden
// sibling ".<name>.copia", sets mode 0600 and flushes it, then gives it the final name. On any
// failure FErro holds the reason and the temporary is removed.
bool CopiaSemSobrescrever(const std::string& FOrigem, const std::string& FDestino, std::string& FErro) {
  const fs::path destino(FDestino);
  const fs::path temporario = destino.parent_path() / ("." + destino.filename().string() + ".copia");
  std::error_code ec;
  // symlink_status makes a dangling link at the destination count as existing too, so it is
  // refused rather than written through.
  if (fs::exists(fs::symlink_status(destino, ec))) {
    FErro = "destino já existente";
    return false;
  }
  // A temporary left by an earlier failed call is cleared first; overwrite_existing also covers it
  // if the removal failed.
  fs::remove(temporario, ec);
  if (!fs::copy_file(FOrigem, temporario, fs::copy_options::overwrite_existing, ec)) {
    FErro = ec.message();
    fs::remove(temporario, ec);
    return false;
  }
  // The mode is set and the data flushed before the file gets its final name, so the name never
  // points at a partly written or more open file; errors of these two steps are not checked.
  platform::DefineModo(temporario.string(), 0600);
  {
    std::error_code e2;
    auto fd = platform::AbreParaLeitura(temporario.string(), e2);
    if (fd) fd.Sincroniza();
  }
  // A hard link gives the complete copy its name only when no file of that name exists.
  fs::create_hard_link(temporario, destino, ec);
  if (ec) {
    // The link error is kept because ec is reused by the symlink_status check below.
    const std::error_code erroLink = ec;
    // Either the destination appeared meanwhile or the link failed because it exists: the copy is
    // dropped and reported as existing, never renamed over it.
    if (fs::exists(fs::symlink_status(destino, ec)) || erroLink == std::errc::file_exists) {
      fs::remove(temporario, ec);
      FErro = "destino já existente";
      return false;
    }
    fs::rename(temporario, destino, ec);  // filesystems without hard links
    if (ec) {
      FErro = ec.message();
      fs::remove(temporario, ec);
      return false;
    }
  } else {
    // After a successful link the temporary is a second name of the destination file, so removing
    // it leaves the copy in place.
    fs::remove(temporario, ec);
  }
  // The parent folder is flushed so the new entry itself persists.
  platform::SincronizaPasta(destino.parent_path().string());
  return true;
}

std::string ValidarEmail(const std::string& FEmail) {
  const auto arroba = FEmail.find('@');
  if (FEmail.empty()) return "Email não informado";
  if (arroba == std::string::npos || FEmail.find('@', arroba + 1) != std::string::npos) return "Email inválido";
  const std::string local = FEmail.substr(0, arroba), dominio = FEmail.substr(arroba + 1);
  if (local.empty() || dominio.size() < 3 || dominio.find('.') == std::string::npos || dominio.front() == '.' ||
      dominio.back() == '.' || dominio.find("..") != std::string::npos)
    return "Email inválido";
  for (unsigned char c : FEmail)
    if (c <= ' ' || c == '<' || c == '>' || c == '(' || c == ')' || c == ',' || c == ';' || c == ':' || c == '"' ||
        c == '[' || c == ']' || c == '\\')
      return "Email inválido";
  return {};
}

namespace {
// Kill-test state: the step to stop at (0 disables it), which occurrence of that step stops, and
// how many times it has been reached.
int g_passoFalha = 0;
int g_vezFalha = 1;
int g_vezesAlcancado = 0;
}  // namespace

// Resets the counter, so occurrences are counted only from this call on.
void DefinePassoFalha(int passo, int vez) {
  g_passoFalha = passo;
  g_vezFalha = vez;
  g_vezesAlcancado = 0;
}

// With DefinePassoFalha(p, 2), the first PontoFalha(p) just counts, the second ends the process
// abruptly, and later calls keep counting without stopping. It simulates a crash at a chosen point
// of a backup.
void PontoFalha(PassoBackup passo) {
  if (g_passoFalha != 0 && g_passoFalha == static_cast<int>(passo) && ++g_vezesAlcancado == g_vezFalha)
    platform::EncerraProcessoAbruptamente();
}

// Makes one folder level from a free text: '/', '\\' and NUL become '-', the result goes through
// Apara, and an empty, "." or ".." result becomes "_". For example, "A/B" gives "A-B".
std::string NomePasta(const std::string& FNome) {
  std::string r;
  for (char c : FNome) r += (c == '/' || c == '\\' || c == '\0') ? '-' : c;
  r = Apara(r);
  if (r.empty() || r == "." || r == "..") r = "_";
  return r;
}

}  // namespace backup

using namespace backup;

// ---------------------------------------------------------------------------------------------
// Connection strings and database checks

bool BancoComServidor(const std::string& FBanco) { return !fb::SeparaServidor(FBanco).servidor.empty(); }

// The path part of a connection string as fb::SeparaServidor splits it; used to retry or copy the
// file on this computer.
std::string CaminhoLocalBanco(const std::string& FBanco) { return fb::SeparaServidor(FBanco).caminho; }

// Counts user tables (system flag 0 or null) of a database opened with its own attachment; an
// empty user means SYSDBA. Connection errors propagate to the caller, and a missing row gives 0.
std::int64_t ContaTabelasBanco(const std::string& FArquivoFDB, const std::string& FUsuario,
                               const std::string& FSenha) {
  fb::ParametrosConexao p;
  p.banco = FArquivoFDB;
  p.usuario = FUsuario.empty() ? "SYSDBA" : FUsuario;
  p.senha = FSenha;
  fb::Atachamento att = fb::Atachamento::Abre(p);
  auto v = att.UmValor("SELECT COUNT(*) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
  const std::int64_t n = v ? v->AsInteger(0) : 0;
  att.Fecha();
  return n;
}

// Counts non-system attachments other than this one; any exception, including a failed open, gives
// -1 instead of a count.
std::int64_t OutrasConexoesBanco(const std::string& FArquivoFDB, const std::string& FUsuario,
                                 const std::string& FSenha) {
  try {
    fb::ParametrosConexao p;
    p.banco = FArquivoFDB;
    p.usuario = FUsuario.empty() ? "SYSDBA" : FUsuario;
    p.senha = FSenha;
    fb::Atachamento att = fb::Atachamento::Abre(p);
    auto v = att.UmValor(
        "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
        "AND COALESCE(MON$SYSTEM_FLAG, 0) = 0");
    const std::int64_t n = v ? v->AsInteger(0) : 0;
    att.Fecha();
    return n;
  } catch (const std::exception&) {
    return -1;  // locked by another engine instance, or not a database
  }
}

// ---------------------------------------------------------------------------------------------

TDataBackup::TDataBackup()
    : TDataModuloBase("DataBackup", FormaErro::Traco),
      TempoLimiteMs(InteiroConfig(chBackupTempoLimiteMinutos) * 60 * 1000),
      VerificaBackup(InteiroConfig(chBackupVerifica) == 1),
      Compactador(ValorConfig(chBackupCompactador)) {
  // The four datasets are registered with the module, and each client dataset reads through its
  // query as provider.
  Registra(QryBackup);
  Registra(CdsBackup);
  Registra(qryConfigBackup);
  Registra(cdsConfigBackup);
  CdsBackup.Provider = &QryBackup;
  cdsConfigBackup.Provider = &qryConfigBackup;
  QryBackup.SQL = "SELECT * FROM SYSTEM_BACKUP";
  // The limit is configured in minutes: 30 gives 30*60*1000 = 1800000 ms. A zero or negative
  // setting falls back to the default number of minutes.
  if (TempoLimiteMs <= 0) TempoLimiteMs = InteiroPadraoConfig(chBackupTempoLimiteMinutos) * 60 * 1000;
}

TDataBackup::~TDataBackup() = default;

// Reads Database, User_Name and Password from the XML or the data connection. With no connection
// Banco stays empty, while an empty user becomes SYSDBA and an empty password becomes
// SenhaPadraoBanco().
TCredencialBanco CredencialBanco(const TDataModuloBase& FModulo, bool FXml) {
  const TConexoes& c = FModulo.Conexoes();
  const TConexao* con = FXml ? static_cast<const TConexao*>(c.XmlDB) : static_cast<const TConexao*>(c.DadosDB);
  TCredencialBanco r;
  if (con) {
    r.Banco = con->Params.Get("Database");
    r.Usuario = con->Params.Get("User_Name");
    r.Senha = con->Params.Get("Password");
  }
  if (r.Usuario.empty()) r.Usuario = "SYSDBA";
  if (r.Senha.empty()) r.Senha = SenhaPadraoBanco();
  return r;
}

// Warns at most once per object through FAvisoGbakExec, and only when the trimmed BackupGbakExec
// differs from the default path, since backups go through the service manager whatever it names.
void TDataBackup::AvisaGbakExecIgnorado(const LogBlock& log) {
  if (FAvisoGbakExec) return;
  FAvisoGbakExec = true;
  const std::string gbak = Apara(DataBase().Parametro("BackupGbakExec", TVariant(kGbakExecPadrao)).AsString());
  if (gbak != kGbakExecPadrao)
    log.aviso("BackupGbakExec = " + gbak +
              " ignorado: backup e restauração pelo gerenciador de serviços do Firebird");
}

namespace {

// What a run of the service manager reports: its verbose lines into the log (at most 200), the
// time limit, and the step of the kill test reached once `acompanhado` holds data.
fb::ExecucaoServico Execucao(const LogBlock& log, std::int64_t limiteMs, const std::string& acompanhado,
                             PassoBackup passo) {
  fb::ExecucaoServico e;
  // log is captured by reference, so the returned execution must not outlive the LogBlock; the
  // line counter lives in this lambda and caps the lines of one run at 200, skipping blank ones.
  e.linha = [&log, linhas = 0](std::string_view linha) mutable {
    const std::string texto = Apara(linha);
    if (texto.empty() || linhas >= 200) return;
    log.linha("-GBak: " + texto + ";");
    ++linhas;
  };
  // The deadline is fixed when the execution is built, counting from now, not from when the
  // service starts.
  e.limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(limiteMs);
  // After each service response, the first time the followed file has any bytes, the kill-test
  // step is reached once; later responses do nothing.
  e.aCadaResposta = [acompanhado, passo, alcancado = false]() mutable {
    if (!alcancado && TamanhoArquivo(acompanhado) > 0) {
      alcancado = true;
      PontoFalha(passo);
    }
  };
  return e;
}

// Runs `acao` on a service manager attachment; failures become the block's lines.
template <typename Acao>
bool RodaServico(const LogBlock& log, const TCredencialBanco& cred, const std::string& servidor,
                 std::int64_t limiteMs, Acao&& acao) {
  // Connects, runs acao and disconnects; true only when none of these throws, and every failure
  // returns false after logging.
  try {
    fb::Servico servico = fb::Servico::Conecta({servidor, cred.Usuario, cred.Senha});
    acao(servico);
    servico.Desconecta();
    return true;
  } catch (const fb::ErroTempoEsgotado&) {
    // Timeout message in whole seconds: 90000 ms prints "90 s".
    log.aviso("GBak interrompido pelo tempo limite de " + std::to_string(limiteMs / 1000) + " s");
  } catch (const std::exception& e) {
    // The service's error, as gbak printed it.
    const std::string texto = e.what();
    std::size_t inicio = 0;
    // At most 20 pieces of the message are examined, blank ones included, and each non-blank one
    // becomes its own log line.
    for (int linhas = 0; inicio < texto.size() && linhas < 20; ++linhas) {
      auto fim = texto.find('\n', inicio);
      if (fim == std::string::npos) fim = texto.size();
      const std::string linha = Apara(std::string_view(texto).substr(inicio, fim - inicio));
      if (!linha.empty()) log.linha("-GBak: " + linha + ";");
      inicio = fim + 1;
    }
    log.aviso("GBak terminou com erro");
  }
  return false;
}

}  // namespace

// Backs a database up into FArquivo, a file this method creates with mode 0600 before the service
// runs. The kill-test step BackupEmCurso fires once the file holds data. The result is false if
// the service failed or closing the file reports an error.
bool TDataBackup::ServicoBackup(const LogBlock& log, const std::string& FBanco, const std::string& FArquivo) {
  std::error_code ec;
  platform::DescritorArquivo arquivo = platform::CriaExclusivo(FArquivo, 0600, ec);
  if (!arquivo) {
    log.aviso("Não foi possível criar " + FArquivo + " (" + ec.message() + ")");
    return false;
  }
  // A connection string with a server part selects the remote branch below; an empty server means
  // the local engine.
  const fb::BancoServico alvo = fb::SeparaServidor(FBanco);
  fb::ExecucaoServico e = Execucao(log, TempoLimiteMs, FArquivo, PassoBackup::BackupEmCurso);
  // The engine of this process writes the file created here, named through its descriptor (it
  // reaches this very file, never a link put in its place), and reports its progress.
  std::string arquivoServico = platform::CaminhoDoDescritor(arquivo.Fd());
  if (!alvo.servidor.empty()) {
    // With a server the path sent to the service is empty and every chunk it streams is written to
    // the descriptor; a failed write throws inside the service call, which RodaServico reports as
    // a GBak error.
    arquivoServico.clear();
    // A server would write the file on its own computer: the backup comes here as a stream.
    e.dados = [&](std::string_view parte) {
      if (const std::error_code erro = platform::EscreveTudo(arquivo.Fd(), parte))
        throw std::runtime_error("Gravação de " + FArquivo + " falhou: " + erro.message());
    };
  }
  const bool ok = RodaServico(log, CredencialBanco(*this, FCredencialXml), alvo.servidor, TempoLimiteMs,
                              [&](fb::Servico& s) { s.Backup(alvo.caminho, arquivoServico, e); });
  // A close error is reported even when the service succeeded, since the data may not all be on
  // disk.
  if (arquivo) {
    if (const std::error_code erro = arquivo.Fecha()) {
      log.aviso("Gravação de " + FArquivo + " falhou: " + erro.message());
      return false;
    }
  }
  return ok;
}

// Restores FArquivoFBK into FBanco, reading the backup through the callback below with an empty
// file name for the service. The kill-test step RestauracaoEmCurso is tied to the size of the
// database file being created.
bool TDataBackup::ServicoRestauracao(const LogBlock& log, const std::string& FArquivoFBK, const std::string& FBanco) {
  const fb::BancoServico alvo = fb::SeparaServidor(FBanco);
  fb::ExecucaoServico e = Execucao(log, TempoLimiteMs, alvo.caminho, PassoBackup::RestauracaoEmCurso);
  // The service reads the backup from here on both roads: a server may be on another computer,
  // and the engine reading a file itself takes a short one for the first of several volumes
  // (it asks the console for the next one and then reports success).
  std::error_code ec;
  platform::DescritorArquivo arquivo = platform::AbreParaLeitura(FArquivoFBK, ec);
  if (!arquivo) {
    log.aviso("Não foi possível abrir " + FArquivoFBK + " (" + ec.message() + ")");
    return false;
  }
  std::uint64_t posicao = 0;
  // Reads sequentially: each call reads at posicao and advances it by the count returned; a
  // negative count throws, ending the restore as a GBak error.
  e.le = [&](char* destino, std::size_t tamanho) -> std::size_t {
    const std::int64_t n = platform::LeParte(arquivo.Fd(), destino, tamanho, posicao);
    if (n < 0) throw std::runtime_error("Leitura de " + FArquivoFBK + " falhou");
    posicao += static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
  };
  return RodaServico(log, CredencialBanco(*this, FCredencialXml), alvo.servidor, TempoLimiteMs,
                     [&](fb::Servico& s) { s.Restaura("", alvo.caminho, e); });
}

// Runs an external tool whose first argument is its program, with that program's folder as working
// folder. The output is captured up to 64 KiB under the backup time limit. Up to 200 non-blank
// output lines are logged, prefixed with FRotulo. True only when the tool started, did not time
// out and exited with code 0.
bool TDataBackup::ExecutaFerramenta(const LogBlock& log, const std::string& FRotulo,
                                    std::vector<std::string> FArgumentos) {
  platform::TComandoProcesso c;
  c.Argumentos = std::move(FArgumentos);
  c.Pasta = fs::path(c.Argumentos.front()).parent_path().string();
  // The password reaches nbackup through its environment, never through argv.
  const TCredencialBanco cred = CredencialBanco(*this, FCredencialXml);
  // User and password go only into the child's environment, so they do not show in the argument
  // list.
  c.Ambiente = {"ISC_USER=" + cred.Usuario, "ISC_PASSWORD=" + cred.Senha};
  c.CapturaSaida = true;
  c.LimiteSaida = 64 * 1024;
  c.TempoLimiteMs = TempoLimiteMs;
  const platform::TResultadoProcesso r = platform::ExecutaProcesso(c);
  if (!r.Iniciado) {
    log.aviso("Não foi possível executar " + c.Argumentos.front() + " (" + r.Erro + ")");
    return false;
  }
  std::size_t inicio = 0;
  int linhas = 0;
  while (inicio < r.Saida.size() && linhas < 200) {
    auto fim = r.Saida.find('\n', inicio);
    if (fim == std::string::npos) fim = r.Saida.size();
    const std::string linha = Apara(std::string_view(r.Saida).substr(inicio, fim - inicio));
    if (!linha.empty()) {
      log.linha("-" + FRotulo + ": " + linha + ";");
      ++linhas;
    }
    inicio = fim + 1;
  }
  if (r.TempoEsgotado) {
    log.aviso(FRotulo + " interrompido pelo tempo limite de " + std::to_string(TempoLimiteMs / 1000) + " s");
    return false;
  }
  if (r.CodigoSaida != 0) {
    log.aviso(FRotulo + " terminou com código " + std::to_string(r.CodigoSaida) +
              (r.Sinal ? " (sinal " + std::to_string(r.Sinal) + ")" : ""));
    return false;
  }
  return true;
}

// Counts user tables over the module's open connection chosen by FCredencialXml; -1 when it is
// missing, not connected, returns no value or throws, and VerificaCopiaBackup then skips the
// comparison.
std::int64_t TDataBackup::TabelasDoBancoAtual() {
  try {
    const TConexoes& c = Conexoes();
    TConexao* con = FCredencialXml ? static_cast<TConexao*>(c.XmlDB) : static_cast<TConexao*>(c.DadosDB);
    if (!con || !con->Connected()) return -1;
    auto v = con->Atachamento().UmValor("SELECT COUNT(*) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
    return v ? v->AsInteger(-1) : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

// Test-restores FArquivo, the file actually written, while FArquivoFBK only names the messages and
// places the scratch folder: ".../DADOS.FBK" uses ".../.verifica-DADOS". The folder is removed on
// every path once created. True only when the restore produced the database and, when the live
// table count is known, the counts match.
bool TDataBackup::VerificaCopiaBackup(const LogBlock& log, const std::string& FArquivo,
                                      const std::string& FArquivoFBK) {
  log.passo("Verifica", "Restauração de teste");
  const fs::path fbk(NaPasta(FArquivoFBK));
  // The scratch database goes beside the backup.
  const fs::path pasta = fbk.parent_path() / (".verifica-" + fbk.stem().string());
  // A scratch folder left by an earlier run is removed first, because create_directory fails when
  // the folder already exists.
  platform::ApagaArvore(pasta.string());
  std::error_code ec;
  if (!fs::create_directory(pasta, ec)) {
    log.aviso("Não foi possível criar a pasta de verificação " + pasta.string());
    log.aviso("Verificação do backup falhou (" + FArquivoFBK + ")");
    return false;
  }
  const fs::path banco = pasta / "VERIFICA.FDB";
  const auto t0 = std::chrono::steady_clock::now();
  // Always by the engine of this process (the backup and the scratch folder are on this computer),
  // the database named through the folder's descriptor (see ServicoBackup).
  platform::DescritorArquivo descritorPasta = platform::AbrePasta(pasta.string(), ec);
  const std::string nomeBanco = platform::CaminhoDoDescritor(descritorPasta.Fd()) + "/VERIFICA.FDB";
  // The chain stops at the first failure: no folder descriptor, a failed restore, or no database
  // file afterwards.
  bool ok = descritorPasta && ServicoRestauracao(log, FArquivo, nomeBanco) && ExisteArquivo(banco);
  std::int64_t tabelas = 0;
  if (ok) {
    PontoFalha(PassoBackup::VerificacaoRestaurada);
    try {
      const TCredencialBanco cred = CredencialBanco(*this, FCredencialXml);
      tabelas = ContaTabelasBanco(nomeBanco, cred.Usuario, cred.Senha);
      // The restored copy holds as many tables as the database it came from.
      const std::int64_t esperadas = TabelasDoBancoAtual();
      // A copy with fewer or more tables than the live database fails verification; an unknown
      // live count (-1) skips this check.
      if (esperadas >= 0 && tabelas != esperadas) {
        log.aviso("Restauração de teste com " + std::to_string(tabelas) + " tabela(s); o banco tem " +
                  std::to_string(esperadas));
        ok = false;
      }
    } catch (const std::exception& e) {
      log.aviso("Banco restaurado não abre (" + std::string(e.what()) + ")");
      ok = false;
    }
  }
  // Time is measured before cleanup, and the descriptor is closed before the tree is deleted.
  const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  descritorPasta.Fecha();
  platform::ApagaArvore(pasta.string());
  PontoFalha(PassoBackup::VerificacaoConcluida);
  log.linha(fmt::format("-Tempo da verificação = {:.1f} s;", segundos));
  if (!ok) {
    log.aviso("Verificação do backup falhou (" + FArquivoFBK + ")");
    return false;
  }
  log.valor("Verificação: tabelas restauradas", tabelas);
  return true;
}

// Writes the backup to the hidden sibling ".<name>.gbak". It checks its size, optionally
// test-restores it, sets 0600 and flushes it when it is the final result, then renames it over
// FArquivoFBK in one step. Limpa removes the temporary on every exit; after the rename nothing is
// left to remove.
bool TDataBackup::GbakBackup(const std::string& FArquivoFDB, const std::string& FArquivoFBK) {
  LogBlock log("GbakBackup");
  return log.guard([&] {
    log.valor("ArquivoFDB", FArquivoFDB);
    log.valor("ArquivoFBK", FArquivoFBK);
    std::error_code ec;
    // A file of that name (an earlier backup) stays until a complete, verified one replaces it in
    // one step; it never counts as this run's backup.
    if (fs::exists(fs::symlink_status(NaPasta(FArquivoFBK), ec)))
      log.linha("-Arquivo FBK = " + FArquivoFBK + " jà existente, o sistema irá substituir;");
    AvisaGbakExecIgnorado(log);
    log.passo("Executa", "GBak");
    const fs::path fbk(NaPasta(FArquivoFBK));
    const fs::path temporario = fbk.parent_path() / ("." + fbk.filename().string() + ".gbak");
    // A temporary left by an earlier run is cleared before the service creates the file anew.
    fs::remove(temporario, ec);
    // Limpa holds a reference to temporario, which is declared first and so is destroyed after it.
    struct Limpa {
      const fs::path& p;
      ~Limpa() {
        std::error_code e;
        fs::remove(p, e);
      }
    } limpa{temporario};
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = ServicoBackup(log, FArquivoFDB, temporario.string());
    const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    PontoFalha(PassoBackup::GbakTerminou);

    log.passo("Verifica", "Arquivo FBK gerado");
    // Checked without following links, so a link at the temporary name never counts as the backup.
    if (!ok || !ArquivoRegularSemLink(temporario.string())) {
      log.linha("-Arquivo FBK = " + FArquivoFBK + " não existente;");
      return false;
    }
    const std::int64_t tamanho = TamanhoArquivo(temporario.string());
    log.valor("Tamanho arquivo FBK", tamanho);
    // A file of 0 or 1 byte is refused as an empty backup.
    if (tamanho <= 1) {
      log.linha("-Tamanho do arquivo FBK inválido;");
      return false;
    }
    // Size in MiB and rate: 10485760 bytes over 2 s logs "10.0 MB; 5.0 MB/s"; a zero duration logs
    // a rate of 0.
    const double mb = static_cast<double>(tamanho) / (1024.0 * 1024.0);
    log.linha(fmt::format("-Tempo do backup = {:.1f} s; {:.1f} MB; {:.1f} MB/s;", segundos, mb,
                          segundos > 0 ? mb / segundos : 0.0));
    // The temporary is what gets test-restored, so a backup that fails verification never reaches
    // the final name.
    if (VerificaBackup && !VerificaCopiaBackup(log, temporario.string(), FArquivoFBK)) return false;
    // DefineModo returns a nonzero error on failure, which stops the run before the rename.
    if (platform::DefineModo(temporario.string(), 0600)) {
      log.aviso("Não foi possível ajustar o modo de " + temporario.string());
      return false;
    }
    // A backup that is the run's result reaches the disk before its name does; one that goes
    // into the run's archive is flushed as part of that archive.
    if (FFbkFinal) {
      auto fd = platform::AbreParaLeitura(temporario.string(), ec);
      // Fails when the file cannot be reopened or its flush returns an error.
      if (!fd || fd.Sincroniza()) {
        log.aviso("Não foi possível gravar " + temporario.string() + " no disco");
        return false;
      }
    }
    PontoFalha(PassoBackup::FbkSincronizado);
    // rename replaces an earlier file of the final name in one step, so readers see either the old
    // backup or the complete new one.
    fs::rename(temporario, fbk, ec);
    if (ec) {
      log.aviso("Não foi possível renomear " + temporario.string() + " (" + ec.message() + ")");
      return false;
    }
    if (FFbkFinal) platform::SincronizaPasta(fbk.parent_path().string());
    PontoFalha(PassoBackup::FbkRenomeado);
    return true;
  });
}

// Copies the database file while the engine's backup lock is held, fixes the copy up with nbackup
// -F and publishes it with CopiaSemSobrescrever. Every failure after BEGIN BACKUP still runs END
// BACKUP; the result is false on any failure.
bool TDataBackup::CopiaBancoTravado(const LogBlock& log, bool FXmlBanco, const std::string& FOrigem,
                                    const std::string& FDestino) {
  const std::string destinoNaPasta = NaPasta(FDestino);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(destinoNaPasta, ec))) {
    // When the copy is the run's final result, an existing file is kept and the copy refused.
    if (FFbkFinal) return false;
    // Packed into the run's archive, the copy is an intermediate file: one left by a run of the
    // same name that died before packing is replaced, so it cannot block the retries.
    log.aviso("Cópia deixada por uma execução anterior substituída: " + FDestino);
    fs::remove(destinoNaPasta, ec);
    if (ec) return false;
  }
  const TConexoes& c = Conexoes();
  TConexao* con = FXmlBanco ? static_cast<TConexao*>(c.XmlDB) : static_cast<TConexao*>(c.DadosDB);
  if (!con) return false;
  const fs::path destino(destinoNaPasta);
  // The copy is made under "<name>.travado" beside the destination and only gets the final name
  // after nbackup succeeds.
  const fs::path temporario = destino.parent_path() / (destino.filename().string() + ".travado");
  fs::remove(temporario, ec);
  // The engine's backup lock: the main file is not written while it is held (changes go to the
  // delta file), so the copy is consistent once fixed up.
  // A lock left by a run that died between BEGIN and END BACKUP would refuse every later copy
  // and keep the delta file growing: it is ended (its changes merged back) first.
  const auto estado = con->Atachamento().UmValor("SELECT MON$BACKUP_STATE FROM MON$DATABASE");
  // A backup state of 1 is treated as a leftover lock and ended before a new one is taken.
  if (estado && estado->AsInteger(0) == 1) {
    log.aviso("Banco em modo de backup deixado por uma execução anterior; modo encerrado");
    con->Atachamento().Executa("ALTER DATABASE END BACKUP");
  }
  log.passo("Executa", "ALTER DATABASE BEGIN BACKUP");
  con->Atachamento().Executa("ALTER DATABASE BEGIN BACKUP");
  PontoFalha(PassoBackup::BancoTravado);
  bool copiado = false;
  // If the copy throws, the lock is ended and the temporary removed before the exception goes on,
  // so the database does not stay locked.
  try {
    // Both the return value and ec must show success.
    copiado = fs::copy_file(FOrigem, temporario, fs::copy_options::overwrite_existing, ec) && !ec;
    if (!copiado) log.aviso("Cópia de " + FOrigem + " falhou (" + ec.message() + ")");
  } catch (...) {
    con->Atachamento().Executa("ALTER DATABASE END BACKUP");
    fs::remove(temporario, ec);
    throw;
  }
  PontoFalha(PassoBackup::CopiaTravadaGravada);
  log.passo("Executa", "ALTER DATABASE END BACKUP");
  // END BACKUP runs whether the copy succeeded or not, before any other failure return.
  con->Atachamento().Executa("ALTER DATABASE END BACKUP");
  PontoFalha(PassoBackup::BancoDestravado);
  if (!copiado) {
    fs::remove(temporario, ec);
    return false;
  }
  platform::DefineModo(temporario.string(), 0600);
  // The copy still carries the backup-lock state; nbackup -F makes it a normal database.
  // The copy is a file of its own, so nbackup (a program of its own) opens it without conflict.
  AvisaGbakExecIgnorado(log);
  if (!ExecutaFerramenta(log, "NBackup", {NBackup, "-F", temporario.string()})) {
    fs::remove(temporario, ec);
    return false;
  }
  PontoFalha(PassoBackup::CopiaCorrigida);
  std::string erro;
  // The fixed copy is published without overwriting; the temporary is then removed on both
  // outcomes, since a success left it as a second name or renamed it away.
  const bool ok = CopiaSemSobrescrever(temporario.string(), destinoNaPasta, erro);
  fs::remove(temporario, ec);
  if (!ok) log.aviso("Cópia não concluída (" + erro + ")");
  return ok;
}

// Backs up one database (data or XML) into FPathBackup according to BackupGbak. Mode 1 uses the
// service manager and, when the connection has a server, retries on the local path. Mode 2 makes a
// locked copy of the local file. Any other mode does nothing and returns true. Each produced file
// is added to FArquivosRun for packing and registration.
bool TDataBackup::BackupBanco(const LogBlock& log, bool FXmlBanco, const std::string& FRotulo,
                              const std::string& FArquivoFBK, const std::string& FFalhaGbak,
                              const std::string& FFalhaCopia) {
  // Stored so ServicoBackup, ExecutaFerramenta and the table counts use the credentials and
  // connection of this same database.
  FCredencialXml = FXmlBanco;
  const std::string banco = CredencialBanco(*this, FXmlBanco).Banco;
  log.linha("-" + FRotulo + " = " + banco + ";");
  const std::int64_t modo = DataBase().Parametro("BackupGbak", TVariant(1)).AsInteger(0);
  const std::string pasta = IncluiBarra(FPathBackup);
  if (modo == 1) {
    log.linha("-BackupGbak = 1;");
    if (GbakBackup(banco, pasta + FArquivoFBK)) {
      FArquivosRun.push_back(pasta + FArquivoFBK);
      return true;
    }
    // The failure line names the database file, taken from the local part of the connection
    // string.
    log.linha(FFalhaGbak + pasta + fs::path(CaminhoLocalBanco(banco)).filename().string() + ";");
    if (!BancoComServidor(banco)) return false;
    log.linha("-Tentativa de arquivo local;");
    const std::string local = CaminhoLocalBanco(banco);
    log.linha("-" + FRotulo + " = " + local + ";");
    if (!GbakBackup(local, pasta + FArquivoFBK)) return false;
    FArquivosRun.push_back(pasta + FArquivoFBK);
    return true;
  }
  if (modo == 2) {
    log.linha("-BackupGbak = 2;");
    const std::string local = CaminhoLocalBanco(banco);
    log.linha("-" + FRotulo + " = " + local + ";");
    // The copy keeps the database file's own name, placed in the run's folder.
    const std::string destino = pasta + fs::path(local).filename().string();
    if (!CopiaBancoTravado(log, FXmlBanco, local, destino)) {
      log.linha(FFalhaCopia + destino + ";");
      return false;
    }
    FArquivosRun.push_back(destino);
    return true;
  }
  return true;
}

// Schedules a one-off task of FComando for this equipment at the current time, carrying ID_BACKUP
// and, when asked, EXTCAMINHO. Any failed step gives false, without undoing what was already
// registered.
bool TDataBackup::RegistraSeguimento(const LogBlock& log, TComando FComando, std::int32_t FIdBackup,
                                     const std::string& FExtCaminho, bool FComExtCaminho) {
  TDataTarefa tarefa;
  if (!tarefa.PreparaModulo(Conexoes())) return false;
  std::int32_t id = 0;
  if (!tarefa.RegistraAgendamento(id, DataBase().Equipamento().IdEquipamento, ttaBackup, tagUnico, FComando,
                                  Agora()))
    return false;
  if (!tarefa.RegistraAgendamentoParametroInteger(id, "ID_BACKUP", FIdBackup)) return false;
  if (FComExtCaminho && !tarefa.RegistraAgendamentoParametroString(id, "EXTCAMINHO", FExtCaminho)) return false;
  return true;
}

// Runs one backup. It builds and opens the run's folder, backs up the chosen databases and packs
// them as BackupTpZip says. It then records what was produced, stores the SYSTEM_BACKUP row and
// schedules the mail, cloud and copy follow-ups. Each follow-up carries that row's id, and any
// failure stops the run with false.
bool TDataBackup::ComandoExecutaBackup(const std::string& FCaminho, const std::string& FArquivo, bool FDados,
                                       bool FXml, bool FExterno, const std::string& FExtCaminho, bool FEmail,
                                       const std::string& FEndereco, std::int32_t FID_CONFIGBACKUP, bool FNuvem) {
  LogBlock log("DataBackup.ComandoExecutaBackup");
  return log.guard([&] {
    log.valor("Caminho", FCaminho);
    log.valor("Arquivo", FArquivo);
    log.valor("DADOS", SimNao(FDados));
    log.valor("XML", SimNao(FXml));
    log.valor("Externo", SimNao(FExterno));
    log.valor("Dir. externo", FExtCaminho);
    log.valor("Email", FEmail ? 1 : 0);
    log.valor("Endereço", FEndereco);
    log.valor("Id. da configuração", FID_CONFIGBACKUP);
    log.valor("Nuvem", SimNao(FNuvem));
    // Cleared so files from an earlier call on this object are never packed or registered again.
    FArquivosRun.clear();

    log.passo("Verifica", "Arquivo do backup");
    std::string nome = FArquivo;
    if (Apara(nome).empty()) {
      // A blank name becomes a timestamp formatted "yyyyMMddhhnnss".
      nome = FormataDataHora("yyyyMMddhhnnss", Agora());
      log.valor("Arquivo", nome);
    }
    // The name is checked after defaulting; the path is refused only for ".." or NUL, see
    // CaminhoSeguro.
    if (!NomeSeguro(nome) || !CaminhoSeguro(FCaminho)) {
      log.aviso("Nome ou caminho do backup recusado");
      return false;
    }

    log.passo("Verifica", "Caminho do backup");
    // The root is configured (followed as it is); the folders below it are this run's own.
    std::string raiz;
    std::vector<std::string> componentes;
    if (!Apara(FCaminho).empty()) {
      // With a configured path the run folder is "<path>/<name>", a single level below the root.
      FPathBackup = IncluiBarra(FCaminho) + nome;
      raiz = IncluiBarra(FCaminho);
      componentes = {nome};
    } else {
      const TDateTime hoje = Hoje();
      raiz = PastaUsuarioDocumentos();
      // The company folder level is added only when MatrizBancoUnico is not 1, giving
      // "<Documents>/[company/]Backup/yyyy/MM/dd/<name>/".
      if (DataBase().Parametro("MatrizBancoUnico", TVariant(1)).AsInteger(0) != 1)
        componentes.push_back(NomePasta(DataBase().Empresa().Nome));
      for (const std::string& c : {std::string("Backup"), FormataDataHora("yyyy", hoje), FormataDataHora("MM", hoje),
                                   FormataDataHora("dd", hoje), nome})
        componentes.push_back(c);
      FPathBackup = raiz;
      for (const auto& c : componentes) FPathBackup += c + "/";
    }
    log.valor("Caminho", FPathBackup);
    // The folders stay open for this run only.
    struct FechaPastas {
      TDataBackup& m;
      ~FechaPastas() {
        m.FPastaRun = {};
        m.FPastaPai = {};
        m.FRealRun.clear();
        m.FRealPai.clear();
      }
    } fechaPastas{*this};
    bool criada = false;
    // criada becomes true only when this run created the last folder, which decides later whether
    // the whole folder may be deleted.
    if (!AbrePastasRun(log, raiz, componentes, criada)) {
      log.linha("-Não foi possível criar o diretório;");
      return false;
    }
    std::error_code ec;
    // The folder without its trailing separator, and the folder it lies in.
    std::string semBarra = FPathBackup;
    while (semBarra.size() > 1 && semBarra.back() == '/') semBarra.pop_back();
    // FRealPai is the textual path of the folder holding the run's folder, ending with '/'.
    const std::string pai = FRealPai;

    log.passo("Verifica", "Backup existente");
    // The single archive lies beside the run's folder: ".../<name>" gives ".../<name>.zip".
    const std::string arquivoZip = semBarra + ".zip";

    // A .FBK packed into the run's archive is flushed as part of it.
    const std::int64_t tpZip = DataBase().Parametro("BackupTpZip", TVariant(1)).AsInteger(0);
    // Only FBKs that stay as the result (BackupTpZip neither 1 nor 2) are flushed and
    // folder-synced on their own.
    FFbkFinal = tpZip != 1 && tpZip != 2;

    log.passo("Prepara", "Backup DADOS");
    // The data database comes first; its failure ends the run before the XML one is tried.
    if (FDados && !BackupBanco(log, false, "Arquivo DADOS", "DADOS.FBK",
                               "-Não foi possível gerar o backup dos dados. ",
                               "-Não foi possível copiar o arquivo dos dados. "))
      return false;
    log.passo("Prepara", "Backup XML");
    if (FXml && !BackupBanco(log, true, "Arquivo XML", "XML.FBK",
                             "-Não foi possível gerar o backup dos arquivos XML. ",
                             "-Não foi possível copiar os arquivos XML. "))
      return false;

    log.passo("Prepara", "Arquivo(s) ZIP");
    log.valor("BackupTpZip", tpZip);
    // Type 1 packs every file of the run into one archive; before it is written, an existing
    // archive of that name is moved to ".old".
    if (tpZip == 1) {
      FPathBackup = IncluiBarra(FPathBackup);
      std::vector<std::string> entradas;
      for (const auto& a : FArquivosRun) entradas.push_back(NaPasta(a));
      if (const std::string erro = CriaZip(NaPasta(arquivoZip), entradas,
                                           [&] { return PreservaAnterior(log, arquivoZip); });
          !erro.empty()) {
        log.aviso("Erro ao gerar arquivo ZIP: " + erro);
        return false;
      }
      // From here FPathBackup is the parent folder and nome the archive name, which is what gets
      // recorded.
      FPathBackup = pai;
      nome += ".zip";
      log.valor("Local", FPathBackup + nome);
    } else if (tpZip == 2) {
      // Type 2 splits into volumes of BackupAnexoTamanho KB (25000 by default); see
      // EmpacotaVolumes.
      const std::int64_t tamanho = DataBase().Parametro("BackupAnexoTamanho", TVariant(25000)).AsInteger(25000);
      if (!EmpacotaVolumes(log, pai, nome, tamanho)) {
        log.aviso("Erro ao executar comando no compactador");
        // On a volume failure the run's folder is removed only if this run created it.
        if (criada) platform::ApagaArvore(NaPasta(semBarra));
        return false;
      }
      FPathBackup = pai;
      nome += ".zip";
      log.valor("Local", FPathBackup + nome);
    }

    // The folder of this run goes after packing; a folder that was there before the run keeps
    // everything but what this run wrote.
    if (tpZip == 1 || tpZip == 2) {
      if (criada) {
        platform::ApagaArvore(NaPasta(semBarra));
      } else {
        for (const auto& a : FArquivosRun) fs::remove(NaPasta(a), ec);
        fs::remove(NaPasta(semBarra), ec);  // only when nothing else is left in it (a run that died before)
      }
      PontoFalha(PassoBackup::PastaRemovida);
    }

    // What this run produced may later be mailed, copied or sent; nothing else may.
    {
      // Only the archive and its numbered volumes (counted from 1 until one is missing), or the
      // unpacked files, are registered; a failed registration only warns.
      std::vector<std::string> produzidos;
      if (tpZip == 1 || tpZip == 2) {
        produzidos.push_back(IncluiBarra(FPathBackup) + nome);
        for (int i = 1; tpZip == 2 && ExisteArquivo(NomeVolume(produzidos[0], i)); ++i)
          produzidos.push_back(NomeVolume(produzidos[0], i));
      } else {
        produzidos = FArquivosRun;
      }
      for (const auto& a : produzidos)
        if (!RegistraProduzido(a)) log.aviso("Arquivo não registrado como produzido: " + a);
    }

    log.passo("Registra", "Execução do backup");
    std::int32_t idBackup = 0;
    {
      bool gravado = false;
      try {
        // Selecting an id of -1 opens the dataset for appending the new row.
        if (Consulta(CdsBackup, QryBackup, "SELECT * FROM SYSTEM_BACKUP WHERE ID_BACKUP = -1;")) {
          idBackup = DataBase().NovoID("GEN_ID_BACKUP", 1);
          CdsBackup.Append();
          CdsBackup.SetValor("ID_BACKUP", TVariant(idBackup));
          // PATH is the recorded file: for packed runs "<parent>/<name>.zip", otherwise the run's
          // folder.
          CdsBackup.SetValor("PATH", TVariant(IncluiBarra(FPathBackup) + nome));
          CdsBackup.SetValor("CHECK_BASE", TVariant(1));
          CdsBackup.SetValor("DATAHORA", TVariant(Agora()));
          CdsBackup.Post();
          gravado = AplicaAtualizacoes(CdsBackup);
        }
      } catch (const std::exception& e) {
        log.aviso(std::string("Erro: ") + e.what());
      }
      if (!gravado) {
        // Follow-ups carrying an identifier that was not stored would fail forever.
        log.linha("-Não foi possível gravar o registro de execução do backup;");
        return false;
      }
    }
    // The run marker says a backup of this configuration exists: only once its row does.
    DataBase().ExecutaAux("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES (" +
                          QuotedStr(fmt::format("BACKUP{:03d}", FID_CONFIGBACKUP)) + ");");
    PontoFalha(PassoBackup::Registrado);

    // The cloud upload is scheduled only when the XML database is not part of the run.
    if (FNuvem && !FXml) {
      log.passo("Registra", "Agendamento para envio à nuvem");
      if (!RegistraSeguimento(log, cmdBackupEnviarNuvem, idBackup, "", false)) return false;
    }
    if (FEmail) {
      log.passo("Registra", "Agendamento para envio por email");
      if (!RegistraSeguimento(log, cmdBackupEnviarEmail, idBackup, "", false)) return false;
    }
    if (FExterno) {
      log.passo("Registra", "Agendamento para geração de cópia do backup gerado");
      if (!RegistraSeguimento(log, cmdBackupGerarCopia, idBackup, FExtCaminho, true)) return false;
    }
    log.ok();
    return true;
  });
}

// Opens the run's folders one level at a time, each relative to the descriptor of the one above,
// starting from the canonical root. A missing level is created; any other failure, such as a link,
// refuses the run. The parent's and the run's descriptors and textual paths are kept in the
// members NaPasta uses.
bool TDataBackup::AbrePastasRun(const LogBlock& log, const std::string& FRaiz,
                                const std::vector<std::string>& FComponentes, bool& FCriada) {
  std::error_code ec;
  fs::create_directories(FRaiz, ec);
  // canonical fails when the root could not be created or reached, which is why the
  // create_directories result is not checked on its own.
  const fs::path raiz = fs::canonical(FRaiz, ec);
  if (ec) {
    log.aviso("Pasta do backup inacessível: " + FRaiz);
    return false;
  }
  platform::DescritorArquivo pasta = platform::AbrePasta(raiz.string(), ec);
  // real is built from the same strings as FPathBackup, not from the canonical root, so NaPasta
  // can match the paths the run builds.
  std::string real = IncluiBarra(FRaiz);
  for (std::size_t i = 0; pasta && i < FComponentes.size(); ++i) {
    const bool ultima = i + 1 == FComponentes.size();
    platform::DescritorArquivo proxima = platform::AbreSubpasta(pasta, FComponentes[i], false, ec);
    // The opening is retried with creation only when the level does not exist, so an existing link
    // or other error is never replaced.
    if (!proxima && ec == std::errc::no_such_file_or_directory) {
      proxima = platform::AbreSubpasta(pasta, FComponentes[i], true, ec);
      if (ultima && proxima) FCriada = true;
    }
    if (!proxima) {
      log.aviso("Pasta do backup recusada: " + real + FComponentes[i] +
                (ec == std::errc::too_many_symbolic_link_levels ? " é um link" : " (" + ec.message() + ")"));
      return false;
    }
    // At the last level the descriptor still held is the parent's, kept with its textual path.
    if (ultima) {
      FRealPai = real;
      FPastaPai = std::move(pasta);
    }
    real += FComponentes[i] + "/";
    pasta = std::move(proxima);
  }
  if (!pasta) {
    log.aviso("Pasta do backup inacessível: " + FRaiz);
    return false;
  }
  FRealRun = real;
  FPastaRun = std::move(pasta);
  return true;
}

// Maps a path the run builds onto the opened descriptors so later file operations reach those
// folders. "<run>/DADOS.FBK" becomes the run descriptor's path plus "/DADOS.FBK". The run folder
// itself or anything under the parent, such as "<parent>/<name>.zip", maps through the parent
// descriptor. Any other path, or any path outside a run, is returned unchanged.
std::string TDataBackup::NaPasta(const std::string& FCaminho) const {
  if (!FPastaRun || !FPastaPai) return FCaminho;
  if (FCaminho.starts_with(FRealRun))
    return platform::CaminhoDoDescritor(FPastaRun.Fd()) + "/" + FCaminho.substr(FRealRun.size());
  if (FCaminho + "/" == FRealRun || FCaminho.starts_with(FRealPai))
    return platform::CaminhoDoDescritor(FPastaPai.Fd()) + "/" +
           FCaminho.substr(std::min(FCaminho.size(), FRealPai.size()));
  return FCaminho;
}

// If the archive exists, even as a link, it becomes "<name>.old" (replace_extension turns "x.zip"
// into "x.old"), deleting an earlier ".old" first. It returns false only when that rename fails.
bool TDataBackup::PreservaAnterior(const LogBlock& log, const std::string& FArquivoZip) {
  std::error_code ec;
  const std::string zip = NaPasta(FArquivoZip);
  if (!fs::exists(fs::symlink_status(zip, ec))) return true;
  const std::string antigo = fs::path(FArquivoZip).replace_extension(".old").string();
  if (fs::exists(fs::symlink_status(NaPasta(antigo), ec))) {
    log.valor("Deleta", antigo);
    fs::remove(NaPasta(antigo), ec);
  }
  log.valor("Move para", antigo);
  fs::rename(zip, NaPasta(antigo), ec);
  if (ec) {
    log.aviso("Não foi possível mover " + FArquivoZip + " (" + ec.message() + ")");
    return false;
  }
  PontoFalha(PassoBackup::ArquivoAnteriorMovido);
  return true;
}

bool TDataBackup::EmpacotaVolumes(const LogBlock& log, const std::string& FPai, const std::string& FNome,
                                  std::int64_t FTamanhoKB) {
  // A size below 64 KB is raised to 64: 10 gives "-s 64k", 25000 gives "-s 25000k".
  if (FTamanhoKB < 64) FTamanhoKB = 64;  // the archiver's smallest volume
  const std::string compactador = Compactador;
  if (!ExisteArquivo(compactador)) {
    log.aviso("Compactador não encontrado (" + compactador + ")");
    return false;
  }
  // The volumes are written in a folder of their own and moved beside the run's folder when the
  // archiver has finished, so a cut-short run leaves no partial set under the final names.
  const std::string pai = NaPasta(FPai);
  // The volumes are built in the hidden folder ".<name>.volumes" beside the run's folder, cleared
  // first of any earlier attempt.
  const fs::path volumes = fs::path(pai) / ("." + FNome + ".volumes");
  platform::ApagaArvore(volumes.string());
  std::error_code ec;
  if (!fs::create_directory(volumes, ec)) return false;
  std::vector<std::string> argumentos = {compactador, "-q", "-j", "-s", std::to_string(FTamanhoKB) + "k",
                                         (volumes / (FNome + ".zip")).string()};
  // The run's files are passed through NaPasta so the archiver reads them through the opened run
  // folder.
  for (const auto& a : FArquivosRun) argumentos.push_back(NaPasta(a));
  const bool ok = ExecutaFerramenta(log, "Zip", argumentos);
  if (!ok) {
    platform::ApagaArvore(volumes.string());
    return false;
  }
  // Stale volumes of an earlier run of the same name would be counted as parts of this one.
  for (int i = 1; ExisteArquivo(NomeVolume(pai + FNome + ".zip", i)); ++i)
    fs::remove(NomeVolume(pai + FNome + ".zip", i), ec);
  // PreservaAnterior gets the plain path because it applies NaPasta itself.
  if (!PreservaAnterior(log, FPai + FNome + ".zip")) {
    platform::ApagaArvore(volumes.string());
    return false;
  }
  // Each volume gets mode 0600 and is moved beside the run's folder; a failed move removes the
  // staging folder and fails the whole packing.
  for (const auto& e : fs::directory_iterator(volumes, ec)) {
    platform::DefineModo(e.path().string(), 0600);
    fs::rename(e.path(), fs::path(pai) / e.path().filename(), ec);
    if (ec) {
      platform::ApagaArvore(volumes.string());
      return false;
    }
  }
  platform::ApagaArvore(volumes.string());
  // The parent is flushed so the moved names persist.
  platform::SincronizaPasta(pai);
  return true;
}

// Reads the SYSTEM_BACKUP row of an id through the shared qryAux; nullopt when the query fails or
// finds no row. The fields are copied out at once because the next ConsultaAux replaces that
// result.
std::optional<TDataBackup::TRegistroBackup> TDataBackup::RegistroBackup(std::int32_t FIdBackup) {
  if (!DataBase().ConsultaAux("SELECT * FROM SYSTEM_BACKUP WHERE ID_BACKUP = " + SqlInt(FIdBackup) + "; ") ||
      DataBase().qryAux.IsEmpty())
    return std::nullopt;
  TRegistroBackup r;
  r.Id = static_cast<std::int32_t>(DataBase().qryAux.AsInteger("ID_BACKUP"));
  r.Path = DataBase().qryAux.AsString("PATH");
  r.DataHora = DataBase().qryAux.AsDateTime("DATAHORA");
  return r;
}

// Mails the recorded backup file as an attachment named after its file name. The address is the
// BackupEmail parameter, or else the first email of person 1. The subject is "Backup dd/MM/yyyy
// hh:nn" of the recorded time, plus that person's XNOME when found.
bool TDataBackup::ComandoEnviaBackupEmail(std::int32_t FIdBackup) {
  LogBlock log("ComandoEnviaBackupEmail", {.ok = FormaOk::SemTraco});
  return log.guard([&] {
    log.valor("Id. do backup", FIdBackup);
    log.passo("Prepara", "Dados do backup");
    const auto registro = RegistroBackup(FIdBackup);
    if (!registro) {
      log.linha("-Backup não encontrado no registro;");
      return false;
    }
    log.passo("Prepara", "Dados do email");
    std::string assunto = "Backup " + FormataDataHora("dd/MM/yyyy hh:nn", registro->DataHora);
    std::string endereco = Apara(DataBase().Parametro("BackupEmail", TVariant("")).AsString());
    if (endereco.empty() && DataBase().ConsultaAux("SELECT FIRST 1 EMAIL FROM PESSOA_EMAILS WHERE ID_PESSOA = 1;") &&
        !DataBase().qryAux.IsEmpty())
      endereco = Apara(DataBase().qryAux.AsString("EMAIL"));
    // An address ValidarEmail refuses, including an empty one, stops before the file is checked.
    if (!ValidarEmail(endereco).empty()) {
      log.linha("-Email \"" + endereco + "\" inválido;");
      return false;
    }
    if (DataBase().ConsultaAux("SELECT XNOME FROM PESSOAS WHERE ID_PESSOA = 1;") && !DataBase().qryAux.IsEmpty())
      assunto += " - " + DataBase().qryAux.AsString("XNOME");
    // The recorded path must still be a regular file this computer produced.
    if (!ArquivoDoBackup(log, registro->Path)) {
      log.linha("-Email não enviado;");
      return false;
    }
    log.passo("Executa", "Envio do email");
    TDataEmail email;
    bool ok = email.PreparaModulo(Conexoes());
    if (ok) {
      email.NovoEmail();
      email.RegistraTexto("", true);
      email.RegistraAssunto(assunto);
      email.RegistraEndereco(endereco);
      email.RegistraAnexo(fs::path(registro->Path).filename().string(), registro->Path);
      ok = email.EnviaEmail();
    }
    if (!ok) {
      log.linha("-Email não enviado;");
      return false;
    }
    log.ok();
    return true;
  });
}

// Resolves the id to its recorded path and hands it to the upload by file.
bool TDataBackup::ComandoEnviaBackupNuvem(std::int32_t FIdBackup) {
  LogBlock log("ComandoEnviaBackupNuvem", {.ok = FormaOk::SemTraco});
  return log.guard([&] {
    log.valor("Id. do backup", FIdBackup);
    log.passo("Prepara", "Dados do backup");
    const auto registro = RegistroBackup(FIdBackup);
    if (!registro) {
      log.linha("-Backup não encontrado no registro;");
      return false;
    }
    log.passo("Executa", "Comando de envio do backup");
    if (!ComandoEnviaBackupNuvem(registro->Path)) return false;
    log.ok();
    return true;
  });
}

// Uploads one file through TDataClientTolvikDW; a failed preparation or upload logs one line and
// returns false.
bool TDataBackup::ComandoEnviaBackupNuvem(const std::string& FArquivo) {
  LogBlock log("ComandoEnviaBackupNuvem");
  return log.guard([&] {
    log.valor("Arquivo", FArquivo);
    log.passo("Executa", "Upload do arquivo de backup");
    TDataClientTolvikDW cliente;
    if (!cliente.PreparaModulo(Conexoes()) || !cliente.EnviaBackupNuvemParticionado(FArquivo)) {
      log.linha("-Upload do(s) arquivo(s) não concluído;");
      return false;
    }
    log.ok();
    return true;
  });
}

// Copies a recorded backup under "<local>/<company>/Backup/yyyy/MM/dd/", dated by the backup's own
// record rather than today. The company level comes from RazaoFromId(1) passed through NomePasta.
// An existing file of the same name is never overwritten.
bool TDataBackup::ComandoGeraCopiaBackup(std::int32_t FIdBackup, const std::string& FLocalCopia) {
  LogBlock log("DataBackup.ComandoGeraCopiaBackup");
  return log.guard([&] {
    log.valor("Id. do backup", FIdBackup);
    log.valor("Local da cópia", FLocalCopia);
    log.passo("Prepara", "Dados do backup");
    const auto registro = RegistroBackup(FIdBackup);
    if (!registro) {
      log.linha("-Backup não encontrado no registro;");
      return false;
    }
    log.passo("Verifica", "Local de destino");
    if (Apara(FLocalCopia).empty() || !CaminhoSeguro(FLocalCopia)) {
      log.linha("-Não foi possível verificar o local de destino final da cópia;");
      return false;
    }
    const TDateTime dh = registro->DataHora;
    const std::string destino = IncluiBarra(FLocalCopia) + NomePasta(DataBase().RazaoFromId(1)) + "/Backup/" +
                                FormataDataHora("yyyy", dh) + "/" + FormataDataHora("MM", dh) + "/" +
                                FormataDataHora("dd", dh) + "/";
    log.valor("Destino final da cópia", destino);
    std::error_code ec;
    // The creation error is ignored; whether the destination ends up as a folder is what decides.
    fs::create_directories(destino, ec);
    if (!fs::is_directory(destino, ec)) {
      log.linha("-Não foi possível verificar o local de destino final da cópia;");
      return false;
    }
    log.passo("Executa", "Cópia externa do backup");
    if (!ArquivoDoBackup(log, registro->Path)) return false;
    const std::string arquivoDestino = destino + fs::path(registro->Path).filename().string();
    std::string erro;
    if (!CopiaSemSobrescrever(registro->Path, arquivoDestino, erro)) {
      log.linha("-Não foi possível gerar cópia do arquivo \"" + registro->Path + "\" em \"" + arquivoDestino +
                "\";");
      return false;
    }
    log.ok();
    return true;
  });
}

}  // namespace tolvik
