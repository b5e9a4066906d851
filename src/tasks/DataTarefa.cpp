/*
 * Records task schedules and their typed parameters in the TAREFA, TAREFA_AGENDAMENTO and related
 * tables, logs execution attempts, and passes verification and execution to the handlers of the
 * task table given at construction. Every database method first requires the module to be prepared
 * and builds its SQL as text, with QuotedStr and the Sql* helpers making literals. The
 * registration methods run inside a LogBlock guard and return its result. The typed parameter
 * methods all go through RegistraParametro, which differ only in the target column and how the
 * value is logged and quoted.
 */
#include "tasks/DataTarefa.h"

#include <stdexcept>

#include "data/Sql.h"
#include "host/Codificacao.h"
#include "host/Log.h"
#include "tasks/TabelaTarefas.h"

namespace tolvik {
namespace {

// Characters [inicio, inicio + n) of a UTF-8 text (inicio counted from 0).
std::string CopiaCaracteres(const std::string& s, std::size_t inicio, std::size_t n) {
  // The loop counts only lead bytes, skipping UTF-8 continuation bytes (10xxxxxx), so `de` and
  // `ate` always fall on character boundaries. Examples: ("1030", 0, 2) gives "10" and ("1030", 2,
  // 2) gives "30".
  std::size_t pos = 0, chars = 0, de = s.size(), ate = s.size();
  for (; pos < s.size(); ++pos) {
    if ((static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) continue;
    if (chars == inicio) de = pos;
    if (chars == inicio + n) {
      ate = pos;
      break;
    }
    ++chars;
  }
  // A start at or beyond the text's length gives an empty text; an end beyond it copies up to the
  // end. For example, ("9", 2, 2) gives "".
  return de >= s.size() ? std::string() : s.substr(de, ate - de);
}

// "05/03/2024 às 10:30"
std::string DataHoraArgumento(TDateTime d) { return FormataDataHora("dd/MM/yyyy \"às\" hh:nn", d); }

// Texts enter the database as WIN1252; one that cannot is refused before any statement runs.
void ExigeWin1252(const std::string& texto) { (void)Utf8ParaWin1252(texto); }

}  // namespace

// The task table pointer is kept as given and may be null; the dispatch methods check it before
// use.
TDataTarefa::TDataTarefa(const TTabelaTarefas* FTabelaTarefas)
    : TDataModuloBase("DataTarefa", FormaErro::Traco), FTabela(FTabelaTarefas) {
  LogBlock log("DataTarefa.DataModuleCreate", {.ok = FormaOk::SemTraco});
  log.guard([&] {
    FTarefa = std::make_unique<TTarefa>();
    log.ok();
  });
}

// The task and the database object are released inside the log guard, so a failure while tearing
// down is logged like any other.
TDataTarefa::~TDataTarefa() {
  LogBlock log("DataTarefa.DataModuleDestroy", {.ok = FormaOk::SemTraco});
  log.guard([&] {
    FTarefa.reset();
    FDataBase.reset();
    log.ok();
  });
}

// The preferred hour of a command comes from the parameter named after the command's ordinal. The
// default "0" means run now.
TDateTime TDataTarefa::HorarioPreferido(const LogBlock& log, TComando FComando) {
  const std::string ordinal = std::to_string(static_cast<int>(FComando));
  const std::string valor = FDataBase->Parametro("TarefaAgendamentoHoraComando" + ordinal, TVariant("0")).AsString();
  log.linha("-TarefaAgendamentoHoraComando" + ordinal + " = " + valor + ";");
  const TDateTime agora = Agora();
  if (valor == "0") return agora;
  // "HHMM"; a part that is not a number counts as 0.
  const auto horas = StrToIntDef(CopiaCaracteres(valor, 0, 2), 0);
  const auto minutos = StrToIntDef(CopiaCaracteres(valor, 2, 2), 0);
  // Example: "1030" gives today plus 10 h plus 1800 s, which is 10:30. If that time has already
  // passed today, the current time is returned instead, so a schedule is never set in the past.
  const TDateTime horario = Hoje() + std::chrono::minutes(horas * 60) + std::chrono::seconds(minutos * 60);
  return horario < agora ? agora : horario;
}

bool TDataTarefa::RegistraAgendamento(std::int32_t& FIdAgendamento, std::int32_t FIdEquipamento,
                                      TTipoTarefa FTipoTarefa, TTipoAgendamento FTipoAgendamento, TComando FComando,
                                      TDateTime FAgendamento, TDateTime FExecucao) {
  LogBlock log("RegistraAgendamento");
  return log.guard([&] {
    log.valor("FIdAgendamento", FIdAgendamento);
    log.valor("FIdEquipamento", FIdEquipamento);
    log.valor("FTipoTarefa", TipoTarefaToStr(FTipoTarefa));
    log.valor("FTipoAgendamento", TipoAgendamentoToStr(FTipoAgendamento));
    log.valor("FComando", ComandoToStr(FComando));
    log.valor("FAgendamento", DataHoraArgumento(FAgendamento));
    log.valor("FExecucao", DataHoraArgumento(FExecucao));
    // The enum values are checked before any database access, so an invalid argument never reaches
    // a statement.
    if (!TipoTarefaValido(FTipoTarefa)) throw std::invalid_argument("Tipo de tarefa inválido");
    if (!TipoAgendamentoValido(FTipoAgendamento)) throw std::invalid_argument("Tipo de agendamento inválido");
    if (!ComandoValido(FComando)) throw std::invalid_argument("Comando inválido");
    if (!Preparado()) throw std::runtime_error("Módulo não preparado");

    log.passo("Verifica", "Data do agendamento");
    TDateTime agendamento = FAgendamento;
    // An empty date takes the command's preferred hour, which is why the log is passed in: the
    // parameter line joins this block.
    if (DataHoraVazia(agendamento)) agendamento = HorarioPreferido(log, FComando);
    log.valor("Agendado", DataTexto(agendamento));

    log.passo("Verifica", "Equipamento");
    std::int32_t equipamento = FIdEquipamento;
    // Any id below 1, such as 0 or -1, means the server PC's equipment.
    if (equipamento < 1) equipamento = FDataBase->IdEquipamentoPCServidor();

    log.passo("Verifica", "Execução");
    // Only an execution time after zero is stored; otherwise the IIF in the insert writes NULL.
    const bool executado = FExecucao > DataHoraZero;
    if (executado) log.valor("Execução", DataTexto(FExecucao));

    log.passo("Verifica", "Tipo de tarefa");
    const std::string tipoTarefa = QuotedStr(TipoTarefaToStr(FTipoTarefa));
    const std::string consultaTarefa = "SELECT ID_TAREFA FROM TAREFA WHERE TIPO = " + tipoTarefa + "; ";
    auto achaTarefa = [&] { return FDataBase->ConsultaAux(consultaTarefa) && !FDataBase->qryAux.IsEmpty(); };
    // A task type missing from TAREFA is created on first use, then queried again; the second
    // query must leave the row in qryAux, because ID_TAREFA is read from it afterwards.
    if (!achaTarefa()) {
      log.linha("-Registrar tipo de tarefa;");
      FDataBase->ExecutaAux("INSERT INTO TAREFA (TIPO, NOME) VALUES (" + tipoTarefa + ", " +
                            QuotedStr(DescricaoFromTipoTarefa(FTipoTarefa)) + "); ");
      if (!achaTarefa()) {
        log.aviso("Não foi possível registrar a tarefa");
        return false;
      }
      log.linha("-Tarefa registrada com sucesso;");
    }
    const auto tarefa = static_cast<std::int32_t>(FDataBase->qryAux.AsInteger("ID_TAREFA"));
    log.valor("Identificador da tarefa", tarefa);

    const std::string tipo = QuotedStr(TipoAgendamentoToStr(FTipoAgendamento));
    const std::string comando = QuotedStr(ComandoToStr(FComando));
    log.passo("Verifica", "Duplicidade de agendamento");
    // The duplicate check applies only to this command: an entry with the same equipment, task,
    // type, command and time returns true and leaves FIdAgendamento as the caller passed it.
    if (FComando == cmdApiWhatsappChecarNumero) {
      const std::string sql = "SELECT ID_AGENDAMENTO FROM TAREFA_AGENDAMENTO WHERE (ID_EQUIPAMENTO = " +
                              SqlInt(equipamento) + ") " + "AND   (ID_TAREFA = " + SqlInt(tarefa) + ") " +
                              "AND   (TIPO = " + tipo + ") " + "AND   (COMANDO = " + comando + ") " +
                              "AND   (AGENDAMENTO = " + SqlDataHora(agendamento) + "); ";
      if (FDataBase->ConsultaAux(sql) && !FDataBase->qryAux.IsEmpty()) {
        log.linha("-Agendamento já existente;");
        return true;
      }
    }

    log.passo("Executa", "Registro do agendamento");
    // The new id is written back through the reference even if the insert below fails.
    FIdAgendamento = FDataBase->NovoID("GEN_ID_AGENDAMENTO", 1);
    // A failed insert is a failed registration (the caller must not take the run as scheduled).
    if (!FDataBase->ExecutaAux(
        "INSERT INTO TAREFA_AGENDAMENTO (ID_AGENDAMENTO, ID_EQUIPAMENTO, ID_TAREFA, TIPO, COMANDO, DESCRICAO, "
        "AGENDAMENTO, EXECUCAO) VALUES (" +
        SqlInt(FIdAgendamento) + ", " + SqlInt(equipamento) + ", " + SqlInt(tarefa) + ", " + tipo + ", " + comando +
        "," + QuotedStr(DescricaoFromComando(FComando)) + ", " + SqlDataHora(agendamento) + ", " + "IIF(" +
        (executado ? "1" : "0") + "=0,NULL, " + SqlDataHora(FExecucao) + ")); "))
      return false;
    log.ok();
    return true;
  });
}

// FValorLog is the readable text for the log, while FValorSql is already an SQL literal; FColuna
// is placed into the statement as it is.
bool TDataTarefa::RegistraParametro(const std::string& FOperacao, std::int32_t FIdAgendamento,
                                    const std::string& FParametro, const std::string& FColuna,
                                    const std::string& FValorLog, const std::string& FValorSql) {
  LogBlock log(FOperacao);
  return log.guard([&] {
    log.valor("FIdAgendamento", FIdAgendamento);
    log.valor("FParametro", FParametro);
    log.valor("FValor", FValorLog);
    if (!Preparado()) throw std::runtime_error("Módulo não preparado");
    // Both checks run before the insert, so a name or value with no WIN1252 form stops the
    // registration before any statement runs.
    ExigeWin1252(FParametro);
    ExigeWin1252(FValorSql);
    if (!FDataBase->ExecutaAux("INSERT INTO TAREFA_AGENDAMENTO_PARAMETRO (ID_AGENDAMENTO, NOME, " + FColuna +
                               ") VALUES (" + SqlInt(FIdAgendamento) + ", " + QuotedStr(FParametro) + ", " +
                               FValorSql + "); "))
      return false;
    log.ok();
    return true;
  });
}

bool TDataTarefa::RegistraAgendamentoParametroString(std::int32_t FIdAgendamento, const std::string& FParametro,
                                                     const std::string& FValor) {
  // Text goes to VSTRING as a quoted literal; the text variant further down uses VTEXT in the same
  // way.
  return RegistraParametro("RegistraAgendamentoParametroString", FIdAgendamento, FParametro, "VSTRING", FValor,
                           QuotedStr(FValor));
}

bool TDataTarefa::RegistraAgendamentoParametroInteger(std::int32_t FIdAgendamento, const std::string& FParametro,
                                                      std::int32_t FValor) {
  // The integer is logged in decimal and written to VINTEGER through SqlInt.
  return RegistraParametro("RegistraAgendamentoParametroInteger", FIdAgendamento, FParametro, "VINTEGER",
                           std::to_string(FValor), SqlInt(FValor));
}

bool TDataTarefa::RegistraAgendamentoParametroDate(std::int32_t FIdAgendamento, const std::string& FParametro,
                                                   TDateTime FValor) {
  // Each time-based variant logs a readable text and writes a literal of its own precision: date,
  // time or date and time.
  return RegistraParametro("RegistraAgendamentoParametroDate", FIdAgendamento, FParametro, "VDATE",
                           DataTexto(FValor), SqlData(FValor));
}

bool TDataTarefa::RegistraAgendamentoParametroTime(std::int32_t FIdAgendamento, const std::string& FParametro,
                                                   TDateTime FValor) {
  return RegistraParametro("RegistraAgendamentoParametroTime", FIdAgendamento, FParametro, "VTIME",
                           HoraTexto(FValor), SqlHora(FValor));
}

bool TDataTarefa::RegistraAgendamentoParametroDateTime(std::int32_t FIdAgendamento, const std::string& FParametro,
                                                       TDateTime FValor) {
  return RegistraParametro("RegistraAgendamentoParametroDateTime", FIdAgendamento, FParametro, "VDATETIME",
                           DataHoraLog(FValor), SqlDataHora(FValor));
}

bool TDataTarefa::RegistraAgendamentoParametroText(std::int32_t FIdAgendamento, const std::string& FParametro,
                                                   const std::string& FValor) {
  return RegistraParametro("RegistraAgendamentoParametroText", FIdAgendamento, FParametro, "VTEXT", FValor,
                           QuotedStr(FValor));
}

void TDataTarefa::AdicionarTentativaExecucao(TTarefa& FTarefa) {
  // Logs the number of the attempt being recorded, which is the count stored in the task plus one.
  AdicionaLog("-Tentativa: " + std::to_string(FTarefa.Agendamento.Tentativas + 1) + ";");
  if (!Preparado()) {
    AdicionaLog("=Módulo não preparado;");
    return;
  }
  // An unfinished execution row (FINALIZADA 0) is inserted with the database's own timestamp, not
  // this machine's clock.
  FDataBase->ExecutaAux("INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO,DATAHORA,FINALIZADA) VALUES (" +
                        SqlInt(FTarefa.Agendamento.Id) + ",CURRENT_TIMESTAMP,0); ");
}

bool TDataTarefa::VerificaTarefas(TTipoTarefa FTipoTarefa) {
  // Verification is looked up by task type; a null table, an unknown type or a row without a
  // verification handler is logged and gives false.
  const TLinhaTarefa* linha = FTabela ? FTabela->Linha(FTipoTarefa) : nullptr;
  if (!linha || !linha->Verificacao) {
    AdicionaLog("=Tipo de tarefa sem verificação: " + TipoTarefaToStr(FTipoTarefa) + ";");
    return false;
  }
  return linha->Verificacao(*this);
}

bool TDataTarefa::ExecutaAgendamento(TTarefa& FTarefa) {
  const TLinhaTarefa* linha = FTabela ? FTabela->Linha(FTarefa.TpTarefa) : nullptr;
  if (!linha || !linha->Execucao) {
    AdicionaLog("=Tipo de tarefa sem execução: " + TipoTarefaToStr(FTarefa.TpTarefa) + ";");
    return false;
  }
  // The handler receives this module and the task, and its result is returned unchanged.
  return linha->Execucao(*this, FTarefa);
}

}  // namespace tolvik
