// TDataReport: the special queries of the item, commission, cost-centre and receipt reports.
#include <chrono>
#include <cstdlib>
#include <optional>

#include "data/Sql.h"
#include "host/Texto.h"
#include "host/TextoBasico.h"
#include "reports/DataReport.h"
#include "reports/FormatoBR.h"

namespace tolvik {

namespace {

size_t Caracteres(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Byte position after the first `n` characters (the whole text when shorter).
size_t BytesDe(const std::string& s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; i < s.size() && k < n; ++k) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

std::string Preenche(const std::string& s, int largura) {
  return CompletaString(s, "*", largura, true, true).Text();
}

}  // namespace

std::pair<std::string, std::string> DivideNosEspacos(const std::string& texto, size_t primeira, size_t segunda) {
  const std::string t = Apara(texto);
  if (Caracteres(t) <= primeira) return {t, ""};
  // The last blank within the first line's width; a single word longer than the line is cut.
  size_t corte = BytesDe(t, primeira);
  const size_t branco = t.rfind(' ', corte);
  if (branco != std::string::npos && branco > 0) corte = branco;
  std::string um = Apara(t.substr(0, corte));
  std::string dois = Apara(t.substr(corte));
  if (Caracteres(dois) > segunda) {
    size_t fim = BytesDe(dois, segunda);
    const size_t b = dois.rfind(' ', fim);
    if (b != std::string::npos && b > 0) fim = b;
    dois = Apara(dois.substr(0, fim));
  }
  return {um, dois};
}

TRecibo TDataReport::LinhaRecibo(const std::string& FDescricao, double FValor, TDateTime FDataHora,
                                 const std::string& FParticipante, const std::string& FCNPJCPF,
                                 const std::string& FLocal, TDateTime FHoje) {
  TRecibo r;
  r.DATAHORA = FDataHora;
  r.VALOR = FValor;
  // The reference covers the description's first 98 characters: up to 87 on the first line, the
  // rest on the second (both broken at blanks).
  const auto [ref1, depois] = DivideNosEspacos(FDescricao, 87, std::string::npos);
  const std::size_t usados = Caracteres(ref1) + 1;
  const std::string ref2 = usados < 98 ? DivideNosEspacos(depois, 98 - usados, 0).first : std::string();
  r.REFERENTE1 = Preenche(ref1, 121);
  r.REFERENTE2 = Preenche(ref2, 148);
  const auto [nome, resto] = DivideNosEspacos(MaiusculasUtf8(FParticipante), 84, 0);
  (void)resto;
  r.PARTICIPANTE = Preenche(nome, 111);
  r.CNPJCPF = Preenche(FCNPJCPF, 100);
  const auto [ext1, ext2] = DivideNosEspacos(MaiusculasUtf8(Extenso(FValor)), 83, 148);
  r.EXTENSO1 = Preenche(ext1, 110);
  r.EXTENSO2 = Preenche(ext2, 148);
  static const char* const kMeses[] = {"JANEIRO", "FEVEREIRO", "MARÇO",    "ABRIL",   "MAIO",     "JUNHO",
                                       "JULHO",   "AGOSTO",    "SETEMBRO", "OUTUBRO", "NOVEMBRO", "DEZEMBRO"};
  const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(FHoje)};
  r.RODAPE = MaiusculasUtf8(FLocal) + ", " + FormataDataHora("dd", FHoje) + " DE " +
             kMeses[unsigned(ymd.month()) - 1] + " DE " + FormataDataHora("yyyy", FHoje);
  return r;
}

bool TDataReport::ExecutaConsulta030() {
  // Receipts (1) or payments (2) with the issuing company's data.
  const bool pagamento = FinTipoMovimento == 2;
  const std::string tabela = pagamento ? "FINANCEIRO_DESPESAS" : "FINANCEIRO_RECEITAS";
  const std::string sql = "SELECT mvt.*, pes.NOME, pes.CNPJCPF, pes.ENDERECO, pes.FONE1, emi.LOGO_NFE AS IMAGEM FROM " +
                          tabela + " mvt LEFT JOIN VIEW_DADOS_PESSOA pes ON pes.ID_PESSOA = COALESCE(mvt.ID_EMITENTE,1) "
                          "LEFT JOIN EMITENTES emi ON emi.ID_PESSOA = COALESCE(mvt.ID_EMITENTE,1) " +
                          Dataset01SQL + ";";
  if (!Consulta(CdsPrintRecibo, QryPrintRecibo, sql)) return false;
  auto& linha = CdsRelatorio(1);
  Recibo.reset();
  if (linha.Active() && !linha.IsEmpty()) {
    std::string participante = linha.TemCampo("PARTICIPANTE") ? linha.AsString("PARTICIPANTE") : "";
    if (Apara(participante).empty())
      // No one to ask in a service: the receipt keeps a blank name line.
      AdicionaLog(pagamento ? "=Pagador não informado;" : "=Cliente não informado;");
    // The place of the footer: the company's town.
    const auto& enderecos = FDataBase->Empresa().Enderecos;
    const std::string local = enderecos.empty() ? std::string() : enderecos.front().Municipio.Municipio;
    TRecibo r = LinhaRecibo(linha.TemCampo("DESCRICAO") ? linha.AsString("DESCRICAO") : "", linha.AsFloat("VALOR"),
                            linha.AsDateTime("DATAHORA"), participante,
                            CdsPrintRecibo.Active() && !CdsPrintRecibo.IsEmpty() ? CdsPrintRecibo.AsString("CNPJCPF") : "",
                            local.empty() ? "BRASIL" : local, Relogio());
    if (CdsPrintRecibo.Active() && !CdsPrintRecibo.IsEmpty()) {
      r.NOME = CdsPrintRecibo.AsString("NOME");
      r.ENDERECO = CdsPrintRecibo.AsString("ENDERECO");
      r.FONE1 = CdsPrintRecibo.AsString("FONE1");
    }
    Recibo = r;
  } else if (CdsPrintRecibo.IsEmpty()) {
    AdicionaLog("=Não há informações suficientes para gerar o relatório.;");
  }
  return true;
}

bool TDataReport::ExecutaConsulta019() {
  std::string ordem;
  if (F019CtrCstoAgrupar == 0) ordem = " ORDER BY ID_UNICO ASC, pln.PLANO ASC";
  if (F019CtrCstoAgrupar == 1) ordem = " ORDER BY 6 ASC, 7 ASC, pln.PLANO ASC";
  Dataset01SQL += ordem;
  // Whole days: a movement at 15:00 on the last day is inside the period.
  const std::string periodo = " AS DATE) BETWEEN " + QuotedStr(FormataDataHora("dd.MM.yyyy", F019Data01)) + " AND " +
                              QuotedStr(FormataDataHora("dd.MM.yyyy", F019Data02));
  // The total of one table over the plan and every plan below it (code prefix). Both totals of a
  // side are added: equal totals are two amounts, not one.
  auto total = [&](const char* tabela, const char* data) {
    return std::string("(SELECT COALESCE(SUM(mvt.VALOR),0) FROM ") + tabela +
           " mvt JOIN VIEW_GRID_FINANCEIRO_PLANOS sub ON sub.ID_PLANO = mvt.ID_PLANO WHERE sub.CD_PLANO LIKE "
           "pln.CD_PLANO || '%' AND CAST(mvt." + data + periodo + ")";
  };
  const std::string sql = "SELECT pln.ID_UNICO, pln.ID_PLANO, pln.CD_PLANO, pln.PLANO, pln.NIVEL, " +
                          total("FINANCEIRO_RECEITAS", "DATAHORA") + " + " + total("FINANCEIRO_CTA_RECEBER", "VENCIMENTO") +
                          " AS VL_ENTRADA, " + total("FINANCEIRO_DESPESAS", "DATAHORA") + " + " +
                          total("FINANCEIRO_CTA_PAGAR", "VENCIMENTO") + " AS VL_SAIDA " +
                          "FROM VIEW_GRID_FINANCEIRO_PLANOS pln " + Dataset01SQL + ";";
  if (!Consulta(CdsRelatorio(1), QryRelatorio(1), sql)) return false;
  if (F019CtrCstoAgrupar == 0) Pesquisa += "Em ordem crescente por descrio; ";
  if (F019CtrCstoAgrupar == 1) Pesquisa += "Em ordem crescente por valores; ";
  return true;
}

namespace {

// A percentage typed as "2,5", "2.5" or "-1": sign, digits and one decimal separator; anything
// else (thousands separators, exponents, "nan") is no number.
std::optional<double> Percentual(const std::string& texto) {
  const std::string t = Apara(texto);
  size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  std::string numero = t.substr(0, i) == "-" ? "-" : "";
  bool digito = false, separador = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      digito = true;
      numero += c;
    } else if ((c == ',' || c == '.') && !separador) {
      separador = true;
      numero += '.';
    } else {
      return std::nullopt;
    }
  }
  if (!digito || numero.size() > 20) return std::nullopt;
  const double v = std::strtod(numero.c_str(), nullptr);
  if (v > 1e12 || v < -1e12) return std::nullopt;
  return v;
}

}  // namespace

bool TDataReport::ExecutaConsulta018() {
  // The percentage as a number with a point ("2.50"), stored back for the template; it is the only
  // value of the caller in the statement, so it enters as this formatted number or as 0.
  F018Comissao = FormataNumeroBR(Percentual(F018Comissao).value_or(0), 2, false);
  for (char& c : F018Comissao)
    if (c == ',') c = '.';
  const std::string sql =
      "SELECT vnd.*, " + F018Comissao + " AS PR_COMISSAO, (COALESCE(rec.VALOR, vnd.V_TOTAL) * " + F018Comissao +
      " / 100) AS VL_OPERACAO_COMISSAO, CAST(rec.DATAHORA AS DATE) AS REC_DATA, CAST(rec.DATAHORA AS TIME) AS REC_HORA, "
      "rec.VALOR AS REC_VALOR, (rec.VALOR * " + F018Comissao + " / 100) AS REC_VL_COMISSAO, fma.ID_FMAPGTO, "
      "fma.DESCRICAO AS FMAPGTO, usu.XNOME AS USUARIO FROM FINANCEIRO_RECEITAS rec LEFT JOIN VIEW_GRID_VENDA vnd ON "
      "vnd.ID_OPERACAO = rec.ID_OPERACAO LEFT JOIN FINANCEIRO_FORMAS_PAGAMENTO fma ON fma.ID_FMAPGTO = rec.ID_FMAPGTO "
      "LEFT JOIN PESSOAS usu ON usu.ID_PESSOA = vnd.ID_USUARIO " +
      Dataset01SQL + " ORDER BY vnd.ID_USUARIO ASC, fma.DESCRICAO ASC, fma.ID_FMAPGTO;";
  if (!Consulta(CdsRelatorio(1), QryRelatorio(1), sql)) return false;
  Pesquisa += "Em ordem crescente por usuário, forma de pagamento; ";
  return true;
}

bool TDataReport::ExecutaConsulta020() {
  // One branch per table, with the movement's plan; the caller's filter applies to all four.
  auto ramo = [](const char* chave, const char* tabela, const char* data, bool entrada) {
    return std::string("SELECT mvt.") + chave + " AS ID_MOVIMENTO, mvt.ID_EMITENTE, " + data +
           " AS DATAHORA, mvt.DESCRICAO, " + (entrada ? "mvt.VALOR" : "CAST(0 AS NUMERIC(15,2))") + " AS VL_ENTRADA, " +
           (entrada ? "CAST(0 AS NUMERIC(15,2))" : "mvt.VALOR") + " AS VL_SAIDA, mvt.ID_PLANO, pln.CD_PLANO, pln.PLANO FROM " +
           tabela + " mvt LEFT JOIN VIEW_GRID_FINANCEIRO_PLANOS pln ON pln.ID_PLANO = mvt.ID_PLANO";
  };
  const std::string sql =
      "SELECT * FROM (" + ramo("ID_RECEITA", "FINANCEIRO_RECEITAS", "mvt.DATAHORA", true) + " UNION ALL " +
      ramo("ID_CTARECEBER", "FINANCEIRO_CTA_RECEBER", "CAST(mvt.VENCIMENTO AS TIMESTAMP)", true) + " UNION ALL " +
      ramo("ID_DESPESA", "FINANCEIRO_DESPESAS", "mvt.DATAHORA", false) + " UNION ALL " +
      ramo("ID_CTAPAGAR", "FINANCEIRO_CTA_PAGAR", "CAST(mvt.VENCIMENTO AS TIMESTAMP)", false) + ") mvt " +
      Dataset01SQL + " ORDER BY DATAHORA;";
  if (!Consulta(CdsRelatorio(1), QryRelatorio(1), sql)) return false;
  Pesquisa += "Em ordem crescente por data e hora; ";
  return true;
}

namespace {

std::string SelectItens(bool grupoTexto, bool produto) {
  std::string s = "SELECT ";
  if (grupoTexto) {
    // Group key and caption (and the product in the detailed variant): the columns that
    // "GROUP BY 1,2" and "GROUP BY 1,2,3" name.
    s += "grp.ID_GRUPO, IIF(itm.ID_PRODUTO IS NULL, 'ITEM TEMPORRIO', COALESCE(grp.DESCRICAO, 'SEM GRUPO')) AS GRUPO, ";
    if (produto) s += "IIF(itm.ID_PRODUTO IS NULL, tmp.PRODUTO, prd.XPROD) AS PRODUTO, ";
  } else {
    s += "itm.ID_PRODUTO, IIF(itm.ID_PRODUTO IS NULL, tmp.PRODUTO, prd.XPROD) AS PRODUTO, grp.ID_GRUPO, grp.DESCRICAO AS GRUPO, ";
  }
  return s +
         "SUM(itm.QUANTIDADE) AS QUANTIDADE, SUM(itm.VL_PRODUTO) AS VL_PRODUTO, "
         "SUM(itm.VL_TOTALITEM) / NULLIF(SUM(itm.QUANTIDADE), 0) AS UNITARIO, SUM(itm.DESCONTO) AS DESCONTO, "
         "SUM(itm.VL_TOTALITEM) AS TOTAL FROM OPERACAO_ITEM itm "
         "LEFT JOIN OPERACAO_ITEM_TEMPORARIO tmp ON tmp.ID_OPERITEM = itm.ID_OPERITEM "
         "LEFT JOIN PRODUTOS prd ON prd.ID_PRODUTO = itm.ID_PRODUTO "
         "LEFT JOIN OPERACAO opr ON opr.ID_OPERACAO = itm.ID_OPERACAO "
         "LEFT JOIN PRODUTOS_GRUPOS grp ON grp.ID_GRUPO = prd.ID_GRUPO ";
}

}  // namespace

bool TDataReport::ExecutaConsulta006() {
  return Consulta(CdsRelatorio(1), QryRelatorio(1), SelectItens(false, false) + Dataset01SQL + ";");
}

bool TDataReport::ExecutaConsulta008() {
  std::string sql = SelectItens(true, ExibirDetalhe) +
                    "LEFT JOIN ORDEM_DE_SERVICO os ON os.ID_OPERACAO = itm.ID_OPERACAO " + Dataset01SQL;
  // A blank before the grouping in both variants: the caller's filter need not end with one.
  sql += ExibirDetalhe ? std::string(" ") + "GROUP BY 1,2,3 " + "ORDER BY 2 ASC " + ";"
                       : std::string(" ") + "GROUP BY 1,2 " + "ORDER BY 6 DESC " + ";";
  return Consulta(CdsRelatorio(1), QryRelatorio(1), sql);
}

}  // namespace tolvik
