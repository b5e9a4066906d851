/*
 * Helpers shared by the task verification rules. A rule first calls VerificacaoPermitida, which
 * reads its switch setting and refuses to run on a computer other than the central one. It then
 * builds its duplicate lookup with ConsultaAgendamentoTipo and passes it to ExisteOuRegistra,
 * which either logs the entry already found or calls the rule's own registration. BaseVerificacao
 * is the common way into the query layer and throws when the task module is not prepared, so every
 * helper that takes a TDataTarefa fails in the same way. MarcaExiste and GravaMarca read and write
 * run markers in SISTEMA_REGISTRO.
 */
#include "tasks/VerificacaoTarefas.h"

#include <stdexcept>

#include "data/Sql.h"
#include "host/Log.h"
#include "host/TextoBasico.h"

namespace tolvik {

namespace {

// "-Diário: 05/03/2024 às 10:30 (existente);"
std::string LinhaDiarioExistente(TDateTime FAgendamento) {
  return "-Diário: " + FormataDataHora("dd/MM/yyyy \"às\" hh:nn", FAgendamento) + " (existente);";
}

}  // namespace

bool Chave(TDataAux& FDataBase, const char* FParametro, int FPadrao, int FLigado) {
  // FPadrao is both the default stored with the setting and the fallback when it cannot be read as
  // an integer, so a missing setting counts as switched on only when FPadrao equals FLigado.
  return FDataBase.Parametro(FParametro, TVariant(FPadrao)).AsInteger(FPadrao) == FLigado;
}

TDataAux& BaseVerificacao(TDataTarefa& FDataTarefa) {
  if (!FDataTarefa.Preparado()) throw std::runtime_error("Módulo não preparado");
  return FDataTarefa.DataBase();
}

std::string ConsultaAgendamentoTipo(std::int32_t FIdEquipamento, TTipoTarefa FTipoTarefa, TComando FComando,
                                    TTipoAgendamento FTipoAgendamento, bool FComHorario, const std::string& FResto) {
  // With FComHorario the lookup also selects AGENDAMENTO, which ExisteOuRegistra reads for its log
  // line, so both calls need the same flag. FResto is appended as given, so it must carry any
  // further conditions and the end of the statement.
  return std::string("SELECT agd.ID_AGENDAMENTO") + (FComHorario ? ", AGENDAMENTO" : "") +
         " FROM TAREFA_AGENDAMENTO agd LEFT JOIN TAREFA tar ON tar.ID_TAREFA = agd.ID_TAREFA "
         "WHERE (agd.ID_EQUIPAMENTO = " + SqlInt(FIdEquipamento) + ") " +
         "AND   (tar.TIPO = " + QuotedStr(TipoTarefaToStr(FTipoTarefa)) + ") " +
         "AND   (agd.COMANDO = " + QuotedStr(ComandoToStr(FComando)) + ") " +
         "AND   (agd.TIPO = " + QuotedStr(TipoAgendamentoToStr(FTipoAgendamento)) + ") " + FResto;
}

TDataAux* VerificacaoPermitida(TDataTarefa& FDataTarefa, const LogBlock& log, const char* FParametro, int FPadrao,
                               const char* FPrefixo) {
  TDataAux& base = BaseVerificacao(FDataTarefa);
  log.passo("Verifica", "Parâmetro");
  // The rule runs only when the setting reads 1.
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
  TDataAux& base = BaseVerificacao(FDataTarefa);
  // A failed query and an empty result both lead to registration, so a lookup error does not stop
  // the rule from registering.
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

}  // namespace tolvik
