/*
 * Tests TDataTarefa against the database of AmbienteDados. It registers schedule entries with
 * RegistraAgendamento, which creates a type's TAREFA row on first use, and adds typed parameters
 * and execution attempts to them; it also tests the module's creation and destruction. Each
 * fixture test prepares the module on the environment's connections and clears the log. It then
 * checks both the stored rows, through SQL, and the module's log, whose fragments are wrapped by
 * Linha so they match only whole lines.
 */
#include "tasks/DataTarefa.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "data/Sql.h"
#include "support/AmbienteDados.h"

namespace tolvik {
namespace {

using teste::AmbienteDados;

// The search resumes one character after each match, so overlapping matches count: "aa" in "aaa"
// gives 2.
size_t Ocorrencias(const std::string& texto, const std::string& trecho) {
  size_t n = 0;
  for (size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}

// A whole log line, as written after the timestamp prefix.
std::string Linha(const std::string& texto) { return ": " + texto + "\r\n"; }

class DataTarefaTest : public ::testing::Test {
 protected:
  // Clearing the log after PreparaModulo leaves each test only the lines of its own calls.
  void SetUp() override {
    amb.Conecta();
    ASSERT_TRUE(dm.PreparaModulo(amb.Conexoes()));
    amb.inst.limpaLog();
  }

  bool Contem(const std::string& linha) { return amb.Log().find(Linha(linha)) != std::string::npos; }

  // DataHoraZero when the id has no row, so a missing entry compares unequal to any real time.
  TDateTime Agendamento(int id) {
    auto r = amb.Sql("SELECT AGENDAMENTO FROM TAREFA_AGENDAMENTO WHERE ID_AGENDAMENTO = " + std::to_string(id));
    return r.linhas.empty() ? DataHoraZero : r.linhas[0][0].AsDateTime();
  }

  // Deleting first keeps exactly one row per name, so a new value replaces the last; ordinal 9
  // gives TarefaAgendamentoHoraComando9.
  void DefineHoraPreferida(int ordinal, const std::string& valor) {
    const std::string nome = "TarefaAgendamentoHoraComando" + std::to_string(ordinal);
    amb.Sql("DELETE FROM CONFIG_PARAMETRO WHERE PARAMETRO = " + QuotedStr(nome));
    amb.Sql("INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR, DESCRICAO) VALUES (" + QuotedStr(nome) + ", " +
            QuotedStr(valor) + ", " + QuotedStr(nome) + ")");
  }

  // Members are destroyed in reverse order, so dm goes before the environment it uses.
  AmbienteDados amb;
  TDataTarefa dm;
};

TEST_F(DataTarefaTest, PrimeiroRegistroCriaATarefaEUsaAdiante) {
  const auto quando = MontaDataHora(2024, 3, 5, 10, 30, 15, 250);
  // -7 goes in to show the input is logged (-FIdAgendamento = -7) before the call overwrites it
  // with the new id.
  int id = -7;
  ASSERT_TRUE(dm.RegistraAgendamento(id, 5, ttaArquivo, tagDiario, cmdArquivoVerificar, quando));
  EXPECT_GT(id, 0);
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA"), "1");
  const std::string idTarefa = amb.Valor("SELECT ID_TAREFA FROM TAREFA WHERE TIPO = 'ttaArquivo'");
  EXPECT_EQ(amb.Valor("SELECT NOME FROM TAREFA"), "Arquivo(s) do sistema");
  // COALESCE turns a NULL EXECUCAO into 'pendente'; the description comes from the command.
  EXPECT_EQ(amb.Valor("SELECT ID_EQUIPAMENTO || '|' || ID_TAREFA || '|' || TIPO || '|' || COMANDO || '|' || "
                      "DESCRICAO || '|' || COALESCE(EXECUCAO, 'pendente') FROM TAREFA_AGENDAMENTO "
                      "WHERE ID_AGENDAMENTO = " + std::to_string(id)),
            "5|" + idTarefa + "|tagDiario|cmdArquivoVerificar|Arquivo: Verificar|pendente");
  // The stored time keeps its 15 s and 250 ms.
  EXPECT_EQ(Agendamento(id), quando);

  const std::string log = amb.Log();
  // With no execution given, the zero date is logged (30/12/1899) and IIF(0=0, NULL, ...) stores
  // NULL instead of it.
  for (const std::string& l : std::initializer_list<std::string>{
        "-FIdAgendamento = -7;", "-FIdEquipamento = 5;", "-FTipoTarefa = ttaArquivo;", "-FTipoAgendamento = tagDiario;",
        "-FComando = cmdArquivoVerificar;", "-FAgendamento = 05/03/2024 às 10:30;",
        "-FExecucao = 30/12/1899 às 00:00;", "-Verifica: Data do agendamento;", "-Agendado = 05/03/2024;",
        "-Verifica: Equipamento;", "-Verifica: Execução;", "-Verifica: Tipo de tarefa;", "-Registrar tipo de tarefa;",
        "-Tarefa registrada com sucesso;", "-Identificador da tarefa = " + idTarefa + ";",
        "-Verifica: Duplicidade de agendamento;", "-Executa: Registro do agendamento;",
        "-RegistraAgendamento = OK;", "RegistraAgendamento;",
        "INSERT INTO TAREFA (TIPO, NOME) VALUES ('ttaArquivo', 'Arquivo(s) do sistema'); ",
        "INSERT INTO TAREFA_AGENDAMENTO (ID_AGENDAMENTO, ID_EQUIPAMENTO, ID_TAREFA, TIPO, COMANDO, DESCRICAO, "
        "AGENDAMENTO, EXECUCAO) VALUES (" + std::to_string(id) + ", 5, " + idTarefa +
            ", 'tagDiario', 'cmdArquivoVerificar','Arquivo: Verificar', TIMESTAMP '05.03.2024 10:30:15.250', "
            "IIF(0=0,NULL, TIMESTAMP '30.12.1899 00:00:00.000')); "})
    EXPECT_NE(log.find(Linha(l)), std::string::npos) << l;
  EXPECT_NE(log.find(": RegistraAgendamento:----"), std::string::npos);
  // Given a time, the call neither logs an execution nor reads the command's preferred-hour
  // setting.
  EXPECT_EQ(log.find("-Execução ="), std::string::npos);
  EXPECT_EQ(log.find("TarefaAgendamentoHoraComando"), std::string::npos);

  // The second entry of the type reuses the row; another type gets its own row.
  amb.inst.limpaLog();
  int id2 = 0;
  ASSERT_TRUE(dm.RegistraAgendamento(id2, 5, ttaArquivo, tagUnico, cmdArquivoLimparLog, quando));
  // Entry ids are handed out in sequence, one after the previous.
  EXPECT_EQ(id2, id + 1);
  EXPECT_FALSE(Contem("-Registrar tipo de tarefa;"));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA"), "1");
  // Equals the bare id only if DESCRICAO is empty text: concatenating NULL would give NULL.
  EXPECT_EQ(amb.Valor("SELECT ID_TAREFA || DESCRICAO FROM TAREFA_AGENDAMENTO WHERE ID_AGENDAMENTO = " +
                      std::to_string(id2)),
            idTarefa);  // empty description stored as empty text
  int id3 = 0;
  ASSERT_TRUE(dm.RegistraAgendamento(id3, 5, ttaDepLog, tagUnico, cmdNenhum, quando));
  // ttaDepLog's TAREFA row gets an empty name, shown as "[]".
  EXPECT_EQ(amb.Valor("SELECT '[' || NOME || ']' FROM TAREFA WHERE TIPO = 'ttaDepLog'"), "[]");
  EXPECT_EQ(amb.Valor("SELECT COUNT(DISTINCT ID_TAREFA) FROM TAREFA_AGENDAMENTO"), "2");
}

TEST_F(DataTarefaTest, ExecucaoInformadaGravaEntradaJaExecutada) {
  const auto quando = MontaDataHora(2024, 3, 5, 8, 0);
  const auto executado = MontaDataHora(2024, 3, 5, 9, 15, 1, 2);
  int id = 0;
  ASSERT_TRUE(dm.RegistraAgendamento(id, 2, ttaBackup, tagUnico, cmdBackupExecutar, quando, executado));
  auto r = amb.Sql("SELECT EXECUCAO FROM TAREFA_AGENDAMENTO WHERE ID_AGENDAMENTO = " + std::to_string(id));
  ASSERT_EQ(r.linhas.size(), 1u);
  EXPECT_EQ(r.linhas[0][0].AsDateTime(), executado);
  // The view reports an entry with an execution as Executada.
  EXPECT_EQ(amb.Valor("SELECT SITUACAO FROM VIEW_GRID_AGENDAMENTO WHERE ID_AGENDAMENTO = " + std::to_string(id)),
            "Executada");
  EXPECT_TRUE(Contem("-FExecucao = 05/03/2024 às 09:15;"));
  EXPECT_TRUE(Contem("-Execução = 05/03/2024;"));
  // IIF(1=0, NULL, ...) chooses the timestamp, milliseconds included.
  EXPECT_NE(amb.Log().find("IIF(1=0,NULL, TIMESTAMP '05.03.2024 09:15:01.002')); "), std::string::npos);
}

TEST_F(DataTarefaTest, HorarioPreferidoDoComando) {
  // Expected time of a setting: today at HH:MM when still ahead, otherwise the moment of the call.
  struct Caso { const char* valor; int hora, minuto; bool agora; } casos[] = {
      {nullptr, 0, 0, true},  // no setting: created with "0"
      {"0", 0, 0, true},     {"2230", 22, 30, false}, {"9:30", 0, 30, false}, {"ab", 0, 0, false},
      {"0001", 0, 1, false}, {"2359", 23, 59, false}, {"", 0, 0, false},       {"12", 12, 0, false},
  };
  // A case is today at the parsed HH:MM; "ab", "" and "0" map to 00:00, which is always behind the
  // call, so they take the moment of the call.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor ? c.valor : "(sem parâmetro)");
    // The no-setting case runs first; the module then creates the setting with "0", and the count
    // after the loop finds one row.
    if (c.valor) DefineHoraPreferida(cmdArquivoInstalar, c.valor);
    amb.inst.limpaLog();
    int id = 0;
    // antes and depois bracket the call, since "now" is only known within that window.
    const TDateTime antes = Agora();
    ASSERT_TRUE(dm.RegistraAgendamento(id, 1, ttaArquivo, tagUnico, cmdArquivoInstalar));
    const TDateTime depois = Agora();
    const TDateTime gravado = Agendamento(id);
    const TDateTime horario = Hoje() + std::chrono::hours(c.hora) + std::chrono::minutes(c.minuto);
    // "2230" run at 14:00 must store today 22:30 exactly; run at 23:00 it is behind, so the stored
    // time falls between antes and depois.
    if (c.agora || horario < antes) {
      EXPECT_GE(gravado, antes);
      EXPECT_LE(gravado, depois);
    } else if (horario > depois) {
      EXPECT_EQ(gravado, horario);
    }  // otherwise the clock passed the preferred time during the call: either is right
    // The log shows the setting as stored, "0" for the case where the module created it.
    EXPECT_TRUE(Contem("-TarefaAgendamentoHoraComando9 = " + std::string(c.valor ? c.valor : "0") + ";"));
    EXPECT_TRUE(Contem("-Agendado = " + DataTexto(gravado) + ";"));
  }
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'TarefaAgendamentoHoraComando9'"), "1");
  // Another command reads its own setting.
  amb.inst.limpaLog();
  int id = 0;
  // cmdArquivoVerificar reads setting 7, also created with "0".
  ASSERT_TRUE(dm.RegistraAgendamento(id, 1, ttaArquivo, tagDiario, cmdArquivoVerificar));
  EXPECT_TRUE(Contem("-TarefaAgendamentoHoraComando7 = 0;"));
}

TEST_F(DataTarefaTest, EquipamentoAbaixoDeUmVaiParaOServidor) {
  const auto quando = MontaDataHora(2024, 3, 5, 10, 0);
  int id = 0;
  // No server registered: computer 0 stays 0.
  ASSERT_TRUE(dm.RegistraAgendamento(id, 0, ttaArquivo, tagUnico, cmdArquivoBaixar, quando));
  EXPECT_EQ(amb.Valor("SELECT ID_EQUIPAMENTO FROM TAREFA_AGENDAMENTO WHERE ID_AGENDAMENTO = " + std::to_string(id)),
            "0");
  // PCs 3 and 7 are marked as servers (SERVIDOR 1); PC 9 is not.
  for (auto [pc, servidor] : std::initializer_list<std::pair<int, int>>{{3, 1}, {7, 1}, {9, 0}})
    amb.Sql("INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP, SERVIDOR, PC_NOME, PC_CODIGO, PC_IPV4) VALUES (" +
            std::to_string(pc) + ", " + std::to_string(servidor) + ", 'PC" + std::to_string(pc) + "', 'AB" +
            std::to_string(pc) + "', '10.0.0." + std::to_string(pc) + "')");
  // 0 and -1 both resolve to 7 with two servers registered; 1 and 9 are kept as given, 9 even
  // though it is not a server.
  struct { int informado, esperado; } casos[] = {{0, 7}, {-1, 7}, {1, 1}, {9, 9}};
  for (const auto& c : casos) {
    ASSERT_TRUE(dm.RegistraAgendamento(id, c.informado, ttaArquivo, tagUnico, cmdArquivoBaixar, quando));
    EXPECT_EQ(amb.Valor("SELECT ID_EQUIPAMENTO FROM TAREFA_AGENDAMENTO WHERE ID_AGENDAMENTO = " + std::to_string(id)),
              std::to_string(c.esperado))
        << c.informado;
  }
  // The view joins the last entry's computer 9 to its name PC9.
  EXPECT_EQ(amb.Valor("SELECT NOME_EQUIPAMENTO FROM VIEW_GRID_AGENDAMENTO WHERE ID_AGENDAMENTO = " +
                      std::to_string(id)),
            "PC9");
}

TEST_F(DataTarefaTest, ChecagemDeNumeroNaoDuplica) {
  const auto quando = MontaDataHora(2024, 3, 5, 10, 0, 0, 500);
  int id = 0;
  ASSERT_TRUE(dm.RegistraAgendamento(id, 4, ttaApiWhatsapp, tagUnico, cmdApiWhatsappChecarNumero, quando));
  const int primeiro = id;
  amb.inst.limpaLog();
  // A duplicate returns true but leaves the id untouched, so the sentinel 12345 survives.
  id = 12345;
  EXPECT_TRUE(dm.RegistraAgendamento(id, 4, ttaApiWhatsapp, tagUnico, cmdApiWhatsappChecarNumero, quando));
  EXPECT_EQ(id, 12345);
  EXPECT_TRUE(Contem("-Agendamento já existente;"));
  EXPECT_FALSE(Contem("-Executa: Registro do agendamento;"));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO"), "1");

  // Any difference in computer, kind or time is a new entry.
  ASSERT_TRUE(dm.RegistraAgendamento(id, 5, ttaApiWhatsapp, tagUnico, cmdApiWhatsappChecarNumero, quando));
  // Changing only the schedule kind, then only 1 ms of time, each adds a row: 1 + 3 = 4.
  ASSERT_TRUE(dm.RegistraAgendamento(id, 4, ttaApiWhatsapp, tagDiario, cmdApiWhatsappChecarNumero, quando));
  ASSERT_TRUE(dm.RegistraAgendamento(id, 4, ttaApiWhatsapp, tagUnico, cmdApiWhatsappChecarNumero,
                                     quando + std::chrono::milliseconds(1)));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO"), "4");
  EXPECT_GT(id, primeiro);
  // Other commands are not tested here: the callers do it.
  ASSERT_TRUE(dm.RegistraAgendamento(id, 4, ttaApiWhatsapp, tagUnico, cmdApiWhatsappEnviarMensagem, quando));
  ASSERT_TRUE(dm.RegistraAgendamento(id, 4, ttaApiWhatsapp, tagUnico, cmdApiWhatsappEnviarMensagem, quando));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = 'cmdApiWhatsappEnviarMensagem'"), "2");
}

TEST_F(DataTarefaTest, ParametrosNasFormasDoFirebird) {
  int id = 0;
  ASSERT_TRUE(dm.RegistraAgendamento(id, 1, ttaArquivo, tagUnico, cmdArquivoBaixar, MontaDataHora(2024, 3, 5)));
  amb.inst.limpaLog();
  const auto data = MontaDataHora(2024, 3, 5);
  // A time of day as an offset from the zero date: 10:30:15.250.
  const auto hora = DataHoraZero + std::chrono::hours(10) + std::chrono::minutes(30) + std::chrono::seconds(15) +
                    std::chrono::milliseconds(250);
  const auto dataHora = MontaDataHora(2024, 3, 5, 23, 59, 58, 7);
  const std::string longo(1000, 'x');
  ASSERT_TRUE(dm.RegistraAgendamentoParametroString(id, "ARQUIVO", "vBrn.exe"));
  // Close to the 32-bit minimum, so the value is not narrowed on the way.
  ASSERT_TRUE(dm.RegistraAgendamentoParametroInteger(id, "VERSAO", -2147483647));
  ASSERT_TRUE(dm.RegistraAgendamentoParametroDate(id, "DATA", data));
  ASSERT_TRUE(dm.RegistraAgendamentoParametroTime(id, "HORA", hora));
  ASSERT_TRUE(dm.RegistraAgendamentoParametroDateTime(id, "MOMENTO", dataHora));
  ASSERT_TRUE(dm.RegistraAgendamentoParametroText(id, "CORPO", longo));

  // Joins every value column with '-' for NULL, showing that each typed method fills exactly its
  // own column and none fills VFLOAT.
  const std::string consulta =
      "SELECT COALESCE(VSTRING, '-') || '|' || COALESCE(CAST(VINTEGER AS VARCHAR(20)), '-') || '|' || "
      "COALESCE(CAST(VDATE AS VARCHAR(30)), '-') || '|' || COALESCE(CAST(VTIME AS VARCHAR(30)), '-') || '|' || "
      "COALESCE(CAST(VDATETIME AS VARCHAR(30)), '-') || '|' || "
      "COALESCE(CAST(CHAR_LENGTH(VTEXT) AS VARCHAR(20)), '-') || '|' || "
      "COALESCE(CAST(VFLOAT AS VARCHAR(30)), '-') FROM TAREFA_AGENDAMENTO_PARAMETRO WHERE ID_AGENDAMENTO = " +
      std::to_string(id) +
      " AND NOME = ";
  struct { const char* nome; const char* valores; } linhas[] = {
      {"ARQUIVO", "vBrn.exe|-|-|-|-|-|-"},
      {"VERSAO", "-|-2147483647|-|-|-|-|-"},
      {"DATA", "-|-|2024-03-05|-|-|-|-"},
      {"HORA", "-|-|-|10:30:15.2500|-|-|-"},
      {"MOMENTO", "-|-|-|-|2024-03-05 23:59:58.0070|-|-"},
      {"CORPO", "-|-|-|-|-|1000|-"},
  };
  for (const auto& l : linhas) EXPECT_EQ(amb.Valor(consulta + QuotedStr(l.nome)), l.valores) << l.nome;

  const std::string log = amb.Log();
  const std::string ins = "INSERT INTO TAREFA_AGENDAMENTO_PARAMETRO (ID_AGENDAMENTO, NOME, ";
  const std::string sid = std::to_string(id);
  // The statements carry Firebird literals: DATE '05.03.2024', TIME '10:30:15.250', TIMESTAMP with
  // milliseconds. The Text call is checked only by its own log line.
  for (const std::string& l : std::initializer_list<std::string>{
           ins + "VSTRING) VALUES (" + sid + ", 'ARQUIVO', 'vBrn.exe'); ",
           ins + "VINTEGER) VALUES (" + sid + ", 'VERSAO', -2147483647); ",
           ins + "VDATE) VALUES (" + sid + ", 'DATA', DATE '05.03.2024'); ",
           ins + "VTIME) VALUES (" + sid + ", 'HORA', TIME '10:30:15.250'); ",
           ins + "VDATETIME) VALUES (" + sid + ", 'MOMENTO', TIMESTAMP '05.03.2024 23:59:58.007'); ",
           "-FIdAgendamento = " + sid + ";", "-FParametro = ARQUIVO;", "-FValor = vBrn.exe;",
           "-FValor = -2147483647;", "-FValor = 05/03/2024;", "-FValor = 10:30:15.250;",
           "-FValor = 05/03/2024 23:59:58.007;", "-RegistraAgendamentoParametroString = OK;",
           "RegistraAgendamentoParametroString;", "-RegistraAgendamentoParametroInteger = OK;",
           "-RegistraAgendamentoParametroDate = OK;", "-RegistraAgendamentoParametroTime = OK;",
           "-RegistraAgendamentoParametroDateTime = OK;", "RegistraAgendamentoParametroText;"})
    EXPECT_NE(log.find(Linha(l)), std::string::npos) << l;
  EXPECT_NE(log.find(": RegistraAgendamentoParametroDateTime:---"), std::string::npos);
  // The view's summary shows them.
  EXPECT_NE(amb.Valor("SELECT PARAMETROS FROM VIEW_GRID_AGENDAMENTO WHERE ID_AGENDAMENTO = " + sid)
                .find("ARQUIVO=vBrn.exe"),
            std::string::npos);
}

TEST_F(DataTarefaTest, TextosDeForaGuardadosComoVieramOuRecusados) {
  const int id = 77;
  // An apostrophe, a statement-breaking attempt, surrounding spaces, non-ASCII characters and an
  // empty string must come back unchanged.
  const std::string textos[] = {"O'Brien", "'); DELETE FROM TAREFA_AGENDAMENTO; --", "  com brancos  ",
                                "ação “aspas” €", ""};
  int n = 0;
  for (const auto& t : textos) {
    // The counter keeps names distinct even when the first 10 characters repeat or are empty.
    const std::string nome = "P" + std::to_string(++n) + t.substr(0, 10);
    ASSERT_TRUE(dm.RegistraAgendamentoParametroString(id, nome, t)) << t;
    ASSERT_TRUE(dm.RegistraAgendamentoParametroText(id, nome, t)) << t;
    // Each name has two rows, and the IS NOT NULL filter picks the string one; the bracketed
    // result also shows "" is stored as empty, not NULL.
    EXPECT_EQ(amb.Valor("SELECT '[' || VSTRING || ']' FROM TAREFA_AGENDAMENTO_PARAMETRO WHERE VSTRING IS NOT NULL "
                        "AND NOME = " + QuotedStr(nome)),
              "[" + t + "]");
    EXPECT_EQ(amb.Valor("SELECT '[' || VTEXT || ']' FROM TAREFA_AGENDAMENTO_PARAMETRO WHERE VTEXT IS NOT NULL "
                        "AND NOME = " + QuotedStr(nome)),
              "[" + t + "]");
  }
  // Five texts, each stored as both string and text: 10 rows.
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_PARAMETRO"), "10");

  // A character without a WIN1252 form: refused before any statement, nothing written.
  amb.inst.limpaLog();
  // The first call fails on the value, the second on the name; each logs the error once, hence 2.
  EXPECT_FALSE(dm.RegistraAgendamentoParametroString(id, "NOME", "日本"));
  EXPECT_FALSE(dm.RegistraAgendamentoParametroText(id, "日本", "x"));
  const std::string log = amb.Log();
  EXPECT_EQ(Ocorrencias(log, Linha("-Erro = Caractere sem representação em WIN1252: U+65E5;")), 2u);
  EXPECT_EQ(log.find("INSERT"), std::string::npos);
  EXPECT_NE(log.find(Linha("RegistraAgendamentoParametroString;")), std::string::npos);
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_PARAMETRO"), "10");

  // A value longer than the column: the database refuses it, the query layer says so and the
  // registration reports the failure.
  amb.inst.limpaLog();
  // Too long for the column: the insert fails, the query layer logs "=Erro: ", and no row is left.
  EXPECT_FALSE(dm.RegistraAgendamentoParametroString(id, "LONGO", std::string(4097, 'a')));
  EXPECT_NE(amb.Log().find("=Erro: "), std::string::npos);
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_PARAMETRO WHERE NOME = 'LONGO'"), "0");
}

TEST_F(DataTarefaTest, TentativasDeExecucao) {
  int id = 0;
  ASSERT_TRUE(dm.RegistraAgendamento(id, 1, ttaArquivo, tagUnico, cmdArquivoVerificar, MontaDataHora(2024, 3, 5)));
  const std::string sid = std::to_string(id);
  EXPECT_EQ(amb.Valor("SELECT COALESCE(TENTATIVAS, 0) FROM VIEW_GRID_AGENDAMENTO WHERE ID_AGENDAMENTO = " + sid),
            "0");
  // The module's own task object is edited in place: it points at the entry and claims 2 earlier
  // attempts.
  TTarefa& tarefa = dm.Tarefa();
  tarefa.Agendamento.Id = id;
  tarefa.Agendamento.Tentativas = 2;
  amb.inst.limpaLog();
  dm.AdicionarTentativaExecucao(tarefa);
  dm.AdicionarTentativaExecucao(tarefa);
  // The object's count stays 2 while each call logs attempt 3 (2 + 1), so the call does not
  // increment it.
  EXPECT_EQ(tarefa.Agendamento.Tentativas, 2);
  EXPECT_EQ(Ocorrencias(amb.Log(), Linha("-Tentativa: 3;")), 2u);
  EXPECT_NE(amb.Log().find(Linha("INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO,DATAHORA,FINALIZADA) "
                                 "VALUES (" + sid + ",CURRENT_TIMESTAMP,0); ")),
            std::string::npos);
  // Each call adds one attempt row with FINALIZADA 0: "2|0".
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) || '|' || SUM(FINALIZADA) FROM TAREFA_AGENDAMENTO_EXECUCAO "
                      "WHERE ID_AGENDAMENTO = " + sid),
            "2|0");
  // The view now reports 2 attempts and a non-null last attempt.
  EXPECT_EQ(amb.Valor("SELECT TENTATIVAS || '|' || IIF(TENTATIVA IS NULL, 'nula', 'data') FROM VIEW_GRID_AGENDAMENTO "
                      "WHERE ID_AGENDAMENTO = " + sid),
            "2|data");
}

TEST_F(DataTarefaTest, ValoresForaDasEnumeracoesSaoRecusados) {
  int id = 3;
  EXPECT_FALSE(dm.RegistraAgendamento(id, 1, StrToTipoTarefa("ttaArquivoX"), tagUnico, cmdArquivoVerificar,
                                      MontaDataHora(2024, 3, 5)));
  EXPECT_FALSE(dm.RegistraAgendamento(id, 1, ttaArquivo, tagUnico, StrToComando("cmdX"), MontaDataHora(2024, 3, 5)));
  // A refused registration leaves id as it was.
  EXPECT_EQ(id, 3);
  EXPECT_TRUE(Contem("-Erro = Tipo de tarefa inválido;"));
  EXPECT_TRUE(Contem("-Erro = Comando inválido;"));
  // Both refusals come before any write: no TAREFA or entry row.
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA"), "0");
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO"), "0");
}

TEST(DataTarefa, CicloDeVidaDoModulo) {
  AmbienteDados amb;
  amb.Conecta();
  {
    // The scope destroys the module before the log is read, so its destruction lines are there.
    TDataTarefa dm;
    // Not prepared: no database, every operation says so and returns false.
    int id = 0;
    // Before PreparaModulo each call fails and logs that the module is not prepared.
    EXPECT_FALSE(dm.RegistraAgendamento(id, 1, ttaArquivo, tagUnico, cmdArquivoVerificar));
    EXPECT_FALSE(dm.RegistraAgendamentoParametroString(1, "A", "b"));
    EXPECT_NE(amb.Log().find(Linha("-Erro = Módulo não preparado;")), std::string::npos);
    ASSERT_TRUE(dm.PreparaModulo(amb.Conexoes()));
    // Each query is bound to the matching connection of the environment.
    EXPECT_EQ(dm.QryDadosDB.Connection, &amb.xCon);
    EXPECT_EQ(dm.QryXmlDB.Connection, &amb.xXml);
    EXPECT_EQ(dm.QryDados.Connection, &amb.FConDADOS);
    EXPECT_EQ(dm.QryXml.Connection, &amb.FConXML);
    EXPECT_TRUE(dm.Preparado());
    EXPECT_EQ(dm.Tarefa().TpTarefa, ttaNenhum);
  }
  const std::string log = amb.Log();
  // Every life-cycle line appears exactly once.
  for (const char* l : {"DataTarefa.DataModuleCreate = OK;", "DataTarefa.DataModuleCreate;",
                        "DataTarefa.PreparaModulo = OK;", "DataTarefa.PreparaModulo;",
                        "DataTarefa.DataModuleDestroy = OK;", "DataTarefa.DataModuleDestroy;", "TTarefa.Create;",
                        "TTarefa.Destroy = OK;", "TTarefa.Destroy;"})
    EXPECT_EQ(Ocorrencias(log, Linha(l)), 1u) << l;
  // The task is created inside the module's creation block and freed inside its destruction block.
  EXPECT_LT(log.find("DataTarefa.DataModuleCreate:"), log.find("TTarefa.Create:"));
  // The task's creation finishes before the module's creation reports OK, and its destruction
  // finishes before the module's destruction reports OK.
  EXPECT_LT(log.find("TTarefa.Create;"), log.find(Linha("DataTarefa.DataModuleCreate = OK;")));
  EXPECT_LT(log.find("DataTarefa.DataModuleDestroy:"), log.find("TTarefa.Destroy:"));
  EXPECT_LT(log.find("TTarefa.Destroy;"), log.find(Linha("DataTarefa.DataModuleDestroy = OK;")));
}

}  // namespace
}  // namespace tolvik
