// The report model: a template of named page, bands and text objects (sizes in units of 1/96
// inch), and the engine that lays rows out on pages in two passes (pagination, then drawing with
// the total page count known). Drawing goes to a TPintor; text is measured through a TMedidor, so
// the same layout feeds the PDF and any other surface.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/Componentes.h"
#include "host/DataHora.h"

namespace tolvik::rel {

enum class THAlign { Left, Right, Center };
enum class TVAlign { Top, Center, Bottom };

struct TFonte {
  std::string Nome = "Liberation Sans";
  double Tamanho = 8;  // points
  bool Negrito = false;
};

enum class TTipoObjeto { Texto, CheckBox };

// A text object. `Texto` may hold expressions in brackets: [DATE], [TIME], [PAGE#], [TOTALPAGES#],
// [<Dataset01."CAMPO">], [SUM(<Dataset01."CAMPO">, MasterData) #n%2,2n] and script variables.
struct TObjeto {
  std::string Nome;
  TTipoObjeto Tipo = TTipoObjeto::Texto;
  double Left = 0, Top = 0, Width = 0, Height = 0;
  std::string Texto;
  std::string DataSet;    // bound field: report dataset name and field
  std::string DataField;
  std::string Formato;    // display format of the value ("%2.2m", "#,##0.00", "R$ #,##0.00")
  TFonte Fonte;
  THAlign HAlign = THAlign::Left;
  TVAlign VAlign = TVAlign::Top;
  bool WordWrap = true;
  bool LinhaTopo = false;
  bool LinhaBase = false;
  // A caption the template computes from the current row; assigning `Texto` through
  // TModelo::DefineTexto drops it.
  std::function<std::string(const class TContexto&)> Expressao;
};

enum class TTipoBanda { PageHeader, GroupHeader, MasterData, GroupFooter, Footer, PageFooter };

struct TBanda {
  std::string Nome;
  TTipoBanda Tipo = TTipoBanda::MasterData;
  double Height = 0;
  double Width = 0;
  std::vector<TObjeto> Objetos;
  std::string Condicao;       // group header: "1", Dataset01."CAMPO" or empty (one group)
  bool KeepTogether = false;  // group header: keep the group on one page when it fits
  std::string OnBeforePrint;  // script procedure run before the band prints
  std::string DataSet;        // master data: report dataset link
  bool Zebrado = false;       // master data: shade every second line
  bool Stretch = false;       // grow with word-wrapped texts
  bool ReprintOnNewPage = false;  // group header: printed again at the top of a page its group runs on to
};

struct TPaginaModelo {
  std::string Nome = "PageRelatorio";
  bool Paisagem = false;
  double LarguraPapel = 215.9;  // mm, portrait measures (Letter)
  double AlturaPapel = 279.4;
  double Margem = 10;           // mm, all four sides
  std::vector<TBanda> Bandas;
};

// A report template (the component Report + NNN): one page, its script and variables.
struct TModelo {
  std::string Nome;
  TPaginaModelo Pagina;
  std::string Script;
  std::map<std::string, std::string> Variaveis;

  TBanda* Banda(const std::string& nome);
  TObjeto* Objeto(const std::string& nome);
  bool RemoveBanda(const std::string& nome);
  void DefineTexto(TObjeto& o, const std::string& texto);
  std::vector<TObjeto*> TodosObjetos();
  // Unique object name for objects added at run time.
  std::string NovoNome(const std::string& prefixo);
};

// Rows of a report dataset, copied from a record set.
struct TTabela {
  std::vector<fb::Coluna> Colunas;
  std::vector<fb::Linha> Linhas;
  bool Moeda = false;  // decimals and floats shown as currency
  int Indice(const std::string& campo) const;  // -1 when absent (case-insensitive)
  static TTabela De(TDataSet& ds, bool moeda);
};

// What expressions see while a band prints.
class TContexto {
 public:
  const std::map<std::string, const TTabela*>* Tabelas = nullptr;
  const std::map<std::string, std::string>* Variaveis = nullptr;
  std::string DataSetMestre;
  int Linha = -1;                 // current row of the master dataset
  int GrupoIni = 0, GrupoFim = 0; // row range the sums cover
  int Pagina = 1, TotalPaginas = 0;
  TDateTime Agora{};
  TVariant Campo(const std::string& dataSet, const std::string& campo) const;
  bool Moeda(const std::string& dataSet) const;
  double Soma(const std::string& dataSet, const std::string& campo) const;
};

// Evaluates the bracketed expressions of a text.
std::string AvaliaTexto(const std::string& texto, const TContexto& ctx);
// The value of an object: its computed caption, its bound field or its evaluated text, and
// whether it is a number (sum or numeric field) for typed export.
struct TValorObjeto {
  std::string Texto;
  TVariant Valor;     // typed value when the object shows one field or one sum
};
TValorObjeto ValorObjeto(const TObjeto& o, const TContexto& ctx);

class TMedidor {
 public:
  virtual ~TMedidor() = default;
  virtual double Largura(const std::string& texto, const TFonte& fonte) = 0;  // units
  virtual double AlturaLinha(const TFonte& fonte) = 0;                        // units
  // A width the text is never wider than, cheaper to know than Largura (units).
  virtual double LarguraMaxima(const std::string& texto, const TFonte& fonte) { return Largura(texto, fonte); }
};

// Wraps at blanks; a word is cut only when it alone is wider than the line.
std::vector<std::string> QuebraTexto(TMedidor& m, const std::string& texto, double largura, const TFonte& fonte);

// Smallest font size a text is shrunk to (or the object's own size when that is smaller).
inline constexpr double kTamanhoMinimo = 5.0;  // points
// Drawn instead of a figure that does not fit at kTamanhoMinimo: it cannot be read as a number.
inline constexpr const char* kMarcaNaoCabe = "###";

// A figure: digits with the separators, signs and symbols of amounts, dates, times, documents
// and phone numbers ("R$ 1.234,56", "-5,00", "12.345.678/0001-90", "09:15:00", "(19) 3232-1000").
bool EhFigura(const std::string& texto);

// A text fitted into a box: lines that fit its width and height at the object's font size, or at
// a smaller one down to kTamanhoMinimo. Wrapping breaks at blanks only; a figure and a text
// without wrapping stay on one line (line breaks become blanks). Past the floor a figure becomes
// kMarcaNaoCabe and any other text is cut at its own size with "…", never silently.
struct TTextoAjustado {
  TFonte Fonte;
  std::vector<std::string> Linhas;
  bool Cortado = false;  // past the floor: the mark or a text ending in "…"
};
TTextoAjustado AjustaTexto(TMedidor& m, const std::string& texto, double largura, double altura, const TFonte& fonte,
                           bool quebra);

class TPintor {
 public:
  virtual ~TPintor() = default;
  virtual void IniciaPagina(double largura, double altura) = 0;  // units
  virtual void Retangulo(double x, double y, double w, double h, std::uint32_t rgb) = 0;
  virtual void Linha(double x1, double y1, double x2, double y2, double espessura) = 0;
  // Lines already wrapped by the layout, clipped to the box.
  virtual void Texto(double x, double y, double w, double h, const std::vector<std::string>& linhas,
                     const TFonte& fonte, THAlign ha, TVAlign va) = 0;
  virtual void FinalizaPagina() = 0;
};

// One band as printed, for exports that want rows instead of pages.
struct TCelula {
  double Left = 0, Top = 0, Width = 0;
  std::string Texto;
  TVariant Valor;
  std::string Formato;
  bool Negrito = false;
};
struct TLinhaRelatorio {
  TTipoBanda Tipo;
  std::string Banda;
  std::vector<TCelula> Celulas;
};

struct TResultadoRelatorio {
  int Paginas = 0;
  double LarguraPagina = 0, AlturaPagina = 0;  // units
  std::vector<TLinhaRelatorio> Linhas;         // header, data and footer bands in order (only without a painter)
  std::vector<std::string> ForaDaPagina;       // objects reaching past the page's margins (not drawn whole)
};

inline constexpr std::uint32_t kCorBtnFace = 0xF0F0F0;
inline constexpr double kUnidadesPorMm = 96.0 / 25.4;

// Width inside the margins of the page in its orientation (units).
double LarguraImpressa(const TPaginaModelo& pagina);
// The right edge of the object reaching furthest right (units from the left margin).
double LarguraDasBandas(const TModelo& modelo);
// Scales every band and object of the template (positions, sizes and fonts) by `fator`.
void EscalaBandas(TModelo& modelo, double fator);

// Lays the report out and draws it (`pintor` may be null: only pagination and rows).
TResultadoRelatorio GeraPaginas(const TModelo& modelo, const std::map<std::string, const TTabela*>& tabelas,
                                TMedidor& medidor, TPintor* pintor, TDateTime agora);

}  // namespace tolvik::rel
