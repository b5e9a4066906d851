// The special queries of the item, commission, cost-centre, fixed-account and receipt reports on
// fixture rows, and the recipient of the report mail (operation printouts 33 and 34).
#include <gtest/gtest.h>

#include <algorithm>

#include "data/DataAux.h"
#include "reports/ApoioRelatorio.h"
#include "reports/Modelos.h"
#include "support/ServidorSmtp.h"

namespace tolvik {
namespace {

using teste::AmbienteRelatorio;
using teste::Contem;

// The listed columns of every row, "|" between columns, NULL as "-".
std::vector<std::string> Linhas(TClientDataSet& cds, std::initializer_list<const char*> campos) {
  // Iteration starts from First, and the closing First below rewinds the set. Callers then read
  // columns of the first row straight after, for example PR_COMISSAO and ID_EMITENTE.
  std::vector<std::string> linhas;
  for (cds.First(); !cds.Eof(); cds.Next()) {
    std::string l;
    for (const char* c : campos) l += (l.empty() ? "" : "|") + (cds.IsNull(c) ? std::string("-") : cds.AsString(c));
    linhas.push_back(l);
  }
  cds.First();
  return linhas;
}

using Lista = std::vector<std::string>;

// Items of three operations; 900 and 901 are service orders. Products of two groups, one without
// a group, one item without a product record, and a product whose only item has quantity 0.
void Itens(AmbienteRelatorio& amb) {
  // Item 4 has no product. Its name comes only from OPERACAO_ITEM_TEMPORARIO under the same id, 4.
  for (const char* s : {"INSERT INTO PRODUTOS_GRUPOS (ID_GRUPO, DESCRICAO) VALUES (1, 'PÃES')",
                        "INSERT INTO PRODUTOS_GRUPOS (ID_GRUPO, DESCRICAO) VALUES (2, 'BOLOS')",
                        "INSERT INTO PRODUTOS (ID_PRODUTO, XPROD, ID_GRUPO) VALUES (501, 'PÃO FRANCÊS KG', 1)",
                        "INSERT INTO PRODUTOS (ID_PRODUTO, XPROD, ID_GRUPO) VALUES (502, 'BOLO DE CENOURA', 2)",
                        "INSERT INTO PRODUTOS (ID_PRODUTO, XPROD, ID_GRUPO) VALUES (503, 'CAFÉ', NULL)",
                        "INSERT INTO PRODUTOS (ID_PRODUTO, XPROD, ID_GRUPO) VALUES (504, 'BRINDE', 2)",
                        "INSERT INTO OPERACAO (ID_OPERACAO, NUMERO) VALUES (900, 1)",
                        "INSERT INTO OPERACAO (ID_OPERACAO, NUMERO) VALUES (901, 2)",
                        "INSERT INTO OPERACAO (ID_OPERACAO, NUMERO) VALUES (902, 3)",
                        "INSERT INTO ORDEM_DE_SERVICO (ID_OS, ID_OPERACAO) VALUES (1, 900)",
                        "INSERT INTO ORDEM_DE_SERVICO (ID_OS, ID_OPERACAO) VALUES (2, 901)",
                        "INSERT INTO OPERACAO_ITEM_TEMPORARIO (ID_OPERITEM, PRODUTO) VALUES (4, 'TAXA DE ENTREGA')"})
    amb.Sql(s);
  // (item, operation, product, quantity, gross, discount, total)
  for (const char* v : {"1, 900, 501, 3, 39.50, 2, 37.50", "2, 900, 502, 2, 50, 5, 45", "3, 901, 501, 1.5, 18.75, 0, 18.75",
                        "4, 901, NULL, 1, 20, 0, 20", "5, 902, 503, 2, 10, 0, 10", "6, 901, 503, 1, 6, 1, 5",
                        "7, 902, 504, 0, 0, 0, 0"})
    amb.Sql(std::string("INSERT INTO OPERACAO_ITEM (ID_OPERITEM, ID_OPERACAO, ID_PRODUTO, QUANTIDADE, VL_PRODUTO, "
                        "DESCONTO, VL_TOTALITEM) VALUES (") + v + ")");
}

TEST(Consultas, ItensPorProdutoEPorGrupo) {
  AmbienteRelatorio amb;
  Itens(amb);
  auto r = amb.Modulo();

  // 006: the caller supplies WHERE, GROUP BY and ORDER BY. A product whose quantities add up to 0
  // has no unit price (no division by zero).
  r->SetIdentificador(6);
  // 006 divides the total by the quantity. PÃO FRANCÊS KG adds items 1 and 3: quantity 3+1.5 =
  // 4.5, gross 58.25, discount 2, total 56.25, giving a unit price of 56.25/4.5 = 12.5. BRINDE's
  // quantity is 0, so its unit price is NULL ("-"). ORDER BY 2 sorts by product name.
  r->Dataset01SQL = "GROUP BY 1,2,3,4 ORDER BY 2";
  ASSERT_TRUE(r->ExecutaConsulta(6)) << amb.Log();
  EXPECT_EQ(Linhas(r->CdsRelatorio(1), {"ID_PRODUTO", "PRODUTO", "ID_GRUPO", "GRUPO", "QUANTIDADE", "VL_PRODUTO",
                                        "UNITARIO", "DESCONTO", "TOTAL"}),
            (Lista{"502|BOLO DE CENOURA|2|BOLOS|2|50|22,5|5|45", "504|BRINDE|2|BOLOS|0|0|-|0|0",
                   "503|CAFÉ|-|-|3|16|5|1|15", "501|PÃO FRANCÊS KG|1|PÃES|4,5|58,25|12,5|2|56,25",
                   "-|TAXA DE ENTREGA|-|-|1|20|20|0|20"}));
  // Operation number 3 is 902, which has only items 5 (CAFÉ, 10) and 7 (BRINDE, 0). ORDER BY 1
  // puts 503 before 504.
  r->Dataset01SQL = "WHERE opr.NUMERO = 3 GROUP BY 1,2,3,4 ORDER BY 1";
  ASSERT_TRUE(r->ExecutaConsulta(6));
  EXPECT_EQ(Linhas(r->CdsRelatorio(1), {"PRODUTO", "TOTAL"}), (Lista{"CAFÉ|10", "BRINDE|0"}));
  EXPECT_EQ(r->Pesquisa, "");

  // 008: service orders only, per group (items without a product and products without a group
  // under their own captions); the detailed variant per group and product. The caller's filter
  // may end without a blank.
  struct Caso {
    bool detalhe;
    const char* filtro;
    Lista linhas;
  };
  // Operations 900 and 901 have service orders. BOLOS is item 2 (2, 45, discount 5). PÃES is items
  // 1 and 3 (4.5, 56.25, 2). CAFÉ's item 6 falls under SEM GRUPO, and item 4 goes under its own
  // caption. The third case covers operation 902 alone.
  const Caso casos[] = {
      {false, "WHERE os.ID_OS IS NOT NULL",
       {"BOLOS|-|2|45|5", "PÃES|-|4,5|56,25|2", "SEM GRUPO|-|1|5|1", "ITEM TEMPORRIO|-|1|20|0"}},
      {true, "WHERE os.ID_OS IS NOT NULL",
       {"BOLOS|BOLO DE CENOURA|2|45|5", "ITEM TEMPORRIO|TAXA DE ENTREGA|1|20|0", "PÃES|PÃO FRANCÊS KG|4,5|56,25|2",
        "SEM GRUPO|CAFÉ|1|5|1"}},
      {false, "WHERE os.ID_OS IS NULL ", {"SEM GRUPO|-|2|10|0", "BOLOS|-|0|0|0"}},
  };
  for (const auto& c : casos) {
    r->SetIdentificador(8);
    r->ExibirDetalhe = c.detalhe;
    r->Dataset01SQL = c.filtro;
    ASSERT_TRUE(r->ExecutaConsulta(8)) << c.filtro << "\n" << amb.Log();
    auto& cds = r->CdsRelatorio(1);
    // The PRODUTO column exists only in the detailed variant.
    EXPECT_EQ(cds.TemCampo("PRODUTO"), c.detalhe);
    Lista linhas;
    for (cds.First(); !cds.Eof(); cds.Next())
      linhas.push_back(cds.AsString("GRUPO") + "|" + (c.detalhe ? cds.AsString("PRODUTO") : "-") + "|" +
                       cds.AsString("QUANTIDADE") + "|" + cds.AsString("TOTAL") + "|" + cds.AsString("DESCONTO"));
    if (!c.detalhe) {
      // "ORDER BY 6 DESC" leaves ties in no particular order.
      Lista esperado = c.linhas;
      std::sort(linhas.begin(), linhas.end());
      std::sort(esperado.begin(), esperado.end());
      EXPECT_EQ(linhas, esperado) << c.filtro;
    } else {
      // The detailed variant's order is fixed, so its rows are compared as returned.
      EXPECT_EQ(linhas, c.linhas) << c.filtro;
    }
  }
}

// Sales 10 (user 5, 150.00) and 11 (user 4, 80.00) with three receipts, one without an amount.
TEST(Consultas, ComissaoSobreRecebimentos) {
  AmbienteRelatorio amb;
  for (const char* s :
       {"INSERT INTO PESSOAS (ID_PESSOA, XNOME) VALUES (4, 'ANA CAIXA')",
        "INSERT INTO PESSOAS (ID_PESSOA, XNOME) VALUES (5, 'BRUNO VENDEDOR')",
        "INSERT INTO FINANCEIRO_FORMAS_PAGAMENTO (ID_FMAPGTO, DESCRICAO) VALUES (1, 'DINHEIRO')",
        "INSERT INTO FINANCEIRO_FORMAS_PAGAMENTO (ID_FMAPGTO, DESCRICAO) VALUES (2, 'PIX')",
        "INSERT INTO VIEW_GRID_VENDA (ID_OPERACAO, NUMERO, ID_USUARIO, V_TOTAL) VALUES (10, 1010, 5, 150)",
        "INSERT INTO VIEW_GRID_VENDA (ID_OPERACAO, NUMERO, ID_USUARIO, V_TOTAL) VALUES (11, 1011, 4, 80)",
        "INSERT INTO FINANCEIRO_RECEITAS (ID_RECEITA, ID_OPERACAO, ID_FMAPGTO, VALOR, DATAHORA) VALUES "
        "(11, 10, 2, 100, TIMESTAMP '2026-03-03 10:30:00')",
        "INSERT INTO FINANCEIRO_RECEITAS (ID_RECEITA, ID_OPERACAO, ID_FMAPGTO, VALOR, DATAHORA) VALUES "
        "(12, 10, 1, 50, TIMESTAMP '2026-03-04 11:00:00')",
        "INSERT INTO FINANCEIRO_RECEITAS (ID_RECEITA, ID_OPERACAO, ID_FMAPGTO, VALOR) VALUES (13, 11, 1, NULL)"})
    amb.Sql(s);
  // Expected values: Bruno's rows are the percentage of each receipt (50 × 2.5% = 1.25, 100 × 2.5%
  // = 2.5). ANA's only receipt has no amount, and her 2 is 2.5% of her sale's 80.
  auto r = amb.Modulo();
  struct Caso {
    const char* percentual;
    const char* normalizado;
    const char* filtro;
    Lista linhas;  // USUARIO|FMAPGTO|REC_VALOR|VL_OPERACAO_COMISSAO|REC_VL_COMISSAO
  };
  // Text that does not read as a single number normalises to "0.00", as in "abc", "1.234,5", "nan"
  // and "1 AS X, 2". A decimal comma, blanks and a trailing point are accepted.
  const Caso casos[] = {
      {"2,5", "2.50", "",
       {"ANA CAIXA|DINHEIRO|-|2|-", "BRUNO VENDEDOR|DINHEIRO|50|1,25|1,25", "BRUNO VENDEDOR|PIX|100|2,5|2,5"}},
      {" 10.", "10.00", "WHERE rec.VALOR IS NOT NULL",
       {"BRUNO VENDEDOR|DINHEIRO|50|5|5", "BRUNO VENDEDOR|PIX|100|10|10"}},
      {"abc", "0.00", "WHERE rec.ID_RECEITA = 11 ", {"BRUNO VENDEDOR|PIX|100|0|0"}},
      {"1.234,5", "0.00", "WHERE rec.ID_RECEITA = 11 ", {"BRUNO VENDEDOR|PIX|100|0|0"}},
      {"nan", "0.00", "WHERE rec.ID_RECEITA = 11 ", {"BRUNO VENDEDOR|PIX|100|0|0"}},
      {"1 AS X, 2", "0.00", "WHERE rec.ID_RECEITA = 11 ", {"BRUNO VENDEDOR|PIX|100|0|0"}},
      {"-1,5", "-1.50", "WHERE rec.ID_RECEITA = 12 ", {"BRUNO VENDEDOR|DINHEIRO|50|-0,75|-0,75"}},
  };
  for (const auto& c : casos) {
    r->SetIdentificador(18);
    r->F018Comissao = c.percentual;
    r->Dataset01SQL = c.filtro;
    r->Pesquisa.clear();  // the same identifier again keeps it, and the query appends to it
    ASSERT_TRUE(r->ExecutaConsulta(18)) << c.percentual << "\n" << amb.Log();
    EXPECT_EQ(r->F018Comissao, c.normalizado);
    // Linhas rewinds the set, so PR_COMISSAO below is read from the first row.
    auto& cds = r->CdsRelatorio(1);
    EXPECT_EQ(Linhas(cds, {"USUARIO", "FMAPGTO", "REC_VALOR", "VL_OPERACAO_COMISSAO", "REC_VL_COMISSAO"}), c.linhas)
        << c.percentual;
    // PR_COMISSAO is the normalised text with a comma and without trailing zeros. "2.50" becomes
    // "2,50" and then "2,5". "10.00" loses its zeros, and then the bare comma, to give "10".
    // "0.00" stops at the comma and ends as "0".
    EXPECT_EQ(cds.AsString("PR_COMISSAO"), [&] {
      std::string s = c.normalizado;
      std::replace(s.begin(), s.end(), '.', ',');
      while (s.back() == '0') s.pop_back();
      if (s.back() == ',') s.pop_back();
      return s;
    }());
    // The search text is the same for every percentage and filter.
    EXPECT_EQ(r->Pesquisa, "Em ordem crescente por usuário, forma de pagamento; ");
  }
  r->SetIdentificador(18);
  r->F018Comissao = "3";
  r->Dataset01SQL = "WHERE rec.ID_RECEITA = 11";
  ASSERT_TRUE(r->ExecutaConsulta(18));
  // Receipt 11 was stamped at 10:30 on 3 March. REC_DATA compares equal to that day built without
  // a time.
  EXPECT_EQ(r->CdsRelatorio(1).AsDateTime("REC_DATA"), MontaDataHora(2026, 3, 3));
  EXPECT_EQ(r->CdsRelatorio(1).AsInteger("NUMERO"), 1010);  // the sale's own columns come along
}

// The account plan 1 (receipts) with 1.01 and 1.02 and the plan 2 (expenses) with 2.01, and
// movements in February, March and April 2026.
void Financeiro(AmbienteRelatorio& amb) {
  for (const char* v : {"1, 10, '1', 'RECEITAS', 1", "2, 11, '1.01', 'VENDAS', 2", "3, 12, '1.02', 'SERVIÇOS', 2",
                        "4, 20, '2', 'DESPESAS', 1", "5, 21, '2.01', 'ALUGUEL', 2"})
    amb.Sql(std::string("INSERT INTO VIEW_GRID_FINANCEIRO_PLANOS (ID_UNICO, ID_PLANO, CD_PLANO, PLANO, NIVEL) VALUES (") +
            v + ")");
  for (const char* v : {"1, 100, 11, TIMESTAMP '2026-03-01 08:00:00', 'VENDA BALCÃO'",
                        "2, 50, 12, TIMESTAMP '2026-03-31 15:00:00', 'ENTREGA'",
                        "3, 70, 11, TIMESTAMP '2026-04-01 00:00:00', 'VENDA ABRIL'",
                        "4, 30, 11, TIMESTAMP '2026-02-28 23:59:00', 'VENDA FEVEREIRO'"})
    amb.Sql(std::string("INSERT INTO FINANCEIRO_RECEITAS (ID_RECEITA, VALOR, ID_PLANO, DATAHORA, DESCRICAO) VALUES (") + v +
            ")");
  // The receivable of March equals the receipts of 1.01 in March: both count.
  for (const char* v : {"1, 100, 11, DATE '2026-03-15', 'PARCELA 1/2'", "2, 100, 11, DATE '2026-04-15', 'PARCELA 2/2'"})
    amb.Sql(std::string("INSERT INTO FINANCEIRO_CTA_RECEBER (ID_CTARECEBER, VALOR, ID_PLANO, VENCIMENTO, DESCRICAO) "
                        "VALUES (") + v + ")");
  amb.Sql("INSERT INTO FINANCEIRO_DESPESAS (ID_DESPESA, VALOR, ID_PLANO, DATAHORA, DESCRICAO, ID_EMITENTE) VALUES "
          "(1, 1200, 21, TIMESTAMP '2026-03-05 10:00:00', 'ALUGUEL MARÇO', 1)");
  amb.Sql("INSERT INTO FINANCEIRO_CTA_PAGAR (ID_CTAPAGAR, VALOR, ID_PLANO, VENCIMENTO, DESCRICAO) VALUES "
          "(1, 80, 20, DATE '2026-03-10', 'TAXA BANCÁRIA')");
}

TEST(Consultas, CentroDeCustosGeral) {
  AmbienteRelatorio amb;
  Financeiro(amb);
  auto r = amb.Modulo();
  struct Caso {
    int ordem;
    const char* filtro;
    Lista linhas;  // CD_PLANO|VL_ENTRADA|VL_SAIDA
    bool ordenado;
    const char* pesquisa;
    const char* dataset;  // Dataset01SQL afterwards
  };
  // For March, 1.01 is the 100 received on 1 March plus the 100 receivable due on 15 March, which
  // is 200. Plan 2 is the 1200 of 2.01 plus the 80 payable posted to plan 2 itself, which is 1280.
  // The receipts of 28 February 23:59 and 1 April 00:00 fall outside. Ordering 1 sorts by entry
  // and then by exit: 0/1200, 0/1280, 50, 200, 250.
  const Caso casos[] = {
      {0, "", {"1|250|0", "1.01|200|0", "1.02|50|0", "2|0|1280", "2.01|0|1200"}, true,
       "Em ordem crescente por descrio; ", " ORDER BY ID_UNICO ASC, pln.PLANO ASC"},
      {1, "", {"2.01|0|1200", "2|0|1280", "1.02|50|0", "1.01|200|0", "1|250|0"}, true,
       "Em ordem crescente por valores; ", " ORDER BY 6 ASC, 7 ASC, pln.PLANO ASC"},
      {0, "WHERE pln.NIVEL = 1", {"1|250|0", "2|0|1280"}, true, "Em ordem crescente por descrio; ",
       "WHERE pln.NIVEL = 1 ORDER BY ID_UNICO ASC, pln.PLANO ASC"},
      // Any other value: no order and no search text.
      {2, "", {"1|250|0", "1.01|200|0", "1.02|50|0", "2|0|1280", "2.01|0|1200"}, false, "", ""},
  };
  for (const auto& c : casos) {
    r->SetIdentificador(19);
    r->F019Data01 = MontaDataHora(2026, 3, 1);
    r->F019Data02 = MontaDataHora(2026, 3, 31);
    // The chosen order is appended to Dataset01SQL: after the caller's filter, or after a leading
    // blank when there is no filter. Value 2 leaves it untouched.
    r->F019CtrCstoAgrupar = c.ordem;
    r->Dataset01SQL = c.filtro;
    r->Pesquisa.clear();
    ASSERT_TRUE(r->ExecutaConsulta(19)) << c.ordem << "\n" << amb.Log();
    Lista linhas = Linhas(r->CdsRelatorio(1), {"CD_PLANO", "VL_ENTRADA", "VL_SAIDA"});
    Lista esperado = c.linhas;
    if (!c.ordenado) {
      std::sort(linhas.begin(), linhas.end());
      std::sort(esperado.begin(), esperado.end());
    }
    EXPECT_EQ(linhas, esperado) << c.ordem << " " << c.filtro;
    EXPECT_EQ(r->Pesquisa, c.pesquisa);
    EXPECT_EQ(r->Dataset01SQL, c.dataset);
  }
  // A period of one day: only that day's movements, all of the day.
  r->SetIdentificador(19);
  // Both bounds carry 09:00, yet the 15:00 receipt of 31 March still counts as 50 for 1.02, so the
  // period covers whole days.
  r->F019Data01 = r->F019Data02 = MontaDataHora(2026, 3, 31, 9, 0);
  r->F019CtrCstoAgrupar = 0;
  ASSERT_TRUE(r->ExecutaConsulta(19));
  EXPECT_EQ(Linhas(r->CdsRelatorio(1), {"CD_PLANO", "VL_ENTRADA", "VL_SAIDA"}),
            (Lista{"1|50|0", "1.01|0|0", "1.02|50|0", "2|0|0", "2.01|0|0"}));
}

TEST(Consultas, CentroDeCustosMovimentacao) {
  AmbienteRelatorio amb;
  Financeiro(amb);
  auto r = amb.Modulo();
  struct Caso {
    const char* filtro;
    Lista linhas;  // ID_MOVIMENTO|DESCRICAO|VL_ENTRADA|VL_SAIDA|CD_PLANO|PLANO
  };
  // ID_MOVIMENTO is the id within each movement's own table, so 1 repeats. All movements are
  // sorted by date and time, with due dates standing in for receivables and payables: 28 February
  // first and 15 April last.
  const Caso casos[] = {
      {"",
       {"4|VENDA FEVEREIRO|30|0|1.01|VENDAS", "1|VENDA BALCÃO|100|0|1.01|VENDAS", "1|ALUGUEL MARÇO|0|1200|2.01|ALUGUEL",
        "1|TAXA BANCÁRIA|0|80|2|DESPESAS", "1|PARCELA 1/2|100|0|1.01|VENDAS", "2|ENTREGA|50|0|1.02|SERVIÇOS",
        "3|VENDA ABRIL|70|0|1.01|VENDAS", "2|PARCELA 2/2|100|0|1.01|VENDAS"}},
      // The caller's filter applies to all four kinds of movement.
      {"WHERE DATAHORA BETWEEN TIMESTAMP '2026-03-05 00:00:00' AND TIMESTAMP '2026-03-31 23:59:59'",
       {"1|ALUGUEL MARÇO|0|1200|2.01|ALUGUEL", "1|TAXA BANCÁRIA|0|80|2|DESPESAS", "1|PARCELA 1/2|100|0|1.01|VENDAS",
        "2|ENTREGA|50|0|1.02|SERVIÇOS"}},
      {"WHERE CD_PLANO LIKE '2%'", {"1|ALUGUEL MARÇO|0|1200|2.01|ALUGUEL", "1|TAXA BANCÁRIA|0|80|2|DESPESAS"}},
  };
  for (const auto& c : casos) {
    r->SetIdentificador(20);
    r->Dataset01SQL = c.filtro;
    r->Pesquisa.clear();
    ASSERT_TRUE(r->ExecutaConsulta(20)) << c.filtro << "\n" << amb.Log();
    EXPECT_EQ(Linhas(r->CdsRelatorio(1), {"ID_MOVIMENTO", "DESCRICAO", "VL_ENTRADA", "VL_SAIDA", "CD_PLANO", "PLANO"}),
              c.linhas)
        << c.filtro;
    EXPECT_EQ(r->Pesquisa, "Em ordem crescente por data e hora; ");
  }
  // The set was rewound by Linhas after the last case (plans under 2). Its first row is the March
  // rent expense, whose emitter is 1.
  auto& cds = r->CdsRelatorio(1);
  EXPECT_EQ(cds.AsInteger("ID_EMITENTE"), 1);
  EXPECT_EQ(cds.AsDateTime("DATAHORA"), MontaDataHora(2026, 3, 5, 10, 0));
  // The due date of an account as a date-time at midnight.
  cds.Next();
  // The second row is the 80 payable due on 10 March.
  EXPECT_EQ(cds.AsDateTime("DATAHORA"), MontaDataHora(2026, 3, 10));
}

TEST(Consultas, ProvisaoDeContasFixas) {
  AmbienteRelatorio amb;
  for (const char* v : {"1, 'ALUGUEL', DATE '2026-03-10', 1200, 5", "2, 'COMPRA AVULSA', DATE '2026-03-05', 300, NULL",
                        "3, 'ALUGUEL', DATE '2026-04-10', 1200, 5"})
    amb.Sql(std::string("INSERT INTO VIEW_GRID_FINANCEIRO_CTA_PAGAR (ID_CTAPAGAR, DESCRICAO, VENCIMENTO, VLR_CONTA, "
                        "ID_CTAFIXA) VALUES (") + v + ")");
  for (const char* v : {"1, 'MENSALIDADE', DATE '2026-03-08', 150, 7", "2, 'VENDA', DATE '2026-03-02', 90, NULL"})
    amb.Sql(std::string("INSERT INTO VIEW_GRID_FINANCEIRO_CTA_RECEB (ID_CTARECEBER, DESCRICAO, VENCIMENTO, VLR_CONTA, "
                        "ID_CTAFIXA) VALUES (") + v + ")");
  auto r = amb.Modulo();
  struct Caso {
    const char* filtro;
    Lista linhas;  // TP_CTAFIXA|ID_CONTA|DESCRICAO|VLR_CONTA
  };
  // Only accounts with an ID_CTAFIXA appear, so COMPRA AVULSA and VENDA do not. Receivables carry
  // type 3 and payables type 4. Rows come in due-date order: 8 March, 10 March, 10 April.
  const Caso casos[] = {
      {"", {"3|1|MENSALIDADE|150", "4|1|ALUGUEL|1200", "4|3|ALUGUEL|1200"}},
      // The caller's filter applies to payables and receivables alike.
      {"AND (VENCIMENTO < DATE '2026-04-01')", {"3|1|MENSALIDADE|150", "4|1|ALUGUEL|1200"}},
      {"AND (VENCIMENTO > DATE '2026-03-09')", {"4|1|ALUGUEL|1200", "4|3|ALUGUEL|1200"}},
  };
  for (const auto& c : casos) {
    r->SetIdentificador(22);
    r->Dataset01SQL = c.filtro;
    r->Pesquisa.clear();
    ASSERT_TRUE(r->ExecutaConsulta(22)) << c.filtro << "\n" << amb.Log();
    EXPECT_EQ(Linhas(r->CdsRelatorio(1), {"TP_CTAFIXA", "ID_CONTA", "DESCRICAO", "VLR_CONTA"}), c.linhas) << c.filtro;
    EXPECT_EQ(r->Pesquisa, "Em ordem crescente por vencimento; ");
  }
}

TEST(Consultas, ReciboComDadosDoEmitente) {
  AmbienteRelatorio amb;
  amb.Sql("UPDATE PESSOAS SET CNPJCPF = '12345678000190' WHERE ID_PESSOA = 1");
  amb.Sql("INSERT INTO PESSOAS (ID_PESSOA, XNOME, CNPJCPF) VALUES (2, 'FILIAL CENTRO LTDA', '12345678000271')");
  amb.Sql("INSERT INTO EMITENTES (ID_PESSOA, LOGO_NFE) VALUES (2, x'89504E470D0A1A0A')");
  amb.Sql("INSERT INTO FINANCEIRO_RECEITAS (ID_RECEITA, VALOR, DATAHORA, DESCRICAO) VALUES "
          "(21, 1234.56, TIMESTAMP '2026-03-05 09:00:00', 'PAGAMENTO DA ENCOMENDA DE BOLOS')");
  amb.Sql("INSERT INTO FINANCEIRO_RECEITAS (ID_RECEITA, VALOR, ID_EMITENTE) VALUES (22, 10, 2)");
  amb.Sql("INSERT INTO FINANCEIRO_DESPESAS (ID_DESPESA, VALOR) VALUES (31, 99)");
  auto r = amb.Modulo();
  struct Caso {
    int tipo;
    const char* filtro;
    const char* nome;  // empty: no row
    const char* cnpjcpf;
    bool logo;
  };
  // Receipt 21 has no emitter and receipt 22 has emitter 2, so only 22 takes the branch's name,
  // document and logo. The last case filters expenses by a receipt id, so no row is returned.
  const Caso casos[] = {
      {1, "WHERE mvt.ID_RECEITA = 21", "PADARIA E CONFEITARIA LTDA", "12345678000190", false},
      {1, "WHERE mvt.ID_RECEITA = 22", "FILIAL CENTRO LTDA", "12345678000271", true},
      {2, "WHERE mvt.ID_DESPESA = 31", "PADARIA E CONFEITARIA LTDA", "12345678000190", false},
      {2, "WHERE mvt.ID_DESPESA = 21", "", "", false},
  };
  for (const auto& c : casos) {
    r->SetIdentificador(30);
    r->FinTipoMovimento = c.tipo;
    r->Dataset01SQL = c.filtro;
    ASSERT_TRUE(r->ExecutaConsulta(30)) << c.filtro << "\n" << amb.Log();
    auto& rec = r->CdsPrintRecibo;
    ASSERT_EQ(rec.RecordCount(), *c.nome ? 1 : 0) << c.filtro;
    if (!*c.nome) continue;
    EXPECT_EQ(rec.AsString("NOME"), c.nome);
    EXPECT_EQ(rec.AsString("CNPJCPF"), c.cnpjcpf);
    EXPECT_EQ(!rec.IsNull("IMAGEM"), c.logo) << c.filtro;
    EXPECT_EQ(r->Pesquisa, "");
  }
  // None of the runs above put a movement in CdsRelatorio(1), so no Recibo was built and the log
  // has the message instead.
  EXPECT_FALSE(r->Recibo.has_value());
  EXPECT_TRUE(Contem(amb.Log(), "=Não há informações suficientes para gerar o relatório.;")) << amb.Log();

  // The receipt row from the movement the caller put in CdsRelatorio01.
  r->SetIdentificador(30);
  r->FinTipoMovimento = 1;
  r->Dataset01SQL = "WHERE mvt.ID_RECEITA = 21";
  ASSERT_TRUE(Consulta(r->CdsRelatorio(1), r->QryRelatorio(1),
                       "SELECT DESCRICAO, VALOR, DATAHORA, 'maria souza' AS PARTICIPANTE FROM FINANCEIRO_RECEITAS "
                       "WHERE ID_RECEITA = 21"));
  ASSERT_TRUE(r->ExecutaConsulta(30));
  ASSERT_TRUE(r->Recibo.has_value());
  EXPECT_EQ(r->Recibo->NOME, "PADARIA E CONFEITARIA LTDA");
  // The company's 14-digit document is padded with '*' to 100 characters.
  EXPECT_EQ(r->Recibo->CNPJCPF, "12345678000190" + std::string(86, '*'));
  // The participant comes upper-cased from 'maria souza' and is padded with '*'.
  EXPECT_EQ(r->Recibo->PARTICIPANTE, "MARIA SOUZA" + std::string(100, '*'));
  EXPECT_EQ(r->Recibo->REFERENTE1.substr(0, 32), "PAGAMENTO DA ENCOMENDA DE BOLOS*");
  EXPECT_DOUBLE_EQ(r->Recibo->VALOR, 1234.56);
  // The footer ends with the test clock's date written out.
  EXPECT_TRUE(r->Recibo->RODAPE.ends_with(", 10 DE ABRIL DE 2026")) << r->Recibo->RODAPE;
}

// The recipient of a report mail when the caller gives none, caught by the SMTP server.
TEST(Consultas, EnderecoDoEmailDaOperacao) {
  AmbienteRelatorio amb;
  teste::ServidorSmtp srv(amb.inst.raiz() / "smtp");
  // The mail configuration points at the local test server, so every mail the module sends lands
  // in srv.
  amb.Sql("INSERT INTO CONFIG_MAIL (ID_CONFIGMAIL, HOST, PORT, FROMMAIL, USARTHREAD) VALUES (1, '127.0.0.1', " +
          std::to_string(srv.porta()) + ", 'loja@padaria.com.br', 0)");
  for (const char* s : {"INSERT INTO PESSOAS (ID_PESSOA, XNOME) VALUES (7, 'JOÃO DA SILVA')",
                        "INSERT INTO PESSOAS (ID_PESSOA, XNOME) VALUES (8, 'SEM EMAIL')",
                        "INSERT INTO PESSOAS (ID_PESSOA, XNOME) VALUES (9, 'FILIAL CENTRO LTDA')",
                        "INSERT INTO PESSOA_EMAILS (ID_PESEMAIL, ID_PESSOA, EMAIL) VALUES (1, 1, 'dono@padaria.com.br')",
                        "INSERT INTO PESSOA_EMAILS (ID_PESEMAIL, ID_PESSOA, EMAIL) VALUES (2, 7, 'joao@cliente.com.br')",
                        "INSERT INTO PESSOA_EMAILS (ID_PESEMAIL, ID_PESSOA, EMAIL) VALUES (3, 9, 'filial@padaria.com.br')"})
    amb.Sql(s);
  // (operation, participant, emitter); 505 is printed but has no operation row.
  for (const char* v : {"501, 7, 9", "502, 0, 9", "503, 8, 9", "504, NULL, NULL"})
    amb.Sql(std::string("INSERT INTO OPERACAO (ID_OPERACAO, ID_PARTICIPANTE, ID_EMITENTE) VALUES (") + v + ")");
  for (int id : {501, 502, 503, 504, 505})
    amb.Sql("INSERT INTO VIEW_PRINT_OPERACAO (ID_OPERACAO, NUMERO) VALUES (" + std::to_string(id) + ", 1)");
  auto modelo = rel::ModeloEmbutido(2);
  ASSERT_TRUE(modelo);
  struct Caso {
    int relatorio;
    int operacao;  // 0: CdsViewOperPrint not opened
    const char* endereco;
  };
  // Operation 503's participant (8) has no address. Although its emitter (9) has one, the
  // company's address is used. Report 3 uses the company even for an operation that has a
  // participant.
  const Caso casos[] = {
      {33, 501, "joao@cliente.com.br"},    // the participant
      {34, 502, "filial@padaria.com.br"},  // no participant: the emitter
      {33, 503, "dono@padaria.com.br"},    // a participant without an address: the company
      {34, 504, "dono@padaria.com.br"},    // neither: the company
      {33, 505, "dono@padaria.com.br"},    // no operation row: the company
      {33, 0, "dono@padaria.com.br"},
      {3, 501, "dono@padaria.com.br"},  // other reports: the company
  };
  auto r = amb.Modulo();
  for (const auto& c : casos) {
    r->SetIdentificador(c.relatorio);
    // The address is cleared so that each case looks it up; an address already set would be kept,
    // as the last part of the test shows.
    r->EmailEndereco.clear();
    // Closing the set keeps the previous case's operation from being read. Case 0 leaves it
    // closed.
    r->CdsViewOperPrint.Close();
    if (c.operacao) {
      ASSERT_TRUE(Consulta(r->CdsViewOperPrint, r->QryViewOperPrint,
                           "SELECT * FROM VIEW_PRINT_OPERACAO WHERE ID_OPERACAO = " + std::to_string(c.operacao)));
    }
    ASSERT_TRUE(r->EnviaArquivoEMAIL(*modelo)) << c.relatorio << "/" << c.operacao << "\n" << amb.Log();
    EXPECT_EQ(r->EmailEndereco, c.endereco) << c.relatorio << "/" << c.operacao;
  }
  const auto rec = srv.recebidos();
  // One mail is sent per case, in case order, so rec[i] matches casos[i].
  ASSERT_EQ(rec.size(), std::size(casos));
  for (size_t i = 0; i < rec.size(); ++i) {
    EXPECT_EQ(rec[i].para, (std::vector<std::string>{casos[i].endereco})) << i;
    // The subject is the report's number and title, which differ between reports 33 and 34.
    EXPECT_EQ(rec[i].leitura["cabecalhos"]["subject"],
              casos[i].relatorio == 3 ? "003 - Resumo de NFe (Nota Fiscal Eletrônica)"
                                      : casos[i].relatorio == 33 ? "033 - Operação" : "034 - Operação (80mm)");
  }

  // An address given by the caller is kept, with no lookup.
  r->SetIdentificador(33);
  // The address is set only after SetIdentificador.
  r->EmailEndereco = "outro@cliente.com.br";
  ASSERT_TRUE(r->EnviaArquivoEMAIL(*modelo));
  EXPECT_EQ(srv.recebidos().back().para, (std::vector<std::string>{"outro@cliente.com.br"}));
}

}  // namespace
}  // namespace tolvik
