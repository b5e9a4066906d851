// TDataReport: the special queries of the item, commission, cost-centre and receipt reports.
#include <chrono>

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
  const auto [ref1, ref2] = DivideNosEspacos(FDescricao, 87, 148);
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
  const std::string a = QuotedStr(FormataDataHora("dd.MM.yyyy", F019Data01));
  const std::string b = QuotedStr(FormataDataHora("dd.MM.yyyy", F019Data02));
  auto soma = [&](const char* t1, const char* d1, const char* t2, const char* d2) {
    return std::string("(SELECT COALESCE(SUM(VALOR),0) FROM (SELECT x.VALOR FROM ") + t1 + " x WHERE x.CD_PLANO LIKE pln.CD_PLANO || '%' AND CAST(x." +
           d1 + " AS DATE) BETWEEN " + a + " AND " + b + " UNION SELECT y.VALOR FROM " + t2 +
           " y WHERE y.CD_PLANO LIKE pln.CD_PLANO || '%' AND CAST(y." + d2 + " AS DATE) BETWEEN " + a + " AND " + b + "))";
  };
  const std::string sql = "SELECT pln.*, " + soma("VIEW_GRID_FINANCEIRO_RECEITAS", "DATAHORA", "VIEW_GRID_FINANCEIRO_CTA_RECEB", "VENCIMENTO") +
                          " AS VL_ENTRADA, " + soma("VIEW_GRID_FINANCEIRO_DESPESAS", "DATAHORA", "VIEW_GRID_FINANCEIRO_CTA_PAGAR", "VENCIMENTO") +
                          " AS VL_SAIDA FROM VIEW_GRID_FINANCEIRO_PLANOS pln " + Dataset01SQL + ";";
  if (!Consulta(CdsRelatorio(1), QryRelatorio(1), sql)) return false;
  if (F019CtrCstoAgrupar == 0) Pesquisa += "Em ordem crescente por descrio; ";
  if (F019CtrCstoAgrupar == 1) Pesquisa += "Em ordem crescente por valores; ";
  return true;
}

bool TDataReport::ExecutaConsulta018() {
  // The percentage as a number with a point, stored back for the template.
  double pct = 0;
  try {
    std::string t = Apara(F018Comissao);
    for (char& c : t)
      if (c == ',') c = '.';
    size_t usados = 0;
    pct = t.empty() ? 0 : std::stod(t, &usados);
    if (usados != t.size()) pct = 0;
  } catch (const std::exception&) {
    pct = 0;
  }
  F018Comissao = FormataNumeroBR(pct, 2, false);
  for (char& c : F018Comissao)
    if (c == ',') c = '.';
  const std::string sql =
      "SELECT vnd.*, " + F018Comissao + " AS PR_COMISSAO, (COALESCE(rec.VALOR, vnd.V_TOTAL) * " + F018Comissao +
      " / 100) AS VL_OPERACAO_COMISSAO, CAST(rec.DATAHORA AS DATE) AS REC_DATA, CAST(rec.DATAHORA AS TIME) AS REC_HORA, "
      "rec.VALOR AS REC_VALOR, (rec.VALOR * " + F018Comissao + " / 100) AS REC_VL_COMISSAO, fma.ID_FMAPGTO, "
      "fma.DESCRICAO AS FMAPGTO, usu.XNOME AS USUARIO FROM FINANCEIRO_RECEITAS rec LEFT JOIN VIEW_GRID_VENDA vnd ON "
      "vnd.ID_OPERACAO = rec.ID_OPERACAO LEFT JOIN FINANCEIRO_FORMAS_PAGAMENTO fma ON fma.ID_FMAPGTO = rec.ID_FMAPGTO "
      "LEFT JOIN PESSOAS usu ON usu.ID_PESSOA = vnd.ID_USUARIO " +
      Dataset01SQL + "ORDER BY vnd.ID_USUARIO ASC, fma.DESCRICAO ASC, fma.ID_FMAPGTO;";
  if (!Consulta(CdsRelatorio(1), QryRelatorio(1), sql)) return false;
  Pesquisa += "Em ordem crescente por usuário, forma de pagamento; ";
  return true;
}

bool TDataReport::ExecutaConsulta020() {
  const std::string sql =
      "SELECT * FROM (SELECT ID_RECEITA AS ID_MOVIMENTO, ID_EMITENTE, DATAHORA, DESCRICAO, VALOR AS VL_ENTRADA, "
      "0 AS VL_SAIDA, ID_PLANO, CD_PLANO, PLANO FROM VIEW_GRID_FINANCEIRO_RECEITAS UNION ALL SELECT ID_CTARECEBER, "
      "ID_EMITENTE, CAST(VENCIMENTO AS TIMESTAMP), DESCRICAO, VLR_CONTA, 0, ID_PLANO, CD_PLANO, PLANO FROM "
      "VIEW_GRID_FINANCEIRO_CTA_RECEB UNION ALL SELECT ID_DESPESA, ID_EMITENTE, DATAHORA, DESCRICAO, 0, VALOR, "
      "ID_PLANO, CD_PLANO, PLANO FROM VIEW_GRID_FINANCEIRO_DESPESAS UNION ALL SELECT ID_CTAPAGAR, ID_EMITENTE, "
      "CAST(VENCIMENTO AS TIMESTAMP), DESCRICAO, 0, VLR_CONTA, ID_PLANO, CD_PLANO, PLANO FROM "
      "VIEW_GRID_FINANCEIRO_CTA_PAGAR) " +
      Dataset01SQL + " ORDER BY DATAHORA;";
  if (!Consulta(CdsRelatorio(1), QryRelatorio(1), sql)) return false;
  Pesquisa += "Em ordem crescente por data e hora; ";
  return true;
}

namespace {

std::string SelectItens(bool grupoTexto, bool produto) {
  std::string s = "SELECT ";
  if (grupoTexto) {
    s += "IIF(itm.ID_PRODUTO IS NULL, 'ITEM TEMPORRIO', COALESCE(grp.DESCRICAO, 'SEM GRUPO')) AS GRUPO, ";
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
  sql += ExibirDetalhe ? std::string(" ") + "GROUP BY 1,2,3 " + "ORDER BY 2 ASC " + ";"
                       : std::string("GROUP BY 1,2 ") + "ORDER BY 6 DESC " + ";";
  return Consulta(CdsRelatorio(1), QryRelatorio(1), sql);
}

}  // namespace tolvik
