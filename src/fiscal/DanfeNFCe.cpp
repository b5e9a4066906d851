// The DANFC-e of an NFC-e (model 65): one page of an 80 mm roll, as long as the document.
#include <optional>

#include "fiscal/Danfe.h"
#include "fiscal/DanfeFormato.h"
#include "fiscal/DanfeInterno.h"

namespace tolvik::danfe {

using namespace render;

namespace {

// The roll is 80 wide with 3 of margin on each side, leaving 74 for text; the QR code is a 36
// square centred in that width.
constexpr double kMargem = 3.0;
constexpr double kLargura = 80.0 - 2 * kMargem;
constexpr double kLadoQr = 36.0;

// Lays the roll out top to bottom; without a document it only measures (first pass: the height).
class Cupom {
 public:
  // With d null, every step only measures and moves y_; with a document it also draws. The
  // references to the document, settings and logo must outlive the object.
  Cupom(DocumentoPdf* d, const Medidor& m, const TNFe& n, const TConfiguracaoDANFe& c, const std::optional<Imagem>& logo)
      : d_(d), m_(m), n_(n), c_(c), logo_(logo) {}

  // Both passes run the same steps in the same order and advance y_ identically, so the height
  // measured without a document is the height the page gets. Returns the last y plus the bottom
  // margin.
  double Desenha() {
    y_ = kMargem;
    const auto& e = n_.emit;
    const auto& ee = e.enderEmit;
    if (logo_) {
      // The logo box is 14 tall, and y_ advances 15 in both passes.
      if (d_) d_->Desenha(*logo_, {kMargem, y_, kLargura, 14});
      y_ += 15;
    }
    Texto(c_.ImprimeNomeFantasia && !e.xFant.empty() ? e.xFant : e.xNome, Estilo(8, true, Alinhamento::Centro));
    Texto("CNPJ: " + CnpjCpf(e.CNPJ) + "  IE: " + e.IE, Estilo(6.5, false, Alinhamento::Centro));
    Texto(ee.xLgr + ", " + ee.nro + (ee.xCpl.empty() ? "" : " - " + ee.xCpl) + ", " + ee.xBairro + ", " + ee.xMun +
              " - " + ee.UF,
          Estilo(6.5, false, Alinhamento::Centro));
    Separador();
    Texto("Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica", Estilo(7, true, Alinhamento::Centro));
    if (n_.Homologacao()) Texto("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL", Estilo(7, true, Alinhamento::Centro));
    if (n_.cancelamento.Cancelada) Texto("NFC-e CANCELADA", Estilo(10, true, Alinhamento::Centro));
    Separador();

    // Items: code and description, then quantity x unit value = total.
    Colunas("Código  Descrição", "Qtde  Un  Vl Unit  Vl Total", 6, true);
    for (const auto& it : n_.det) {
      Texto(it.cProd + "  " + it.xProd, Estilo(6.5));
      Colunas("", NumeroVariavel(it.qCom, 0) + " " + it.uCom + " x " + NumeroVariavel(it.vUnCom, 2) + " = " +
                      Numero(it.vProd, 2), 6.5, false);
    }
    Separador();
    Colunas("Qtde. total de itens", std::to_string(n_.det.size()), 7, false);
    Colunas("Valor total R$", Numero(n_.total.vProd, 2), 7, false);
    // Discount and additions appear only when they format to something other than "0,00".
    if (!n_.total.vDesc.empty() && Numero(n_.total.vDesc, 2) != "0,00")
      Colunas("Desconto R$", Numero(n_.total.vDesc, 2), 7, false);
    if (!n_.total.vOutro.empty() && Numero(n_.total.vOutro, 2) != "0,00")
      Colunas("Acréscimos R$", Numero(n_.total.vOutro, 2), 7, false);
    Colunas("Valor a Pagar R$", Numero(n_.total.vNF, 2), 8, true);
    Colunas("FORMA PAGAMENTO", "VALOR PAGO R$", 6.5, true);
    for (const auto& p : n_.pag) Colunas(FormaPagamento(p.tPag), Numero(p.vPag, 2), 7, false);
    // Change is shown whenever the document carries vTroco, zero included.
    if (!n_.vTroco.empty()) Colunas("Troco R$", Numero(n_.vTroco, 2), 7, false);
    Separador();

    Texto("Consulte pela Chave de Acesso em", Estilo(7, true, Alinhamento::Centro));
    Texto(n_.urlChave, Estilo(6.5, false, Alinhamento::Centro));
    Texto(ChaveAgrupada(n_.Chave), Estilo(7, false, Alinhamento::Centro));
    Separador();
    const auto& d = n_.dest;
    // A consumer counts as identified only when present with a CNPJ, CPF or foreign id; CNPJ wins
    // over CPF, and CPF over the foreign id.
    if (!d.Presente || (d.CNPJ.empty() && d.CPF.empty() && d.idEstrangeiro.empty())) {
      Texto("CONSUMIDOR NÃO IDENTIFICADO", Estilo(7, true, Alinhamento::Centro));
    } else {
      const std::string doc = !d.CNPJ.empty() ? "CNPJ: " + CnpjCpf(d.CNPJ)
                              : !d.CPF.empty() ? "CPF: " + CnpjCpf(d.CPF)
                                               : "Id. Estrangeiro: " + d.idEstrangeiro;
      Texto("CONSUMIDOR - " + doc + (d.xNome.empty() ? "" : " - " + d.xNome), Estilo(7, true, Alinhamento::Centro));
    }
    Separador();
    Texto("NFC-e nº " + NumeroNota(n_.ide.nNF) + " Série " + Serie(n_.ide.serie) + " " + DataHora(n_.ide.dhEmi),
          Estilo(7, true, Alinhamento::Centro));
    // Without an authorization protocol, the NFC-e is printed as pending contingency.
    if (n_.protNFe.Presente) {
      Texto("Protocolo de Autorização: " + n_.protNFe.nProt, Estilo(6.5, false, Alinhamento::Centro));
      Texto("Data de Autorização: " + DataHora(n_.protNFe.dhRecbto), Estilo(6.5, false, Alinhamento::Centro));
    } else {
      Texto("EMITIDA EM CONTINGÊNCIA - pendente de autorização", Estilo(6.5, true, Alinhamento::Centro));
    }
    y_ += 1;
    // x = 3 + (74 − 36) / 2 = 22. The space is reserved even when qrCode is empty, so both passes
    // stay equal.
    if (d_ && !n_.qrCode.empty()) d_->QrCode({kMargem + (kLargura - kLadoQr) / 2, y_, kLadoQr, kLadoQr}, n_.qrCode);
    y_ += kLadoQr + 1;
    if (!n_.total.vTotTrib.empty())
      Texto("Tributos Totais Incidentes (Lei Federal 12.741/2012): R$ " + Numero(n_.total.vTotTrib, 2),
            Estilo(6, false, Alinhamento::Centro));
    if (!n_.infAdic.infCpl.empty()) {
      Separador();
      Texto(n_.infAdic.infCpl, Estilo(6));
    }
    if (!c_.Sistema.empty()) Texto(c_.Sistema, Estilo(5.5, false, Alinhamento::Centro));
    return y_ + kMargem;
  }

 private:
  // Measured at the full width in both passes and drawn only when there is a document; 0.3
  // separates consecutive texts.
  void Texto(const std::string& t, const EstiloTexto& e) {
    const double altura = m_.Mede(t, e, kLargura).altura;
    if (d_) d_->Texto({kMargem, y_, kLargura, altura}, t, e);
    y_ += altura + 0.3;
  }
  // A label on the left and a value on the right of the same line.
  void Colunas(const std::string& esquerda, const std::string& direita, double tamanho, bool negrito) {
    // The right text is measured first, and the left one gets what remains less a 2 gap, never
    // under 10: a 20-wide value leaves 52 for the label. Both start at the margin, with the right
    // one spanning the full width aligned right; the taller of the two sets the row height.
    const EstiloTexto ed = Estilo(tamanho, negrito, Alinhamento::Direita);
    const Medida md = m_.Mede(direita, ed, kLargura);
    EstiloTexto ee = Estilo(tamanho, negrito);
    const double largEsq = std::max(10.0, kLargura - md.largura - 2);
    const double altura = std::max(md.altura, m_.Mede(esquerda, ee, largEsq).altura);
    if (d_) {
      d_->Texto({kMargem, y_, largEsq, altura}, esquerda, ee);
      d_->Texto({kMargem, y_, kLargura, altura}, direita, ed);
    }
    y_ += altura + 0.3;
  }
  void Separador() {
    // The rule sits 0.8 below y_, in the middle of the 1.6 the separator takes.
    if (d_) d_->Linha(kMargem, y_ + 0.8, kMargem + kLargura, y_ + 0.8, {0.15, kPreto, true});
    y_ += 1.6;
  }

  DocumentoPdf* d_;
  const Medidor& m_;
  const TNFe& n_;
  const TConfiguracaoDANFe& c_;
  const std::optional<Imagem>& logo_;
  double y_ = 0;
};

}  // namespace

// The logo is loaded once and shared by both passes; a load failure only leaves it out, and the
// reason is returned. The first pass, with no document, gives the height; the page is made at that
// height by TamanhoPagina::Bobina80; the second pass draws on it with the same Medidor, settings
// and logo.
std::string DesenhaDanfeNFCe(DocumentoPdf& d, const TNFe& nfe, const TConfiguracaoDANFe& config) {
  std::string erroLogo;
  std::optional<Imagem> logo;
  if (!config.Logo.empty()) logo = Imagem::DeArquivo(config.Logo, &erroLogo);
  const double altura = Cupom(nullptr, d.Medidas(), nfe, config, logo).Desenha();
  d.NovaPagina(TamanhoPagina::Bobina80(altura), {kMargem, kMargem, kMargem, kMargem});
  Cupom(&d, d.Medidas(), nfe, config, logo).Desenha();
  return erroLogo;
}

}  // namespace tolvik::danfe
