// Shared enumerations of the host units (phone classifications, tag forcing of the fiscal
// component). Each enumeration has one table of name, ordinal and description; every
// conversion below is derived from it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tolvik {

template <typename E>
struct ItemEnumerado {
  E valor;
  std::string_view nome;       // the member's name, as stored in the database where names are stored
  std::string_view descricao;  // readable text
};

// Specialised per enumeration with `static constexpr std::span<const ItemEnumerado<E>> itens()`,
// the members in ordinal order.
template <typename E>
struct TabelaEnumerado;

// Phone type; the ordinal is the TIPOF code of PESSOA_FONES.
enum TFoneTipo : int {
  fontipFixo = 0,
  fontipCelular = 1,
  fontip0800 = 2,
  fontipWhatsapp = 3,
  fontipOutro = 4,
};

// Phone function; the FUNCAO column of PESSOA_FONES holds the ordinal in three digits.
enum TFoneFuncao : int {
  fonfunNenhum = 0,
  fonfunSMS,
  fonfunWhatsapp,
  fonfunWhatsappSuporte,
  fonfunWhatsappSuporteContador,
  fonfunWhatsappSuporteResumoDiarioQtdMinEstoque,
  fonfunWhatsappSuporteResumoDiarioPedidosVenda,
  fonfunWhatsappSuporteMovimentacaoEstoqueDia,
  fonfunWhatsappSuportePermissaoVerificada,
  fonfunWhatsappSuportePermissaoConcedida,
  fonfunWhatsappSuporteOperacaoLimiteDesconto,
  fonfunWhatsappSuportePedidoVendaLimiteDesconto,
};

// When the fiscal component forces the generation of optional tags (setting values 0 to 3).
enum TForcarGeracaoTag : int {
  fgtNunca = 0,
  fgtSempre = 1,
  fgtSomenteProducao = 2,
  fgtSomenteHomologacao = 3,
};

namespace detalhe {
inline constexpr ItemEnumerado<TFoneTipo> kFoneTipo[] = {
    {fontipFixo, "fontipFixo", "Fixo"},
    {fontipCelular, "fontipCelular", "Celular"},
    {fontip0800, "fontip0800", "0800"},
    {fontipWhatsapp, "fontipWhatsapp", "WhatsApp"},
    {fontipOutro, "fontipOutro", "Outro"},
};

inline constexpr ItemEnumerado<TFoneFuncao> kFoneFuncao[] = {
    {fonfunNenhum, "fonfunNenhum", "Nenhuma"},
    {fonfunSMS, "fonfunSMS", "SMS"},
    {fonfunWhatsapp, "fonfunWhatsapp", "WhatsApp"},
    {fonfunWhatsappSuporte, "fonfunWhatsappSuporte", "WhatsApp do suporte"},
    {fonfunWhatsappSuporteContador, "fonfunWhatsappSuporteContador", "WhatsApp do suporte: contador"},
    {fonfunWhatsappSuporteResumoDiarioQtdMinEstoque, "fonfunWhatsappSuporteResumoDiarioQtdMinEstoque",
     "WhatsApp do suporte: resumo diário de estoque mínimo"},
    {fonfunWhatsappSuporteResumoDiarioPedidosVenda, "fonfunWhatsappSuporteResumoDiarioPedidosVenda",
     "WhatsApp do suporte: resumo diário de pedidos de venda"},
    {fonfunWhatsappSuporteMovimentacaoEstoqueDia, "fonfunWhatsappSuporteMovimentacaoEstoqueDia",
     "WhatsApp do suporte: movimentação de estoque do dia"},
    {fonfunWhatsappSuportePermissaoVerificada, "fonfunWhatsappSuportePermissaoVerificada",
     "WhatsApp do suporte: permissão verificada"},
    {fonfunWhatsappSuportePermissaoConcedida, "fonfunWhatsappSuportePermissaoConcedida",
     "WhatsApp do suporte: permissão concedida"},
    {fonfunWhatsappSuporteOperacaoLimiteDesconto, "fonfunWhatsappSuporteOperacaoLimiteDesconto",
     "WhatsApp do suporte: operação acima do limite de desconto"},
    {fonfunWhatsappSuportePedidoVendaLimiteDesconto, "fonfunWhatsappSuportePedidoVendaLimiteDesconto",
     "WhatsApp do suporte: pedido de venda acima do limite de desconto"},
};

inline constexpr ItemEnumerado<TForcarGeracaoTag> kForcarGeracaoTag[] = {
    {fgtNunca, "fgtNunca", "Nunca"},
    {fgtSempre, "fgtSempre", "Sempre"},
    {fgtSomenteProducao, "fgtSomenteProducao", "Somente em produção"},
    {fgtSomenteHomologacao, "fgtSomenteHomologacao", "Somente em homologação"},
};
}  // namespace detalhe

template <>
struct TabelaEnumerado<TFoneTipo> {
  static constexpr std::span<const ItemEnumerado<TFoneTipo>> itens() { return detalhe::kFoneTipo; }
};
template <>
struct TabelaEnumerado<TFoneFuncao> {
  static constexpr std::span<const ItemEnumerado<TFoneFuncao>> itens() { return detalhe::kFoneFuncao; }
};
template <>
struct TabelaEnumerado<TForcarGeracaoTag> {
  static constexpr std::span<const ItemEnumerado<TForcarGeracaoTag>> itens() {
    return detalhe::kForcarGeracaoTag;
  }
};

// Conversions derived from the tables.
template <typename E>
constexpr int OrdinalDe(E v) {
  return static_cast<int>(v);
}

template <typename E>
constexpr std::optional<E> EnumeradoDeOrdinal(long long ordinal) {
  for (const auto& i : TabelaEnumerado<E>::itens())
    if (static_cast<long long>(i.valor) == ordinal) return i.valor;
  return std::nullopt;
}

template <typename E>
constexpr std::optional<E> EnumeradoDeNome(std::string_view nome) {
  for (const auto& i : TabelaEnumerado<E>::itens())
    if (i.nome == nome) return i.valor;
  return std::nullopt;
}

// Name and description of a member; empty for a value outside the table.
template <typename E>
constexpr std::string_view NomeDe(E v) {
  for (const auto& i : TabelaEnumerado<E>::itens())
    if (i.valor == v) return i.nome;
  return {};
}

template <typename E>
constexpr std::string_view DescricaoDe(E v) {
  for (const auto& i : TabelaEnumerado<E>::itens())
    if (i.valor == v) return i.descricao;
  return {};
}

// A set of members of an enumeration with ordinals 0 to 63 (TFoneTipoOptions, TFoneFuncaoOptions).
template <typename E>
class TConjunto {
 public:
  constexpr TConjunto() = default;
  constexpr TConjunto(std::initializer_list<E> membros) {
    for (E m : membros) Inclui(m);
  }

  constexpr void Inclui(E m) {
    if (Valido(m)) bits_ |= Bit(m);
  }
  constexpr void Exclui(E m) {
    if (Valido(m)) bits_ &= ~Bit(m);
  }
  constexpr bool Contem(E m) const { return Valido(m) && (bits_ & Bit(m)) != 0; }
  constexpr bool Vazio() const { return bits_ == 0; }

  // Members in the table's order.
  std::vector<E> Membros() const {
    std::vector<E> r;
    for (const auto& i : TabelaEnumerado<E>::itens())
      if (Contem(i.valor)) r.push_back(i.valor);
    return r;
  }

  constexpr bool operator==(const TConjunto&) const = default;

 private:
  static constexpr bool Valido(E m) { return OrdinalDe(m) >= 0 && OrdinalDe(m) < 64; }
  static constexpr std::uint64_t Bit(E m) { return std::uint64_t{1} << OrdinalDe(m); }
  std::uint64_t bits_ = 0;
};

using TFoneTipoOptions = TConjunto<TFoneTipo>;
using TFoneFuncaoOptions = TConjunto<TFoneFuncao>;

}  // namespace tolvik
