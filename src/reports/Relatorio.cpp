/*
 * A small banded report engine. A template (TModelo) is a page of bands holding text and check-box
 * objects. TTabela is a snapshot of a dataset's rows, and TContexto tells expressions which row,
 * group range and page they stand for. GeraPaginas splits the master rows into group blocks and
 * paginates them in a first pass. In a second pass, with the page count known, it draws or exports
 * each band. Object text comes from ValorObjeto/AvaliaExpressao and is then fitted to its box by
 * AjustaTexto, which shrinks or cuts it using the measurer. Without a painter, the bands are
 * exported as rows instead of being drawn.
 */
#include "reports/Relatorio.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string_view>

#include "reports/FormatoBR.h"

namespace tolvik::rel {

namespace {

std::string Apara(const std::string& s) {
  // Only spaces and tabs are trimmed. An all-blank string gives "".
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

bool IgualSemCaixa(const std::string& a, const std::string& b) {
  // Byte-wise, ASCII-only case folding. Strings of different lengths never match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// <Dataset01."CAMPO"> or Dataset01."CAMPO" or Dataset01.CAMPO -> {dataset, field}.
bool LeReferencia(std::string r, std::string& ds, std::string& campo) {
  // Angle brackets are stripped only as a pair: "<X.Y" without '>' is rejected. Splitting is at
  // the first '.'. Example: <Dataset01."V_TOTAL"> gives ds "Dataset01" and campo "V_TOTAL".
  r = Apara(r);
  if (!r.empty() && r.front() == '<') {
    if (r.back() != '>') return false;
    r = r.substr(1, r.size() - 2);
  }
  const size_t ponto = r.find('.');
  if (ponto == std::string::npos) return false;
  ds = Apara(r.substr(0, ponto));
  campo = Apara(r.substr(ponto + 1));
  if (campo.size() >= 2 && campo.front() == '"' && campo.back() == '"') campo = campo.substr(1, campo.size() - 2);
  return !ds.empty() && !campo.empty();
}

// One expression: its text and, for a field or a sum, its typed value.
TValorObjeto AvaliaExpressao(const std::string& expr, const TContexto& ctx, const std::string& formatoObjeto) {
  std::string e = Apara(expr);
  // Keywords must match exactly after trimming. DATE and TIME show ctx.Agora, which is fixed for
  // the whole run, so every page shows the same instant.
  if (e == "DATE") return {FormataDataHora("dd/MM/yyyy", ctx.Agora), {}};
  if (e == "TIME") return {FormataDataHora("hh:nn:ss", ctx.Agora), {}};
  if (e == "PAGE#" || e == "Page#" || e == "PAGE") return {std::to_string(ctx.Pagina), {}};
  if (e == "TOTALPAGES#" || e == "TotalPages#") return {std::to_string(ctx.TotalPaginas), {}};

  // Trailing display format: "... #n%2,2n" after the closing ")" or ">".
  std::string formato = formatoObjeto;
  // Example: SUM(<Dataset01."V">,MasterData) #n%2,2n gives the format "#n%2,2n", and e is cut
  // after the ')'. Trailing text that does not start with '#' is dropped.
  const size_t fim = e.find_last_of(")>");
  if (fim != std::string::npos && fim + 1 < e.size()) {
    std::string resto = Apara(e.substr(fim + 1));
    if (!resto.empty() && resto[0] == '#') formato = resto;
    e = e.substr(0, fim + 1);
  }
  // SUM is recognised case-insensitively. Its range comes from ctx.GrupoIni/GrupoFim, not from the
  // band named after the comma.
  if (e.size() > 4 && IgualSemCaixa(e.substr(0, 4), "SUM(") && e.back() == ')') {
    std::string dentro = e.substr(4, e.size() - 5);
    // The comma is looked for after the '>', so a comma inside the quoted reference is not taken
    // as the separator.
    const size_t virgula = dentro.find(',', dentro.find('>') == std::string::npos ? 0 : dentro.find('>'));
    std::string ds, campo;
    if (LeReferencia(virgula == std::string::npos ? dentro : dentro.substr(0, virgula), ds, campo)) {
      const double soma = ctx.Soma(ds, campo);
      std::string texto = FormataValorBR(soma, formato);
      return {texto, TVariant(soma)};
    }
  }
  std::string ds, campo;
  // Only the angle-bracket form reads a field. A bare Dataset01.CAMPO is looked up as a variable
  // and otherwise shown as literal text.
  if (!e.empty() && e.front() == '<' && LeReferencia(e, ds, campo)) {
    TVariant v = ctx.Campo(ds, campo);
    return {TextoValorBR(v, formato, ctx.Moeda(ds)), v};
  }
  if (ctx.Variaveis) {
    auto it = ctx.Variaveis->find(e);
    if (it != ctx.Variaveis->end()) return {it->second, {}};
  }
  // An unknown expression shows its own text without the brackets.
  return {e, {}};
}

// Splits a text into literal parts and bracketed expressions.
struct Parte {
  bool expressao;
  std::string texto;
};
std::vector<Parte> Partes(const std::string& t) {
  // Example: "Página [PAGE#] de [TOTALPAGES#]" gives the literal "Página ", the expression PAGE#,
  // the literal " de " and the expression TOTALPAGES#. An unmatched '[' stays in the literal.
  std::vector<Parte> r;
  std::string literal;
  size_t i = 0;
  while (i < t.size()) {
    if (t[i] == '[') {
      int nivel = 0;
      bool aspas = false;
      size_t j = i;
      for (; j < t.size(); ++j) {
        // Brackets inside double quotes are not counted, so a field name containing ']' does not
        // close the expression.
        if (t[j] == '"') aspas = !aspas;
        if (aspas) continue;
        if (t[j] == '[') ++nivel;
        if (t[j] == ']' && --nivel == 0) break;
      }
      if (j < t.size()) {
        // The pending literal is flushed before the expression, keeping the parts in text order.
        if (!literal.empty()) r.push_back({false, std::move(literal)}), literal.clear();
        r.push_back({true, t.substr(i + 1, j - i - 1)});
        i = j + 1;
        continue;
      }
    }
    literal += t[i++];
  }
  if (!literal.empty()) r.push_back({false, literal});
  return r;
}

}  // namespace

// ---- Template ----------------------------------------------------------------------------------

TBanda* TModelo::Banda(const std::string& nome) {
  // Returns the first band with that name, or nullptr.
  for (auto& b : Pagina.Bandas)
    if (b.Nome == nome) return &b;
  return nullptr;
}

TObjeto* TModelo::Objeto(const std::string& nome) {
  // Returns the first object with that name across the bands in order. Names are not required to
  // be unique; NovoNome avoids clashes.
  for (auto& b : Pagina.Bandas)
    for (auto& o : b.Objetos)
      if (o.Nome == nome) return &o;
  return nullptr;
}

bool TModelo::RemoveBanda(const std::string& nome) {
  // Only the first band with the name is removed.
  auto& v = Pagina.Bandas;
  auto it = std::find_if(v.begin(), v.end(), [&](const TBanda& b) { return b.Nome == nome; });
  if (it == v.end()) return false;
  v.erase(it);
  return true;
}

void TModelo::DefineTexto(TObjeto& o, const std::string& texto) {
  o.Texto = texto;
  // The expression is cleared because ValorObjeto checks Expressao before the text; without this
  // the new text would never show.
  o.Expressao = nullptr;
}

std::vector<TObjeto*> TModelo::TodosObjetos() {
  // The pointers point into the band and object vectors. Adding or removing a band or object
  // invalidates them.
  std::vector<TObjeto*> r;
  for (auto& b : Pagina.Bandas)
    for (auto& o : b.Objetos) r.push_back(&o);
  return r;
}

std::string TModelo::NovoNome(const std::string& prefixo) {
  // Returns the prefix with the smallest unused number from 1 up. With memoDado1..3 present it
  // gives "memoDado4".
  for (int i = 1;; ++i) {
    std::string n = prefixo + std::to_string(i);
    if (!Objeto(n)) return n;
  }
}

// ---- Data --------------------------------------------------------------------------------------

int TTabela::Indice(const std::string& campo) const {
  // A case-insensitive match on the column name. The first match wins, and -1 means there is no
  // such column.
  for (size_t i = 0; i < Colunas.size(); ++i)
    if (IgualSemCaixa(Colunas[i].nome, campo)) return static_cast<int>(i);
  return -1;
}

// An inactive dataset yields a table with no columns or rows. Otherwise all records are copied in
// dataset order, and the cursor is left on the first record.
TTabela TTabela::De(TDataSet& ds, bool moeda) {
  TTabela t;
  t.Moeda = moeda;
  if (!ds.Active()) return t;
  for (int i = 0; i < ds.FieldCount(); ++i) t.Colunas.push_back(ds.Field(i));
  t.Linhas.reserve(static_cast<size_t>(ds.RecordCount()));
  for (ds.First(); !ds.Eof(); ds.Next()) {
    fb::Linha l;
    l.reserve(t.Colunas.size());
    for (int i = 0; i < ds.FieldCount(); ++i) l.push_back(ds.Valor(i));
    t.Linhas.push_back(std::move(l));
  }
  ds.First();
  return t;
}

// Only the master dataset follows ctx.Linha. Every other table, for example DatasetEmitente, is
// read at row 0. A missing table, field or row gives an empty variant.
TVariant TContexto::Campo(const std::string& dataSet, const std::string& campo) const {
  if (!Tabelas) return {};
  auto it = Tabelas->find(dataSet);
  if (it == Tabelas->end() || !it->second) return {};
  const TTabela& t = *it->second;
  const int c = t.Indice(campo);
  if (c < 0 || t.Linhas.empty()) return {};
  const int linha = dataSet == DataSetMestre ? Linha : 0;
  if (linha < 0 || linha >= static_cast<int>(t.Linhas.size())) return {};
  return t.Linhas[static_cast<size_t>(linha)][static_cast<size_t>(c)];
}

bool TContexto::Moeda(const std::string& dataSet) const {
  if (!Tabelas) return false;
  auto it = Tabelas->find(dataSet);
  return it != Tabelas->end() && it->second && it->second->Moeda;
}

// Sums the rows [GrupoIni, GrupoFim), clamped to the table. For a group of rows 3..6 those bounds
// are 3 and 7. Values that do not convert count as 0.
double TContexto::Soma(const std::string& dataSet, const std::string& campo) const {
  if (!Tabelas) return 0;
  auto it = Tabelas->find(dataSet);
  if (it == Tabelas->end() || !it->second) return 0;
  const TTabela& t = *it->second;
  const int c = t.Indice(campo);
  if (c < 0) return 0;
  double soma = 0;
  const int fim = std::min(GrupoFim, static_cast<int>(t.Linhas.size()));
  for (int i = std::max(GrupoIni, 0); i < fim; ++i) soma += t.Linhas[static_cast<size_t>(i)][static_cast<size_t>(c)].AsFloat(0);
  return soma;
}

std::string AvaliaTexto(const std::string& texto, const TContexto& ctx) {
  std::string r;
  // Each bracketed part is evaluated without an object format; literal parts are copied unchanged.
  for (const auto& p : Partes(texto)) r += p.expressao ? AvaliaExpressao(p.texto, ctx, "").Texto : p.texto;
  return r;
}

TValorObjeto ValorObjeto(const TObjeto& o, const TContexto& ctx) {
  // The precedence is the object's Expressao, then its bound field, then its text. A typed value
  // is kept only for a bound field or a text that is exactly one expression; mixed text yields
  // only a string.
  if (o.Expressao) return {o.Expressao(ctx), {}};
  if (!o.DataField.empty()) {
    TVariant v = ctx.Campo(o.DataSet, o.DataField);
    return {TextoValorBR(v, o.Formato, ctx.Moeda(o.DataSet)), v};
  }
  auto partes = Partes(o.Texto);
  if (partes.size() == 1 && partes[0].expressao) return AvaliaExpressao(partes[0].texto, ctx, o.Formato);
  std::string r;
  for (const auto& p : partes) r += p.expressao ? AvaliaExpressao(p.texto, ctx, "").Texto : p.texto;
  return {r, {}};
}

// Splits at '\n' into paragraphs, drops a trailing '\r', and packs words greedily into lines no
// wider than `largura`. A word wider than a line is cut into pieces.
std::vector<std::string> QuebraTexto(TMedidor& m, const std::string& texto, double largura, const TFonte& fonte) {
  std::vector<std::string> linhas;
  size_t inicio = 0;
  while (true) {  // each paragraph (line break in the text)
    size_t nl = texto.find('\n', inicio);
    std::string par = texto.substr(inicio, nl == std::string::npos ? std::string::npos : nl - inicio);
    if (!par.empty() && par.back() == '\r') par.pop_back();
    if (m.Largura(par, fonte) <= largura) {
      linhas.push_back(par);
    } else {
      std::string atual;
      size_t i = 0;
      while (i <= par.size()) {
        size_t b = par.find(' ', i);
        std::string palavra = par.substr(i, b == std::string::npos ? std::string::npos : b - i);
        std::string tentativa = atual.empty() ? palavra : atual + " " + palavra;
        if (m.Largura(tentativa, fonte) <= largura) {
          atual = tentativa;
        } else {
          if (!atual.empty()) linhas.push_back(atual);
          atual.clear();
          // A word wider than the whole line is cut where it no longer fits.
          while (m.Largura(palavra, fonte) > largura && palavra.size() > 1) {
            // n shrinks until the prefix fits, then steps back to a UTF-8 lead byte so no
            // character is split. At least one byte always goes out, so the loop ends. The rest of
            // the word starts the next line.
            size_t n = palavra.size() - 1;
            while (n > 1 && m.Largura(palavra.substr(0, n), fonte) > largura) --n;
            while (n > 1 && (static_cast<unsigned char>(palavra[n]) & 0xC0) == 0x80) --n;  // UTF-8 boundary
            linhas.push_back(palavra.substr(0, n));
            palavra = palavra.substr(n);
          }
          atual = palavra;
        }
        if (b == std::string::npos) break;
        i = b + 1;
      }
      // The last line of a wrapped paragraph is pushed even when it is empty.
      linhas.push_back(atual);
    }
    if (nl == std::string::npos) break;
    inicio = nl + 1;
  }
  return linhas;
}

// ---- Fitting ------------------------------------------------------------------------------------

namespace {

// kFolga keeps measuring noise from rejecting text that is exactly as wide as its box.
constexpr double kFolga = 0.01;  // units of rounding allowed before a text counts as too wide

// Lines broken at blanks and line breaks, never inside a word. `cabe` turns false when a word alone
// is wider than the line; with `para` the work stops there (the lines are then incomplete).
std::vector<std::string> QuebraNosBrancos(TMedidor& m, const std::string& texto, double largura, const TFonte& fonte,
                                          bool& cabe, bool para) {
  // Unlike QuebraTexto, a word that is too wide is left whole on its own line, and the only signal
  // is `cabe` turning false.
  cabe = true;
  std::vector<std::string> linhas;
  size_t inicio = 0;
  while (true) {
    const size_t nl = texto.find('\n', inicio);
    std::string par = texto.substr(inicio, nl == std::string::npos ? std::string::npos : nl - inicio);
    if (!par.empty() && par.back() == '\r') par.pop_back();
    if (m.Largura(par, fonte) <= largura + kFolga) {
      linhas.push_back(std::move(par));
    } else {
      std::string atual;
      size_t i = 0;
      while (true) {
        const size_t b = par.find(' ', i);
        std::string palavra = par.substr(i, b == std::string::npos ? std::string::npos : b - i);
        // Greedy packing: a word joins the current line only if the line plus a blank plus the
        // word still fits.
        if (!atual.empty() && m.Largura(atual + " " + palavra, fonte) <= largura + kFolga) {
          atual += " " + palavra;
        } else {
          if (!atual.empty()) linhas.push_back(std::move(atual));
          if (m.Largura(palavra, fonte) > largura + kFolga) {
            cabe = false;
            // With `para`, the caller only wants to know whether the text fits, so the partial
            // lines are returned at once.
            if (para) return linhas;
          }
          atual = std::move(palavra);
        }
        if (b == std::string::npos) break;
        i = b + 1;
      }
      linhas.push_back(std::move(atual));
    }
    if (nl == std::string::npos) break;
    inicio = nl + 1;
  }
  return linhas;
}

// Line breaks and tabs as single blanks.
std::string UmaLinha(const std::string& texto) {
  // Each run of line breaks and tabs becomes one blank, and a blank already before it absorbs it
  // too. "a\r\nb" gives "a b".
  std::string r;
  r.reserve(texto.size());
  for (char c : texto) {
    if (c == '\n' || c == '\r' || c == '\t') {
      if (r.empty() || r.back() != ' ') r.push_back(' ');
    } else {
      r.push_back(c);
    }
  }
  return r;
}

// The longest start of `texto` (whole characters, trailing blanks dropped) that fits with "…"
// after it; `texto` itself when it fits and `sempre` is false.
std::string Reticencias(TMedidor& m, const std::string& texto, double largura, const TFonte& fonte, bool sempre) {
  // Text that fits by either measure comes back unchanged. With `sempre`, the ellipsis is added
  // even then, which is how the last kept line of a cut text is marked.
  if (!sempre && (m.LarguraMaxima(texto, fonte) <= largura + kFolga || m.Largura(texto, fonte) <= largura + kFolga))
    return texto;
  // The first character is never a cut point, so any shortened text keeps at least one character
  // before the "…". For a single character the only cut is the whole text.
  std::vector<size_t> limites;  // byte offsets of character starts after the first character
  for (size_t i = 1; i < texto.size(); ++i)
    if ((static_cast<unsigned char>(texto[i]) & 0xC0) != 0x80) limites.push_back(i);
  limites.push_back(texto.size());
  auto corte = [&](size_t n) {
    std::string p = texto.substr(0, n);
    while (!p.empty() && p.back() == ' ') p.pop_back();
    return p + "…";
  };
  // Binary search on the cheap bound for the most characters that surely fit, then as many more
  // as the layout itself takes.
  size_t lo = 0, hi = limites.size();
  // lo ends as the number of cut points whose bound fits. The real-width loop after it can only
  // move lo forward.
  while (lo < hi) {
    const size_t meio = (lo + hi) / 2;
    if (m.LarguraMaxima(corte(limites[meio]), fonte) <= largura + kFolga) lo = meio + 1;
    else hi = meio;
  }
  while (lo < limites.size() && m.Largura(corte(limites[lo]), fonte) <= largura + kFolga) ++lo;
  // When not even one character fits with the ellipsis, the result is the ellipsis alone if it
  // fits, or else an empty string.
  if (lo == 0) return m.Largura("…", fonte) <= largura + kFolga ? "…" : "";
  return corte(limites[lo - 1]);
}

}  // namespace

// True for text made only of digits, " .,/-:()%+" and "R$", with at least one digit. "R$ 1.234,50"
// and "10:30" qualify; "Total 5" does not.
bool EhFigura(const std::string& texto) {
  bool digito = false;
  for (size_t i = 0; i < texto.size(); ++i) {
    const char c = texto[i];
    if (c >= '0' && c <= '9') {
      digito = true;
    } else if (c == 'R' && i + 1 < texto.size() && texto[i + 1] == '$') {
      ++i;
    } else if (std::string_view(" .,/-:()%+").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return digito;
}

// Fits text into a box by trying sizes from the object's own size down to a floor in 0.1-point
// steps. Past the floor, a figure is replaced by a no-fit mark and other text is cut with "…"
// (Cortado). Figures are always laid out on one line, even when wrapping is allowed.
TTextoAjustado AjustaTexto(TMedidor& m, const std::string& texto, double largura, double altura, const TFonte& fonte,
                           bool quebra) {
  TTextoAjustado r{fonte, {}, false};
  const bool figura = EhFigura(texto);
  const bool umaLinha = !quebra || figura;
  const std::string t = umaLinha ? UmaLinha(texto) : texto;
  // Empty text returns one empty line in the original font.
  if (t.empty()) {
    r.Linhas = {t};
    return r;
  }
  // Tries one size. On one line, it needs the line height to fit and the width to fit by either
  // measure. When wrapping, every word must fit its line and the lines times the line height must
  // fit the box height.
  auto tenta = [&](double tamanho) {
    TFonte f = fonte;
    f.Tamanho = tamanho;
    const double linha = m.AlturaLinha(f);
    if (umaLinha) {
      if (linha > altura + kFolga) return false;
      if (m.LarguraMaxima(t, f) > largura + kFolga && m.Largura(t, f) > largura + kFolga) return false;
      r.Fonte = f;
      r.Linhas = {t};
      return true;
    }
    bool cabe = true;
    auto linhas = QuebraNosBrancos(m, t, largura, f, cabe, true);
    if (!cabe || static_cast<double>(linhas.size()) * linha > altura + kFolga) return false;
    r.Fonte = f;
    r.Linhas = std::move(linhas);
    return true;
  };
  // The object's own size first (one line: the cheap bound before a layout), then smaller ones in
  // tenths of a point down to the floor. One line shrinks in proportion to its width (no hinting:
  // widths scale with the size), so the first smaller size tried usually fits.
  constexpr double kPasso = 0.1;
  // The floor is min(font size, kTamanhoMinimo). A font already at or below kTamanhoMinimo is
  // never shrunk, because the loop below starts under the floor.
  const double piso = std::min(fonte.Tamanho, kTamanhoMinimo);
  double tamanho = fonte.Tamanho - kPasso;
  if (umaLinha) {
    const double h = m.AlturaLinha(fonte);
    if (h <= altura + kFolga && m.LarguraMaxima(t, fonte) <= largura + kFolga) {
      r.Linhas = {t};
      return r;
    }
    const double w = m.Largura(t, fonte);
    if (h <= altura + kFolga && w <= largura + kFolga) {
      r.Linhas = {t};
      return r;
    }
    // The size is scaled by the tighter of the width and height ratios. Example: text 120 wide in
    // a 100 box at 9 pt gives a factor of 0.833, so the first size tried is 7.5 instead of 8.9.
    const double fator = std::min(w > 0 ? largura / w : 1.0, h > 0 ? altura / h : 1.0);
    tamanho = std::min(tamanho, fonte.Tamanho * fator);
  } else if (tenta(fonte.Tamanho)) {
    return r;
  }
  // The size is rounded down to a tenth. The 1e-9 guard stops values such as 7.4999999 from losing
  // a step.
  for (tamanho = std::floor(tamanho / kPasso + 1e-9) * kPasso; tamanho >= piso - 1e-9; tamanho -= kPasso)
    if (tenta(tamanho)) return r;

  // Past the floor.
  r.Cortado = true;
  // A figure that does not fit is never shown cut. The mark is tried at the original size, skipped
  // when the line is too tall, and then at the floor, with characters dropped from its end until
  // it fits. If none fits, an empty line is returned.
  if (figura) {
    for (double tam : {fonte.Tamanho, piso}) {
      TFonte f = fonte;
      f.Tamanho = tam;
      if (m.AlturaLinha(f) > altura + kFolga && tam != piso) continue;
      for (std::string marca = kMarcaNaoCabe; !marca.empty(); marca.pop_back()) {
        if (m.Largura(marca, f) <= largura + kFolga) {
          r.Fonte = f;
          r.Linhas = {marca};
          return r;
        }
      }
    }
    r.Linhas = {""};
    return r;
  }
  // A text that not even the floor holds keeps its size (as its neighbours) and shows the cut.
  r.Fonte = fonte;
  if (umaLinha) {
    r.Linhas = {Reticencias(m, t, largura, r.Fonte, false)};
    return r;
  }
  bool cabe = true;
  r.Linhas = QuebraNosBrancos(m, t, largura, r.Fonte, cabe, false);
  for (auto& l : r.Linhas) l = Reticencias(m, l, largura, r.Fonte, false);
  const double linha = m.AlturaLinha(r.Fonte);
  // The line count is floor((altura + kFolga) / line height), with a minimum of 1. When lines are
  // dropped, the last kept line always gets "…".
  const size_t maximo = std::max<size_t>(1, static_cast<size_t>((altura + kFolga) / linha));
  if (r.Linhas.size() > maximo) {
    r.Linhas.resize(maximo);
    r.Linhas.back() = Reticencias(m, r.Linhas.back(), largura, r.Fonte, true);
  }
  return r;
}

double LarguraImpressa(const TPaginaModelo& pg) {
  // On landscape pages the paper height is the printable width. Both margins are subtracted before
  // converting millimetres to units.
  return ((pg.Paisagem ? pg.AlturaPapel : pg.LarguraPapel) - 2 * pg.Margem) * kUnidadesPorMm;
}

double LarguraDasBandas(const TModelo& modelo) {
  // The rightmost edge of any object on any band, or 0 when there are no objects.
  double direita = 0;
  for (const auto& b : modelo.Pagina.Bandas)
    for (const auto& o : b.Objetos) direita = std::max(direita, o.Left + o.Width);
  return direita;
}

void EscalaBandas(TModelo& modelo, double fator) {
  // Band and object geometry and font sizes are scaled by the same factor. The page size and
  // margins are left as they are.
  for (auto& b : modelo.Pagina.Bandas) {
    b.Width *= fator;
    b.Height *= fator;
    for (auto& o : b.Objetos) {
      o.Left *= fator;
      o.Top *= fator;
      o.Width *= fator;
      o.Height *= fator;
      o.Fonte.Tamanho *= fator;
    }
  }
}

// ---- Engine ------------------------------------------------------------------------------------

namespace {

// One printed occurrence of a band: the row it reads, the group range its sums cover, its measured
// height, and its block for keep-together.
struct Instancia {
  const TBanda* banda;
  int linha = -1;
  int grupoIni = 0, grupoFim = 0;
  int linhaGrupo = 0;   // 0-based line number inside the group (shading)
  double altura = 0;
  int bloco = -1;       // group index, for keeping groups together
};

// The inset on each side of a text cell. A cell's usable width is its Width minus 2 * kPadding.
constexpr double kPadding = 2;

double AlturaBanda(const TBanda& b, TContexto& ctx, TMedidor& m) {
  // Only a stretching band grows beyond its design height, and only for word-wrapped text objects.
  // The height is never less than b.Height.
  if (!b.Stretch) return b.Height;
  double h = b.Height;
  for (const auto& o : b.Objetos) {
    if (o.Tipo != TTipoObjeto::Texto || !o.WordWrap) continue;
    // With unlimited height, only the width limits wrapping, so the measured line count is the
    // natural one. The font still shrinks when a single word is wider than the cell.
    const auto a = AjustaTexto(m, ValorObjeto(o, ctx).Texto, std::max(1.0, o.Width - 2 * kPadding),
                               std::numeric_limits<double>::infinity(), o.Fonte, true);
    h = std::max(h, o.Top + static_cast<double>(a.Linhas.size()) * m.AlturaLinha(a.Fonte) + 2 * kPadding);
  }
  return h;
}

std::string ChaveGrupo(const std::string& condicao, const TContexto& ctx) {
  std::string ds, campo;
  const std::string c = Apara(condicao);
  // An empty condition, "1" or an unreadable one gives a fixed key, so all rows fall into one
  // group. Otherwise the key is the field's text for the current row.
  if (c.empty() || c == "1" || !LeReferencia(c, ds, campo)) return c;
  return ctx.Campo(ds, campo).AsString();
}

}  // namespace

// Lays out and renders a template. The rows are split into blocks of group header, data rows and
// group footer. A pagination pass then assigns page positions, and a drawing pass paints each page
// or, without a painter, exports the bands as rows.
TResultadoRelatorio GeraPaginas(const TModelo& modelo, const std::map<std::string, const TTabela*>& tabelas,
                                TMedidor& medidor, TPintor* pintor, TDateTime agora) {
  TResultadoRelatorio res;
  const auto& pg = modelo.Pagina;
  // The page size in units, with width and height swapped for landscape.
  const double largura = (pg.Paisagem ? pg.AlturaPapel : pg.LarguraPapel) * kUnidadesPorMm;
  const double altura = (pg.Paisagem ? pg.LarguraPapel : pg.AlturaPapel) * kUnidadesPorMm;
  const double margem = pg.Margem * kUnidadesPorMm;
  res.LarguraPagina = largura;
  res.AlturaPagina = altura;

  std::vector<const TBanda*> cabecalhos;
  const TBanda *mestre = nullptr, *grupoCab = nullptr, *grupoRod = nullptr, *rodapeMestre = nullptr, *rodapePagina = nullptr;
  // Every page header is kept. For each other band type, only the first band of that type is used.
  for (const auto& b : pg.Bandas) {
    switch (b.Tipo) {
      case TTipoBanda::PageHeader: cabecalhos.push_back(&b); break;
      case TTipoBanda::MasterData: if (!mestre) mestre = &b; break;
      case TTipoBanda::GroupHeader: if (!grupoCab) grupoCab = &b; break;
      case TTipoBanda::GroupFooter: if (!grupoRod) grupoRod = &b; break;
      case TTipoBanda::Footer: if (!rodapeMestre) rodapeMestre = &b; break;
      case TTipoBanda::PageFooter: if (!rodapePagina) rodapePagina = &b; break;
    }
  }

  TContexto ctx;
  ctx.Tabelas = &tabelas;
  ctx.Variaveis = &modelo.Variaveis;
  ctx.Agora = agora;
  const TTabela* dados = nullptr;
  if (mestre) {
    ctx.DataSetMestre = mestre->DataSet;
    auto it = tabelas.find(mestre->DataSet);
    if (it != tabelas.end()) dados = it->second;
  }
  // With no master band or no table for its dataset, n is 0 and nothing but headers and footers is
  // printed.
  const int n = dados ? static_cast<int>(dados->Linhas.size()) : 0;

  // The bands in print order, with the row and group each one stands for.
  std::vector<Instancia> seq;
  std::vector<double> alturaBloco;
  int i = 0;
  // A group is a run of consecutive rows with the same key. The rows are not sorted here, so a key
  // that comes back later starts a new group. Without a group header, all rows form one block.
  while (mestre && i < n) {
    int fim = i + 1;
    if (grupoCab) {
      ctx.Linha = i;
      const std::string chave = ChaveGrupo(grupoCab->Condicao, ctx);
      for (; fim < n; ++fim) {
        ctx.Linha = fim;
        if (ChaveGrupo(grupoCab->Condicao, ctx) != chave) break;
      }
    } else {
      fim = n;
    }
    const int bloco = static_cast<int>(alturaBloco.size());
    double total = 0;
    auto adiciona = [&](const TBanda* b, int linha, int lg) {
      // The row and group range are set before measuring, so a stretching band is sized from the
      // values it will print.
      ctx.Linha = linha;
      ctx.GrupoIni = i;
      ctx.GrupoFim = fim;
      Instancia inst{b, linha, i, fim, lg, AlturaBanda(*b, ctx, medidor), bloco};
      total += inst.altura;
      seq.push_back(inst);
    };
    if (grupoCab) adiciona(grupoCab, i, 0);
    for (int r = i; r < fim; ++r) adiciona(mestre, r, r - i);
    // The group footer reads the group's last row.
    if (grupoRod) adiciona(grupoRod, fim - 1, 0);
    alturaBloco.push_back(total);
    i = fim;
  }
  if (rodapeMestre && n > 0) {
    ctx.Linha = n - 1;
    // The master footer covers rows 0..n for its sums and uses its design height. Block -1 keeps
    // it out of keep-together and header repetition.
    seq.push_back({rodapeMestre, n - 1, 0, n, 0, rodapeMestre->Height, -1});
  }

  // An object past the margins would be cut off the page.
  for (const auto& b : pg.Bandas)
    for (const auto& o : b.Objetos)
      if (o.Left < -0.5 || margem + o.Left + o.Width > largura - margem + 0.5) res.ForaDaPagina.push_back(o.Nome);

  // First pass: pagination. A group that runs on to a new page gets its header again at the top
  // of that page when the header asks for it (its captions name the columns).
  std::vector<const Instancia*> cabecalhoDoBloco(alturaBloco.size(), nullptr);
  // Maps each block to its group header instance so it can be printed again on a later page.
  for (const auto& inst : seq)
    if (inst.banda == grupoCab && inst.bloco >= 0) cabecalhoDoBloco[static_cast<size_t>(inst.bloco)] = &inst;
  auto cabecalhoNaPagina = [&](const TBanda* b, int pagina) {
    // Only the script text is searched for the procedure; nothing in it is run. A header whose
    // OnBeforePrint procedure is present in the script is shown on page 1 only.
    if (!b->OnBeforePrint.empty() && modelo.Script.find("procedure " + b->OnBeforePrint) != std::string::npos)
      return pagina == 1;  // the header procedure hides the band after the first page
    return true;
  };
  auto topoPagina = [&](int pagina) {
    double y = margem;
    for (const auto* b : cabecalhos)
      if (cabecalhoNaPagina(b, pagina)) y += b->Height;
    return y;
  };
  // The lowest y a band may reach: the paper height minus the bottom margin and the page footer.
  const double base = altura - margem - (rodapePagina ? rodapePagina->Height : 0);
  struct Posicao {
    const Instancia* inst;
    double y;
    bool repeticao;  // a group header printed again: drawn, never exported as a row
  };
  std::vector<std::vector<Posicao>> paginas(1);
  double y = topoPagina(1);
  int blocoAtual = -1;
  auto novaPagina = [&](const Instancia& inst) {
    paginas.emplace_back();
    y = topoPagina(static_cast<int>(paginas.size()));
    // There is no repeat when the band that starts the page is the group header itself, or when
    // the band belongs to no block (the master footer).
    if (!grupoCab || !grupoCab->ReprintOnNewPage || inst.bloco < 0 || inst.banda == grupoCab) return;
    if (const Instancia* cab = cabecalhoDoBloco[static_cast<size_t>(inst.bloco)]) {
      paginas.back().push_back({cab, y, true});
      y += cab->altura;
    }
  };
  for (const auto& inst : seq) {
    const double topo = topoPagina(static_cast<int>(paginas.size()));
    if (inst.bloco >= 0 && inst.bloco != blocoAtual) {
      blocoAtual = inst.bloco;
      const double bloco = alturaBloco[static_cast<size_t>(inst.bloco)];
      const double livreNovaPagina = base - topoPagina(static_cast<int>(paginas.size()) + 1);
      // A keep-together block moves to a new page only if it overflows here, would fit on an empty
      // page, and this page already has bands. A block taller than a page is split instead.
      if (inst.banda->KeepTogether && y + bloco > base && bloco <= livreNovaPagina && y > topo) novaPagina(inst);
    }
    // A band that overflows moves on unless it is already at the top of the page or follows only a
    // repeated header. This avoids blank pages when a single band is taller than the page.
    if (y + inst.altura > base && y > topoPagina(static_cast<int>(paginas.size())) &&
        !(paginas.back().size() == 1 && paginas.back().front().repeticao))
      novaPagina(inst);
    paginas.back().push_back({&inst, y, false});
    y += inst.altura;
  }
  res.Paginas = static_cast<int>(paginas.size());

  // Second pass: drawing, with the page count known.
  ctx.TotalPaginas = res.Paginas;
  // Draws one band at yb. When exporting, each object becomes a cell that holds its text and typed
  // value. Zebra shading falls on even 0-based rows of a group, so the group's first row is
  // shaded.
  auto desenha = [&](const TBanda& b, double yb, double hb, int linhaGrupo, bool exporta) {
    TLinhaRelatorio linhaExp{b.Tipo, b.Nome, {}};
    const bool sombra = b.Zebrado && linhaGrupo % 2 == 0;
    for (const auto& o : b.Objetos) {
      const double x = margem + o.Left, yo = yb + o.Top;
      TValorObjeto v = ValorObjeto(o, ctx);
      if (exporta) linhaExp.Celulas.push_back({o.Left, o.Top, o.Width, v.Texto, v.Valor, o.Formato, o.Fonte.Negrito});
      if (!pintor) continue;
      // In a stretching band, each object extends down to the band's bottom, so shading and rules
      // line up across the row.
      const double h = b.Stretch ? std::max(o.Height, hb - o.Top) : o.Height;
      if (sombra) pintor->Retangulo(x, yo, o.Width, h, kCorBtnFace);
      if (o.Tipo == TTipoObjeto::CheckBox) {
        // A check box shows a tick for any nonzero integer value and a cross otherwise, including
        // when the value is empty.
        const bool marcado = v.Valor.AsInteger(0) != 0;
        pintor->Texto(x, yo, o.Width, h, {marcado ? "✓" : "✗"}, o.Fonte, THAlign::Center, TVAlign::Center);
      } else {
        // Fitted to the box: never drawn wider or taller than it (a clip would cut a figure).
        const auto a = AjustaTexto(medidor, v.Texto, std::max(0.0, o.Width - 2 * kPadding), h, o.Fonte, o.WordWrap);
        // The text box is inset by kPadding on both sides. AjustaTexto has already sized the lines
        // to fit it.
        pintor->Texto(x + kPadding, yo, std::max(0.0, o.Width - 2 * kPadding), h, a.Linhas, a.Fonte, o.HAlign, o.VAlign);
      }
      if (o.LinhaTopo) pintor->Linha(x, yo, x + o.Width, yo, 1);
      if (o.LinhaBase) pintor->Linha(x, yo + h, x + o.Width, yo + h, 1);
    }
    if (exporta) res.Linhas.push_back(std::move(linhaExp));
  };

  for (size_t p = 0; p < paginas.size(); ++p) {
    ctx.Pagina = static_cast<int>(p) + 1;
    if (pintor) pintor->IniciaPagina(largura, altura);
    double yc = margem;
    // Page headers read the first row of the page, and their sums cover every row.
    ctx.Linha = paginas[p].empty() ? 0 : paginas[p].front().inst->linha;
    ctx.GrupoIni = 0;
    ctx.GrupoFim = n;
    for (const auto* b : cabecalhos) {
      if (!cabecalhoNaPagina(b, ctx.Pagina)) continue;
      desenha(*b, yc, b->Height, 1, false);
      yc += b->Height;
    }
    for (const auto& pos : paginas[p]) {
      const auto& inst = *pos.inst;
      ctx.Linha = inst.linha;
      ctx.GrupoIni = inst.grupoIni;
      ctx.GrupoFim = inst.grupoFim;
      // Rows are exported only when there is no painter, and a header printed again is never
      // exported. This way each data row appears exactly once.
      desenha(*inst.banda, pos.y, inst.altura, inst.linhaGrupo, !pintor && !pos.repeticao);
    }
    if (rodapePagina) {
      ctx.GrupoIni = 0;
      ctx.GrupoFim = n;
      // The page footer is pinned above the bottom margin, whatever the height of the page's
      // content.
      desenha(*rodapePagina, altura - margem - rodapePagina->Height, rodapePagina->Height, 1, false);
    }
    if (pintor) pintor->FinalizaPagina();
  }
  return res;
}

}  // namespace tolvik::rel
