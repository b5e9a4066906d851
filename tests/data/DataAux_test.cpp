/*
 * Exercises TDataAux on a connected test database. It covers text round trips through SQL quoting
 * and WIN1252, column types and nulls, failures reported in the log as "=Erro: ...;" with false
 * instead of exceptions, settings in CONFIG_PARAMETRO, markers in SISTEMA_REGISTRO, generators,
 * splitting of IN lists, and field substitution in pt-BR message templates. The fixture connects
 * and prepares the module before each test, and most checks read both the return value and the
 * log. ConfiguraConexao is tested without the fixture: it builds connection parameters from
 * Config.ini and writes that file only when the default database exists.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <clocale>
#include <locale>
#include <fstream>

#include "data/DataAux.h"
#include "data/Sql.h"
#include "host/Ini.h"
#include "platform/LacoEventos.h"
#include "support/AmbienteDados.h"

namespace tolvik {
namespace {

using teste::AmbienteDados;

class DataAuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    amb.Conecta();
    ASSERT_TRUE(aux.PreparaModulo(amb.Conexoes(), 1));
  }
  AmbienteDados amb;
  TDataAux aux;
};

TEST_F(DataAuxTest, TextosComAspasEAcentosIdaEVolta) {
  // The names hold a single quote, quotes already doubled, typographic characters WIN1252 can
  // hold, a text shaped like SQL, and an empty text. QuotedStr must double each quote so every
  // name reads back unchanged; "d''Ávila" is sent as "d''''Ávila".
  const std::string nomes[] = {"O'Brien", "João d''Ávila", "ação – “aspas” € Œ", "'; DROP TABLE X; --", ""};
  int id = 0;
  for (const auto& nome : nomes) {
    ++id;
    ASSERT_TRUE(aux.ExecutaAux("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES (" + QuotedStr(nome) + ")"));
    ASSERT_TRUE(aux.ConsultaAux("SELECT REGISTRO FROM SISTEMA_REGISTRO WHERE REGISTRO = " + QuotedStr(nome)));
    ASSERT_EQ(aux.RecordCountAux(), 1) << nome;
    EXPECT_EQ(aux.qryAux.AsString("REGISTRO"), nome);
  }
}

TEST_F(DataAuxTest, CaractereForaDoWin1252EhErroClaro) {
  // The first character, U+65E5, has no WIN1252 code, so the statement fails with that code point
  // named and inserts nothing.
  EXPECT_FALSE(aux.ExecutaAux("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES ('日本')"));
  EXPECT_NE(amb.Log().find("=Erro: Caractere sem representação em WIN1252: U+65E5;"), std::string::npos);
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM SISTEMA_REGISTRO"), "0");
}

TEST_F(DataAuxTest, TiposNulosDecimalEDataHoraComMilissegundos) {
  amb.Sql("CREATE TABLE TIPOS (ID INTEGER NOT NULL PRIMARY KEY, V NUMERIC(18,4), D TIMESTAMP, T TIME, "
          "DT DATE, F DOUBLE PRECISION, B BLOB SUB_TYPE TEXT, S SMALLINT, G BIGINT)");
  // 999 ms, so the millisecond part has to survive the round trip.
  auto quando = MontaDataHora(2024, 1, 31, 23, 59, 59, 999);
  ASSERT_TRUE(aux.ExecutaAux("INSERT INTO TIPOS VALUES (1, 12345678901234.5678, " + SqlDataHora(quando) + ", " +
                             SqlHora(quando) + ", " + SqlData(quando) + ", 0.1, 'blob ção', -3, 9007199254740993)"));
  ASSERT_TRUE(aux.ExecutaAux("INSERT INTO TIPOS (ID) VALUES (2)"));
  ASSERT_TRUE(aux.ConsultaAux("SELECT * FROM TIPOS ORDER BY ID"));
  const auto& v = aux.qryAux.Valor("V").valor();
  ASSERT_TRUE(std::holds_alternative<TDecimal>(v));
  // The unscaled digits and the scale: 123456789012345678 with 4 decimals is 12345678901234.5678,
  // held exactly.
  EXPECT_EQ(std::get<TDecimal>(v), (TDecimal{123456789012345678, 4}));
  EXPECT_EQ(aux.qryAux.AsDateTime("D"), quando);
  EXPECT_EQ(HoraTexto(aux.qryAux.AsDateTime("T")), "23:59:59.999");
  EXPECT_EQ(aux.qryAux.AsDateTime("DT"), MontaDataHora(2024, 1, 31));
  EXPECT_DOUBLE_EQ(aux.qryAux.AsFloat("F"), 0.1);
  EXPECT_EQ(aux.qryAux.AsString("B"), "blob ção");
  EXPECT_EQ(aux.qryAux.AsInteger("S"), -3);
  EXPECT_EQ(aux.qryAux.AsInteger("G"), 9007199254740993LL);
  aux.qryAux.Next();
  // Row 2 set only ID, so every other column reads as null.
  for (const char* c : {"V", "D", "T", "DT", "F", "B", "S", "G"}) EXPECT_TRUE(aux.qryAux.IsNull(c)) << c;
}

TEST_F(DataAuxTest, ConsultaAuxCasosDeBorda) {
  amb.inst.limpaLog();
  EXPECT_FALSE(aux.ConsultaAux("   "));
  // The blank text fails, and the first and last "ConsultaAux:" positions coincide, so it is
  // logged no more than once.
  EXPECT_EQ(amb.Log().find("ConsultaAux:"), amb.Log().rfind("ConsultaAux:"));
  // Prepared only: false, the caller sets parameters and opens it itself.
  EXPECT_FALSE(aux.ConsultaAux("SELECT COUNT(*) FROM CONFIG_PARAMETRO WHERE PARAMETRO = :NOME", false));
  aux.qryAux.ParamByName("NOME", TVariant("x"));
  aux.qryAux.Open();
  EXPECT_EQ(aux.qryAux.Valor(0).AsInteger(), 0);
  // Second query.
  EXPECT_TRUE(aux.ConsultaAux("SELECT 1 AS UM FROM RDB$DATABASE", true, 2));
  EXPECT_EQ(aux.qryAux2.AsInteger("UM"), 1);
  // A failing statement: "=Erro: ...;" and false, never an exception.
  EXPECT_FALSE(aux.ConsultaAux("SELECT * FROM TABELA_QUE_NAO_EXISTE"));
  EXPECT_NE(amb.Log().find("=Erro: Dynamic SQL Error"), std::string::npos);
}

TEST_F(DataAuxTest, ExecutaAuxLinhasAfetadasEConsultaEmUso) {
  amb.inst.limpaLog();
  EXPECT_TRUE(aux.ExecutaAux("UPDATE CONFIG_PARAMETRO SET VALOR = 'x' WHERE PARAMETRO = 'nenhum'", true, 2));
  auto log = amb.Log();
  // The statement is logged with its CRLF. A WHERE that matches nothing gives RowsAffected 0 and
  // still returns true.
  EXPECT_NE(log.find("UPDATE CONFIG_PARAMETRO SET VALOR = 'x' WHERE PARAMETRO = 'nenhum'\r\n"), std::string::npos);
  EXPECT_NE(log.find("-RowsAffected = 0;"), std::string::npos);
  // A nested use of the same query (from a pending event) is refused while the query is busy.
  bool aninhada = true;
  // The handler is expected to run while ExecutaAux below waits. Setting Tag to 1 marks qryAux
  // busy, so the nested ConsultaAux is refused, and Tag goes back to 0 afterwards.
  platform::DefineProcessadorMensagens([&] {
    aux.qryAux.Tag = 1;
    aninhada = aux.ConsultaAux("SELECT 1 FROM RDB$DATABASE");
    aux.qryAux.Tag = 0;
  });
  aux.ExecutaAux("DELETE FROM SISTEMA_REGISTRO");
  platform::DefineProcessadorMensagens(nullptr);
  EXPECT_FALSE(aninhada);
  EXPECT_NE(amb.Log().find("=Dataset(qryAux) em uso;"), std::string::npos);
}

TEST_F(DataAuxTest, ParametroCriaComPadraoELeDaTabela) {
  // A missing setting is created with the default as its value and its name as its description,
  // and the default comes back.
  EXPECT_EQ(aux.Parametro("TesteParam", TVariant(61)).AsInteger(), 61);
  EXPECT_EQ(amb.Valor("SELECT VALOR || '|' || DESCRICAO FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'TesteParam'"),
            "61|TesteParam");
  TVariant lido = aux.Parametro("TesteParam", TVariant(99));
  // Once stored, the value comes back as the stored text "61", and the default 99 is ignored.
  EXPECT_TRUE(lido.IsString());
  EXPECT_EQ(lido.AsString(), "61");
  // A null default is stored as an empty text, not as null.
  EXPECT_EQ(aux.Parametro("Nulo", TVariant()).AsString(), "");
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'Nulo' AND VALOR = ''"), "1");
  EXPECT_NE(amb.Log().find("-Parâmetro: TesteParam = 61;"), std::string::npos);
}

// The method form reads and stores the setting in CONFIG_PARAMETRO.
TEST_F(DataAuxTest, CaminhoExecWinRARUsaOParametroDoBanco) {
  const std::string alt = (amb.inst.raiz() / "local" / "rar").string(), rar = (amb.inst.raiz() / "bin" / "rar").string();
  // Only rar exists at first, so it is chosen and stored in BackupExecRAR.
  EXPECT_EQ(aux.CaminhoExecWinRAR({alt, rar}), rar);
  EXPECT_EQ(amb.Valor("SELECT VALOR FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'BackupExecRAR'"), rar);
  amb.inst.escreveArquivo(alt, "#!");
  // Once alt exists it wins, being first in the list, and it replaces the stored value.
  EXPECT_EQ(aux.CaminhoExecWinRAR({alt, rar}), alt);
  EXPECT_EQ(amb.Valor("SELECT VALOR FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'BackupExecRAR'"), alt);
}

TEST_F(DataAuxTest, GravaParametroLimitesEAtualizacaoNoLugar) {
  // Names of 64 characters pass and 65 fail; values of 100 pass and 101 fail.
  struct Caso { std::string nome, valor; bool ok; const char* msg; } casos[] = {
      {std::string(64, 'n'), "v", true, nullptr},
      {std::string(65, 'n'), "v", false, "=GravaParametro: Tamanho do nome do parâmetro maior que o permitido;"},
      {"Valor100", std::string(100, 'v'), true, nullptr},
      {"Valor101", std::string(101, 'v'), false, "=GravaParametro: Tamanho do valor do parâmetro maior que o permitido;"},
      {"Acentuado", std::string(50, 'c') + std::string(50, 'x'), true, nullptr},
  };
  for (const auto& c : casos) {
    amb.inst.limpaLog();
    EXPECT_EQ(aux.GravaParametro(c.nome, TVariant(c.valor)), c.ok) << c.nome;
    if (c.msg) {
      EXPECT_NE(amb.Log().find(c.msg), std::string::npos);
    }
  }
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'Valor101'"), "0");
  // The rejected value was never stored, so the default comes back.
  EXPECT_EQ(aux.Parametro("Valor101", TVariant("padrao")).AsString(), "padrao");

  ASSERT_TRUE(aux.GravaParametro("Atualiza", TVariant("1")));
  std::string id = amb.Valor("SELECT ID_PARAMETRO FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'Atualiza'");
  EXPECT_NE(id, "-1");
  amb.inst.limpaLog();
  // Saving again updates the same row: the ID is kept and only VALOR changes.
  ASSERT_TRUE(aux.GravaParametro("Atualiza", TVariant("2")));
  EXPECT_EQ(amb.Valor("SELECT ID_PARAMETRO || ':' || VALOR FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'Atualiza'"),
            id + ":2");
  auto log = amb.Log();
  EXPECT_NE(log.find("Registro(s) do Parametro gravado(s) com sucesso"), std::string::npos);
  EXPECT_NE(log.find(std::string(75, '-') + "\r\n"), std::string::npos);
}

TEST_F(DataAuxTest, RegistroMarcaEConsulta) {
  const std::string marca = "EXECATUALIZACAOARQUIVOS20240131";
  // With true, the mark is recorded on each call, and the result tells whether it was there
  // before: false, then true, giving two rows.
  EXPECT_FALSE(aux.Registro(marca, true));
  EXPECT_TRUE(aux.Registro(marca, true));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM SISTEMA_REGISTRO"), "2");
  // With false, the text is looked up as a pattern without inserting anything, so the count stays
  // 2.
  EXPECT_FALSE(aux.Registro("OUTRO%", false));
  EXPECT_TRUE(aux.Registro("EXECATUALIZACAO%", false));
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM SISTEMA_REGISTRO"), "2");
}

TEST_F(DataAuxTest, NovoIDLeEAvancaGerador) {
  int atual = aux.NovoID("GEN_ID_AGENDAMENTO", 0);
  // The second argument is the step: 0 reads the generator, and 1 advances it and returns the new
  // value.
  EXPECT_EQ(aux.NovoID("GEN_ID_AGENDAMENTO", 1), atual + 1);
  EXPECT_EQ(aux.NovoID("GEN_ID_AGENDAMENTO", 0), atual + 1);
  // A generator name carrying SQL throws instead of running.
  EXPECT_THROW(aux.NovoID("GEN_ID_X) FROM RDB$DATABASE; --", 1), std::exception);
}

TEST_F(DataAuxTest, ListaFromQueryDivideEm1400) {
  amb.Sql("CREATE TABLE NUMEROS (N INTEGER)");
  amb.Sql("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 1401) DO BEGIN "
          "INSERT INTO NUMEROS VALUES (:I); I = I + 1; END END");
  // Each IN group holds 1400 keys: 0 keys give an empty text, 1 and 1400 keys give one group, and
  // 1401 keys give two groups joined by OR.
  struct Caso { int limite; int listas; } casos[] = {{0, 0}, {1, 1}, {1400, 1}, {1401, 2}};
  for (const auto& c : casos) {
    ASSERT_TRUE(aux.ConsultaAux("SELECT N FROM NUMEROS WHERE N <= " + std::to_string(c.limite) + " ORDER BY N"));
    std::string lista = TDataAux::ListaFromQuery(aux.qryAux, "N");
    if (c.listas == 0) {
      EXPECT_EQ(lista, "");
      continue;
    }
    size_t ors = 0;
    for (size_t p = lista.find(") OR N IN ("); p != std::string::npos; p = lista.find(") OR N IN (", p + 1)) ++ors;
    EXPECT_EQ(static_cast<int>(ors) + 1, c.listas) << c.limite;
    EXPECT_EQ(lista.rfind("IN (1", 0), 0u);
    // The text starts with "IN (" and the first key, and ends with a space, ready to follow a
    // column name.
    EXPECT_EQ(lista.substr(lista.size() - 2), ") ");
    // The list is valid SQL and selects every key.
    ASSERT_TRUE(aux.ConsultaAux("SELECT COUNT(*) FROM NUMEROS WHERE N " + lista, true, 2));
    // Run as SQL, the list selects as many rows as there are keys, e.g. 1401 for two groups.
    EXPECT_EQ(aux.qryAux2.Valor(0).AsInteger(), c.limite);
  }
}

TEST_F(DataAuxTest, MensagemComDadosSubstituiCampos) {
  ASSERT_TRUE(aux.ConsultaAux(
      "SELECT CAST('Ana' AS VARCHAR(10)) AS NOME, CAST(NULL AS VARCHAR(5)) AS VAZIO, "
      "CAST(1.5 AS NUMERIC(18,2)) AS VALOR, TIMESTAMP '05.03.2024 10:30:00.250' AS QUANDO FROM RDB$DATABASE"));
  // Fields are replaced by their bracketed names. A null gives an empty text, NUMERIC(18,2) 1.5
  // gives "1,5", and the timestamp keeps its milliseconds; the unknown [OUTRO] and the lowercase
  // [nome] stay as written.
  EXPECT_EQ(aux.MensagemComDados("[NOME] [VAZIO]|[VALOR] [QUANDO] [OUTRO] [nome]", aux.qryAux),
            "Ana |1,5 05/03/2024 10:30:00.250 [OUTRO] [nome]");
}

// Time, money and number columns in pt-BR, whatever the process locale says.
TEST_F(DataAuxTest, MensagemComDadosHoraMoedaENumerosEmPtBr) {
  struct Caso {
    std::string expressao, esperado;
  };
  // NUMERIC and DECIMAL with scale 4 print as money, with at least two decimals and dot grouping.
  // Scales 2 and 3 print plain, with trailing zeros cut and no grouping. A time drops its
  // milliseconds, and null gives an empty text.
  const Caso casos[] = {
      {"TIME '08:05:09.120'", "08:05:09"},
      {"CAST(1234.5 AS NUMERIC(18,4))", "R$ 1.234,50"},
      {"CAST(1234567.1234 AS NUMERIC(18,4))", "R$ 1.234.567,1234"},
      {"CAST(0.1 AS DECIMAL(18,4))", "R$ 0,10"},
      {"CAST(-999.999 AS NUMERIC(18,4))", "R$ -999,999"},
      {"CAST(0 AS NUMERIC(18,4))", "R$ 0,00"},
      {"CAST(1234567.25 AS NUMERIC(15,2))", "1234567,25"},
      {"CAST(2.500 AS NUMERIC(15,3))", "2,5"},
      {"CAST(-0.125 AS NUMERIC(15,3))", "-0,125"},
      {"CAST(3 AS NUMERIC(15,2))", "3"},
      {"CAST(0.25 AS DOUBLE PRECISION)", "0,25"},
      {"DATE '07.09.2024'", "07/09/2024"},
      {"CAST(NULL AS NUMERIC(18,4))", ""},
  };
  // A global C++ locale with the opposite separators (and the C one, when the machine has it).
  struct Ingles : std::numpunct<char> {
    char do_decimal_point() const override { return '.'; }
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
  };
  // A global C++ locale with '.' for decimals and ',' for thousands, the opposite of pt-BR;
  // anterior keeps the previous one.
  const std::locale anterior = std::locale::global(std::locale(std::locale::classic(), new Ingles));
  const char* antigo = std::setlocale(LC_ALL, nullptr);
  // Copied because the text setlocale returned may be overwritten by the next call.
  const std::string restaura = antigo ? antigo : "C";
  // If the machine lacks this locale, the call fails and the C one stays in place.
  std::setlocale(LC_NUMERIC, "en_US.UTF-8");
  for (const auto& c : casos) {
    ASSERT_TRUE(aux.ConsultaAux("SELECT " + c.expressao + " AS X FROM RDB$DATABASE")) << c.expressao;
    EXPECT_EQ(aux.MensagemComDados("<[X]>", aux.qryAux), "<" + c.esperado + ">") << c.expressao;
  }
  // Both locales are restored so later tests run as before.
  std::setlocale(LC_ALL, restaura.c_str());
  std::locale::global(anterior);
}

TEST(ConfiguraConexao, CriaConfigQuandoAusenteEBancoPadraoExiste) {
  teste::Instalacao inst;
  // The databases are copied to the base folder but there is no Config.ini, so the first call
  // writes one with a [DADOS] section.
  teste::CopiaBancos(inst.base());
  TSQLConnection xCon("xCon");
  ConfiguraConexao(xCon, "DADOS");
  auto ini = teste::Instalacao::leArquivo(inst.app() / "Config.ini");
  EXPECT_NE(ini.find("[DADOS]"), std::string::npos);
  EXPECT_NE(ini.find("Database=" + (inst.base() / "DADOS.FDB").string()), std::string::npos);
  TSQLConnection xXml("xXml");
  ConfiguraConexao(xXml, "XML");
  EXPECT_EQ(teste::Instalacao::leArquivo(inst.app() / "Config.ini"), ini);
  EXPECT_EQ(xXml.Params.Get("User_Name"), "SYSDBA");
  // The default user and password fill the parameters, and the password never reaches the log.
  EXPECT_EQ(xXml.Params.Get("Password"), SenhaPadraoBanco());
  EXPECT_EQ(xCon.Params.Get("Database"), (inst.base() / "DADOS.FDB").string());
  // The embedded engine opens the default file.
  xCon.Open();
  EXPECT_TRUE(xCon.Connected());
  // Without an [XML] section, or with an empty one, the XML database is reached at its default.
  for (const std::string extra : {"", "[XML]\r\n"}) {
    SCOPED_TRACE(extra);
    inst.escreveArquivo(inst.app() / "Config.ini", ini + extra);
    TSQLConnection xml("xXml");
    ConfiguraConexao(xml, "XML");
    EXPECT_EQ(xml.Params.Get("Database"), (inst.base() / "XML.FDB").string());
    xml.Open();
    EXPECT_TRUE(xml.Connected());
    xml.Close();
  }
  auto log = inst.textoLog();
  EXPECT_NE(log.find("-Registra: Arquivo de configuração = " + (inst.app() / "Config.ini").string() + ";"),
            std::string::npos);
  EXPECT_EQ(log.find(SenhaPadraoBanco()), std::string::npos);
}

TEST(ConfiguraConexao, SemConfigESemBancoNaoCriaNada) {
  teste::Instalacao inst;
  TFDConnection con("FConDADOS");
  ConfiguraConexao(con, "DADOS");
  EXPECT_FALSE(std::filesystem::exists(inst.app() / "Config.ini"));
  // DriverID is the first parameter, and the character set is WIN1252.
  EXPECT_EQ(con.Params.Itens().front().first, "DriverID");
  EXPECT_EQ(con.Params.Get("CharacterSet"), "WIN1252");
  EXPECT_THROW(con.Open(), std::exception);
}

TEST(ConfiguraConexao, PortaSoNoSegundoCaminhoEOutrasChavesNoPrimeiro) {
  teste::Instalacao inst;
  // A section and keys in lower case are still found.
  inst.escreveArquivo(inst.app() / "Config.ini",
                      "[dados]\r\ndatabase=srv:/dados/DADOS.FDB\r\nPort=3051\r\nRoleName=R1\r\n");
  TSQLConnection sql("xCon");
  TFDConnection fd("FConDADOS");
  ConfiguraConexao(sql, "DADOS");
  ConfiguraConexao(fd, "DADOS");
  EXPECT_EQ(sql.Params.Get("Database"), "srv:/dados/DADOS.FDB");
  EXPECT_EQ(sql.Params.Get("RoleName"), "R1");
  // Both kinds of connection get Port, but only TSQLConnection gets RoleName, and it gets no
  // ServerCharSet.
  EXPECT_EQ(sql.Params.Get("Port"), "3051");
  EXPECT_EQ(sql.Params.Get("User_Name"), "SYSDBA");
  EXPECT_EQ(sql.Params.Get("Password"), SenhaPadraoBanco());
  EXPECT_FALSE(sql.Params.Has("ServerCharSet"));
  EXPECT_EQ(fd.Params.Get("Port"), "3051");
  EXPECT_FALSE(fd.Params.Has("RoleName"));
  EXPECT_EQ(fd.Params.Get("CharacterSet"), "WIN1252");
  EXPECT_NE(inst.textoLog().find("-Carrega: Arquivo de configuração = "), std::string::npos);
}

TEST(Conexao, ServidorPerdidoFalhaLimpoEReconecta) {
  if (!teste::ModoServidor()) GTEST_SKIP() << "needs a Firebird server";
  AmbienteDados amb;
  amb.Conecta();
  TDataAux aux;
  ASSERT_TRUE(aux.PreparaModulo(amb.Conexoes(), 1));
  // Kill our own attachment from another connection, as a server restart would.
  std::string meu = [&] {
    aux.ConsultaAux("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    return aux.qryAux.Valor(0).AsString();
  }();
  // Deleting its row in MON$ATTACHMENTS ends that attachment from the server side.
  amb.Sql("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + meu);
  EXPECT_FALSE(aux.ConsultaAux("SELECT 1 FROM RDB$DATABASE"));
  // The failed query leaves the connection marked closed, so reopening it is enough.
  EXPECT_FALSE(amb.xCon.Connected());
  amb.xCon.Open();
  EXPECT_TRUE(aux.ConsultaAux("SELECT 1 FROM RDB$DATABASE"));
}

}  // namespace
}  // namespace tolvik
