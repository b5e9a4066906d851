/*
 * Builds a fixed catalogue of named grids (column layouts) once, in kNomes order, and serves it
 * read-only through Instancia. Most grids carry no columns. The lists that reports print have
 * visible columns with captions, widths and alignments, followed by hidden columns. Lookups by
 * grid name or field name scan linearly, and the last match wins. JsonColumnsFromGrid serialises a
 * grid's columns and flags the given search field; TotalWidthColumns sums the visible widths.
 */
#include "reports/DataGrid.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <utility>

namespace tolvik {

namespace {

// Short names for the alignments used in the column tables below.
constexpr TAlignment L = TAlignment::taLeftJustify;
constexpr TAlignment R = TAlignment::taRightJustify;
constexpr TAlignment C = TAlignment::taCenter;

// Visible column: caption, field, width (0: the grid's default), title and cell alignment.
TGridColumn Vis(std::string caption, std::string field, int width, TAlignment title = L, TAlignment cell = L) {
  // The arguments reach TGridColumn as field, caption, title alignment, cell alignment, width and
  // visible. A width of 0 or less becomes kGridDefaultWidth.
  return {std::move(field), std::move(caption), title, cell, width > 0 ? width : kGridDefaultWidth, true};
}

// Appends hidden columns given as field and caption pairs, each with a left-aligned title and cell
// and the default width.
void Ocultas(TGrid& g, std::initializer_list<std::pair<const char*, const char*>> campos) {
  for (const auto& [field, caption] : campos) g.Columns.push_back({field, caption, L, L, kGridDefaultWidth, false});
}

// The hidden columns of the payable and receivable account lists (first item: the key).
void OcultasContas(TGrid& g, const char* chave) {
  // Only the key field differs between the payable and receivable lists; all the other hidden
  // columns are the same for both.
  Ocultas(g, {{chave, "Id."}, {"ID_EMITENTE", "Emitente: Id."}, {"EMITENTE", "Emitente"},
              {"ID_PESSOA", "Pessoa: Id."}, {"NOME", "Pessoa: Nome"}, {"CNPJCPF", "Pessoa: CNPJ/CPF"},
              {"ID_OPERACAO", "Operação"}, {"ID_DOCUMENTO", "Documento: Id."}, {"DOCUMENTO", "Documento"},
              {"NUMERO", "Número"}, {"PARCELA", "Parcela"}, {"ID_FMAPGTO", "Forma de pagamento: Id."},
              {"FMAPGTO", "Forma de pagamento"}, {"ID_CTAMVTO", "Conta de movimentação: Id."},
              {"CTAMVTO", "Conta de movimentação"}, {"ID_PLANO", "Plano de contas: Id."},
              {"PLANO", "Plano de contas"}, {"CD_PLANO", "Plano de contas: Código"},
              {"ID_CTAFIXA", "Conta fixa: Id."}, {"TP_CTAFIXA", "Conta fixa: Tipo"}, {"EMISSAO", "Emissão"},
              {"DATAHORA", "Data e hora"}, {"VLR_JUROS", "Valor: Juros R$"}, {"VLR_MULTA", "Valor: Multa R$"},
              {"VLR_DESCONTO", "Valor: Desconto R$"}, {"VLR_ACRESCIMO", "Valor: Acréscimo R$"},
              {"VLR_QUITAR", "Valor: Restante R$"}, {"SITUACAO", "Situação"}, {"ID_USUARIO", "Usuário: Id."},
              {"USUARIO", "Usuário"}, {"OBSERVACAO", "Observação"}, {"ID_BOLETO", "Boleto: Id."},
              {"NOSSO_NUMERO", "Boleto: Nosso número"}, {"ID_CENTROCUSTO", "Centro de custo: Id."},
              {"CENTROCUSTO", "Centro de custo"}, {"DIAS_ATRASO", "Dias em atraso"},
              {"ID_EQUIPAMENTO", "Equipamento"}, {"ALTERADO", "Alterado em"}, {"ATIVO", "Ativo"}});
}

TGrid GridFinCtasPrazo() {
  // The bool set here is the flag the constructor's fallback calls autoSize. Hidden columns follow
  // the visible ones, so the visible columns take the first indices.
  TGrid g{"GridFinCtasPrazo", true, {}};
  g.Columns = {Vis("Tipo de conta à prazo", "TP_CTAPRAZO", 0), Vis("Identificação", "IDENTIFICACAO", 0),
               Vis("Descrição", "DESCRICAO", 200), Vis("Parcelamento", "PARCELA", 80),
               Vis("Forma de pagamento", "FMAPGTO", 200), Vis("Conta de movimentação", "CTAMVTO", 200),
               Vis("Pessoa: Nome", "NOME", 200), Vis("Vencimento", "VENCIMENTO", 80, C, C),
               Vis("Valor: Origem R$", "VLR_CONTA", 100, R, R), Vis("Valor: Quitado R$", "VLR_QUITADO", 100, R, R),
               Vis("Data: Quitação", "DATA_QUITACAO", 80, C, C), Vis("Valor: Restante R$", "VLR_QUITAR", 100, R, R)};
  Ocultas(g, {{"ID_CTAPRAZO", "Id."}, {"ID_PESSOA", "Pessoa: Id."}, {"ID_OPERACAO", "Operação"}});
  return g;
}

TGrid GridFinCtasPagar() {
  TGrid g{"GridFinCtasPagar", false, {}};
  // The visible widths add up to 400 + 100 + 80 + 80 + 80 + 84 + 240 = 1064 in TotalWidthColumns.
  g.Columns = {Vis("Descrição", "DESCRICAO", 400), Vis("Identificação", "IDENTIFICACAO", 100),
               Vis("Vencimento", "VENCIMENTO", 80, C, C), Vis("Valor original", "VLR_CONTA", 80, R, R),
               Vis("Valor Pago", "VLR_PAGO", 80, R, R), Vis("Data do pagto.", "DATA_PAGAMENTO", 84, C, C),
               Vis("Documento", "DOCUMENTO_DESC", 240)};
  OcultasContas(g, "ID_CTAPAGAR");
  return g;
}

TGrid GridFinCtasReceber() {
  TGrid g{"GridFinCtasReceber", false, {}};
  // Differs from the payable list only in the received value and date columns and the key; the
  // date's width of 0 becomes kGridDefaultWidth.
  g.Columns = {Vis("Descrição", "DESCRICAO", 400), Vis("Identificação", "IDENTIFICACAO", 100),
               Vis("Vencimento", "VENCIMENTO", 80, C, C), Vis("Valor original", "VLR_CONTA", 80, R, R),
               Vis("Valor Recebido", "VLR_RECEBIDO", 80, R, R), Vis("Data do recebto.", "DATA_RECEBIMENTO", 0, C, C),
               Vis("Documento", "DOCUMENTO_DESC", 240)};
  OcultasContas(g, "ID_CTARECEBER");
  return g;
}

// Lists of the closing reports: the columns of their views that the reports print.
TGrid GridDocumentos(const char* nome, bool compra) {
  // One layout serves the sales, transport and purchase document lists. `compra` only swaps the
  // person column: FORNECEDOR for purchases, PARTICIPANTE otherwise.
  TGrid g{nome, false, {}};
  g.Columns = {Vis("Emissão", "EMISSAO_DT", 80, C, C), Vis("Número", "NUMERO", 60, C, C), Vis("Série", "SERIE", 40, C, C),
               Vis("Natureza", "NATUREZA", 200), Vis(compra ? "Fornecedor" : "Participante", compra ? "FORNECEDOR" : "PARTICIPANTE", 250),
               Vis("Total da NF", "V_TOTAL", 80, R, R)};
  Ocultas(g, {{"ID_OPERACAO", "Operação"}, {"ID_RETORNO", "Retorno: Código"}, {"RETORNO", "Retorno"},
              {"V_MERCADORIA", "Mercadorias"}, {"V_DESCACRE", "Desconto"}});
  return g;
}

TGrid GridEstMovimentacoes() {
  TGrid g{"GridEstMovimentacoes", true, {}};
  g.Columns = {Vis("Data", "OPERACAO_DATA", 80, C, C), Vis("Natureza", "NATUREZA_DESCRICAO", 200),
               Vis("Produto", "PRODUTO_NOME", 300), Vis("Quantidade", "MOVIMENTO_QUANTIDADE", 80, R, R),
               Vis("Total do item R$", "ITEM_VALORTOTAL", 100, R, R)};
  Ocultas(g, {{"ID_OPERACAO", "Operação"}, {"OPERACAO_HORA", "Hora"}, {"OPERACAO_DATAENTRADA", "Data de entrada"},
              {"ID_NATUREZA", "Natureza: Id."}, {"NATUREZA_CFOP", "CFOP"}, {"ID_PRODUTO", "Produto: Id."},
              {"PRODUTO_UNIDADE", "Unidade"}, {"PRODUTO_UNITARIO", "Unitário R$"}, {"DOCUMENTO_NUMERO", "Documento"},
              {"DOCUMENTO_SITUACAO", "Situação do documento"}, {"PARTICIPANTE_NOME", "Pessoa"}});
  return g;
}

TGrid GridEstOperacoes() {
  TGrid g{"GridEstOperacoes", false, {}};
  // Has no hidden columns; TotalWidthColumns gives 80 + 80 + 120 + 100 = 380.
  g.Columns = {Vis("Operação", "ID_OPERACAO", 80, C, C), Vis("Número", "NUMERO", 80, C, C),
               Vis("Data", "DATAHORA", 120, C, C), Vis("Valor R$", "V_OPERACAO", 100, R, R)};
  return g;
}

}  // namespace

TDataGrid::TDataGrid() {
  // The module's grids, in its order; lists no report prints carry no column design here.
  static const char* const kNomes[] = {
      "GridEstGrupos", "GridEstSetores", "GridEstUnidades", "GridEstMarcas", "GridFinCentrCustos",
      "GridFinCtasMvto", "GridServIdentificadores", "GridFinFmasPgto", "GridPesUsuarios", "GridEstNCM",
      "GridEstTaxasICMS", "GridEstTaxasIPI", "GridPesProtocolos", "GridPesClientes", "GridPesFornecedores",
      "GridEstOperacoes", "GridEstNaturezas", "GridEstProdutos", "GridCompMDe", "GridCompNFC",
      "GridVendConsignados", "GridVendNFCe", "GridVendNFe", "GridServOrdens", "GridServNFSe",
      "GridServObjetos", "GridServServicos", "GridTranspCTe", "GridFinCaixa", "GridFinBancos",
      "GridFinCtasReceber", "GridFinCtasPagar", "GridFinVendas", "GridFinMensalidades", "GridPesProtPendentes",
      "GridFinConciliacao", "GridPessoas", "GridServServProd", "GridEstProdutosUnd", "GridFinancCtasPagamentos",
      "GridFinancCtasRecebimentos", "GridEmitentes", "GridFinMovto", "GridServServicosUnd",
      "GridEstMovimentacoesOld", "GridEstProducao", "GridOperacaoItens", "GridCidades", "GridVendOrcamentos",
      "GridServOrcamentos", "GridVendPedidos", "GridTranspMDFe", "GridFinBolRemessas", "GridFinBolRetornos",
      "GridPesContabilidades", "GridPesMotoristas", "GridServOrdOtica", "GridTranspVeiculos", "GridEstEntregas",
      "GridPesTransportadoras", "GridEstTaxasPISCOFINS", "GridAuxiliar", "GridPesqTpOperacao", "GridPesqPessoa",
      "GridPesqNatureza", "GridPesqEmitente", "GridPesqTpDocto", "GridPesqUsuario", "GridPesqSituacao",
      "GridFiscSituacoes", "GridPesFones", "GridPesEmails", "GridFiscPlanosRFB", "GridPesqRelModelo",
      "GridViewItensBkp", "GridPesqRelOrdenar", "GridVendRequisicoes", "GridCompRequisicoes", "GridCompPedidos",
      "GridCompOrcamentos", "GridPesqCST", "GridPesqCSOSN", "GridXmlMercadorias", "GridEstMovimentacoes",
      "GridFinCtasPrazo", "GridHistorico", "GridGruposUsuario", "GridTrpPesagens", "GridEstLocais",
      "GridViewItens"};
  // Each name gets its specific layout when one exists and an empty grid otherwise; grids_ keeps
  // kNomes order.
  for (const char* nome : kNomes) {
    const std::string n = nome;
    if (n == "GridFinCtasPrazo") grids_.push_back(GridFinCtasPrazo());
    else if (n == "GridFinCtasPagar") grids_.push_back(GridFinCtasPagar());
    else if (n == "GridFinCtasReceber") grids_.push_back(GridFinCtasReceber());
    else if (n == "GridVendNFCe" || n == "GridVendNFe" || n == "GridTranspCTe") grids_.push_back(GridDocumentos(nome, false));
    else if (n == "GridCompNFC") grids_.push_back(GridDocumentos(nome, true));
    else if (n == "GridEstMovimentacoes") grids_.push_back(GridEstMovimentacoes());
    else if (n == "GridEstOperacoes") grids_.push_back(GridEstOperacoes());
    else {
      // Of the grids without columns, only these four get the flag set.
      const bool autoSize = n == "GridHistorico" || n == "GridTrpPesagens" || n == "GridEstLocais" || n == "GridViewItens";
      grids_.push_back(TGrid{n, autoSize, {}});
    }
  }
}

const TDataGrid& TDataGrid::Instancia() {
  // A function-local static is built once, on the first call, with thread-safe initialisation
  // since C++11; the returned reference stays valid for the rest of the program.
  static const TDataGrid instancia;
  return instancia;
}

const TGrid* TDataGrid::GridByName(const std::string& FName) const {
  // Null when no grid has the name.
  const TGrid* resultado = nullptr;
  for (const auto& g : grids_)
    if (g.Name == FName) resultado = &g;  // the last match wins
  return resultado;
}

// Default search field for each grid name. The first matching entry is returned, and an unlisted
// grid gets an empty string.
std::string TDataGrid::PesqFieldPadrao(const std::string& FGridName) {
  static const std::pair<const char*, const char*> kPadroes[] = {
      {"GridPessoas", "NOME"}, {"GridPesClientes", "XNOME"}, {"GridPesFornecedores", "XNOME"},
      {"GridPesGruposUsuario", "NOME"}, {"GridEstOperacoes", "DATA"}, {"GridEstMovimentacoes", "OPERACAO_DATA"},
      {"GridEstNaturezas", "CFOPD"}, {"GridEstProdutos", "PRODUTO"}, {"GridEstProducao", "DATA"},
      {"GridEstEntregas", "DATA"}, {"GridCompOrcamentos", "DATA"}, {"GridCompRequisicoes", "DATA"},
      {"GridCompPedidos", "DATA"}, {"GridCompMDe", "DT_EMISSAO"}, {"GridCompNFC", "EMISSAO_DT"},
      {"GridVendOrcamentos", "DATA"}, {"GridVendRequisicoes", "DATA"}, {"GridVendPedidos", "DATA"},
      {"GridVendConsignados", "DATA"}, {"GridVendNFCe", "EMISSAO_DT"}, {"GridVendNFe", "EMISSAO_DT"},
      {"GridServOrcamentos", "DATA"}, {"GridServOrdens", "DATA"}, {"GridServOrdOtica", "DATA"},
      {"GridServNFSe", "EMISSAO_DT"}, {"GridServServicos", "PRODUTO"}, {"GridTranspCTe", "EMISSAO_DT"},
      {"GridTranspMDFe", "EMISSAO_DT"}, {"GridFinMovto", "DATA"}, {"GridFinCaixa", "DATA"},
      {"GridFinBancos", "DATA"}, {"GridFinCtasReceber", "VENCIMENTO"}, {"GridFinCtasPagar", "VENCIMENTO"},
      {"GridFinVendas", "DATA"}, {"GridFinMensalidades", "NOME"}};
  for (const auto& [grid, campo] : kPadroes)
    if (FGridName == grid) return campo;
  return "";
}

std::string TDataGrid::JsonColumnsFromGrid(const TGrid& FGrid, const std::string& FPesqCampo) {
  // ordered_json keeps keys in insertion order, so each object is written as Index, Alignment,
  // FieldName, Width, Visible, Search, Title.
  nlohmann::ordered_json lista = nlohmann::ordered_json::array();
  int indice = 0;
  for (const auto& c : FGrid.Columns) {
    nlohmann::ordered_json o;
    // Index counts every column, hidden ones included, in vector order.
    o["Index"] = indice++;
    // The top-level Alignment is the cell alignment as the enum's integer value; the title's
    // alignment goes inside Title.
    o["Alignment"] = static_cast<int>(c.Alignment);
    o["FieldName"] = c.FieldName;
    o["Width"] = c.Width;
    o["Visible"] = c.Visible ? 1 : 0;
    // Each column whose field equals FPesqCampo gets 1. For GridEstMovimentacoes with
    // "OPERACAO_DATA", only index 0 is flagged.
    o["Search"] = c.FieldName == FPesqCampo ? 1 : 0;
    o["Title"] = nlohmann::ordered_json{{"Caption", c.Caption}, {"Alignment", static_cast<int>(c.TitleAlignment)}};
    lista.push_back(std::move(o));
  }
  // dump() without an indent gives compact JSON on one line.
  return lista.dump();
}

std::string TDataGrid::CaptionForField(const TGrid& FGrid, const std::string& FFieldName) {
  // Returns an empty string when no column has the field; when the field repeats, the last
  // column's caption is returned.
  std::string resultado;
  for (const auto& c : FGrid.Columns)
    if (c.FieldName == FFieldName) resultado = c.Caption;
  return resultado;
}

// Hidden columns add nothing, so a grid without columns totals 0.
int TotalWidthColumns(const TGrid& FGrid) {
  int total = 0;
  for (const auto& c : FGrid.Columns)
    if (c.Visible) total += c.Width;
  return total;
}

}  // namespace tolvik
