// The DANFE of an NF-e (model 55): A4 portrait in the published layout's blocks.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "fiscal/Danfe.h"
#include "fiscal/DanfeFormato.h"
#include "fiscal/DanfeInterno.h"
#include "host/DataHora.h"
#include "host/Log.h"

namespace tolvik::danfe {

using namespace render;

namespace {

// Heights of the fixed blocks, in the units of the 210 by 297 A4 sheet that the layout computes
// against.
constexpr double kAlturaCampo = 7.0;
constexpr double kAlturaTitulo = 3.4;
constexpr double kAlturaCabecalho = 33.0;
constexpr double kAlturaCanhoto = 17.0;
constexpr double kSeparacaoCanhoto = 3.0;
constexpr double kAlturaDadosAdicionais = 30.0;
constexpr double kAlturaRodape = 3.5;
constexpr double kAlturaCabecalhoItens = 6.5;
constexpr double kTamanhoDadosAdicionais = 6.5;
// Space the items keep on the first sheet when the additional data grows to hold its text.
constexpr double kMinimoItensPrimeiraFolha = 30.0;

// Fields hold one line: a value too long for its box ends in an ellipsis instead of wrapping.
EstiloTexto UmaLinha(double tamanho, bool negrito = false, Alinhamento al = Alinhamento::Esquerda) {
  EstiloTexto e = Estilo(tamanho, negrito, al);
  e.quebraLinha = false;
  e.reticencias = true;
  return e;
}

struct Coluna {
  const char* rotulo;
  double largura;  // 0: the rest of the row
  Alinhamento alinhamento;
};

// The columns of the item table; the description takes what the others leave.
constexpr Coluna kColunas[] = {
    {"CÓDIGO PRODUTO", 15, Alinhamento::Esquerda}, {"DESCRIÇÃO DO PRODUTO / SERVIÇO", 0, Alinhamento::Esquerda},
    {"NCM/SH", 11, Alinhamento::Centro},           {"O/CST", 7, Alinhamento::Centro},
    {"CFOP", 7, Alinhamento::Centro},              {"UN", 6.5, Alinhamento::Centro},
    {"QUANT.", 12, Alinhamento::Direita},          {"VALOR UNIT.", 14, Alinhamento::Direita},
    {"VALOR TOTAL", 14, Alinhamento::Direita},     {"VALOR DESC.", 11, Alinhamento::Direita},
    {"B.CÁLC. ICMS", 13, Alinhamento::Direita},    {"VALOR ICMS", 11, Alinhamento::Direita},
    {"VALOR IPI", 10, Alinhamento::Direita},       {"ALÍQ. ICMS", 7.5, Alinhamento::Direita},
    {"ALÍQ. IPI", 7.5, Alinhamento::Direita}};
// kColunaDescricao is the index of the zero-width entry, the description, which the constructor
// gives the rest of the row.
constexpr std::size_t kNumColunas = std::size(kColunas);
constexpr std::size_t kColunaDescricao = 1;

// One row of the item table as drawn: a whole item, or the part of a tall item's description that
// one sheet holds (the other cells only in its first part).
struct LinhaItem {
  std::array<TextoMedido, kNumColunas> celulas;  // laid out once: measured here, drawn later
  double altura = 0;
};

// An item laid out once, before it is placed on the sheets.
struct ItemMontado {
  std::string descricao;    // as laid out (TextoSeguro): offsets into it are offsets of the layout
  LinhaItem linha;          // all of it in one row
  double alturaOutras = 0;  // of the cells other than the description
};

// Lays out an NF-e DANFE in two phases. MontaDadosAdicionais, MontaItens and Pagina decide what
// each sheet holds and store it in the members; Imprime then draws every sheet from that state.
class Danfe {
 public:
  Danfe(DocumentoPdf& d, const TNFe& n, const TConfiguracaoDANFe& c) : d_(d), n_(n), c_(c) {
    // Margins are at least 4. The border is 0.2 to 0.8 thick: EspessuraBorda clamped to 1–4, times
    // 0.2.
    ml_ = std::max(c.MargemEsquerda, 4.0);
    mr_ = std::max(c.MargemDireita, 4.0);
    mt_ = std::max(c.MargemSuperior, 4.0);
    mb_ = std::max(c.MargemInferior, 4.0);
    w_ = 210 - ml_ - mr_;
    borda_.espessura = std::clamp(c.EspessuraBorda, 1, 4) * 0.2;
    // The logo is loaded once; a failure leaves logo_ empty and the reason in erroLogo_.
    if (!c.Logo.empty()) logo_ = Imagem::DeArquivo(c.Logo, &erroLogo_);
    double fixas = 0;
    for (const auto& col : kColunas) fixas += col.largura;
    // The fixed widths add up to 146.5, so with margins of 4 (w_ = 202) the description gets 55.5;
    // wider margins take their width from the description alone.
    for (std::size_t i = 0; i < kNumColunas; ++i) larguras_[i] = kColunas[i].largura > 0 ? kColunas[i].largura : w_ - fixas;
  }

  const std::string& ErroLogo() const { return erroLogo_; }

  void Imprime() {
    // MontaDadosAdicionais sets alturaDados_, which FimItens(0) reads, so it runs before
    // MontaItens and Pagina place the rows.
    MontaDadosAdicionais();
    MontaItens();
    Pagina();
    const std::size_t folhasItens = paginas_.size();
    // Item sheets come first, followed by the continuation sheets of the additional data. Both
    // counts are known before the first page opens, so every header can print "Folha p/n".
    const std::size_t folhas = folhasItens + continuacao_.size();
    if (!continuacao_.empty())
      AdicionaLog("-Dados adicionais continuados em " + std::to_string(continuacao_.size()) + " folha(s);");
    for (std::size_t p = 0; p < folhas; ++p) {
      d_.NovaPagina(TamanhoPagina::A4(), {ml_, mt_, mr_, mb_});
      // The watermark is drawn first, so every later block lies over it.
      MarcaDagua();
      double y = mt_;
      // With the stub at the top, the first sheet's blocks start below the stub and a rule that
      // separates it.
      if (p == 0 && c_.PosCanhoto == TPosCanhoto::prCabecalho) {
        Canhoto(y);
        y += kAlturaCanhoto;
        d_.Linha(ml_, y + kSeparacaoCanhoto / 2, ml_ + w_, y + kSeparacaoCanhoto / 2, {0.2, kPreto, true});
        y += kSeparacaoCanhoto;
      }
      y = Cabecalho(y, static_cast<int>(p) + 1, static_cast<int>(folhas));
      // Only the first sheet carries the recipient, invoice, tax and transport blocks, in the
      // order whose heights InicioItens(0) adds up.
      if (p == 0) {
        y = Destinatario(y);
        y = Fatura(y);
        y = Imposto(y);
        y = Transporte(y);
      }
      if (p < folhasItens) {
        Itens(y, FimItens(p), paginas_[p].first, paginas_[p].second);
      } else {
        const std::size_t k = p - folhasItens;
        // Continuation sheet k names the next sheet, p + 2 in 1-based numbering, unless it is the
        // last one (0).
        DadosAdicionaisContinuacao(y, continuacao_[k], k + 1 < continuacao_.size() ? p + 2 : 0);
      }
      if (p == 0) {
        // The first sheet's lower blocks start at FimItens(0), the bottom of the item table. The
        // additional data points to sheet folhasItens + 1, the first continuation, when there is
        // one.
        double ya = FimItens(0);
        if (TemISSQN()) ya = ISSQN(ya);
        DadosAdicionais(ya, continuacao_.empty() ? 0 : folhasItens + 1);
      }
      if (p == 0 && c_.PosCanhoto == TPosCanhoto::prRodape) {
        // The bottom stub sits just above the footer: 297 − mb_ − 3.5 − 17.
        const double yc = 297 - mb_ - kAlturaRodape - kAlturaCanhoto;
        d_.Linha(ml_, yc - kSeparacaoCanhoto / 2, ml_ + w_, yc - kSeparacaoCanhoto / 2, {0.2, kPreto, true});
        Canhoto(yc);
      }
      Rodape();
    }
  }

 private:
  // Space the first page gives the blocks above the items.
  double AlturaFatura() const {
    if (!c_.ExibeCampoFatura) return 0;
    // Duplicates go eight to a row, rounded up: 9 duplicates need 2 rows, so 3.4 + 14 = 17.4.
    // Fatura draws exactly this height.
    if (!n_.cobr.dup.empty()) return kAlturaTitulo + kAlturaCampo * ((n_.cobr.dup.size() + 7) / 8);
    if (!n_.cobr.nFat.empty()) return kAlturaTitulo + kAlturaCampo;
    return 0;
  }
  double InicioItens(std::size_t pagina) const {
    // Where the first item row goes: below the header, two field rows, the items' title and column
    // header. With a top margin of 4, a later sheet gives 4 + 33 + 14 + 3.4 + 6.5 = 60.9. The
    // first sheet adds the top stub and the recipient, invoice, tax and transport blocks, which
    // must match what Imprime draws, or the rows overlap them.
    double y = mt_ + kAlturaCabecalho + 2 * kAlturaCampo + kAlturaTitulo + kAlturaCabecalhoItens;
    if (pagina == 0) {
      if (c_.PosCanhoto == TPosCanhoto::prCabecalho) y += kAlturaCanhoto + kSeparacaoCanhoto;
      y += (kAlturaTitulo + 3 * kAlturaCampo) + AlturaFatura() + (kAlturaTitulo + 2 * kAlturaCampo) +
           (kAlturaTitulo + 3 * kAlturaCampo);
    }
    return y;
  }
  double FimItens(std::size_t pagina) const {
    // With a bottom margin of 4, a later sheet's items end at 297 − 4 − 3.5 = 289.5. On the first
    // sheet, the additional data with its title, the ISSQN block and the bottom stub come off:
    // 289.5 − 30 − 3.4 = 256.1 with only the default block.
    double y = 297 - mb_ - kAlturaRodape;
    if (pagina == 0) {
      y -= alturaDados_ + kAlturaTitulo;
      if (TemISSQN()) y -= kAlturaTitulo + kAlturaCampo;
      if (c_.PosCanhoto == TPosCanhoto::prRodape) y -= kAlturaCanhoto + kSeparacaoCanhoto;
    }
    return y;
  }
  // Top of the body of a sheet after the first (below the header).
  double InicioCorpo() const { return mt_ + kAlturaCabecalho + 2 * kAlturaCampo; }

  bool TemISSQN() const { return n_.totalISSQN.Presente; }
  // In contingency whenever FormaEmissaoContingencia knows tpEmis.
  bool EmContingencia() const { return !FormaEmissaoContingencia(n_.ide.tpEmis).empty(); }
  // FS-IA and FS-DA: printed on security paper, with the document's data in a second barcode.
  bool FormularioSeguranca() const { return n_.ide.tpEmis == "2" || n_.ide.tpEmis == "5"; }
  std::string DadosNFe() const {
    const auto& e = n_.emit;
    // The emitter's CNPJ, or its CPF when there is no CNPJ.
    return DadosNFeContingencia(n_.ide.cUF, n_.ide.tpEmis, e.CNPJ.empty() ? e.CPF : e.CNPJ, n_.total.vNF,
                                n_.total.vICMS, n_.total.vST, n_.ide.dhEmi);
  }

  // The additional information of the document, in the order the block shows it.
  std::string TextoDadosAdicionais() const {
    std::string texto;
    // Joins non-empty parts with one space: the contingency notice, the tax authority's text,
    // infCpl, then each obsCont as "field: text".
    auto junta = [&](const std::string& s) {
      if (s.empty()) return;
      if (!texto.empty()) texto += " ";
      texto += s;
    };
    if (EmContingencia()) {
      std::string aviso = "DANFE em contingência (" + FormaEmissaoContingencia(n_.ide.tpEmis) +
                          "): impresso em decorrência de problemas técnicos.";
      if (!n_.ide.dhCont.empty()) aviso += " Entrada em contingência: " + DataHora(n_.ide.dhCont) + ".";
      if (!n_.ide.xJust.empty()) aviso += " Justificativa: " + n_.ide.xJust + ".";
      junta(aviso);
    }
    if (!n_.infAdic.infAdFisco.empty()) junta("Inf. fisco: " + n_.infAdic.infAdFisco);
    junta(n_.infAdic.infCpl);
    for (const auto& o : n_.infAdic.obsCont) junta(o.xCampo + ": " + o.xTexto);
    // The pieces cut later are views into this exact string, so TextoSeguro is applied once to the
    // whole text.
    return TextoSeguro(texto);
  }
  static EstiloTexto EstiloDadosAdicionais() { return Estilo(kTamanhoDadosAdicionais); }
  // The complementary box takes 68% of the row; the rest is the box reserved for the tax
  // authority.
  double LarguraComplementar() const { return w_ - w_ * 0.32; }
  // A continuation sheet's body, from below its header and title down to the footer.
  double AlturaCorpoContinuacao() const { return 297 - mb_ - kAlturaRodape - InicioCorpo() - kAlturaTitulo; }

  // The first sheet's block holds what fits (grown to the text, when the installation asks for it,
  // as far as the items keep their minimum); the rest continues on sheets of its own after the
  // items, each taking what its body holds.
  void MontaDadosAdicionais() {
    textoDados_ = TextoDadosAdicionais();
    const Medidor& m = d_.Medidas();
    const EstiloTexto e = EstiloDadosAdicionais();
    // 1.4 is the 0.7 inset on each side that DadosAdicionais gives the text.
    const double largura = LarguraComplementar() - 1.4;
    alturaDados_ = kAlturaDadosAdicionais;
    if (textoDados_.empty()) return;
    // Laid out once; cut into pieces only when it does not fit.
    TextoMedido todo = m.Prepara(textoDados_, e, largura);
    if (c_.ExpandirDadosAdicionaisAuto) {
      alturaDados_ = 0;  // FimItens(0) without the block: the most it may take
      // The block grows to the text's height plus 3.6, never below 30 and never past the first
      // sheet's space less the items' 30 minimum: a text 50 tall with a limit of 100 gives 53.6.
      const double limite = FimItens(0) - InicioItens(0) - kMinimoItensPrimeiraFolha;
      const double necessaria = todo.Tamanho().altura + 3.6;
      alturaDados_ = std::clamp(necessaria, kAlturaDadosAdicionais, std::max(kAlturaDadosAdicionais, limite));
    }
    // 3.3 is the label's 3 above the text and 0.3 below it, as in DadosAdicionais' text box. A
    // text that fits is kept as laid out and drawn from that layout.
    if (todo.Tamanho().altura <= alturaDados_ - 3.3) {
      primeiroPreparado_ = std::move(todo);
      return;
    }
    // CabeNaCaixa gives how many bytes of the text fill the box. The pieces are views into
    // textoDados_, which must not change after this point.
    std::size_t cabe = m.CabeNaCaixa(textoDados_, e, largura, alturaDados_ - 3.3);
    primeiroDados_ = std::string_view(textoDados_).substr(0, cabe);
    std::string_view resto = std::string_view(textoDados_).substr(cabe);
    while (!resto.empty()) {
      // Continuation boxes span the whole width w_, not the complementary 68%.
      cabe = m.CabeNaCaixa(resto, e, w_ - 1.4, AlturaCorpoContinuacao() - 3.3);
      if (cabe == 0) cabe = resto.size();  // not even a line fits: drawn clipped, never left out
      continuacao_.push_back(resto.substr(0, cabe));
      resto.remove_prefix(cabe);
    }
  }

  void MontaItens() {
    // One line of item text is the least height any cell gets.
    const double linha = d_.Medidas().AlturaLinha(Estilo(kTamanhoItem));
    for (const auto& it : n_.det) {
      ItemMontado m;
      const auto& im = it.imposto;
      m.descricao = it.xProd;
      if (!it.infAdProd.empty()) m.descricao += "\n" + it.infAdProd;
      m.descricao = TextoSeguro(m.descricao);
      // Cells follow kColunas order. Missing money values print as 0,00, and O/CST joins orig with
      // CST, or with CSOSN when CST is empty.
      const std::array<std::string, kNumColunas> textos = {it.cProd,
                  m.descricao,
                  it.NCM,
                  im.orig + (im.CST.empty() ? im.CSOSN : im.CST),
                  it.CFOP,
                  it.uCom,
                  NumeroVariavel(it.qCom, 2),
                  NumeroVariavel(it.vUnCom, 2),
                  Numero(it.vProd, 2),
                  Numero(it.vDesc.empty() ? "0" : it.vDesc, 2),
                  Numero(im.vBC.empty() ? "0" : im.vBC, 2),
                  Numero(im.vICMS.empty() ? "0" : im.vICMS, 2),
                  Numero(im.IPI_vIPI.empty() ? "0" : im.IPI_vIPI, 2),
                  Numero(im.pICMS.empty() ? "0" : im.pICMS, 2),
                  Numero(im.IPI_pIPI.empty() ? "0" : im.IPI_pIPI, 2)};
      double altura = linha;
      for (std::size_t i = 0; i < kNumColunas; ++i) {
        // Each cell is laid out at its column width less 1, the 0.5 inset on each side that Itens
        // draws with; the row gets 1 of padding.
        m.linha.celulas[i] = d_.Medidas().Prepara(textos[i], EstiloColuna(i), larguras_[i] - 1.0);
        const double a = m.linha.celulas[i].Tamanho().altura;
        altura = std::max(altura, a);
        if (i != kColunaDescricao) m.alturaOutras = std::max(m.alturaOutras, a);
      }
      m.linha.altura = altura + 1.0;
      m.alturaOutras = std::max(m.alturaOutras, linha) + 1.0;
      itens_.push_back(std::move(m));
    }
  }

  static EstiloTexto EstiloColuna(std::size_t i) { return Estilo(kTamanhoItem, false, kColunas[i].alinhamento); }

  // Places the rows on the sheets: linhas_ in order, paginas_ the rows of each sheet [first, last).
  // A row that does not fit the rest of a sheet goes whole to the next; an item taller than a whole
  // sheet starts where it is and continues its description on the following sheets.
  void Pagina() {
    // A tolerance for summed heights, so that rounding does not push a row that fits exactly to
    // the next sheet.
    constexpr double kFolgaMm = 0.001;
    std::size_t inicio = 0;
    double y = InicioItens(0), fim = FimItens(0);
    // Closes the current sheet's range and moves y and fim to the sheet with the next index.
    auto novaFolha = [&] {
      paginas_.emplace_back(inicio, linhas_.size());
      inicio = linhas_.size();
      y = InicioItens(paginas_.size());
      fim = FimItens(paginas_.size());
    };
    // The item area of any sheet after the first; an item taller than this fits no sheet and is
    // split along its description.
    const double folhaInteira = FimItens(1) - InicioItens(1);
    const Medidor& m = d_.Medidas();
    const EstiloTexto estilo = EstiloColuna(kColunaDescricao);
    const double largura = larguras_[kColunaDescricao] - 1.0;
    for (auto& item : itens_) {
      if (item.linha.altura <= folhaInteira + kFolgaMm) {
        // A row moves to a new sheet only when the current sheet already has rows, so no sheet
        // stays empty.
        if (y + item.linha.altura > fim + kFolgaMm && linhas_.size() > inicio) novaFolha();
        y += item.linha.altura;
        linhas_.push_back(std::move(item.linha));
        continue;
      }
      std::string_view resto = item.descricao;
      bool primeira = true;
      while (!resto.empty()) {
        // The 1.0 is the row's padding. The first part must leave room for the other cells'
        // height; later parts need room only for the description.
        const double espaco = fim - y - 1.0;
        std::size_t cabe = 0;
        if (espaco >= (primeira ? item.alturaOutras : 0.0)) cabe = m.CabeNaCaixa(resto, estilo, largura, espaco);
        if (cabe == 0 && linhas_.size() == inicio) cabe = resto.size();  // not a line on an empty sheet: clipped
        if (cabe == 0) {
          novaFolha();
          continue;
        }
        LinhaItem parte;
        // Only the first part carries the other cells; later parts hold only the description.
        if (primeira) parte = item.linha;
        std::string_view trecho = resto.substr(0, cabe);
        // A piece ending at a line break would otherwise show an empty last line.
        if (!trecho.empty() && trecho.back() == '\n') trecho.remove_suffix(1);
        parte.celulas[kColunaDescricao] = m.Prepara(trecho, estilo, largura);
        resto.remove_prefix(cabe);
        if (resto.empty()) {
          // The last part is as tall as its text plus padding, and at least the other cells'
          // height when it is also the first part.
          parte.altura = parte.celulas[kColunaDescricao].Tamanho().altura + 1.0;
          if (primeira) parte.altura = std::max(parte.altura, item.alturaOutras);
          y += parte.altura;
          linhas_.push_back(std::move(parte));
        } else {
          // A part that does not end the description fills the sheet to its end, so the next part
          // starts on a new sheet.
          parte.altura = fim - y;  // the rest of the sheet
          linhas_.push_back(std::move(parte));
          novaFolha();
        }
        primeira = false;
      }
    }
    // Closes the last sheet, so paginas_ holds at least one entry even when there are no items.
    paginas_.emplace_back(inicio, linhas_.size());
  }

  // A framed field, with its caption in the top 2.4 at kTamanhoRotulo and its value on one line
  // aligned to the bottom of the rest of the box.
  void Campo(const Retangulo& r, std::string_view rotulo, std::string_view valor,
             Alinhamento al = Alinhamento::Esquerda, double tamanho = 7.5, bool negrito = false) {
    d_.Moldura(r, borda_);
    d_.Texto({r.x + 0.7, r.y + 0.3, r.largura - 1.4, 2.4}, rotulo, UmaLinha(kTamanhoRotulo));
    EstiloTexto e = UmaLinha(tamanho, negrito, al);
    e.vertical = AlinhamentoVertical::Base;
    d_.Texto({r.x + 0.7, r.y + 2.4, r.largura - 1.4, r.altura - 2.7}, valor, e);
  }

  // One row of fields; widths as fractions of the row, the last taking the rest.
  struct CampoLinha {
    double fracao;
    std::string_view rotulo;
    std::string valor;
    Alinhamento al = Alinhamento::Esquerda;
  };
  void Linha(double y, std::initializer_list<CampoLinha> campos) {
    double x = ml_;
    std::size_t k = 0;
    for (const auto& c : campos) {
      // Every field but the last takes its fraction of w_. The last takes what is left up to the
      // right margin, so rounding never leaves a gap, and its own fraction goes unused.
      const double largura = (++k == campos.size()) ? ml_ + w_ - x : c.fracao * w_;
      Campo({x, y, largura, kAlturaCampo}, c.rotulo, c.valor, c.al);
      x += largura;
    }
  }

  double Titulo(double y, std::string_view texto) {
    d_.Texto({ml_, y + 0.6, w_, kAlturaTitulo - 0.6}, texto, UmaLinha(kTamanhoTitulo, true));
    return y + kAlturaTitulo;
  }

  void MarcaDagua() {
    // Cancelled wins over homologation, which wins over the installation's message; homologation
    // also adds a smaller second line.
    EstiloTexto e = Estilo(48, true);
    e.cor = Cor::Cinza(0.82);
    std::string texto;
    if (n_.cancelamento.Cancelada) texto = "CANCELADA";
    else if (n_.Homologacao()) texto = "SEM VALOR FISCAL";
    else if (!c_.MarcaDaguaMSG.empty()) texto = c_.MarcaDaguaMSG;
    if (texto.empty()) return;
    d_.TextoGirado(105, 170, 35, texto, e);
    if (n_.Homologacao()) {
      e.tamanho = 20;
      d_.TextoGirado(112, 195, 35, "AMBIENTE DE HOMOLOGAÇÃO", e);
    }
  }

  void Canhoto(double y) {
    const double direita = 40;
    // The stub leaves 40 on the right for the NF-e number and series box. Its text gets up to 3
    // lines in the top 8, and the two signature fields take the lower 8.
    const Retangulo caixa{ml_, y, w_ - direita, kAlturaCanhoto};
    d_.Moldura(caixa, borda_);
    const auto& ed = n_.dest.enderDest;
    std::string texto = "RECEBEMOS DE " + n_.emit.xNome +
                        " OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NOTA FISCAL ELETRÔNICA INDICADA AO LADO. EMISSÃO: " +
                        Data(n_.ide.dhEmi) + " VALOR TOTAL: R$ " + Numero(n_.total.vNF, 2);
    if (n_.dest.Presente)
      texto += " DESTINATÁRIO: " + n_.dest.xNome + " - " + ed.xLgr + ", " + ed.nro + " " + ed.xBairro + " " + ed.xMun +
               "-" + ed.UF;
    EstiloTexto e = Estilo(6);
    e.maxLinhas = 3;
    d_.Texto({ml_ + 0.7, y + 0.5, caixa.largura - 1.4, 8}, texto, e);
    Campo({ml_, y + 9, 40, kAlturaCanhoto - 9}, "DATA DE RECEBIMENTO", "");
    Campo({ml_ + 40, y + 9, caixa.largura - 40, kAlturaCanhoto - 9}, "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", "");
    const Retangulo nf{ml_ + w_ - direita, y, direita, kAlturaCanhoto};
    d_.Moldura(nf, borda_);
    d_.Texto({nf.x, y + 1.5, direita, 5}, "NF-e", UmaLinha(11, true, Alinhamento::Centro));
    d_.Texto({nf.x, y + 7, direita, 4}, "Nº " + NumeroNota(n_.ide.nNF), UmaLinha(9, true, Alinhamento::Centro));
    d_.Texto({nf.x, y + 11.5, direita, 4}, "Série " + Serie(n_.ide.serie), UmaLinha(9, true, Alinhamento::Centro));
  }

  double Cabecalho(double y, int folha, int folhas) {
    const double h = kAlturaCabecalho;
    // The emitter takes 40% of the row, the DANFE box 30 and the key the rest: with w_ = 202, that
    // is 80.8, 30 and 91.2.
    const double lEmit = w_ * 0.40, lDanfe = 30, lChave = w_ - lEmit - lDanfe;
    // Emitter, with the logo on the left.
    const Retangulo emit{ml_, y, lEmit, h};
    d_.Moldura(emit, borda_);
    Retangulo texto = emit.Recuo(1);
    // The logo takes 24 on the left, and the texts move 25 to the right.
    if (logo_) {
      d_.Desenha(*logo_, {emit.x + 1, y + 1, 24, h - 2});
      texto.x += 25;
      texto.largura -= 25;
    }
    const auto& e = n_.emit;
    const auto& ee = e.enderEmit;
    EstiloTexto nome = Estilo(9, true, Alinhamento::Centro);
    nome.maxLinhas = 3;
    const Medida mn = d_.Texto({texto.x, y + 2, texto.largura, 12}, e.xNome, nome);
    std::string endereco = ee.xLgr + ", " + ee.nro + (ee.xCpl.empty() ? "" : " - " + ee.xCpl) + "\n" + ee.xBairro +
                           " - " + Cep(ee.CEP) + "\n" + ee.xMun + " - " + ee.UF +
                           (ee.fone.empty() ? "" : " Fone: " + Telefone(ee.fone));
    EstiloTexto end = Estilo(7, false, Alinhamento::Centro);
    end.maxLinhas = 5;
    // The address starts below the name's measured height, so a name of up to 3 lines pushes it
    // down.
    d_.Texto({texto.x, y + 3 + mn.altura, texto.largura, h - 4 - mn.altura}, endereco, end);

    // Document identification.
    const Retangulo id{ml_ + lEmit, y, lDanfe, h};
    d_.Moldura(id, borda_);
    d_.Texto({id.x, y + 1, lDanfe, 5}, "DANFE", UmaLinha(12, true, Alinhamento::Centro));
    EstiloTexto sub = Estilo(6, false, Alinhamento::Centro);
    d_.Texto({id.x + 1, y + 6, lDanfe - 2, 7}, "Documento Auxiliar da Nota Fiscal Eletrônica", sub);
    d_.Texto({id.x + 2, y + 13.5, 16, 6}, "0 - ENTRADA\n1 - SAÍDA", Estilo(6));
    d_.Moldura({id.x + 21, y + 13.5, 6, 5.5}, borda_);
    d_.Texto({id.x + 21, y + 13.5, 6, 5.5}, n_.ide.tpNF,
             [] { auto s = UmaLinha(10, true, Alinhamento::Centro); s.vertical = AlinhamentoVertical::Meio; return s; }());
    d_.Texto({id.x, y + 20.5, lDanfe, 4}, "Nº " + NumeroNota(n_.ide.nNF), UmaLinha(8, true, Alinhamento::Centro));
    d_.Texto({id.x, y + 24.2, lDanfe, 4}, "SÉRIE " + Serie(n_.ide.serie), UmaLinha(8, true, Alinhamento::Centro));
    d_.Texto({id.x, y + 28, lDanfe, 4}, "Folha " + std::to_string(folha) + "/" + std::to_string(folhas),
             UmaLinha(8, true, Alinhamento::Centro));

    // Barcode, key and where to check it.
    const double xc = ml_ + lEmit + lDanfe;
    d_.Moldura({xc, y, lChave, 14}, borda_);
    d_.CodigoBarras128C({xc + 3, y + 1.5, lChave - 6, 11}, n_.Chave);
    Campo({xc, y + 14, lChave, 8}, "CHAVE DE ACESSO", ChaveAgrupada(n_.Chave), Alinhamento::Centro, 8, true);
    d_.Moldura({xc, y + 22, lChave, h - 22}, borda_);
    // In contingency on security paper the box holds the document's data as a second barcode;
    // under EPEC it says so.
    const std::string dadosNFe = FormularioSeguranca() ? DadosNFe() : std::string();
    const EstiloTexto aviso = [] {
      auto s = Estilo(7.5, false, Alinhamento::Centro);
      s.vertical = AlinhamentoVertical::Meio;
      return s;
    }();
    if (!dadosNFe.empty()) {
      d_.CodigoBarras128C({xc + 8, y + 23, lChave - 16, h - 24}, dadosNFe);  // with a quiet zone of 10 modules
    } else if (n_.ide.tpEmis == "4") {
      d_.Texto({xc + 1, y + 23, lChave - 2, h - 24},
               "DANFE impresso em contingência - EPEC regularmente recebido pela Receita Federal do Brasil", aviso);
    } else {
      d_.Texto({xc + 1, y + 23, lChave - 2, h - 24},
               "Consulta de autenticidade no portal nacional da NF-e www.nfe.fazenda.gov.br/portal ou no site da "
               "Sefaz Autorizadora",
               aviso);
    }
    y += h;

    // With the second barcode, the protocol field gives way to the same 36 digits in groups of
    // four.
    if (!dadosNFe.empty()) {
      Linha(y, {{0.60, "NATUREZA DA OPERAÇÃO", n_.ide.natOp},
                {0.40, "DADOS DA NF-e", ChaveAgrupada(dadosNFe), Alinhamento::Centro}});
    } else {
      std::string protocolo;
      if (n_.protNFe.Presente) protocolo = n_.protNFe.nProt + " - " + DataHora(n_.protNFe.dhRecbto);
      Linha(y, {{0.60, "NATUREZA DA OPERAÇÃO", n_.ide.natOp},
                {0.40, "PROTOCOLO DE AUTORIZAÇÃO DE USO", protocolo, Alinhamento::Centro}});
    }
    y += kAlturaCampo;
    Linha(y, {{0.30, "INSCRIÇÃO ESTADUAL", e.IE},
              {0.35, "INSCRIÇÃO ESTADUAL DO SUBST. TRIBUT.", e.IEST},
              {0.35, "CNPJ / CPF", CnpjCpf(e.CNPJ.empty() ? e.CPF : e.CNPJ)}});
    // The header always takes kAlturaCabecalho plus two field rows, the height that InicioItens
    // and InicioCorpo count on.
    return y + kAlturaCampo;
  }

  double Destinatario(double y) {
    y = Titulo(y, "DESTINATÁRIO / REMETENTE");
    const auto& d = n_.dest;
    const auto& ed = d.enderDest;
    // CNPJ, else CPF, else the foreign id, each passed through CnpjCpf.
    const std::string doc = CnpjCpf(!d.CNPJ.empty() ? d.CNPJ : !d.CPF.empty() ? d.CPF : d.idEstrangeiro);
    Linha(y, {{0.60, "NOME / RAZÃO SOCIAL", d.xNome}, {0.22, "CNPJ / CPF", doc, Alinhamento::Centro},
              {0.18, "DATA DA EMISSÃO", Data(n_.ide.dhEmi), Alinhamento::Centro}});
    y += kAlturaCampo;
    const std::string endereco = ed.xLgr.empty() ? "" : ed.xLgr + ", " + ed.nro + (ed.xCpl.empty() ? "" : " - " + ed.xCpl);
    Linha(y, {{0.47, "ENDEREÇO", endereco}, {0.23, "BAIRRO / DISTRITO", ed.xBairro},
              {0.12, "CEP", Cep(ed.CEP), Alinhamento::Centro},
              {0.18, "DATA DA SAÍDA/ENTRADA", Data(n_.ide.dhSaiEnt), Alinhamento::Centro}});
    y += kAlturaCampo;
    Linha(y, {{0.40, "MUNICÍPIO", ed.xMun}, {0.17, "FONE / FAX", Telefone(ed.fone)},
              {0.05, "UF", ed.UF, Alinhamento::Centro}, {0.20, "INSCRIÇÃO ESTADUAL", d.IE},
              {0.18, "HORA DA SAÍDA/ENTRADA", Hora(n_.ide.dhSaiEnt), Alinhamento::Centro}});
    return y + kAlturaCampo;
  }

  double Fatura(double y) {
    // Draws nothing when AlturaFatura reserved no space, which keeps the two in step.
    if (AlturaFatura() <= 0) return y;
    y = Titulo(y, "FATURA / DUPLICATAS");
    const auto& cobr = n_.cobr;
    if (cobr.dup.empty()) {
      Linha(y, {{0.25, "NÚMERO", cobr.nFat}, {0.25, "VALOR ORIGINAL", Numero(cobr.vOrig, 2), Alinhamento::Direita},
                {0.25, "VALOR DO DESCONTO", Numero(cobr.vDesc, 2), Alinhamento::Direita},
                {0.25, "VALOR LÍQUIDO", Numero(cobr.vLiq, 2), Alinhamento::Direita}});
      return y + kAlturaCampo;
    }
    const double largura = w_ / 8;
    for (std::size_t i = 0; i < cobr.dup.size(); ++i) {
      const auto& dup = cobr.dup[i];
      // Eight per row: the tenth duplicate (i = 9) goes to column 1 of the second row.
      const Retangulo r{ml_ + (i % 8) * largura, y + (i / 8) * kAlturaCampo, largura, kAlturaCampo};
      d_.Moldura(r, borda_);
      EstiloTexto e = Estilo(5.5);
      d_.Texto(r.Recuo(0.5), "Núm.: " + dup.nDup + "\nVenc.: " + Data(dup.dVenc) + "\nValor: " + Numero(dup.vDup, 2), e);
    }
    return y + kAlturaCampo * ((cobr.dup.size() + 7) / 8);
  }

  double Imposto(double y) {
    y = Titulo(y, "CÁLCULO DO IMPOSTO");
    const auto& t = n_.total;
    // Missing totals print as 0,00.
    auto v = [](const std::string& s) { return Numero(s.empty() ? "0" : s, 2); };
    const auto D = Alinhamento::Direita;
    Linha(y, {{0.15, "BASE DE CÁLC. DO ICMS", v(t.vBC), D}, {0.14, "VALOR DO ICMS", v(t.vICMS), D},
              {0.15, "BASE DE CÁLC. ICMS S.T.", v(t.vBCST), D}, {0.14, "VALOR DO ICMS SUBST.", v(t.vST), D},
              {0.14, "V. TOTAL TRIBUTOS", v(t.vTotTrib), D}, {0.14, "VALOR DO FCP", v(t.vFCP), D},
              {0.14, "V. TOTAL PRODUTOS", v(t.vProd), D}});
    y += kAlturaCampo;
    Linha(y, {{0.15, "VALOR DO FRETE", v(t.vFrete), D}, {0.14, "VALOR DO SEGURO", v(t.vSeg), D},
              {0.15, "DESCONTO", v(t.vDesc), D}, {0.14, "OUTRAS DESPESAS", v(t.vOutro), D},
              {0.14, "VALOR TOTAL IPI", v(t.vIPI), D}, {0.14, "V. IMP. IMPORTAÇÃO", v(t.vII), D},
              {0.14, "V. TOTAL DA NOTA", v(t.vNF), D}});
    return y + kAlturaCampo;
  }

  double Transporte(double y) {
    y = Titulo(y, "TRANSPORTADOR / VOLUMES TRANSPORTADOS");
    const auto& t = n_.transp;
    Linha(y, {{0.34, "NOME / RAZÃO SOCIAL", t.xNome}, {0.17, "FRETE POR CONTA", ModalidadeFrete(t.modFrete)},
              {0.12, "CÓDIGO ANTT", t.RNTC}, {0.12, "PLACA DO VEÍCULO", t.placa},
              {0.05, "UF", t.UFVeiculo, Alinhamento::Centro},
              {0.20, "CNPJ / CPF", CnpjCpf(t.CNPJ.empty() ? t.CPF : t.CNPJ), Alinhamento::Centro}});
    y += kAlturaCampo;
    Linha(y, {{0.46, "ENDEREÇO", t.xEnder}, {0.29, "MUNICÍPIO", t.xMun}, {0.05, "UF", t.UF, Alinhamento::Centro},
              {0.20, "INSCRIÇÃO ESTADUAL", t.IE}});
    y += kAlturaCampo;
    TNFeVolume vol;
    // Only the first volume is shown; without volumes, the fields stay empty.
    if (!t.vol.empty()) vol = t.vol.front();
    const auto D = Alinhamento::Direita;
    Linha(y, {{0.14, "QUANTIDADE", vol.qVol, D}, {0.18, "ESPÉCIE", vol.esp}, {0.18, "MARCA", vol.marca},
              {0.18, "NUMERAÇÃO", vol.nVol}, {0.16, "PESO BRUTO", Numero(vol.pesoB, 3), D},
              {0.16, "PESO LÍQUIDO", Numero(vol.pesoL, 3), D}});
    return y + kAlturaCampo;
  }

  // Draws the title and the column header at y, then rows [primeiro, ultimo) of linhas_ as
  // MontaItens and Pagina laid them out. The frame and column rules reach fim whether or not the
  // rows fill the space.
  void Itens(double y, double fim, std::size_t primeiro, std::size_t ultimo) {
    y = Titulo(y, "DADOS DOS PRODUTOS / SERVIÇOS");
    const EstiloTexto cab = [] {
      EstiloTexto e = Estilo(kTamanhoRotulo, false, Alinhamento::Centro);
      e.vertical = AlinhamentoVertical::Meio;
      e.maxLinhas = 2;
      return e;
    }();
    double x = ml_;
    for (std::size_t i = 0; i < kNumColunas; ++i) {
      d_.Texto({x + 0.3, y, larguras_[i] - 0.6, kAlturaCabecalhoItens}, kColunas[i].rotulo, cab);
      x += larguras_[i];
    }
    d_.Moldura({ml_, y, w_, kAlturaCabecalhoItens}, borda_);
    const double topo = y;
    y += kAlturaCabecalhoItens;
    const EstiloLinha separador{0.1, Cor::Cinza(0.6), true};
    for (std::size_t k = primeiro; k < ultimo; ++k) {
      const auto& l = linhas_[k];
      x = ml_;
      for (std::size_t i = 0; i < kNumColunas; ++i) {
        // Cells are drawn with the 0.5 inset that their layout width already allowed for.
        d_.Texto({x + 0.5, y + 0.5, larguras_[i] - 1.0, l.altura - 1.0}, l.celulas[i]);
        x += larguras_[i];
      }
      y += l.altura;
      if (k + 1 < ultimo) d_.Linha(ml_, y, ml_ + w_, y, separador);
    }
    d_.Moldura({ml_, topo, w_, fim - topo}, borda_);
    x = ml_;
    // One rule between each pair of columns, kNumColunas − 1 in all.
    for (std::size_t i = 0; i + 1 < kNumColunas; ++i) {
      x += larguras_[i];
      d_.Linha(x, topo, x, fim, borda_);
    }
  }

  // "CÁLCULO DO ISSQN", below the items of the first sheet; the next free line.
  double ISSQN(double y) {
    // Four equal fields; missing values print as 0,00.
    y = Titulo(y, "CÁLCULO DO ISSQN");
    const auto& t = n_.totalISSQN;
    auto v = [](const std::string& s) { return Numero(s.empty() ? "0" : s, 2); };
    const auto D = Alinhamento::Direita;
    Linha(y, {{0.25, "INSCRIÇÃO MUNICIPAL", n_.emit.IM}, {0.25, "VALOR TOTAL DOS SERVIÇOS", v(t.vServ), D},
              {0.25, "BASE DE CÁLCULO DO ISSQN", v(t.vBC), D}, {0.25, "VALOR DO ISSQN", v(t.vISS), D}});
    return y + kAlturaCampo;
  }

  // The first sheet's block; `folhaContinua` names the sheet its text continues on (0: none).
  void DadosAdicionais(double y, std::size_t folhaContinua) {
    y = Titulo(y, "DADOS ADICIONAIS");
    const Retangulo complementar{ml_, y, LarguraComplementar(), alturaDados_};
    std::string rotulo = "INFORMAÇÕES COMPLEMENTARES";
    if (folhaContinua > 0) rotulo += " (CONTINUA NA FOLHA " + std::to_string(folhaContinua) + ")";
    d_.Moldura(complementar, borda_);
    d_.Texto({complementar.x + 0.7, y + 0.3, complementar.largura - 1.4, 2.4}, rotulo, UmaLinha(kTamanhoRotulo));
    const Retangulo texto{complementar.x + 0.7, y + 3, complementar.largura - 1.4, complementar.altura - 3.3};
    // Draws the whole text, laid out in MontaDadosAdicionais, when it fit; otherwise the fitting
    // piece is laid out here.
    if (!primeiroPreparado_.Vazio()) d_.Texto(texto, primeiroPreparado_);
    else d_.Texto(texto, primeiroDados_, EstiloDadosAdicionais());
    const Retangulo fisco{ml_ + complementar.largura, y, w_ - complementar.largura, alturaDados_};
    d_.Moldura(fisco, borda_);
    d_.Texto({fisco.x + 0.7, y + 0.3, fisco.largura - 1.4, 2.4}, "RESERVADO AO FISCO", UmaLinha(kTamanhoRotulo));
  }

  // A sheet of the additional data's continuation: the block takes the body below the header.
  void DadosAdicionaisContinuacao(double y, std::string_view trecho, std::size_t folhaContinua) {
    y = Titulo(y, "DADOS ADICIONAIS (CONTINUAÇÃO)");
    // The box runs from below the title down to the footer, the height AlturaCorpoContinuacao gave
    // the piece.
    const Retangulo caixa{ml_, y, w_, 297 - mb_ - kAlturaRodape - y};
    std::string rotulo = "INFORMAÇÕES COMPLEMENTARES (CONTINUAÇÃO)";
    if (folhaContinua > 0) rotulo += " (CONTINUA NA FOLHA " + std::to_string(folhaContinua) + ")";
    d_.Moldura(caixa, borda_);
    d_.Texto({caixa.x + 0.7, y + 0.3, caixa.largura - 1.4, 2.4}, rotulo, UmaLinha(kTamanhoRotulo));
    d_.Texto({caixa.x + 0.7, y + 3, caixa.largura - 1.4, caixa.altura - 3.3}, trecho, EstiloDadosAdicionais());
  }

  void Rodape() {
    const double y = 297 - mb_ - kAlturaRodape + 0.5;
    // Prints the first 19 characters of DataHoraLog(Agora()) on the left and the configured system
    // name on the right.
    d_.Texto({ml_, y, w_ / 2, 3}, "Impresso em " + DataHoraLog(Agora()).substr(0, 19), UmaLinha(6));
    d_.Texto({ml_ + w_ / 2, y, w_ / 2, 3}, c_.Sistema, UmaLinha(6, false, Alinhamento::Direita));
  }

  DocumentoPdf& d_;
  const TNFe& n_;
  const TConfiguracaoDANFe& c_;
  double ml_, mr_, mt_, mb_, w_;
  EstiloLinha borda_;
  std::optional<Imagem> logo_;
  std::string erroLogo_;
  std::array<double, kNumColunas> larguras_{};
  std::vector<ItemMontado> itens_;
  std::vector<LinhaItem> linhas_;
  // Half-open ranges into linhas_, one per item sheet.
  std::vector<std::pair<std::size_t, std::size_t>> paginas_;
  std::string textoDados_;                    // the additional information, as laid out
  double alturaDados_ = kAlturaDadosAdicionais;  // of the first sheet's block
  TextoMedido primeiroPreparado_;             // all of it, when the first sheet's block holds it
  // A view into textoDados_; empty when primeiroPreparado_ holds the whole text.
  std::string_view primeiroDados_;            // else what that block holds
  std::vector<std::string_view> continuacao_;  // what each continuation sheet holds
};

}  // namespace

// The logo error is set in the constructor and read after printing; it is empty when there is no
// logo or it loaded.
std::string DesenhaDanfeNFe(DocumentoPdf& d, const TNFe& nfe, const TConfiguracaoDANFe& config) {
  Danfe danfe(d, nfe, config);
  danfe.Imprime();
  return danfe.ErroLogo();
}

}  // namespace tolvik::danfe
