/*
 * Runs the program's operator commands end to end: --check-config, --log, --status and --danfe.
 * Each run is a separate process started through Programa, which copies the built executable into
 * a fresh installation. The Status tests also call LeStatus and FormataStatus in-process against a
 * database seeded through AmbienteDados, checking how each of today's entries is classed under the
 * retry throttle and how the report is laid out as text or TSV. The Danfe test archives an XML
 * through TDataOperacao and releases the connection before asking the program for a PDF of that
 * key. Exit codes carry the outcome: 0 on success, 1 for a reported problem, and 2 for an argument
 * the command does not accept (-x, --csv).
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "host/Codificacao.h"
#include "host/DataHora.h"
#include "fiscal/DataOperacao.h"
#include "host/Log.h"
#include "service/Status.h"
#include "support/AmbienteDados.h"
#include "support/BancoTeste.h"
#include "support/FerramentasPdf.h"
#include "support/Instalacao.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;

// The real program in an installation of its own.
struct Programa {
  // Each Programa owns its own installation, and the constructor copies the executable into that
  // installation's app folder; the default copy_file throws if the target already exists.
  teste::Instalacao inst;
  Programa() { fs::copy_file(TOLVIK_EXE_PATH, exe()); }
  fs::path exe() const { return inst.app() / "TolvikSvcArquivo"; }
  // args is taken by value, so inserting the executable path as the first argument leaves the
  // caller's list unchanged.
  teste::ResultadoProcesso Executa(std::vector<std::string> args) const {
    args.insert(args.begin(), exe().string());
    return teste::ExecutaPrograma(args);
  }
};

TEST(VerificaConfig, ApontaOQueOProgramaNaoLeOuLeErrado) {
  // codigo is 0 when the check finds nothing and 1 otherwise, and every text in mensagens must
  // appear in the output. In "numeros", LimiteDownloadMB=512MB and Port=3050a are each reported,
  // while Porta=465 under [EMAIL_PADRAO] is accepted, giving "2 problema(s)". In "correto", a
  // comment line, CR LF line ends and a lowercase section with spaces around "=" all pass; the
  // RoleName note is informational and still exits 0.
  struct Caso { const char* nome; const char* ini; int codigo; std::vector<const char*> mensagens; } casos[] = {
      {"correto",
       "; comentário\r\n[DADOS]\r\nDatabase=/x/DADOS.FDB\r\nRoleName=R\r\n[servico_arquivo]\r\ntempoexecucao = 30\r\n"
       "[LOG]\r\nLogAtivo=1\r\n",
       0, {"chave RoleName de [DADOS] não está na tabela; é repassada ao driver", "Config.ini: OK"}},
      {"secao e chave desconhecidas", "[DADO]\nDatabase=x\n[WEBAPI]\nUrl=http://x/\n", 1,
       {":1: seção desconhecida [DADO]", ":4: chave desconhecida Url em [WEBAPI]", "2 problema(s)"}},
      {"numeros", "[WEBAPI]\nLimiteDownloadMB=512MB\n[DADOS]\nPort=3050a\n[EMAIL_PADRAO]\nPorta=465\n", 1,
       {":2: LimiteDownloadMB não é um número: \"512MB\" (vale 512)", ":4: Port não é um número", "2 problema(s)"}},
      {"temporizadores", "[SERVICO_ARQUIVO]\nTempoVerificacao=0\nTempoExecucao=-5\n", 1,
       {"TempoVerificacao = 0: com 0 ou menos o serviço fica sem ciclos", ":3: TempoExecucao = -5"}},
      {"repetidas e linhas soltas", "Token=x\n[LOG]\nLogAtivo=1\nlogativo=0\nlixo\n[log]\n", 1,
       {":1: chave Token fora de qualquer seção", ":4: chave logativo repetida em [LOG]: vale a da linha 3",
        ":5: linha sem \"=\"", ":6: seção [log] repetida: vale a da linha 2"}},
      {"windows-1252", "[EXECUCAO]\nPastaRede=/mnt/Servidor\xC7\x41O/Exec/\nPastaZ\xE9=1\n", 1,
       {":3: chave desconhecida PastaZé em [EXECUCAO]"}},
  };
  // A new Programa for each case, so no case sees another's Config.ini.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Programa p;
    p.inst.escreveArquivo(p.inst.app() / "Config.ini", c.ini);
    // Set to owner read/write explicitly because the check reports a file readable by others, as
    // the 0604 case below shows.
    fs::permissions(p.inst.app() / "Config.ini", fs::perms::owner_read | fs::perms::owner_write);
    auto r = p.Executa({"--check-config"});
    EXPECT_EQ(r.codigo, c.codigo) << r.saida;
    for (const char* m : c.mensagens) EXPECT_NE(r.saida.find(m), std::string::npos) << m << "\n" << r.saida;
  }
  // Readable by others; a FIFO in its place is refused, not waited on; no file: the defaults.
  Programa p;
  p.inst.escreveArquivo(p.inst.app() / "Config.ini", "[LOG]\nLogAtivo=1\n");
  // Adding others_read gives mode 0604, which the check names in its message and fails with exit
  // 1.
  fs::permissions(p.inst.app() / "Config.ini", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  auto r = p.Executa({"--check-config"});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_NE(r.saida.find("permissões 0604"), std::string::npos) << r.saida;
  fs::remove(p.inst.app() / "Config.ini");
  // ASSERT, because without the FIFO the following run would exercise the missing-file path
  // instead.
  ASSERT_EQ(::mkfifo((p.inst.app() / "Config.ini").c_str(), 0600), 0);
  r = p.Executa({"--check-config"});
  EXPECT_EQ(r.codigo, 1) << r.saida;
  EXPECT_NE(r.saida.find("não foi possível ler"), std::string::npos) << r.saida;
  fs::remove(p.inst.app() / "Config.ini");
  // With no Config.ini at all, the check succeeds and says the defaults apply.
  r = p.Executa({"--check-config"});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  EXPECT_NE(r.saida.find("não existe: valem os padrões"), std::string::npos) << r.saida;
}

// Today's log, Windows-1252 with CR LF on disk, comes out as UTF-8 with LF.
TEST(LogOperador, ConverteParaUtf8) {
  Programa p;
  // Before any log exists for today, --log fails with exit 1.
  auto r = p.Executa({"--log"});
  EXPECT_EQ(r.codigo, 1) << r.saida;
  EXPECT_NE(r.saida.find("Log de hoje não disponível"), std::string::npos) << r.saida;
  // ArquivoLog(Agora()) is today's log path; the two lines are written in Windows-1252 bytes with
  // CR LF endings, as the program writes them.
  p.inst.escreveArquivo(ArquivoLog(Agora()), "10:00: -Nome da m\xE1quina = vm;\r\n10:01: -Execu\xE7\xE3o;\r\n");
  r = p.Executa({"--log"});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  EXPECT_EQ(r.saida, "10:00: -Nome da máquina = vm;\n10:01: -Execução;\n");
  // An extra argument that --log does not accept gives exit 2.
  r = p.Executa({"--log", "-x"});
  EXPECT_EQ(r.codigo, 2) << r.saida;
}

// Builds a Firebird expression for today at a given time: HojeAs("00:00:03") gives
// CAST(CURRENT_DATE || ' 00:00:03' AS TIMESTAMP).
std::string HojeAs(const char* hora) { return "CAST(CURRENT_DATE || ' " + std::string(hora) + "' AS TIMESTAMP)"; }

// Entries of this computer for today in each state of the retry throttle; another computer's
// entry and yesterday's are not shown.
TEST(Status, TarefasDeHojeComSituacaoEProximaTentativa) {
  // Skipped after 22:00, since the entries are dated today and the one-hour wait checked below
  // would reach into the next day.
  if (SoHora(Agora()) > std::chrono::hours(22)) GTEST_SKIP() << "near midnight";
  teste::AmbienteDados amb;
  amb.EscreveConfig("[LOG]\nLogAtivo=1\n");
  // UPDATE OR INSERT ... MATCHING (TIPO) leaves exactly one ttaArquivo row, and each entry takes
  // its ID_TAREFA from it through the SELECT.
  amb.Sql("UPDATE OR INSERT INTO TAREFA (TIPO, NOME) VALUES ('ttaArquivo', 'Arquivos') MATCHING (TIPO)");
  auto entrada = [&](int equipamento, const std::string& comando, const std::string& agendamento, int tentativas,
                     const std::string& arquivo, bool executada = false) {
    // RETURNING gives the new ID_AGENDAMENTO, read from the first column of the first row.
    const auto id = amb.Sql("INSERT INTO TAREFA_AGENDAMENTO (ID_EQUIPAMENTO, ID_TAREFA, TIPO, COMANDO, DESCRICAO, "
                            "AGENDAMENTO, EXECUCAO) SELECT " + std::to_string(equipamento) + ", ID_TAREFA, 'tagDiario', '" +
                            comando + "', 'teste', " + agendamento + ", " +
                            (executada ? "CURRENT_TIMESTAMP" : "NULL") +
                            " FROM TAREFA WHERE TIPO = 'ttaArquivo' RETURNING ID_AGENDAMENTO")
                        .linhas.at(0).at(0).AsInteger();
    // Each attempt is one TAREFA_AGENDAMENTO_EXECUCAO row stamped now; their count is what the
    // status reports as Tentativas.
    for (int i = 0; i < tentativas; ++i)
      amb.Sql("INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO, DATAHORA) VALUES (" + std::to_string(id) +
              ", CURRENT_TIMESTAMP)");
    // The ARQUIVO parameter is what the status reports as the entry's file.
    if (!arquivo.empty())
      amb.Sql("INSERT INTO TAREFA_AGENDAMENTO_PARAMETRO (ID_AGENDAMENTO, NOME, VSTRING) VALUES (" + std::to_string(id) +
              ", 'ARQUIVO', '" + arquivo + "')");
    return id;
  };
  // Only the first entry has EXECUCAO set; the others differ in attempt count (2, 3 and 75), which
  // selects pendente, aguardando and "sem nova tentativa hoje". The scheduled times one to four
  // seconds after midnight fix the order checked below.
  const auto feita = entrada(0, "cmdArquivoVerificar", HojeAs("00:00:01"), 1, "vBrn.exe", true);
  const auto pendente = entrada(0, "cmdArquivoVerificar", HojeAs("00:00:02"), 2, "vUpdate.exe");
  const auto aguardando = entrada(0, "cmdArquivoBaixar", HojeAs("00:00:03"), 3, "vBrn.exe");
  const auto esgotada = entrada(0, "cmdArquivoInstalar", HojeAs("00:00:04"), 75, "vPdv.exe");
  // Equipment 7 and a date of yesterday keep these two out of the four entries expected.
  entrada(7, "cmdArquivoVerificar", HojeAs("00:00:05"), 0, "outro.exe");
  entrada(0, "cmdArquivoVerificar", "DATEADD(-1 DAY TO CURRENT_TIMESTAMP)", 0, "ontem.exe");
  // Written after seeding so it is the last log line, which the check on s.Log.back() relies on.
  AdicionaLog("-Linha de teste com acentuação;");

  const TStatus s = LeStatus();
  ASSERT_TRUE(s.BancosOk) << s.Erro;
  ASSERT_EQ(s.Entradas.size(), 4u);
  struct Esperado { std::int64_t id; const char* situacao; const char* arquivo; std::int64_t tentativas; } esperados[] = {
      {feita, "executada", "vBrn.exe", 1},
      {pendente, "pendente", "vUpdate.exe", 2},
      {aguardando, "aguardando", "vBrn.exe", 3},
      {esgotada, "sem nova tentativa hoje", "vPdv.exe", 75},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(esperados[i].situacao);
    EXPECT_EQ(s.Entradas[i].Id, esperados[i].id);
    EXPECT_EQ(s.Entradas[i].Situacao, esperados[i].situacao);
    EXPECT_EQ(s.Entradas[i].Arquivo, esperados[i].arquivo);
    EXPECT_EQ(s.Entradas[i].Tentativas, esperados[i].tentativas);
    EXPECT_EQ(s.Entradas[i].Tipo, "ttaArquivo");
  }
  // Three attempts just now: admitted again one hour after the last.
  const auto espera = SegundosEntre(s.Entradas[2].Proxima, Agora());
  EXPECT_GT(espera, 3500);
  EXPECT_LE(espera, 3600);
  // This computer's entries use three commands; the checks expect cmdArquivoBaixar first with no
  // execution time, and cmdArquivoVerificar last with the time of the completed entry.
  ASSERT_EQ(s.Ultimas.size(), 3u);
  EXPECT_EQ(s.Ultimas[0].Comando, "cmdArquivoBaixar");
  EXPECT_TRUE(DataHoraVazia(s.Ultimas[0].Execucao));
  EXPECT_FALSE(DataHoraVazia(s.Ultimas[2].Execucao));  // cmdArquivoVerificar completed once
  ASSERT_FALSE(s.Log.empty());
  EXPECT_NE(s.Log.back().find("-Linha de teste com acentuação;"), std::string::npos) << s.Log.back();

  // In TSV each line starts with its kind (bancos, tarefa, log) and ends with a tab before the
  // newline. The regex follows the waiting entry's fields: id, type, command, file, schedule,
  // attempts, situation and next attempt.
  const std::string tsv = FormataStatus(s, true);
  EXPECT_NE(tsv.find("bancos\tok\t\n"), std::string::npos) << tsv;
  EXPECT_TRUE(std::regex_search(tsv, std::regex("\ntarefa\t" + std::to_string(aguardando) +
                                                "\tttaArquivo\tcmdArquivoBaixar\tvBrn.exe\t[0-9-]+ 00:00:03\t3\taguardando\t"
                                                "[0-9-]+ [0-9:]+\t\n")))
      << tsv;
  // The pending entry's next-attempt field is empty, so its line ends with two tabs.
  EXPECT_NE(tsv.find("\tpendente\t\t\n"), std::string::npos) << tsv;
  EXPECT_NE(tsv.find("\nlog\t"), std::string::npos) << tsv;
  const std::string texto = FormataStatus(s, false);
  EXPECT_NE(texto.find("sem nova tentativa hoje"), std::string::npos) << texto;
  EXPECT_EQ(texto.find("outro.exe"), std::string::npos) << texto;  // not this computer's
}

// The program's exit code tells whether the databases answered, with the reason.
TEST(Status, CodigoDeSaidaDizSeOsBancosResponderam) {
  Programa p;
  // With no databases installed, --status fails with exit 1 and gives the reason.
  auto r = p.Executa({"--status"});
  EXPECT_EQ(r.codigo, 1) << r.saida;
  EXPECT_NE(r.saida.find("Bancos de dados sem resposta: "), std::string::npos) << r.saida;
  r = p.Executa({"--status", "--tsv"});
  EXPECT_EQ(r.codigo, 1) << r.saida;
  // rfind(text, 0) == 0 tests that the output starts with text.
  EXPECT_EQ(r.saida.rfind("bancos\tfalha\t", 0), 0u) << r.saida;
  teste::CopiaBancos(p.inst.base());
  r = p.Executa({"--status", "--tsv"});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  EXPECT_EQ(r.saida.rfind("bancos\tok\t\nequipamento\t", 0), 0u) << r.saida;
  r = p.Executa({"--status"});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  // The copied databases hold no entries for this computer, so the text report lists none.
  EXPECT_NE(r.saida.find("Tarefas de hoje deste equipamento:\n  nenhuma\n"), std::string::npos) << r.saida;
  r = p.Executa({"--status", "--csv"});
  // --csv is not an accepted format and gives exit 2.
  EXPECT_EQ(r.codigo, 2) << r.saida;
}

TEST(Danfe, ChaveDoArquivoXmlDaInstalacao) {
  teste::AmbienteDados amb;
  amb.EscreveConfig();
  // A 44-digit access key that the block below archives.
  const std::string chave = "52261211222333000181650020000007771135724681";
  {
    // The connection is opened and released inside this block, so the program run below is the
    // only user of the databases.
    amb.Conecta();
    TDataOperacao op;
    ASSERT_TRUE(op.PreparaModulo(amb.Conexoes()));
    const fs::path xml = fs::path(TOLVIK_SOURCE_DIR) / "tests" / "fiscal" / "dados" / "nfce65.xml";
    ASSERT_TRUE(op.ArquivaXML(chave, xml.string(), true));
    amb.Desconecta();
  }
  const fs::path exe = amb.inst.app() / "TolvikSvcArquivo";
  fs::copy_file(TOLVIK_EXE_PATH, exe);
  // The PDF goes to a folder outside the app folder, created first.
  const std::string pdf = (amb.inst.raiz() / "saida" / "danfe.pdf").string();
  fs::create_directories(fs::path(pdf).parent_path());
  auto r = teste::ExecutaPrograma({exe.string(), "--danfe", chave, pdf});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  // On success the program prints nothing but the PDF path and a newline.
  EXPECT_EQ(r.saida, pdf + "\n");
  std::ifstream in(pdf, std::ios::binary);
  std::string inicio(5, '\0');
  in.read(inicio.data(), 5);
  EXPECT_EQ(inicio, "%PDF-");
  // Printed with the installation's DANFC-e settings: the legal name, not the trade name.
  const std::string texto = teste::TextoPdfCorrido(pdf);
  const auto conta = [&](const std::string& t) {
    std::size_t n = 0;
    for (auto p = texto.find(t); p != std::string::npos; p = texto.find(t, p + 1)) ++n;
    return n;
  };
  EXPECT_GE(conta("ComérciodeFerragensIpêAmareloLtda"), 1u) << texto;
  // The trade name only occurs inside the legal name, so equal counts mean it is never printed on
  // its own.
  EXPECT_EQ(conta("FerragensIpê"), conta("ComérciodeFerragensIpêAmareloLtda")) << texto;
  // The run's temporary folder is gone.
  for (const auto& e : fs::directory_iterator(amb.inst.app() / "Temp")) ADD_FAILURE() << e.path();

  // A key the archive does not hold: exit 1, no file left of that name.
  r = teste::ExecutaPrograma({exe.string(), "--danfe", "52261211222333000181550010000123451876543216", pdf});
  // A key not in the archive gives exit 1, and the danfe.pdf from the first run is not left
  // behind.
  EXPECT_EQ(r.codigo, 1) << r.saida;
  EXPECT_NE(r.saida.find("chave não encontrada no arquivo XML"), std::string::npos) << r.saida;
  EXPECT_FALSE(fs::exists(pdf));
}

}  // namespace
}  // namespace tolvik
