/*
 * Wires the monthly closing and the annual inventory into the task table. Each has a verification
 * function, which decides whether a schedule entry must be registered, and an execution function,
 * which hands the pending entries to the shared executor. Verification checks switches and marks
 * in the verification base, then calls ExisteOuRegistra with a query for an existing entry and a
 * callback that registers the entry and its parameter. The day's mark is written only when that
 * succeeds, so a failed registration is tried again on a later cycle. The closing dispatches
 * through kComandosFechamento, and the inventory has no command.
 */
#include "reports/TarefasFechamento.h"

#include "data/Sql.h"
#include "host/Log.h"
#include "host/TextoBasico.h"
#include "reports/DataSuporte.h"
#include "tasks/ExecucaoAgendamento.h"
#include "tasks/VerificacaoTarefas.h"

namespace tolvik {

namespace {

// Each command maps to a lambda that reads its parameter from the entry: "MES" as text for the
// run, and "ID_FECHAMENTO" as an integer for the mailing.
const TComandoModulo<TDataSuporte> kComandosFechamento[] = {
    {cmdFechamentoMensalExecutar,
     [](TDataSuporte& m, const TAgendamento& a) {
       return m.ComandoExecutaFechamentoMensal(ParametroTexto(a, "MES"), true);
     }},
    {cmdFechamentoMensalEnviarEmail,
     [](TDataSuporte& m, const TAgendamento& a) {
       return m.ComandoEnviaEmailFechamentoMensal(ParametroInteiro(a, "ID_FECHAMENTO"));
     }},
};

// The inventory module is created and prepared, and knows no command.
std::optional<bool> SemComando(const TConexoes& FConexoes, const TAgendamento&) {
  // The module is still prepared with the connections; nullopt then reports that no command
  // applies.
  TDataSuporte modulo;
  modulo.PreparaModulo(FConexoes);
  return std::nullopt;
}

// The first day of the month before FDia's.
TDateTime MesAnterior(TDateTime FDia) {
  // The year and month minus one month wraps across years through chrono: for a day in January the
  // result is the first of December of the year before.
  const auto ymd = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(FDia)};
  const auto anterior = std::chrono::year_month{ymd.year(), ymd.month()} - std::chrono::months{1};
  return MontaDataHora(static_cast<int>(anterior.year()), static_cast<unsigned>(anterior.month()), 1);
}

}  // namespace

bool VerificaTarefasFechamentoMensal(TDataTarefa& FDataTarefa) {
  LogBlock log("VerificaTarefasFechamentoMensal");
  return log.guard([&] {
    TDataAux& base = BaseVerificacao(FDataTarefa);
    log.passo("Verifica", "Fechamento mensal automático");
    // The checks run in order, and each ends the verification with false and a log line: the
    // automatic mode, the task's own switch, and then whether this machine is the server.
    if (!Chave(base, "MensalModo", 0, 0)) {
      log.linha("-Fechamento mensal automático desativado;");
      return false;
    }
    log.passo("Verifica", "Parâmetro");
    if (!Chave(base, "TarefaFechamentoMensalVerificar", 1, 1)) {
      log.linha("-Verificação da tarefa desativada;");
      return false;
    }
    log.passo("Verifica", "Equipamento");
    if (!base.Equipamento().Servidor) {
      log.linha(std::string("-") + kSomenteCentral + ";");
      return false;
    }
    // mes is the month to be closed, the one before today.
    const TDateTime hoje = Hoje(), mes = MesAnterior(hoje);
    log.passo("Verifica", "Registro de execução para o mês");
    // The execution mark of that month ("EXECFECHAMENTOMENSAL" plus yyyyMM) ends the checks for
    // the rest of the month.
    if (MarcaExiste(base, "EXECFECHAMENTOMENSAL" + FormataDataHora("yyyyMM", mes))) {
      log.linha("-Comando já executado neste mês;");
      return false;
    }
    log.linha("-Verifica registro de tarefa para o dia;");
    // The day mark allows one registration attempt per day, and it is written only after
    // ExisteOuRegistra succeeds.
    const std::string marcaDia = "VERIFICACAOTAREFAFECHAMENTOMENSAL" + FormataDataHora("yyyyMMdd", hoje);
    if (MarcaExiste(base, marcaDia)) {
      log.linha("-Verificação de tarefa já executada para o dia;");
      return false;
    }
    log.passo("Fechamento mensal", "Executar");
    const std::string textoMes = FormataDataHora("MMyyyy", mes);
    log.valor("Mês", textoMes);
    // StrToIntDef gives 0 for text it cannot read; for months before October the integer loses the
    // leading zero of "MMyyyy".
    const std::int32_t valorMes = static_cast<std::int32_t>(StrToIntDef(textoMes, 0));
    const std::int32_t equipamento = base.Equipamento().IdEquipamento;
    // The query looks for a closing entry of this equipment scheduled today whose "MES" parameter
    // equals this month. When there is none, the callback registers one, and both the entry and
    // its parameter must succeed.
    if (!ExisteOuRegistra(
            FDataTarefa, log,
            ConsultaAgendamentoTipo(equipamento, ttaFechamentoMensal, cmdFechamentoMensalExecutar, tagMensal, false,
                                    "AND   (CAST(agd.AGENDAMENTO AS DATE) = CURRENT_DATE) "
                                    "AND   ((SELECT prm.VINTEGER FROM TAREFA_AGENDAMENTO_PARAMETRO prm WHERE "
                                    "prm.ID_AGENDAMENTO = agd.ID_AGENDAMENTO AND prm.NOME = " +
                                        QuotedStr("MES") + ") = " + QuotedStr(textoMes) + "); "),
            [&] {
              std::int32_t id = 0;
              return FDataTarefa.RegistraAgendamento(id, equipamento, ttaFechamentoMensal, tagMensal,
                                                     cmdFechamentoMensalExecutar) &&
                     FDataTarefa.RegistraAgendamentoParametroInteger(id, "MES", valorMes);
            },
            false))
      return false;
    log.linha("-Registra verificação;");
    GravaMarca(base, marcaDia);
    log.ok();
    return true;
  });
}

bool VerificaTarefasInventarioAnual(TDataTarefa& FDataTarefa) {
  LogBlock log("VerificaTarefasInventarioAnual");
  return log.guard([&] {
    // A null result means the "TarefaInventarioAnualVerificar" switch or the other preconditions
    // stopped the verification.
    TDataAux* permitida = VerificacaoPermitida(FDataTarefa, log, "TarefaInventarioAnualVerificar", 1);
    if (!permitida) return false;
    TDataAux& base = *permitida;
    const TDateTime hoje = Hoje();
    const auto ano = static_cast<int>(std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(hoje)}.year());
    // 31 December of the previous year, at the last instant of the day.
    const TDateTime inventario = MontaDataHora(ano - 1, 12, 31, 23, 59, 59, 999);
    log.passo("Verifica", "Registro de execução para a data");
    // Either mark ends the checks for the year: the inventory execution of that date, or this
    // year's conference mailing. Only a successful query with rows skips; a failing query lets the
    // verification go on.
    if (base.ConsultaAux("SELECT REGISTRO FROM SISTEMA_REGISTRO WHERE (REGISTRO LIKE " +
                         QuotedStr("EXECINVENTARIOANUAL" + FormataDataHora("ddMMyyyy", inventario)) + ") " +
                         "OR    (REGISTRO LIKE " +
                         QuotedStr("EXECUCAOENVIOCONFERENCIAINVENTARIO" + FormataDataHora("yyyy", hoje)) + "); ") &&
        !base.qryAux.IsEmpty()) {
      log.linha("-Comando já executado para o ano;");
      return false;
    }
    log.linha("-Verifica registro de tarefa para o dia;");
    const std::string marcaDia = "VERIFICACAOTAREFAINVENTARIOANUAL" + FormataDataHora("yyyyMMdd", hoje);
    if (MarcaExiste(base, marcaDia)) {
      log.linha("-Verificação de tarefa já executada para o dia;");
      return false;
    }
    log.passo("Inventário anual", "Executar");
    log.valor("Data", DataTexto(inventario));
    const std::int32_t equipamento = base.Equipamento().IdEquipamento;
    // An entry counts only when it is scheduled this year, already executed, and has "DATA" equal
    // to the inventory date.
    if (!ExisteOuRegistra(
            FDataTarefa, log,
            ConsultaAgendamentoTipo(equipamento, ttaInventarioAnual, cmdInventarioAnualEnviarAviso, tagAnual, false,
                                    "AND   (EXTRACT(YEAR FROM agd.AGENDAMENTO) = EXTRACT(YEAR FROM CURRENT_DATE)) "
                                    "AND   (agd.EXECUCAO IS NOT NULL) "
                                    "AND   ((SELECT prm.VDATE FROM TAREFA_AGENDAMENTO_PARAMETRO prm WHERE "
                                    "prm.ID_AGENDAMENTO = agd.ID_AGENDAMENTO AND prm.NOME = " +
                                        QuotedStr("DATA") + ") = DATE " +
                                        QuotedStr(FormataDataHora("dd.MM.yyyy", inventario)) + "); "),
            [&] {
              std::int32_t id = 0;
              return FDataTarefa.RegistraAgendamento(id, equipamento, ttaInventarioAnual, tagAnual,
                                                     cmdInventarioAnualEnviarAviso) &&
                     FDataTarefa.RegistraAgendamentoParametroDate(id, "DATA", inventario);
            },
            false))
      return false;
    log.linha("-Registra verificação;");
    GravaMarca(base, marcaDia);
    log.ok();
    return true;
  });
}

void RegistraTarefasFechamento(TTabelaTarefas& FTabela) {
  // Each row holds the task type, its verification, its execution and its command list.
  FTabela.Registra({ttaFechamentoMensal, &VerificaTarefasFechamentoMensal, &ExecutaAgendamentoFechamentoMensal,
                    ComandosDe(kComandosFechamento)});
  // The inventory knows no command: each entry is logged as not configured.
  FTabela.Registra({ttaInventarioAnual, &VerificaTarefasInventarioAnual, &ExecutaAgendamentoInventarioAnual, {}});
}

bool ExecutaAgendamentoFechamentoMensal(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  static constexpr TFormaExecucao kForma{.Bloco = "ExecutaAgendamentoFechamentoMensal"};
  return ExecutaAgendamentoComum(FDataTarefa, FTarefa, kForma, ComandosDoModulo(kComandosFechamento));
}

bool ExecutaAgendamentoInventarioAnual(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  static constexpr TFormaExecucao kForma{.Bloco = "ExecutaAgendamentoInventarioAnual"};
  // SemComando takes the place of a command table, so the executor finds no command for any entry.
  return ExecutaAgendamentoComum(FDataTarefa, FTarefa, kForma, &SemComando);
}

}  // namespace tolvik
