// File tasks of the task module: the daily verification and the execution of one entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/Sql.h"
#include "host/Utilitarios.h"
#include "support/AmbienteDados.h"
#include "support/ExecutavelPE.h"
#include "files/TarefasArquivo.h"
#include "tasks/DataTarefa.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;
using teste::AmbienteDados;

// Equipment id inserted for this computer. The "|7|" in the expected entries comes from it.
constexpr int kEquipamento = 7;
// One daily check is registered per name, in this order, and six checks are expected after each
// run.
const std::vector<std::string> kArquivos = {"vBrn.exe",           "vUpdate.exe",         "vInstall.exe",
                                            "TolvikSvcArquivo.exe", "TolvikSvcBackup.exe", "TolvikSvcRegistro.exe"};

// The search restarts one character after each match, so overlapping matches are counted too.
size_t Ocorrencias(const std::string& texto, const std::string& trecho) {
  size_t n = 0;
  for (size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}

// A whole log line: the ": " that precedes each text and the CRLF that ends it.
std::string Linha(const std::string& texto) { return ": " + texto + "\r\n"; }

// A Windows executable at pasta/nome with file version "a.b.c.d".
void CriaExe(const fs::path& pasta, const std::string& nome, std::string versao) {
  for (char& c : versao)
    if (c == '.') c = ',';
  teste::CriaExecutavelPE(pasta / nome, versao);
}

class DataTarefaArquivoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The entries belong to this computer, found by the volume of the program folder.
    const std::string volume = SerialVolume((amb.inst.app() / "").string());
    if (volume.empty()) GTEST_SKIP() << "volume serial not readable here";
    amb.Sql("INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP, SERVIDOR, PC_NOME, PC_CODIGO, PC_IPV4) VALUES (" +
            std::to_string(kEquipamento) + ", 0, 'ESTE', " + QuotedStr(volume) + ", '10.0.0.7')");
    amb.Conecta();
    ASSERT_TRUE(dm.PreparaModulo(amb.Conexoes()));
    ASSERT_EQ(dm.DataBase().Equipamento().IdEquipamento, kEquipamento);
    // Setup lines are cleared, so each test's log holds only its own operations.
    amb.inst.limpaLog();
  }

  void DefineParametro(const std::string& nome, const std::string& valor) {
    // Deleting first leaves exactly one row for the parameter, whether or not it existed before.
    amb.Sql("DELETE FROM CONFIG_PARAMETRO WHERE PARAMETRO = " + QuotedStr(nome));
    amb.Sql("INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR, DESCRICAO) VALUES (" + QuotedStr(nome) + ", " +
            QuotedStr(valor) + ", " + QuotedStr(nome) + ")");
  }

  // Entries of a command as "ARQUIVO|VERSAO|computer|kind|scheduled today", in registration order.
  std::vector<std::string> Entradas(TComando comando) {
    // A missing parameter shows as '-' because its subquery is null. An empty VSTRING shows as
    // nothing, so a check gives "vBrn.exe||7|tagDiario|hoje" and the cleanup, which has no
    // parameters, gives "-|-|7|tagDiario|hoje". TRIM removes padding that the shorter alternative
    // may get from the longer one.
    auto r = amb.Sql(
        "SELECT COALESCE((SELECT VSTRING FROM TAREFA_AGENDAMENTO_PARAMETRO p WHERE p.ID_AGENDAMENTO = "
        "a.ID_AGENDAMENTO AND p.NOME = 'ARQUIVO'), '-') || '|' || COALESCE((SELECT VSTRING FROM "
        "TAREFA_AGENDAMENTO_PARAMETRO p WHERE p.ID_AGENDAMENTO = a.ID_AGENDAMENTO AND p.NOME = 'VERSAO'), '-') "
        "|| '|' || a.ID_EQUIPAMENTO || '|' || a.TIPO || '|' || TRIM(IIF(CAST(a.AGENDAMENTO AS DATE) = CURRENT_DATE, "
        "'hoje', 'outro dia')) FROM TAREFA_AGENDAMENTO a WHERE a.COMANDO = " +
        QuotedStr(ComandoToStr(comando)) + " ORDER BY a.ID_AGENDAMENTO");
    std::vector<std::string> v;
    for (const auto& l : r.linhas) v.push_back(l[0].AsString());
    return v;
  }

  std::vector<std::string> VerificacoesEsperadas() {
    std::vector<std::string> v;
    for (const auto& a : kArquivos) v.push_back(a + "||7|tagDiario|hoje");
    return v;
  }

  std::string Id(TComando comando, const std::string& arquivo) {
    // Identifier of the command's entry whose ARQUIVO parameter equals arquivo. At most one is
    // expected.
    return amb.Valor("SELECT a.ID_AGENDAMENTO FROM TAREFA_AGENDAMENTO a JOIN TAREFA_AGENDAMENTO_PARAMETRO p ON "
                     "p.ID_AGENDAMENTO = a.ID_AGENDAMENTO AND p.NOME = 'ARQUIVO' WHERE a.COMANDO = " +
                     QuotedStr(ComandoToStr(comando)) + " AND p.VSTRING = " + QuotedStr(arquivo));
  }

  fs::path download() const { return amb.inst.app() / "Temp" / "Download"; }

  AmbienteDados amb;
  TDataTarefa dm;
};

TEST_F(DataTarefaArquivoTest, RegistraAsVerificacoesEALimpezaUmaVezPorDia) {
  // The first run on an empty schedule registers six checks and one cleanup. With no executables
  // on disk there is no installation entry, and the switch parameter is left at "1".
  ASSERT_TRUE(VerificaTarefasArquivo(dm));
  EXPECT_EQ(Entradas(cmdArquivoVerificar), VerificacoesEsperadas());
  EXPECT_EQ(Entradas(cmdArquivoLimparLog), std::vector<std::string>{"-|-|7|tagDiario|hoje"});
  EXPECT_TRUE(Entradas(cmdArquivoInstalar).empty());  // nothing on disk, nothing registered
  EXPECT_EQ(amb.Valor("SELECT VALOR FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'TarefaAtualizacaoSistemaVerificar'"),
            "1");
  // The checks follow their command's preferred time; the cleanup is due at once.
  EXPECT_NE(amb.Log().find(Linha("-TarefaAgendamentoHoraComando7 = 0;")), std::string::npos);
  // The cleanup reads no preferred-hour parameter, since it is scheduled at once.
  EXPECT_EQ(Ocorrencias(amb.Log(), "TarefaAgendamentoHoraComando41"), 0u);

  std::string log = amb.Log();
  for (const std::string& l : std::vector<std::string>{"-Verifica: Parâmetro;", "-Verifica: Atualização de arquivo(s);", "-Arquivo = TolvikSvcRegistro.exe;",
        "-Versão execução = ;", "-Verifica: Instalação de arquivo(s);", "-Versão download = ;",
        "-Versão registro = ;", "-Instalação não necessária para o arquivo = vInstall.exe;",
        "-Verifica: Limpeza de log diária;", "-Dia = " + DataTexto(Hoje()) + ";",
        "-DataTarefa.VerificaTarefasArquivo = OK;", "DataTarefa.VerificaTarefasArquivo;"})
    EXPECT_NE(log.find(Linha(l)), std::string::npos) << l;
  EXPECT_NE(log.find(": DataTarefa.VerificaTarefasArquivo:-----"), std::string::npos);
  EXPECT_EQ(Ocorrencias(log, "-Agendamento já existente;"), 0u);

  // Second run of the day: every entry is found, nothing new.
  amb.inst.limpaLog();
  ASSERT_TRUE(VerificaTarefasArquivo(dm));
  EXPECT_EQ(Entradas(cmdArquivoVerificar), VerificacoesEsperadas());
  EXPECT_EQ(Entradas(cmdArquivoLimparLog).size(), 1u);
  log = amb.Log();
  // Seven entries already exist (six checks plus one cleanup), so the second run reports each of
  // them and registers none.
  EXPECT_EQ(Ocorrencias(log, Linha("-Agendamento já existente;")), 7u);
  EXPECT_NE(log.find(Linha("-Identificador do agendamento = " + Id(cmdArquivoVerificar, "vInstall.exe") + ";")),
            std::string::npos);
  auto limpeza = amb.Sql("SELECT ID_AGENDAMENTO, AGENDAMENTO FROM TAREFA_AGENDAMENTO WHERE COMANDO = "
                         "'cmdArquivoLimparLog'");
  ASSERT_EQ(limpeza.linhas.size(), 1u);
  EXPECT_NE(log.find(Linha("-Identificador do agendamento = " + limpeza.linhas[0][0].AsString() + ";")),
            std::string::npos);
  // The existing cleanup is logged with its stored time, formatted to the minute.
  EXPECT_NE(log.find(Linha("-Diário: " + FormataDataHora("dd/MM/yyyy \"às\" hh:nn", limpeza.linhas[0][1].AsDateTime()) +
                           " (existente);")),
            std::string::npos);
  EXPECT_EQ(Ocorrencias(log, ": RegistraAgendamento:"), 0u);
}

TEST_F(DataTarefaArquivoTest, DuplicidadeSoContaEntradaDiariaDeHojeDesteEquipamentoEArquivo) {
  // Each change made to today's vBrn.exe check (the statement ends with its identifier), and
  // whether the next run registers another one.
  struct Caso {
    const char* descricao;
    std::string sql;
    bool novo;
  } casos[] = {
      {"executada", "UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = CURRENT_TIMESTAMP WHERE ID_AGENDAMENTO = ", false},
      {"de ontem", "UPDATE TAREFA_AGENDAMENTO SET AGENDAMENTO = DATEADD(-1 DAY TO CURRENT_TIMESTAMP) "
                   "WHERE ID_AGENDAMENTO = ", true},
      {"única", "UPDATE TAREFA_AGENDAMENTO SET TIPO = 'tagUnico' WHERE ID_AGENDAMENTO = ", true},
      {"outro equipamento", "UPDATE TAREFA_AGENDAMENTO SET ID_EQUIPAMENTO = 3 WHERE ID_AGENDAMENTO = ", true},
      {"outro arquivo", "UPDATE TAREFA_AGENDAMENTO_PARAMETRO SET VSTRING = 'vBrn.exe.bak' WHERE NOME = 'ARQUIVO' "
                        "AND ID_AGENDAMENTO = ", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.descricao);
    // Parameter rows are deleted before the entries they point to, so each case starts with an
    // empty schedule.
    amb.Sql("DELETE FROM TAREFA_AGENDAMENTO_PARAMETRO");
    amb.Sql("DELETE FROM TAREFA_AGENDAMENTO");
    ASSERT_TRUE(VerificaTarefasArquivo(dm));
    // Appends the id of today's vBrn.exe check to the case's statement, changing only that entry.
    amb.Sql(c.sql + Id(cmdArquivoVerificar, "vBrn.exe"));
    ASSERT_TRUE(VerificaTarefasArquivo(dm));
    // An executed entry still counts as today's check, so the total stays six. Each other change
    // makes the entry no longer match, and a seventh is registered.
    EXPECT_EQ(Entradas(cmdArquivoVerificar).size(), c.novo ? 7u : 6u);
    // Whatever happened, today's daily check of this computer for the file exists once.
    EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO a JOIN TAREFA_AGENDAMENTO_PARAMETRO p ON "
                        "p.ID_AGENDAMENTO = a.ID_AGENDAMENTO AND p.NOME = 'ARQUIVO' WHERE a.ID_EQUIPAMENTO = 7 AND "
                        "a.TIPO = 'tagDiario' AND p.VSTRING = 'vBrn.exe' AND a.COMANDO = 'cmdArquivoVerificar' "
                        "AND CAST(a.AGENDAMENTO AS DATE) = CURRENT_DATE"),
              "1");
    EXPECT_EQ(Entradas(cmdArquivoLimparLog).size(), 1u);
  }
}

TEST_F(DataTarefaArquivoTest, VerificacaoDesativadaNaoRegistraNada) {
  // Any value other than "1" disables the verification, including "2" and text.
  for (const char* valor : {"0", "2", "sim"}) {
    SCOPED_TRACE(valor);
    DefineParametro("TarefaAtualizacaoSistemaVerificar", valor);
    amb.inst.limpaLog();
    // A disabled verification returns false, registers nothing and still writes its closing line.
    EXPECT_FALSE(VerificaTarefasArquivo(dm));
    EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO"), "0");
    const std::string log = amb.Log();
    EXPECT_NE(log.find(Linha("-Verificação da tarefa desativada;")), std::string::npos);
    EXPECT_EQ(log.find("-Verifica: Atualização de arquivo(s);"), std::string::npos);
    EXPECT_NE(log.find(Linha("DataTarefa.VerificaTarefasArquivo;")), std::string::npos);
  }
}

TEST_F(DataTarefaArquivoTest, RegistroQueFalhaEncerraAVerificacao) {
  // The task row cannot be created, so the first registration fails.
  amb.Sql("CREATE EXCEPTION E_TESTE_TAREFA 'tarefa bloqueada'");
  // The trigger raises the exception on every insert into TAREFA, so the very first registration
  // fails.
  amb.Sql("CREATE TRIGGER TESTE_TAREFA_BLOQUEIA FOR TAREFA ACTIVE BEFORE INSERT POSITION 10 AS "
          "BEGIN EXCEPTION E_TESTE_TAREFA; END");
  EXPECT_FALSE(VerificaTarefasArquivo(dm));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO"), "0");
  const std::string log = amb.Log();
  // Only one registration is tried: the failure ends the verification before the installation
  // phase and without the OK line.
  EXPECT_EQ(Ocorrencias(log, ": RegistraAgendamento:"), 1u);
  EXPECT_EQ(log.find("-Verifica: Instalação de arquivo(s);"), std::string::npos);
  EXPECT_EQ(log.find("-DataTarefa.VerificaTarefasArquivo = OK;"), std::string::npos);
  EXPECT_NE(log.find(Linha("DataTarefa.VerificaTarefasArquivo;")), std::string::npos);
}

class InstalacaoTest : public DataTarefaArquivoTest {
 protected:
  void SetUp() override {
    // The skip comes before the base setup, so no equipment row or connection is made when the
    // tools are missing.
    if (!teste::FerramentasPE()) GTEST_SKIP() << "binutils-mingw-w64-x86-64 não instalado";
    DataTarefaArquivoTest::SetUp();
  }
};

TEST_F(InstalacaoTest, RegistraInstalacaoQuandoHaVersaoMaisNovaBaixadaOuRegistrada) {
  // Versions of vBrn.exe in the program folder, in the download folder and in SISTEMA_ARQUIVOS
  // (empty: none); the expected VERSAO of the installation entry (empty: no entry).
  struct Caso {
    std::string execucao, download, registro, instalar;
  } casos[] = {
      {"1.0.0.5", "1.0.0.7", "", "1007"},
      {"1.0.0.5", "1.0.0.7", "1.0.0.9", "1009"},
      {"1.0.0.5", "1.0.0.9", "1.0.0.7", "1009"},
      {"1.0.0.5", "1.0.0.9", "1.0.0.9", "1009"},
      {"1.0.0.9", "1.0.0.7", "1.0.0.9", ""},
      {"1.0.0.9", "1.0.0.9", "", ""},
      {"", "", "1.0.0.1", "1001"},          // not installed yet
      {"", "0.0.0.0", "", ""},              // nothing newer than "no version"
      {"1.10.0.0", "2.0.0.0", "", ""},      // digits compared as one number: 11000 > 2000
      {"1.0.0.5", "", "v2.4.0.117", "240117"},
      {"1.0.0.5", "", "9.9.9.99999999", ""},  // beyond 32 bits counts as 0
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.execucao + " / " + c.download + " / " + c.registro);
    amb.Sql("DELETE FROM TAREFA_AGENDAMENTO_PARAMETRO");
    amb.Sql("DELETE FROM TAREFA_AGENDAMENTO");
    amb.Sql("DELETE FROM SISTEMA_ARQUIVOS");
    fs::remove(amb.inst.app() / "vBrn.exe");
    fs::remove_all(amb.inst.app() / "Temp");
    if (!c.execucao.empty()) CriaExe(amb.inst.app(), "vBrn.exe", c.execucao);
    if (!c.download.empty()) CriaExe(download(), "vBrn.exe", c.download);
    if (!c.registro.empty())
      amb.Sql("INSERT INTO SISTEMA_ARQUIVOS (ARQUIVO, VERSAO) VALUES ('vBrn.exe', " + QuotedStr(c.registro) + ")");
    amb.inst.limpaLog();

    // Run twice: one entry at most per day.
    ASSERT_TRUE(VerificaTarefasArquivo(dm));
    ASSERT_TRUE(VerificaTarefasArquivo(dm));
    const auto entradas = Entradas(cmdArquivoInstalar);
    if (c.instalar.empty()) {
      EXPECT_TRUE(entradas.empty());
      EXPECT_NE(amb.Log().find(Linha("-Instalação não necessária para o arquivo = vBrn.exe;")), std::string::npos);
    } else {
      EXPECT_EQ(entradas, std::vector<std::string>{"vBrn.exe|" + c.instalar + "|7|tagDiario|hoje"});
    }
    EXPECT_EQ(Entradas(cmdArquivoVerificar).size(), 6u);
  }
}

TEST_F(InstalacaoTest, VersoesLidasPorArquivoEEntradaSeguemOHorarioDoComando) {
  // Sets the preferred hour read for the installation entries, which the log must show.
  DefineParametro("TarefaAgendamentoHoraComando9", "0");
  CriaExe(amb.inst.app(), "vBrn.exe", "1.0.0.5");
  CriaExe(download(), "vBrn.exe", "1.0.0.7");
  // A running vUpdate.exe with nothing downloaded or registered needs no installation.
  CriaExe(amb.inst.app(), "vUpdate.exe", "2.4.0.117");
  // Registered with no file on disk, TolvikSvcBackup.exe compares 3001 with 0 and gets an entry.
  amb.Sql("INSERT INTO SISTEMA_ARQUIVOS (ARQUIVO, VERSAO) VALUES ('TolvikSvcBackup.exe', '3.0.0.1')");
  ASSERT_TRUE(VerificaTarefasArquivo(dm));
  // Only the first file has a download; the others compare with 0.
  EXPECT_EQ(Entradas(cmdArquivoInstalar), (std::vector<std::string>{"vBrn.exe|1007|7|tagDiario|hoje",
                                                                     "TolvikSvcBackup.exe|3001|7|tagDiario|hoje"}));
  const std::string log = amb.Log();
  for (const std::string& l : std::vector<std::string>{"-Arquivo = vBrn.exe;", "-Versão execução = 1005;", "-Versão download = 1007;", "-Versão execução = 240117;",
        "-Instalação não necessária para o arquivo = vUpdate.exe;", "-Versão registro = 3001;",
        "-TarefaAgendamentoHoraComando9 = 0;"})
    EXPECT_NE(log.find(Linha(l)), std::string::npos) << l;
  // Version checks log the running version as well.
  EXPECT_EQ(Ocorrencias(log, Linha("-Versão execução = 1005;")), 2u);
}

// ---- Execution of one entry ----

class ExecucaoTest : public DataTarefaArquivoTest {
 protected:
  // An entry as the service loads it.
  void Carrega(TTarefa& t, TComando comando, const std::vector<std::pair<std::string, std::string>>& parametros = {}) {
    std::int32_t id = 0;
    ASSERT_TRUE(dm.RegistraAgendamento(id, kEquipamento, ttaArquivo, tagUnico, comando, Agora()));
    t.Id = std::stoi(amb.Valor("SELECT ID_TAREFA FROM TAREFA_AGENDAMENTO WHERE ID_AGENDAMENTO = " +
                               std::to_string(id)));
    t.TpTarefa = ttaArquivo;
    t.Agendamento.Id = id;
    t.Agendamento.Comando = comando;
    t.Agendamento.TpAgendamento = tagUnico;
    t.Agendamento.Agendamento = MontaDataHora(2024, 3, 5, 10, 30, 15);
    for (const auto& [nome, valor] : parametros) {
      ASSERT_TRUE(dm.RegistraAgendamentoParametroString(id, nome, valor));
      t.Agendamento.AdicionaParametro(TParametro{.Nome = nome, .vString = valor});
    }
    amb.inst.limpaLog();
  }

  std::string Execucao(const TTarefa& t) {
    // Shows 'pendente' while the entry has no execution time stamp.
    return amb.Valor("SELECT COALESCE(CAST(EXECUCAO AS VARCHAR(30)), 'pendente') FROM TAREFA_AGENDAMENTO "
                     "WHERE ID_AGENDAMENTO = " + std::to_string(t.Agendamento.Id));
  }
  std::string Tentativas(const TTarefa& t) {
    // Gives the number of attempt rows and the largest FINALIZADA value. With no rows this is
    // "0|-".
    return amb.Valor("SELECT COUNT(*) || '|' || COALESCE(MAX(FINALIZADA), '-') FROM TAREFA_AGENDAMENTO_EXECUCAO "
                     "WHERE ID_AGENDAMENTO = " + std::to_string(t.Agendamento.Id));
  }
};

TEST_F(ExecucaoTest, SucessoMarcaAEntradaEDepoisRegistraATentativa) {
  TTarefa t;
  Carrega(t, cmdArquivoLimparLog);
  EXPECT_TRUE(ExecutaAgendamentoArquivo(dm, t));
  EXPECT_NE(Execucao(t), "pendente");
  EXPECT_EQ(Tentativas(t), "1|0");
  EXPECT_EQ(amb.Valor("SELECT TENTATIVAS FROM VIEW_GRID_AGENDAMENTO WHERE ID_AGENDAMENTO = " +
                      std::to_string(t.Agendamento.Id)),
            "1");

  // The lines in their order: the command's own block runs between the dispatch and the stamp.
  const std::string log = amb.Log();
  size_t pos = 0;
  // Each line must be found at or after the position of the previous one, which checks their
  // order.
  for (const std::string& l :
       {"-Identificador do agendamento = " + std::to_string(t.Agendamento.Id) + ";",
        std::string("-Agendada para = 05/03/2024 10:30;"), std::string("-Executa: Comando definido;"),
        std::string("-Comando =cmdArquivoLimparLog;"), std::string("DataArquivo.ComandoExecutaLimpezaLog;"),
        std::string("-Verifica: Conclusão;"), std::string("-Registra: Execução;"),
        "UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = CURRENT_TIMESTAMP WHERE ID_AGENDAMENTO = " +
            std::to_string(t.Agendamento.Id) + "; ",
        std::string("-DataTarefa.ExecutaAgendamentoArquivo = OK;"), std::string("-Tentativa: 1;"),
        std::string("DataTarefa.ExecutaAgendamentoArquivo;")}) {
    const size_t p = log.find(Linha(l), pos);
    ASSERT_NE(p, std::string::npos) << l << "\n" << log;
    pos = p;
  }
  EXPECT_NE(log.find(": DataTarefa.ExecutaAgendamentoArquivo:----"), std::string::npos);
}

TEST_F(ExecucaoTest, FalhaDoComandoDeixaPendenteComUmaTentativaPorVez) {
  // Nothing downloaded and nothing installed: the installation reports failure.
  TTarefa t;
  Carrega(t, cmdArquivoInstalar, {{"VERSAO", "1007"}, {"ARQUIVO", "vUpdate.exe"}});
  for (int i = 0; i < 3; ++i) {
    // The attempt numbers passed in are 0, 1 and 4, and the logged numbers are 1, 2 and 5. Each
    // run adds exactly one attempt row, so there are three at the end.
    t.Agendamento.Tentativas = i == 2 ? 4 : i;
    amb.inst.limpaLog();
    EXPECT_FALSE(ExecutaAgendamentoArquivo(dm, t));
    const std::string log = amb.Log();
    EXPECT_NE(log.find(Linha("-Tentativa: " + std::to_string(i == 2 ? 5 : i + 1) + ";")), std::string::npos);
    EXPECT_EQ(log.find("-Verifica: Conclusão;"), std::string::npos);
    EXPECT_EQ(log.find("-DataTarefa.ExecutaAgendamentoArquivo = OK;"), std::string::npos);
    EXPECT_NE(log.find(Linha("DataTarefa.ExecutaAgendamentoArquivo;")), std::string::npos);
    // The entry's parameters reach the operation.
    EXPECT_NE(log.find(Linha("-FArquivo = vUpdate.exe;")), std::string::npos);
    EXPECT_NE(log.find(Linha("-FVersao = 1007;")), std::string::npos);
    EXPECT_NE(log.find(Linha("-FFinalizar = Não;")), std::string::npos);
  }
  EXPECT_EQ(Execucao(t), "pendente");
  EXPECT_EQ(Tentativas(t), "3|0");
  EXPECT_EQ(amb.Valor("SELECT TENTATIVAS FROM VIEW_GRID_AGENDAMENTO WHERE ID_AGENDAMENTO = " +
                      std::to_string(t.Agendamento.Id)),
            "3");
}

TEST_F(ExecucaoTest, ErroMarcadoNaEntradaImpedeAConclusao) {
  TTarefa t;
  Carrega(t, cmdArquivoLimparLog);
  // A flagged error makes the run fail after the command. One attempt is recorded, but the
  // execution stamp is not set.
  t.Agendamento.Erro = true;
  t.Agendamento.ErroMensagem = "falha anterior";
  EXPECT_FALSE(ExecutaAgendamentoArquivo(dm, t));
  EXPECT_EQ(Execucao(t), "pendente");
  EXPECT_EQ(Tentativas(t), "1|0");
  const std::string log = amb.Log();
  EXPECT_NE(log.find(Linha("-Erro ao executar tarefa agendada: falha anterior;")), std::string::npos);
  EXPECT_EQ(log.find("-Registra: Execução;"), std::string::npos);
}

TEST_F(ExecucaoTest, ComandoSemOperacaoNaoEExecutadoNemContaTentativa) {
  // None of these commands has a file operation. They are neither run nor counted as an attempt.
  for (TComando comando : {cmdArquivoEnviarEmail, cmdArquivoEnviarAviso, cmdBackupExecutar, cmdNenhum}) {
    SCOPED_TRACE(ComandoToStr(comando));
    TTarefa t;
    Carrega(t, comando);
    EXPECT_FALSE(ExecutaAgendamentoArquivo(dm, t));
    EXPECT_EQ(Execucao(t), "pendente");
    EXPECT_EQ(Tentativas(t), "0|-");
    const std::string log = amb.Log();
    EXPECT_NE(log.find(Linha("-Comando =" + ComandoToStr(comando) + ";")), std::string::npos);
    EXPECT_NE(log.find(Linha("-Comando não configurado. Tarefa não executada;")), std::string::npos);
    EXPECT_EQ(log.find("-Tentativa:"), std::string::npos);
    EXPECT_NE(log.find(Linha("DataTarefa.ExecutaAgendamentoArquivo;")), std::string::npos);
  }
}

// Through the task table, as the service dispatches.
TEST_F(ExecucaoTest, ModuloNaoPreparadoRecusaSemTentativa) {
  TTabelaTarefas tabela;
  RegistraTarefasArquivo(tabela);
  // The module is built over a table holding the file tasks, but PreparaModulo is never called on
  // it.
  TDataTarefa solto(&tabela);
  TTarefa t;
  Carrega(t, cmdArquivoLimparLog);
  t.TpTarefa = ttaArquivo;
  EXPECT_FALSE(solto.ExecutaAgendamento(t));
  EXPECT_EQ(Execucao(t), "pendente");
  EXPECT_EQ(Tentativas(t), "0|-");
  EXPECT_NE(amb.Log().find(Linha("-Erro = Módulo não preparado;")), std::string::npos);
  // Verification is refused as well while the module is not prepared.
  EXPECT_FALSE(solto.VerificaTarefas(ttaArquivo));
}

// Only the Linux binary in the program folder: the service's own entry compares the register with
// the running version, so the version already running is not installed again.
TEST_F(DataTarefaArquivoTest, ArquivoProprioComparaComAVersaoEmExecucao) {
  // The test binary is copied as the extensionless service binary, which supplies the running
  // version.
  fs::copy_file(TOLVIK_EXE_PATH, amb.inst.app() / "TolvikSvcArquivo");
  const std::string propria = VersaoEmExecucao();
  ASSERT_FALSE(propria.empty());
  // A register equal to the running version installs nothing. Appending "1" forms a larger number,
  // so an installation entry is made.
  struct Caso { std::string registro; bool instalar; } casos[] = {{propria, false}, {propria + "1", true}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.registro);
    amb.Sql("DELETE FROM TAREFA_AGENDAMENTO_PARAMETRO");
    amb.Sql("DELETE FROM TAREFA_AGENDAMENTO");
    amb.Sql("DELETE FROM SISTEMA_ARQUIVOS");
    amb.Sql("INSERT INTO SISTEMA_ARQUIVOS (ARQUIVO, VERSAO) VALUES ('TolvikSvcArquivo.exe', " + QuotedStr(c.registro) +
            ")");
    amb.inst.limpaLog();
    ASSERT_TRUE(VerificaTarefasArquivo(dm));
    EXPECT_EQ(Entradas(cmdArquivoInstalar),
              c.instalar ? std::vector<std::string>{"TolvikSvcArquivo.exe|" + c.registro + "|7|tagDiario|hoje"}
                         : std::vector<std::string>{});
    EXPECT_NE(amb.Log().find(Linha("-Versão execução = " + propria + ";")), std::string::npos);
  }
}

}  // namespace
}  // namespace tolvik
