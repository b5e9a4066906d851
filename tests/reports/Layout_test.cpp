// Report layout and export on real output: PDF read back with poppler (pages, paper, orientation,
// text), spreadsheets read back with openpyxl, mail caught by the SMTP test server, and the
// operator command.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/Executavel.h"
#include "reports/ApoioRelatorio.h"
#include "reports/ComandoRelatorio.h"
#include "reports/Modelos.h"
#include "reports/RelatorioPdf.h"
#include "reports/RelatorioXlsx.h"
#include "support/BancoTeste.h"
#include "support/ServidorSmtp.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;
using teste::AmbienteRelatorio;
using teste::Contem;
using teste::Conta;
using teste::LeInfoPdf;
using teste::TextoPdf;

// Runs the report module end to end on a prepared test installation and reads the real output
// back: PDF page count, paper size and text, spreadsheet cells, received mail, and the
// executable's exit code and output. Each run follows one order: SetIdentificador, optional
// filters and fields such as Arquivo or Orientacao, ExecutaConsulta for that id, then
// GeraRelatorio with an empty optional template and an action. GeraRelatorio fills the template
// and writes the files. Stored CONFIG_PARAMETRO rows switch header, footer and orientation for
// each report id. The tests search amb.Log() for the lines each step writes.
constexpr const char* kPaisagem = "792 x 612 pts (letter)";
constexpr const char* kRetrato = "612 x 792 pts (letter)";

// Runs one closing report of March 2026 to PDF the way the monthly closing does.
bool Fechamento(TDataReport& r, int id, const fs::path& arquivo) {
  // PeriodoDoMes fills the first and last day of the month. The filter needs the identifier set
  // first, and when it returns false no query runs.
  TDateTime ini{}, fim{};
  PeriodoDoMes("03/2026", ini, fim);
  r.SetIdentificador(id);
  if (!AplicaFiltroMensal(r, id, ini, fim)) return false;
  // The name is given without an extension here. GeraRelatorio appends ".pdf", and the caller
  // checks for it.
  r.Arquivo = arquivo.string();
  r.GerarPDF = true;
  std::optional<rel::TModelo> modelo;
  // The short circuit keeps GeraRelatorio from running after a failed query. The empty optional
  // comes back holding the template that was used.
  return r.ExecutaConsulta(id) && r.GeraRelatorio(modelo, racGerarPDF);
}

TEST(Fechamento, SeisRelatoriosNaOrientacaoCerta) {
  AmbienteRelatorio amb;
  amb.NFe(1, 3, 100, "Autorizado o uso da NF-e");
  amb.NFe(10, 1, 101, "Cancelamento de NF-e homologado");
  amb.Sql("INSERT INTO VIEW_GRID_FATURAMENTO_NFCE (ID_OPERACAO, EMISSAO_DT, NUMERO, SERIE, NATUREZA, CONSUMIDOR, "
          "CNPJCPF, V_MERCADORIA, V_DESCACRE, V_TOTAL, ID_RETORNO, RETORNO) VALUES (50, DATE '2026-03-03', 501, 1, "
          "'VENDA', 'CONSUMIDOR FINAL', '', 1234.56, 0, 1234.56, 100, 'Autorizado o uso da NF-e')");
  amb.Sql("INSERT INTO VIEW_GRID_FATURAMENTO_NFCE (ID_OPERACAO, EMISSAO_DT, NUMERO, SERIE, NATUREZA, CONSUMIDOR, "
          "CNPJCPF, V_MERCADORIA, V_DESCACRE, V_TOTAL, ID_RETORNO, RETORNO) VALUES (51, DATE '2026-03-04', 502, 1, "
          "'VENDA', 'CONSUMIDOR FINAL', '', 10, 0, 10, 0, NULL)");
  amb.Sql("INSERT INTO VIEW_GRID_FATURAMENTO_NFCOMPRA (ID_OPERACAO, EMISSAO_DT, ENTRADA_DT, NUMERO, SERIE, CFOP, "
          "FORNECEDOR, FORNEC_CNPJCPF, V_MERCADORIA, V_FRETE, V_SEGURO, V_OUTROS, V_DESCACRE, V_TOTAL) VALUES (60, "
          "DATE '2026-02-27', DATE '2026-03-02', 7788, 2, 1102, 'MOINHO SUL LTDA', '98.765.432/0001-10', 2000, 150.25, "
          "0, 10, 5, 2155.25)");
  amb.Movimentacoes();
  auto r = amb.Modulo();
  struct Caso {
    int id;
    const char* tamanho;
    std::vector<const char*> textos;
  };
  // Expected sums: report 2 adds the two NFC-e totals, 1234.56 + 10 = 1.244,56. Report 3 expects
  // 303 for the three authorized notes and 403 once the cancelled one is added. Report 4 shows the
  // purchase row's freight, 150,25, and its total, 2.155,25.
  const Caso casos[] = {
      {2, kPaisagem, {"Consumidor", "Total da NF", "Autorizado o uso da NF-e", "R$ 1.244,56", "Página 1 de 1"}},
      {3, kPaisagem,
       {"003 - Resumo de NFe (Nota Fiscal Eletrônica)", "Emissão entre '01/03/2026' e '31/03/2026'",
        "PADARIA E CONFEITARIA LTDA", "Cliente/Fornecedor", "Autorizado o uso da NF-e", "Cancelamento de NF-e homologado",
        "R$ 303,00", "R$ 403,00", "Relatório emitido em 10/04/2026 às 08:30:00", "Página 1 de 1"}},
      {4, kPaisagem, {"004 - Resumo de NF de terceiros", "Fornecedor", "MOINHO SUL LTDA", "R$ 150,25", "R$ 2.155,25"}},
      {21, kRetrato,
       {"021 - Resumo de movimentação de produtos", "MERCADORIA", "VENDA DE MERCADORIA", "PÃO FRANCÊS KG", "3,000",
        "R$ 87,50", "R$ 137,50"}},
      {36, kPaisagem,
       {"036 - Movimentação fiscal diária de mercadorias por CFOP", "Valor R$", "5102", "1102", "JOÃO DA SILVA",
        "R$ 87,50", "R$ 50,00", "R$ 137,50"}},
      {50, kPaisagem,
       {"050 - Resumo de movimentações", "Total do item R$", "COMPRA PARA COMERCIALIZAÇÃO", "09:15:00", "R$ 50,00",
        "R$ 106,25", "6,5"}},
  };
  for (const auto& c : casos) {
    // The name has no extension and holds a blank and accented letters, so every case exercises
    // path handling on such names.
    const fs::path pdf = amb.Saida("Relatórios/" + std::to_string(c.id) + " - relatório");
    ASSERT_TRUE(Fechamento(*r, c.id, pdf)) << c.id << "\n" << amb.Log();
    EXPECT_EQ(r->Arquivo, pdf.string() + ".pdf");
    ASSERT_TRUE(fs::exists(r->Arquivo)) << c.id;
    const auto info = LeInfoPdf(r->Arquivo);
    // Every closing report must fit on one page, in the paper size its case names.
    EXPECT_EQ(info.paginas, 1) << c.id;
    EXPECT_EQ(info.tamanho, c.tamanho) << c.id;
    const std::string texto = TextoPdf(r->Arquivo);
    for (const char* t : c.textos) EXPECT_TRUE(Contem(texto, t)) << c.id << ": " << t << "\n" << texto;
    teste::GuardaPng(r->Arquivo, "fechamento-" + std::to_string(c.id));
  }
  // Report 2 has no page header; group captions come from the return codes.
  const std::string t2 = TextoPdf(amb.Saida("Relatórios/2 - relatório.pdf"));
  EXPECT_FALSE(Contem(t2, "PADARIA E CONFEITARIA LTDA"));
  EXPECT_TRUE(Contem(t2, "Autorizado o uso da NF-e")) << t2;  // grouping on RETORNO: the text itself
  // Report 50: April's movement stays out; one group per nature, no grand total.
  const std::string t50 = TextoPdf(amb.Saida("Relatórios/50 - relatório.pdf"));
  EXPECT_FALSE(Contem(t50, "08:00:00"));
  EXPECT_FALSE(Contem(t50, "Total geral"));
  // Report 36: one group per CFOP, each closed by its total.
  const std::string t36 = TextoPdf(amb.Saida("Relatórios/36 - relatório.pdf"));
  // find returns npos for a missing text, so this also fails when either text is absent. Otherwise
  // the CFOP caption must come before its total.
  EXPECT_LT(t36.find("1102"), t36.find("R$ 50,00"));
  EXPECT_TRUE(Contem(amb.Log(), ": =\"GeraRelatorio\" executado com sucesso;"));
  EXPECT_TRUE(Contem(amb.Log(), ": -Ação = racGerarPDF;"));
}

TEST(Layout, GrupoInteiroNaPaginaEPaginaNDeM) {
  AmbienteRelatorio amb;
  // The three batches hold 30, 30 and 70 rows in three return groups. The grand total checked
  // below shows their amounts counting up from 100.
  amb.NFe(1, 30, 100, "Autorizado o uso da NF-e");
  amb.NFe(100, 30, 150, "Autorizado fora de prazo");
  amb.NFe(200, 70, 101, "Cancelamento de NF-e homologado");
  auto r = amb.Modulo();
  const fs::path pdf = amb.Saida("grupos.pdf");
  ASSERT_TRUE(Fechamento(*r, 3, pdf));
  const auto info = LeInfoPdf(pdf);
  ASSERT_EQ(info.paginas, 4);
  const std::string p1 = TextoPdf(pdf, 1), p2 = TextoPdf(pdf, 2), p4 = TextoPdf(pdf, 4);
  // The second group does not fit below the first: it starts on page 2, whole; the third is
  // longer than a page and runs on.
  // Groups in the order of the return text: "fora de prazo", "o uso", "Cancelamento".
  EXPECT_TRUE(Contem(p1, "Autorizado fora de prazo"));
  EXPECT_TRUE(Contem(p1, "CLIENTE 129"));
  EXPECT_FALSE(Contem(p1, "Autorizado o uso da NF-e"));
  EXPECT_TRUE(Contem(p2, "Autorizado o uso da NF-e"));
  EXPECT_TRUE(Contem(p2, "CLIENTE 30"));
  // With a trailing blank, the match is on the whole number 30 and not on a longer name that
  // starts with those digits.
  EXPECT_FALSE(Contem(p1, "CLIENTE 30 "));
  EXPECT_TRUE(Contem(p1, "Página 1 de 4"));
  EXPECT_TRUE(Contem(p2, "Página 2 de 4"));
  EXPECT_TRUE(Contem(p4, "Página 4 de 4"));
  // The header shows on the first page only (default), the footer on every page.
  EXPECT_TRUE(Contem(p1, "003 - Resumo de NFe"));
  EXPECT_FALSE(Contem(p2, "003 - Resumo de NFe"));
  EXPECT_TRUE(Contem(p4, "Total geral"));
  // The two batches of 30 sum to 2 × 3435 = 6870, and the batch of 70 sums to 9415.
  EXPECT_TRUE(Contem(p4, "R$ 16.285,00")) << p4;  // 2 x (100..129) + 100..169
  // The third group starts on page 2 and runs on to pages 3 and 4: its header, with the column
  // captions, is printed again at the top of each.
  for (int p = 1; p <= 4; ++p) {
    const std::string t = TextoPdf(pdf, p);
    EXPECT_GE(Conta(t, "Cliente/Fornecedor"), 1) << p << "\n" << t;
    EXPECT_GE(Conta(t, "Total da NF"), 1) << p;
  }
  EXPECT_TRUE(Contem(p4, "Cancelamento de NF-e homologado"));

  // Header on every page; generating twice on the same module inserts the script once.
  amb.Sql("UPDATE CONFIG_PARAMETRO SET VALOR = '0' WHERE PARAMETRO = 'RelatorioExibirCabecalhoPrimeiraPagina003'");
  auto r2 = amb.Modulo();
  ASSERT_TRUE(Fechamento(*r2, 3, pdf));
  EXPECT_TRUE(Contem(TextoPdf(pdf, 2), "003 - Resumo de NFe"));
}

TEST(Layout, CabecalhoERodapeDesligados) {
  AmbienteRelatorio amb;
  amb.NFe(1, 2, 100, "Autorizado o uso da NF-e");
  // Each parameter name ends in the three-digit report id, so these rows switch off only report
  // 3's footer and header. The data rows still print.
  amb.Sql("INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES ('RelatorioExibirRodape003', '0')");
  amb.Sql("INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES ('RelatorioExibirCabecalho003', '0')");
  auto r = amb.Modulo();
  const fs::path pdf = amb.Saida("sem.pdf");
  ASSERT_TRUE(Fechamento(*r, 3, pdf));
  const std::string t = TextoPdf(pdf);
  EXPECT_FALSE(Contem(t, "Página"));
  EXPECT_FALSE(Contem(t, "Relatório emitido"));
  EXPECT_FALSE(Contem(t, "003 - Resumo de NFe"));
  EXPECT_TRUE(Contem(t, "CLIENTE 1"));
}

TEST(Layout, OrientacaoPedidaPeloParametro) {
  AmbienteRelatorio amb;
  amb.Movimentacoes();
  // Value 1 asks for landscape on report 21, which prints in portrait in the closing test. Value 2
  // keeps the template's own orientation, which is landscape for 36.
  amb.Sql("INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES ('RelatorioOrientacao021', '1')");
  amb.Sql("INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES ('RelatorioOrientacao036', '2')");
  auto r = amb.Modulo();
  ASSERT_TRUE(Fechamento(*r, 21, amb.Saida("21.pdf")));
  EXPECT_EQ(LeInfoPdf(amb.Saida("21.pdf")).tamanho, kPaisagem);
  ASSERT_TRUE(Fechamento(*r, 36, amb.Saida("36.pdf")));  // 2: the template's own
  EXPECT_EQ(LeInfoPdf(amb.Saida("36.pdf")).tamanho, kPaisagem);
}

// The chosen orientation holds while the template's bands can be scaled to its printable width
// down to the floor (70%); past it the page prints in landscape and the log says the setting was
// overridden. What even landscape cannot hold is reported as off the page.
TEST(Layout, BandasEscaladasALarguraDaOrientacao) {
  AmbienteRelatorio amb;
  auto r = amb.Modulo();
  // The identifier stays 36 for every case, so a warning names RelatorioOrientacao036 even for the
  // widened report 21 template.
  r->SetIdentificador(36);
  auto largo = [](double largura) {
    // The copy of the built-in template is widened through the first object of its first band, and
    // the band width follows that object.
    rel::TModelo m = *rel::ModeloEmbutido(21);
    m.Pagina.Bandas.front().Objetos.front().Width = largura;  // memoEmpresaNome
    return m;
  };
  struct Caso {
    const char* nome;
    rel::TModelo modelo;
    int orientacao;
    bool paisagem;
    double largura;      // of the bands afterwards
    const char* aviso;   // log line, or ""
  };
  // Worked numbers: the portrait band is 740.41 wide and the landscape band 980.41. 740.41 / 1300
  // is 57,0% and 740.41 / 2000 is 37,0%, both under the 70% floor, so both cases go to landscape.
  // 1300 then scales to 980.41, while 2000 would need about 49%, also under the floor, and stays
  // at 2000.
  const Caso casos[] = {
      {"036 retrato", *rel::ModeloEmbutido(36), 0, false, 740.41, "=Faixas reduzidas a 75,5% para caber na largura da página;"},
      {"036 paisagem", *rel::ModeloEmbutido(36), 1, true, 980.41, ""},
      {"036 do modelo", *rel::ModeloEmbutido(36), 2, true, 980.41, ""},
      {"021 paisagem", *rel::ModeloEmbutido(21), 1, true, 740.41, ""},
      {"1300 retrato", largo(1300), 0, true, 980.41,
       "=RelatorioOrientacao036 = 0 não atendido: o modelo caberia em retrato só reduzido a 57,0%; impresso em paisagem;"},
      {"2000 retrato", largo(2000), 0, true, 2000, "=RelatorioOrientacao036 = 0 não atendido: o modelo caberia em retrato só reduzido a 37,0%; impresso em paisagem;"},
  };
  // Each case is copied because PreparaOrientacaoPagina changes the template, and the array is
  // const.
  for (auto c : casos) {
    // Only log text written after this mark is inspected, so earlier cases can neither satisfy nor
    // spoil this one.
    const size_t antes = amb.Log().size();
    r->Orientacao = c.orientacao;
    ASSERT_TRUE(r->PreparaOrientacaoPagina(c.modelo)) << c.nome;
    EXPECT_EQ(c.modelo.Pagina.Paisagem, c.paisagem) << c.nome;
    EXPECT_NEAR(rel::LarguraDasBandas(c.modelo), c.largura, 0.01) << c.nome;
    const std::string log = amb.Log().substr(antes);
    if (*c.aviso) EXPECT_TRUE(Contem(log, c.aviso)) << c.nome << "\n" << log;
    else EXPECT_FALSE(Contem(log, ": =")) << c.nome << "\n" << log;
    rel::TMedidorPdf m;
    // A band of 980.41 fits the landscape page and one of 2000 does not, so ForaDaPagina is
    // non-empty only in the 2000 case.
    EXPECT_EQ(rel::GeraPaginas(c.modelo, {}, m, nullptr, {}).ForaDaPagina.empty(), c.largura < 981) << c.nome;
  }
}

TEST(Layout, CaminhosDoPdf) {
  AmbienteRelatorio amb;
  amb.NFe(1, 1, 100, "Autorizado o uso da NF-e");
  auto r = amb.Modulo();
  const fs::path temp = amb.inst.app() / "Temp";
  struct Caso {
    std::string arquivo;
    fs::path esperado;
  };
  // Expected paths: an empty name goes to the Temp folder under the report title. Another
  // extension is replaced, and ".PDF" becomes ".pdf". A name that is only the extension becomes
  // "Arquivo". A bare name with no folder goes to Temp.
  const Caso casos[] = {
      {"", temp / "003 - Resumo de NFe (Nota Fiscal Eletrônica).pdf"},
      {amb.Saida("a/b/relatorio.txt").string(), amb.Saida("a/b/relatorio.pdf")},
      {amb.Saida("MAIUSCULO.PDF").string(), amb.Saida("MAIUSCULO.pdf")},
      {amb.Saida("pasta/.pdf").string(), amb.Saida("pasta/Arquivo.pdf")},
      {"nome solto", temp / "nome solto.pdf"},
  };
  for (const auto& c : casos) {
    r->SetIdentificador(-1);
    r->SetIdentificador(3);
    r->Arquivo = c.arquivo;
    std::optional<rel::TModelo> modelo;
    ASSERT_TRUE(r->ExecutaConsulta(3) && r->GeraRelatorio(modelo, racGerarPDF)) << c.arquivo;
    // Arquivo is rewritten with the path actually used.
    EXPECT_EQ(r->Arquivo, c.esperado.string());
    EXPECT_TRUE(fs::exists(c.esperado)) << c.esperado;
  }
  // An existing file is replaced, not kept when the new one is written.
  teste::Instalacao::leArquivo(amb.Saida("MAIUSCULO.pdf"));
  EXPECT_GT(fs::file_size(amb.Saida("MAIUSCULO.pdf")), 1000u);
}

TEST(Layout, ExportacaoSoContaComArquivoNovo) {
  AmbienteRelatorio amb;
  amb.NFe(1, 1, 100, "Autorizado o uso da NF-e");
  auto r = amb.Modulo();
  // A folder where the file should go cannot be replaced: the export fails instead of counting
  // what is there.
  fs::create_directories(amb.Saida("ocupado.pdf/dentro"));
  r->SetIdentificador(3);
  r->Arquivo = amb.Saida("ocupado.pdf").string();
  std::optional<rel::TModelo> modelo;
  // The query runs once, and both exports below work from its rows.
  ASSERT_TRUE(r->ExecutaConsulta(3));
  EXPECT_FALSE(r->GeraRelatorio(modelo, racGerarPDF));
  // Either log line is accepted, because the failure can show up in the general step or in the PDF
  // writing step.
  EXPECT_TRUE(Contem(amb.Log(), ": -\"GeraRelatorio\"") || Contem(amb.Log(), "GeraArquivoPDF;"));
  EXPECT_FALSE(Contem(amb.Log(), "=\"GeraRelatorio\" executado com sucesso;"));
  // An old file of the same name is replaced by this run's.
  amb.inst.escreveArquivo(amb.Saida("velho.pdf"), "conteúdo antigo");
  r->Arquivo = amb.Saida("velho.pdf").string();
  ASSERT_TRUE(r->GeraRelatorio(modelo, racGerarPDF));
  EXPECT_TRUE(Contem(TextoPdf(amb.Saida("velho.pdf")), "CLIENTE 1"));
}

TEST(Layout, SaldoAnteriorComoValor) {
  AmbienteRelatorio amb;
  auto r = amb.Modulo();
  rel::TModelo m;
  // A variable set before the call is gone afterwards. The exact map expected shows the variables
  // are replaced, not merged.
  m.Variaveis["ANTIGA"] = "x";
  r->SetIdentificador(7);
  r->FSaldoAnterior = 1500.5;
  ASSERT_TRUE(r->PreparaVariaveisRelatorio(m));
  // 1500.5 is written with a decimal comma, two places and no thousands dot. FCUMULATIVO is the
  // text True.
  EXPECT_EQ(m.Variaveis, (std::map<std::string, std::string>{{"FCUMULATIVO", "True"}, {"FSALDO", "1500,50"},
                                                              {"FSALDOINICIAL", "1500,50"}}));
  r->SetIdentificador(3);
  rel::TModelo n;
  // Report 3 takes no balance variables, so its map stays empty.
  ASSERT_TRUE(r->PreparaVariaveisRelatorio(n));
  EXPECT_TRUE(n.Variaveis.empty());
}

TEST(Layout, AcoesSemTelaEModeloInexistente) {
  AmbienteRelatorio amb;
  amb.NFe(1, 1, 100, "Autorizado o uso da NF-e");
  auto r = amb.Modulo();
  r->SetIdentificador(3);
  ASSERT_TRUE(r->ExecutaConsulta(3));
  std::optional<rel::TModelo> modelo;
  // Showing and printing both return false and log the unsupported action. racNenhum prepares
  // without output and returns true.
  EXPECT_FALSE(r->GeraRelatorio(modelo, racExibir));
  EXPECT_FALSE(r->GeraRelatorio(modelo, racImprimir));
  EXPECT_TRUE(Contem(amb.Log(), ": =Ação não suportada no serviço (sem tela e sem impressora);"));
  EXPECT_TRUE(r->GeraRelatorio(modelo, racNenhum));
  // Report 33 has no template, so the template step is logged as not run.
  r->SetIdentificador(33);
  EXPECT_FALSE(r->GeraRelatorio(modelo, racGerarPDF));
  EXPECT_TRUE(Contem(amb.Log(), ": =Erro: Relatório 033 não encontrado (Report033);")) << amb.Log();
  EXPECT_TRUE(Contem(amb.Log(), ": -\"PreparaModeloReport\" não executado;"));
  // A saved custom layout is not run; the built-in one prints.
  amb.Sql("INSERT INTO RELATORIO_MODELO (ID_RELMODELO, ID_RELATORIO, INTERNO, REPORT) VALUES (7, 3, 0, :R)",
          {{"R", TVariant(TBytes{"<?xml version=\"1.0\"?><TfrxReport><Script>ShowMessage('x')</Script></TfrxReport>"})}});
  r->SetIdentificador(3);
  r->Modelo = 7;
  r->Arquivo = amb.Saida("personalizado.pdf").string();
  ASSERT_TRUE(r->ExecutaConsulta(3) && r->GeraRelatorio(modelo, racGerarPDF));
  EXPECT_TRUE(Contem(amb.Log(), ": -Modelo usuario;"));
  EXPECT_TRUE(Contem(amb.Log(), ": =Modelo personalizado não suportado; mantido o modelo padrão;"));
  EXPECT_TRUE(Contem(TextoPdf(amb.Saida("personalizado.pdf")), "CLIENTE 1"));
}

TEST(Layout, GrupoDeCamposInvalidoNaoEntraNaCondicao) {
  AmbienteRelatorio amb;
  amb.NFe(1, 2, 100, "Autorizado o uso da NF-e");
  auto r = amb.Modulo();
  r->SetIdentificador(36);
  r->Grupo01Agrupar = true;
  // The group field is checked against the report's own fields before it enters the band
  // condition. Text that is not a field leaves the condition as the constant 1 and the group
  // caption empty, and the rejection is logged.
  r->Grupo01Campo = "1) OR (1=1";
  r->Dataset01SQL = "GROUP BY 1,2,3,4,5,6,7,8,9,11,12";
  std::optional<rel::TModelo> modelo;
  amb.Movimentacoes();
  ASSERT_TRUE(r->ExecutaConsulta(36));
  ASSERT_TRUE(r->GeraRelatorio(modelo, racNenhum));
  EXPECT_EQ(modelo->Banda("GroupHeader")->Condicao, "1");
  EXPECT_EQ(modelo->Objeto("MemoGroup")->Texto, "");
  EXPECT_TRUE(Contem(amb.Log(), "=Campo de agrupamento não pertence ao relatório: 1) OR (1=1;"));
  r->Grupo01Campo = "NATUREZA_CFOP";
  ASSERT_TRUE(r->GeraRelatorio(modelo, racNenhum));
  // A valid field is quoted and prefixed with the dataset name in both the condition and the
  // caption.
  EXPECT_EQ(modelo->Banda("GroupHeader")->Condicao, "Dataset01.\"NATUREZA_CFOP\"");
  EXPECT_EQ(modelo->Objeto("MemoGroup")->Texto, "[<Dataset01.\"NATUREZA_CFOP\">]");
}

// Two payables for grid report 12: one paid in full before its due date, one still open with no
// payment date.
void ContasPagar(AmbienteRelatorio& amb) {
  amb.Sql("INSERT INTO VIEW_GRID_FINANCEIRO_CTA_PAGAR (ID_CTAPAGAR, DESCRICAO, IDENTIFICACAO, VENCIMENTO, VLR_CONTA, "
          "VLR_PAGO, DATA_PAGAMENTO, DOCUMENTO_DESC) VALUES (1, 'ALUGUEL DA LOJA', 'ALG-03', DATE '2026-03-10', "
          "3500, 3500, DATE '2026-03-09', 'BOLETO 123')");
  amb.Sql("INSERT INTO VIEW_GRID_FINANCEIRO_CTA_PAGAR (ID_CTAPAGAR, DESCRICAO, IDENTIFICACAO, VENCIMENTO, VLR_CONTA, "
          "VLR_PAGO, DATA_PAGAMENTO, DOCUMENTO_DESC) VALUES (2, 'ENERGIA ELÉTRICA', 'CPFL-03', DATE '2026-03-15', "
          "812.37, 0, NULL, 'FATURA 998877')");
}

TEST(Layout, RelatorioDaGradeComColunasAjustadas) {
  AmbienteRelatorio amb;
  ContasPagar(amb);
  auto r = amb.Modulo();
  r->SetIdentificador(12);
  r->Dataset01SQL = "ORDER BY VENCIMENTO";
  r->Arquivo = amb.Saida("contas.pdf").string();
  std::optional<rel::TModelo> modelo;
  // Report 12 follows the GridFinCtasPagar design. The module's grid is fitted, while the stored
  // design keeps its 1064 units.
  ASSERT_TRUE(r->ExecutaConsulta(12) && r->GeraRelatorio(modelo, racGerarPDF)) << amb.Log();
  // Fitted into the portrait band: 1064 units of columns in 740.
  EXPECT_LE(TotalWidthColumns(*r->ClientDBGrid), 740);
  EXPECT_EQ(TotalWidthColumns(*TDataGrid::Instancia().GridByName("GridFinCtasPagar")), 1064);
  // One data object per visible column; not grouped, the grand total is the only total row.
  ASSERT_FALSE(r->Grupo01Agrupar);
  // Seven data objects, one for each of the 7 visible columns out of 46.
  EXPECT_EQ(modelo->Banda("MasterData")->Objetos.size(), 7u);
  EXPECT_EQ(modelo->Banda("GroupFooter"), nullptr);
  ASSERT_NE(modelo->Banda("ftMaster"), nullptr);
  EXPECT_EQ(modelo->Banda("ftMaster")->Objetos.size(), 7u);
  const std::string t = TextoPdf(amb.Saida("contas.pdf"));
  // Captions wider than their fitted column wrap at blanks.
  for (const char* s : {"Descrição", "Identifica", "original", "pagto.", "Documento", "ALUGUEL DA LOJA",
                        "FATURA 998877", "R$ 812,37", "15/03/2026", "4.312,37", "3.500,00"})
    EXPECT_TRUE(Contem(t, s)) << s << "\n" << t;
  EXPECT_EQ(LeInfoPdf(amb.Saida("contas.pdf")).tamanho, kRetrato);
  EXPECT_TRUE(Contem(amb.Log(), ": -TotalWidthColumns(FJvDBGrid)1 = 1064;"));
  EXPECT_TRUE(Contem(amb.Log(), ": -VLR_CONTA;"));
  EXPECT_TRUE(Contem(amb.Log(), ": -DataType: 37;"));

  // Without a grid the grid-driven report fails.
  r->ClientDBGrid.reset();
  EXPECT_FALSE(r->GeraRelatorio(modelo, racGerarPDF));
  EXPECT_TRUE(Contem(amb.Log(), ": =Grid não informado;"));
  EXPECT_TRUE(Contem(amb.Log(), ": -\"PreparaGridDados\" não executado;"));
}

TEST(Planilha, CelulasTipadasSubtotaisETotal) {
  AmbienteRelatorio amb;
  amb.NFe(1, 2, 100, "Autorizado o uso da NF-e");
  amb.NFe(10, 1, 101, "Cancelamento de NF-e homologado");
  auto r = amb.Modulo();
  TDateTime ini{}, fim{};
  PeriodoDoMes("03/2026", ini, fim);
  r->SetIdentificador(3);
  AplicaFiltroMensal(*r, 3, ini, fim);
  // The ".xls" name is replaced by ".xlsx". Each entry from CelulasXlsx reads
  // cell|type|value|number format, where s is text, d a date and n a number.
  r->Arquivo = amb.Saida("nfe.xls").string();
  std::optional<rel::TModelo> modelo;
  ASSERT_TRUE(r->ExecutaConsulta(3) && r->GeraRelatorio(modelo, racGerarXLS)) << amb.Log();
  EXPECT_EQ(r->Arquivo, amb.Saida("nfe.xlsx").string());
  const std::string c = teste::CelulasXlsx(r->Arquivo);
  for (const char* s : {"A1|s|003 - Resumo de NFe (Nota Fiscal Eletrônica)|", "|s|Autorizado o uso da NF-e|",
                        "|s|Cliente/Fornecedor|", "|d|01/03/2026|dd/mm/yyyy", "|n|1001|0", "|s|CLIENTE 1|",
                        "|n|100.5|\"R$\" #,##0.00", "|n|201|\"R$\" #,##0.00", "|n|302.5|\"R$\" #,##0.00",
                        "|s|Total geral|"})
    EXPECT_TRUE(Contem(c, s)) << s << "\n" << c;
  // Group subtotals 201 (100 + 101) and 100 (cancelled), total 301.
  EXPECT_TRUE(Contem(c, "|n|301|\"R$\" #,##0.00")) << c;
  EXPECT_EQ(Conta(c, "|n|100|\"R$\" #,##0.00"), 3) << c;  // NF 1001, the cancelled NF and its subtotal
}

// Cells as the report shows them: a time of day, a quantity with the template's three decimals and
// a sum without binary noise.
TEST(Planilha, HoraQuantidadeEValorComoORelatorioMostra) {
  AmbienteRelatorio amb;
  rel::TResultadoRelatorio r;
  auto celula = [](double left, TVariant v, std::string formato) {
    rel::TCelula c;
    c.Left = left;
    c.Width = 100;
    c.Valor = std::move(v);
    c.Formato = std::move(formato);
    return c;
  };
  // Left positions 0, 100 and 200, each 100 wide, put the cells in columns A, B and C. Per the
  // expectations, the rows land on sheet rows 3 and 4.
  r.Linhas.push_back({rel::TTipoBanda::MasterData, "MasterData",
                      {celula(0, TVariant(DataHoraZero + std::chrono::hours(9) + std::chrono::minutes(30)), ""),
                       celula(100, TVariant(9.236), "#,##0.000"), celula(200, TVariant(9328.560000000001), "%2.2m")}});
  r.Linhas.push_back({rel::TTipoBanda::Footer, "ftMaster", {celula(200, TVariant(0.1 + 0.2), "%2,2n")}});
  const fs::path xlsx = amb.Saida("celulas.xlsx");
  fs::create_directories(xlsx.parent_path());
  std::string erro;
  ASSERT_TRUE(rel::ExportaXlsx(r, "Teste", "", xlsx.string(), erro)) << erro;
  const std::string c = teste::CelulasXlsx(xlsx);
  // 9328.560000000001 is stored as 9328.56, and 0.1 + 0.2 as 0.3. The %2.2m mask becomes a money
  // format and %2,2n a plain two-decimal one. The time-only value is written as text.
  for (const char* s : {"A3|s|09:30:00|", "B3|n|9.236|#,##0.000", "C3|n|9328.56|\"R$\" #,##0.00", "C4|n|0.3|#,##0.00"})
    EXPECT_TRUE(Contem(c, s)) << s << "\n" << c;
  // The time is not written as a date on the base day, so no base-date year appears.
  EXPECT_FALSE(Contem(c, "1899")) << c;
}

// A grid report not grouped has one total row, named.
TEST(Planilha, RelatorioDeGradeComUmaLinhaDeTotal) {
  AmbienteRelatorio amb;
  // One thousand rows of 1234567.89 sum to exactly 1234567890. That figure must appear once, as
  // the single total row, with no rounding noise.
  for (int i = 1; i <= 1000; ++i)
    amb.Sql("INSERT INTO VIEW_GRID_FINANCEIRO_CTA_PAGAR (ID_CTAPAGAR, DESCRICAO, VENCIMENTO, VLR_CONTA) VALUES (:I, "
            "'ALUGUEL DA LOJA MATRIZ E DEPÓSITO', DATE '2026-03-10', 1234567.89)",
            {{"I", TVariant(i)}});
  auto r = amb.Modulo();
  r->SetIdentificador(12);
  r->Dataset01SQL = "";
  r->Arquivo = amb.Saida("grade.xlsx").string();
  std::optional<rel::TModelo> modelo;
  ASSERT_TRUE(r->ExecutaConsulta(12) && r->GeraRelatorio(modelo, racGerarXLS)) << amb.Log();
  const std::string c = teste::CelulasXlsx(r->Arquivo);
  // Only the last 2000 characters of the cell dump are printed on failure, which keeps the message
  // short.
  EXPECT_EQ(Conta(c, "|n|1234567890|"), 1) << c.substr(c.size() > 2000 ? c.size() - 2000 : 0);
  EXPECT_EQ(Conta(c, "|s|Total geral|"), 1);
  // The captions printed again on every page of the PDF are one row of the sheet.
  EXPECT_EQ(Conta(c, "|s|Descrição|"), 1);
}

TEST(Email, RelatorioEmPdfEPlanilhaAnexados) {
  AmbienteRelatorio amb;
  teste::ServidorSmtp srv(amb.inst.raiz() / "smtp");
  // The mail settings point at the local test server on its own port.
  amb.Sql("INSERT INTO CONFIG_MAIL (ID_CONFIGMAIL, HOST, PORT, FROMMAIL, USARTHREAD) VALUES (1, '127.0.0.1', " +
          std::to_string(srv.porta()) + ", 'loja@padaria.com.br', 0)");
  amb.Sql("INSERT INTO PESSOA_EMAILS (ID_PESEMAIL, ID_PESSOA, EMAIL) VALUES (1, 1, 'dono@padaria.com.br')");
  amb.NFe(1, 2, 100, "Autorizado o uso da NF-e");
  auto r = amb.Modulo();
  r->SetIdentificador(3);
  r->Arquivo = amb.Saida("email/nfe").string();
  r->GerarPDF = true;
  r->GerarXLS = true;
  r->EmailEndCopia = "contador@escritorio.com.br";
  std::optional<rel::TModelo> modelo;
  // With both GerarPDF and GerarXLS set, both files are written and attached, the PDF first.
  ASSERT_TRUE(r->ExecutaConsulta(3) && r->GeraRelatorio(modelo, racEnviarEmail)) << amb.Log();
  EXPECT_TRUE(fs::exists(amb.Saida("email/nfe.pdf")));
  EXPECT_TRUE(fs::exists(amb.Saida("email/nfe.xlsx")));
  const auto rec = srv.recebidos();
  ASSERT_EQ(rec.size(), 1u);
  // Recipients are the person's stored address first, then EmailEndCopia.
  EXPECT_EQ(rec[0].para, (std::vector<std::string>{"dono@padaria.com.br", "contador@escritorio.com.br"}));
  EXPECT_EQ(rec[0].leitura["cabecalhos"]["subject"], "003 - Resumo de NFe (Nota Fiscal Eletrônica)");
  const auto& anexos = rec[0].leitura["anexos"];
  ASSERT_EQ(anexos.size(), 2u);
  EXPECT_EQ(anexos[0]["nome"], "nfe.pdf");
  EXPECT_EQ(anexos[1]["nome"], "nfe.xlsx");
  EXPECT_TRUE(Contem(rec[0].leitura["corpo"].get<std::string>(), "Este email foi enviado pelo sistema Brevanto"));

  // Not sending: files only, true.
  r->EmailEnviar = false;
  ASSERT_TRUE(r->GeraRelatorio(modelo, racEnviarEmail));
  EXPECT_EQ(srv.recebidos().size(), 1u);
}

TEST(LinhaComando, ReportGeraArquivoPeloMes) {
  AmbienteRelatorio amb(false);
  amb.NFe(1, 2, 100, "Autorizado o uso da NF-e");
  amb.Movimentacoes();
  // The executable is copied into the installation's app folder and run from there.
  const fs::path exe = amb.inst.app() / "TolvikSvcArquivo";
  fs::copy_file(TOLVIK_EXE_PATH, exe);
  const std::string pdf = amb.Saida("cmd/036.pdf").string();
  auto r = teste::ExecutaPrograma({exe.string(), "--report", "36", pdf, "--month", "03/2026"});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  // On success the program prints the output path and page count and exits with 0.
  EXPECT_EQ(r.saida, "OK: " + pdf + " (1 página(s))\n");
  EXPECT_EQ(LeInfoPdf(pdf).tamanho, kPaisagem);
  EXPECT_TRUE(Contem(TextoPdf(pdf), "Agrupado em ordem crescente por CFOP"));

  const std::string xlsx = amb.Saida("cmd/003.xlsx").string();
  r = teste::ExecutaPrograma({exe.string(), "--report", "3", xlsx});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  EXPECT_TRUE(Contem(teste::CelulasXlsx(xlsx), "|s|CLIENTE 2|"));

  struct Falha {
    std::vector<std::string> args;
    int codigo;
  };
  // Exit code 1 for report 33, which is not found. Exit code 2 for: a wrong extension; a month
  // past 12 or not written as MM/YYYY; a month given to grid report 12; a non-numeric id; missing
  // arguments.
  const Falha falhas[] = {
      {{"--report", "33", amb.Saida("cmd/x.pdf").string()}, 1},
      {{"--report", "3", amb.Saida("cmd/x.doc").string()}, 2},
      {{"--report", "3", amb.Saida("cmd/x.pdf").string(), "--month", "13/2026"}, 2},
      {{"--report", "3", amb.Saida("cmd/x.pdf").string(), "--month", "1/2/2026"}, 2},
      {{"--report", "3", amb.Saida("cmd/x.pdf").string(), "--month", "032026"}, 2},
      {{"--report", "3", amb.Saida("cmd/x.pdf").string(), "--month", "03/20261"}, 2},
      {{"--report", "12", amb.Saida("cmd/x.pdf").string(), "--month", "03/2026"}, 2},
      {{"--report", "abc", amb.Saida("cmd/x.pdf").string()}, 2},
      {{"--report"}, 2},
  };
  for (const auto& f : falhas) {
    std::vector<std::string> argv{exe.string()};
    argv.insert(argv.end(), f.args.begin(), f.args.end());
    r = teste::ExecutaPrograma(argv);
    EXPECT_EQ(r.codigo, f.codigo) << r.saida;
  }
  // No failing run leaves its PDF behind.
  EXPECT_FALSE(fs::exists(amb.Saida("cmd/x.pdf")));
}

// As deployed: the real binary on an installation whose stored settings ask for portrait on a
// landscape template, and rows with amounts of eight and nine digits. Read back with word boxes:
// pdftotext reads the glyphs a clip hides, so a cut figure shows as a word running into its
// neighbour or off the page.
TEST(LinhaComando, FigurasInteirasEColunasNaPagina) {
  AmbienteRelatorio amb(false);
  amb.NFe(1, 3, 100, "Autorizado o uso da NF-e");
  amb.Executa("INSERT INTO VIEW_GRID_FATURAMENTO_NFE (ID_OPERACAO, EMISSAO_DT, NUMERO, SERIE, CFOP, NATUREZA, "
              "PARTICIPANTE, PART_CNPJCPF, V_MERCADORIA, V_DESCACRE, V_TOTAL, ID_RETORNO, RETORNO) VALUES (501, "
              "DATE '2026-03-10', 123456, 1, 5102, 'VENDA DE MERCADORIA ADQUIRIDA OU RECEBIDA DE TERCEIROS', "
              "'DISTRIBUIDORA DE ALIMENTOS SANTA TEREZINHA DO OESTE PAULISTA LTDA', '71.667.542/0001-90', "
              "12000000.00, 1234567.89, 10765432.11, 100, 'Autorizado o uso da NF-e')");
  amb.Executa("INSERT INTO VIEW_GRID_FATURAMENTO_NFE (ID_OPERACAO, EMISSAO_DT, NUMERO, SERIE, CFOP, NATUREZA, "
              "PARTICIPANTE, PART_CNPJCPF, V_MERCADORIA, V_DESCACRE, V_TOTAL, ID_RETORNO, RETORNO) VALUES (502, "
              "DATE '2026-03-11', 123457, 1, 6102, 'VENDA DE MERCADORIA', 'ATACADÃO REGIONAL S.A.', "
              "'04.252.011/0001-10', 123456789.01, 0, 123456789.01, 100, 'Autorizado o uso da NF-e')");
  // The extra movement adds 12.345.678,90, so report 36 totals 12.345.816,40: the 137,50 of the
  // standard movements on top.
  amb.Movimentacoes();
  amb.Executa("INSERT INTO VIEW_GRID_ESTOQUE_MOVIMENTACOES (ID_OPERACAO, OPERACAO_DATA, OPERACAO_HORA, "
              "OPERACAO_DATAENTRADA, ID_NATUREZA, NATUREZA_CFOP, NATUREZA_DESCRICAO, ID_PRODUTO, PRODUTO_NOME, "
              "PRODUTO_UNIDADE, PRODUTO_UNITARIO, MOVIMENTO_QUANTIDADE, ITEM_VALORTOTAL, ID_DOCUMENTO, "
              "DOCUMENTO_NUMERO, DOCUMENTO_SITUACAO, DOCUMENTO_TIPODESCRICAO, ID_EMITENTE, EMITENTE_NOME, "
              "ID_PARTICIPANTE, PARTICIPANTE_NOME) VALUES (6, DATE '2026-03-12', TIME '14:00:00', NULL, 30, 6102, "
              "'VENDA DE MERCADORIA ADQUIRIDA OU RECEBIDA DE TERCEIROS PARA OUTRO ESTADO', 601, 'FARINHA DE TRIGO', "
              "'SC', 98.5000, 125338.8720, 12345678.90, 905, 123457, 100, 'NF-e', 1, 'PADARIA', 10, "
              "'DISTRIBUIDORA DE ALIMENTOS SANTA TEREZINHA DO OESTE PAULISTA LTDA')");
  // Report 12 fits its amount columns to 55 units; a description holds a line break.
  amb.Executa("INSERT INTO VIEW_GRID_FINANCEIRO_CTA_PAGAR (ID_CTAPAGAR, DESCRICAO, IDENTIFICACAO, VENCIMENTO, "
              "VLR_CONTA, VLR_PAGO, DATA_PAGAMENTO, DOCUMENTO_DESC) VALUES (1, 'ALUGUEL DA LOJA' || ASCII_CHAR(13) || "
              "ASCII_CHAR(10) || 'MATRIZ', 'ALG-03', DATE '2026-03-10', 123456.78, 123456.78, DATE '2026-03-09', "
              "'BOLETO 123')");
  // Report 12's grand total is 123456.78 + 1234567.89 = 1.358.024,67.
  amb.Executa("INSERT INTO VIEW_GRID_FINANCEIRO_CTA_PAGAR (ID_CTAPAGAR, DESCRICAO, IDENTIFICACAO, VENCIMENTO, "
              "VLR_CONTA, VLR_PAGO, DATA_PAGAMENTO, DOCUMENTO_DESC) VALUES (2, 'IMPOSTOS DO TRIMESTRE', 'DARF-1T', "
              "DATE '2026-03-31', 1234567.89, 0, NULL, 'DARF 2026/1')");
  const fs::path exe = amb.inst.app() / "TolvikSvcArquivo";
  fs::copy_file(TOLVIK_EXE_PATH, exe);
  const std::string reduzido = ": =Faixas reduzidas a 75,5% para caber na largura da página;";
  struct Caso {
    int id;
    const char* orientacao;  // stored RelatorioOrientacaoNNN; null: the default
    const char* tamanho;
    std::vector<const char*> palavras;  // each read as a word of its own
    bool reduzido;
    const char* linha = "";  // read on one line
  };
  // Report 36 runs first in portrait, which must shrink its bands to 75,5%, and then in landscape,
  // which needs no shrinking. The second run overwrites the same parameter row.
  const Caso casos[] = {
      {3, nullptr, kPaisagem, {"12.000.000,00", "123.456.789,01", "1.234.567,89", "71.667.542/0001-90", "CNPJ", "Total"}, false},
      {36, "0", kRetrato, {"CFOP", "Valor", "12.345.678,90", "12.345.816,40", "6102", "Página", "1"}, true},
      {36, "1", kPaisagem, {"CFOP", "Valor", "12.345.678,90", "12.345.816,40", "6102", "Página"}, false},
      {21, nullptr, kRetrato, {"IDENTIFICADOR", "MERCADORIA", "QUANTIDADE", "12.345.678,90", "125.338,872"}, false},
      {12, nullptr, kRetrato, {"123.456,78", "1.234.567,89", "1.358.024,67", "Identificação"}, false,
       "ALUGUEL DA LOJA MATRIZ"},
  };
  for (const auto& c : casos) {
    // The id is padded to three digits for the parameter name: 3 gives 003 and 36 gives 036. Ids
    // above 99 would come out with four digits.
    const std::string nnn = (c.id < 10 ? "00" : "0") + std::to_string(c.id);
    // The MATCHING clause updates the row for this parameter if it exists and inserts it
    // otherwise.
    if (c.orientacao)
      amb.Executa("UPDATE OR INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES ('RelatorioOrientacao" + nnn +
                  "', '" + c.orientacao + "') MATCHING (PARAMETRO)");
    const std::string pdf = amb.Saida("geometria/" + nnn + "-" + (c.orientacao ? c.orientacao : "p") + ".pdf").string();
    // Only log text written after this length is checked for the shrink warning.
    const std::size_t linhasLog = amb.Log().size();
    std::vector<std::string> argv{exe.string(), "--report", std::to_string(c.id), pdf};
    if (c.id != 12) argv.insert(argv.end(), {"--month", "03/2026"});  // the grid reports take no month
    auto r = teste::ExecutaPrograma(argv);
    ASSERT_EQ(r.codigo, 0) << c.id << " " << r.saida;
    EXPECT_EQ(LeInfoPdf(pdf).tamanho, c.tamanho) << c.id;
    EXPECT_TRUE(Contem(TextoPdf(pdf), c.linha)) << c.id << ": " << c.linha << "\n" << TextoPdf(pdf);
    std::vector<teste::PaginaPdf> paginas;
    const auto palavras = teste::PalavrasPdf(pdf, &paginas);
    std::set<std::string> lidas;
    for (const auto& p : palavras) lidas.insert(p.texto);
    for (const char* p : c.palavras) EXPECT_TRUE(lidas.count(p)) << c.id << ": " << p << "\n" << TextoPdf(pdf);
    // The third argument is 10 mm in points, 10 / 25.4 × 72 ≈ 28.35. An empty list means no word
    // failed the geometry check.
    EXPECT_EQ(teste::FalhasDeGeometria(palavras, paginas, 10 / 25.4 * 72), std::vector<std::string>{}) << c.id;
    EXPECT_EQ(Contem(amb.Log().substr(linhasLog), reduzido), c.reduzido) << c.id;
    teste::GuardaPng(pdf, "geometria-" + nnn + (c.orientacao ? c.orientacao : ""));
  }
}

}  // namespace
}  // namespace tolvik
