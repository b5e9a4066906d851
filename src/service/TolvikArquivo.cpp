/*
 * Runs the file service: on start it connects four database connections, reads configuration, the
 * executable and this computer's equipment, disconnects and arms a timer. Each tick stops the
 * timer, reconnects, runs the day's verification when its interval has passed and executes at most
 * one due schedule entry when its own interval has passed, then disconnects and rearms the timer
 * while the service runs. Progress and activity reach the service manager's status line through
 * Situacao. A global instance pointer lets the static AdicionaLog obey FLogAtivo, and
 * ExecutaAgendamentoAvulso reuses ExecutaTarefa with the type filter lifted.
 */
#include "service/TolvikArquivo.h"

#include "service/TarefasServico.h"

#include <algorithm>
#include <memory>

#include "data/DataAux.h"
#include "data/Sql.h"
#include "host/Configuracao.h"
#include "host/Log.h"
#include "host/Progresso.h"
#include "host/TextoBasico.h"
#include "host/VersaoPE.h"
#include "files/TarefasArquivo.h"
#include "tasks/DataTarefa.h"
#include "tasks/TabelaTarefas.h"
#include "tasks/Tarefa.h"

namespace tolvik {
namespace {

// Set by each constructor and cleared by a destructor only while it still points to that object;
// read by TolvikArquivo() and the static AdicionaLog.
TTolvikArquivo* g_instancia = nullptr;

// The execution run's type filter: the file tasks as ever, or every type the service runs.
std::string FiltroTipos(const std::vector<TTipoTarefa>& tipos) {
  // One type gives an equality test, several an IN list of quoted names; TiposDoServico always
  // starts with ttaArquivo, so the list is never empty.
  if (tipos.size() == 1) return "AND   (TIPO_TAREFA = " + QuotedStr(TipoTarefaToStr(tipos[0])) + ") ";
  std::string lista;
  for (TTipoTarefa t : tipos) lista += (lista.empty() ? "" : ", ") + QuotedStr(TipoTarefaToStr(t));
  return "AND   (TIPO_TAREFA IN (" + lista + ")) ";
}

std::string HoraStatus(TDateTime d) { return FormataDataHora("hh:nn:ss", d); }

// Every block of this file writes through the static AdicionaLog, so its lines appear only while
// FLogAtivo is set.
LogBlock::Opcoes Bloco() { return {.erro = FormaErro::Traco, .ok = FormaOk::ComTraco, .fecha = true,
                                   .escritor = &TTolvikArquivo::AdicionaLog}; }

}  // namespace

TTolvikArquivo* TolvikArquivo() { return g_instancia; }

// The timer stays off with a 60000 ms interval until ServiceStart succeeds; the first tick then
// replaces the interval with FTemporizador.
TTolvikArquivo::TTolvikArquivo(platform::LacoServico& laco) : laco_(laco) {
  for (TComponente* c : std::initializer_list<TComponente*>{&xCon, &xXml, &FConXML, &FConDADOS, &QryExecAgendamento,
                                                           &QryAgendParametro, &CdsAgendParametro, &CdsExecAgendamento})
    Registra(*c);
  laco_.DefineTimerAtivo(false);
  laco_.DefineIntervalo(60000);
  // Each database is reached through two connection kinds; these handlers run ConfiguraConexao
  // with "DADOS" or "XML" just before a connection opens.
  xCon.BeforeConnect = [](TConexao& c) { ConfiguraConexao(static_cast<TSQLConnection&>(c), "DADOS"); };
  xXml.BeforeConnect = [](TConexao& c) { ConfiguraConexao(static_cast<TSQLConnection&>(c), "XML"); };
  FConDADOS.BeforeConnect = [](TConexao& c) { ConfiguraConexao(static_cast<TFDConnection&>(c), "DADOS"); };
  FConXML.BeforeConnect = [](TConexao& c) { ConfiguraConexao(static_cast<TFDConnection&>(c), "XML"); };
  QryExecAgendamento.Connection = &xCon;
  // Placeholder statements; ExecutaTarefa passes its own SQL for these queries to Consulta.
  QryExecAgendamento.SQL = "SELECT * FROM VIEW_GRID_AGENDAMENTO WHERE ID_AGENDAMENTO IS NULL;";
  QryAgendParametro.Connection = &xCon;
  QryAgendParametro.SQL = "SELECT * FROM TAREFA_AGENDAMENTO_PARAMETRO WHERE ID_AGENDAMENTO IS NULL;";
  CdsExecAgendamento.Provider = &QryExecAgendamento;
  CdsAgendParametro.Provider = &QryAgendParametro;
  // The table is filled before the instance is published, so TiposDoServico and ExecutaTarefa find
  // its rows.
  RegistraTodasAsTarefas(FTabela);
  g_instancia = this;
  // Long work shows in the status line: "Baixando vBrn.zip: 45 % (desde 10:15:02)".
  DefineOuvinteProgresso([this](const std::string& descricao, int percentual, bool fim) {
    if (fim) {
      // When the work ends, the line goes back to the current activity, if there is one.
      if (!FAtividade.empty()) Situacao(FAtividade);
      return;
    }
    // A negative percentage marks the start of a piece of work and stamps FInicioProgresso; later
    // calls with a percentage keep that start time.
    if (percentual < 0) FInicioProgresso = Agora();
    Situacao(descricao + (percentual >= 0 ? ": " + std::to_string(percentual) + " %" : std::string()) + " (desde " +
             HoraStatus(FInicioProgresso) + ")");
  });
}

TTolvikArquivo::~TTolvikArquivo() {
  // Removed first because the listener captures this.
  DefineOuvinteProgresso(nullptr);
  if (g_instancia == this) g_instancia = nullptr;
}

void TTolvikArquivo::Situacao(const std::string& FTexto) { platform::LacoServico::Notifica("STATUS=" + FTexto); }

void TTolvikArquivo::Atividade(const std::string& FTexto) {
  // An empty text clears the activity without touching the status line; otherwise the start time
  // is appended, as in "Verificando as tarefas do dia (desde 10:15:02)".
  FAtividade = FTexto.empty() ? "" : FTexto + " (desde " + HoraStatus(Agora()) + ")";
  if (!FAtividade.empty()) Situacao(FAtividade);
}

void TTolvikArquivo::AdicionaLog(const std::string& FLinha) {
  // Static so it can serve as the LogBlock writer; lines are dropped when no instance exists or
  // its log is off.
  if (g_instancia && g_instancia->FLogAtivo) tolvik::AdicionaLog(FLinha);
}

platform::LacoServico::Eventos TTolvikArquivo::Eventos() {
  platform::LacoServico::Eventos e;
  // The flags are locals; ServiceStart and ServiceStop only log them.
  e.Start = [this] { bool s = true; ServiceStart(s); };
  e.Stop = [this] { bool s = true; ServiceStop(s); };
  e.Pause = [this] { bool s = true; ServicePause(s); };
  e.Continue = [this] { bool s = true; ServiceContinue(s); };
  e.Timer = [this] { TimerExecucaoTimer(); };
  return e;
}

void TTolvikArquivo::ServiceStart(bool& Started) {
  // No log will tell when the log cannot be written: the status line and the terminal do.
  const std::string erroLog = ErroGravacaoLog();
  // The log's own write check comes first, and its warning is appended to every status text below.
  FAvisoLog = erroLog.empty() ? "" : "Log não gravável: " + erroLog;
  const std::string aviso = FAvisoLog.empty() ? "" : "; " + FAvisoLog;
  laco_.DefineFalhaInicio("");
  LogBlock log("TolvikArquivo.ServiceStart", Bloco());
  log.valor("Started", SimNao(Started));
  log.guard([&] {
    // A failed preparation leaves the service running but idle until it is restarted; the reason
    // goes to the log and to the service manager's status line.
    laco_.DefineFalhaInicio("Parado: preparação do serviço falhou (veja o log)" + aviso);
    if (!PreparaConexao(true)) {
      tolvik::AdicionaLog("-Não foi possível conectar aos bancos de dados: " + FErroConexao + ";");
      laco_.DefineFalhaInicio("Parado sem conexão com os bancos de dados: " + FErroConexao + aviso);
      return;
    }
    if (!PreparaParametros() || !PreparaDadosArquivo() || !PreparaDadosEquipamento()) return;
    // Connections stay closed between ticks; each tick opens them again.
    if (!PreparaConexao(false)) {
      laco_.DefineFalhaInicio("Parado sem conexão com os bancos de dados: " + FErroConexao + aviso);
      return;
    }
    laco_.DefineFalhaInicio("");
    laco_.DefineStatusExecucao("Em execução, equipamento " + std::to_string(FEquipamento.IdEquipamento) + aviso);
    // The timer is armed only after every step has succeeded.
    laco_.DefineTimerAtivo(true);
  });
}

void TTolvikArquivo::ServiceStop(bool& Stopped) {
  LogBlock log("TolvikArquivo.ServiceStop", Bloco());
  log.valor("ServiceStop", SimNao(Stopped));
  log.guard([&] {
    laco_.DefineTimerAtivo(false);
    PreparaConexao(false);
  });
}

void TTolvikArquivo::ServicePause(bool&) { laco_.DefineTimerAtivo(false); }

// After a failed start the service stays idle.
void TTolvikArquivo::ServiceContinue(bool&) {
  if (laco_.FalhaInicio().empty()) laco_.DefineTimerAtivo(true);
}

// Tries all four connections even after one fails, keeping only the first error; the result looks
// at xCon alone, so a failing xXml still returns true with FErroConexao set.
bool TTolvikArquivo::PreparaConexao(bool FConectar) {
  FErroConexao.clear();
  for (TConexao* c : std::initializer_list<TConexao*>{&xCon, &xXml, &FConDADOS, &FConXML}) {
    try {
      c->SetConnected(FConectar);
    } catch (const std::exception& e) {
      if (FErroConexao.empty()) FErroConexao = e.what();
    } catch (...) {
      if (FErroConexao.empty()) FErroConexao = "erro desconhecido";
    }
  }
  return xCon.Connected() == FConectar;
}

bool TTolvikArquivo::PreparaParametros() {
  LogBlock log("TolvikArquivo.PreparaParametros", Bloco());
  return log.guard([&] {
    log.passo("Prepara", "Parâmetro(s)");
    FTempoVerificacao = static_cast<int>(InteiroConfig(chTempoVerificacao));
    FTempoExecucao = static_cast<int>(InteiroConfig(chTempoExecucao));
    // The tick period is the smaller interval in milliseconds: TempoExecucao 30 and
    // TempoVerificacao 300 give 30000, and each task runs only on ticks past its own interval.
    FTemporizador = FTempoExecucao < FTempoVerificacao ? 1000LL * FTempoExecucao : 1000LL * FTempoVerificacao;
    // The current flag is the text default for ParametroConfig; text that is not a number falls
    // back to InteiroPadraoConfig, and only 1 turns the log on.
    FLogAtivo = StrToIntDef(ParametroConfig(chLogAtivo, FLogAtivo ? "1" : "0"), InteiroPadraoConfig(chLogAtivo)) == 1;
    log.valor("TempoVerificacao", FTempoVerificacao);
    log.valor("TempoExecucao", FTempoExecucao);
    log.valor("Temporizador", FTemporizador);
    log.valor("LogAtivo", SimNao(FLogAtivo));
    log.ok();
    return true;
  });
}

bool TTolvikArquivo::PreparaDadosArquivo() {
  LogBlock log("TolvikArquivo.PreparaDadosArquivo", Bloco());
  return log.guard([&] {
    FExecutavel = ArquivoEmExecucao();
    log.valor("Nome", FExecutavel.Nome);
    log.valor("Versao", FExecutavel.Versao);
    log.valor("Caminho", FExecutavel.Caminho);
    log.ok();
    return true;
  });
}

bool TTolvikArquivo::PreparaDadosEquipamento() {
  LogBlock log("TolvikArquivo.DadosEquipamentoExecucao", Bloco());
  return log.guard([&] {
    log.passo("Verifica", "Dados do equipamento");
    TDataAux aux;
    // Needs open connections, so it runs between PreparaConexao(true) and PreparaConexao(false).
    if (!aux.PreparaModulo(Conexoes(), 1)) return false;
    FEquipamento = aux.EquipamentoPCLocal();
    log.ok();
    return true;
  });
}

void TTolvikArquivo::SetHoraVerificacao(TDateTime FValor) {
  FHoraVerificacao = FValor;
  // Logged through the static AdicionaLog, so only while the log is active.
  AdicionaLog("-FHoraVerificacao = " + DataHoraLog(FValor) + ";");
}

void TTolvikArquivo::SetHoraExecucao(TDateTime FValor) {
  FHoraExecucao = FValor;
  AdicionaLog("-FHoraExecucao = " + DataHoraLog(FValor) + ";");
}

void TTolvikArquivo::TimerExecucaoTimer() {
  // Off during the tick's work and rearmed below only while the service is still running, so a
  // stop or pause during the tick leaves it off.
  laco_.DefineTimerAtivo(false);
  {
    LogBlock log("TolvikArquivo.TimerExecucaoTimer", Bloco());
    log.guard([&] {
      // From the first tick on, the period is FTemporizador instead of the constructor's 60000 ms.
      laco_.DefineIntervalo(FTemporizador);
      // Cleared each tick so the status reports only this tick's failure.
      FFalhaTick.clear();
      if (!PreparaConexao(true)) {
        FFalhaTick = "Não foi possível conectar aos bancos de dados: " + FErroConexao;
        tolvik::AdicionaLog("-" + FFalhaTick + ";");
      } else {
        const TDateTime agora = Agora();
        // Absolute difference: with TempoVerificacao 300 and the last verification at 10:00:00, a
        // tick from 10:05:01 on runs it, and so does one after the clock was set back more than
        // 300 s.
        if (std::llabs(SegundosEntre(agora, FHoraVerificacao)) > FTempoVerificacao) VerificaTarefasExecutar();
        // Agora() is read again because the verification may have taken a while.
        if (std::llabs(SegundosEntre(Agora(), FHoraExecucao)) > FTempoExecucao) ExecutaTarefa(0);
      }
    });
    // A separate guard, so the disconnect runs even when the work above failed.
    log.guard([&] { PreparaConexao(false); });
  }
  FAtividade.clear();
  if (laco_.Status() == platform::EstadoServico::Executando) {
    laco_.DefineTimerAtivo(true);
    Situacao(StatusEntreCiclos());
  }
}

std::string TTolvikArquivo::StatusEntreCiclos() const {
  const TDateTime agora = Agora();
  std::string r = "Em execução, equipamento " + std::to_string(FEquipamento.IdEquipamento) + "; ";
  if (!FFalhaTick.empty()) r += "último ciclo sem bancos de dados; ";
  if (FTemporizador <= 0) return r + "sem próximo ciclo (TempoExecucao ou TempoVerificacao 0)";
  // Next cycle = now + FTemporizador; the next verification is shown at FHoraVerificacao +
  // FTempoVerificacao + 1 s because the check is strictly greater, e.g. 10:00:00 + 301 s =
  // 10:05:01.
  r += "próximo ciclo às " + HoraStatus(agora + std::chrono::milliseconds(FTemporizador));
  if (!DataHoraVazia(FHoraVerificacao))
    r += ", próxima verificação a partir de " + HoraStatus(FHoraVerificacao + std::chrono::seconds(FTempoVerificacao + 1));
  return r + (FAvisoLog.empty() ? "" : "; " + FAvisoLog);
}

void TTolvikArquivo::VerificaTarefasExecutar() {
  LogBlock log("TolvikArquivo.VerificaTarefasExecutar", Bloco());
  log.guard([&] {
    // Stamped before the work, so a failed verification still waits a whole interval before the
    // next try.
    SetHoraVerificacao(Agora());
    Atividade("Verificando as tarefas do dia");
    TDataTarefa tarefa(&FTabela);
    if (!tarefa.PreparaModulo(Conexoes())) return;
    for (TTipoTarefa tipo : TiposDoServico()) {
      const TLinhaTarefa* linha = FTabela.Linha(tipo);
      if (!linha || !linha->Verificacao) continue;  // entries of this type are registered by other tasks
      // Each type runs in its own try, so a failing type is logged and the following types still
      // run.
      try {
        tarefa.VerificaTarefas(tipo);
      } catch (...) {
        AdicionaLog(tipo == ttaArquivo ? std::string("VerificaTarefasArquivo não executada;")
                                       : "Verificação de " + TipoTarefaToStr(tipo) + " não executada;");
      }
    }
  });
}

void TTolvikArquivo::ExecutaTarefa(int FIdTarefa) {
  LogBlock log("TolvikArquivo.ExecutaTarefa", Bloco());
  log.guard([&] {
    int id = FIdTarefa;
    log.valor("FIdTarefa", id);
    // Stamped before the work, so a failing entry is not tried again before the next execution
    // interval.
    SetHoraExecucao(Agora());
    log.passo("Verifica", "Tarefa à ser executada");
    // With id 0, the earliest of today's unexecuted entries of this computer that the retry
    // throttle admits and whose type the service runs is picked, one per tick.
    if (id == 0) {
      Consulta(CdsExecAgendamento, QryExecAgendamento,
               "SELECT FIRST 1 * FROM VIEW_GRID_AGENDAMENTO WHERE (EXECUCAO IS NULL) AND   (CAST(AGENDAMENTO AS DATE) = "
               "CURRENT_DATE) AND   (ID_EQUIPAMENTO = " + std::to_string(FEquipamento.IdEquipamento) + ") " +
                   "AND   (COALESCE(TENTATIVAS,0) < ((1+TRUNC(DATEDIFF(MINUTE,COALESCE(TENTATIVA,AGENDAMENTO),"
                   "CURRENT_TIMESTAMP)/60))*3)) " +
                   FiltroTipos(TiposDoServico()) +
                   "ORDER BY AGENDAMENTO ASC; ");
      if (!CdsExecAgendamento.Active() || CdsExecAgendamento.IsEmpty()) {
        log.linha("-Nenhuma tarefa pendente para execução;");
        return;
      }
      id = static_cast<int>(CdsExecAgendamento.AsInteger("ID_AGENDAMENTO"));
      log.valor("Identificador da tarefa", id);
    } else {
      // An explicit id is read with no date, computer, execution or throttle filter.
      Consulta(CdsExecAgendamento, QryExecAgendamento,
               "SELECT * FROM VIEW_GRID_AGENDAMENTO WHERE ID_AGENDAMENTO = " + std::to_string(id) + "; ");
      if (!CdsExecAgendamento.Active() || CdsExecAgendamento.IsEmpty()) {
        log.linha("-Nenhum agendamento encontrado para esta tarefa;");
        return;
      }
    }
    Consulta(CdsAgendParametro, QryAgendParametro,
             "SELECT * FROM TAREFA_AGENDAMENTO_PARAMETRO WHERE ID_AGENDAMENTO = " + std::to_string(id) + "; ");

    log.passo("Prepara", "Dados da tarefa");
    auto tarefaCriada = std::make_unique<TTarefa>();
    TTarefa& FTarefa = *tarefaCriada;
    const auto& e = CdsExecAgendamento;
    FTarefa.Id = static_cast<std::int32_t>(e.AsInteger("ID_TAREFA"));
    FTarefa.TpTarefa = StrToTipoTarefa(e.AsString("TIPO_TAREFA"));
    FTarefa.Nome = e.AsString("TAREFA");
    log.valor("FTarefa.Id", FTarefa.Id);
    log.valor("FTarefa.TpTarefa", std::to_string(static_cast<int>(FTarefa.TpTarefa)) + " " + e.AsString("TIPO_TAREFA"));
    log.valor("FTarefa.Nome", FTarefa.Nome);

    log.passo("Prepara", "Dados do agendamento");
    auto& a = FTarefa.Agendamento;
    a.Id = static_cast<std::int32_t>(e.AsInteger("ID_AGENDAMENTO"));
    a.TpAgendamento = StrToTipoAgendamento(e.AsString("TIPO"));
    a.Comando = StrToComando(e.AsString("COMANDO"));
    a.Descricao = e.AsString("DESCRICAO");
    a.Agendamento = e.AsDateTime("AGENDAMENTO");
    a.Tentativas = static_cast<std::int32_t>(e.AsInteger("TENTATIVAS"));
    log.valor("FTarefa.Agendamento.Id", a.Id);
    log.valor("FTarefa.Agendamento.TpAgendamento",
              std::to_string(static_cast<int>(a.TpAgendamento)) + " " + e.AsString("TIPO"));
    log.valor("FTarefa.Agendamento.Comando", std::to_string(static_cast<int>(a.Comando)) + " " + e.AsString("COMANDO"));
    log.valor("FTarefa.Agendamento.Descricao", a.Descricao);
    log.valor("FTarefa.Agendamento.Agendamento", DataHoraLog(a.Agendamento));
    log.valor("FTarefa.Agendamento.Tentativas", a.Tentativas);

    std::string arquivo;
    auto& p = CdsAgendParametro;
    for (; p.Active() && !p.Eof(); p.Next()) {
      std::string nome = p.AsString("NOME");
      if (AparaVista(nome).empty()) continue;
      TParametro par;
      par.Nome = nome;
      par.vString = p.AsString("VSTRING");
      par.vFloat = p.AsFloat("VFLOAT");
      par.vInteger = static_cast<std::int32_t>(p.AsInteger("VINTEGER"));
      par.vDate = p.IsNull("VDATE") ? DataHoraZero : p.AsDateTime("VDATE");
      par.vTime = p.IsNull("VTIME") ? DataHoraZero : p.AsDateTime("VTIME");
      par.vDateTime = p.IsNull("VDATETIME") ? DataHoraZero : p.AsDateTime("VDATETIME");
      a.AdicionaParametro(par);
      // Matched after trimming and ignoring case; the last ARQUIVO parameter wins, and it only
      // feeds the activity text.
      if (IguaisSemCaixa(AparaVista(par.Nome), "ARQUIVO")) arquivo = par.vString;
      log.valor("FParametro.Nome", par.Nome);
      log.valor("FParametro.vString", par.vString);
      log.valor("FParametro.vFloat", FloatToStr(par.vFloat));
      log.valor("FParametro.vInteger", par.vInteger);
      log.valor("FParametro.vDate", DataTexto(par.vDate));
      log.valor("FParametro.vTime", HoraTexto(par.vTime));
      log.valor("FParametro.vDateTime", DataHoraLog(par.vDateTime));
    }

    Atividade("Executando " + e.AsString("COMANDO") + (arquivo.empty() ? "" : " " + arquivo));
    log.passo("Executa", "Tarefa agendada");
    log.valor("Tarefa", TipoTarefaToStr(FTarefa.TpTarefa));
    const auto tipos = TiposDoServico();
    const TLinhaTarefa* linha = FTabela.Linha(FTarefa.TpTarefa);
    // With id 0 the SQL already filtered by type, so this test matters for explicit ids: the type
    // must be one the service runs, unless FQualquerTipo is set, and its table row must allow
    // execution.
    const bool executa = (FQualquerTipo || std::find(tipos.begin(), tipos.end(), FTarefa.TpTarefa) != tipos.end()) &&
                         linha && linha->Execucao;
    FResultadoExecucao = false;
    {
      TDataTarefa tarefa(&FTabela);
      // Prepared even when nothing executes; its result is not checked.
      tarefa.PreparaModulo(Conexoes());
      if (executa) FResultadoExecucao = tarefa.ExecutaAgendamento(FTarefa);  // the timer does not use it
    }
    tarefaCriada.reset();  // module and task are freed (their blocks written) before the result line
    log.linha(executa ? "-ExecutaTarefa = OK;" : "-Tipo de tarefa dirente do esperado;");
  });
}

std::vector<TTipoTarefa> TTolvikArquivo::TiposDoServico() const {
  std::vector<TTipoTarefa> tipos{ttaArquivo};
  if (InteiroConfig(chServicoTodosOsTipos) != 1) return tipos;
  for (const TLinhaTarefa& l : FTabela.Linhas())
    if (l.Tipo != ttaArquivo) tipos.push_back(l.Tipo);
  return tipos;
}

bool TTolvikArquivo::ExecutaAgendamentoAvulso(int FIdAgendamento) {
  // FQualquerTipo is raised only around this call, so timer ticks keep the type filter; the result
  // stays false when the entry is not found or not executed.
  FQualquerTipo = true;
  FResultadoExecucao = false;
  ExecutaTarefa(FIdAgendamento);
  FQualquerTipo = false;
  return FResultadoExecucao;
}

}  // namespace tolvik
