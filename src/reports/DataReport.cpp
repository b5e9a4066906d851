/*
 * Maps each report identifier to a title and a definition, and runs the report's queries into the
 * numbered query and dataset pairs that the constructor creates. SetIdentificador loads a report's
 * settings from stored parameters through ParametroInteiro and resets the per-run fields.
 * ExecutaConsulta then builds the statement from the definition's `antes` + Dataset01SQL +
 * `depois`, or calls the definition's member query, and fills CdsRelatorio(1) and, for some
 * reports, datasets 2 and 3. SetIdentificador clears Dataset01SQL, so the caller's filter must be
 * set after it and before ExecutaConsulta.
 */
#include "reports/DataReport.h"

#include <array>
#include <map>

#include "data/Sql.h"
#include "host/TextoBasico.h"
#include "host/Utilitarios.h"
#include "reports/Modelos.h"

namespace tolvik {

// A complete HTML document of its own, a single small verdana paragraph, rather than a fragment to
// embed in another body.
const char* const kRodapeEmail =
    "<!DOCTYPE html><html><body><small style=\"font-family: verdana\"><p>Este email foi enviado pelo sistema "
    "Brevanto - Tolvik Tecnologia em Informática</p></small></body></html>";

namespace {

// Built once on first call and read-only after. Identifiers missing here (30, 31, 32, 39 and
// others) fall back to their zero-padded number in TituloFromIdentificador.
const std::map<int, const char*>& Catalogo() {
  static const std::map<int, const char*> titulos = {
      {0, "000 - Relatório geral"},
      {1, "001 - Resumo de operações"},
      {2, "002 - Resumo de NFCe (Nota do Consumidor)"},
      {3, "003 - Resumo de NFe (Nota Fiscal Eletrônica)"},
      {4, "004 - Resumo de NF de terceiros"},
      {5, "005 - Cobranças"},
      {6, "006 - Resumo de serviços"},
      {7, "007 - Movimento de caixa(s)"},
      {8, "008 - Movimentação de itens por grupo (Ordem de Serviço)"},
      {9, "009 - Resumo de CTe (Conhecimento de Transporte)"},
      {10, "010 - Resumo de movimentações"},
      {11, "011 - Resumo de contas à prazo"},
      {12, "012 - Resumo de contas à pagar"},
      {13, "013 - Resumo de contas à receber"},
      {14, "014 - Mercadorias em consignação ou demonstração"},
      {15, "015 - Movimento de banco(s)"},
      {16, "016 - Resumo de recebimentos"},
      {17, "017 - Relatório de mensalidades"},
      {18, "018 - Comissão de vendas (Recebidas ou à Receber)"},
      {19, "019 - Centro de custos (Geral)"},
      {20, "020 - Centro de custos (Movimentação)"},
      {21, "021 - Resumo de movimentação de produtos"},
      {22, "022 - Provisão de contas (Gráfico)"},
      {23, "023 - Histórico de movimentação de grupo(s)"},
      {24, "024 - Movimento do dia"},
      {25, "025 - Comissão de consignados"},
      {26, "026 - Inventário"},
      {27, "027 - Comissão de colaboradores"},
      {28, "028 - Comissão de vendas (Prazo ou Vista)"},
      {29, "029 - Prazo de serviço(s) realizados"},
      {33, "033 - Operação"},
      {34, "034 - Operação (80mm)"},
      {35, "035 - Painel de aniversariantes"},
      {36, "036 - Movimentação fiscal diária de mercadorias por CFOP"},
      {37, "037 - Comissão de movimentação por forma de pagamento"},
      {38, "038 - Comissão de movimentação à prazo por forma de pagamento"},
      {43, "043 - Resumo de movimento de objetos"},
      {44, "044 - Quantidade mínima em estoque"},
      {45, "045 - Histórico de mercadoria(s)"},
      {46, "046 - Resumo de ordens de serviço"},
      {47, "047 - Resumo de mercadorias por grupo"},
      {48, "048 - Protocolo de entrega"},
      {49, "049 - Resumo de operações fiscais"},
      {50, "050 - Resumo de movimentações"},
      {51, "051 - Histórico de pessoa(s)"},
      {54, "054 - Outro modelo de etiquetas"},
      {55, "055 - Relatório de pedidos de venda"},
      {56, "056 - Relatório de arquivos"},
      {57, "057 - Relatório de backups"},
      {58, "058 - Relatório de movimentação financeira de operações"},
      {59, "059 - Relatório de movimentação financeira por regisro"},
      {60, "060 - Auditoria de atividades"},
      {61, "061 - Saldo em estoque (Preço de custo R$)"},
      {62, "062 - Saldo em estoque (Preço de venda R$)"},
      {63, "063 - Saldo em estoque disponível (Preço de custo R$)"},
      {64, "064 - Saldo em estoque disponível (Preço de venda R$)"},
      {65, "065 - Resumo de NFCe (Nota do Consumidor) (80 mm)"},
      {66, "066 - Folha A4, 5 colunas, 13 linhas (65 etiquetas por folha)"},
      {67, "067 - Folha A4, 3 colunas,  9 linhas (27 etiquetas por folha)"},
      {68, "068 - Folha A4, 3 colunas, 11 linhas (33 etiquetas por folha)"},
      {69, "069 - Folha A4, 6 colunas, 16 linhas (96 etiquetas por folha)"},
      {70, "070 - Folha A4, 7 colunas, 18 linhas (126 etiquetas por folha)"},
      {71, "071 - Resumo de serviços realizados"},
      {72, "072 - Bobina 50x30mm / 2 colunas"},
      {73, "073 - Bobina 33x21mm / 3 colunas"},
      {74, "074 - Total de contas à receber"},
      {75, "075 - Total de contas à pagar"},
      {76, "076 - Resumo de pagamentos"},
      {79, "079 - Registro de movimentação financeira"},
      {80, "080 - Lista de código(s) NCM"},
      {81, "081 - Taxa de ICMS / Código(s) NCM utilizado(s) em estoque"},
      {83, "083 - Pesagem"},
      {102, "102 - Painel de NFCe (Nota do Consumidor)"},
      {103, "103 - Painel de NFe (Nota Fiscal Eletrônica)"}};
  return titulos;
}

// Grouping default, grid and statement of the identifiers that have them. The statement is
// `antes` + Dataset01SQL + `depois`; `membro` names a special query instead.
struct Definicao {
  // Empty means the report has no default grouping field, and Grupo01CampoFromIdentificador then
  // returns "" without reading any parameter.
  const char* grupo = "";
  // Component name looked up in the TDataGrid registry; empty means the report gets no grid.
  const char* grid = "";
  // Null means there is no plain statement; ExecutaConsulta then tries `membro`, and runs nothing
  // when that is null too.
  const char* antes = nullptr;
  // Appended after Dataset01SQL; some entries use "; " instead of the default.
  const char* depois = ";";
  // Called on the report object only when `antes` is null, so an entry that has both runs just the
  // plain statement.
  bool (TDataReport::*membro)() = nullptr;
};

// Keyed and sorted by identifier, so the order of the entries (8 before 7) does not matter.
// Entries with neither a statement nor a member query (26, 27, 44, 49, 58, 71) make
// ExecutaConsulta run no query and still return true. Entry 30 has a member query but no title in
// Catalogo, so its title is "030".
const std::map<int, Definicao>& Definicoes() {
  static const std::map<int, Definicao> d = {
      {1, {"ID_OPERACAO", "GridEstOperacoes", "SELECT * FROM VIEW_GRID_ESTOQUE_OPERACOES "}},
      {2, {"ID_OPERACAO", "GridVendNFCe", "SELECT * FROM VIEW_GRID_FATURAMENTO_NFCE "}},
      {3, {"ID_OPERACAO", "GridVendNFe", "SELECT * FROM VIEW_GRID_FATURAMENTO_NFE "}},
      {4, {"ID_OPERACAO", "GridCompNFC", "SELECT * FROM VIEW_GRID_FATURAMENTO_NFCOMPRA "}},
      {5, {"", "", "SELECT * FROM VIEW_GRID_FATURAMENTO_COBRANCA "}},
      {6, {"", "", nullptr, ";", &TDataReport::ExecutaConsulta006}},
      {8, {"", "", nullptr, ";", &TDataReport::ExecutaConsulta008}},
      {7, {"", "GridFinCaixa", "SELECT * FROM VIEW_GRID_FINANCEIRO_CAIXA "}},
      {9, {"ID_OPERACAO", "GridTranspCTe", "SELECT * FROM VIEW_GRID_FATURAMENTO_CTE "}},
      {10, {"DATA", "GridFinMovto", "SELECT * FROM VIEW_GRID_FINANCEIRO_MOVTO "}},
      {11, {"VENCIMENTO", "GridFinCtasPrazo", "SELECT * FROM VIEW_GRID_FINANCEIRO_CTA_PRAZO "}},
      {12, {"VENCIMENTO", "GridFinCtasPagar", "SELECT * FROM VIEW_GRID_FINANCEIRO_CTA_PAGAR "}},
      {13, {"VENCIMENTO", "GridFinCtasReceber", "SELECT * FROM VIEW_GRID_FINANCEIRO_CTA_RECEB "}},
      {14, {"", "", nullptr, ";", &TDataReport::ExecutaConsulta014}},
      {15, {"DATA", "GridFinBancos", "SELECT * FROM VIEW_GRID_FINANCEIRO_BANCOS "}},
      {16, {"MVT_DATA", "", "SELECT * FROM VIEW_GRID_FINANCEIRO_RECEBTO "}},
      {18, {"", "", nullptr, ";", &TDataReport::ExecutaConsulta018}},
      {19, {"", "", nullptr, ";", &TDataReport::ExecutaConsulta019}},
      {20, {"", "", nullptr, ";", &TDataReport::ExecutaConsulta020}},
      {21, {"", "GridEstMovimentacoes",
            "SELECT ID_NATUREZA, NATUREZA_DESCRICAO, ID_PRODUTO, PRODUTO_NOME, PRODUTO_UNIDADE, "
            "SUM(COALESCE(MOVIMENTO_QUANTIDADE,0)) AS MOVIMENTO_QUANTIDADE, SUM(COALESCE(ITEM_VALORTOTAL,0)) AS "
            "ITEM_VALORTOTAL FROM VIEW_GRID_ESTOQUE_MOVIMENTACOES "}},
      {22, {"", "", nullptr, ";", &TDataReport::ExecutaConsulta022}},
      {23, {"", "", nullptr, ";", &TDataReport::ExecutaConsulta023}},
      {26, {"", "GridEstMovimentacoes"}},
      {27, {"2", ""}},
      {30, {"", "", nullptr, ";", &TDataReport::ExecutaConsulta030}},
      {36, {"DATA_ENTRADA", "GridEstMovimentacoes",
            "SELECT OPERACAO_DATA, ID_NATUREZA, NATUREZA_CFOP, NATUREZA_DESCRICAO, DOCUMENTO_NUMERO, ID_EMITENTE, "
            "EMITENTE_NOME, ID_PARTICIPANTE, PARTICIPANTE_NOME, SUM(COALESCE(ITEM_VALORTOTAL,0)) AS ITEM_VALORTOTAL, "
            "OPERACAO_DATAENTRADA, DOCUMENTO_TIPODESCRICAO  FROM VIEW_GRID_ESTOQUE_MOVIMENTACOES ",
            "; "}},
      {44, {"", "GridEstProdutos"}},
      {45, {"OPERACAO_DATA", "", "SELECT * FROM VIEW_GRID_ESTOQUE_MOVIMENTACOES ", "; "}},
      {47, {"", "", "SELECT * FROM VIEW_GRID_ESTOQUE_PRODUTOS ", "; "}},
      {49, {"ID_OPERACAO", "GridEstOperacoes"}},
      {50, {"ID_OPERACAO", "GridEstMovimentacoes", "SELECT * FROM VIEW_GRID_ESTOQUE_MOVIMENTACOES ", "; "}},
      {51, {"", "", nullptr, ";", &TDataReport::ExecutaConsulta051}},
      {55, {"DATA", "GridVendPedidos", nullptr, ";", &TDataReport::ExecutaConsulta055}},
      {58, {"", "GridEstOperacoes"}},
      {71, {"ID_OPERACAO", "GridEstMovimentacoes"}},
      {80, {"NCM", "GridEstNCM",
            "SELECT * FROM VIEW_GRID_ESTOQUE_NCM WHERE NCM IN (SELECT DISTINCT NCM FROM PRODUTOS WHERE NCM IS NOT "
            "NULL AND ATIVO = 1) ",
            "; "}},
      {81, {"TAXAICMS", "GridEstProdutos", nullptr, ";", &TDataReport::ExecutaConsulta081}},
      {83, {"NUMERO", "GridTrpPesagens", "SELECT * FROM VW_GRID_TRP_PESAGEM ", "; "}},
  };
  return d;
}

// The pointer refers into the static map and stays valid for the rest of the program; an unknown
// identifier gives nullptr.
const Definicao* DefinicaoDe(int id) {
  auto it = Definicoes().find(id);
  return it == Definicoes().end() ? nullptr : &it->second;
}

// Pads the magnitude to at least three digits and puts the sign in front: 7 gives "007", -5 gives
// "-005", 1234 stays "1234".
std::string Tres(int id) {
  std::string s = std::to_string(id < 0 ? -id : id);
  while (s.size() < 3) s = "0" + s;
  return (id < 0 ? "-" : "") + s;
}

// Parses the trimmed text as a decimal integer with an optional leading sign. Empty text, a sign
// alone, any other character (" 1.5", "1e3") or a magnitude above 2147483647 give nullopt; " -12 "
// gives -12.
std::optional<int> Inteiro(const std::string& texto) {
  const std::string t = Apara(texto);
  if (t.empty()) return std::nullopt;
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i >= t.size()) return std::nullopt;
  long long v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    v = v * 10 + (t[i] - '0');
    // Checked after every digit, so the running value never grows past int range before the loop
    // stops.
    if (v > 2147483647LL) return std::nullopt;
  }
  // The sign is applied only at the end; the loop works on the magnitude.
  return static_cast<int>(t[0] == '-' ? -v : v);
}

}  // namespace

// Creates QryRelatorio01..08 and CdsRelatorio01..08. QryRelatorio(n) and CdsRelatorio(n) index at
// n-1, so only n from 1 to 8 is valid, and at() throws for any other n.
TDataReport::TDataReport() : TDataModuloBase("DataReport", FormaErro::Igual) {
  LogBlock log("DataReport.DataModuleCreate");
  for (int i = 1; i <= 8; ++i) {
    // With i going only up to 8 the prefix is always "0", giving two-digit names.
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    FQry.push_back(std::make_unique<TSQLQuery>("QryRelatorio" + n));
    FCds.push_back(std::make_unique<TClientDataSet>("CdsRelatorio" + n));
    Registra(*FQry.back());
    Registra(*FCds.back());
  }
  Registra(QryEmpresa);
  Registra(CdsEmpresa);
  Registra(QryPrintRecibo);
  Registra(CdsPrintRecibo);
  Registra(QryRelModelo);
  Registra(CdsRelModelo);
  Registra(QryViewOperPrint);
  Registra(CdsViewOperPrint);
  // The company data is read from the person with ID_PESSOA 1.
  QryEmpresa.SQL = "SELECT * FROM VIEW_DADOS_PESSOA_NF WHERE ID_PESSOA = 1";
  // Each client dataset takes its rows from the query set as its provider.
  CdsEmpresa.Provider = &QryEmpresa;
  QryRelModelo.SQL = "SELECT * FROM RELATORIO_MODELO";
  CdsRelModelo.Provider = &QryRelModelo;
  QryViewOperPrint.SQL = "SELECT * FROM VIEW_PRINT_OPERACAO";
  CdsViewOperPrint.Provider = &QryViewOperPrint;
}

TDataReport::~TDataReport() {
  LogBlock log("DataReport.DataModuleDestroy");
  FDataBase.reset();
}

// 1 gives odd pages, 2 even pages; 0 and any other value give all pages.
TPrintPages TDataReport::IntToPrintPages(int v) {
  switch (v) {
    case 1: return ppOdd;
    case 2: return ppEven;
    default: return ppAll;
  }
}

// Values 1 to 3 map to split, join and scale; anything else gives the default mode.
// SetIdentificador's stored default of 2 therefore means pmJoin.
TPrintMode TDataReport::IntToPrintMode(int v) {
  switch (v) {
    case 1: return pmSplit;
    case 2: return pmJoin;
    case 3: return pmScale;
    default: return pmDefault;
  }
}

// Starts from the padded number so an identifier without a catalogue entry still gets a title: 30
// becomes "030".
std::string TDataReport::TituloFromIdentificador(int FIdentificador) {
  std::string titulo = Tres(FIdentificador);
  auto it = Catalogo().find(FIdentificador);
  if (it != Catalogo().end()) titulo = it->second;
  AdicionaLog("-TituloFromIdentificador = " + titulo + ";");
  return titulo;
}

// The stored "RelatorioOrdemNNN" parameter overrides the definition's field, which serves as its
// default: report 10 reads "RelatorioOrdem010" with "DATA" as fallback. With no definition or an
// empty field, no parameter is read at all.
std::string TDataReport::Grupo01CampoFromIdentificador(int FIdentificador) {
  const Definicao* d = DefinicaoDe(FIdentificador);
  if (!d || !*d->grupo) return "";
  return FDataBase->Parametro("RelatorioOrdem" + Tres(FIdentificador), TVariant(std::string(d->grupo))).AsString();
}

// Gives nullopt when the identifier has no definition, the definition names no grid, or the named
// grid is absent from the registry; otherwise a copy of the registry's grid.
std::optional<TGrid> TDataReport::ClientDBGridFromIdentificador(int FIdentificador) {
  LogBlock log("ClientDBGridFromIdentificador", {.erro = FormaErro::Igual});
  log.valor("Identificador", FIdentificador);
  return log.guard([&]() -> std::optional<TGrid> {
    const Definicao* d = DefinicaoDe(FIdentificador);
    if (!d || !*d->grid) return std::nullopt;
    const TGrid* g = TDataGrid::Instancia().GridByName(d->grid);
    if (!g) return std::nullopt;
    return *g;
  });
}

// The file name is the report title passed through CorrectFileName, so report 5 is derived from
// "005 - Cobranças".
std::string TDataReport::ArquivoFromIdentificador(int FIdentificador) {
  return CorrectFileName(TituloFromIdentificador(FIdentificador));
}

int TDataReport::ParametroInteiro(const std::string& nome, int padrao, bool zeroSeInvalido) {
  // Read as text so that a stored value that is not a number can be detected by Inteiro instead of
  // being converted silently.
  const std::string valor = FDataBase->Parametro(nome, TVariant(padrao)).AsString();
  if (auto v = Inteiro(valor)) return *v;
  // One bad setting must not break the report: the default (0 for the layout and orientation
  // keys) stands in, and the log says so.
  const int usado = zeroSeInvalido ? 0 : padrao;
  AdicionaLog("=Parâmetro " + nome + " inválido (" + valor + "), usado " + std::to_string(usado) + ";");
  // Cleared at each load in SetIdentificador, so the list covers only the settings of the last
  // report loaded.
  FParametrosInvalidos.push_back(nome);
  return usado;
}

// Setting the current identifier again returns at once, so settings and per-run fields (email,
// export flags, Dataset01SQL) are not reset. A negative value is stored but loads nothing, leaving
// the previous report's settings in place.
void TDataReport::SetIdentificador(int Value) {
  if (Value == FIdentificador) return;
  FIdentificador = Value;
  if (Value < 0) return;
  LogBlock log("DataReport.SetIdentificador", {.erro = FormaErro::Igual});
  log.guard([&] {
    const std::string nnn = Tres(Value);
    FParametrosInvalidos.clear();
    Modelo = ParametroInteiro("RelatorioModelo" + nnn, 0, true);
    Titulo = TituloFromIdentificador(Value);
    Pesquisa.clear();
    // A landscape template keeps its orientation unless the setting asks otherwise.
    auto modelo = rel::ModeloEmbutido(Value);
    // Example: a landscape template gives a default of 1, but a stored value such as "x" is
    // invalid and, with zeroSeInvalido, yields 0, that is portrait rather than the template's
    // orientation.
    Orientacao = ParametroInteiro("RelatorioOrientacao" + nnn, modelo && modelo->Pagina.Paisagem ? 1 : 0, true);
    ExibirCabecalho = ParametroInteiro("RelatorioExibirCabecalho" + nnn, 1, false) != 0;
    ExibirCabPriPag = ParametroInteiro("RelatorioExibirCabecalhoPrimeiraPagina" + nnn, 1, false) != 0;
    ExibirRodape = ParametroInteiro("RelatorioExibirRodape" + nnn, 1, false) != 0;
    Grupo01Agrupar = ParametroInteiro("RelatorioOrdemAgrupar" + nnn, 0, false) != 0;
    // Runs after the parameters above, reading its own "RelatorioOrdemNNN" setting.
    Grupo01Campo = Grupo01CampoFromIdentificador(Value);
    Grupo01DatasetName = "Dataset01";
    ClientDBGrid = ClientDBGridFromIdentificador(Value);
    // Cleared here, so any filter the caller wants must be assigned after this call.
    Dataset01SQL.clear();
    Arquivo = ArquivoFromIdentificador(Value);
    GerarPDF = false;
    GerarXLS = false;
    PrintCopies = ParametroInteiro("RelatorioPrintCopies" + nnn, 1, false);
    PrintPrinter = FDataBase->Parametro("RelatorioPrintPrinter" + nnn, TVariant(std::string())).AsString();
    PrintPages = IntToPrintPages(ParametroInteiro("RelatorioPrintPages" + nnn, 0, false));
    // Unset, this yields 2, which IntToPrintMode maps to pmJoin, matching the field's initial
    // value.
    PrintMode = IntToPrintMode(ParametroInteiro("RelatorioPrintMode" + nnn, 2, false));
    EmailEndereco.clear();
    EmailEndCopia.clear();
    EmailAssunto.clear();
    EmailTexto.clear();
    EmailEnviar = true;
    XlsExpDataOnly = false;
    XlsExpEmptyLines = true;
    XlsExpExportStyles = false;
    XlsExpFixedWidth = false;
    DFeZerarNaoAutorizados = false;
    ExibirDetalhe = false;
    FinTipoMovimento = 0;
  });
}

// The plain statement takes precedence over the member query. For report 10 the text run is
// "SELECT * FROM VIEW_GRID_FINANCEIRO_MOVTO " + Dataset01SQL + ";", so Dataset01SQL must be a
// clause that can follow the view name, or empty. An identifier without a definition runs nothing
// and returns true.
bool TDataReport::ExecutaConsulta(int FIdRelatorio) {
  AdicionaLog("-Executa: Consulta;");
  const Definicao* d = DefinicaoDe(FIdRelatorio);
  if (d && d->antes) {
    if (!Consulta(CdsRelatorio(1), QryRelatorio(1), std::string(d->antes) + Dataset01SQL + d->depois)) return false;
  } else if (d && d->membro) {
    if (!(this->*(d->membro))()) return false;
  }
  AdicionaLog("-Verifica: Parâmetro = DFeZerarNaoAutorizados;");
  // Applies only to report 3 and only after its rows are loaded.
  if (DFeZerarNaoAutorizados && FIdRelatorio == 3) {
    auto& cds = CdsRelatorio(1);
    for (cds.First(); !cds.Eof(); cds.Next()) {
      const auto retorno = cds.Valor("ID_RETORNO").AsInteger(0);
      // Rows with ID_RETORNO 100 or 150 keep their values; every other row, including one whose
      // ID_RETORNO reads as 0 by AsInteger(0), gets its three amounts zeroed.
      if (retorno == 100 || retorno == 150) continue;
      cds.Edit();
      for (const char* campo : {"V_MERCADORIA", "V_DESCACRE", "V_TOTAL"}) {
        const int i = cds.IndiceCampo(campo);
        const auto& col = cds.Field(i);
        // A decimal column gets a zero of its own scale; any other column type gets a double 0.
        cds.SetValor(campo, col.tipo == fb::Tipo::Decimal ? TVariant(TDecimal{0, col.escala}) : TVariant(0.0));
      }
      cds.Post();
    }
    // Rewinds after the scan so the report starts from the first row.
    cds.First();
  }
  return true;
}

// Dataset01SQL is appended after the fixed WHERE conditions and before ORDER BY, so it must start
// with a connective such as AND.
bool TDataReport::ExecutaConsulta014() {
  const std::string sql =
      "SELECT opr.ID_OPERACAO, opr.PARTICIPANTE, opr.DATA, opr.HORA, itm.* FROM VIEW_OPERACAO_DEVOLUCAO opr LEFT "
      "JOIN VIEW_OPERACAO_DEVOLUCAO_ITEM itm ON itm.ID_OPERACAO = opr.ID_OPERACAO WHERE (opr.ID_OPERACAO > 0) AND "
      "(opr.CFOP IN (5912,6912,7912)) AND (opr.QTD_ITEM_DEVOLVER > 0) " +
      Dataset01SQL + " ORDER BY opr.PARTICIPANTE, ID_OPERITEM; ";
  if (!Consulta(CdsRelatorio(1), QryRelatorio(1), sql)) return false;
  // Replaces the search text, unlike report 22, which appends to it.
  Pesquisa = "CFOP = (5912,6912,7912); Itens pendentes de devolução; Em ordem crescente por pessoa";
  return true;
}

bool TDataReport::ExecutaConsulta022() {
  // Payables (4) and receivables (3) of fixed accounts; the caller's filter applies to both.
  const std::string sql =
      "SELECT * FROM (SELECT ID_CTAPAGAR AS ID_CONTA, 4 AS TP_CTAFIXA, ID_CTAFIXA, DESCRICAO, VENCIMENTO, VLR_CONTA "
      "FROM VIEW_GRID_FINANCEIRO_CTA_PAGAR UNION SELECT ID_CTARECEBER, 3, ID_CTAFIXA, DESCRICAO, VENCIMENTO, "
      "VLR_CONTA FROM VIEW_GRID_FINANCEIRO_CTA_RECEB) cta WHERE (ID_CTAFIXA IS NOT NULL) " +
      Dataset01SQL + " ORDER BY VENCIMENTO; ";
  if (!Consulta(CdsRelatorio(1), QryRelatorio(1), sql)) return false;
  // Appended, so it follows whatever search text the caller had put in Pesquisa.
  Pesquisa += "Em ordem crescente por vencimento; ";
  return true;
}

// Runs no query and always succeeds, leaving the datasets as they are.
bool TDataReport::ExecutaConsulta023() { return true; }

// Dataset01SQL directly follows the view name, so it holds the whole WHERE and ORDER part or
// nothing.
bool TDataReport::ExecutaConsulta051() {
  return Consulta(CdsRelatorio(1), QryRelatorio(1), "SELECT * FROM VIEW_GRID_PESSOAS " + Dataset01SQL + "; ");
}

namespace {

// "(X IN (a,b,...) OR X IN (...))": chunks of at most 1400 values keep every IN list below
// Firebird's limit of 1500; one chunk gives plain "X IN (...)".
std::string CondicaoIn(const std::string& coluna, const std::vector<std::string>& ids) {
  // The -1 sentinel keeps the list valid when there are no ids: an empty vector gives "X IN (-1)".
  constexpr size_t kBloco = 1400;
  // Fewer than 1400 ids give the plain form. From 1400 up the chunked form is used: 3000 ids give
  // "(X IN (-1, ids 0..1399) OR X IN (ids 1400..2799) OR X IN (ids 2800..2999))".
  if (ids.size() < kBloco) {
    std::string s = coluna + " IN (-1";
    for (const auto& id : ids) s += "," + id;
    return s + ")";
  }
  std::string s = "(";
  for (size_t i = 0; i < ids.size(); i += kBloco) {
    if (i > 0) s += " OR ";
    // Only the first chunk carries the -1 sentinel.
    s += coluna + " IN (" + (i == 0 ? "-1," : "");
    for (size_t j = i; j < std::min(ids.size(), i + kBloco); ++j) s += (j > i ? "," : "") + ids[j];
    s += ")";
  }
  return s + ")";
}

}  // namespace

// Fills three datasets: the orders into 1, payment totals by description into 2, and totals by
// payment form into 3. A failed query stops the chain and returns false.
bool TDataReport::ExecutaConsulta055() {
  auto& cds = CdsRelatorio(1);
  if (!Consulta(cds, QryRelatorio(1), "SELECT * FROM VIEW_GRID_VENDA_PEDIDOS " + Dataset01SQL + ";")) return false;
  std::vector<std::string> ids;
  std::string lista = "(-1";
  for (cds.First(); !cds.Eof(); cds.Next()) {
    // An order whose ID_OPERACAO reads as null becomes 0 by AsInteger(0).
    ids.push_back(std::to_string(cds.Valor("ID_OPERACAO").AsInteger(0)));
    lista += "," + ids.back();
  }
  // Rewinds after collecting the ids so the report starts from the first order.
  cds.First();
  // Overwrites the caller's filter with the parenthesised id list, "(-1,id1,id2,...)", once the
  // first query has used it.
  Dataset01SQL = lista + ")";
  if (!Consulta(CdsRelatorio(2), QryRelatorio(2),
                "SELECT PGTO_DESCRICAO,SUM(V_PAGAMENTO) AS VALOR FROM VIEW_GRID_VENDA_PEDIDOS WHERE (" +
                    CondicaoIn("ID_OPERACAO", ids) + ") AND (V_PAGAMENTO <> 0) GROUP BY 1;"))
    return false;
  // Sums receipts not tied to a receivable, expenses not tied to a payable, and all receivables
  // and payables of the listed orders, grouped by payment form and ordered by its description.
  return Consulta(CdsRelatorio(3), QryRelatorio(3),
                  "SELECT fin.ID_FMAPGTO, fma.DESCRICAO AS FMAPGTO, SUM(fin.VALOR) AS VALOR FROM  (SELECT "
                  "rec.ID_FMAPGTO, rec.VALOR FROM FINANCEIRO_RECEITAS    rec WHERE " +
                      CondicaoIn("rec.ID_OPERACAO", ids) +
                      " AND rec.ID_CTARECEBER IS NULL UNION ALL SELECT dsp.ID_FMAPGTO, dsp.VALOR FROM "
                      "FINANCEIRO_DESPESAS    dsp WHERE " +
                      CondicaoIn("dsp.ID_OPERACAO", ids) +
                      " AND dsp.ID_CTAPAGAR   IS NULL UNION ALL SELECT ctr.ID_FMAPGTO, ctr.VALOR FROM "
                      "FINANCEIRO_CTA_RECEBER ctr WHERE " +
                      CondicaoIn("ctr.ID_OPERACAO", ids) +
                      " UNION ALL SELECT ctp.ID_FMAPGTO, ctp.VALOR FROM FINANCEIRO_CTA_PAGAR   ctp WHERE " +
                      CondicaoIn("ctp.ID_OPERACAO", ids) +
                      ") fin LEFT JOIN FINANCEIRO_FORMAS_PAGAMENTO fma ON fma.ID_FMAPGTO = fin.ID_FMAPGTO GROUP BY "
                      "1,2 ORDER BY 2;");
}

// Ignores Dataset01SQL. Loads the ICMS rates used by active products that have an NCM into dataset
// 1, every per-state rate into 2, and the distinct NCM and rate pairs into 3; && stops at the
// first failing query.
bool TDataReport::ExecutaConsulta081() {
  return Consulta(CdsRelatorio(1), QryRelatorio(1),
                  "SELECT * FROM VIEW_GRID_ESTOQUE_TAXAS_ICMS /*WHERE ATIVO = 1*/ WHERE ID_TAXAICMS IN (SELECT "
                  "DISTINCT ID_TAXAICMS FROM VIEW_GRID_ESTOQUE_PRODUTOS WHERE NCM IS NOT NULL AND ATIVO = 1) ORDER BY "
                  "DESCRICAO; ") &&
         Consulta(CdsRelatorio(2), QryRelatorio(2),
                  "SELECT * FROM VIEW_GRID_ESTOQUE_TAXAS_ICMS_UF ORDER BY ID_TAXAICMS; ") &&
         Consulta(CdsRelatorio(3), QryRelatorio(3),
                  "SELECT DISTINCT NCM, ID_TAXAICMS FROM VIEW_GRID_ESTOQUE_PRODUTOS WHERE NCM IS NOT NULL AND ATIVO = "
                  "1 ORDER BY NCM; ");
}

}  // namespace tolvik
