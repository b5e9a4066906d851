/*
 * Registers the backup and registration task types, and provides their check and run functions.
 * VerificaTarefasBackup runs only on the central equipment and only when its parameters enable it.
 * It reads the monthly and weekly backup configurations whose time has not yet passed and inserts
 * one scheduled backup, with its parameters, for each slot not already scheduled in the current
 * month or week. It then makes sure one daily backup exists for today. VerificaTarefasRegistro
 * ensures one daily phone-check schedule, and the command tables tie each scheduled command to a
 * method of TDataBackup or TDataClientTolvikDW, which ExecutaAgendamentoBackup and
 * ExecutaAgendamentoRegistro run through ExecutaAgendamentoComum.
 */
#include "backup/TarefasBackup.h"

#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "backup/DataBackup.h"
#include "backup/DataClientTolvikDW.h"
#include "data/Sql.h"
#include "data/Variante.h"
#include "host/Log.h"
#include "host/Pastas.h"
#include "host/Texto.h"
#include "host/TextoBasico.h"
#include "tasks/ExecucaoAgendamento.h"
#include "tasks/VerificacaoTarefas.h"

namespace tolvik {

namespace {

using namespace std::chrono;

// Indexed by a 1-based weekday minus one, with 1 for Sunday, the scale of diaSemanaHoje below.
constexpr std::array<const char*, 7> kDiasSemana = {"domingo",     "segunda-feira", "terça-feira", "quarta-feira",
                                                    "quinta-feira", "sexta-feira",   "sábado"};

// A configuration's "HHMM" time not yet past today, compared as a number of the same form (hour
// times 100 plus minute: 10:05 is 1005).
constexpr const char* kHoraAindaNaoPassou =
    "(CAST(COALESCE(HORA,0) AS INTEGER) >= EXTRACT(HOUR FROM CURRENT_TIME) * 100 + EXTRACT(MINUTE FROM CURRENT_TIME)); ";

// Hour and minute of a "HHMM" text; throws when they are not digits.
std::pair<int, int> HoraMinuto(const std::string& FHora) {
  // A short text yields short parts: "930" splits into "93" and "0", and "25" gives an empty
  // minute, so both throw. Characters after the fourth are ignored, so "09301" reads as 9:30.
  const std::string h = FHora.substr(0, 2), m = FHora.size() > 2 ? FHora.substr(2, 2) : "";
  if (h.size() != 2 || m.size() != 2 || SoDigitos(h) != h || SoDigitos(m) != m || std::stoi(h) > 23 ||
      std::stoi(m) > 59)
    throw std::runtime_error("Hora inválida: '" + FHora + "'");
  return {std::stoi(h), std::stoi(m)};
}

year_month_day DiaDe(TDateTime FData) { return year_month_day{floor<days>(FData)}; }

// The statement head shared by the monthly and weekly duplicate tests.
std::string CabecalhoDuplicidade(std::int32_t FEquipamento, TTipoAgendamento FTipo) {
  // Callers append the day, hour, minute and period conditions that tell one schedule slot from
  // another.
  return "SELECT agd.ID_AGENDAMENTO FROM TAREFA_AGENDAMENTO agd LEFT JOIN TAREFA tar ON tar.ID_TAREFA = agd.ID_TAREFA "
         "WHERE (agd.ID_EQUIPAMENTO = " + SqlInt(FEquipamento) + ") " +
         "AND   (tar.TIPO = " + QuotedStr(TipoTarefaToStr(ttaBackup)) + ") " +
         "AND   (agd.COMANDO = " + QuotedStr(ComandoToStr(cmdBackupExecutar)) + ") " +
         "AND   (agd.TIPO = " + QuotedStr(TipoAgendamentoToStr(FTipo)) + ") ";
}

// Mirrors the schedule parameters that RegistraBackup stores, which the cmdBackupExecutar handler
// reads back by the same names.
struct TParametrosBackup {
  std::string Caminho, Arquivo;
  std::int32_t Dados = 0, Xml = 0, Externo = 0;
  std::string ExternoCaminho;
  std::int32_t Email = 0;
  std::string EmailEndereco;
  std::int32_t IdConfig = 0, Nuvem = 0;
};

bool RegistraBackup(TDataTarefa& t, std::int32_t equipamento, TTipoAgendamento tipo, TDateTime quando,
                    const TParametrosBackup& p) {
  std::int32_t id = 0;
  // RegistraAgendamento fills id, and each parameter is attached to that id; && stops at the first
  // call that fails and returns false.
  return t.RegistraAgendamento(id, equipamento, ttaBackup, tipo, cmdBackupExecutar, quando) &&
         t.RegistraAgendamentoParametroString(id, "CAMINHO", p.Caminho) &&
         t.RegistraAgendamentoParametroString(id, "ARQUIVO", p.Arquivo) &&
         t.RegistraAgendamentoParametroInteger(id, "DADOS", p.Dados) &&
         t.RegistraAgendamentoParametroInteger(id, "XML", p.Xml) &&
         t.RegistraAgendamentoParametroInteger(id, "EXTERNO", p.Externo) &&
         t.RegistraAgendamentoParametroString(id, "EXTERNO_CAMINHO", p.ExternoCaminho) &&
         t.RegistraAgendamentoParametroInteger(id, "EMAIL", p.Email) &&
         t.RegistraAgendamentoParametroString(id, "EMAIL_ENDERECO", p.EmailEndereco) &&
         t.RegistraAgendamentoParametroInteger(id, "ID_CONFIGBACKUP", p.IdConfig) &&
         t.RegistraAgendamentoParametroInteger(id, "NUVEM", p.Nuvem);
}

// Caminho and Arquivo are left empty here; only the daily backup fills them.
TParametrosBackup ParametrosDaConfiguracao(const TClientDataSet& c, std::int32_t nuvem) {
  TParametrosBackup p;
  p.Dados = static_cast<std::int32_t>(c.AsInteger("DADOS"));
  p.Xml = static_cast<std::int32_t>(c.AsInteger("XML"));
  p.Externo = static_cast<std::int32_t>(c.AsInteger("EXTERNO"));
  p.ExternoCaminho = c.AsString("EXTERNO_CAMINHO");
  p.Email = static_cast<std::int32_t>(c.AsInteger("EMAIL"));
  p.EmailEndereco = c.AsString("EMAIL_ENDERECO");
  p.IdConfig = static_cast<std::int32_t>(c.AsInteger("ID_CONFIGBACKUP"));
  p.Nuvem = nuvem;
  return p;
}

}  // namespace

bool VerificaTarefasBackup(TDataTarefa& FDataTarefa) {
  LogBlock log("VerificaTarefasBackup");
  return log.guard([&] {
    if (!FDataTarefa.Preparado()) throw std::runtime_error("Módulo não preparado");
    TDataAux& base = FDataTarefa.DataBase();
    log.passo("Verifica", "Backup automático");
    // Any value other than 1 stops the check with false.
    if (base.Parametro("BackupModo", TVariant(1)).AsInteger(0) != 1) {
      log.linha("-Backup automático desativado;");
      return false;
    }
    log.passo("Verifica", "Parâmetro");
    if (base.Parametro("TarefaBackupVerificar", TVariant(1)).AsInteger(0) != 1) {
      log.linha("-Verificação da tarefa desativada;");
      return false;
    }
    log.passo("Verifica", "Equipamento");
    if (!base.Equipamento().Servidor) {
      log.linha("-Verificação executada somente pelo equipamento central;");
      return false;
    }
    const std::int32_t equipamento = base.Equipamento().IdEquipamento;
    // Copied into NUVEM of every schedule this run creates; the execute handler treats only 1 as
    // true.
    const std::int32_t nuvem =
        static_cast<std::int32_t>(base.Parametro("CheckTarefaBackupNuvem", TVariant(1)).AsInteger(0));

    log.passo("Prepara", "Modulo de backup");
    auto backup = std::make_unique<TDataBackup>();
    // A module that fails to prepare ends the check with false, and log.ok is never reached.
    if (!backup->PreparaModulo(FDataTarefa.Conexoes())) return false;
    TClientDataSet& cds = backup->cdsConfigBackup;
    const TDateTime agora = Agora();
    const year_month_day hoje = DiaDe(agora);

    auto existente = [&](const std::string& sql, const std::string& rotulo, TDateTime quando,
                         const std::string& sufixo) {
      // A failed query counts the same as an empty one, so the slot is registered again.
      if (!base.ConsultaAux(sql) || base.qryAux.IsEmpty()) return false;
      log.linha("-Agendamento já existente;");
      log.valor("Identificador do agendamento", base.qryAux.AsInteger("ID_AGENDAMENTO"));
      log.linha("-" + rotulo + ": " + FormataDataHora("dd/MM/yyyy \"às\" hh:nn", quando) + sufixo + " (existente);");
      return true;
    };

    log.linha("-Tarefa: Backup mensal;");
    // Monthly configurations are TIPO 2. Because both conditions must hold together, a later day
    // whose HORA is already past today is also skipped on this run: at 14:00 on the 10th, DIA 20
    // with HORA 0900 is read only by a run before 09:00.
    Consulta(cds, backup->qryConfigBackup,
             std::string("SELECT * FROM CONFIG_BACKUP WHERE (TIPO = 2) AND (DIA >= EXTRACT(DAY FROM CURRENT_DATE)) AND ") +
                 kHoraAindaNaoPassou);
    if (cds.IsEmpty()) log.linha("-Nenhuma tarefa de backup mensal à ser registrada;");
    for (cds.First(); !cds.Eof(); cds.Next()) {
      const std::string hora = cds.AsString("HORA");
      const std::int64_t dia = cds.AsInteger("DIA");
      log.valor("Dia", dia);
      // Logged from the raw text before HoraMinuto validates it.
      log.linha("-Hora = " + hora.substr(0, 2) + ":" + (hora.size() > 2 ? hora.substr(2, 2) : "") + ";");
      const auto [h, m] = HoraMinuto(hora);
      // DIA 31 in a 30-day month makes data not ok, and the exception ends the whole check through
      // log.guard, leaving later configurations unprocessed.
      const year_month_day data{hoje.year(), hoje.month(), day{static_cast<unsigned>(dia)}};
      if (dia < 1 || !data.ok())
        throw std::runtime_error("Dia " + std::to_string(dia) + " inexistente no mês corrente");
      const TDateTime quando = MontaDataHora(int(data.year()), unsigned(data.month()), unsigned(data.day()), h, m);
      // The year and month are compared as concatenated numbers, so any monthly backup already at
      // this day and time in the current month counts as existing.
      const std::string sql = CabecalhoDuplicidade(equipamento, tagMensal) +
                              "AND   (EXTRACT(DAY FROM agd.AGENDAMENTO) = " + SqlInt(dia) + ") " +
                              "AND   (EXTRACT(HOUR FROM agd.AGENDAMENTO) = " + SqlInt(h) + ") " +
                              "AND   (EXTRACT(MINUTE FROM agd.AGENDAMENTO) = " + SqlInt(m) + ") " +
                              "AND   (EXTRACT(YEAR FROM agd.AGENDAMENTO)||EXTRACT(MONTH FROM agd.AGENDAMENTO) = "
                              "EXTRACT(YEAR FROM CURRENT_DATE)||EXTRACT(MONTH FROM CURRENT_DATE)); ";
      if (existente(sql, "Mensal", quando, "")) continue;
      // A failed registration abandons the remaining configurations and the daily backup.
      if (!RegistraBackup(FDataTarefa, equipamento, tagMensal, quando, ParametrosDaConfiguracao(cds, nuvem)))
        return false;
    }

    log.linha("-Tarefa: Backup semanal;");
    // Weekly configurations are TIPO 1, with DIA from 1 (Sunday) to 7. They are compared with
    // today's WEEKDAY plus one, so only days from today to the end of the week are read, under the
    // same time test as above.
    Consulta(cds, backup->qryConfigBackup,
             std::string("SELECT * FROM CONFIG_BACKUP WHERE (TIPO = 1) AND (DIA >= (EXTRACT(WEEKDAY FROM CURRENT_DATE)+1)) "
                         "AND ") + kHoraAindaNaoPassou);
    if (cds.IsEmpty()) log.linha("-Nenhuma tarefa de backup semanal à ser registrada;");
    // c_encoding gives 0 for Sunday, and the added one moves it to the 1-to-7 scale of DIA.
    const unsigned diaSemanaHoje = weekday{floor<days>(agora)}.c_encoding() + 1;  // 1 = Sunday
    for (cds.First(); !cds.Eof(); cds.Next()) {
      const std::string hora = cds.AsString("HORA");
      const std::int64_t dia = cds.AsInteger("DIA");
      log.valor("Dia", dia);
      log.linha("-Hora = " + hora.substr(0, 2) + ":" + (hora.size() > 2 ? hora.substr(2, 2) : "") + ";");
      const auto [h, m] = HoraMinuto(hora);
      if (dia < 1 || dia > 7) throw std::runtime_error("Dia da semana " + std::to_string(dia) + " inválido");
      // Sunday starts the configured week but ends the ISO week of the duplicate test: on a
      // Sunday only Sunday's backup belongs to both; the others wait for Monday.
      if (diaSemanaHoje == 1 && dia > 1) {
        log.linha("-Semanal: dia " + std::to_string(dia) + " registrado a partir de segunda-feira;");
        continue;
      }
      // The query keeps DIA at or after today, so the offset is never negative: on a Wednesday
      // (4), DIA 6 lands two days ahead, on Friday.
      const local_days data = floor<days>(agora) + days{dia - diaSemanaHoje};
      // Midnight of that day plus the configured hour and minute.
      const TDateTime quando = TDateTime{data} + hours{h} + minutes{m};
      // Weekly backups are stored as tagUnico, and a duplicate must match the weekday, hour and
      // minute in the current year and week.
      const std::string sql =
          CabecalhoDuplicidade(equipamento, tagUnico) + "AND   (EXTRACT(WEEKDAY FROM agd.AGENDAMENTO)+1 = " +
          SqlInt(dia) + ") " + "AND   (EXTRACT(HOUR FROM agd.AGENDAMENTO) = " + SqlInt(h) + ") " +
          "AND   (EXTRACT(MINUTE FROM agd.AGENDAMENTO) = " + SqlInt(m) + ") " +
          "AND   (EXTRACT(YEAR FROM agd.AGENDAMENTO)||EXTRACT(WEEK FROM agd.AGENDAMENTO) = EXTRACT(YEAR FROM "
          "CURRENT_DATE)||EXTRACT(WEEK FROM CURRENT_DATE)); ";
      // The suffix names the day: DIA 6 gives kDiasSemana[5], "sexta-feira".
      if (existente(sql, "Semanal", quando, std::string(", ") + kDiasSemana[static_cast<std::size_t>(dia - 1)]))
        continue;
      if (!RegistraBackup(FDataTarefa, equipamento, tagUnico, quando, ParametrosDaConfiguracao(cds, nuvem)))
        return false;
    }

    log.linha("-Tarefa: Backup diário (Único);");
    log.valor("Dia", DataTexto(Hoje()));
    // Any daily backup already scheduled for today's date counts as existing, whatever its time.
    const std::string sqlDiario =
        "SELECT agd.ID_AGENDAMENTO, AGENDAMENTO FROM TAREFA_AGENDAMENTO agd LEFT JOIN TAREFA tar ON tar.ID_TAREFA = "
        "agd.ID_TAREFA WHERE (agd.ID_EQUIPAMENTO = " + SqlInt(equipamento) + ") " +
        "AND   (tar.TIPO = " + QuotedStr(TipoTarefaToStr(ttaBackup)) + ") " +
        "AND   (agd.COMANDO = " + QuotedStr(ComandoToStr(cmdBackupExecutar)) + ") " +
        "AND   (agd.TIPO = " + QuotedStr(TipoAgendamentoToStr(tagDiario)) + ") " +
        "AND   (CAST(agd.AGENDAMENTO AS DATE) = CURRENT_DATE); ";
    if (base.ConsultaAux(sqlDiario) && !base.qryAux.IsEmpty()) {
      log.linha("-Agendamento já existente;");
      log.valor("Identificador do agendamento", base.qryAux.AsInteger("ID_AGENDAMENTO"));
      log.linha("-Diário: " + FormataDataHora("dd/MM/yyyy \"às\" hh:nn", base.qryAux.AsDateTime("AGENDAMENTO")) +
                " (existente);");
    } else {
      TParametrosBackup p;
      // With MatrizBancoUnico set to 1 the folder leaves out the company name.
      if (base.Parametro("MatrizBancoUnico", TVariant(1)).AsInteger(0) == 1)
        p.Caminho = PastaUsuarioDocumentos() + "Backup/Semana/";
      else
        p.Caminho = PastaUsuarioDocumentos() + base.Empresa().Nome + "/Backup/Semana/";
      // Only DADOS is set, so XML, EXTERNO, EMAIL and ID_CONFIGBACKUP stay 0 for the daily backup.
      p.Arquivo = DiaSemanaExtenso(Hoje());
      p.Dados = 1;
      p.Nuvem = nuvem;
      // Scheduled 60 seconds after the check, not at a configured hour.
      if (!RegistraBackup(FDataTarefa, equipamento, tagDiario, agora + seconds{60}, p)) return false;
    }
    log.ok();
    return true;
  });
}

namespace {

using TComandoBackup = TComandoModulo<TDataBackup>;

// Each handler reads the schedule's parameters by name. Most flags are true for any nonzero value,
// while NUVEM counts as true only when it is 1.
const TComandoBackup kComandosBackup[] = {
    {cmdBackupExecutar,
     [](TDataBackup& m, const TAgendamento& a) {
       return m.ComandoExecutaBackup(ParametroTexto(a, "CAMINHO"), ParametroTexto(a, "ARQUIVO"), ParametroInteiro(a, "DADOS") != 0,
                                     ParametroInteiro(a, "XML") != 0, ParametroInteiro(a, "EXTERNO") != 0,
                                     ParametroTexto(a, "EXTERNO_CAMINHO"), ParametroInteiro(a, "EMAIL") != 0,
                                     ParametroTexto(a, "EMAIL_ENDERECO"), ParametroInteiro(a, "ID_CONFIGBACKUP"),
                                     ParametroInteiro(a, "NUVEM") == 1);
     }},
    {cmdBackupEnviarEmail,
     [](TDataBackup& m, const TAgendamento& a) { return m.ComandoEnviaBackupEmail(ParametroInteiro(a, "ID_BACKUP")); }},
    // By identifier, then by file; each upload made must succeed (none made is a success).
    {cmdBackupEnviarNuvem,
     [](TDataBackup& m, const TAgendamento& a) {
       if (ParametroInteiro(a, "ID_BACKUP") > 0 && !m.ComandoEnviaBackupNuvem(ParametroInteiro(a, "ID_BACKUP"))) return false;
       // With ID_BACKUP 0 and an empty ARQUIVO neither upload runs, and the command succeeds.
       return ParametroTexto(a, "ARQUIVO").empty() || m.ComandoEnviaBackupNuvem(ParametroTexto(a, "ARQUIVO"));
     }},
    {cmdBackupGerarCopia,
     [](TDataBackup& m, const TAgendamento& a) {
       return m.ComandoGeraCopiaBackup(ParametroInteiro(a, "ID_BACKUP"), ParametroTexto(a, "EXTCAMINHO"));
     }},
    {cmdBackupRestaurar,
     [](TDataBackup& m, const TAgendamento& a) {
       return m.ComandoRestauraBackup(ParametroTexto(a, "ARQUIVOFBK"), ParametroTexto(a, "ARQUIVOFDB"));
     }},
    // Only 1 means true for DADOS and XML.
    {cmdBackupRestaurarZip,
     [](TDataBackup& m, const TAgendamento& a) {
       return m.ComandoRestauraBackup(ParametroTexto(a, "ARQUIVOZIP"), ParametroTexto(a, "LOCALFDB"),
                                      ParametroInteiro(a, "DADOS") == 1, ParametroInteiro(a, "XML") == 1);
     }},
};

// The only registration command reads no schedule parameters.
const TComandoModulo<TDataClientTolvikDW> kComandosRegistro[] = {
    {cmdRegistroRegistrarNumero, [](TDataClientTolvikDW& m, const TAgendamento&) { return m.OnePostTelefone(); }},
};

}  // namespace

void RegistraTarefasBackup(TTabelaTarefas& FTabela) {
  // Each entry binds a task type to its check function, its execute function and its command
  // table.
  FTabela.Registra({ttaBackup, &VerificaTarefasBackup, &ExecutaAgendamentoBackup, ComandosDe(kComandosBackup)});
  FTabela.Registra({ttaRegistro, &VerificaTarefasRegistro, &ExecutaAgendamentoRegistro, ComandosDe(kComandosRegistro)});
  RegistraTarefaOne(FTabela);
}

bool VerificaTarefasRegistro(TDataTarefa& FDataTarefa) {
  LogBlock log("DataTarefa.VerificaTarefasRegistro");
  return log.guard([&] {
    // Unlike VerificaTarefasBackup, the module and parameter checks here go through
    // BaseVerificacao.
    TDataAux& base = BaseVerificacao(FDataTarefa);
    log.passo("Verifica", "Equipamento");
    if (!base.Equipamento().Servidor) {
      log.linha(std::string("-") + kSomenteCentral + ";");
      return false;
    }
    log.passo("Verifica", "Checagem de telefone(s) diária");
    log.valor("Dia", DataTexto(Hoje()));
    const std::int32_t equipamento = base.Equipamento().IdEquipamento;
    // The query looks for a daily phone-check schedule dated today; only when none exists does the
    // lambda below insert one.
    if (!ExisteOuRegistra(
            FDataTarefa, log,
            ConsultaAgendamentoTipo(equipamento, ttaRegistro, cmdRegistroRegistrarNumero, tagDiario, true,
                                    "AND   (CAST(agd.AGENDAMENTO AS DATE) = CURRENT_DATE); "),
            [&] {
              std::int32_t id = 0;
              // The schedule is set for the moment of the check and carries no parameters, since
              // its handler reads none.
              return FDataTarefa.RegistraAgendamento(id, equipamento, ttaRegistro, tagDiario,
                                                     cmdRegistroRegistrarNumero, Agora());
            },
            true))
      return false;
    log.ok();
    return true;
  });
}

bool ExecutaAgendamentoBackup(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  // Every call records an attempt, a command the handler does not know too.
  static constexpr TFormaExecucao kForma{.Bloco = "ExecutaAgendamentoBackup",
                                         .SempreTentativa = true,
                                         .PrefixoComando = "-Comando = ",
                                         .ErroPrefixo = "=Erro ao executar tarefa agendada [",
                                         .ErroSufixo = "];"};
  return ExecutaAgendamentoComum(FDataTarefa, FTarefa, kForma, ComandosDoModulo(kComandosBackup));
}

bool ExecutaAgendamentoRegistro(TDataTarefa& FDataTarefa, TTarefa& FTarefa) {
  // Unlike the backup form, this one sets NaoConfigurado, PassoExecuta, PassoVerificaErro and
  // PassoRegistra and leaves SempreTentativa unset; ExecutaAgendamentoComum acts on these fields.
  static constexpr TFormaExecucao kForma{.Bloco = "DataTarefa.ExecutaAgendamentoRegistro",
                                         .NaoConfigurado = "-Comando não configurado. Tarefa não executada;",
                                         .PassoExecuta = "-Executa: comando definido;",
                                         .PrefixoComando = "-Comando = ",
                                         .PassoVerificaErro = true,
                                         .PassoRegistra = true,
                                         .ErroPrefixo = "-Erro ao executar tarefa agendada: "};
  return ExecutaAgendamentoComum(FDataTarefa, FTarefa, kForma, ComandosDoModulo(kComandosRegistro));
}

}  // namespace tolvik
