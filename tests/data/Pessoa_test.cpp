/*
 * Checks TDataAux's lookups of people, phones, e-mails, operations, sales orders, permissions and
 * stock against a test database that the fixture fills before it connects. Each test reads through
 * aux and compares the typed records it returns. Where the number of statements matters, a test
 * clears the environment's log first and then counts the "ConsultaAux:" lines that aux writes
 * there. Tests that need more rows insert them through amb.Sql after setup, and aux reads them on
 * its next query.
 */
#include <gtest/gtest.h>

#include "data/DataAux.h"
#include "data/Pessoa.h"
#include "support/AmbienteDados.h"

namespace tolvik {
namespace {

using teste::AmbienteDados;

// Persons 1 (the company) and 5 with address, phones and e-mails; operations 10 (person 5, with
// totals and a sales order) and 11 (unregistered participant, no totals).
class PessoaTest : public ::testing::Test {
 protected:
  // Rows are inserted before Conecta and PreparaModulo, so the preparation already finds person 1
  // for the company. A failed preparation ends the test at this ASSERT.
  void SetUp() override {
    // Operation 10 links nature 2, emitter 1, participant and user 5 and equipment 3. Operation
    // 12's participant has an 8-digit phone with no area code, and a later test expects that phone
    // to give no entry.
    for (const char* sql : {
             "INSERT INTO PAISES (CPAIS, XPAIS) VALUES (1058, 'Brasil')",
             "INSERT INTO CIDADES (CMUN, XMUN, CUF, UF) VALUES (5300108, 'Brasília', 53, 'DF')",
             "INSERT INTO CIDADES (CMUN, XMUN, CUF, UF) VALUES (5300109, 'Outra', 53, 'DF')",
             "INSERT INTO PESSOAS (ID_PESSOA, XNOME, XFANT, CNPJCPF, IE, PRODUTORRURAL) "
             "VALUES (1, 'Empresa Ltda', 'Empresa', '11222333000181', 'ISENTO', 0)",
             "INSERT INTO PESSOAS (ID_PESSOA, XNOME, XFANT, CNPJCPF, IE, PRODUTORRURAL, XLGR, NRO, XCPL, XBAIRRO, "
             "CMUN, CPAIS) VALUES (5, 'Comércio D''Ávila', 'D''Ávila', '12345678000199', '0734', 1, 'Quadra 1', "
             "'10', 'Sala 2', 'Asa Sul', 5300108, 1058)",
             "INSERT INTO EMITENTES (ID_PESSOA, REGIME, ATIVO) VALUES (5, 3, NULL)",
             "INSERT INTO CLIENTES (ID_PESSOA, ATIVO) VALUES (5, 0)",
             "INSERT INTO USUARIOS (ID_PESSOA, LOGIN, FIRST_ACCESS) VALUES (5, 'avila', TIMESTAMP '2024-03-01 "
             "08:00:00')",
             "INSERT INTO PESSOA_EMAILS (ID_PESEMAIL, ID_PESSOA, EMAIL, REFERENCIA) "
             "VALUES (1, 5, 'a@x.com.br', 'Financeiro')",
             "INSERT INTO PESSOA_EMAILS (ID_PESEMAIL, ID_PESSOA, EMAIL, REFERENCIA) VALUES (2, 5, 'b@x.com.br', '')",
             "INSERT INTO PESSOA_FONES (ID_PESFONE, ID_PESSOA, NUMERO, REFERENCIA, TIPOF, FUNCAO, ORDEM) "
             "VALUES (21, 5, '(61) 9 8765-4321', 'Celular', 1, '002;003', 2)",
             "INSERT INTO PESSOA_FONES (ID_PESFONE, ID_PESSOA, NUMERO, REFERENCIA, TIPOF, FUNCAO, ORDEM) "
             "VALUES (22, 5, '3344-5566', 'Fixo', 0, '000', 1)",
             "INSERT INTO PESSOA_FONES (ID_PESFONE, ID_PESSOA, NUMERO, REFERENCIA, TIPOF, FUNCAO, ORDEM) "
             "VALUES (23, 5, '11 4004-0000', 'Zap', 3, '003', 3)",
             "INSERT INTO FISCAL_NATUREZAS (ID_NATUREZA, TP_OPERACAO, DESCRICAO, CFOPD, ESTOQUE, FINANCEIRO, ATIVO) "
             "VALUES (2, 1, 'Venda', '5102', 1, 0, 1)",
             "INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP, SERVIDOR, PC_NOME, PC_CODIGO, PC_IPV4) "
             "VALUES (3, 0, 'CAIXA', '00AB00CD', '10.0.0.3')",
             "INSERT INTO OPERACAO (ID_OPERACAO, NUMERO, DATAHORA, ID_NATUREZA, ID_EMITENTE, ID_PARTICIPANTE, "
             "ID_USUARIO, ID_EQUIPAMENTO) VALUES (10, 77, TIMESTAMP '2024-05-02 14:30:00', 2, 1, 5, 5, 3)",
             "INSERT INTO OPERACAO_TOTAL (ID_OPERACAO, V_MERCADORIA, V_FRETE, V_DESCACRE, V_OPERACAO) "
             "VALUES (10, 100.5, 10, -0.5, 110)",
             "INSERT INTO PEDIDO_DE_VENDA (ID_PEDIDO, ID_OPERACAO, NUMERO, DH_ABERTURA) "
             "VALUES (40, 10, 900, TIMESTAMP '2024-05-01 09:15:00')",
             "INSERT INTO OPERACAO (ID_OPERACAO, NUMERO, ID_EMITENTE) VALUES (11, 78, 1)",
             "INSERT INTO OPERACAO_PARTICIPANTE (ID_OPERACAO, XNOME, FONE) VALUES (11, 'Avulso', '(11) 98888-7777')",
             "INSERT INTO OPERACAO (ID_OPERACAO, NUMERO, ID_EMITENTE) VALUES (12, 79, 1)",
             "INSERT INTO OPERACAO_PARTICIPANTE (ID_OPERACAO, XNOME, FONE) VALUES (12, 'Curto', '8888-7777')",
         })
      amb.Sql(sql);
    // Connects only after all fixture rows exist, so nothing aux reads during preparation is
    // missing.
    amb.Conecta();
    // Argument 1 is the company's person id; the first test expects Empresa() to be person 1 and
    // Usuario() to be still empty.
    ASSERT_TRUE(aux.PreparaModulo(amb.Conexoes(), 1));
  }
  // Reduces a phone list to its IdPesFone values in list order, so one vector comparison checks
  // both the filtering and the ORDEM ordering.
  std::vector<int> Ids(const TPesFones& f) {
    std::vector<int> r;
    for (const auto& x : f) r.push_back(x.IdPesFone);
    return r;
  }
  // Owns the test database, runs the raw inserts and holds the log that tests search.
  AmbienteDados amb;
  // The object under test; it queries through the connections amb hands to PreparaModulo.
  TDataAux aux;
};

TEST_F(PessoaTest, PessoaCompletaComEnderecoFonesEmailsEPapeis) {
  // PreparaModulo keeps the company.
  EXPECT_EQ(aux.Empresa().Identificador, 1);
  EXPECT_EQ(aux.Empresa().Nome, "Empresa Ltda");
  EXPECT_EQ(aux.Usuario().Identificador, 0);

  TPessoa p = aux.PessoaFromId(5);
  EXPECT_EQ(p.Identificador, 5);
  EXPECT_EQ(p.Nome, "Comércio D'Ávila");
  EXPECT_EQ(p.Fantasia, "D'Ávila");
  EXPECT_EQ(p.CNPJCPF, "12345678000199");
  EXPECT_EQ(p.IE, "0734");
  EXPECT_EQ(p.ProdutorRural, 1);

  ASSERT_EQ(p.Enderecos.size(), 1u);
  const TEndereco& e = p.Enderecos[0];
  // The address columns live on the PESSOAS row itself, so the address has no id of its own and
  // reads as 0.
  EXPECT_EQ(e.IdEndereco, 0);
  EXPECT_EQ(e.IdPessoa, 5);
  EXPECT_EQ(e.Logradouro, "Quadra 1");
  EXPECT_EQ(e.Numero, "10");
  EXPECT_EQ(e.Complemento, "Sala 2");
  EXPECT_EQ(e.Bairro, "Asa Sul");
  EXPECT_EQ(e.Municipio.IdMunicipio, 5300108);
  EXPECT_EQ(e.Municipio.Municipio, "Brasília");
  // State id and UF come from the CIDADES row (CUF 53, UF 'DF'), and UF is expected both in Estado
  // and in UF.
  EXPECT_EQ(e.Municipio.Estado.IdEstado, 53);
  EXPECT_EQ(e.Municipio.Estado.Estado, "DF");
  EXPECT_EQ(e.Municipio.Estado.UF, "DF");
  EXPECT_EQ(e.Pais.IdPais, 1058);
  EXPECT_EQ(e.Pais.Pais, "Brasil");

  // Phones in ORDEM, every one normalised as a WhatsApp number with the defaults 55 / 61.
  ASSERT_EQ(Ids(p.Telefones), (std::vector<int>{22, 21, 23}));
  // NumeroOrigem keeps the stored text as typed, punctuation included.
  EXPECT_EQ(p.Telefones[1].NumeroOrigem, "(61) 9 8765-4321");
  // '(61) 9 8765-4321' gives 556187654321: country code 55 is prepended, area code 61 is kept, and
  // the 9 that follows the area code is dropped.
  EXPECT_EQ(p.Telefones[1].Numero, "556187654321");
  // For these WhatsApp numbers the mask holds the same digits as Numero.
  EXPECT_EQ(p.Telefones[1].NumeroMascara, "556187654321");
  EXPECT_EQ(p.Telefones[1].Descricao, "Celular");
  EXPECT_EQ(p.Telefones[1].IdPessoa, 5);
  // '3344-5566' has no area code, so both defaults are added: 55 + 61 + 33445566.
  EXPECT_EQ(p.Telefones[0].Numero, "556133445566");
  // '11 4004-0000' keeps its own area code 11 instead of the default 61.
  EXPECT_EQ(p.Telefones[2].Numero, "551140040000");

  ASSERT_EQ(p.Emails.size(), 2u);
  EXPECT_EQ(p.Emails[0].IdPesEmail, 1);
  EXPECT_EQ(p.Emails[0].Endereco, "a@x.com.br");
  EXPECT_EQ(p.Emails[0].Descricao, "Financeiro");
  // Person 5 has two e-mails and the expected one is row 1's. Person 1 has none and gets an empty
  // string.
  EXPECT_EQ(aux.EmailFromPessoa(5), "a@x.com.br");
  EXPECT_EQ(aux.EmailFromPessoa(1), "");

  EXPECT_EQ(p.Emitente.Identificador, 5);
  EXPECT_EQ(p.Emitente.Regime, 3);
  EXPECT_EQ(p.Emitente.Inativo, 0);  // ATIVO null
  EXPECT_EQ(p.Cliente.Identificador, 5);
  EXPECT_EQ(p.Cliente.Inativo, 1);  // ATIVO 0
  EXPECT_EQ(p.Usuario.Login, "avila");
  EXPECT_EQ(p.Usuario.PrimeiroAcesso, MontaDataHora(2024, 3, 1, 8));
  // USUARIOS had no last-access value inserted, so UltimoAcesso stays empty.
  EXPECT_TRUE(DataHoraVazia(p.Usuario.UltimoAcesso));
}

TEST_F(PessoaTest, PessoaInexistenteEZeroDaoRegistroVazioComUmaConsulta) {
  amb.inst.limpaLog();
  // Id 0 gives an empty record with no addresses, phones or e-mails.
  TPessoa p = aux.PessoaFromId(0);
  EXPECT_EQ(p.Identificador, 0);
  EXPECT_TRUE(p.Nome.empty());
  EXPECT_TRUE(p.Enderecos.empty() && p.Telefones.empty() && p.Emails.empty());
  const std::string log = amb.Log();
  EXPECT_NE(log.find("ConsultaAux:"), std::string::npos);
  // find and rfind return the same position only when the marker occurs once, so exactly one
  // statement ran for id 0.
  EXPECT_EQ(log.find("ConsultaAux:"), log.rfind("ConsultaAux:"));
  // An id with no PESSOAS row also gives an empty person.
  EXPECT_EQ(aux.PessoaFromId(999).Identificador, 0);
}

TEST_F(PessoaTest, EmitenteAtivoNuloZeroEUm) {
  struct Caso {
    const char* ativo;
    int inativo;
  } casos[] = {{"NULL", 0}, {"0", 1}, {"1", 0}, {"2", 0}};
  // Ids start at 101 so the new emitters never clash with persons 1 and 5 of the fixture.
  int id = 100;
  // Only ATIVO = 0 is expected to mark the emitter inactive; NULL, 1 and 2 all read as active.
  for (const auto& c : casos) {
    ++id;
    amb.Sql("INSERT INTO EMITENTES (ID_PESSOA, REGIME, ATIVO) VALUES (" + std::to_string(id) + ", 1, " + c.ativo +
            ")");
    EXPECT_EQ(aux.PesEmitenteFromId(id).Inativo, c.inativo) << c.ativo;
  }
  // With no EMITENTES row the result is an empty emitter with id 0.
  EXPECT_EQ(aux.PesEmitenteFromId(555).Identificador, 0);
}

TEST_F(PessoaTest, FonesFiltradosPorTipo) {
  amb.inst.limpaLog();
  // Celular and Whatsapp appear as TIPOF 1 and 3 in the statement checked below. Phone 22 (TIPOF
  // 0) drops out, and ORDEM keeps 21 before 23.
  TPesFones f = aux.FonesFromPessoa(5, TFoneTipoOptions{fontipCelular, fontipWhatsapp});
  EXPECT_EQ(Ids(f), (std::vector<int>{21, 23}));
  const std::string log = amb.Log();
  // The expected statement puts a (TIPOF = -1) term ahead of one term per requested type, all ORed
  // inside one group and ANDed with the person.
  EXPECT_NE(log.find("-FConsultaSQL = SELECT * FROM PESSOA_FONES WHERE (ID_PESFONE IS NOT NULL) AND (ID_PESSOA = 5) "
                     "AND ( (TIPOF = -1) OR (TIPOF = 1) OR (TIPOF = 3) ) ORDER BY ORDEM; ;"),
            std::string::npos);
  for (const char* linha : {"DataAux.FonesFromPessoa:", "-FIdPessoa = 5;", "-Verifica parâmetro(s);",
                            "-Executa: Pesquisa relação de telefone(s);", "-Prepara: Resultado;",
                            "DataAux.FonesFromPessoa;"})
    EXPECT_NE(log.find(linha), std::string::npos) << linha;

  amb.inst.limpaLog();
  // Person 0 returns an empty list without running any statement.
  EXPECT_TRUE(aux.FonesFromPessoa(0).empty());
  EXPECT_EQ(amb.Log().find("ConsultaAux:"), std::string::npos);
}

TEST_F(PessoaTest, FonesFiltradosPorFuncao) {
  const TFoneFuncaoOptions funcoes{fonfunWhatsapp, fonfunWhatsappSuporte};
  // With OR a phone needs either function, which keeps 21 and 23. With AND only phone 21
  // qualifies, because its FUNCAO lists two codes.
  EXPECT_EQ(Ids(aux.FonesFromPessoa(5, funcoes, "OR")), (std::vector<int>{21, 23}));
  EXPECT_EQ(Ids(aux.FonesFromPessoa(5, funcoes, "AND")), (std::vector<int>{21}));
  // An empty function set filters nothing and keeps the ORDEM order 22, 21, 23.
  EXPECT_EQ(Ids(aux.FonesFromPessoa(5, TFoneFuncaoOptions{}, "OR")), (std::vector<int>{22, 21, 23}));

  amb.inst.limpaLog();
  aux.FonesFromPessoa(5, TFoneFuncaoOptions{fonfunNenhum, fonfunWhatsappSuporte}, "OR");
  // Each function becomes a FUNCAO LIKE '%code%' term, so a code matches anywhere in the
  // ';'-separated list; the terms are joined by the connective.
  EXPECT_NE(amb.Log().find("AND (ID_PESSOA = 5) AND ( (FUNCAO LIKE '%000%')  OR (FUNCAO LIKE '%003%') ) "
                           "ORDER BY ORDEM; ;"),
            std::string::npos);
  EXPECT_NE(amb.Log().find("-Prepara: Parâmetro(s) em string;"), std::string::npos);

  // The connective never carries anything but OR / AND into the statement.
  amb.inst.limpaLog();
  // A connective other than OR or AND gives an empty list, and the log shows no statement ran.
  EXPECT_TRUE(aux.FonesFromPessoa(5, funcoes, "OR 1=1) OR (").empty());
  EXPECT_EQ(amb.Log().find("ConsultaAux:"), std::string::npos);
}

TEST_F(PessoaTest, FonesDaOperacaoPessoaCadastradaOuParticipanteAvulso) {
  // Operation 10 has registered participant 5, so its phones are that person's, in ORDEM.
  EXPECT_EQ(Ids(aux.FonesFromOperacaoPessoa(10)), (std::vector<int>{22, 21, 23}));
  // The function filter applies to the registered person's phones just as in FonesFromPessoa.
  EXPECT_EQ(Ids(aux.FonesFromOperacaoPessoa(10, TFoneFuncaoOptions{fonfunWhatsappSuporte}, "OR")),
            (std::vector<int>{21, 23}));

  amb.inst.limpaLog();
  // Operation 11 has no registered participant, so its single phone is built from
  // OPERACAO_PARTICIPANTE.FONE with zero ids and no description.
  TPesFones f = aux.FonesFromOperacaoPessoa(11);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].IdPesFone, 0);
  EXPECT_EQ(f[0].IdPessoa, 0);
  EXPECT_EQ(f[0].NumeroOrigem, "(11) 98888-7777");
  // '(11) 98888-7777' gives 551188887777: 55 is prepended, area code 11 is kept, and the 9 after
  // it is dropped.
  EXPECT_EQ(f[0].Numero, "551188887777");
  EXPECT_TRUE(f[0].Descricao.empty());
  for (const char* linha : {"DataAux.FonesFromOperacaoPessoa:", "-FIdOperacao = 11;", "-Verifica: Parâmetro(s);",
                            "-Verifica: Fones pessoa cadastrada;", "-Verifica: Fones pessoa não cadastrada;",
                            "DataAux.FonesFromOperacaoPessoa;"})
    EXPECT_NE(amb.Log().find(linha), std::string::npos) << linha;

  EXPECT_TRUE(aux.FonesFromOperacaoPessoa(12).empty());  // 8 digits only
  EXPECT_TRUE(aux.FonesFromOperacaoPessoa(0).empty());
  // Zero and unknown operations both give empty lists.
  EXPECT_TRUE(aux.FonesFromOperacaoPessoa(999).empty());
}

TEST_F(PessoaTest, BuscasPorDocumentoENomeComAspas) {
  // RazaoFromCNPJ finds person 5 from the punctuated document, while IdPessoaFromCNPJCPF below
  // needs the digits exactly as stored.
  EXPECT_EQ(aux.RazaoFromCNPJ("12.345.678/0001-99"), "Comércio D'Ávila");
  EXPECT_EQ(aux.IdPessoaFromCNPJCPF("12.345.678/0001-99"), 0);  // searched with its punctuation
  EXPECT_EQ(aux.IdPessoaFromCNPJCPF("12345678000199"), 5);
  EXPECT_EQ(aux.RazaoFromId(5), "Comércio D'Ávila");
  EXPECT_EQ(aux.RazaoFromId(6), "");
  // Inputs with quotes must match nothing in any of the three lookups. The PESSOAS count still
  // being 2 afterwards shows that no statement changed the table.
  for (const char* hostil : {"' OR '1'='1", "x'; DELETE FROM PESSOAS; --", "'"}) {
    EXPECT_EQ(aux.IdPessoaFromCNPJCPF(hostil), 0) << hostil;
    EXPECT_EQ(aux.ArquivoFromNome(hostil).Nome, "") << hostil;
    EXPECT_EQ(aux.PesqFieldNameFromGridName(hostil, 5), "") << hostil;
  }
  // Persons 1 and 5 are the only rows, as inserted by the fixture.
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM PESSOAS"), "2");

  // The stored grid name contains a quote, and the lookup must match it exactly.
  amb.Sql("INSERT INTO USUARIO_PESQUISA (ID_PESSOA, GRID_NAME, PESQ_FIELD) VALUES (5, 'grd''Clientes', 'XNOME')");
  EXPECT_EQ(aux.PesqFieldNameFromGridName("grd'Clientes", 5), "XNOME");
  // The same grid name for another person finds nothing, because the lookup is per person.
  EXPECT_EQ(aux.PesqFieldNameFromGridName("grd'Clientes", 1), "");

  amb.Sql("INSERT INTO SISTEMA_ARQUIVOS (ARQUIVO, DIRETORIO, VERSAO, DATAHORA) VALUES ('O''Neil.exe', 'C:\\X', "
          "'1.2.0.3', TIMESTAMP '2024-01-02 03:04:05.006')");
  // This row has no DIRETORIO and no DATAHORA.
  amb.Sql("INSERT INTO SISTEMA_ARQUIVOS (ARQUIVO, VERSAO) VALUES ('vBrn.exe', '1.0.0.1')");
  TArquivo a = aux.ArquivoFromNome("O'Neil.exe");
  EXPECT_EQ(a.Nome, "O'Neil.exe");
  EXPECT_EQ(a.Caminho, "C:\\X");
  EXPECT_EQ(a.Versao, "1.2.0.3");
  EXPECT_EQ(a.DataHora, MontaDataHora(2024, 1, 2, 3, 4, 5, 6));
  // Read before the lookup, so a DataHora taken from the clock is at least this value.
  const TDateTime antes = Agora();
  a = aux.ArquivoFromNome("vBrn.exe");
  EXPECT_GE(a.DataHora, antes);  // no DATAHORA: the current time
}

TEST_F(PessoaTest, IdentificadoresDaOperacao) {
  EXPECT_EQ(aux.IdEmpresaFromOperacao(10), 1);
  EXPECT_EQ(aux.IdUsuarioFromOperacao(10), 5);
  EXPECT_EQ(aux.IdVendedorFromOperacao(10), 5);
  EXPECT_EQ(aux.IdPessoaFromOperacao(10), 5);
  EXPECT_EQ(aux.IdPessoaFromOperacao(11), 0);  // null participant
  amb.inst.limpaLog();
  // Zero and negative ids return 0 without running a statement.
  EXPECT_EQ(aux.IdEmpresaFromOperacao(0), 0);
  EXPECT_EQ(aux.IdEmpresaFromOperacao(-3), 0);
  EXPECT_EQ(amb.Log().find("ConsultaAux:"), std::string::npos);
}

TEST_F(PessoaTest, OperacaoComPedidoTotaisENatureza) {
  TOperacao o = aux.OperacaoFromId(10, 0);
  EXPECT_EQ(o.IdOperacao, 10);
  EXPECT_EQ(o.Numero, 77);
  EXPECT_EQ(o.Data, MontaDataHora(2024, 5, 2, 14, 30));
  // Data and Hora both hold the full DATAHORA timestamp, not separate date and time parts.
  EXPECT_EQ(o.Hora, MontaDataHora(2024, 5, 2, 14, 30));
  EXPECT_EQ(o.Natureza.IdNatureza, 2);
  EXPECT_EQ(o.Natureza.Descricao, "Venda");
  EXPECT_EQ(o.Natureza.CFOPD, "5102");
  EXPECT_TRUE(o.Natureza.Estoque);
  EXPECT_FALSE(o.Natureza.Financeiro);
  EXPECT_TRUE(o.Natureza.Ativa);
  EXPECT_EQ(o.Emitente.Nome, "Empresa Ltda");
  EXPECT_EQ(o.Pessoa.Identificador, 5);
  EXPECT_EQ(o.Pessoa.Telefones.size(), 3u);
  EXPECT_EQ(o.Usuario.Usuario.Login, "avila");
  EXPECT_EQ(o.Equipamento.IdEquipamento, 3);
  // Volume is read from PC_CODIGO.
  EXPECT_EQ(o.Equipamento.Volume, "00AB00CD");
  EXPECT_DOUBLE_EQ(o.VlrMercadorias, 100.5);
  // No services column was inserted, so VlrServicos is 0.
  EXPECT_DOUBLE_EQ(o.VlrServicos, 0);
  EXPECT_DOUBLE_EQ(o.VlrFrete, 10);
  EXPECT_DOUBLE_EQ(o.VlrDescAcre, -0.5);
  // The stored values agree: 100.5 + 10 - 0.5 = 110.
  EXPECT_DOUBLE_EQ(o.VlrOperacao, 110);
  // The sales order is found through the operation.
  EXPECT_EQ(o.PedidoVenda.IdPedido, 40);
  EXPECT_EQ(o.PedidoVenda.Numero, 900);
  EXPECT_EQ(o.PedidoVenda.Data, MontaDataHora(2024, 5, 1, 9, 15));

  // No OPERACAO_TOTAL row: zero values and no sales order.
  o = aux.OperacaoFromId(11, 40);
  EXPECT_EQ(o.IdOperacao, 11);
  EXPECT_DOUBLE_EQ(o.VlrOperacao, 0);
  EXPECT_EQ(o.PedidoVenda.IdPedido, 0);
  EXPECT_EQ(o.Pessoa.Identificador, 0);

  amb.inst.limpaLog();
  // Id 0 is rejected with its own log line before any lookup.
  EXPECT_EQ(aux.OperacaoFromId(0, 0).IdOperacao, 0);
  EXPECT_NE(amb.Log().find("-Identificador da operação não pode ser 0(Zero);"), std::string::npos);
  // An id with no row logs a not-found message carrying the id.
  EXPECT_EQ(aux.OperacaoFromId(55, 0).IdOperacao, 0);
  EXPECT_NE(amb.Log().find("-Operação não encontrada. Id. da operação = 55;"), std::string::npos);

  amb.inst.limpaLog();
  // Zero and unknown nature ids each give an empty nature and write their own distinct message.
  EXPECT_EQ(aux.NaturezaFromId(0).IdNatureza, 0);
  EXPECT_EQ(aux.NaturezaFromId(8).IdNatureza, 0);
  EXPECT_NE(amb.Log().find("-Identificador da natureza inválido;"), std::string::npos);
  EXPECT_NE(amb.Log().find("-Natureza de operação não encontrada;"), std::string::npos);
}

TEST_F(PessoaTest, PedidoDeVendaPorIdOuPorOperacao) {
  // Looked up by order id alone, order 40 reports its operation 10.
  EXPECT_EQ(aux.PedVendaFromId(40, 0).IdOperacao, 10);
  EXPECT_EQ(aux.PedVendaFromId(0, 10).IdPedido, 40);
  EXPECT_EQ(aux.PedVendaFromId(41, 10).IdPedido, 40);  // order id not found: falls back to the operation
  amb.inst.limpaLog();
  EXPECT_EQ(aux.PedVendaFromId(0, 0).IdPedido, 0);
  EXPECT_NE(amb.Log().find("-Identificadores não podem ser igual à 0(Zero);"), std::string::npos);
  // Neither order 41 nor an order of operation 11 exists, so the result is empty and the log line
  // names both ids.
  EXPECT_EQ(aux.PedVendaFromId(41, 11).IdPedido, 0);
  EXPECT_NE(amb.Log().find("-Pedido de venda não encontrado. Id. do pedido = 41, Id. da operação = 11;"),
            std::string::npos);
}

TEST_F(PessoaTest, PermissoesVerificadaEConcedida) {
  amb.Sql("INSERT INTO USUARIO_PERMISSAO_VERIFICADA (ID_PERMVERIF, ID_PERMISSAO, ID_USUARIO, ID_EQUIPAMENTO, "
          "DATAHORA, ID_OPERACAO, ID_OPERITEM) VALUES (1, 30, 5, 3, TIMESTAMP '2024-05-02 15:00:00', 10, 2)");
  amb.Sql("INSERT INTO USUARIO_PERMISSOES_CONCEDIDAS (ID_PERMCONCED, ID_PERMISSAO, ID_PESSOA, ID_LOGIN, "
          "ID_EQUIPAMENTO, DATAHORA, ADICIONADA, ID_OPERACAO, ID_OPERITEM) VALUES (2, 31, 5, 1, 3, NULL, 1, 10, 4)");
  TPermissaoVerif v = aux.PermissaoVerificadaFromId(1);
  EXPECT_EQ(v.IdPermVerif, 1);
  EXPECT_EQ(v.IdPermissao, 30);
  // The verification row names no emitter, yet Emitente is expected to be person 1, the company
  // prepared for the module.
  EXPECT_EQ(v.Emitente.Identificador, 1);
  EXPECT_EQ(v.Usuario.Identificador, 5);
  EXPECT_EQ(v.Equipamento.Nome, "CAIXA");
  EXPECT_EQ(v.DataHora, MontaDataHora(2024, 5, 2, 15));
  EXPECT_EQ(v.Operacao.IdOperacao, 10);
  EXPECT_EQ(v.IdOperItem, 2);

  TPermissaoConced c = aux.PermissaoConcedidaFromId(2);
  EXPECT_EQ(c.IdPermConced, 2);
  EXPECT_EQ(c.IdPermissao, 31);
  EXPECT_EQ(c.Usuario.Identificador, 5);
  EXPECT_EQ(c.Login.Identificador, 1);
  EXPECT_EQ(c.Adicionada, 1);
  // The operation is loaded in depth, down to operation 10's sales order 40.
  EXPECT_EQ(c.Operacao.PedidoVenda.IdPedido, 40);
  EXPECT_EQ(c.IdOperItem, 4);

  amb.inst.limpaLog();
  // Zero and negative ids give empty records without a statement.
  EXPECT_EQ(aux.PermissaoVerificadaFromId(0).IdPermVerif, 0);
  EXPECT_EQ(aux.PermissaoConcedidaFromId(-1).IdPermConced, 0);
  EXPECT_EQ(amb.Log().find("ConsultaAux:"), std::string::npos);
}

TEST_F(PessoaTest, EstoqueDaConsultaDoChamador) {
  // The caller's own SELECT goes into qryAux2 (last argument 2). EstoqueFromQuery then reads that
  // open query rather than running one of its own.
  ASSERT_TRUE(aux.ConsultaAux(
      "SELECT 7 AS ID_PRODUTO, CAST('Café' AS VARCHAR(20)) AS PRODUTO, 'KG' AS UN, 10.5 AS PRC_CUSTO, 19.9 AS PRC_VENDA, "
      "12 AS QTD_ESTOQUE, 11 AS QTD_DISPONIVEL, TIMESTAMP '2023-01-01 00:00:00' AS CADASTRO FROM RDB$DATABASE "
      "UNION ALL SELECT 8, 'Açúcar', 'UN', 1, 2, 0, 0, NULL FROM RDB$DATABASE",
      true, 2));
  TEstoque e = aux.EstoqueFromQuery(aux.qryAux2);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].IdProduto, 7);
  EXPECT_EQ(e[0].Nome, "Café");
  EXPECT_EQ(e[0].Un, "KG");
  EXPECT_DOUBLE_EQ(e[0].VlrCusto, 10.5);
  EXPECT_DOUBLE_EQ(e[0].VlrPreco, 19.9);
  EXPECT_DOUBLE_EQ(e[0].QtdEstoque, 12);
  EXPECT_DOUBLE_EQ(e[0].QtdDisponivel, 11);
  EXPECT_EQ(e[0].Registro, MontaDataHora(2023, 1, 1));
  EXPECT_EQ(e[1].Nome, "Açúcar");
  // Both rows share one DataHora, and each row carries the module's company as its emitter.
  EXPECT_EQ(e[0].DataHora, e[1].DataHora);
  EXPECT_EQ(e[0].Emitente.Nome, "Empresa Ltda");
  EXPECT_EQ(e[1].Emitente.Identificador, 1);
  // Reading consumes the query up to Eof.
  EXPECT_TRUE(aux.qryAux2.Eof());

  ASSERT_TRUE(aux.ConsultaAux("SELECT 1 AS ID_PRODUTO FROM RDB$DATABASE WHERE 1 = 0", true, 2));
  // A query with no rows gives an empty stock list.
  EXPECT_TRUE(aux.EstoqueFromQuery(aux.qryAux2).empty());
}

TEST(PessoaHelpers, AppendsGuardamOrigemETratado) {
  TPesFones f;
  // With defaults 55/61 and the WhatsApp type, '(21) 9 9999-0000' becomes 552199990000: its own
  // area code 21 is kept and the 9 after it is dropped.
  TPesFonesAdd(f, 1, 2, "(21) 9 9999-0000", "Casa", fontipWhatsapp, "55", "61");
  TPesFonesAdd(f, 3, 2, "3333-4444", "", fontipFixo, "55", "61");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].NumeroOrigem, "(21) 9 9999-0000");
  EXPECT_EQ(f[0].Numero, "552199990000");
  EXPECT_EQ(f[0].NumeroMascara, f[0].Numero);
  EXPECT_EQ(f[1].Numero, "33334444");  // not a WhatsApp number: digits only
  TPesEmails m;
  TPesEmailsAdd(m, 4, 2, "x@y.z", "Ref");
  EXPECT_EQ(m.at(0).Endereco, "x@y.z");
  TEnderecos e;
  // Municipio and Pais are brace lists in field order, so 5 lands in Municipio.Estado.IdEstado.
  TEnderecosAdd(e, 0, 2, "Rua", "1", "", "Centro", {1, "Cidade", {5, "UF", "UF"}}, {1058, "Brasil"});
  EXPECT_EQ(e.at(0).Municipio.Estado.IdEstado, 5);
}

}  // namespace
}  // namespace tolvik
