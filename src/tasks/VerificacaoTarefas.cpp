#include "tasks/VerificacaoTarefas.h"

#include <stdexcept>

#include "data/Sql.h"
#include "host/Log.h"
#include "host/TextoBasico.h"

namespace tolvik {

namespace {

// Switch settings: the rule runs only when the setting has the value given.
bool Chave(TDataAux& base, const char* FParametro, int FPadrao, int FLigado) {
  return base.Parametro(FParametro, TVariant(FPadrao)).AsInteger(FPadrao) == FLigado;
}

const char* const kSomenteCentral = "Verificação executada somente pelo equipamento central";

// "-Diário: 05/03/2024 às 10:30 (existente);"
std::string LinhaDiarioExistente(TDateTime FAgendamento) {
  return "-Diário: " + FormataDataHora("dd/MM/yyyy \"às\" hh:nn", FAgendamento) + " (existente);";
}

TDataAux& Base(TDataTarefa& FDataTarefa) {
  if (!FDataTarefa.Preparado()) throw std::runtime_error("Módulo não preparado");
  return FDataTarefa.DataBase();
}

// The first day of the month before FDia's.
TDateTime MesAnterior(TDateTime FDia) {
  const auto ymd = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(FDia)};
  const auto anterior = std::chrono::year_month{ymd.year(), ymd.month()} - std::chrono::months{1};
  return MontaDataHora(static_cast<int>(anterior.year()), static_cast<unsigned>(anterior.month()), 1);
}

}  // namespace

std::string ConsultaAgendamentoTipo(std::int32_t FIdEquipamento, TTipoTarefa FTipoTarefa, TComando FComando,
                                    TTipoAgendamento FTipoAgendamento, bool FComHorario, const std::string& FResto) {
  return std::string("SELECT agd.ID_AGENDAMENTO") + (FComHorario ? ", AGENDAMENTO" : "") +
         " FROM TAREFA_AGENDAMENTO agd LEFT JOIN TAREFA tar ON tar.ID_TAREFA = agd.ID_TAREFA "
         "WHERE (agd.ID_EQUIPAMENTO = " + SqlInt(FIdEquipamento) + ") " +
         "AND   (tar.TIPO = " + QuotedStr(TipoTarefaToStr(FTipoTarefa)) + ") " +
         "AND   (agd.COMANDO = " + QuotedStr(ComandoToStr(FComando)) + ") " +
         "AND   (agd.TIPO = " + QuotedStr(TipoAgendamentoToStr(FTipoAgendamento)) + ") " + FResto;
}

TDataAux* VerificacaoPermitida(TDataTarefa& FDataTarefa, const LogBlock& log, const char* FParametro, int FPadrao,
                               const char* FPrefixo) {
  TDataAux& base = Base(FDataTarefa);
  log.passo("Verifica", "Parâmetro");
  if (!Chave(base, FParametro, FPadrao, 1)) {
    log.linha(std::string(FPrefixo) + "Verificação da tarefa desativada;");
    return nullptr;
  }
  log.passo("Verifica", "Equipamento");
  if (!base.Equipamento().Servidor) {
    log.linha(std::string(FPrefixo) + kSomenteCentral + ";");
    return nullptr;
  }
  return &base;
}

bool ExisteOuRegistra(TDataTarefa& FDataTarefa, const LogBlock& log, const std::string& FConsulta,
                      const std::function<bool()>& FRegistra, bool FComHorario) {
  TDataAux& base = Base(FDataTarefa);
  if (!base.ConsultaAux(FConsulta) || base.qryAux.IsEmpty()) return FRegistra();
  log.linha("-Agendamento já existente;");
  log.valor("Identificador do agendamento", base.qryAux.AsInteger("ID_AGENDAMENTO"));
  if (FComHorario) log.linha(LinhaDiarioExistente(base.qryAux.AsDateTime("AGENDAMENTO")));
  return true;
}

bool MarcaExiste(TDataAux& FDataBase, const std::string& FChave) {
  return FDataBase.ConsultaAux("SELECT REGISTRO FROM SISTEMA_REGISTRO WHERE REGISTRO LIKE " + QuotedStr(FChave) +
                               "; ") &&
         !FDataBase.qryAux.IsEmpty();
}

bool GravaMarca(TDataAux& FDataBase, const std::string& FChave) {
  return FDataBase.ExecutaAux("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES (" + QuotedStr(FChave) + "); ");
}

bool VerificaTarefasRegistro(TDataTarefa& FDataTarefa) {
  LogBlock log("DataTarefa.VerificaTarefasRegistro");
  return log.guard([&] {
    TDataAux& base = Base(FDataTarefa);
    log.passo("Verifica", "Equipamento");
    if (!base.Equipamento().Servidor) {
      log.linha(std::string("-") + kSomenteCentral + ";");
      return false;
    }
    log.passo("Verifica", "Checagem de telefone(s) diária");
    log.valor("Dia", DataTexto(Hoje()));
    const std::int32_t equipamento = base.Equipamento().IdEquipamento;
    if (!ExisteOuRegistra(
            FDataTarefa, log,
            ConsultaAgendamentoTipo(equipamento, ttaRegistro, cmdRegistroRegistrarNumero, tagDiario, true,
                                    "AND   (CAST(agd.AGENDAMENTO AS DATE) = CURRENT_DATE); "),
            [&] {
              std::int32_t id = 0;
              return FDataTarefa.RegistraAgendamento(id, equipamento, ttaRegistro, tagDiario,
                                                     cmdRegistroRegistrarNumero, Agora());
            },
            true))
      return false;
    log.ok();
    return true;
  });
}

bool VerificaTarefasFechamentoMensal(TDataTarefa& FDataTarefa) {
  LogBlock log("VerificaTarefasFechamentoMensal");
  return log.guard([&] {
    TDataAux& base = Base(FDataTarefa);
    log.passo("Verifica", "Fechamento mensal automático");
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
    const TDateTime hoje = Hoje(), mes = MesAnterior(hoje);
    log.passo("Verifica", "Registro de execução para o mês");
    if (MarcaExiste(base, "EXECFECHAMENTOMENSAL" + FormataDataHora("yyyyMM", mes))) {
      log.linha("-Comando já executado neste mês;");
      return false;
    }
    log.linha("-Verifica registro de tarefa para o dia;");
    const std::string marcaDia = "VERIFICACAOTAREFAFECHAMENTOMENSAL" + FormataDataHora("yyyyMMdd", hoje);
    if (MarcaExiste(base, marcaDia)) {
      log.linha("-Verificação de tarefa já executada para o dia;");
      return false;
    }
    log.passo("Fechamento mensal", "Executar");
    const std::string textoMes = FormataDataHora("MMyyyy", mes);
    log.valor("Mês", textoMes);
    const std::int32_t valorMes = static_cast<std::int32_t>(StrToIntDef(textoMes, 0));
    const std::int32_t equipamento = base.Equipamento().IdEquipamento;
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
    TDataAux* permitida = VerificacaoPermitida(FDataTarefa, log, "TarefaInventarioAnualVerificar", 1);
    if (!permitida) return false;
    TDataAux& base = *permitida;
    const TDateTime hoje = Hoje();
    const auto ano = static_cast<int>(std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(hoje)}.year());
    // 31 December of the previous year, at the last instant of the day.
    const TDateTime inventario = MontaDataHora(ano - 1, 12, 31, 23, 59, 59, 999);
    log.passo("Verifica", "Registro de execução para a data");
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

bool VerificaTarefasNotificacao(TDataTarefa& FDataTarefa) {
  LogBlock log("VerificaTarefasNotificacao");
  return log.guard([&] {
    return VerificacaoPermitida(FDataTarefa, log, "TarefaNotificacaoVerificar", 1, "=") != nullptr;
  });
}

}  // namespace tolvik
