// Report definitions and queries: the catalogue, the settings per identifier and their defaults,
// the statements and the special queries, on real databases.
#include <gtest/gtest.h>

#include "reports/ApoioRelatorio.h"
#include "reports/Modelos.h"

namespace tolvik {
namespace {

using teste::AmbienteRelatorio;
using teste::Contem;

// Checks that a new module starts with no identifier, that the first SetIdentificador(0) writes
// the header and print-mode defaults to CONFIG_PARAMETRO, and that create, prepare and destroy all
// appear in the log.
TEST(DataReport, CriacaoEPrimeiroIdentificador) {
  AmbienteRelatorio amb;
  {
    auto r = amb.Modulo();
    // -1 is the "no identifier chosen" value that SetIdentificador(-1) restores at the end.
    EXPECT_EQ(r->Identificador(), -1);
    r->SetIdentificador(0);
    EXPECT_EQ(r->Titulo, "000 - Relatório geral");
    EXPECT_EQ(amb.Valor("SELECT VALOR FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'RelatorioExibirCabecalho000'"), "1");
    // Print mode is stored as its integer. The stored "2" matches pmJoin on the next line, which
    // is the same mapping IntToPrintMode applies.
    EXPECT_EQ(amb.Valor("SELECT VALOR FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'RelatorioPrintMode000'"), "2");
    EXPECT_EQ(r->PrintMode, pmJoin);
    // The same identifier again keeps what the caller changed.
    r->Titulo = "Outro";
    r->Dataset01SQL = "WHERE 1 = 1";
    r->SetIdentificador(0);
    EXPECT_EQ(r->Titulo, "Outro");
    EXPECT_EQ(r->Dataset01SQL, "WHERE 1 = 1");
    // Going back to -1 clears the choice, so a later identifier is loaded as new.
    r->SetIdentificador(-1);
    EXPECT_EQ(r->Identificador(), -1);
  }
  // The log is taken after the module is gone, so the destroy line can be matched.
  const std::string log = amb.Log();
  EXPECT_TRUE(Contem(log, ": DataReport.DataModuleCreate:")) << log;
  EXPECT_TRUE(Contem(log, ": DataReport.PreparaModulo = OK;"));
  EXPECT_TRUE(Contem(log, ": -TituloFromIdentificador = 000 - Relatório geral;"));
  EXPECT_TRUE(Contem(log, ": DataReport.DataModuleDestroy;"));
}

// Table-driven: each identifier is set in turn on one module, then the derived title, file name,
// first group field, grid name and group dataset are checked.
TEST(DataReport, TitulosArquivosGruposEGrids) {
  AmbienteRelatorio amb;
  auto r = amb.Modulo();
  struct Caso {
    int id;
    const char* titulo;
    const char* arquivo;
    const char* grupo;
    const char* grid;
  };
  // Case 81 shows the file name losing the '/' of the title and keeping both spaces around it.
  // Case 52 has a bare-number title and no group or grid. Case 27 has "2" as its group field.
  const Caso casos[] = {
      {52, "052", "052", "", ""},
      {81, "081 - Taxa de ICMS / Código(s) NCM utilizado(s) em estoque",
       "081 - Taxa de ICMS  Código(s) NCM utilizado(s) em estoque", "TAXAICMS", "GridEstProdutos"},
      {36, "036 - Movimentação fiscal diária de mercadorias por CFOP",
       "036 - Movimentação fiscal diária de mercadorias por CFOP", "DATA_ENTRADA", "GridEstMovimentacoes"},
      {12, "012 - Resumo de contas à pagar", "012 - Resumo de contas à pagar", "VENCIMENTO", "GridFinCtasPagar"},
      {27, "027 - Comissão de colaboradores", "027 - Comissão de colaboradores", "2", ""},
      {102, "102 - Painel de NFCe (Nota do Consumidor)", "102 - Painel de NFCe (Nota do Consumidor)", "", ""},
  };
  for (const auto& c : casos) {
    r->SetIdentificador(c.id);
    EXPECT_EQ(r->Titulo, c.titulo) << c.id;
    EXPECT_EQ(r->Arquivo, c.arquivo) << c.id;
    EXPECT_EQ(r->Grupo01Campo, c.grupo) << c.id;
    // A null grid compares as "", so identifiers without a grid expect an empty name.
    EXPECT_EQ(r->ClientDBGrid ? r->ClientDBGrid->Name : "", c.grid) << c.id;
    EXPECT_EQ(r->Grupo01DatasetName, "Dataset01");
  }
  // The order parameter is stored only for identifiers with a group field. 036 stores
  // DATA_ENTRADA, while 052, whose group is empty, leaves no row at all.
  EXPECT_EQ(amb.Valor("SELECT VALOR FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'RelatorioOrdem036'"), "DATA_ENTRADA");
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'RelatorioOrdem052'"), "0");
  EXPECT_TRUE(Contem(amb.Log(), ": ClientDBGridFromIdentificador:"));
  EXPECT_TRUE(Contem(amb.Log(), ": -Identificador = 12;"));
  // Out-of-range integers fall back to a default: 7 gives ppAll and -1 gives pmDefault.
  EXPECT_EQ(TDataReport::IntToPrintPages(2), ppEven);
  EXPECT_EQ(TDataReport::IntToPrintPages(7), ppAll);
  EXPECT_EQ(TDataReport::IntToPrintMode(3), pmScale);
  EXPECT_EQ(TDataReport::IntToPrintMode(-1), pmDefault);
}

// A new installation's databases (made from the schema) hold every view a report with a template
// reads (the summing ones get their GROUP BY from the caller's filter, so they are left out).
TEST(DataReport, ConsultaDeCadaRelatorioComModeloRodaNumaInstalacaoNova) {
  AmbienteRelatorio amb;
  auto r = amb.Modulo();
  int consultas = 0;
  // Walks every identifier from 1 to 103 and runs only those with an embedded template.
  for (int id = 1; id <= 103; ++id) {
    if (!rel::ModeloEmbutido(id) || id == 21 || id == 36) continue;
    ++consultas;
    r->SetIdentificador(id);
    // An empty filter makes each view run without any caller clause.
    r->Dataset01SQL = "";
    EXPECT_TRUE(r->ExecutaConsulta(id)) << id;
  }
  // Seven identifiers remain after the two exclusions. Adding or removing a template changes this
  // count.
  EXPECT_EQ(consultas, 7);
}

// Non-numeric stored values fall back to their defaults and are reported as invalid parameters.
TEST(DataReport, ParametroNaoNumericoUsaOPadrao) {
  AmbienteRelatorio amb;
  for (const char* p : {"RelatorioExibirRodape003", "RelatorioOrientacao003", "RelatorioModelo003", "RelatorioPrintCopies003"})
    amb.Sql(std::string("INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES ('") + p + "', 'abc')");
  // ' 1 ' with surrounding spaces is still read as true for grouping and is not reported. That is
  // why the invalid count below is exactly the four 'abc' rows.
  amb.Sql("INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES ('RelatorioOrdemAgrupar003', ' 1 ')");
  auto r = amb.Modulo();
  r->SetIdentificador(3);
  EXPECT_EQ(r->Titulo, "003 - Resumo de NFe (Nota Fiscal Eletrônica)");
  EXPECT_TRUE(r->ExibirRodape);
  EXPECT_EQ(r->Orientacao, 0);
  EXPECT_EQ(r->Modelo, 0);
  EXPECT_EQ(r->PrintCopies, 1);
  EXPECT_TRUE(r->Grupo01Agrupar);
  EXPECT_EQ(r->ParametrosInvalidos().size(), 4u);
  // Each rejected value is logged with the text that was found and the default that was used.
  EXPECT_TRUE(Contem(amb.Log(), "=Parâmetro RelatorioExibirRodape003 inválido (abc), usado 1;")) << amb.Log();
}

// With no stored parameter, orientation comes from the report: identifier 3 gives 1, while 21 and
// 52 give 0.
TEST(DataReport, OrientacaoPadraoEADoModelo) {
  AmbienteRelatorio amb;
  auto r = amb.Modulo();
  r->SetIdentificador(3);
  EXPECT_EQ(r->Orientacao, 1);
  r->SetIdentificador(21);
  EXPECT_EQ(r->Orientacao, 0);
  r->SetIdentificador(52);
  EXPECT_EQ(r->Orientacao, 0);
}

// Three NF-e rows with return codes 100, 101 and 150. Zeroing touches the fetched rows, not the
// database.
TEST(DataReport, ExecutaConsultaZeraNaoAutorizadosSoNaMemoria) {
  AmbienteRelatorio amb;
  amb.NFe(1, 1, 100, "Autorizado o uso da NF-e");
  amb.NFe(2, 1, 101, "Cancelamento de NF-e homologado");
  amb.NFe(3, 1, 150, "Autorizado fora de prazo");
  auto r = amb.Modulo();
  r->SetIdentificador(3);
  r->Dataset01SQL = "ORDER BY ID_OPERACAO";
  r->DFeZerarNaoAutorizados = true;
  ASSERT_TRUE(r->ExecutaConsulta(3));
  auto& cds = r->CdsRelatorio(1);
  ASSERT_EQ(cds.RecordCount(), 3);
  std::vector<std::string> totais;
  for (cds.First(); !cds.Eof(); cds.Next())
    totais.push_back(cds.AsString("NUMERO") + ":" + cds.AsString("ID_RETORNO") + ":" + cds.AsString("V_MERCADORIA") +
                     ":" + cds.AsString("V_DESCACRE") + ":" + cds.AsString("V_TOTAL"));
  // Only the 101 row is zeroed. Codes 100 and 150 keep their amounts, shown with a decimal comma.
  EXPECT_EQ(totais, (std::vector<std::string>{"1001:100:100,5:0,5:100", "1002:101:0:0:0", "1003:150:100,5:0,5:100"}));
  // The view still returns 100 for the 101 row, so the zeroing happened only in the dataset.
  EXPECT_EQ(amb.Valor("SELECT V_TOTAL FROM VIEW_GRID_FATURAMENTO_NFE WHERE ID_RETORNO = 101"), "100");
  EXPECT_TRUE(Contem(amb.Log(), ": -Executa: Consulta;"));
  EXPECT_TRUE(Contem(amb.Log(), ": -Verifica: Parâmetro = DFeZerarNaoAutorizados;"));

  // Not asked: amounts as stored. Another identifier: never zeroed.
  r->DFeZerarNaoAutorizados = false;
  // With the flag off, the second row (number 1002) shows its stored total again.
  ASSERT_TRUE(r->ExecutaConsulta(3));
  cds.First();
  cds.Next();
  EXPECT_EQ(cds.AsString("V_TOTAL"), "100");
}

// A filter on an unknown column makes the query fail. The zeroing check is then never reached, so
// its log line is absent.
TEST(DataReport, ExecutaConsultaFalhaESemComando) {
  AmbienteRelatorio amb;
  auto r = amb.Modulo();
  r->SetIdentificador(3);
  r->Dataset01SQL = "WHERE NAO_EXISTE = 1";
  EXPECT_FALSE(r->ExecutaConsulta(3));
  EXPECT_FALSE(Contem(amb.Log(), "-Verifica: Parâmetro = DFeZerarNaoAutorizados;"));
  // No statement: success without fetching.
  r->SetIdentificador(52);
  // Identifier 52 has no statement: ExecutaConsulta returns true and leaves dataset 1 closed.
  EXPECT_TRUE(r->ExecutaConsulta(52));
  EXPECT_FALSE(r->CdsRelatorio(1).Active());
}

// For identifier 55, the query replaces Dataset01SQL with the IN list of fetched operations. The
// list starts with -1, so with no orders it is still the valid "(-1)".
TEST(DataReport, PedidosDeVendaComListaDeOperacoes) {
  AmbienteRelatorio amb;
  auto r = amb.Modulo();
  r->SetIdentificador(55);
  r->Dataset01SQL = "WHERE NUMERO > 0";
  ASSERT_TRUE(r->ExecutaConsulta(55));
  EXPECT_EQ(r->Dataset01SQL, "(-1)");
  // Datasets 2 and 3 are opened even when they hold nothing.
  EXPECT_TRUE(r->CdsRelatorio(2).Active() && r->CdsRelatorio(2).IsEmpty());
  EXPECT_TRUE(r->CdsRelatorio(3).Active() && r->CdsRelatorio(3).IsEmpty());

  // 3000 orders: more than one IN list of Firebird can hold.
  amb.Sql("INSERT INTO FINANCEIRO_FORMAS_PAGAMENTO (ID_FMAPGTO, DESCRICAO) VALUES (1, 'DINHEIRO')");
  amb.Sql("INSERT INTO FINANCEIRO_FORMAS_PAGAMENTO (ID_FMAPGTO, DESCRICAO) VALUES (2, 'PIX')");
  // ids are I + 1; the list checks below show these run from 1 to 3000.
  amb.Sql("INSERT INTO PEDIDO_DE_VENDA (ID_PEDIDO, ID_OPERACAO, NUMERO, DH_ABERTURA) SELECT I + 1, I + 1, I + 1, "
          "TIMESTAMP '2026-03-01 10:00:00' FROM (" + teste::Numeros(3000) + ")");
  amb.Sql("INSERT INTO FINANCEIRO_RECEITAS (ID_RECEITA, ID_OPERACAO, ID_FMAPGTO, VALOR) SELECT I + 1, I + 1, "
          "1 + MOD(I, 2), 10 FROM (" + teste::Numeros(3000) + ")");
  // One receivable of 5 on operation 2999 under form 2 makes the second total 15000 + 5 = 15005.
  amb.Sql("INSERT INTO FINANCEIRO_CTA_RECEBER (ID_CTARECEBER, ID_OPERACAO, ID_FMAPGTO, VALOR) VALUES (1, 2999, 2, 5)");
  r->Dataset01SQL = "WHERE NUMERO > 0 ORDER BY NUMERO";
  ASSERT_TRUE(r->ExecutaConsulta(55));
  EXPECT_EQ(r->CdsRelatorio(1).RecordCount(), 3000);
  // The list is -1 followed by every operation from 1 to 3000 in order, all in one string.
  EXPECT_EQ(r->Dataset01SQL.substr(0, 9), "(-1,1,2,3");
  EXPECT_EQ(r->Dataset01SQL.substr(r->Dataset01SQL.size() - 6), ",3000)");
  auto& pagamentos = r->CdsRelatorio(3);
  ASSERT_EQ(pagamentos.RecordCount(), 2);
  pagamentos.First();
  EXPECT_EQ(pagamentos.AsString("FMAPGTO"), "DINHEIRO");
  EXPECT_EQ(pagamentos.AsString("VALOR"), "15000");  // 1,500 receipts of R$ 10, equal rows each counted
  pagamentos.Next();
  EXPECT_EQ(pagamentos.AsString("FMAPGTO"), "PIX");
  EXPECT_EQ(pagamentos.AsString("VALOR"), "15005");
  // Dataset 2 also ends with two rows drawn from the same 3000 operations.
  ASSERT_EQ(r->CdsRelatorio(2).RecordCount(), 2);
}

}  // namespace
}  // namespace tolvik
