// File tasks of the task data module: the daily verification that registers version checks,
// installations and the log cleanup, and the handler that runs one file-task entry.
#include <array>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "data/Sql.h"
#include "data/Variante.h"
#include "files/DataArquivo.h"
#include "host/Log.h"
#include "host/TextoBasico.h"
#include "host/Utilitarios.h"
#include "host/Pastas.h"
#include "host/VersaoPE.h"
#include "tasks/DataTarefa.h"

namespace tolvik {
namespace {


// A version's digits as a number; empty, unreadable or beyond 32 bits counts as 0.
std::int64_t NumeroVersao(const std::string& digitos) { return StrToIntDef(digitos, 0); }

// Today's daily entries of one file command for this computer; for per-file commands, only those
// whose "ARQUIVO" parameter names the file.
std::string ConsultaAgendamentoDiario(std::int32_t FIdEquipamento, TComando FComando, const std::string* FArquivo,
                                      bool FComHorario) {
  // FComHorario adds the AGENDAMENTO column, which only the log cleanup step reads back for its
  // log line. Only entries scheduled for the database's current date count, so yesterday's daily
  // entry does not block today's registration. The WHERE filter on tar.TIPO keeps only entries
  // whose TAREFA row exists and is of the file type.
  std::string sql = std::string("SELECT agd.ID_AGENDAMENTO") + (FComHorario ? ", AGENDAMENTO" : "") +
                    " FROM TAREFA_AGENDAMENTO agd LEFT JOIN TAREFA tar ON tar.ID_TAREFA = agd.ID_TAREFA "
                    "WHERE (agd.ID_EQUIPAMENTO = " + SqlInt(FIdEquipamento) + ") " +
                    "AND   (tar.TIPO = " + QuotedStr(TipoTarefaToStr(ttaArquivo)) + ") " +
                    "AND   (agd.COMANDO = " + QuotedStr(ComandoToStr(FComando)) + ") " +
                    "AND   (agd.TIPO = " + QuotedStr(TipoAgendamentoToStr(tagDiario)) + ") " +
                    "AND   (CAST(agd.AGENDAMENTO AS DATE) = CURRENT_DATE)";
  // With a file name, the entry must also carry an ARQUIVO parameter whose VSTRING equals that
  // name. Without a file name (the log cleanup), any matching entry of the command counts.
  if (FArquivo)
    sql += std::string(" ") +
           "AND   ((SELECT prm.VSTRING FROM TAREFA_AGENDAMENTO_PARAMETRO prm WHERE prm.ID_AGENDAMENTO = "
           "agd.ID_AGENDAMENTO AND prm.NOME = " + QuotedStr("ARQUIVO") + ") = " + QuotedStr(*FArquivo) + ")";
  return sql + "; ";
}

}  // namespace

// Runs three steps in order: version checks, installations, then the log cleanup. Each step
// registers at most one daily entry per file or command for this computer. A failed registration
// returns false at once and skips the remaining steps.
bool TDataTarefa::VerificaTarefasArquivo() {
  LogBlock log("DataTarefa.VerificaTarefasArquivo");
  return log.guard([&] {
    log.passo("Verifica", "Parâmetro");
    if (!Preparado()) throw std::runtime_error("Módulo não preparado");
    // The setting defaults to 1, so verification runs unless a value other than 1 is stored.
    if (FDataBase->Parametro("TarefaAtualizacaoSistemaVerificar", TVariant(1)).AsInteger(0) != 1) {
      log.linha("-Verificação da tarefa desativada;");
      return false;
    }
    const std::int32_t equipamento = FDataBase->Equipamento().IdEquipamento;
    const std::string pastaExec = PastaExec();

    // Per file: true when today's daily entry exists (logging it).
    auto existeAgendamento = [&](TComando FComando, const std::string& arquivo) {
      // All queries here share qryAux, so its row is read at once, before the next ConsultaAux
      // replaces it. A failed query counts as no entry and leads to a new registration.
      if (!FDataBase->ConsultaAux(ConsultaAgendamentoDiario(equipamento, FComando, &arquivo, false)) ||
          FDataBase->qryAux.IsEmpty())
        return false;
      log.linha("-Agendamento já existente;");
      log.valor("Identificador do agendamento", FDataBase->qryAux.AsInteger("ID_AGENDAMENTO"));
      return true;
    };
    // The entry and its two parameters are written in order. A failure at any step stops the
    // chain, and the caller then makes the whole verification return false.
    auto registra = [&](TComando FComando, const std::string& arquivo, const std::string& versao) {
      std::int32_t id = 0;
      return RegistraAgendamento(id, equipamento, ttaArquivo, tagDiario, FComando) &&
             RegistraAgendamentoParametroString(id, "ARQUIVO", arquivo) &&
             RegistraAgendamentoParametroString(id, "VERSAO", versao);
    };

    log.passo("Verifica", "Atualização de arquivo(s)");
    for (const std::string arquivo : FExecList) {
      log.valor("Arquivo", arquivo);
      log.valor("Versão execução", VersaoExe(pastaExec + arquivo, true));
      if (existeAgendamento(cmdArquivoVerificar, arquivo)) continue;
      // Version-check entries are registered with an empty VERSAO.
      if (!registra(cmdArquivoVerificar, arquivo, "")) return false;
    }

    log.passo("Verifica", "Instalação de arquivo(s)");
    for (const std::string arquivo : FExecList) {
      std::string versaoDownload, versaoRegistro;
      const std::string versaoExecucao = VersaoExe(pastaExec + arquivo, true);
      const std::string baixado = PastaExecTempDownload() + arquivo;
      // With no downloaded file, versaoDownload stays empty, which NumeroVersao reads as 0.
      if (ExisteArquivo(baixado)) versaoDownload = VersaoExe(baixado, true);
      if (FDataBase->ConsultaAux("SELECT VERSAO FROM SISTEMA_ARQUIVOS WHERE ARQUIVO LIKE " + QuotedStr(arquivo) +
                                 ";") &&
          !FDataBase->qryAux.IsEmpty())
        versaoRegistro = SoDigitos(FDataBase->qryAux.AsString("VERSAO"));
      log.valor("Arquivo", arquivo);
      log.valor("Versão execução", versaoExecucao);
      log.valor("Versão download", versaoDownload);
      log.valor("Versão registro", versaoRegistro);

      const auto execucao = NumeroVersao(versaoExecucao), download = NumeroVersao(versaoDownload),
                 registro = NumeroVersao(versaoRegistro);
      // Installation is needed only when the running version is behind the downloaded one or the
      // registered one. For example, running 1200, no download (0) and registered 1300 goes on to
      // install.
      if (execucao >= download && execucao >= registro) {
        log.valor("Instalação não necessária para o arquivo", arquivo);
        continue;
      }
      // The higher candidate wins, and ties go to the download. Registered 1300 over downloaded
      // 1250 gives "1300". The digit text is stored as VERSAO, not the number.
      const std::string versao = registro > download ? versaoRegistro : versaoDownload;
      // The existing-entry query comes after the version comparison, so a file that is up to date
      // is skipped without a query.
      if (existeAgendamento(cmdArquivoInstalar, arquivo)) continue;
      if (!registra(cmdArquivoInstalar, arquivo, versao)) return false;
    }

    log.passo("Verifica", "Limpeza de log diária");
    log.valor("Dia", DataTexto(Hoje()));
    // This check is per command only, so the log cleanup gets one entry per computer per day.
    if (FDataBase->ConsultaAux(ConsultaAgendamentoDiario(equipamento, cmdArquivoLimparLog, nullptr, true)) &&
        !FDataBase->qryAux.IsEmpty()) {
      log.linha("-Agendamento já existente;");
      log.valor("Identificador do agendamento", FDataBase->qryAux.AsInteger("ID_AGENDAMENTO"));
      log.linha("-Diário: " +
                FormataDataHora("dd/MM/yyyy \"às\" hh:nn", FDataBase->qryAux.AsDateTime("AGENDAMENTO")) +
                " (existente);");
    } else {
      std::int32_t id = 0;
      // Passing Agora() sets the scheduled time to now instead of the preferred-time lookup that a
      // zero time would trigger.
      if (!RegistraAgendamento(id, equipamento, ttaArquivo, tagDiario, cmdArquivoLimparLog, Agora())) return false;
    }

    log.ok();
    return true;
  });
}

// The command picks a TDataArquivo operation, fed from the entry's string parameters. Success with
// no error flag stamps EXECUCAO. Once the command is reached, an attempt row is added after the
// guarded block, whether the operation returned true or false.
bool TDataTarefa::ExecutaAgendamentoArquivo(TTarefa& FTarefa) {
  LogBlock log("DataTarefa.ExecutaAgendamentoArquivo");
  TAgendamento& agendamento = FTarefa.Agendamento;
  // Stays false when the module is not prepared, so that case adds no attempt row.
  bool registraTentativa = false;
  const bool executado = log.guard([&] {
    log.valor("Identificador do agendamento", agendamento.Id);
    log.valor("Agendada para", FormataDataHora("dd/MM/yyyy hh:nn", agendamento.Agendamento));
    log.passo("Executa", "Comando definido");
    log.linha("-Comando =" + ComandoToStr(agendamento.Comando) + ";");
    if (!Preparado()) throw std::runtime_error("Módulo não preparado");
    registraTentativa = true;

    // A fresh file module is created on each call and prepared with this module's four
    // connections.
    auto arquivo = std::make_unique<TDataArquivo>();
    arquivo->PreparaModulo(static_cast<TFDConnection*>(QryDados.Connection),
                           static_cast<TFDConnection*>(QryXml.Connection),
                           static_cast<TSQLConnection*>(QryDadosDB.Connection),
                           static_cast<TSQLConnection*>(QryXmlDB.Connection));
    // A missing parameter reads as an empty string, because ParametroPeloNome returns an empty
    // TParametro.
    auto parametro = [&](const char* nome) { return agendamento.ParametroPeloNome(nome).vString; };

    bool resultado = false;
    switch (agendamento.Comando) {
      case cmdArquivoVerificar:
        resultado = arquivo->ComandoVerificaAtualizacaoArquivo(parametro("ARQUIVO"), parametro("VERSAO"));
        break;
      case cmdArquivoBaixar:
        resultado = arquivo->ComandoExecutaDownloadArquivo(parametro("ARQUIVO"), parametro("URL"), {});
        break;
      case cmdArquivoInstalar: {
        bool finalizar = false;
        resultado = arquivo->ComandoExecutaInstalacaoArquivo(parametro("ARQUIVO"), parametro("VERSAO"), finalizar);
        break;
      }
      case cmdArquivoLimparLog:
        resultado = arquivo->ComandoExecutaLimpezaLog();
        break;
      default:
        log.linha("-Comando não configurado. Tarefa não executada;");
        // An unknown command adds no attempt row.
        registraTentativa = false;
        return false;
    }
    // The file module is freed here, so the error check and the stamp run after it is gone, on
    // success and on failure alike.
    arquivo.reset();
    if (!resultado) return false;

    log.passo("Verifica", "Conclusão");
    // The entry's error flag overrides a successful operation. It logs the message, returns false
    // and leaves EXECUCAO unset, but the attempt is still recorded.
    if (agendamento.Erro) {
      log.linha("-Erro ao executar tarefa agendada: " + agendamento.ErroMensagem + ";");
      return false;
    }
    log.passo("Registra", "Execução");
    // The stamp uses the database clock, and agendamento.Execucao in memory is not changed.
    FDataBase->ExecutaAux("UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = CURRENT_TIMESTAMP WHERE ID_AGENDAMENTO = " +
                          SqlInt(agendamento.Id) + "; ");
    log.ok();
    return true;
  });
  // Runs in its own guarded block after the main one, for both true and false results once
  // registraTentativa was set.
  if (registraTentativa) log.guard([&] { AdicionarTentativaExecucao(FTarefa); });
  return executado;
}

}  // namespace tolvik
