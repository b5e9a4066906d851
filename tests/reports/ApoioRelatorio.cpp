/*
 * Sets up the report tests' data and reads back the files the reports write. The constructor
 * writes the configuration, connects only when asked, and then seeds the company's header rows
 * through Executa. Executa sends each statement over the fixture's connection or through isql, so
 * every seeding method (NFe, Movimentacoes) works in both modes. Modulo builds a report module on
 * the fixture's connections with the fixed test clock. The reader functions run pdfinfo,
 * pdftotext, pdftoppm or python3 through ExecutaPrograma and parse what those programs print.
 * FalhasDeGeometria then checks the word boxes that PalavrasPdf returns against the page sizes it
 * collects.
 */
#include "reports/ApoioRelatorio.h"

#include <cstring>
#include <map>

#include "support/BancoTeste.h"

namespace tolvik::teste {

namespace fs = std::filesystem;

// The configuration is written before any connection is made. The two header rows go through
// Executa, so with `conecta` false they also reach DADOS through isql.
AmbienteRelatorio::AmbienteRelatorio(bool conecta) : conecta_(conecta) {
  EscreveConfig();
  if (conecta_) Conecta();
  Executa("INSERT INTO PESSOAS (ID_PESSOA, XNOME, XFANT) VALUES (1, 'PADARIA E CONFEITARIA LTDA', 'PADARIA')");
  Executa("INSERT INTO VIEW_DADOS_PESSOA_NF (ID_PESSOA, NOME, ENDERECO, FONE1, EMAIL1) VALUES (1, "
      "'PADARIA E CONFEITARIA LTDA', 'RUA DAS FLORES, 100 - CENTRO - CAMPINAS/SP', '(19) 3232-1000', "
      "'contato@padaria.com.br')");
}

void AmbienteRelatorio::Executa(const std::string& sql) {
  // Without a connection, the statement is handed to bancos.sqlDados with ";\n" added, because
  // isql needs each statement ended by a terminator.
  if (conecta_) Sql(sql);
  else bancos.sqlDados(sql + ";\n");
}

// Each call returns a fresh module. Setting Relogio to RelogioTeste makes every date a report
// prints come from 10/04/2026 08:30:00 rather than the real clock.
std::unique_ptr<TDataReport> AmbienteRelatorio::Modulo() {
  auto m = std::make_unique<TDataReport>();
  m->PreparaModulo(Conexoes());
  m->Relogio = RelogioTeste;
  return m;
}

// "WITH RECURSIVE ... SELECT I": the numbers 0 to n - 1 (n up to 10000) as rows.
std::string Numeros(int n) {
  // D yields 0 to 99 from the one-row RDB$DATABASE. Its cross join with itself gives A*100+B,
  // which covers 0 to 9999 exactly once each, and the WHERE keeps values below n. For n = 150, A=1
  // and B=49 give the last row, 149. An n above 10000 still yields only 10000 rows.
  return "WITH RECURSIVE D(I) AS (SELECT 0 FROM RDB$DATABASE UNION ALL SELECT I + 1 FROM D WHERE I < 99) "
         "SELECT A.I * 100 + B.I AS I FROM D A CROSS JOIN D B WHERE A.I * 100 + B.I < " + std::to_string(n);
}

// Row i (0-based) gets id primeiro+i, number 1000+primeiro+i and a date of 1 March plus (i mod 28)
// days, so every date falls between 1 and 28 March. For example, primeiro=1 and i=0 give id 1,
// number 1001, goods 100.50, discount 0.50 and total 100.
void AmbienteRelatorio::NFe(int primeiro, int n, int retorno, const std::string& textoRetorno) {
  const std::string p = std::to_string(primeiro);
  Executa("INSERT INTO VIEW_GRID_FATURAMENTO_NFE (ID_OPERACAO, EMISSAO_DT, NUMERO, SERIE, CFOP, NATUREZA, PARTICIPANTE, "
      "PART_CNPJCPF, V_MERCADORIA, V_DESCACRE, V_TOTAL, ID_RETORNO, RETORNO) SELECT " + p + " + I, DATEADD(MOD(I, 28) "
      "DAY TO DATE '2026-03-01'), 1000 + " + p + " + I, 1, 5102, 'VENDA DE MERCADORIA', 'CLIENTE ' || (" + p + " + I), "
      "'12.345.678/0001-90', 100.50 + I, 0.50, 100 + I, " + std::to_string(retorno) + ", '" + textoRetorno +
      "' FROM (" + Numeros(n) + ")");
}

// Five fixed movements: two sales on 2 March, a purchase (CFOP 1102) on 5 March entered on 6
// March, a sale on 20 March, and one sale on 2 April.
void AmbienteRelatorio::Movimentacoes() {
  const char* linhas[] = {
      "(1, DATE '2026-03-02', TIME '09:15:00', NULL, 10, 5102, 'VENDA DE MERCADORIA', 501, 'PÃO FRANCÊS KG', 'KG', "
      "12.5000, 3.0000, 37.50, 900, 1001, 100, 'NF-e', 1, 'PADARIA', 7, 'JOÃO DA SILVA')",
      "(2, DATE '2026-03-02', TIME '10:00:00', NULL, 10, 5102, 'VENDA DE MERCADORIA', 502, 'BOLO DE CENOURA', 'UN', "
      "25.0000, 2.0000, 50.00, 901, 1002, 100, 'NF-e', 1, 'PADARIA', 8, 'MARIA SOUZA')",
      "(3, DATE '2026-03-05', TIME '11:30:00', DATE '2026-03-06', 20, 1102, 'COMPRA PARA COMERCIALIZAÇÃO', 501, "
      "'PÃO FRANCÊS KG', 'KG', 5.0000, 10.0000, 50.00, 902, 77, 100, 'NF-e', 9, 'MOINHO SUL', 9, 'MOINHO SUL')",
      "(4, DATE '2026-03-20', TIME '15:45:00', NULL, 10, 5102, 'VENDA DE MERCADORIA', 501, 'PÃO FRANCÊS KG', 'KG', "
      "12.5000, 1.5000, 18.75, 903, 1003, 101, 'NF-e', 1, 'PADARIA', 7, 'JOÃO DA SILVA')",
      "(5, DATE '2026-04-02', TIME '08:00:00', NULL, 10, 5102, 'VENDA DE MERCADORIA', 502, 'BOLO DE CENOURA', 'UN', "
      "25.0000, 1.0000, 25.00, 904, 1004, 100, 'NF-e', 1, 'PADARIA', 8, 'MARIA SOUZA')"};
  // Every tuple above must list its values in the order of this column list.
  for (const char* l : linhas)
    Executa(std::string("INSERT INTO VIEW_GRID_ESTOQUE_MOVIMENTACOES (ID_OPERACAO, OPERACAO_DATA, OPERACAO_HORA, "
                    "OPERACAO_DATAENTRADA, ID_NATUREZA, NATUREZA_CFOP, NATUREZA_DESCRICAO, ID_PRODUTO, PRODUTO_NOME, "
                    "PRODUTO_UNIDADE, PRODUTO_UNITARIO, MOVIMENTO_QUANTIDADE, ITEM_VALORTOTAL, ID_DOCUMENTO, "
                    "DOCUMENTO_NUMERO, DOCUMENTO_SITUACAO, DOCUMENTO_TIPODESCRICAO, ID_EMITENTE, EMITENTE_NOME, "
                    "ID_PARTICIPANTE, PARTICIPANTE_NOME) VALUES ") +
        l);
}

// A label that is missing from pdfinfo's output leaves its field at the default, 0 pages or an
// empty size. stoi skips the blanks after "Pages:" and stops at the line end.
InfoPdf LeInfoPdf(const fs::path& pdf) {
  InfoPdf info;
  auto r = ExecutaPrograma({"pdfinfo", pdf.string()});
  size_t p = r.saida.find("Pages:");
  if (p != std::string::npos) info.paginas = std::stoi(r.saida.substr(p + 6));
  p = r.saida.find("Page size:");
  if (p != std::string::npos) {
    size_t fim = r.saida.find('\n', p);
    // The size is the text between the label and the end of its line, with leading blanks removed
    // below.
    info.tamanho = r.saida.substr(p + 10, fim - p - 10);
    info.tamanho.erase(0, info.tamanho.find_first_not_of(' '));
  }
  return info;
}

// pdftotext writes to "-", which is standard output, so the text comes back as the program's
// captured output. With pagina > 0, -f and -l limit the output to that one page.
std::string TextoPdf(const fs::path& pdf, int pagina) {
  std::vector<std::string> argv = {"pdftotext", "-layout"};
  if (pagina > 0) argv.insert(argv.end(), {"-f", std::to_string(pagina), "-l", std::to_string(pagina)});
  argv.insert(argv.end(), {pdf.string(), "-"});
  return ExecutaPrograma(argv).saida;
}

void GuardaPng(const fs::path& pdf, const std::string& nome) {
  const fs::path pasta = fs::path(TOLVIK_BINARY_DIR) / "saida-testes" / "reports";
  fs::create_directories(pasta);
  // Page 1 only, at 60 dpi. With -singlefile, pdftoppm names the file `nome` plus ".png" without a
  // page suffix. The result of the run is not checked.
  ExecutaPrograma({"pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf.string(), (pasta / nome).string()});
}

std::string CelulasXlsx(const fs::path& xlsx) {
  // The script prints four fields per non-empty cell: coordinate, type, value and number format.
  // The format is empty for text. Dates are printed as dd/mm/YYYY. Python booleans are ints, so
  // they print as 'n'.
  const char* script =
      "import sys, datetime, openpyxl\n"
      "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
      "for row in ws.iter_rows():\n"
      "  for c in row:\n"
      "    if c.value is None: continue\n"
      "    v = c.value\n"
      "    t = 'd' if isinstance(v, datetime.datetime) else 'n' if isinstance(v, (int, float)) else 's'\n"
      "    if t == 'd': v = v.strftime('%d/%m/%Y')\n"
      "    print('%s|%s|%s|%s' % (c.coordinate, t, v, c.number_format if t != 's' else ''))\n";
  return ExecutaPrograma({"/usr/bin/python3", "-c", script, xlsx.string()}).saida;
}

namespace {

// The search is for ` nome="`, and the value parses from the character after the opening quote:
// the offset of 3 skips the blank, the '=' and the quote. stod stops at the closing quote. An
// absent attribute reads as 0.
double Atributo(const std::string& linha, const std::string& nome) {
  const size_t p = linha.find(" " + nome + "=\"");
  return p == std::string::npos ? 0 : std::stod(linha.substr(p + nome.size() + 3));
}

// "&amp;" comes last so that text written as "&amp;lt;" decodes to "&lt;" and not to "<".
std::string SemEntidades(std::string t) {
  const std::pair<const char*, const char*> entidades[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [e, c] : entidades)
    for (size_t p = t.find(e); p != std::string::npos; p = t.find(e, p + 1)) t.replace(p, std::strlen(e), c);
  return t;
}

}  // namespace

// pdftotext -bbox prints one tag per line. Each `<page` line increments the counter, so the words
// that follow it carry a 1-based page number. A word's text lies between the first '>' and the
// last "</word>" of its line.
std::vector<PalavraPdf> PalavrasPdf(const fs::path& pdf, std::vector<PaginaPdf>* paginas) {
  std::vector<PalavraPdf> r;
  const std::string html = ExecutaPrograma({"pdftotext", "-bbox", pdf.string(), "-"}).saida;
  int pagina = 0;
  size_t inicio = 0;
  while (inicio < html.size()) {
    size_t fim = html.find('\n', inicio);
    if (fim == std::string::npos) fim = html.size();
    const std::string linha = html.substr(inicio, fim - inicio);
    inicio = fim + 1;
    if (linha.find("<page ") != std::string::npos) {
      ++pagina;
      // Page sizes are collected only when the caller passes a vector, in page order, so that
      // entry pagina-1 matches page pagina.
      if (paginas) paginas->push_back({Atributo(linha, "width"), Atributo(linha, "height")});
    } else if (linha.find("<word ") != std::string::npos) {
      const size_t a = linha.find('>'), b = linha.rfind("</word>");
      r.push_back({pagina, Atributo(linha, "xMin"), Atributo(linha, "yMin"), Atributo(linha, "xMax"),
                   Atributo(linha, "yMax"), SemEntidades(linha.substr(a + 1, b - a - 1))});
    }
  }
  return r;
}

// Words are grouped per page, and paginas.at throws if a page has no size entry. Each word is
// checked against the page edges, and each pair of words is compared once, with the left-hand word
// as `a`.
std::vector<std::string> FalhasDeGeometria(const std::vector<PalavraPdf>& palavras, const std::vector<PaginaPdf>& paginas,
                                           double margem) {
  std::vector<std::string> falhas;
  std::map<int, std::vector<const PalavraPdf*>> porPagina;
  for (const auto& p : palavras) porPagina[p.pagina].push_back(&p);
  for (const auto& [pagina, lista] : porPagina) {
    const std::string onde = " on page " + std::to_string(pagina);
    const auto& pg = paginas.at(static_cast<size_t>(pagina - 1));
    for (size_t i = 0; i < lista.size(); ++i) {
      const auto& a = *lista[i];
      // There is a 0.5 pt tolerance on each side margin. The bottom edge is checked against the
      // page height and the top edge is not checked.
      if (a.xMin < margem - 0.5 || a.xMax > pg.largura - margem + 0.5 || a.yMax > pg.altura)
        falhas.push_back(a.texto + " off page" + onde);
      for (size_t j = 0; j < lista.size(); ++j) {
        const auto& b = *lista[j];
        // Only neighbours that start at or to the right of `a` are compared. On equal xMin the
        // lower index wins, so each pair is tested once.
        if (i == j || b.xMin < a.xMin || (b.xMin == a.xMin && j < i)) continue;
        // Same line: they share most of their height.
        const double comum = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
        // For example, with a at yMin 0 to yMax 10 and b at 4 to 14, the shared height is 6. That
        // is at least half of the shorter height (5), so the two count as one line.
        if (comum < 0.5 * std::min(a.yMax - a.yMin, b.yMax - b.yMin)) continue;
        // A word counts as running into its neighbour when it passes the neighbour's left edge by
        // more than 0.3 pt.
        if (a.xMax > b.xMin + 0.3) falhas.push_back(a.texto + "|" + b.texto + onde);
      }
    }
  }
  return falhas;
}

bool Contem(const std::string& texto, const std::string& trecho) { return texto.find(trecho) != std::string::npos; }

int Conta(const std::string& texto, const std::string& trecho) {
  int n = 0;
  // Matches are counted without overlap, since the search resumes after each one: "aa" occurs once
  // in "aaa".
  for (size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + trecho.size())) ++n;
  return n;
}

}  // namespace tolvik::teste
