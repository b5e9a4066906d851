/*
 * Tests DivideScriptSql, which splits script text into statements, and TDataOne, which runs
 * queries, commands, generators and scripts against the One database. The splitter cases need no
 * database. The DataOneTest fixture copies a test database and writes its Config.ini section. It
 * also opens a second attachment of its own, so results are read independently of the object under
 * test. Log checks pass the expected fragments to EmOrdem in the order they are logged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/Firebird.h"
#include "messaging/DataOne.h"
#include "support/GatewayWhatsappFake.h"
#include "support/BancoOne.h"
#include "support/BancoTeste.h"
#include "support/Instalacao.h"

namespace tolvik {
namespace {

using teste::EmOrdem;

TEST(DivideScriptSql, Casos) {
  struct Caso {
    std::string script;
    std::vector<std::string> comandos;
  };
  // Each case pairs a script with the statements expected, with terminators and surrounding blanks
  // removed and empty statements between terminators dropped.
  const std::vector<Caso> casos = {
      {"INSERT INTO A VALUES (1);\nINSERT INTO A VALUES (2);", {"INSERT INTO A VALUES (1)", "INSERT INTO A VALUES (2)"}},
      {"  ;;\n ; ", {}},
      {"UPDATE A SET B = 1", {"UPDATE A SET B = 1"}},
      // Terminators inside texts, quoted names and comments do not count.
      {"INSERT INTO A VALUES ('x;y''z');", {"INSERT INTO A VALUES ('x;y''z')"}},
      {"SELECT \"A;B\" FROM T;", {"SELECT \"A;B\" FROM T"}},
      {"-- a; b\nDELETE FROM A; /* c; d */ DELETE FROM B;", {"DELETE FROM A", "DELETE FROM B"}},
      {"INSERT INTO A VALUES ('-- nao e comentario /* nem isto');",
       {"INSERT INTO A VALUES ('-- nao e comentario /* nem isto')"}},
      // CR LF and a lone CR are line breaks.
      {"DELETE FROM A;\r\nDELETE\r\nFROM B;\rDELETE FROM C;", {"DELETE FROM A", "DELETE\nFROM B", "DELETE FROM C"}},
      // Client commands are dropped; SET TERM changes the terminator.
      {"SET SQL DIALECT 3;\nSET AUTODDL ON;\nSET NAMES WIN1252;\nCOMMIT;\nCOMMIT WORK;\nDELETE FROM A;",
       {"DELETE FROM A"}},
      {"SET TERM ^ ;\nCREATE PROCEDURE P AS BEGIN INSERT INTO A VALUES (1); END^\nSET TERM ; ^\nDELETE FROM A;",
       {"CREATE PROCEDURE P AS BEGIN INSERT INTO A VALUES (1); END", "DELETE FROM A"}},
      {"set term !! ;\nEXECUTE BLOCK AS BEGIN DELETE FROM A; END!!\nset term ; !!", {"EXECUTE BLOCK AS BEGIN DELETE FROM A; END"}},
      {"SET TERM ^ ;\nINSERT INTO A VALUES ('a^b')^", {"INSERT INTO A VALUES ('a^b')"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.script);
    std::vector<std::string> comandos;
    std::string erro;
    ASSERT_TRUE(DivideScriptSql(c.script, comandos, erro)) << erro;
    EXPECT_EQ(comandos, c.comandos);
  }
}

TEST(DivideScriptSql, TextoOuComentarioAbertoInvalidaOScript) {
  // Each message names the construct left open and the line it starts on, counting from 1.
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"DELETE FROM A;\nINSERT INTO A VALUES ('sem fim);\nDELETE FROM B;", "Aspas simples sem fechamento (linha 2)"},
      {"SELECT \"A FROM T;", "Aspas duplas sem fechamento (linha 1)"},
      {"DELETE FROM A;\n/* aberto\nDELETE FROM B;", "Comentário sem fechamento (linha 2)"},
      {"SET TERM ;", "SET TERM sem o novo terminador"},
  };
  for (const auto& [script, mensagem] : casos) {
    SCOPED_TRACE(script);
    // The list starts non-empty to show that a failed split clears it.
    std::vector<std::string> comandos{"resto"};
    std::string erro;
    EXPECT_FALSE(DivideScriptSql(script, comandos, erro));
    EXPECT_EQ(erro, mensagem);
    EXPECT_TRUE(comandos.empty());
  }
}

class DataOneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test works on its own copy of the database, so inserts do not carry over between
    // tests.
    arquivo = teste::CopiaBancoOne(inst.base());
    inst.escreveArquivo(inst.app() / "Config.ini", teste::SecaoConfigOne(arquivo));
    inst.limpaLog();
  }

  // The attachment opens on first use and is kept for the rest of the test, on the same database
  // file with the server password.
  fb::Atachamento& Banco() {
    if (!att.Aberto()) {
      fb::ParametrosConexao p;
      p.banco = teste::ConexaoBanco(arquivo);
      p.senha = teste::SenhaServidor();
      att = fb::Atachamento::Abre(p);
    }
    return att;
  }
  // Returns the first column of every row as text.
  std::vector<std::string> Coluna(const std::string& sql) {
    std::vector<std::string> r;
    for (const auto& l : Banco().Executa(sql).linhas) r.push_back(l.at(0).AsString());
    return r;
  }

  teste::Instalacao inst;
  std::filesystem::path arquivo;
  fb::Atachamento att;
  TDataOne one;
};

TEST_F(DataOneTest, ConsultaComAFuncaoOnlyNumber) {
  // ONLYNUMBER keeps only the digits and passes NULL through as NULL.
  ASSERT_TRUE(one.ConsultaOne("SELECT ONLYNUMBER('+55 (61) 9999-0000') AS N, ONLYNUMBER(NULL) AS V FROM RDB$DATABASE"));
  EXPECT_EQ(one.QryOne.AsString("N"), "556199990000");
  EXPECT_TRUE(one.QryOne.IsNull("V"));
  // The connection is set up inside the first query, so its log block sits within ConsultaOne's.
  EXPECT_TRUE(EmOrdem(inst.textoLog(), {"ConsultaOne:", "-Prepara: Query One;", "-Executa: Consulta SQL One;",
                                        "FConONEBeforeConnect:", "-Configura: Parâmetro(s) padrão;",
                                        "=FConONEBeforeConnect = OK;", "FConONEBeforeConnect;", "ConsultaOne;"}));
}

TEST_F(DataOneTest, SemExecucaoNaoTocaOBanco) {
  // Config.ini now points at a database that does not exist.
  inst.escreveArquivo(inst.app() / "Config.ini", "[ONE]\nDatabase=" + (inst.base() / "NAOEXISTE.FDB").string() + "\n");
  // false means the statement is not executed: the call returns true without connecting.
  EXPECT_TRUE(one.ConsultaOne("SELECT 1 FROM RDB$DATABASE", false));
  EXPECT_TRUE(EmOrdem(inst.textoLog(), {"-Não executar;", "ConsultaOne;"}));
  EXPECT_FALSE(one.FConONE.Connected());
  EXPECT_TRUE(one.ExecutaScriptOne("DELETE FROM TELEFONE;", false));
  // With execution, the missing database fails every operation.
  EXPECT_FALSE(one.ConsultaOne("SELECT 1 FROM RDB$DATABASE"));
  EXPECT_FALSE(one.ExecutaOne("DELETE FROM TELEFONE"));
  EXPECT_FALSE(one.ExecutaScriptOne("DELETE FROM TELEFONE;"));
  // GeraID returns -1 when it cannot produce a value.
  EXPECT_EQ(one.GeraID("GEN_ID_TELEFONE", 1), -1);
  EXPECT_TRUE(EmOrdem(inst.textoLog(), {"ExecutaScriptOne:", "-FFDScript.Connection.Connected = False;",
                                        "ExecutaScriptOne;", "DataOne.GeraID:", "-Não foi possível gerar o ID;"}));
  EXPECT_FALSE(one.ConsultaOne("   "));
}

TEST_F(DataOneTest, ExecutaOneFalhaComRollback) {
  EXPECT_TRUE(one.ExecutaOne("INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (1, '61 3333-4444')"));
  EXPECT_TRUE(EmOrdem(inst.textoLog(), {"ExecutaOne:", "-Prepara: Query;", "-Executa: Comando SQL;", "-RowsAffected = 1;"}));
  // The same primary key makes this insert fail, and the first row stays the only one.
  EXPECT_FALSE(one.ExecutaOne("INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (1, 'duplicado')"));
  EXPECT_TRUE(EmOrdem(inst.textoLog(), {"ExecutaOne:", "=Erro: ", "ExecutaOne;"}));
  EXPECT_EQ(Coluna("SELECT NUMERO FROM TELEFONE"), std::vector<std::string>{"61 3333-4444"});
}

TEST_F(DataOneTest, GeraID) {
  // The generator starts at 0: increment 1 gives 1, then 5 gives 6, and 0 reads 6 without changing
  // it.
  EXPECT_EQ(one.GeraID("GEN_ID_TELEFONE", 1), 1);
  EXPECT_EQ(one.GeraID("GEN_ID_TELEFONE", 5), 6);
  EXPECT_EQ(one.GeraID("GEN_ID_TELEFONE", 0), 6);
  EXPECT_EQ(one.GeraID("GEN_ID_TELEFONE", 0), 6);
  EXPECT_TRUE(EmOrdem(inst.textoLog(), {"DataOne.GeraID:", "-FGenerator = GEN_ID_TELEFONE;", "-FIncrease = 0;",
                                        "-Result = 6;", "DataOne.GeraID;"}));
  // Names that are not plain identifiers, including one that carries extra SQL, give -1, as does a
  // generator that does not exist; the final read shows the value is still 6.
  for (const std::string nome : {"GEN_ID_TELEFONE,1) FROM RDB$DATABASE; --", "", "1GEN", "GEN ID"}) {
    SCOPED_TRACE(nome);
    EXPECT_EQ(one.GeraID(nome, 1), -1);
  }
  EXPECT_EQ(one.GeraID("GEN_NAO_EXISTE", 1), -1);
  EXPECT_EQ(one.GeraID("GEN_ID_TELEFONE", 0), 6);
}

TEST_F(DataOneTest, ScriptComSetTermEmUmaTransacao) {
  // The script mixes CR LF breaks, comments, terminators inside quotes and a SET TERM section with
  // a procedure and a block.
  const std::string script =
      "/* carga */\r\n"
      "INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (1, 'a;b');\r\n"
      "SET TERM ^ ;\r\n"
      "CREATE PROCEDURE INCLUI_TELEFONE (N VARCHAR(64)) AS\r\n"
      "BEGIN\r\n"
      "  INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (GEN_ID(GEN_ID_TELEFONE, 1) + 100, :N);\r\n"
      "END^\r\n"
      "EXECUTE BLOCK AS BEGIN INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (2, 'x^y'); END^\r\n"
      "SET TERM ; ^\r\n"
      "-- fim; sem mais\r\n"
      "INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (3, 'c')";
  ASSERT_TRUE(one.ExecutaScriptOne(script));
  // Creating the procedure inserts nothing, so the rows are the three literal ones, in ID order.
  EXPECT_EQ(Coluna("SELECT NUMERO FROM TELEFONE ORDER BY ID_TELEFONE"), (std::vector<std::string>{"a;b", "x^y", "c"}));
  // The procedure exists once the script's transaction has committed.
  ASSERT_TRUE(one.ExecutaOne("EXECUTE PROCEDURE INCLUI_TELEFONE('d')"));
  // The procedure adds 100 to the generator value, so its row is the only one above 100.
  EXPECT_EQ(Coluna("SELECT NUMERO FROM TELEFONE WHERE ID_TELEFONE > 100"), std::vector<std::string>{"d"});
  EXPECT_TRUE(EmOrdem(inst.textoLog(), {"ExecutaScriptOne:", "-FSQL = /* carga */", "-Prepara: Query;",
                                        "-FFDScript.SQLScripts = /* carga */", "-Executa: Script SQL;",
                                        "ExecutaScriptOne;"}));
}

TEST_F(DataOneTest, ScriptQueFalhaNaoDeixaNada) {
  inst.limpaLog();
  // The second statement fails, so the first insert is rolled back with it and the third never
  // takes effect.
  EXPECT_FALSE(one.ExecutaScriptOne(
      "INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (1, 'a');\n"
      "INSERT INTO TABELA_QUE_NAO_EXISTE VALUES (1);\n"
      "INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (2, 'b');"));
  EXPECT_TRUE(EmOrdem(inst.textoLog(), {"-Executa: Script SQL;", "-OnFDScriptError = ", "TABELA_QUE_NAO_EXISTE",
                                        "-ExecutaAll não executado;", "ExecutaScriptOne;"}));
  EXPECT_TRUE(Coluna("SELECT NUMERO FROM TELEFONE").empty());

  // A quote left open: nothing runs, not even the statements before it.
  inst.limpaLog();
  // The split finds the open quote before anything runs, so even the first, complete insert is not
  // executed.
  EXPECT_FALSE(one.ExecutaScriptOne("INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (1, 'a');\n"
                                    "INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (2, 'b);\n"));
  EXPECT_TRUE(EmOrdem(inst.textoLog(), {"-OnFDScriptError = Aspas simples sem fechamento (linha 2);",
                                        "-ValidateAll não executado;", "ExecutaScriptOne;"}));
  EXPECT_EQ(inst.textoLog().find("-Executa: Script SQL;"), std::string::npos);
  EXPECT_TRUE(Coluna("SELECT NUMERO FROM TELEFONE").empty());
}

TEST_F(DataOneTest, ExecutaBlockOneEnvolveOTextoNumBlocoAnonimo) {
  ASSERT_TRUE(one.ExecutaOne("INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (1, 'a')"));
  inst.limpaLog();
  // The text is wrapped in an EXECUTE BLOCK between SET TERM lines and handed to ExecutaScriptOne.
  ASSERT_TRUE(one.ExecutaBlockOne("UPDATE TELEFONE SET NUMERO = 'b' WHERE ID_TELEFONE = 1;", false));
  EXPECT_EQ(Coluna("SELECT NUMERO FROM TELEFONE"), std::vector<std::string>{"b"});
  EXPECT_TRUE(EmOrdem(inst.textoLog(),
                      {"ExecutaBlockOne:", "-Prepara: Block;",
                       // The log keeps the block on one line (line breaks become blanks).
                       "-FSQL = SET TERM ^ ;    "
                       "EXECUTE BLOCK AS   BEGIN      UPDATE TELEFONE SET NUMERO = 'b' WHERE ID_TELEFONE = 1;"
                       "     END^   SET TERM ; ^;",
                       "ExecutaScriptOne:", "ExecutaScriptOne;", "ExecutaBlockOne;"}));
  // Comparing the integer ID with 'x' fails when the block runs, and the row keeps 'b'.
  EXPECT_FALSE(one.ExecutaBlockOne("UPDATE TELEFONE SET NUMERO = 'c' WHERE ID_TELEFONE = 'x';"));
  // Blank text fails.
  EXPECT_FALSE(one.ExecutaBlockOne(" "));
  EXPECT_EQ(Coluna("SELECT NUMERO FROM TELEFONE"), std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace tolvik
