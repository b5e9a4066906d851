/*
 * Registers three task kinds in the task table (WhatsApp dispatch, notifications and the
 * greeting), each with a verification function, an execution handler and a command list.
 * Verification decides whether a schedule entry should exist. It records one through
 * RegistraAgendamento unless ConsultaAgendamentoTipo already finds a matching entry. Execution
 * passes the scheduled task to ExecutaAgendamentoComum with that kind's TFormaExecucao and command
 * array. Each command entry pairs a command code with a function run against the kind's data
 * module. The arrays sit in the anonymous namespace and are read both at registration and at
 * execution.
 */
#include "messaging/TarefasMensagem.h"

#include <stdexcept>

#include "data/Sql.h"
#include "host/Log.h"
#include "messaging/DataClientWhatsapp.h"
#include "messaging/DataNotificacao.h"
#include "tasks/ExecucaoAgendamento.h"
#include "tasks/VerificacaoTarefas.h"

namespace tolvik {

namespace {

// The send command takes nothing from the schedule entry, while the number check takes the entry's
// LISTA parameter as text.
const TComandoModulo<TDataClientWhatsapp> kComandosWhatsapp[] = {
    {cmdApiWhatsappEnviarMensagem,
     [](TDataClientWhatsapp& m, const TAgendamento&) { return m.ComandoEnviaMensagensPendentes(false); }},
    {cmdApiWhatsappChecarNumero,
     [](TDataClientWhatsapp& m, const TAgendamento& a) { return m.ComandoChecaNumeros(ParametroTexto(a, "LISTA")); }},
};

const TComandoModulo<TDataNotificacao> kComandosNotificacao[] = {
    {cmdNotificacaoVerificacao,
     [](TDataNotificacao& m, const TAgendamento& a) {
       // MOTIVO is stored as an integer parameter and is cast to the motive type before its kind
       // is tested.
       const auto motivo = static_cast<TMotivoNotificacao>(ParametroInteiro(a, "MOTIVO"));
       // Only operation motives register notifications; any other entry counts as done.
       if (TipoMotFromMotivo(motivo) != tipmotOperacao) return true;
       // The operation id and the moment come from the same entry's ID_OPERACAO and DATAHORA
       // parameters. The module's answer becomes the command's result.
       return m.RegistraNotificacoesOperacao(motivo, ParametroInteiro(a, "ID_OPERACAO"),
                                             ParametroDataHora(a, "DATAHORA"));
     }},
};

// The greeting: the company's own number receives it, on the web-server computer only.
bool RegistraEgg(TDataClientWhatsapp& m, const TAgendamento&) {
  // An unprepared module gives no database to ask, so it is handled like a computer that is not
  // the web server: a log line, then false.
  TDataAux* base = m.Preparado() ? &m.DataBase() : nullptr;
  if (!base || !base->Equipamento().ServidorWeb) {
    AdicionaLog("-Equipamento não programado para esta função;");
    return false;
  }
  // An empty configured number ends the command with false and writes no log line.
  const std::string fone = m.WhatsappFoneConfigurado(1);
  if (fone.empty()) return false;
  return m.WhatsappRegistraMensagem(kTextoEgg, fone);
}

// A plain function fits here because the greeting reads no parameter from the entry.
const TComandoModulo<TDataClientWhatsapp> kComandosEgg[] = {{cmdEggLoveYou, &RegistraEgg}};

}  // namespace

bool VerificaTarefasWhatsapp(TDataTarefa& FDataTarefa) {
  LogBlock log("VerificaTarefasWhatsapp");
  return log.guard([&] {
    TDataAux* permitida = VerificacaoPermitida(FDataTarefa, log, "TarefaWhatsappVerificar", 1, "=");
    if (!permitida) return false;
    TDataAux& base = *permitida;
    log.passo("Verifica", "Whatsapp configurado");
    {
      TDataClientWhatsapp whatsapp;
      whatsapp.PreparaModulo(FDataTarefa.Conexoes());
      if (whatsapp.WhatsappApiConfigurada(1) == web::apiNenhuma) return false;
    }
    log.passo("Verifica", "Registro de mensagens não enviadas");
    // Only messages not yet sent and stamped less than 24 hours ago count. A failed query is
    // handled like an empty result, so nothing is scheduled.
    if (!base.ConsultaAux("SELECT ID_WHATSAPPMSG FROM WHATSAPP_MENSAGEM WHERE (ENVIADO <> 1) AND "
                          "(DATEDIFF(HOUR,DATAHORA,CURRENT_TIMESTAMP) < 24) ORDER BY DATAHORA; ") ||
        base.qryAux.IsEmpty()) {
      log.aviso("Nenhum registro de mensagen(s) não enviada(s)");
      return false;
    }
    log.passo("Verifica", "Agendamento já efetuado");
    const std::int32_t equipamento = base.Equipamento().IdEquipamento;
    // An entry of this kind and command for today that has not run yet is reused instead of being
    // duplicated. The extra text extends ConsultaAgendamentoTipo's conditions, which is why it
    // starts with AND.
    if (base.ConsultaAux(ConsultaAgendamentoTipo(equipamento, ttaApiWhatsapp, cmdApiWhatsappEnviarMensagem, tagUnico,
                                                 false,
                                                 "AND   (CAST(agd.AGENDAMENTO AS DATE) = CURRENT_DATE) "
                                                 "AND   (EXECUCAO IS NULL); ")) &&
        !base.qryAux.IsEmpty()) {
      log.aviso("Agendamento já existente");
      log.linha("=Identificador do agendamento = " + std::to_string(base.qryAux.AsInteger("ID_AGENDAMENTO")) + ";");
    } else {
      std::int32_t id = 0;
      // Failing to record the entry makes the verification false; the new id is not used
      // afterwards.
      if (!FDataTarefa.RegistraAgendamento(id, equipamento, ttaApiWhatsapp, tagUnico, cmdApiWhatsappEnviarMensagem))
        return false;
    }
    // Both an existing entry and a newly recorded one end in true.
    log.ok();
    return true;
  });
}

bool VerificaTarefasEgg(TDataTarefa& FDataTarefa) {
  LogBlock log("VerificaTarefasEgg");
  return log.guard([&] {
    // Unlike the other two verifications, this one reads its switch parameter itself instead of
    // going through VerificacaoPermitida.
    TDataAux& base = BaseVerificacao(FDataTarefa);
    log.passo("Verifica", "Parâmetro");
    // TarefaEggVerificar must read as exactly 1; 0 is passed as the fallback value.
    if (base.Parametro("TarefaEggVerificar", TVariant(0)).AsInteger(0) != 1) {
      log.linha("-Verificação da tarefa desativada;");
      return false;
    }
    log.passo("Verifica", "Equipamento");
    if (!base.Equipamento().ServidorWeb) {
      log.linha("-Equipamento não programado para esta função;");
      return false;
    }
    // The entry is always for the next day: a check run on day D looks for, and creates, an entry
    // dated D+1.
    const TDateTime amanha = Hoje() + std::chrono::days{1};
    log.valor("Dia", DataTexto(amanha));
    const std::int32_t equipamento = base.Equipamento().IdEquipamento;
    // The day goes in as a quoted DATE literal in dd.MM.yyyy form and is compared with the entry's
    // date part only.
    if (base.ConsultaAux(ConsultaAgendamentoTipo(equipamento, ttaEgg, cmdEggLoveYou, tagDiario, false,
                                                 "AND   (CAST(agd.AGENDAMENTO AS DATE) = DATE " +
                                                     QuotedStr(FormataDataHora("dd.MM.yyyy", amanha)) + "); ")) &&
        !base.qryAux.IsEmpty()) {
      log.linha("-Agendamento já existente;");
      log.valor("Identificador do agendamento", base.qryAux.AsInteger("ID_AGENDAMENTO"));
    } else {
      std::int32_t id = 0;
      if (!FDataTarefa.RegistraAgendamento(id, equipamento, ttaEgg, tagDiario, cmdEggLoveYou, amanha)) return false;
    }
    log.ok();
    return true;
  });
}

bool VerificaTarefasNotificacao(TDataTarefa& FDataTarefa) {
  LogBlock log("VerificaTarefasNotificacao");
  return log.guard([&] {
    // Notifications register nothing here. The result only tells whether verification is allowed.
    return VerificacaoPermitida(FDataTarefa, log, "TarefaNotificacaoVerificar", 1, "=") != nullptr;
  });
}

void RegistraTarefasMensagem(TTabelaTarefas& FTabela) {
  FTabela.Registra({ttaApiWhatsapp, &VerificaTarefasWhatsapp, &ExecutaAgendamentoWhatsapp, ComandosDe(kComandosWhatsapp)});
  FTabela.Registra({ttaNotificacao, &VerificaTarefasNotificacao, &ExecutaAgendamentoNotificacao,
                    ComandosDe(kComandosNotificacao)});
  FTabela.Registra({ttaEgg, &VerificaTarefasEgg, &ExecutaAgendamentoEgg, ComandosDe(kComandosEgg)});
}

bool ExecutaAgendamentoWhatsapp(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  // Fields that are not named keep TFormaExecucao's defaults. The three kinds differ only in their
  // log texts and step switches.
  static constexpr TFormaExecucao kForma{.Bloco = "ExecutaAgendamentoWhatsapp",
                                         .PassoExecuta = "-Executa: Comando definido;",
                                         .PassoVerificaErro = true,
                                         .PassoRegistra = true};
  return ExecutaAgendamentoComum(FDataTarefa, FTarefa, kForma, ComandosDoModulo(kComandosWhatsapp));
}

bool ExecutaAgendamentoNotificacao(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  static constexpr TFormaExecucao kForma{.Bloco = "ExecutaAgendamentoNotificacao",
                                         .PrefixoComando = "-Comando = ",
                                         .Sucesso = "=\"ExecutaAgendamentoNotificacao\" executado com sucesso;"};
  return ExecutaAgendamentoComum(FDataTarefa, FTarefa, kForma, ComandosDoModulo(kComandosNotificacao));
}

bool ExecutaAgendamentoEgg(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  static constexpr TFormaExecucao kForma{.Bloco = "ExecutaAgendamentoEgg"};
  return ExecutaAgendamentoComum(FDataTarefa, FTarefa, kForma, ComandosDoModulo(kComandosEgg));
}

}  // namespace tolvik
