// The Firebird client layer: the named-parameter scanner, error categories, binary blobs, the
// zero-or-one row helpers and the release of every client handle.
#include <clocale>
#include <gtest/gtest.h>
#include <ibase.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/Firebird.h"
#include "support/BancoTeste.h"
#include "support/Instalacao.h"

namespace tolvik::teste {
namespace {

using fb::Categoria;

TEST(FirebirdParametros, TabelaDeCasos) {
  struct Caso {
    const char* sql;
    const char* esperado;
    std::vector<std::string> nomes;
  } casos[] = {
      {"SELECT * FROM T WHERE A = :A AND B = :b_1", "SELECT * FROM T WHERE A = ? AND B = ?", {"A", "B_1"}},
      {":A", "?", {"A"}},
      {"UPDATE T SET A = :V WHERE B = :V", "UPDATE T SET A = ? WHERE B = ?", {"V", "V"}},
      // Literals and quoted identifiers, with doubled quotes inside.
      {"SELECT ':X', \"Q:Y\" FROM T WHERE C = :C", "SELECT ':X', \"Q:Y\" FROM T WHERE C = ?", {"C"}},
      {"SELECT 'it''s :N' FROM T WHERE D=:D", "SELECT 'it''s :N' FROM T WHERE D=?", {"D"}},
      {"SELECT \"a\"\":B\" FROM T", "SELECT \"a\"\":B\" FROM T", {}},
      {"SELECT ':X", "SELECT ':X", {}},
      // Comments.
      {"SELECT 1 -- :NADA\nFROM T WHERE E = :E", "SELECT 1 -- :NADA\nFROM T WHERE E = ?", {"E"}},
      {"SELECT /* :NADA */ 1 FROM T WHERE F = :F", "SELECT /* :NADA */ 1 FROM T WHERE F = ?", {"F"}},
      {"SELECT 1 /* :NADA", "SELECT 1 /* :NADA", {}},
      // "::" is one literal colon, never a parameter; a colon right after a name is not one either.
      {"SELECT A::B FROM T WHERE G = :G", "SELECT A:B FROM T WHERE G = ?", {"G"}},
      {"SELECT '1' FROM T WHERE H = ::H", "SELECT '1' FROM T WHERE H = :H", {}},
      {"SELECT X:Y FROM T", "SELECT X:Y FROM T", {}},
      {"SELECT : FROM T", "SELECT : FROM T", {}},
      // PSQL is left alone: its :names are variables.
      {"EXECUTE BLOCK AS DECLARE V INTEGER; BEGIN SELECT 1 FROM RDB$DATABASE INTO :V; END",
       "EXECUTE BLOCK AS DECLARE V INTEGER; BEGIN SELECT 1 FROM RDB$DATABASE INTO :V; END",
       {}},
      {"/* x */ execute\n  block returns (n int) as begin n = :n; suspend; end",
       "/* x */ execute\n  block returns (n int) as begin n = :n; suspend; end",
       {}},
      {"CREATE OR ALTER PROCEDURE P (A INT) AS BEGIN :A = 1; END",
       "CREATE OR ALTER PROCEDURE P (A INT) AS BEGIN :A = 1; END",
       {}},
      {"  RECREATE TRIGGER X FOR T AS BEGIN NEW.A = :B; END", "  RECREATE TRIGGER X FOR T AS BEGIN NEW.A = :B; END", {}},
      // Not PSQL: a procedure call and a word that only starts like one.
      {"EXECUTE PROCEDURE P(:A)", "EXECUTE PROCEDURE P(?)", {"A"}},
      {"EXECUTED_BLOCK = :A", "EXECUTED_BLOCK = ?", {"A"}},
  };
  for (const auto& c : casos) {
    std::vector<std::string> nomes{"lixo"};
    EXPECT_EQ(fb::TraduzParametros(c.sql, nomes), c.esperado) << c.sql;
    EXPECT_EQ(nomes, c.nomes) << c.sql;
  }
}

TEST(FirebirdCategorias, PorCodigoEPorVetorDeStatus) {
  struct Codigo {
    long codigo;
    Categoria categoria;
  } codigos[] = {
      {isc_network_error, Categoria::ConexaoPerdida}, {isc_net_read_err, Categoria::ConexaoPerdida},
      {isc_net_write_err, Categoria::ConexaoPerdida}, {isc_net_connect_err, Categoria::ConexaoPerdida},
      {isc_lost_db_connection, Categoria::ConexaoPerdida}, {isc_conn_lost, Categoria::ConexaoPerdida},
      {isc_shutdown, Categoria::ConexaoPerdida}, {isc_att_shutdown, Categoria::ConexaoPerdida},
      {isc_bad_db_handle, Categoria::ConexaoPerdida}, {isc_net_server_shutdown, Categoria::ConexaoPerdida},
      {isc_deadlock, Categoria::Repetir}, {isc_update_conflict, Categoria::Repetir},
      {isc_lock_conflict, Categoria::Repetir}, {isc_lock_timeout, Categoria::Repetir},
      {isc_dsql_error, Categoria::Permanente}, {isc_unique_key_violation, Categoria::Permanente},
      {isc_no_dup, Categoria::Permanente}, {isc_login, Categoria::Permanente}, {0, Categoria::Permanente},
  };
  for (const auto& c : codigos) EXPECT_EQ(fb::CategoriaDoCodigo(c.codigo), c.categoria) << c.codigo;

  const char* texto = "x";
  const auto str = reinterpret_cast<ISC_STATUS>(texto);
  struct Vetor {
    const char* nome;
    std::vector<ISC_STATUS> status;
    Categoria categoria;
  } vetores[] = {
      {"erro de sintaxe",
       {isc_arg_gds, isc_dsql_error, isc_arg_gds, isc_sqlerr, isc_arg_number, -104, isc_arg_end},
       Categoria::Permanente},
      {"conflito de atualizacao",
       {isc_arg_gds, isc_deadlock, isc_arg_gds, isc_update_conflict, isc_arg_gds, isc_concurrent_transaction,
        isc_arg_number, 42, isc_arg_end},
       Categoria::Repetir},
      {"rede no segundo codigo",
       {isc_arg_gds, isc_io_error, isc_arg_string, str, isc_arg_gds, isc_net_read_err, isc_arg_end},
       Categoria::ConexaoPerdida},
      {"conexao perdida vence repeticao",
       {isc_arg_gds, isc_deadlock, isc_arg_gds, isc_network_error, isc_arg_end}, Categoria::ConexaoPerdida},
      // A counted string takes three slots (its pointer here equals isc_arg_gds): the code after it counts.
      {"cstring",
       {isc_arg_gds, isc_random, isc_arg_cstring, 1, isc_arg_gds, isc_arg_gds, isc_network_error, isc_arg_end},
       Categoria::ConexaoPerdida},
      {"apos o fim", {isc_arg_gds, isc_random, isc_arg_end, isc_arg_gds, isc_network_error}, Categoria::Permanente},
  };
  for (auto& v : vetores) {
    v.status.resize(ISC_STATUS_LENGTH, isc_arg_end);
    EXPECT_EQ(fb::CategoriaDoStatus(v.status.data()), v.categoria) << v.nome;
  }
}

// Runs against the embedded engine and, when a server is configured, through the server.
class Firebird : public ::testing::TestWithParam<Acesso> {
 protected:
  void SetUp() override {
    if (GetParam() == Acesso::Servidor && !ModoServidor()) GTEST_SKIP() << "TOLVIK_FB_SERVER not set";
    banco_ = std::make_unique<BancoTeste>(inst_.base(), GetParam());
  }

  fb::Atachamento Abre() {
    fb::ParametrosConexao p;
    p.banco = banco_->conexaoDados();
    p.senha = SenhaServidor();
    return fb::Atachamento::Abre(p);
  }

  // Runs `f` and returns the fb::Erro it throws (fails the test when it throws none).
  template <class F>
  static fb::Erro Falha(F&& f) {
    try {
      f();
    } catch (const fb::Erro& e) {
      return e;
    }
    ADD_FAILURE() << "no fb::Erro thrown";
    return fb::Erro("", 0, "", "", Categoria::Permanente);
  }

  Instalacao inst_;
  std::unique_ptr<BancoTeste> banco_;
};

std::string BytesDeTeste(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return s;
}

TEST_P(Firebird, BlobBinarioIdaEVoltaIntacto) {
  auto att = Abre();
  att.Executa("CREATE TABLE ARQ (ID INTEGER NOT NULL PRIMARY KEY, B BLOB SUB_TYPE 0, T BLOB SUB_TYPE TEXT, "
              "O VARCHAR(16) CHARACTER SET OCTETS)");
  const std::string grande = BytesDeTeste(3 * 1024 * 1024 + 17);  // every byte value, NUL and 0x80-0xFF
  const std::string curto("\0\x80\xFF\xC3(a\0", 7);
  att.Executa("INSERT INTO ARQ (ID, B, T, O) VALUES (1, :B, :T, :O)",
              {{"B", TBytes{grande}}, {"T", "não é binário"}, {"O", TBytes{curto}}});
  att.Executa("INSERT INTO ARQ (ID, B) VALUES (2, :B)", {{"B", TBytes{}}});

  auto linha = att.UmaLinha("SELECT B, T, O FROM ARQ WHERE ID = 1");
  ASSERT_TRUE(linha);
  ASSERT_TRUE((*linha)[0].IsBytes());
  EXPECT_TRUE((*linha)[0].AsString() == grande);  // not EXPECT_EQ: 3 MB in a failure message
  EXPECT_EQ((*linha)[1], TVariant("não é binário"));
  EXPECT_EQ((*linha)[2].AsString(), curto);
  // An empty blob stays empty (not NULL); the stored length is the byte count.
  EXPECT_EQ(att.UmValor("SELECT B FROM ARQ WHERE ID = 2"), TVariant(TBytes{}));
  EXPECT_EQ(att.UmValor("SELECT OCTET_LENGTH(B) FROM ARQ WHERE ID = 1")->AsInteger(),
            static_cast<std::int64_t>(grande.size()));

  // The same bytes through an explicit transaction and blob, read back by id.
  fb::Transacao tr(att);
  fb::Blob novo = fb::Blob::Cria(tr);
  novo.Escreve(std::string_view(grande).substr(0, 100000));
  novo.Escreve(std::string_view(grande).substr(100000));
  novo.Fecha();
  fb::Blob lido = fb::Blob::Abre(tr, novo.Id());
  EXPECT_TRUE(lido.LeTudo() == grande);
  lido.Fecha();
  tr.Commit();
}

TEST_P(Firebird, UmaLinhaEUmValor) {
  auto att = Abre();
  att.Executa("CREATE TABLE U (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10))");
  att.Executa("INSERT INTO U VALUES (1, 'um')");
  att.Executa("INSERT INTO U VALUES (2, NULL)");

  EXPECT_EQ(att.UmaLinha("SELECT ID, V FROM U WHERE ID = :ID", {{"ID", 1}}), (fb::Linha{TVariant(1), TVariant("um")}));
  EXPECT_EQ(att.UmaLinha("SELECT ID, V FROM U WHERE ID = 9"), std::nullopt);
  EXPECT_EQ(att.UmValor("SELECT V FROM U WHERE ID = 1"), TVariant("um"));
  auto nulo = att.UmValor("SELECT V FROM U WHERE ID = 2");
  ASSERT_TRUE(nulo.has_value());
  EXPECT_TRUE(nulo->IsNull());
  EXPECT_EQ(att.UmValor("SELECT V FROM U WHERE ID = 9"), std::nullopt);
  // The output values of a procedure-like statement count as its one row.
  EXPECT_EQ(att.UmValor("UPDATE U SET V = 'dois' WHERE ID = 2 RETURNING V"), TVariant("dois"));

  struct Caso {
    const char* sql;
    const char* sqlstate;
  } erros[] = {
      {"SELECT ID FROM U", "21000"},
      {"SELECT ID, V FROM U WHERE ID = 1", "07002"},  // UmValor with two columns
      {"DELETE FROM U WHERE ID = 1", "07005"},
  };
  for (const auto& c : erros) {
    auto e = Falha([&] { att.UmValor(c.sql); });
    EXPECT_EQ(e.sqlstate, c.sqlstate) << c.sql;
    EXPECT_EQ(e.sql, c.sql);
    EXPECT_EQ(e.categoria, Categoria::Permanente);
  }
  EXPECT_EQ(att.UmValor("SELECT COUNT(*) FROM U")->AsInteger(), 2);  // the DELETE was not committed
  // A second row is refused before anything is committed.
  auto e = Falha([&] {
    att.UmaLinha("EXECUTE BLOCK RETURNS (N INTEGER) AS BEGIN INSERT INTO U VALUES (3, 'tres'); N = 1; SUSPEND; "
                 "N = 2; SUSPEND; END");
  });
  EXPECT_EQ(e.sqlstate, "21000");
  EXPECT_EQ(att.UmValor("SELECT COUNT(*) FROM U WHERE ID = 3")->AsInteger(), 0);
}

TEST_P(Firebird, ErrosPorCategoriaComCodigoEComando) {
  auto att = Abre();
  auto sintaxe = Falha([&] { att.Executa("SELEC 1 FROM RDB$DATABASE"); });
  EXPECT_EQ(sintaxe.categoria, Categoria::Permanente);
  EXPECT_EQ(sintaxe.codigo, isc_dsql_error);
  EXPECT_EQ(sintaxe.sqlstate, "42000");
  EXPECT_EQ(sintaxe.sql, "SELEC 1 FROM RDB$DATABASE");
  auto semValor = Falha([&] { att.Executa("SELECT 1 FROM RDB$DATABASE WHERE 1 = :X"); });
  EXPECT_EQ(semValor.sqlstate, "07001");
  EXPECT_TRUE(att.Aberto());

  // A killed attachment is a lost connection: the error says so and the attachment is closed.
  auto outro = Abre();
  const auto id = att.UmValor("SELECT CURRENT_CONNECTION FROM RDB$DATABASE")->AsInteger();
  outro.Executa("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :ID", {{"ID", id}});
  auto perdida = Falha([&] { att.Executa("SELECT 1 FROM RDB$DATABASE"); });
  EXPECT_EQ(perdida.categoria, Categoria::ConexaoPerdida) << perdida.what();
  EXPECT_FALSE(att.Aberto());
  auto fechada = Falha([&] { att.UmValor("SELECT 1 FROM RDB$DATABASE"); });
  EXPECT_EQ(fechada.sqlstate, "08003");
  EXPECT_EQ(fechada.categoria, Categoria::ConexaoPerdida);
}

TEST_P(Firebird, ConflitoDeAtualizacaoPodeSerRepetido) {
  auto a = Abre();
  auto b = Abre();
  a.Executa("CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER)");
  a.Executa("INSERT INTO C VALUES (1, 0)");
  const auto idB = b.UmValor("SELECT CURRENT_CONNECTION FROM RDB$DATABASE")->AsInteger();

  fb::Transacao tr(a);
  a.Executa(tr, "UPDATE C SET V = 1 WHERE ID = 1");
  std::optional<fb::Erro> erroB;
  std::thread t([&] {
    try {
      b.Executa("UPDATE C SET V = 2 WHERE ID = 1");  // waits for a's transaction
    } catch (const fb::Erro& e) {
      erroB = e;
    }
  });
  // Commit only once b waits on the row; then b's update conflicts.
  bool esperando = false;
  for (int i = 0; i < 6000 && !esperando; ++i) {
    esperando = a.UmValor("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = :ID AND MON$STATE = 1 "
                          "AND MON$SQL_TEXT STARTING WITH 'UPDATE'",
                          {{"ID", idB}})
                    ->AsInteger() == 1;
    if (!esperando) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Active is not yet waiting: give the statement time to reach the row lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  tr.Commit();
  t.join();
  ASSERT_TRUE(esperando);
  ASSERT_TRUE(erroB.has_value());
  EXPECT_EQ(erroB->categoria, Categoria::Repetir) << erroB->what();
  EXPECT_TRUE(b.Aberto());
  // Run again, the same update succeeds.
  EXPECT_EQ(b.Executa("UPDATE C SET V = 2 WHERE ID = 1").linhasAfetadas, 1);
}

TEST_P(Firebird, TransacaoExplicitaCommitERollbackNoDestrutor) {
  auto att = Abre();
  att.Executa("CREATE TABLE X (ID INTEGER NOT NULL PRIMARY KEY)");
  {
    fb::Transacao tr(att);
    att.Executa(tr, "INSERT INTO X VALUES (1)");
    EXPECT_EQ(att.Executa(tr, "SELECT COUNT(*) FROM X").linhas.at(0).at(0).AsInteger(), 1);
  }  // rolled back
  EXPECT_EQ(att.UmValor("SELECT COUNT(*) FROM X")->AsInteger(), 0);
  fb::Transacao tr(att);
  att.Executa(tr, "INSERT INTO X VALUES (2)");
  fb::Transacao movida = std::move(tr);
  EXPECT_FALSE(tr.Ativa());
  movida.Commit();
  EXPECT_FALSE(movida.Ativa());
  EXPECT_EQ(Falha([&] { movida.Commit(); }).sqlstate, "25000");
  EXPECT_EQ(att.UmValor("SELECT LIST(ID) FROM X"), TVariant("2"));
}

// Every handle allocated by a series of operations, failures included, is released exactly once.
TEST_P(Firebird, CadaHandleLiberadoUmaVez) {
  const auto antes = fb::ContadorHandles();
  {
    auto att = Abre();
    att.Executa("CREATE TABLE H (ID INTEGER NOT NULL PRIMARY KEY, B BLOB SUB_TYPE 0, T BLOB SUB_TYPE TEXT)");
    att.Executa("INSERT INTO H VALUES (1, :B, :T)", {{"B", TBytes{BytesDeTeste(70000)}}, {"T", "texto"}});
    EXPECT_EQ(att.Executa("SELECT * FROM H").linhas.size(), 1u);  // blobs read
    // Failures at each step: prepare, bind, execute (after the blob was written), fetch.
    Falha([&] { att.Executa("SELECT * FROM NAO_EXISTE"); });
    Falha([&] { att.Executa("INSERT INTO H (ID) VALUES (:ID)"); });
    Falha([&] { att.Executa("INSERT INTO H VALUES (1, :B, NULL)", {{"B", TBytes{"x"}}}); });
    Falha([&] { att.Executa("SELECT 1 / (ID - 1) FROM H"); });
    Falha([&] { att.UmaLinha("SELECT ID FROM H UNION ALL SELECT ID FROM H"); });
    EXPECT_THROW(att.Executa("INSERT INTO H (ID, T) VALUES (5, :T)", {{"T", "\xFF"}}), std::exception);
    {
      fb::Transacao tr(att);
      fb::Blob aberto = fb::Blob::Cria(tr);  // never closed: cancelled by its destructor
      aberto.Escreve("abc");
      fb::Comando c(tr, "SELECT ID FROM H");
      fb::Comando movido = std::move(c);
      movido.Executa();
      fb::Linha l;
      EXPECT_TRUE(movido.Busca(l));
      movido.Fecha();
      movido.Fecha();
      EXPECT_THROW(movido.Busca(l), fb::Erro);
    }
    // A lost connection in the middle of the work.
    auto outro = Abre();
    const auto id = att.UmValor("SELECT CURRENT_CONNECTION FROM RDB$DATABASE")->AsInteger();
    fb::Transacao tr(att);
    att.Executa(tr, "INSERT INTO H (ID) VALUES (7)");
    outro.Executa("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :ID", {{"ID", id}});
    EXPECT_TRUE(Falha([&] { att.Executa(tr, "SELECT * FROM H"); }).ConexaoPerdida());
    EXPECT_FALSE(att.Aberto());
  }
  const auto depois = fb::ContadorHandles();
  struct Tipo {
    const char* nome;
    fb::ParHandles antes, depois;
  } tipos[] = {{"atachamentos", antes.atachamentos, depois.atachamentos},
               {"transacoes", antes.transacoes, depois.transacoes},
               {"comandos", antes.comandos, depois.comandos},
               {"blobs", antes.blobs, depois.blobs}};
  for (const auto& t : tipos) {
    EXPECT_GT(t.depois.alocados, t.antes.alocados) << t.nome;
    EXPECT_EQ(t.depois.alocados - t.antes.alocados, t.depois.liberados - t.antes.liberados) << t.nome;
  }
}

// Statements kept prepared by the attachment: values of one run never reach the next, a cursor
// left open (UmaLinha stops at the second row) or a run in another transaction does not matter.
TEST_P(Firebird, CacheReusaComandoSoComOsValoresDaVez) {
  auto att = Abre();
  att.Executa("CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY, T VARCHAR(20), B BLOB SUB_TYPE 0)");
  const std::string insere = "INSERT INTO C (ID, T, B) VALUES (:ID, :T, :B)";
  const auto preparados = fb::ContadorPreparacoes();
  att.Executa(insere, {{"ID", 1}, {"T", "um"}, {"B", TBytes{"abc"}}});
  att.Executa(insere, {{"ID", 2}, {"T", TVariant()}, {"B", TVariant()}});
  {
    fb::Transacao tr(att);
    att.Executa(tr, insere, {{"ID", 3}, {"T", "tres"}, {"B", TVariant()}});
  }  // rolled back
  EXPECT_EQ(fb::ContadorPreparacoes() - preparados, 1u);
  // A parameter left out is an error, never the value of the run before.
  EXPECT_EQ(Falha([&] { att.Executa(insere, {{"ID", 4}, {"T", "quatro"}}); }).sqlstate, "07001");

  const std::string le = "SELECT T, B FROM C WHERE ID = :ID";
  struct Caso {
    int id;
    std::optional<fb::Linha> esperada;
  } casos[] = {{1, fb::Linha{TVariant("um"), TVariant(TBytes{"abc"})}},
               {2, fb::Linha{TVariant(), TVariant()}},
               {3, std::nullopt},
               {4, std::nullopt},
               {1, fb::Linha{TVariant("um"), TVariant(TBytes{"abc"})}}};
  for (const auto& c : casos) EXPECT_EQ(att.UmaLinha(le, {{"ID", c.id}}), c.esperada) << c.id;

  const std::string desde = "SELECT ID FROM C WHERE ID >= :ID ORDER BY ID";
  EXPECT_EQ(Falha([&] { att.UmaLinha(desde, {{"ID", 1}}); }).sqlstate, "21000");
  EXPECT_EQ(att.UmValor(desde, {{"ID", 2}}), TVariant(2));
  EXPECT_EQ(att.Executa(desde, {{"ID", 0}}).linhas.size(), 2u);
  EXPECT_EQ(att.ComandosEmCache(), 2u);  // the INSERT failed above, so it was given up
}

// A statement that fails is prepared afresh and the next run works; DDL through the attachment
// first gives up the kept statements (they would hold the table in use) and nothing stale stays.
TEST_P(Firebird, CacheComandoQueFalhaNaoEnvenena) {
  auto att = Abre();
  att.Executa("CREATE TABLE F (ID INTEGER NOT NULL PRIMARY KEY)");
  const std::string insere = "INSERT INTO F (ID) VALUES (:ID)";
  att.Executa(insere, {{"ID", 1}});
  EXPECT_EQ(Falha([&] { att.Executa(insere, {{"ID", 1}}); }).codigo, isc_unique_key_violation);
  att.Executa(insere, {{"ID", 2}});
  // Failing while fetching, then a good run of the same text.
  const std::string divide = "SELECT 10 / CAST(:D AS INTEGER) FROM F WHERE ID = 1";
  Falha([&] { att.UmValor(divide, {{"D", 0}}); });
  EXPECT_EQ(att.UmValor(divide, {{"D", 2}}), TVariant(5));
  EXPECT_EQ(att.UmValor("SELECT LIST(ID) FROM F"), TVariant("1,2"));

  att.Executa("SELECT * FROM F");
  EXPECT_GT(att.ComandosEmCache(), 0u);
  att.Executa("DROP TABLE F");
  EXPECT_EQ(att.ComandosEmCache(), 0u);
  att.Executa("CREATE TABLE F (OUTRA VARCHAR(5))");
  att.Executa("INSERT INTO F VALUES ('x')");
  const auto r = att.Executa("SELECT * FROM F");
  ASSERT_EQ(r.colunas.size(), 1u);
  EXPECT_EQ(r.colunas[0].nome, "OUTRA");
}

// At most kLimiteCache statements, the least recently used given up; closing frees them all.
TEST_P(Firebird, CacheLimitadoELiberadoAoFechar) {
  const auto antes = fb::ContadorHandles();
  {
    auto att = Abre();
    const auto texto = [](std::size_t n) { return "SELECT " + std::to_string(n) + " FROM RDB$DATABASE"; };
    const std::size_t limite = fb::Atachamento::kLimiteCache;
    for (std::size_t n = 0; n < limite; ++n) att.Executa(texto(n));
    att.Executa(texto(0));      // 1 is now the least recently used
    att.Executa(texto(limite));  // and is given up for this one
    EXPECT_EQ(att.ComandosEmCache(), limite);
    const auto meio = fb::ContadorHandles().comandos;
    EXPECT_EQ(meio.alocados - antes.comandos.alocados - (meio.liberados - antes.comandos.liberados), limite);
    auto preparados = fb::ContadorPreparacoes();
    EXPECT_EQ(att.UmValor(texto(0)), TVariant(0));
    EXPECT_EQ(fb::ContadorPreparacoes(), preparados);
    EXPECT_EQ(att.UmValor(texto(1)), TVariant(1));
    EXPECT_EQ(fb::ContadorPreparacoes(), preparados + 1);
    att.Fecha();
    EXPECT_EQ(att.ComandosEmCache(), 0u);
  }
  const auto depois = fb::ContadorHandles();
  EXPECT_EQ(depois.comandos.alocados - antes.comandos.alocados, depois.comandos.liberados - antes.comandos.liberados);
}

// A lost connection frees the kept statements with the attachment; a new attachment prepares the
// same text again and runs it.
TEST_P(Firebird, CacheAposConexaoPerdidaEReconexao) {
  const auto antes = fb::ContadorHandles();
  {
    auto att = Abre();
    auto outro = Abre();
    const std::string conta = "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_ID >= :N";
    EXPECT_TRUE(att.UmValor(conta, {{"N", 0}}).has_value());
    const auto id = att.UmValor("SELECT CURRENT_CONNECTION FROM RDB$DATABASE")->AsInteger();
    outro.Executa("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :ID", {{"ID", id}});
    EXPECT_TRUE(Falha([&] { att.UmValor(conta, {{"N", 0}}); }).ConexaoPerdida());
    EXPECT_FALSE(att.Aberto());
    EXPECT_EQ(att.ComandosEmCache(), 0u);
    att = Abre();
    const auto preparados = fb::ContadorPreparacoes();
    EXPECT_GT(att.UmValor(conta, {{"N", 0}})->AsInteger(), 0);
    EXPECT_EQ(fb::ContadorPreparacoes(), preparados + 1);
  }
  const auto depois = fb::ContadorHandles();
  EXPECT_EQ(depois.comandos.alocados - antes.comandos.alocados, depois.comandos.liberados - antes.comandos.liberados);
  EXPECT_EQ(depois.atachamentos.alocados - antes.atachamentos.alocados,
            depois.atachamentos.liberados - antes.atachamentos.liberados);
}

// SELECTs of Executa, UmaLinha and UmValor share one read-only transaction that still sees every
// commit; what needs a transaction of its own still gets one.
TEST_P(Firebird, SelectsNaTransacaoDeLeituraMantida) {
  const auto antes = fb::ContadorHandles();
  {
    auto att = Abre();
    auto outro = Abre();
    att.Executa("CREATE TABLE L (ID INTEGER NOT NULL PRIMARY KEY)");
    att.Executa("CREATE PROCEDURE P_GRAVA RETURNS (N INTEGER) AS BEGIN INSERT INTO L VALUES (100); N = 1; SUSPEND; END");
    const std::string conta = "SELECT COUNT(*) FROM L";
    EXPECT_EQ(att.UmValor(conta), TVariant(0));
    const auto transacoes = fb::ContadorHandles().transacoes.alocados;
    for (int i = 1; i <= 3; ++i) {
      outro.Executa("INSERT INTO L VALUES (:ID)", {{"ID", i}});
      EXPECT_EQ(att.UmValor(conta), TVariant(i));  // each commit of the other attachment seen
      EXPECT_EQ(att.Executa("select ID from L where ID = :ID", {{"ID", i}}).linhas.size(), 1u);
    }
    EXPECT_EQ(fb::ContadorHandles().transacoes.alocados - transacoes, 3u);  // only the three inserts

    // A selectable procedure that writes runs, and what it wrote is committed.
    EXPECT_EQ(att.Executa("SELECT N FROM P_GRAVA").linhas.size(), 1u);
    EXPECT_EQ(outro.UmValor("SELECT COUNT(*) FROM L WHERE ID = 100"), TVariant(1));
    // Locking and the monitoring tables keep transactions of their own.
    EXPECT_EQ(att.Executa("SELECT ID FROM L WHERE ID = 1 WITH LOCK").linhas.size(), 1u);
    const std::string conexoes = "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0";
    const auto n = att.UmValor(conexoes)->AsInteger();
    auto terceiro = Abre();
    EXPECT_EQ(att.UmValor(conexoes)->AsInteger(), n + 1);
    EXPECT_NE(att.UmValor("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE"),
              att.UmValor("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE"));
    // DDL ends it: a table created afterwards is read at once.
    att.Executa("CREATE TABLE M (ID INTEGER)");
    att.Executa("INSERT INTO M VALUES (5)");
    EXPECT_EQ(att.UmValor("SELECT ID FROM M"), TVariant(5));
    // A failed SELECT leaves it usable.
    EXPECT_EQ(Falha([&] { att.UmValor("SELECT 1 / 0 FROM RDB$DATABASE"); }).categoria, Categoria::Permanente);
    EXPECT_EQ(att.UmValor(conta), TVariant(4));
  }
  const auto depois = fb::ContadorHandles();
  EXPECT_EQ(depois.transacoes.alocados - antes.transacoes.alocados,
            depois.transacoes.liberados - antes.transacoes.liberados);
}

INSTANTIATE_TEST_SUITE_P(Acessos, Firebird, ::testing::Values(Acesso::Embutido, Acesso::Servidor),
                         [](const ::testing::TestParamInfo<Acesso>& i) {
                           return i.param == Acesso::Servidor ? std::string("Servidor") : std::string("Embutido");
                         });

}  // namespace
}  // namespace tolvik::teste

namespace tolvik::teste {
namespace {

// A database under a folder with accents (the daily backup's "Terça", "Sábado") opens whatever
// the locale the process started with (a service starts with the C locale).
TEST_P(Firebird, CaminhoComAcentosAbreNoLocaleC) {
  if (GetParam() == Acesso::Servidor) GTEST_SKIP() << "o servidor converte o nome no seu próprio processo";
  const auto pasta = inst_.raiz() / "Terça";
  std::filesystem::create_directories(pasta);
  std::filesystem::copy_file(banco_->dados(), pasta / "DADOS.FDB");
  std::setlocale(LC_CTYPE, "C");
  fb::ParametrosConexao p;
  p.banco = ConexaoBanco(pasta / "DADOS.FDB", GetParam());
  p.senha = SenhaServidor();
  fb::Atachamento att = fb::Atachamento::Abre(p);
  EXPECT_TRUE(att.UmValor("SELECT 1 FROM RDB$DATABASE").has_value());
  att.Fecha();
}

}  // namespace
}  // namespace tolvik::teste
