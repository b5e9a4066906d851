// The monthly closing on a month of fixture data: the package tree with the report PDFs, the NF-e
// XMLs with their DANFE, the NFC-e XMLs by state and their zips, the closing rows and markers, the
// mailing entry and the mail caught by a real SMTP server; the handlers of both task types.
#include "reports/DataSuporte.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/Sql.h"
#include "fiscal/ApoioFiscal.h"
#include "fiscal/Danfe.h"
#include "host/Pastas.h"
#include "host/Utilitarios.h"
#include "reports/ApoioRelatorio.h"
#include "reports/TarefasFechamento.h"
#include "support/ServidorSmtp.h"
#include "tasks/DataTarefa.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;
using teste::Contem;
using teste::DadosFiscais;
using teste::kChave55;
using teste::kChave65;

// Id of the computer row inserted in SetUp. The mailing schedule that a closing creates must carry
// it.
constexpr int kEquipamento = 4;
const std::string kChave55b = "52261211222333000181550010000123461876543210";
const std::string kChave65Can = "52261211222333000181650020000007781135724682";
// The event ids are used both as archive keys in Mes() and as ID_ARQUIVO in NFCE_EVENTO, so the
// closing can find the archived files.
const std::string kEventoCan = "110111" + kChave65Can + "01";
const std::string kChave65Inu = "52261211222333000181650020000007791135724683";
const std::string kEventoInu = "102" + kChave65Inu;

// One zip entry: its stored name and compression method, with -1 until read.
struct Entrada {
  std::string nome;
  int metodo = -1;
};

// The entries of a zip, as libzip reads them back.
std::vector<Entrada> LeZip(const fs::path& zip) {
  std::vector<Entrada> r;
  int erro = 0;
  // A zip that cannot be opened yields an empty list, so comparisons fail instead of crashing.
  zip_t* z = zip_open(zip.c_str(), ZIP_RDONLY, &erro);
  if (!z) return r;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // ZIP_FL_ENC_RAW returns names as stored, so UTF-8 names compare byte for byte. Entries whose
    // stat fails are skipped.
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) == 0)
      r.push_back({st.name, static_cast<int>(st.comp_method)});
  }
  zip_close(z);
  return r;
}

// Keeps only the names, in archive order, for whole-list comparisons.
std::vector<std::string> Nomes(const std::vector<Entrada>& e) {
  std::vector<std::string> r;
  for (const auto& x : e) r.push_back(x.nome);
  return r;
}

// Creates the parent folders, writes the content in binary and returns the path as a string for
// calls that take a file name.
std::string Grava(const fs::path& p, const std::string& conteudo) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << conteudo;
  return p.string();
}

class FechamentoTest : public ::testing::Test {
 protected:
  // The computer row stores this volume serial as PC_CODIGO. Without it the machine cannot be
  // matched, so the test is skipped.
  void SetUp() override {
    const std::string volume = SerialVolume((amb.inst.app() / "").string());
    if (volume.empty()) GTEST_SKIP() << "volume serial not readable here";
    // Points the user documents folder inside the test root so nothing leaves it.
    amb.EscreveConfig("[EXECUCAO]\r\nPastaUsuarioDocumentos=" + (amb.inst.raiz() / "Docs").string() + "\r\n");
    amb.Executa("INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP, SERVIDOR, PC_NOME, PC_CODIGO, PC_IPV4) VALUES (" +
                std::to_string(kEquipamento) + ", 1, 'SERVIDOR', " + QuotedStr(volume) + ", '10.0.0.4')");
    amb.Executa("INSERT INTO CIDADES (CMUN, XMUN, CUF, UF) VALUES (5208707, 'Goiânia', 52, 'GO')");
    // Person 1 becomes the active emitter with tax ids and a city. Its two e-mails and the
    // accountant's one, linked through CONTABILIDADE, feed the log lines and the mail recipients
    // checked later.
    amb.Executa("UPDATE PESSOAS SET CNPJCPF = '11.222.333/0001-81', IE = '104567890', CMUN = 5208707 WHERE ID_PESSOA = 1");
    amb.Executa("INSERT INTO EMITENTES (ID_PESSOA, ATIVO) VALUES (1, 1)");
    amb.Executa("INSERT INTO SYSTEM_CONFIG_NFE (ID_CONFIGNFE, WS_AMBIENTE, GERAL_TIPO_EMISSAO) VALUES (1, 2, 1)");
    amb.Executa("INSERT INTO SYSTEM_CONFIG_NFCOMPRA (ID_CONFIGNFC, ULTIMO_NSU, MAX_CONSULTAS) VALUES (1, NULL, 20)");
    amb.Executa("INSERT INTO CONFIG_NFCE (ID_CONFIGNFCE, IDCSC, CSC, AMBIENTE) VALUES (1, '000001', 'CSC-SEGREDO-123', '2')");
    amb.Executa("INSERT INTO PESSOAS (ID_PESSOA, XNOME) VALUES (2, 'ESCRITÓRIO CONTÁBIL EXATO')");
    amb.Executa("INSERT INTO PESSOA_EMAILS (ID_PESEMAIL, ID_PESSOA, EMAIL) VALUES (1, 1, 'contato@padaria.com.br')");
    amb.Executa("INSERT INTO PESSOA_EMAILS (ID_PESEMAIL, ID_PESSOA, EMAIL) VALUES (2, 1, 'socio@padaria.com.br')");
    amb.Executa("INSERT INTO PESSOA_EMAILS (ID_PESEMAIL, ID_PESSOA, EMAIL) VALUES (3, 2, 'fiscal@exato.com.br')");
    amb.Executa("INSERT INTO CONTABILIDADE (ID_CONTABILIDADE, ID_CONTRIBUINTE, ID_PESSOA) VALUES (1, 1, 2)");
    // Lets the closing print DANFE PDFs next to the archived NF-e XML.
    RegistraImpressoraDanfePdf();
  }

  // The month of March 2026: report rows, NF-e and NFC-e in every state with their archived XML.
  void Mes() {
    amb.NFe(1, 3, 100, "Autorizado o uso da NF-e");
    amb.Movimentacoes();
    auto op = Operacao();
    const fs::path in = amb.inst.raiz() / "in";
    // Archives four XMLs under their keys, so the closing copies them rather than the input files.
    // The inutilization XML is a small literal.
    ASSERT_TRUE(op->ArquivaXML(kChave55, Grava(in / "n.xml", DadosFiscais("nfe55.xml")), false));
    ASSERT_TRUE(op->ArquivaXML(kChave65, Grava(in / "c.xml", DadosFiscais("nfce65.xml")), false));
    ASSERT_TRUE(op->ArquivaXML(kEventoCan, Grava(in / "e.xml", DadosFiscais("cancelamento65.xml")), false));
    ASSERT_TRUE(op->ArquivaXML(kEventoInu, Grava(in / "i.xml", "<inutNFe>102</inutNFe>"), false));
    const char* nfe[] = {
        "(1, '2026-03-05 10:00:00', 100, '" /* authorised, archived */,
        "(2, '2026-03-06 11:00:00', 150, '" /* authorised in contingency, not archived */,
        "(3, '2026-03-07 12:00:00', 101, '" /* cancelled: not in the package */,
        "(4, '2026-04-01 09:00:00', 100, '" /* next month */};
    const std::string chaves[] = {kChave55, kChave55b, "52261211222333000181550010000123471876543219",
                                  "52261211222333000181550010000123481876543218"};
    // Each row literal is completed with its key and the closing quote and parenthesis.
    for (int i = 0; i < 4; ++i)
      amb.Executa(std::string("INSERT INTO NFE (ID_NFE, DATAHORA, NF_STATUS, NF_CHAVE) VALUES ") + nfe[i] + chaves[i] +
                  "')");
    // A key containing path segments: the closing must reject it as a file name and write nothing
    // outside its folder.
    amb.Executa("INSERT INTO NFE (ID_NFE, DATAHORA, NF_STATUS, NF_CHAVE) VALUES (5, '2026-03-08 10:00:00', 100, "
                "'../../../fora')");
    amb.Executa("INSERT INTO NFCE (ID_NFCE, NUMERO, DATAHORA, CHAVE, ID_STATUSNFCE) VALUES (1, 777, '2026-03-10 10:00:00', '" +
                std::string(kChave65) + "', 100)");
    amb.Executa("INSERT INTO NFCE (ID_NFCE, NUMERO, DATAHORA, CHAVE, ID_STATUSNFCE) VALUES (2, 778, '2026-03-11 10:00:00', '" +
                kChave65Can + "', 101)");
    amb.Executa("INSERT INTO NFCE_EVENTO (ID_NFCEEVENTO, ID_NFCE, TP_EVENTO, ID_ARQUIVO, CONFIRMADO, DATAHORA) VALUES "
                "(1, 2, '110111', '" + kEventoCan + "', 1, '2026-03-11 10:30:00')");
    amb.Executa("INSERT INTO NFCE (ID_NFCE, NUMERO, DATAHORA, CHAVE, ID_STATUSNFCE) VALUES (3, 779, '2026-03-12 10:00:00', '" +
                kChave65Inu + "', 102)");
    amb.Executa("INSERT INTO NFCE_EVENTO (ID_NFCEEVENTO, ID_NFCE, TP_EVENTO, ID_ARQUIVO, CONFIRMADO, DATAHORA) VALUES "
                "(2, 3, '102', '" + kEventoInu + "', 1, '2026-03-20 08:00:00')");
    // Status 204 fits no state folder; the closing logs it as not processed.
    amb.Executa("INSERT INTO NFCE (ID_NFCE, NUMERO, DATAHORA, CHAVE, ID_STATUSNFCE) VALUES (4, 780, '2026-03-13 10:00:00', "
                "'52261211222333000181650020000007801135724684', 204)");
    amb.Executa("INSERT INTO NFCE (ID_NFCE, NUMERO, DATAHORA, CHAVE, ID_STATUSNFCE) VALUES (5, 781, '2026-04-02 10:00:00', "
                "'52261211222333000181650020000007811135724685', 100)");
  }

  // Operation module on the same connections, used only to archive fixture XMLs.
  std::unique_ptr<TDataOperacao> Operacao() {
    auto op = std::make_unique<TDataOperacao>();
    op->PreparaModulo(amb.Conexoes());
    return op;
  }

  // Fixes both clocks, so an empty month argument is derived from `hoje` and the report output is
  // repeatable.
  std::unique_ptr<TDataSuporte> Modulo(TDateTime hoje = teste::RelogioTeste()) {
    auto m = std::make_unique<TDataSuporte>();
    EXPECT_TRUE(m->PreparaModulo(amb.Conexoes()));
    m->Relogio = [hoje] { return hoje; };
    m->RelogioRelatorio = teste::RelogioTeste;
    return m;
  }

  std::string Valor(const std::string& sql) { return amb.Valor(sql); }
  // True when SISTEMA_REGISTRO holds a row with exactly that marker.
  bool Marcador(const std::string& m) {
    return Valor("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO = " + QuotedStr(m)) != "0";
  }
  // A log line as written (a block header is padded with dashes after its colon).
  bool Linha(const std::string& l) {
    // Matching the trailing "-" or CRLF stops a line from matching as a prefix of a longer one.
    return Contem(amb.Log(), ": " + l + (!l.empty() && l.back() == ':' ? "-" : "\r\n"));
  }
  // The row id comes from the generator, so repeated calls never collide.
  void Parametro(const std::string& nome, const std::string& valor) {
    amb.Executa("INSERT INTO CONFIG_PARAMETRO (ID_PARAMETRO, PARAMETRO, VALOR) VALUES (GEN_ID(GEN_ID_PARAMETRO, 1), " +
                QuotedStr(nome) + ", " + QuotedStr(valor) + ")");
  }
  // The schedule entry as the service loads it.
  void Carrega(TTarefa& t, std::int32_t id, TTipoTarefa tipo = ttaFechamentoMensal) {
    t.TpTarefa = tipo;
    t.Agendamento.Id = id;
    t.Agendamento.Comando =
        StrToComando(Valor("SELECT COMANDO FROM TAREFA_AGENDAMENTO WHERE ID_AGENDAMENTO = " + std::to_string(id)));
    t.Agendamento.TpAgendamento = tagUnico;
    t.Agendamento.Agendamento = MontaDataHora(2026, 4, 10, 9, 5);
    // ID_FECHAMENTO is added only when the schedule row has it. Entries registered directly in the
    // handler test have none.
    const std::string fech = Valor("SELECT VINTEGER FROM TAREFA_AGENDAMENTO_PARAMETRO WHERE ID_AGENDAMENTO = " +
                                   std::to_string(id) + " AND NOME = 'ID_FECHAMENTO'");
    if (!fech.empty()) {
      TParametro p;
      p.Nome = "ID_FECHAMENTO";
      p.vInteger = std::stoi(fech);
      t.Agendamento.AdicionaParametro(p);
    }
  }

  // Fresh databases, installation folder and log for each test.
  teste::AmbienteRelatorio amb;
};

// A whole closing with e-mail requested: folder, report PDFs, fiscal folders and zips, package
// order, database rows, markers, mailing entry and log, then a second run of the same month.
TEST_F(FechamentoTest, PacoteDoMesComRelatoriosXmlsZipsRegistrosEAgendamento) {
  Mes();
  auto m = Modulo();
  // An empty month is taken from the clock; the log's "-FMes = ;" shows that no month was passed.
  ASSERT_TRUE(m->ComandoExecutaFechamentoMensal("", true)) << amb.Log();
  const std::string pasta = PastaExec() + "Temp/202603/";
  EXPECT_EQ(m->PathTemp(), pasta);
  struct stat st{};
  ASSERT_EQ(::stat(pasta.c_str(), &st), 0);
  // The month folder is made with mode 0750: owner full access, group read and enter, others
  // nothing.
  EXPECT_EQ(st.st_mode & 07777, 0750u);

  // Reports of the default list, named by identifier and month.
  const char* relatorios[] = {"002 - Resumo de NFCe 2026-03.pdf", "003 - Resumo de NFe 2026-03.pdf",
                              "004 - Resumo de NF de terceiros 2026-03.pdf",
                              "021 - Resumo de movimentação de produtos 2026-03.pdf",
                              "036 - Movimentação fiscal de mercadorias por CFOP 2026-03.pdf"};
  for (const char* r : relatorios) {
    const fs::path pdf = fs::path(pasta) / "202603 Relatórios" / r;
    ASSERT_TRUE(fs::exists(pdf)) << r;
    EXPECT_GE(teste::LeInfoPdf(pdf).paginas, 1) << r;
  }
  const std::string t3 = teste::TextoPdf(fs::path(pasta) / "202603 Relatórios" / relatorios[1]);
  // The report carries the period filter text and a fixture client, showing it was built from the
  // month's data.
  EXPECT_TRUE(Contem(t3, "Emissão entre '01/03/2026' e '31/03/2026'")) << t3;
  EXPECT_TRUE(Contem(t3, "CLIENTE 3")) << t3;

  // NF-e: the archived XML with its DANFE; the one not archived is logged and skipped.
  const fs::path nfe = fs::path(pasta) / "202603 NFe Autorizadas";
  EXPECT_EQ(teste::Instalacao::leArquivo((nfe / (std::string(kChave55) + "-NFe.xml")).string()), DadosFiscais("nfe55.xml"));
  const fs::path danfe = nfe / (std::string(kChave55) + "-nfe.pdf");
  ASSERT_TRUE(fs::exists(danfe));
  EXPECT_TRUE(Contem(teste::TextoPdf(danfe), "DANFE"));
  // The contingency NF-e has no archived XML: it is logged and skipped, and the path-like key is
  // refused.
  EXPECT_TRUE(Linha("-Chave de acesso = " + kChave55b + ";"));
  EXPECT_TRUE(Linha("-Arquivo xml não encontrado;"));
  EXPECT_TRUE(Linha("=Chave inválida para nome de arquivo;"));
  // Two levels above the month folder nothing was written by the path-like key.
  EXPECT_FALSE(fs::exists(fs::path(pasta).parent_path().parent_path() / "fora-NFe.xml"));
  const auto zipNFe = LeZip(pasta + "202603 NFe Autorizadas.zip");
  // The NF-e zip holds only the archived authorized XML and its DANFE. The cancelled and
  // next-month rows are left out.
  EXPECT_EQ(Nomes(zipNFe), (std::vector<std::string>{std::string(kChave55) + "-NFe.xml", std::string(kChave55) + "-nfe.pdf"}));
  for (const auto& e : zipNFe) EXPECT_EQ(e.metodo, ZIP_CM_DEFLATE) << e.nome;

  // NFC-e by state, each folder in its zip.
  const std::pair<std::string, std::vector<std::string>> nfce[] = {
      {"202603 NFCe Autorizadas", {std::string(kChave65) + "-nfce.xml"}},
      {"202603 NFCe Canceladas", {kEventoCan + "-nfce-can.xml"}},
      {"202603 NFCe Inutilizadas (Data da operação)", {kEventoInu + "-nfce-inu.xml"}},
      {"202603 NFCe Inutilizadas (Data do evento)", {kEventoInu + "-nfce-inu.xml"}}};
  // Each state folder has its file, and its zip has the same single name. The inutilized document
  // appears under both the operation date and the event date.
  for (const auto& [nome, arquivos] : nfce) {
    EXPECT_TRUE(fs::exists(fs::path(pasta) / nome / arquivos[0])) << nome;
    EXPECT_EQ(Nomes(LeZip(pasta + nome + ".zip")), arquivos) << nome;
  }
  EXPECT_EQ(teste::Instalacao::leArquivo(pasta + "202603 NFCe Canceladas/" + kEventoCan + "-nfce-can.xml"),
            DadosFiscais("cancelamento65.xml"));
  EXPECT_TRUE(Linha("-Nº = 780; -Situação = 204; -Chave = 52261211222333000181650020000007801135724684;"));
  EXPECT_TRUE(Linha("-Não processado;"));

  // The package in order: reports, NF-e archive, NFC-e archives.
  std::vector<std::string> pacote;
  for (const TArquivo& a : m->Arquivos()) pacote.push_back(a.Caminho);
  std::vector<std::string> esperado;
  for (const char* r : relatorios) esperado.push_back(pasta + "202603 Relatórios/" + r);
  esperado.push_back(pasta + "202603 NFe Autorizadas.zip");
  for (const auto& [nome, arquivos] : nfce) esperado.push_back(pasta + nome + ".zip");
  EXPECT_EQ(pacote, esperado);

  // Rows, markers and the mailing entry.
  EXPECT_EQ(Valor("SELECT COUNT(*) FROM SISTEMA_FECHAMENTO"), "1");
  // REFERENCIA holds the month and then the four-digit year, as six digits.
  EXPECT_EQ(Valor("SELECT REFERENCIA FROM SISTEMA_FECHAMENTO"), "032026");
  EXPECT_EQ(Valor("SELECT ARQUIVO FROM SISTEMA_FECHAMENTO"), pasta);
  const std::string id = Valor("SELECT ID_FECHAMENTO FROM SISTEMA_FECHAMENTO");
  // The file rows of the closing equal the package paths, in the same order.
  EXPECT_EQ(Valor("SELECT LIST(ARQUIVO, '|') FROM (SELECT ARQUIVO FROM SISTEMA_FECHAMENTO_ARQUIVO WHERE ID_FECHAMENTO = " +
                  id + ")"),
            [&] {
              std::string s;
              for (const auto& e : esperado) s += (s.empty() ? "" : "|") + e;
              return s;
            }());
  // One marker each for the run, the reports, the NF-e and the NFC-e, all keyed by year and month.
  for (const char* mk : {"EXECFECHAMENTOMENSAL202603", "REL202603", "NFE202603", "NFCE202603"}) EXPECT_TRUE(Marcador(mk)) << mk;
  // Requesting e-mail registers one mailing entry for this computer, pointing at the new closing
  // row.
  const std::string agendamento = Valor("SELECT ID_AGENDAMENTO FROM TAREFA_AGENDAMENTO WHERE COMANDO = 'cmdFechamentoMensalEnviarEmail'");
  ASSERT_FALSE(agendamento.empty());
  EXPECT_EQ(Valor("SELECT ID_EQUIPAMENTO FROM TAREFA_AGENDAMENTO WHERE ID_AGENDAMENTO = " + agendamento), std::to_string(kEquipamento));
  EXPECT_EQ(Valor("SELECT VINTEGER FROM TAREFA_AGENDAMENTO_PARAMETRO WHERE ID_AGENDAMENTO = " + agendamento +
                  " AND NOME = 'ID_FECHAMENTO'"),
            id);

  for (const char* l : {"ComandoExecutaFechamentoMensal:", "-FMes = ;", "-FEnviarEmail = Sim;", "-Mês = 03/2026;",
                        "-Período = 01/03/2026 à 31/03/2026;", "-Emitente = 1 - PADARIA E CONFEITARIA LTDA;",
                        "-Email 0 = contato@padaria.com.br;", "-Email 1 = socio@padaria.com.br;",
                        "-Contador = 2 - ESCRITÓRIO CONTÁBIL EXATO;", "-Email 0 = fiscal@exato.com.br;",
                        "-Id. relatório = 36;", "-DataSuporte.GeraFechamentoNFe = OK;",
                        "-DataSuporte.GeraFechamentoNFCe = OK;", "GeraFechamentoPDF = OK;",
                        "ComandoExecutaFechamentoMensal = OK;", "ComandoExecutaFechamentoMensal;"})
    EXPECT_TRUE(Linha(l)) << l;
  // Zipping is reported as done with libzip.
  EXPECT_TRUE(Contem(amb.Log(), ": -ExecWinRAR = libzip ")) << amb.Log();
  EXPECT_TRUE(Linha("-Diretório = " + pasta + ";"));

  // A second run of the month: a new closing row, each zip made anew (nothing appended).
  auto m2 = Modulo();
  ASSERT_TRUE(m2->ComandoExecutaFechamentoMensal("03/2026", false));
  EXPECT_EQ(Valor("SELECT COUNT(*) FROM SISTEMA_FECHAMENTO"), "2");
  EXPECT_EQ(LeZip(pasta + "202603 NFe Autorizadas.zip").size(), 2u);
  EXPECT_TRUE(Linha("-Envio por email não definido;"));
  EXPECT_EQ(Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = 'cmdFechamentoMensalEnviarEmail'"), "1");
}

// The mailing path through the scheduled handler, against a local SMTP server, with only report 21
// and NFC-e turned off.
TEST_F(FechamentoTest, MailingPeloHandlerParaEmpresaComContadorEmCopia) {
  teste::ServidorSmtp smtp(amb.inst.raiz() / "smtp");
  amb.Executa("INSERT INTO CONFIG_MAIL (ID_CONFIGMAIL, HOST, PORT, FROMMAIL, SET_SSL, SET_TLS, READ_CONFIRM, USARTHREAD) "
              "VALUES (1, '127.0.0.1', " + std::to_string(smtp.porta()) + ", 'loja@padaria.com.br', 0, 0, 0, 0)");
  Parametro("MensalRelatoriosID", "21");
  Parametro("MensalNFCe", "FALSE");
  Mes();
  {
    auto m = Modulo();
    ASSERT_TRUE(m->ComandoExecutaFechamentoMensal("03/2026", true)) << amb.Log();
  }
  EXPECT_FALSE(Marcador("NFCE202603"));
  const std::string agendamento = Valor("SELECT ID_AGENDAMENTO FROM TAREFA_AGENDAMENTO WHERE COMANDO = 'cmdFechamentoMensalEnviarEmail'");
  ASSERT_FALSE(agendamento.empty());
  TDataTarefa dt;
  ASSERT_TRUE(dt.PreparaModulo(amb.Conexoes()));
  TTarefa t;
  Carrega(t, std::stoi(agendamento));
  // Clearing the log keeps only the handler's lines for the checks below.
  amb.inst.limpaLog();
  ASSERT_TRUE(ExecutaAgendamentoFechamentoMensal(dt, t)) << amb.Log();
  // A successful handler run fills EXECUCAO on the schedule entry.
  EXPECT_EQ(Valor("SELECT IIF(EXECUCAO IS NULL, 'pendente', 'executada') FROM TAREFA_AGENDAMENTO WHERE ID_AGENDAMENTO = " +
                  agendamento),
            "executada");

  const auto rec = smtp.recebidos();
  ASSERT_EQ(rec.size(), 1u);
  const auto& l = rec[0].leitura;
  EXPECT_EQ(l["cabecalhos"]["subject"], "03/2026 - PADARIA E CONFEITARIA LTDA");
  // The emitter's first e-mail is the recipient. Its other e-mail and the accountant's follow as
  // copies, in that order.
  EXPECT_EQ(l["cabecalhos"]["to"], "contato@padaria.com.br");
  EXPECT_EQ(l["cabecalhos"]["cc"], "socio@padaria.com.br, fiscal@exato.com.br");
  const std::string corpo = l["corpo"];
  EXPECT_TRUE(Contem(corpo, "Fechamento mensal referente ao mês de 03/2026.<br>")) << corpo;
  EXPECT_TRUE(Contem(corpo, "CNPJ: 11.222.333/0001-81<br>")) << corpo;
  EXPECT_TRUE(Contem(corpo, "Inscrição: 104567890<br>")) << corpo;
  // The attachments are the package: the single report PDF and the NF-e zip, with no NFC-e zips.
  ASSERT_EQ(l["anexos"].size(), 2u);
  EXPECT_EQ(l["anexos"][0]["nome"], "021 - Resumo de movimentação de produtos 2026-03.pdf");
  EXPECT_EQ(l["anexos"][1]["nome"], "202603 NFe Autorizadas.zip");

  for (const char* linha : {"ExecutaAgendamentoFechamentoMensal:", "-Comando =cmdFechamentoMensalEnviarEmail;",
                            "ComandoEnviaEmailFechamentoMensal:", "-Id. fechamento = 1;",
                            "-Contador = 2 - ESCRITÓRIO CONTÁBIL EXATO;",
                            "=\"ComandoEnviaEmailFechamentoMensal\" executado com sucesso;",
                            "-ExecutaAgendamentoFechamentoMensal = OK;", "ExecutaAgendamentoFechamentoMensal;"})
    EXPECT_TRUE(Linha(linha)) << linha << "\n" << amb.Log();
  // The dash line closes the handler's log block.
  EXPECT_TRUE(Contem(amb.Log(), "--\r\n"));

  // A row naming another file (written by any computer or user) mails nothing.
  const std::filesystem::path segredo = amb.inst.raiz() / "segredo.ini";
  { std::ofstream(segredo) << "Senha=s3gr3d0\n"; }
  // The PDF row is pointed at a file outside any closing folder. The send must refuse it, log it
  // and leave the mail count at one.
  amb.Sql("UPDATE SISTEMA_FECHAMENTO_ARQUIVO SET ARQUIVO = :A WHERE ARQUIVO LIKE '%.pdf'", {{"A", TVariant(segredo.string())}});
  {
    auto m = Modulo();
    EXPECT_FALSE(m->ComandoEnviaEmailFechamentoMensal(1));
  }
  EXPECT_TRUE(Linha("-Arquivo " + segredo.string() + " não foi gerado por um fechamento deste computador;")) << amb.Log();
  EXPECT_EQ(smtp.recebidos().size(), 1u);
}

// Month argument, clock and report list varied per case. NF-e and NFC-e are turned off through two
// different spellings of false.
TEST_F(FechamentoTest, MesPeloRelogioELista) {
  Parametro("MensalNFe", "0");
  Parametro("MensalNFCe", "False");
  struct Caso {
    const char* mes;
    TDateTime hoje;
    const char* lista;
    bool ok;
    const char* pasta;       // "" when nothing is made
    std::vector<const char*> pdfs;
    const char* rel;         // "REL" marker expected, or ""
    const char* linha;
  };
  const Caso casos[] = {
      // Empty month on a day in June: May of the same year.
      {"", MontaDataHora(2026, 6, 15, 10), "21", true, "202605", {"021 - Resumo de movimentação de produtos 2026-05.pdf"},
       "REL202605", "-Período = 01/05/2026 à 31/05/2026;"},
      // March closed in May: REL names the closed month.
      {"03/2026", MontaDataHora(2026, 5, 20, 10), "21,36", true, "202603",
       {"021 - Resumo de movimentação de produtos 2026-03.pdf", "036 - Movimentação fiscal de mercadorias por CFOP 2026-03.pdf"},
       "REL202603", "-Período = 01/03/2026 à 31/03/2026;"},
      // One-digit month: the digits give month 32.
      {"3/2026", MontaDataHora(2026, 5, 20, 10), "21", false, "", {}, "", "=Erro: '01/32/026' não é uma data válida;"},
      // An identifier outside the set: the reports before it, then false.
      {"01/2026", MontaDataHora(2026, 5, 20, 10), "21,7,36", false, "202601",
       {"021 - Resumo de movimentação de produtos 2026-01.pdf"}, "", "-Id. relatório = 7;"},
      // No number: the caught error.
      {"02/2026", MontaDataHora(2026, 5, 20, 10), "21,x", false, "202602",
       {"021 - Resumo de movimentação de produtos 2026-02.pdf"}, "",
       "=Erro: 'x' não é um valor inteiro válido;"},
  };
  for (const auto& c : casos) {
    // Each case resets the list, the markers and the log, so the counts and lines below belong to
    // that case alone.
    amb.Executa("DELETE FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'MensalRelatoriosID'");
    amb.Executa("DELETE FROM SISTEMA_REGISTRO");
    Parametro("MensalRelatoriosID", c.lista);
    amb.inst.limpaLog();
    // Only a successful run adds a closing row.
    const int antes = std::stoi(Valor("SELECT COUNT(*) FROM SISTEMA_FECHAMENTO"));
    auto m = Modulo(c.hoje);
    EXPECT_EQ(m->ComandoExecutaFechamentoMensal(c.mes, false), c.ok) << c.mes << "\n" << amb.Log();
    EXPECT_TRUE(Linha(c.linha)) << c.mes << ": " << c.linha << "\n" << amb.Log();
    EXPECT_EQ(std::stoi(Valor("SELECT COUNT(*) FROM SISTEMA_FECHAMENTO")), antes + (c.ok ? 1 : 0)) << c.mes;
    // PDFs made before a failure stay on disk; the sorted listing shows exactly which were
    // written.
    if (*c.pasta) {
      const fs::path rel = PastaExec() + "Temp/" + c.pasta + "/" + c.pasta + " Relatórios";
      std::vector<std::string> achados;
      for (const auto& e : fs::directory_iterator(rel)) achados.push_back(e.path().filename().string());
      std::sort(achados.begin(), achados.end());
      EXPECT_EQ(achados, std::vector<std::string>(c.pdfs.begin(), c.pdfs.end())) << c.mes;
    }
    if (*c.rel) {
      EXPECT_TRUE(Marcador(c.rel)) << c.mes;
    }
    // A REL marker exists only when the whole list succeeded. The failing cases leave none even
    // though they wrote a PDF.
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO STARTING WITH 'REL'"), *c.rel ? "1" : "0")
        << c.mes;
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO STARTING WITH 'EXEC'"), c.ok ? "1" : "0")
        << c.mes;
    // With NF-e off no NFE marker appears; for a case with no folder this checks the bare prefix.
    EXPECT_FALSE(Marcador(std::string("NFE") + c.pasta));
    // The closing's end line is logged whether it succeeded or failed.
    EXPECT_TRUE(Linha("ComandoExecutaFechamentoMensal;")) << c.mes;
  }
  // Two rows were added; the lowest id belongs to the first case's month.
  EXPECT_EQ(Valor("SELECT REFERENCIA FROM SISTEMA_FECHAMENTO ORDER BY ID_FECHAMENTO"), "052026");
}

// Report 50 over a month with no fiscal documents: the package holds only the PDF, there are no
// NF-e or NFC-e markers or zips, and the run marker is still set.
TEST_F(FechamentoTest, SemDocumentosNoMesNenhumZipNemMarcador) {
  Parametro("MensalRelatoriosID", "50");
  auto m = Modulo();
  ASSERT_TRUE(m->ComandoExecutaFechamentoMensal("03/2026", false)) << amb.Log();
  EXPECT_EQ(m->Arquivos().size(), 1u);
  EXPECT_FALSE(Marcador("NFE202603"));
  EXPECT_FALSE(Marcador("NFCE202603"));
  EXPECT_TRUE(Marcador("EXECFECHAMENTOMENSAL202603"));
  // "Nenhum registro" is logged once for NF-e and once for NFC-e.
  EXPECT_EQ(teste::Conta(amb.Log(), ": -Nenhum registro encontrado;\r\n"), 2);
  EXPECT_FALSE(fs::exists(PastaExec() + "Temp/202603/202603 NFe Autorizadas.zip"));
}

// Symlinks in the month tree are replaced and never followed.
TEST_F(FechamentoTest, PastaDoMesExistenteELinksNaoSaoSeguidos) {
  Parametro("MensalRelatoriosID", "21");
  Parametro("MensalNFCe", "0");
  Mes();
  const fs::path fora = amb.inst.raiz() / "fora";
  fs::create_directories(fora);
  Grava(fora / "guardado.txt", "intocado");
  const fs::path temp = fs::path(PastaExec()) / "Temp";
  fs::create_directories(temp);
  // The month folder is a link to a folder outside: the link goes, the outside stays as it was.
  fs::create_directory_symlink(fora, temp / "202603");
  auto m = Modulo();
  ASSERT_TRUE(m->ComandoExecutaFechamentoMensal("03/2026", false)) << amb.Log();
  EXPECT_FALSE(fs::is_symlink(temp / "202603"));
  // The outside folder still holds only its own file.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(fora), {}).size(), 1u);

  // A re-run starts from a fresh tree (nothing stale is packed); a link planted as the NF-e
  // folder is replaced by a real folder, and a link inside a folder is not packed.
  Grava(temp / "202603" / "anterior.txt", "fica");
  fs::remove_all(temp / "202603" / "202603 NFe Autorizadas");
  fs::create_directory_symlink(fora, temp / "202603" / "202603 NFe Autorizadas");
  auto m2 = Modulo();
  ASSERT_TRUE(m2->ComandoExecutaFechamentoMensal("03/2026", false)) << amb.Log();
  EXPECT_FALSE(fs::exists(temp / "202603" / "anterior.txt"));
  EXPECT_FALSE(fs::is_symlink(temp / "202603" / "202603 NFe Autorizadas"));
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(fora), {}).size(), 1u);
  // CompactaPasta is called directly here to show that a symlink inside the folder is left out of
  // the zip.
  fs::create_symlink(fora / "guardado.txt", temp / "202603" / "202603 NFe Autorizadas" / "link.txt");
  std::string erro;
  ASSERT_TRUE(CompactaPasta((temp / "202603" / "202603 NFe Autorizadas").string(), (amb.inst.raiz() / "t.zip").string(), erro));
  for (const auto& e : LeZip(amb.inst.raiz() / "t.zip")) EXPECT_NE(e.nome, "link.txt");
}

// A trigger makes the file-row inserts fail, so the closing must undo its other writes as well.
TEST_F(FechamentoTest, FalhaAoRegistrarDeixaOMesEmAberto) {
  Parametro("MensalRelatoriosID", "21");
  Parametro("MensalNFCe", "0");
  Mes();
  // The file rows of the closing cannot be written: nothing of the run stays, the month is open.
  amb.Sql("CREATE EXCEPTION E_TESTE_FECHAMENTO 'falha de teste'");
  amb.Sql("CREATE TRIGGER T_TESTE_FECHAMENTO FOR SISTEMA_FECHAMENTO_ARQUIVO BEFORE INSERT AS BEGIN "
          "EXCEPTION E_TESTE_FECHAMENTO; END");
  auto m = Modulo();
  // After the failure, neither the run marker, the closing row nor the mailing entry remains.
  EXPECT_FALSE(m->ComandoExecutaFechamentoMensal("03/2026", true));
  EXPECT_NE(amb.Log().find("=Fechamento não registrado; mês mantido em aberto;"), std::string::npos) << amb.Log();
  EXPECT_FALSE(Marcador("EXECFECHAMENTOMENSAL202603"));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM SISTEMA_FECHAMENTO"), "0");
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = 'cmdFechamentoMensalEnviarEmail'"), "0");
  // The retry closes it once.
  amb.Sql("DROP TRIGGER T_TESTE_FECHAMENTO");
  auto m2 = Modulo();
  EXPECT_TRUE(m2->ComandoExecutaFechamentoMensal("03/2026", true)) << amb.Log();
  EXPECT_TRUE(Marcador("EXECFECHAMENTOMENSAL202603"));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM SISTEMA_FECHAMENTO"), "1");
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = 'cmdFechamentoMensalEnviarEmail'"), "1");
}

// CompactaPasta stores only files, under their bare names (b.xml comes from a subfolder), keeps
// UTF-8 names and uses deflate.
TEST(CompactaPasta, ArquivosDaArvoreSemPastasNomesUtf8Deflate) {
  // The process id keeps parallel runs apart.
  const fs::path raiz = fs::temp_directory_path() / ("fec-zip-" + std::to_string(::getpid()));
  fs::remove_all(raiz);
  Grava(raiz / "p" / "Relatório março.txt", std::string(5000, 'a'));
  Grava(raiz / "p" / "sub" / "b.xml", "<b/>");
  const std::string zip = (raiz / "p.zip").string();
  Grava(zip, "não é zip");  // an old file at the path is replaced
  std::string erro;
  ASSERT_TRUE(CompactaPasta((raiz / "p").string(), zip, erro)) << erro;
  const auto e = LeZip(zip);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].nome, "Relatório março.txt");
  EXPECT_EQ(e[1].nome, "b.xml");
  EXPECT_EQ(e[0].metodo, ZIP_CM_DEFLATE);
  // 5000 repeated bytes packing below 1000 bytes shows the deflate was really applied.
  EXPECT_LT(fs::file_size(zip), 1000u);
  // An empty folder writes no archive; a missing one is an error.
  fs::create_directories(raiz / "vazia");
  // An empty folder succeeds without creating an archive.
  EXPECT_TRUE(CompactaPasta((raiz / "vazia").string(), (raiz / "vazia.zip").string(), erro));
  EXPECT_FALSE(fs::exists(raiz / "vazia.zip"));
  EXPECT_FALSE(CompactaPasta((raiz / "nada").string(), (raiz / "nada.zip").string(), erro));
  fs::remove_all(raiz);
}

// Unsupported commands for both task types fail without recording an attempt. A failing closing
// records one attempt and leaves the entry pending.
TEST_F(FechamentoTest, HandlersComandoNaoConfiguradoEFalhaDoFechamento) {
  Parametro("MensalRelatoriosID", "99");
  TDataTarefa dt;
  ASSERT_TRUE(dt.PreparaModulo(amb.Conexoes()));
  struct Caso {
    TTipoTarefa tipo;
    TComando comando;
    const char* bloco;
    const char* linha;
    const char* tentativas;
  };
  const Caso casos[] = {
      {ttaInventarioAnual, cmdInventarioAnualEnviarAviso, "ExecutaAgendamentoInventarioAnual",
       "=Comando não configurado. Tarefa não executada;", "0"},
      {ttaFechamentoMensal, cmdFechamentoMensalEnviarAviso, "ExecutaAgendamentoFechamentoMensal",
       "=Comando não configurado. Tarefa não executada;", "0"},
      // A failing closing (report 99 is not in the set): one attempt, the entry pending.
      {ttaFechamentoMensal, cmdFechamentoMensalExecutar, "ExecutaAgendamentoFechamentoMensal", "-Id. relatório = 99;", "1"},
  };
  for (const auto& c : casos) {
    std::int32_t id = 0;
    // RegistraAgendamento returns the new entry's id through `id`.
    ASSERT_TRUE(dt.RegistraAgendamento(id, kEquipamento, c.tipo, tagUnico, c.comando, Agora()));
    TTarefa t;
    Carrega(t, id, c.tipo);
    amb.inst.limpaLog();
    // Every case must return false from its handler.
    EXPECT_FALSE(c.tipo == ttaInventarioAnual ? ExecutaAgendamentoInventarioAnual(dt, t)
                                              : ExecutaAgendamentoFechamentoMensal(dt, t));
    EXPECT_TRUE(Linha(std::string(c.bloco) + ":")) << c.bloco;
    EXPECT_TRUE(Linha(c.linha)) << c.linha << "\n" << amb.Log();
    EXPECT_TRUE(Linha(std::string("-Comando =") + ComandoToStr(c.comando) + ";"));
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_EXECUCAO WHERE ID_AGENDAMENTO = " + std::to_string(id)),
              c.tentativas);
    EXPECT_EQ(Valor("SELECT IIF(EXECUCAO IS NULL, 'p', 'e') FROM TAREFA_AGENDAMENTO WHERE ID_AGENDAMENTO = " +
                    std::to_string(id)),
              "p");
  }
  // Both rows are in the task table.
  TTabelaTarefas tabela;
  // RegistraTarefasFechamento maps each task type to its handler.
  RegistraTarefasFechamento(tabela);
  ASSERT_NE(tabela.Linha(ttaFechamentoMensal), nullptr);
  EXPECT_EQ(tabela.Linha(ttaFechamentoMensal)->Execucao, &ExecutaAgendamentoFechamentoMensal);
  ASSERT_NE(tabela.Linha(ttaInventarioAnual), nullptr);
  EXPECT_EQ(tabela.Linha(ttaInventarioAnual)->Execucao, &ExecutaAgendamentoInventarioAnual);
}

// An unknown closing id fails the mailing, is logged, and the log block is still closed.
TEST_F(FechamentoTest, MailingSemRegistroDeFechamento) {
  auto m = Modulo();
  EXPECT_FALSE(m->ComandoEnviaEmailFechamentoMensal(42));
  EXPECT_TRUE(Linha("-Id. fechamento = 42;"));
  EXPECT_TRUE(Linha("-Registro de fechamento não encontrado;"));
  EXPECT_TRUE(Contem(amb.Log(), "--\r\n"));
}

}  // namespace
}  // namespace tolvik
