// The file tasks' row of the task table: the daily verification that registers version checks,
// installations and the log cleanup, and the handler that runs one file-task entry.
#include <array>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "data/Sql.h"
#include "data/Variante.h"
#include "files/DataArquivo.h"
#include "files/TarefasArquivo.h"
#include "files/TarefasLog.h"
#include "tasks/ExecucaoAgendamento.h"
#include "host/Log.h"
#include "host/TextoBasico.h"
#include "host/Utilitarios.h"
#include "host/Pastas.h"
#include "host/VersaoPE.h"
#include "tasks/DataTarefa.h"
#include "tasks/TabelaTarefas.h"

namespace tolvik {
namespace {


// A version's digits as a number; empty, unreadable or beyond 32 bits counts as 0.
std::int64_t NumeroVersao(const std::string& digitos) { return StrToIntDef(digitos, 0); }

// Today's daily entries of one file command for this computer; for per-file commands, only those
// whose "ARQUIVO" parameter names the file.
std::string ConsultaAgendamentoDiario(std::int32_t FIdEquipamento, TComando FComando, const std::string* FArquivo,
                                      bool FComHorario) {
  // Selects today's daily entries of file-type tasks for one computer and one command. The
  // condition on `tar.TIPO` drops rows whose task is missing despite the LEFT JOIN. FComHorario
  // adds the AGENDAMENTO column, which only the log cleanup reads to log the time.
  std::string sql = std::string("SELECT agd.ID_AGENDAMENTO") + (FComHorario ? ", AGENDAMENTO" : "") +
                    " FROM TAREFA_AGENDAMENTO agd LEFT JOIN TAREFA tar ON tar.ID_TAREFA = agd.ID_TAREFA "
                    "WHERE (agd.ID_EQUIPAMENTO = " + SqlInt(FIdEquipamento) + ") " +
                    "AND   (tar.TIPO = " + QuotedStr(TipoTarefaToStr(ttaArquivo)) + ") " +
                    "AND   (agd.COMANDO = " + QuotedStr(ComandoToStr(FComando)) + ") " +
                    "AND   (agd.TIPO = " + QuotedStr(TipoAgendamentoToStr(tagDiario)) + ") " +
                    "AND   (CAST(agd.AGENDAMENTO AS DATE) = CURRENT_DATE)";
  // With a file given, the entry's ARQUIVO parameter must equal it exactly. An entry without that
  // parameter gives NULL in the subquery and does not match.
  if (FArquivo)
    sql += std::string(" ") +
           "AND   ((SELECT prm.VSTRING FROM TAREFA_AGENDAMENTO_PARAMETRO prm WHERE prm.ID_AGENDAMENTO = "
           "agd.ID_AGENDAMENTO AND prm.NOME = " + QuotedStr("ARQUIVO") + ") = " + QuotedStr(*FArquivo) + ")";
  return sql + "; ";
}

// The named parameter's text value of the entry.
std::string Parametro(const TAgendamento& FAgendamento, const char* FNome) {
  return FAgendamento.ParametroPeloNome(FNome).vString;
}

// The commands of the file tasks and the operation of TDataArquivo each one runs.
constexpr TComandoModulo<TDataArquivo> kComandosArquivo[] = {
    {cmdArquivoVerificar,
     [](TDataArquivo& d, const TAgendamento& a) {
       // The verification receives the entry's VERSAO, which the daily verification leaves empty.
       return d.ComandoVerificaAtualizacaoArquivo(Parametro(a, "ARQUIVO"), Parametro(a, "VERSAO"));
     }},
    {cmdArquivoBaixar,
     [](TDataArquivo& d, const TAgendamento& a) {
       // The third argument is passed empty.
       return d.ComandoExecutaDownloadArquivo(Parametro(a, "ARQUIVO"), Parametro(a, "URL"), {});
     }},
    {cmdArquivoInstalar,
     [](TDataArquivo& d, const TAgendamento& a) {
       // `finalizar` only receives the out value of the installation and is discarded when the
       // lambda returns.
       bool finalizar = false;
       return d.ComandoExecutaInstalacaoArquivo(Parametro(a, "ARQUIVO"), Parametro(a, "VERSAO"), finalizar);
     }},
    {cmdArquivoLimparLog, [](TDataArquivo& d, const TAgendamento&) { return d.ComandoExecutaLimpezaLog(); }},
};

}  // namespace

// The same call also adds the `ttaDepLog` row, so one registration covers both task types.
void RegistraTarefasArquivo(TTabelaTarefas& FTabela) {
  FTabela.Registra({ttaArquivo, &VerificaTarefasArquivo, &ExecutaAgendamentoArquivo, ComandosDe(kComandosArquivo)});
  RegistraTarefasLog(FTabela);
}

bool VerificaTarefasArquivo(TDataTarefa& FDataTarefa) {
  LogBlock log("DataTarefa.VerificaTarefasArquivo");
  return log.guard([&] {
    log.passo("Verifica", "Parâmetro");
    // An unprepared module throws inside the guard instead of returning false.
    if (!FDataTarefa.Preparado()) throw std::runtime_error("Módulo não preparado");
    TDataAux& base = FDataTarefa.DataBase();
    // Any value other than 1 turns the verification off and returns false. A missing parameter
    // defaults to 1, which leaves it on.
    if (base.Parametro("TarefaAtualizacaoSistemaVerificar", TVariant(1)).AsInteger(0) != 1) {
      log.linha("-Verificação da tarefa desativada;");
      return false;
    }
    const std::int32_t equipamento = base.Equipamento().IdEquipamento;

    // Per file: true when today's daily entry exists (logging it).
    auto existeAgendamento = [&](TComando FComando, const std::string& arquivo) {
      // A failed query counts the same as no entry, so a new entry is then registered.
      if (!base.ConsultaAux(ConsultaAgendamentoDiario(equipamento, FComando, &arquivo, false)) ||
          base.qryAux.IsEmpty())
        return false;
      log.linha("-Agendamento já existente;");
      log.valor("Identificador do agendamento", base.qryAux.AsInteger("ID_AGENDAMENTO"));
      return true;
    };
    // The steps short-circuit: when the entry is created but a parameter fails, false is returned
    // and the verification stops there.
    auto registra = [&](TComando FComando, const std::string& arquivo, const std::string& versao) {
      std::int32_t id = 0;
      return FDataTarefa.RegistraAgendamento(id, equipamento, ttaArquivo, tagDiario, FComando) &&
             FDataTarefa.RegistraAgendamentoParametroString(id, "ARQUIVO", arquivo) &&
             FDataTarefa.RegistraAgendamentoParametroString(id, "VERSAO", versao);
    };

    log.passo("Verifica", "Atualização de arquivo(s)");
    // Each executable in FExecList gets one daily version check per day, with VERSAO empty.
    for (const std::string arquivo : FExecList) {
      log.valor("Arquivo", arquivo);
      log.valor("Versão execução", VersaoExecucao(arquivo));
      if (existeAgendamento(cmdArquivoVerificar, arquivo)) continue;
      // A failure stops the whole verification, including the remaining files, the installations
      // and the log cleanup.
      if (!registra(cmdArquivoVerificar, arquivo, "")) return false;
    }

    log.passo("Verifica", "Instalação de arquivo(s)");
    for (const std::string arquivo : FExecList) {
      std::string versaoDownload, versaoRegistro;
      const std::string versaoExecucao = VersaoExecucao(arquivo);
      const std::string baixado = PastaExecTempDownload() + arquivo;
      // The downloaded copy's version is read only when the file exists in the download folder;
      // otherwise it stays empty and counts as 0.
      if (ExisteArquivo(baixado)) versaoDownload = VersaoExe(baixado, true);
      if (base.ConsultaAux("SELECT VERSAO FROM SISTEMA_ARQUIVOS WHERE ARQUIVO LIKE " + QuotedStr(arquivo) +
                                 ";") &&
          !base.qryAux.IsEmpty())
        versaoRegistro = SoDigitos(base.qryAux.AsString("VERSAO"));
      log.valor("Arquivo", arquivo);
      log.valor("Versão execução", versaoExecucao);
      log.valor("Versão download", versaoDownload);
      log.valor("Versão registro", versaoRegistro);

      // An example: execution 1020, download 1030 and registry 1025 need an installation, and
      // `versao` becomes the download's, since 1025 is not greater than 1030. Execution 1030 would
      // skip the file, and a registry version equal to the download's also picks the download's.
      const auto execucao = NumeroVersao(versaoExecucao), download = NumeroVersao(versaoDownload),
                 registro = NumeroVersao(versaoRegistro);
      if (execucao >= download && execucao >= registro) {
        log.valor("Instalação não necessária para o arquivo", arquivo);
        continue;
      }
      const std::string versao = registro > download ? versaoRegistro : versaoDownload;
      // An existing entry is checked only after an installation is found to be needed, so an entry
      // of today is not duplicated.
      if (existeAgendamento(cmdArquivoInstalar, arquivo)) continue;
      if (!registra(cmdArquivoInstalar, arquivo, versao)) return false;
    }

    log.passo("Verifica", "Limpeza de log diária");
    log.valor("Dia", DataTexto(Hoje()));
    // The log cleanup has a single daily entry per computer, with no file filter.
    if (base.ConsultaAux(ConsultaAgendamentoDiario(equipamento, cmdArquivoLimparLog, nullptr, true)) &&
        !base.qryAux.IsEmpty()) {
      log.linha("-Agendamento já existente;");
      log.valor("Identificador do agendamento", base.qryAux.AsInteger("ID_AGENDAMENTO"));
      log.linha("-Diário: " +
                FormataDataHora("dd/MM/yyyy \"às\" hh:nn", base.qryAux.AsDateTime("AGENDAMENTO")) +
                " (existente);");
    } else {
      std::int32_t id = 0;
      // The new cleanup entry is scheduled for the current moment.
      if (!FDataTarefa.RegistraAgendamento(id, equipamento, ttaArquivo, tagDiario, cmdArquivoLimparLog, Agora())) return false;
    }

    log.ok();
    return true;
  });
}

// Runs one entry by finding its command in kComandosArquivo and calling it on a fresh
// TDataArquivo. The entry is stamped as executed only when the command succeeds and the entry has
// no error flag. The attempt is recorded separately afterwards.
bool ExecutaAgendamentoArquivo(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  LogBlock log("DataTarefa.ExecutaAgendamentoArquivo");
  TAgendamento& agendamento = FTarefa.Agendamento;
  bool registraTentativa = false;
  const bool executado = log.guard([&] {
    log.valor("Identificador do agendamento", agendamento.Id);
    log.valor("Agendada para", FormataDataHora("dd/MM/yyyy hh:nn", agendamento.Agendamento));
    log.passo("Executa", "Comando definido");
    log.linha("-Comando =" + ComandoToStr(agendamento.Comando) + ";");
    if (!FDataTarefa.Preparado()) throw std::runtime_error("Módulo não preparado");
    TDataAux& base = FDataTarefa.DataBase();
    // From here on the run counts as an attempt, so one that returns false is also recorded below.
    // Failures before this point, such as an unprepared module, are not recorded.
    registraTentativa = true;

    auto arquivo = std::make_unique<TDataArquivo>();
    arquivo->PreparaModulo(FDataTarefa.Conexoes());
    const TComandoModulo<TDataArquivo>* comando = nullptr;
    // There is no break, so the last matching row is used.
    for (const auto& c : kComandosArquivo)
      if (c.Comando == agendamento.Comando) comando = &c;
    if (!comando) {
      log.linha("-Comando não configurado. Tarefa não executada;");
      // A command missing from the table is not recorded as an attempt.
      registraTentativa = false;
      return false;
    }
    const bool resultado = comando->Executa(*arquivo, agendamento);
    // The module is destroyed before the entry's state is checked and stamped.
    arquivo.reset();
    if (!resultado) return false;

    log.passo("Verifica", "Conclusão");
    // Even when the command returns true, an entry with its error flag set is logged and left
    // without an execution stamp.
    if (agendamento.Erro) {
      log.linha("-Erro ao executar tarefa agendada: " + agendamento.ErroMensagem + ";");
      return false;
    }
    log.passo("Registra", "Execução");
    base.ExecutaAux("UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = CURRENT_TIMESTAMP WHERE ID_AGENDAMENTO = " +
                          SqlInt(agendamento.Id) + "; ");
    log.ok();
    return true;
  });
  // The attempt is recorded in a guard of its own, after the result is known and whether or not
  // the run succeeded.
  if (registraTentativa) log.guard([&] { FDataTarefa.AdicionarTentativaExecucao(FTarefa); });
  return executado;
}

}  // namespace tolvik
