// The one mechanism for enumerations: each has one table of rows {value, name, description},
// and every conversion (ordinal, stored name, readable text, sets) is derived from it.
//
// An enumeration declares its table beside it with one function found by argument-dependent lookup:
//   inline constexpr ItemEnumerado<TCor> kCores[] = {{corAzul, "corAzul", "Azul"}, ...};
//   constexpr std::span<const ItemEnumerado<TCor>> TabelaDe(TCor) { return kCores; }
// (a specialisation of TabelaEnumerado<E> with `itens()` works too). Rows in ordinal order make
// the lookups by value direct; OrdinaisEmOrdem<E>() checks that at compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/TextoBasico.h"

namespace tolvik {

template <typename E>
struct ItemEnumerado {
  E valor;
  std::string_view nome;       // the member's name, as stored in the database where names are stored
  std::string_view descricao;  // readable text
};

// The table of E: `static constexpr std::span<const ItemEnumerado<E>> itens()`.
template <typename E>
struct TabelaEnumerado {
  static constexpr std::span<const ItemEnumerado<E>> itens() { return TabelaDe(E{}); }
};

template <typename E>
constexpr int OrdinalDe(E v) {
  return static_cast<int>(v);
}

// True when row i holds the member of ordinal i, for every row.
template <typename E>
constexpr bool OrdinaisEmOrdem() {
  const auto t = TabelaEnumerado<E>::itens();
  for (std::size_t i = 0; i < t.size(); ++i)
    if (static_cast<long long>(t[i].valor) != static_cast<long long>(i)) return false;
  return true;
}

// The row of a value; nullptr for a value outside the table.
template <typename E>
constexpr const ItemEnumerado<E>* ItemDe(E v) {
  const auto t = TabelaEnumerado<E>::itens();
  const auto o = static_cast<long long>(v);
  if (o >= 0 && o < static_cast<long long>(t.size()) && t[static_cast<std::size_t>(o)].valor == v)
    return &t[static_cast<std::size_t>(o)];
  for (const auto& i : t)
    if (i.valor == v) return &i;
  return nullptr;
}

template <typename E>
constexpr bool EnumeradoValido(E v) {
  return ItemDe(v) != nullptr;
}

template <typename E>
constexpr std::optional<E> EnumeradoDeOrdinal(long long ordinal) {
  for (const auto& i : TabelaEnumerado<E>::itens())
    if (static_cast<long long>(i.valor) == ordinal) return i.valor;
  return std::nullopt;
}

// The member of a stored name; exact, or ignoring the case of ASCII letters.
template <typename E>
constexpr std::optional<E> EnumeradoDeNome(std::string_view nome, bool FSemCaixa = false) {
  for (const auto& i : TabelaEnumerado<E>::itens())
    if (FSemCaixa ? IguaisSemCaixa(i.nome, nome) : i.nome == nome) return i.valor;
  return std::nullopt;
}

// Name and description of a member; empty for a value outside the table.
template <typename E>
constexpr std::string_view NomeDe(E v) {
  const auto* i = ItemDe(v);
  return i ? i->nome : std::string_view{};
}

template <typename E>
constexpr std::string_view DescricaoDe(E v) {
  const auto* i = ItemDe(v);
  return i ? i->descricao : std::string_view{};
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

}  // namespace tolvik
