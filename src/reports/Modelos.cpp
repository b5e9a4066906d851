/*
 * Builds the built-in report templates as plain data. Each ReportNNN builder starts from Base,
 * which sets the orientation and an optional company header whose fields come from
 * DatasetEmitente. Corpo then adds a group header, a data band, a group footer and an optional
 * grand total from a column list, and Rodape adds the page footer. Column positions are laid out
 * left to right by adding up the widths. ModeloEmbutido maps an identifier to a builder. The
 * grid-driven templates get bands that hold no cells, only the group caption.
 */
#include "reports/Modelos.h"

#include <cstdio>

namespace tolvik::rel {

namespace {

// One column of a report. `caption` is printed in the group header and `campo` is the Dataset01
// field of the data cell. With `soma`, a group sum and a grand-total sum of the field are added,
// shown in `formatoSoma`, which is currency with 2 decimals by default.
struct Coluna {
  const char* caption;
  const char* campo;
  double largura;
  THAlign alinhamento = THAlign::Left;
  bool soma = false;
  const char* formato = "";       // display format of the cell
  const char* formatoSoma = "%2.2m";
};

// The height of the data band and of each data cell.
constexpr double kLinha = 14;

TFonte Fonte(double tamanho = 8, bool negrito = false) { return TFonte{"Liberation Sans", tamanho, negrito}; }

// Builds a positioned text object. Every other property keeps the TObjeto default.
TObjeto Texto(std::string nome, double left, double top, double w, double h, std::string texto, TFonte f = Fonte(),
              THAlign ha = THAlign::Left) {
  TObjeto o;
  o.Nome = std::move(nome);
  o.Left = left, o.Top = top, o.Width = w, o.Height = h;
  o.Texto = std::move(texto);
  o.Fonte = f;
  o.HAlign = ha;
  return o;
}

// The header band is 92 units tall. It holds the company name at the top, the address at 17, the
// phone (200 wide) and the e-mail (the rest of the width) at 33, then the empty title memoTabela
// at 52 and memoPesquisa at 71. memoPesquisa is underlined. Without `cabecalho` the template has
// no bands at all.
TModelo Base(const char* nome, bool paisagem, bool cabecalho) {
  TModelo m;
  m.Nome = nome;
  m.Pagina.Paisagem = paisagem;
  const double w = paisagem ? kLarguraPaisagem : kLarguraRetrato;
  if (cabecalho) {
    TBanda b{"pgHeader", TTipoBanda::PageHeader, 92, w, {}, "", false, "", "", false, false};
    // Each company field is bound to DatasetEmitente. It reads row 0 of that dataset, because only
    // the master dataset follows the current row.
    auto campo = [&](const char* n, const char* f, double left, double top, double largura, TFonte fonte) {
      TObjeto o = Texto(n, left, top, largura, 16, "", fonte);
      o.DataSet = "DatasetEmitente";
      o.DataField = f;
      o.WordWrap = false;
      b.Objetos.push_back(o);
    };
    campo("memoEmpresaNome", "NOME", 0, 0, w, Fonte(10, true));
    campo("memoEmpresaEndereco", "ENDERECO", 0, 17, w, Fonte(8));
    campo("memoEmpresaFone", "FONE1", 0, 33, 200, Fonte(8));
    campo("memoEmpresaEmail", "EMAIL1", 200, 33, w - 200, Fonte(8));
    TObjeto titulo = Texto("memoTabela", 0, 52, w, 18, "", Fonte(11, true));
    TObjeto pesquisa = Texto("memoPesquisa", 0, 71, w, 18, "", Fonte(8));
    pesquisa.LinhaBase = true;
    b.Objetos.push_back(titulo);
    b.Objetos.push_back(pesquisa);
    m.Pagina.Bandas.push_back(std::move(b));
  }
  return m;
}

// The footer holds two halves of the width, with bracketed expressions that AvaliaExpressao fills
// in while drawing: the current date and time on the left, and the page and page count on the
// right. Both have a rule on top.
void Rodape(TModelo& m) {
  const double w = m.Pagina.Paisagem ? kLarguraPaisagem : kLarguraRetrato;
  TBanda b{"pgFooter", TTipoBanda::PageFooter, 20, w, {}, "", false, "", "", false, false};
  TObjeto emitido = Texto("memoEmitido", 0, 2, w / 2, 16, "Relatório emitido em [DATE] às [TIME]", Fonte(8, true));
  TObjeto pagina = Texto("memoPagina", w / 2, 2, w / 2, 16, "Página [PAGE#] de [TOTALPAGES#]", Fonte(8, true), THAlign::Right);
  emitido.LinhaTopo = pagina.LinhaTopo = true;
  b.Objetos = {emitido, pagina};
  m.Pagina.Bandas.push_back(std::move(b));
}

// Group header (caption and column captions), data band, group footer and optional grand total.
void Corpo(TModelo& m, const char* grupo, std::string condicao, const std::vector<Coluna>& colunas, bool totalGeral,
           double alturaCaptions = 16, bool quebraDados = true) {
  const double w = m.Pagina.Paisagem ? kLarguraPaisagem : kLarguraRetrato;
  // The group header height is 20 for the MemoGroup row, plus the caption height, plus 2. With the
  // default captions of 16 that comes to 38. The captions are placed at top 20.
  TBanda gh{grupo, TTipoBanda::GroupHeader, 20 + alturaCaptions + 2, w, {}, std::move(condicao), true, "", "", false, false};
  // The group header is printed again at the top of each page its group runs on to. This keeps the
  // column captions in view.
  gh.ReprintOnNewPage = true;
  TObjeto memoGroup = Texto("MemoGroup", 0, 0, w, 18, "", Fonte(9, true));
  memoGroup.WordWrap = false;
  gh.Objetos.push_back(memoGroup);
  TBanda md{"MasterData", TTipoBanda::MasterData, kLinha, w, {}, "", false, "", "Dataset01", true, false};
  TBanda gf{"GroupFooter", TTipoBanda::GroupFooter, 18, w, {}, "", false, "", "", false, false};
  TBanda ft{"ftMaster", TTipoBanda::Footer, 20, w, {}, "", false, "", "", false, false};
  double left = 0;
  int i = 0;
  for (const auto& c : colunas) {
    ++i;
    // Object names are numbered from 1 in column order (memoCaption1, memoDado1, ...). A column is
    // referred to by these names.
    TObjeto cap = Texto("memoCaption" + std::to_string(i), left, 20, c.largura, alturaCaptions, c.caption, Fonte(8, true), c.alinhamento);
    cap.LinhaBase = true;
    cap.VAlign = TVAlign::Bottom;
    gh.Objetos.push_back(cap);
    TObjeto dado = Texto("memoDado" + std::to_string(i), left, 0, c.largura, kLinha, "", Fonte(8), c.alinhamento);
    dado.DataSet = "Dataset01";
    dado.DataField = c.campo;
    dado.Formato = c.formato;
    dado.WordWrap = false;
    dado.VAlign = TVAlign::Center;
    (void)quebraDados;
    md.Objetos.push_back(dado);
    if (c.soma) {
      // For V_TOTAL this yields [SUM(<Dataset01."V_TOTAL">,MasterData)]. The engine sums over the
      // current band's row range: the group's rows in GroupFooter and every row in ftMaster.
      const std::string expr = std::string("[SUM(<Dataset01.\"") + c.campo + "\">,MasterData)]";
      TObjeto sg = Texto("memoSomaGrupo" + std::to_string(i), left, 2, c.largura, 14, expr, Fonte(8, true), c.alinhamento);
      sg.Formato = c.formatoSoma;
      sg.LinhaTopo = true;
      sg.WordWrap = false;
      gf.Objetos.push_back(sg);
      // The grand-total copy keeps the expression, format and position; only its name changes.
      TObjeto st = sg;
      st.Nome = "memoSomaTotal" + std::to_string(i);
      ft.Objetos.push_back(st);
    }
    left += c.largura;
  }
  m.Pagina.Bandas.push_back(std::move(gh));
  m.Pagina.Bandas.push_back(std::move(md));
  m.Pagina.Bandas.push_back(std::move(gf));
  // ftMaster is added only with `totalGeral`. Otherwise the sum objects collected in it are
  // dropped. The "Total geral" label is inserted first, on the left.
  if (totalGeral) {
    TObjeto rotulo = Texto("memoTotalGeral", 0, 2, 200, 14, "Total geral", Fonte(8, true));
    ft.Objetos.insert(ft.Objetos.begin(), rotulo);
    m.Pagina.Bandas.push_back(std::move(ft));
  }
}

// Short aliases for the column alignments used in the tables below.
constexpr THAlign E = THAlign::Left, D = THAlign::Right, C = THAlign::Center;

// The group caption of the fiscal reports. A missing or zero ID_RETORNO gives the "not processed"
// text. Any other value gives the identifier and the RETORNO text joined by a hyphen.
std::string MemoGroupRetorno(const TContexto& ctx) {
  const TVariant id = ctx.Campo("Dataset01", "ID_RETORNO");
  if (id.AsInteger(0) == 0) return "Não processado na SEFAZ";
  return "Retorno da SEFAZ = " + id.AsString() + "-" + ctx.Campo("Dataset01", "RETORNO").AsString();
}

TModelo Report002() {
  // Landscape, without the company header. The rows are grouped by changes of ID_RETORNO.
  TModelo m = Base("Report002", true, false);
  Corpo(m, "GroupRetorno", "Dataset01.\"ID_RETORNO\"",
        {{"Data", "EMISSAO_DT", 60, E}, {"Número", "NUMERO", 60, C}, {"Série", "SERIE", 60, C},
         {"Natureza", "NATUREZA", 250, E}, {"Consumidor", "CONSUMIDOR", 250, E}, {"CPF / CNPJ", "CNPJCPF", 80, E},
         {"Mercadorias", "V_MERCADORIA", 80, D, true}, {"Desconto", "V_DESCACRE", 60, D, true},
         {"Total da NF", "V_TOTAL", 80, D, true}},
        true);
  // This can be set only after Corpo, because Objeto finds MemoGroup only once the group header
  // exists. The expression takes precedence over the object's text in ValorObjeto.
  m.Objeto("MemoGroup")->Expressao = MemoGroupRetorno;
  Rodape(m);
  return m;
}

TModelo Report003() {
  // The same as Report002 plus a CFOP column and the company header; the widths are adjusted so
  // the total stays at 980.
  TModelo m = Base("Report003", true, true);
  Corpo(m, "GroupRetorno", "Dataset01.\"ID_RETORNO\"",
        {{"Data", "EMISSAO_DT", 60, E}, {"Número", "NUMERO", 60, C}, {"Série", "SERIE", 60, C}, {"CFOP", "CFOP", 50, C},
         {"Natureza", "NATUREZA", 200, E}, {"Cliente/Fornecedor", "PARTICIPANTE", 250, E},
         {"CNPJ / CPF", "PART_CNPJCPF", 80, E}, {"Mercadorias", "V_MERCADORIA", 80, D, true},
         {"Desconto", "V_DESCACRE", 60, D, true}, {"Total da NF", "V_TOTAL", 80, D, true}},
        true);
  m.Objeto("MemoGroup")->Expressao = MemoGroupRetorno;
  Rodape(m);
  return m;
}

TModelo Report004() {
  TModelo m = Base("Report004", true, true);
  // The condition "1" gives every row the same group key, so the whole report is one group under a
  // blank MemoGroup.
  Corpo(m, "GroupRetorno", "1",
        {{"Data", "EMISSAO_DT", 60, E}, {"Número", "NUMERO", 60, C}, {"Série", "SERIE", 60, C}, {"CFOP", "CFOP", 40, C},
         {"Fornecedor", "FORNECEDOR", 260, E}, {"CNPJ / CPF", "FORNEC_CNPJCPF", 100, E},
         {"Mercadorias", "V_MERCADORIA", 80, D, true}, {"Frete", "V_FRETE", 60, D, true},
         {"Seguro", "V_SEGURO", 60, D, true}, {"Outros", "V_OUTROS", 60, D, true},
         {"Desconto", "V_DESCACRE", 60, D, true}, {"Total da NF", "V_TOTAL", 80, D, true}},
        true);
  Rodape(m);
  return m;
}

TModelo Report021() {
  // Portrait. The rows are grouped by ID_NATUREZA and captioned with NATUREZA_DESCRICAO.
  TModelo m = Base("Report021", false, true);
  Corpo(m, "GroupHeaderItem", "Dataset01.\"ID_NATUREZA\"",
        {{"IDENTIFICADOR", "ID_PRODUTO", 80, E}, {"MERCADORIA", "PRODUTO_NOME", 460, E},
         {"QUANTIDADE", "MOVIMENTO_QUANTIDADE", 80, C, false, "#,##0.000"}, {"UND", "PRODUTO_UNIDADE", 40, C},
         {"VALOR", "ITEM_VALORTOTAL", 80, D, true}},
        true);
  TObjeto* g = m.Objeto("MemoGroup");
  g->DataSet = "Dataset01";
  g->DataField = "NATUREZA_DESCRICAO";
  // Turns off wrapping on every object, header and footer included, so no band stretches. Text
  // that is too wide is shrunk or cut instead.
  for (auto* o : m.TodosObjetos()) o->WordWrap = false;
  Rodape(m);
  return m;
}

TModelo Report036() {
  // A caption height of 28 makes the group header 20 + 28 + 2 = 50 units, leaving room for
  // two-line captions such as "Número do docto.".
  TModelo m = Base("Report036", true, true);
  Corpo(m, "GroupHeader", "1",
        {{"Data de entrada", "OPERACAO_DATAENTRADA", 60, E}, {"Espécie", "DOCUMENTO_TIPODESCRICAO", 100, E},
         {"Número do docto.", "DOCUMENTO_NUMERO", 60, E}, {"Data do docto.", "OPERACAO_DATA", 60, E},
         {"Natureza", "NATUREZA_DESCRICAO", 260, E}, {"Pessoa", "PARTICIPANTE_NOME", 300, E},
         {"CFOP", "NATUREZA_CFOP", 40, C}, {"Valor R$", "ITEM_VALORTOTAL", 100.41, D, true}},
        true, 28);
  Rodape(m);
  return m;
}

TModelo Report050() {
  TModelo m = Base("Report050", true, true);
  // There is no grand total, so only group sums are printed. The quantity sum has an empty format,
  // which gives the shortest decimal form ("12,5"). The item total's sum uses the "R$ #,##0.00"
  // mask.
  Corpo(m, "GroupHeader", "1",
        {{"Data", "OPERACAO_DATA", 60, E}, {"Hora", "OPERACAO_HORA", 60, E}, {"CFOP", "NATUREZA_CFOP", 40, C},
         {"Natureza", "NATUREZA_DESCRICAO", 180, E}, {"Produto", "PRODUTO_NOME", 370, E},
         {"Quantidade", "MOVIMENTO_QUANTIDADE", 60, D, true, "#,##0.000", ""}, {"", "PRODUTO_UNIDADE", 30, E},
         {"Unitário R$", "PRODUTO_UNITARIO", 80, D}, {"Total do item R$", "ITEM_VALORTOTAL", 100.41, D, true, "", "R$ #,##0.00"}},
        false);
  Rodape(m);
  return m;
}

// Grid-driven reports: the captions, fields and totals come from the grid at run time.
TModelo ReportGrid(const char* nome) {
  // Portrait, with a single group ("1"). The data band is 19 units and each footer is 38, and
  // these bands hold no objects apart from the MemoGroup caption.
  TModelo m = Base(nome, false, true);
  const double w = kLarguraRetrato;
  TBanda gh{"GroupHeader", TTipoBanda::GroupHeader, 57, w, {}, "1", true, "", "", false, false};
  gh.ReprintOnNewPage = true;
  TObjeto memoGroup = Texto("MemoGroup", 0, 0, w, 18, "", Fonte(9, true));
  memoGroup.WordWrap = false;
  gh.Objetos.push_back(memoGroup);
  m.Pagina.Bandas.push_back(std::move(gh));
  m.Pagina.Bandas.push_back({"MasterData", TTipoBanda::MasterData, 19, w, {}, "", false, "", "", true, false});
  m.Pagina.Bandas.push_back({"GroupFooter", TTipoBanda::GroupFooter, 38, w, {}, "", false, "", "", false, false});
  m.Pagina.Bandas.push_back({"ftMaster", TTipoBanda::Footer, 38, w, {}, "", false, "", "", false, false});
  Rodape(m);
  return m;
}

}  // namespace

std::optional<TModelo> ModeloEmbutido(int FIdentificador) {
  // Identifiers not listed here, such as 1 or 5, have no built-in template and return
  // std::nullopt.
  switch (FIdentificador) {
    case 0: return ReportGrid("Report000");
    case 2: return Report002();
    case 3: return Report003();
    case 4: return Report004();
    case 11: return ReportGrid("Report011");
    case 12: return ReportGrid("Report012");
    case 13: return ReportGrid("Report013");
    case 21: return Report021();
    case 36: return Report036();
    case 50: return Report050();
    default: return std::nullopt;
  }
}

std::optional<TModelo> ModeloAlternativo(int, int) { return std::nullopt; }

}  // namespace tolvik::rel
