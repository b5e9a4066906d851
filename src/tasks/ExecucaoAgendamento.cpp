/*
 * Runs one schedule entry in the common shape. The log lines and the attempt rule come from a
 * TFormaExecucao, and the command's work comes from a TExecutaComando. The file also reads entry
 * parameters by name. The main work runs in one guarded block, and the attempt row is added
 * afterwards in a second guarded block.
 */
#include "tasks/ExecucaoAgendamento.h"

#include <stdexcept>
#include <string>

#include "data/Sql.h"
#include "host/Log.h"

namespace tolvik {

bool ExecutaAgendamentoComum(TDataTarefa& FDataTarefa, TTarefa& FTarefa, const TFormaExecucao& FForma,
                             const TExecutaComando& FComando) {
  LogBlock log(FForma.Bloco);
  TAgendamento& agendamento = FTarefa.Agendamento;
  // Starting from SempreTentativa means a module that is not prepared still records an attempt
  // when the form asks for one.
  bool registraTentativa = FForma.SempreTentativa;
  const bool executado = log.guard([&] {
    log.valor("Identificador do agendamento", agendamento.Id);
    log.valor("Agendada para", FormataDataHora("dd/MM/yyyy hh:nn", agendamento.Agendamento));
    if (FForma.PassoExecuta) log.linha(FForma.PassoExecuta);
    log.linha(std::string(FForma.PrefixoComando) + ComandoToStr(agendamento.Comando) + ";");
    if (!FDataTarefa.Preparado()) throw std::runtime_error("Módulo não preparado");
    registraTentativa = true;

    const std::optional<bool> resultado = FComando(FDataTarefa.Conexoes(), agendamento);
    // nullopt means the command is not in the handler's table. The attempt mark then goes back to
    // SempreTentativa instead of staying set.
    if (!resultado) {
      log.linha(FForma.NaoConfigurado);
      registraTentativa = FForma.SempreTentativa;
      return false;
    }
    if (!*resultado) return false;

    if (FForma.PassoVerificaErro) log.passo("Verifica", "Erro");
    if (agendamento.Erro) {
      log.linha(std::string(FForma.ErroPrefixo) + agendamento.ErroMensagem + FForma.ErroSufixo);
      return false;
    }
    if (FForma.PassoRegistra) log.passo("Registra", "Execução");
    FDataTarefa.DataBase().ExecutaAux("UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = CURRENT_TIMESTAMP WHERE ID_AGENDAMENTO = " +
                                      SqlInt(agendamento.Id) + "; ");
    if (FForma.Sucesso)
      log.linha(FForma.Sucesso);
    else
      log.ok();
    return true;
  });
  if (registraTentativa) log.guard([&] { FDataTarefa.AdicionarTentativaExecucao(FTarefa); });
  return executado;
}

// An absent name gives an empty text, 0 or DataHoraZero, taken from a default TParametro.
std::string ParametroTexto(const TAgendamento& FAgendamento, const char* FNome) {
  return FAgendamento.ParametroPeloNome(FNome).vString;
}

std::int32_t ParametroInteiro(const TAgendamento& FAgendamento, const char* FNome) {
  return FAgendamento.ParametroPeloNome(FNome).vInteger;
}

TDateTime ParametroDataHora(const TAgendamento& FAgendamento, const char* FNome) {
  return FAgendamento.ParametroPeloNome(FNome).vDateTime;
}

}  // namespace tolvik
