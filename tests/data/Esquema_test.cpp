// The DADOS and XML schemas built from db/*.sql, scripts/create-databases and the test copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/BancoTeste.h"
#include "support/Instalacao.h"

namespace tolvik::teste {
namespace {

namespace fs = std::filesystem;

// TOLVIK_SOURCE_DIR is a build-time definition giving the source tree root.
std::string ScriptCriacao() { return std::string(TOLVIK_SOURCE_DIR) + "/scripts/create-databases"; }

// Runs against the embedded engine and, when a server is configured, through the server.
class Esquema : public ::testing::TestWithParam<Acesso> {
 protected:
  // The server variant is skipped unless a server is configured. Each test gets a new BancoTeste
  // copy under the installation's base folder.
  void SetUp() override {
    if (GetParam() == Acesso::Servidor && !ModoServidor()) GTEST_SKIP() << "TOLVIK_FB_SERVER not set";
    banco_ = std::make_unique<BancoTeste>(inst_.base(), GetParam());
  }

  // Declared before banco_, so it is destroyed after it, and the folder outlives the database copy
  // that lives inside it.
  Instalacao inst_;
  std::unique_ptr<BancoTeste> banco_;
};

TEST_P(Esquema, BancosCriadosComOsObjetosDosScripts) {
  // One row combines the character set of RDB$DATABASE with the dialect from MON$DATABASE; both
  // databases must give WIN1252 and dialect 3.
  const std::string charsetDialeto =
      "SELECT TRIM(d.RDB$CHARACTER_SET_NAME) || '|' || m.MON$SQL_DIALECT FROM RDB$DATABASE d CROSS JOIN MON$DATABASE m;";
  EXPECT_EQ(banco_->consultaDados(charsetDialeto), std::vector<std::string>{"WIN1252|3"});
  EXPECT_EQ(banco_->consultaXml(charsetDialeto), std::vector<std::string>{"WIN1252|3"});

  // Only user relations are kept, those with a system flag of 0 or null. Views are stored in
  // RDB$RELATIONS as well, which is why VIEW_GRID_AGENDAMENTO is in the expected list.
  const auto relacoes = banco_->consultaDados(
      "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0;");
  const std::set<std::string> existentes(relacoes.begin(), relacoes.end());
  for (const char* t :
       {"CONFIG_PARAMETRO", "SISTEMA_REGISTRO", "SISTEMA_ARQUIVOS", "CONFIG_EQUIPAMENTO", "CONFIG_EQUIPAMENTO_PC",
        "TAREFA", "TAREFA_AGENDAMENTO", "TAREFA_AGENDAMENTO_PARAMETRO", "TAREFA_AGENDAMENTO_EXECUCAO",
        "VIEW_GRID_AGENDAMENTO", "PESSOAS", "EMITENTES", "CLIENTES", "USUARIOS", "CIDADES", "PAISES",
        "PESSOA_EMAILS", "PESSOA_FONES", "USUARIO_PESQUISA", "FISCAL_NATUREZAS", "OPERACAO", "OPERACAO_TOTAL",
        "OPERACAO_PARTICIPANTE", "PEDIDO_DE_VENDA", "USUARIO_PERMISSAO_VERIFICADA",
        "USUARIO_PERMISSOES_CONCEDIDAS", "API_REQUISICAO", "API_REQUISICAO_CORPO", "API_REQUISICAO_RESPOSTA",
        "WEB_REQUISICAO", "WEB_REQUISICAO_CONTEUDO", "WEB_RESPOSTA", "WEB_RESPOSTA_CONTEUDO", "CONFIG_MAIL", "EMAIL",
        "EMAIL_ANEXO"}) {
    EXPECT_TRUE(existentes.count(t)) << t;
  }

  // Every generator the service draws from exists and starts unused.
  std::string geradores;
  // Builds one UNION ALL query with a row per generator. GEN_ID with step 0 reads the current
  // value without advancing it, so the check does not change the generators.
  for (const char* g : {"GEN_ID_AGENDAMENTO", "GEN_ID_APIREQUISICAO", "GEN_ID_AVISO", "GEN_ID_BACKUP",
                        "GEN_ID_CONFIGEQUIP", "GEN_ID_DFECONSULTA", "GEN_ID_EMAIL", "GEN_ID_FECHAMENTO",
                        "GEN_ID_NOTIFICACAO", "GEN_ID_WEBREQUISICAO", "GEN_ID_WHATSAPPMSG"}) {
    // Only the first SELECT has no prefix, e.g. "SELECT 'GEN_ID_AGENDAMENTO=' ||
    // GEN_ID(GEN_ID_AGENDAMENTO, 0) FROM RDB$DATABASE UNION ALL SELECT ...".
    geradores += std::string(geradores.empty() ? "" : " UNION ALL ") + "SELECT '" + g + "=' || GEN_ID(" + g +
                 ", 0) FROM RDB$DATABASE";
  }
  EXPECT_EQ(banco_->consultaDados(geradores + ";"),
            (std::vector<std::string>{"GEN_ID_AGENDAMENTO=0", "GEN_ID_APIREQUISICAO=0", "GEN_ID_AVISO=0",
                                      "GEN_ID_BACKUP=0", "GEN_ID_CONFIGEQUIP=0", "GEN_ID_DFECONSULTA=0",
                                      "GEN_ID_EMAIL=0", "GEN_ID_FECHAMENTO=0", "GEN_ID_NOTIFICACAO=0",
                                      "GEN_ID_WEBREQUISICAO=0", "GEN_ID_WHATSAPPMSG=0"}));
}

TEST_P(Esquema, ColunasDaViewNaOrdemDoDataset) {
  // Ordering by field position checks the column order itself, not just the set of names.
  EXPECT_EQ(banco_->consultaDados("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS "
                                  "WHERE RDB$RELATION_NAME = 'VIEW_GRID_AGENDAMENTO' ORDER BY RDB$FIELD_POSITION;"),
            (std::vector<std::string>{"ID_AGENDAMENTO", "ID_EQUIPAMENTO", "NOME_EQUIPAMENTO", "IPV4_EQUIPAMENTO",
                                      "VOLUME_EQUIPAMENTO", "SERVIDOR_EQUIPAMENTO", "ID_TAREFA", "TAREFA",
                                      "TIPO_TAREFA", "TIPO", "COMANDO", "DESCRICAO", "PARAMETROS", "AGENDAMENTO",
                                      "TENTATIVA", "EXECUCAO", "TENTATIVAS", "SITUACAO"}));
}

TEST_P(Esquema, ChavesAtribuidasPeloBancoNaInsercao) {
  // TAREFA rows carry no key and must get 1 and 2. In CONFIG_PARAMETRO, -1 must be replaced by a
  // generated key while the explicit 50 is kept, giving 1, 2 and 50.
  banco_->sqlDados(
      "INSERT INTO TAREFA (TIPO, NOME) VALUES ('ttaArquivo', 'Arquivo(s) do sistema');\n"
      "INSERT INTO TAREFA (TIPO, NOME) VALUES ('ttaBackup', 'Backup de seguran\xC3\xA7" "a');\n"
      "INSERT INTO CONFIG_PARAMETRO (ID_PARAMETRO, PARAMETRO, VALOR, DESCRICAO) VALUES (-1, 'A', '1', 'A');\n"
      "INSERT INTO CONFIG_PARAMETRO (ID_PARAMETRO, PARAMETRO, VALOR, DESCRICAO) VALUES (-1, 'B', '2', 'B');\n"
      "INSERT INTO CONFIG_PARAMETRO (ID_PARAMETRO, PARAMETRO, VALOR, DESCRICAO) VALUES (50, 'C', '3', 'C');\n");
  EXPECT_EQ(banco_->consultaDados("SELECT ID_TAREFA || '|' || TIPO || '|' || NOME FROM TAREFA ORDER BY ID_TAREFA;"),
            (std::vector<std::string>{"1|ttaArquivo|Arquivo(s) do sistema",
                                      "2|ttaBackup|Backup de seguran\xC3\xA7" "a"}));
  EXPECT_EQ(banco_->consultaDados("SELECT ID_PARAMETRO || '|' || PARAMETRO FROM CONFIG_PARAMETRO ORDER BY PARAMETRO;"),
            (std::vector<std::string>{"1|A", "2|B", "50|C"}));
  // The outbox draws its key from GEN_ID_EMAIL and stamps its rows.
  banco_->sqlDados("INSERT INTO EMAIL (PARA) VALUES ('a@exemplo.com');\n"
                   "INSERT INTO EMAIL (ID_EMAIL, PARA) VALUES (0, 'b@exemplo.com');\n"
                   "INSERT INTO EMAIL_ANEXO (ID_EMAIL, NOME) VALUES (2, 'x');\n");
  // Each row must show ENVIADO as 0 and both CRIADO and ALTERADO filled in by the database.
  EXPECT_EQ(banco_->consultaDados("SELECT ID_EMAIL || '|' || ENVIADO || '|' || IIF(CRIADO IS NULL, 'x', 'c') || "
                                  "IIF(ALTERADO IS NULL, 'x', 'a') FROM EMAIL ORDER BY ID_EMAIL;"),
            (std::vector<std::string>{"1|0|ca", "2|0|ca"}));
  EXPECT_EQ(banco_->consultaDados("SELECT IIF(CRIADO IS NULL, 'x', 'c') FROM EMAIL_ANEXO;"),
            std::vector<std::string>{"c"});
  // One task row per type.
  EXPECT_NE(ExecutaSql(banco_->dados(), "INSERT INTO TAREFA (TIPO, NOME) VALUES ('ttaArquivo', 'outra');", GetParam())
                .codigo,
            0);
}

TEST_P(Esquema, ViewContaEDataAsTentativas) {
  // Schedule 10 gets three attempts inserted out of time order, plus one parameter; schedule 11
  // gets no attempts.
  banco_->sqlDados(
      "INSERT INTO TAREFA (TIPO, NOME) VALUES ('ttaArquivo', 'Arquivo(s) do sistema');\n"
      "INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP, SERVIDOR, PC_NOME, PC_CODIGO, PC_IPV4) "
      "VALUES (7, 1, 'CAIXA', '0A1B2C3D', '10.0.0.7');\n"
      "INSERT INTO TAREFA_AGENDAMENTO (ID_AGENDAMENTO, ID_EQUIPAMENTO, ID_TAREFA, TIPO, COMANDO, DESCRICAO, "
      "AGENDAMENTO, EXECUCAO) VALUES (10, 7, 1, 'tagDiario', 'cmdArquivoVerificar', 'Arquivo: Verificar', "
      "TIMESTAMP '05.03.2024 10:00:00.000', NULL);\n"
      "INSERT INTO TAREFA_AGENDAMENTO (ID_AGENDAMENTO, ID_EQUIPAMENTO, ID_TAREFA, TIPO, COMANDO, DESCRICAO, "
      "AGENDAMENTO, EXECUCAO) VALUES (11, 7, 1, 'tagDiario', 'cmdArquivoLimparLog', '', "
      "TIMESTAMP '05.03.2024 10:00:00.000', NULL);\n"
      "INSERT INTO TAREFA_AGENDAMENTO_PARAMETRO (ID_AGENDAMENTO, NOME, VSTRING) VALUES (10, 'ARQUIVO', 'vBrn.exe');\n"
      "INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO, DATAHORA, FINALIZADA) "
      "VALUES (10, TIMESTAMP '05.03.2024 10:05:00.000', 0);\n"
      "INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO, DATAHORA, FINALIZADA) "
      "VALUES (10, TIMESTAMP '05.03.2024 10:07:30.250', 0);\n"
      "INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO, DATAHORA, FINALIZADA) "
      "VALUES (10, TIMESTAMP '05.03.2024 10:06:00.000', 0);\n");
  // For 10, the count is 3 and the latest attempt is 10:07:30.250, not the 10:06 row inserted
  // last. For 11, the count is null, shown as 0, and the attempt is null.
  EXPECT_EQ(banco_->consultaDados(
                "SELECT ID_AGENDAMENTO || '|' || COALESCE(TENTATIVAS, 0) || '|' || "
                "COALESCE(CAST(TENTATIVA AS VARCHAR(24)), 'nula') || '|' || NOME_EQUIPAMENTO || '|' || "
                "VOLUME_EQUIPAMENTO || '|' || SERVIDOR_EQUIPAMENTO || '|' || TIPO_TAREFA || '|' || TAREFA "
                "FROM VIEW_GRID_AGENDAMENTO ORDER BY ID_AGENDAMENTO;"),
            (std::vector<std::string>{
                "10|3|2024-03-05 10:07:30.2500|CAIXA|0A1B2C3D|1|ttaArquivo|Arquivo(s) do sistema",
                "11|0|nula|CAIXA|0A1B2C3D|1|ttaArquivo|Arquivo(s) do sistema"}));
  // Parameters are rendered as NAME=value from TAREFA_AGENDAMENTO_PARAMETRO.
  EXPECT_EQ(banco_->consultaDados("SELECT PARAMETROS FROM VIEW_GRID_AGENDAMENTO WHERE ID_AGENDAMENTO = 10;"),
            std::vector<std::string>{"ARQUIVO=vBrn.exe"});

  // An attempt recorded with the database's own time counts at once.
  banco_->sqlDados(
      "INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO,DATAHORA,FINALIZADA) VALUES (11,CURRENT_TIMESTAMP,0);");
  EXPECT_EQ(banco_->consultaDados("SELECT TENTATIVAS || '|' || IIF(TENTATIVA IS NULL, 'nula', 'data') "
                                  "FROM VIEW_GRID_AGENDAMENTO WHERE ID_AGENDAMENTO = 11;"),
            std::vector<std::string>{"1|data"});
}

// The execution run's selection, as the service sends it, over entries that each miss one of its
// conditions: only the earliest admitted entry of this computer for today comes back.
TEST_P(Esquema, SelecaoDaExecucaoEscolheAEntradaPendenteMaisAntiga) {
  // Quando and execucao are SQL expressions inserted as written, so callers pass NULL,
  // CURRENT_TIMESTAMP or date arithmetic.
  auto entrada = [](int id, int equip, int tarefa, const std::string& quando, const std::string& execucao) {
    return "INSERT INTO TAREFA_AGENDAMENTO (ID_AGENDAMENTO, ID_EQUIPAMENTO, ID_TAREFA, TIPO, COMANDO, DESCRICAO, "
           "AGENDAMENTO, EXECUCAO) VALUES (" +
           std::to_string(id) + ", " + std::to_string(equip) + ", " + std::to_string(tarefa) +
           ", 'tagDiario', 'cmdArquivoVerificar', 'Arquivo: Verificar', " + quando + ", " + execucao + ");\n";
  };
  // Midnight today; hojeMais adds seconds, so later identifiers are scheduled later and ORDER BY
  // AGENDAMENTO follows identifier order.
  const std::string hoje = "CAST(CURRENT_DATE AS TIMESTAMP)";
  auto hojeMais = [&](int segundos) { return "DATEADD(" + std::to_string(segundos) + " SECOND TO " + hoje + ")"; };
  std::string sql =
      "INSERT INTO TAREFA (ID_TAREFA, TIPO, NOME) VALUES (1, 'ttaArquivo', 'Arquivo(s) do sistema');\n"
      "INSERT INTO TAREFA (ID_TAREFA, TIPO, NOME) VALUES (2, 'ttaBackup', 'Backup');\n";
  // One second before midnight falls on yesterday's date and fails the CURRENT_DATE condition.
  sql += entrada(1, 1, 1, "DATEADD(-1 SECOND TO " + hoje + ")", "NULL");  // yesterday
  sql += entrada(2, 1, 1, hojeMais(0), "CURRENT_TIMESTAMP");               // executed
  sql += entrada(3, 2, 1, hojeMais(1), "NULL");                            // other computer
  sql += entrada(4, 1, 2, hojeMais(2), "NULL");                            // other task type
  // With the last attempt just now, DATEDIFF gives 0 minutes, so the limit is (1+0)*3 = 3. Entry
  // 5's count of 3 is not below it, while entry 6's count of 2 is; every full hour since the last
  // attempt raises the limit by 3.
  sql += entrada(5, 1, 1, hojeMais(3), "NULL");                            // three attempts just now
  sql += entrada(6, 1, 1, hojeMais(4), "NULL");                            // two attempts: admitted
  sql += entrada(7, 1, 1, hojeMais(5), "NULL");                            // later
  for (int i = 0; i < 3; ++i) {
    sql += "INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO,DATAHORA,FINALIZADA) "
           "VALUES (5,CURRENT_TIMESTAMP,0);\n";
  }
  for (int i = 0; i < 2; ++i) {
    sql += "INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO,DATAHORA,FINALIZADA) "
           "VALUES (6,CURRENT_TIMESTAMP,0);\n";
  }
  banco_->sqlDados(sql);

  // Kept in the same text the service sends, including its spacing and trailing blank, so the test
  // exercises that exact statement.
  const std::string selecao =
      "SELECT FIRST 1 ID_AGENDAMENTO FROM VIEW_GRID_AGENDAMENTO WHERE (EXECUCAO IS NULL) AND   "
      "(CAST(AGENDAMENTO AS DATE) = CURRENT_DATE) AND   (ID_EQUIPAMENTO = 1) "
      "AND   (COALESCE(TENTATIVAS,0) < ((1+TRUNC(DATEDIFF(MINUTE,COALESCE(TENTATIVA,AGENDAMENTO),"
      "CURRENT_TIMESTAMP)/60))*3)) AND   (TIPO_TAREFA = 'ttaArquivo') ORDER BY AGENDAMENTO ASC; ";
  EXPECT_EQ(banco_->consultaDados(selecao), std::vector<std::string>{"6"});

  // Once 6 is marked as executed it fails the EXECUCAO condition, and the next admitted entry, 7,
  // is selected.
  banco_->sqlDados("UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = CURRENT_TIMESTAMP WHERE ID_AGENDAMENTO = 6;");
  EXPECT_EQ(banco_->consultaDados(selecao), std::vector<std::string>{"7"});
}

INSTANTIATE_TEST_SUITE_P(Acessos, Esquema, ::testing::Values(Acesso::Embutido, Acesso::Servidor),
                         [](const ::testing::TestParamInfo<Acesso>& i) {
                           // Gives each instantiation a readable suffix in the test names.
                           return i.param == Acesso::Servidor ? std::string("Servidor") : std::string("Embutido");
                         });

// Each copy is a fresh database: rows written into one test's copy are not in the next copy.
TEST(BancoTeste, CadaCopiaComecaVazia) {
  Instalacao inst;
  {
    // The inner block destroys the first copy before the second one is made from the installation.
    BancoTeste banco(inst.base(), Acesso::Embutido);
    banco.sqlDados("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES ('EXECATUALIZACAOARQUIVOS20240305');");
    EXPECT_EQ(banco.consultaDados("SELECT COUNT(*) FROM SISTEMA_REGISTRO;"), std::vector<std::string>{"1"});
  }
  BancoTeste banco(inst.base(), Acesso::Embutido);
  EXPECT_EQ(banco.consultaDados("SELECT COUNT(*) FROM SISTEMA_REGISTRO;"), std::vector<std::string>{"0"});
  // Checks that the others-write bit is set on the copied database file.
  const auto perms = fs::status(banco.dados()).permissions();
  EXPECT_EQ(perms & fs::perms::others_write, fs::perms::others_write);
  // Embedded access uses the plain file path as the connection string.
  EXPECT_EQ(ConexaoBanco(banco.dados(), Acesso::Embutido), (inst.base() / "DADOS.FDB").string());
}

TEST(BancoTeste, ConexaoPeloServidor) {
  Instalacao inst;
  // An empty server setting must yield an empty connection string; otherwise the result is the
  // server, a colon, then the path.
  const std::string servidor = ServidorFirebird();
  if (servidor.empty()) {
    EXPECT_EQ(ConexaoServidor(inst.base() / "DADOS.FDB"), "");
  } else {
    EXPECT_EQ(ConexaoServidor(inst.base() / "DADOS.FDB"), servidor + ":" + (inst.base() / "DADOS.FDB").string());
  }
}

TEST(BancoTeste, SqlComErroDevolveCodigoDeFalha) {
  Instalacao inst;
  BancoTeste banco(inst.base(), Acesso::Embutido);
  // Both the failure code and the engine's message naming the missing table must come back to the
  // caller.
  ResultadoProcesso r = ExecutaSql(banco.dados(), "INSERT INTO TABELA_QUE_NAO_EXISTE (X) VALUES (1);",
                                   Acesso::Embutido);
  EXPECT_NE(r.codigo, 0);
  EXPECT_NE(r.saida.find("TABELA_QUE_NAO_EXISTE"), std::string::npos) << r.saida;
}

// create-databases never touches a database file that exists, and creates nothing then.
TEST(CriaBancos, RecusaArquivosExistentes) {
  // Each file name gets its own installation, and SCOPED_TRACE labels failures with the file being
  // tested.
  for (const std::string existente : {"DADOS.FDB", "XML.FDB"}) {
    SCOPED_TRACE(existente);
    Instalacao inst;
    const fs::path pasta = inst.raiz() / "novo";
    inst.escreveArquivo(pasta / existente, "dados de um cliente");
    // The script must fail, report the file, leave its contents unchanged and create no other file
    // in the folder.
    ResultadoProcesso r = ExecutaPrograma({"bash", ScriptCriacao(), pasta.string()});
    EXPECT_NE(r.codigo, 0);
    EXPECT_NE(r.saida.find("already exists"), std::string::npos) << r.saida;
    EXPECT_EQ(Instalacao::leArquivo(pasta / existente), "dados de um cliente");
    std::vector<std::string> arquivos;
    for (const auto& e : fs::directory_iterator(pasta)) arquivos.push_back(e.path().filename().string());
    EXPECT_EQ(arquivos, std::vector<std::string>{existente});
  }
}

TEST(CriaBancos, CriaOsDoisBancosNumaPastaNova) {
  Instalacao inst;
  const fs::path pasta = inst.raiz() / "pasta nova" / "Base";
  // The target has a space in its name and missing parents, so the script must create the whole
  // path. The view query succeeding shows the DADOS schema was applied.
  ResultadoProcesso r = ExecutaPrograma({"bash", ScriptCriacao(), "--async", pasta.string()});
  ASSERT_EQ(r.codigo, 0) << r.saida;
  EXPECT_EQ(ConsultaLinhas(pasta / "XML.FDB", "SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE;",
                           Acesso::Embutido),
            std::vector<std::string>{"WIN1252"});
  EXPECT_EQ(ConsultaLinhas(pasta / "DADOS.FDB", "SELECT COUNT(*) FROM VIEW_GRID_AGENDAMENTO;", Acesso::Embutido),
            std::vector<std::string>{"0"});
}

// A failing statement stops the creation loudly and leaves no database (nor temporary file) behind.
TEST(CriaBancos, ErroDeSqlNaoDeixaBanco) {
  Instalacao inst;
  const fs::path scripts = inst.raiz() / "sql";
  const fs::path pasta = inst.raiz() / "Base";
  fs::create_directories(scripts);
  inst.escreveArquivo(scripts / "dados.sql", "CREATE TABLE DADOS_OK (ID INTEGER);\n");
  // TOLVIK_DB_SQL_DIR points the script at these files, and the second XML statement uses an
  // unknown type, so creation fails after other statements have run.
  inst.escreveArquivo(scripts / "xml.sql", "CREATE TABLE XML_OK (ID INTEGER);\nCREATE TABLE XML_RUIM (ID INTEGR);\n");
  ResultadoProcesso r =
      ExecutaPrograma({"bash", ScriptCriacao(), "--async", pasta.string()}, {"TOLVIK_DB_SQL_DIR=" + scripts.string()});
  EXPECT_NE(r.codigo, 0);
  EXPECT_NE(r.saida.find("INTEGR"), std::string::npos) << r.saida;
  // std::filesystem::is_empty throws if the path is missing, so this also requires the folder
  // itself to remain, just with nothing in it.
  EXPECT_TRUE(fs::is_empty(pasta)) << r.saida;
}

}  // namespace
}  // namespace tolvik::teste
