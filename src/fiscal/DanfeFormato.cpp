/*
 * Converts the document's raw values into the forms a DANFE prints in pt-BR, working on digit
 * strings so that no value passes through floating point. Partes splits a decimal text into sign,
 * integer digits and fraction digits and rejects anything else. Formata rounds half up by carrying
 * through the digits, and Agrupa adds the thousands dots; Numero, NumeroVariavel and the cents
 * builder of DadosNFeContingencia all go through that pair. The other functions reshape documents,
 * dates, keys and note numbers by position and length, returning the text unchanged when it lacks
 * the expected shape, or map codes through small tables.
 */
#include "fiscal/DanfeFormato.h"

#include <algorithm>
#include <cstdint>

#include "host/TextoBasico.h"

namespace tolvik::danfe {

namespace {

// Decimal text to integer digits and fraction digits (no floating point: values print exactly).
bool Partes(std::string_view v, bool& negativo, std::string& inteiro, std::string& fracao) {
  v = AparaVista(v);
  // Only a leading '-' counts as a sign; '+', a second '.', inner spaces or an exponent fail the
  // digit check below.
  negativo = !v.empty() && v[0] == '-';
  if (negativo) v.remove_prefix(1);
  const auto ponto = v.find('.');
  inteiro = std::string(v.substr(0, ponto));
  fracao = ponto == std::string_view::npos ? std::string() : std::string(v.substr(ponto + 1));
  if (inteiro.empty() && fracao.empty()) return false;
  for (char c : inteiro + fracao)
    if (c < '0' || c > '9') return false;
  // ".5" becomes integer "0" with fraction "5"; "5." keeps an empty fraction; "." or "-" alone has
  // already failed above.
  if (inteiro.empty()) inteiro = "0";
  return true;
}

std::string Agrupa(std::string inteiro) {
  // find_first_not_of gives npos for an all-zero text, and the min keeps its last digit: "000"
  // becomes "0", and "0012" becomes "12".
  inteiro.erase(0, std::min(inteiro.find_first_not_of('0'), inteiro.size() - 1));  // leading zeros
  std::string s;
  for (std::size_t i = 0; i < inteiro.size(); ++i) {
    // A dot goes before each digit that has a multiple of three digits after it: "1234567" gives
    // "1.234.567".
    if (i > 0 && (inteiro.size() - i) % 3 == 0) s.push_back('.');
    s.push_back(inteiro[i]);
  }
  return s;
}

// Rounds half up at `casas` decimals.
std::string Formata(bool negativo, std::string inteiro, std::string fracao, int casas) {
  if (static_cast<int>(fracao.size()) > casas) {
    // Only the first dropped digit decides: "1.2449" at 2 places gives "1,24", and "1.245" gives
    // "1,25".
    const bool sobe = fracao[casas] >= '5';
    fracao.resize(casas);
    if (sobe) {
      std::string todos = inteiro + fracao;
      // The carry runs through the integer and fraction digits together. For "9.995" at 2 places,
      // the fraction drops to "99", every digit of "999" turns to 0 and a 1 is prefixed, giving
      // "1000"; that splits into "10" and "00" and prints as "10,00".
      int i = static_cast<int>(todos.size()) - 1;
      while (i >= 0 && todos[i] == '9') todos[i--] = '0';
      if (i < 0) todos.insert(todos.begin(), '1');
      else ++todos[i];
      // The last `casas` digits are the fraction again, because fracao was cut to exactly `casas`
      // digits before the carry.
      inteiro = todos.substr(0, todos.size() - casas);
      fracao = todos.substr(todos.size() - casas);
    }
  }
  while (static_cast<int>(fracao.size()) < casas) fracao.push_back('0');
  std::string s = (negativo ? "-" : "") + Agrupa(inteiro);
  if (casas > 0) s += "," + fracao;
  return s;
}

}  // namespace

std::string Numero(std::string_view valor, int casas) {
  bool neg;
  std::string i, f;
  if (!Partes(valor, neg, i, f)) return {};
  return Formata(neg, i, f, casas);
}

std::string NumeroVariavel(std::string_view valor, int minimo) {
  bool neg;
  std::string i, f;
  if (!Partes(valor, neg, i, f)) return {};
  while (static_cast<int>(f.size()) > minimo && f.back() == '0') f.pop_back();
  // Trailing zeros are dropped down to `minimo`, then the places are capped at 10 and Formata
  // rounds anything longer: "2.5000" with minimo 2 gives "2,50", and "3.000" with minimo 0 gives
  // "3".
  const int casas = std::min<int>(10, std::max<int>(minimo, static_cast<int>(f.size())));
  return Formata(neg, i, f, casas);
}

// A 14-digit text is shaped as a CNPJ and an 11-digit one as a CPF; anything else comes back as
// AparaVista returned it.
std::string CnpjCpf(std::string_view doc) {
  const std::string d(AparaVista(doc));
  if (d.size() == 14 && SoDigitos(d) == d)
    return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) + "-" + d.substr(12);
  if (d.size() == 11 && SoDigitos(d) == d)
    return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9);
  return d;
}

std::string Cep(std::string_view cep) {
  const std::string d(AparaVista(cep));
  return d.size() == 8 ? d.substr(0, 5) + "-" + d.substr(5) : d;
}

// 10 characters are split 2, 4 and 4, and 11 characters 2, 5 and 4, without a digit check.
std::string Telefone(std::string_view fone) {
  const std::string d(AparaVista(fone));
  if (d.size() == 10) return "(" + d.substr(0, 2) + ") " + d.substr(2, 4) + "-" + d.substr(6);
  if (d.size() == 11) return "(" + d.substr(0, 2) + ") " + d.substr(2, 5) + "-" + d.substr(7);
  return d;
}

// Needs '-' at positions 4 and 7; any other text is printed as it came. The time and offset are
// ignored.
std::string Data(std::string_view dh) {
  if (dh.size() < 10 || dh[4] != '-' || dh[7] != '-') return std::string(dh);
  return std::string(dh.substr(8, 2)) + "/" + std::string(dh.substr(5, 2)) + "/" + std::string(dh.substr(0, 4));
}

// Needs a 'T' at position 10 and at least 19 characters; the offset after the seconds is dropped,
// and a bare date gives empty.
std::string Hora(std::string_view dh) {
  if (dh.size() < 19 || dh[10] != 'T') return {};
  return std::string(dh.substr(11, 8));
}

std::string DataHora(std::string_view dh) {
  const std::string h = Hora(dh);
  return h.empty() ? Data(dh) : Data(dh) + " " + h;
}

// A space goes before every fourth character, so the 44 digits of a key become 11 groups.
std::string ChaveAgrupada(std::string_view chave) {
  std::string s;
  for (std::size_t i = 0; i < chave.size(); ++i) {
    if (i > 0 && i % 4 == 0) s.push_back(' ');
    s.push_back(chave[i]);
  }
  return s;
}

std::string NumeroNota(std::string_view nNF) {
  std::string d(AparaVista(nNF));
  // A number longer than 9 or not made only of digits is printed as given; otherwise it is
  // zero-padded to 9 and split 3.3.3.
  if (d.size() > 9 || SoDigitos(d) != d) return d;
  d.insert(0, 9 - d.size(), '0');
  return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6);
}

std::string Serie(std::string_view serie) {
  std::string d(AparaVista(serie));
  if (d.size() < 3) d.insert(0, 3 - d.size(), '0');
  return d;
}

// Unknown codes are printed as the code itself. The input is compared as given, while
// FormaEmissaoContingencia passes it through AparaVista first.
std::string FormaPagamento(std::string_view t) {
  static constexpr std::pair<std::string_view, std::string_view> kFormas[] = {
      {"01", "Dinheiro"}, {"02", "Cheque"}, {"03", "Cartão de Crédito"}, {"04", "Cartão de Débito"},
      {"05", "Crédito Loja"}, {"10", "Vale Alimentação"}, {"11", "Vale Refeição"}, {"12", "Vale Presente"},
      {"13", "Vale Combustível"}, {"15", "Boleto Bancário"}, {"16", "Depósito Bancário"},
      {"17", "Pagamento Instantâneo (PIX)"}, {"18", "Transferência bancária, Carteira Digital"},
      {"19", "Programa de fidelidade, Cashback, Crédito Virtual"}, {"90", "Sem pagamento"}, {"99", "Outros"}};
  for (const auto& [codigo, nome] : kFormas)
    if (codigo == t) return std::string(nome);
  return std::string(t);
}

std::string ModalidadeFrete(std::string_view m) {
  static constexpr std::pair<std::string_view, std::string_view> kModos[] = {
      {"0", "0-Por conta do Rem"}, {"1", "1-Por conta do Dest"}, {"2", "2-Por conta de Terceiros"},
      {"3", "3-Próprio por conta do Rem"}, {"4", "4-Próprio por conta do Dest"}, {"9", "9-Sem Transporte"}};
  for (const auto& [codigo, nome] : kModos)
    if (codigo == m) return std::string(nome);
  return std::string(m);
}

std::string FormaEmissaoContingencia(std::string_view t) {
  static constexpr std::pair<std::string_view, std::string_view> kFormas[] = {
      {"2", "FS-IA"}, {"3", "SCAN"}, {"4", "EPEC"}, {"5", "FS-DA"},
      {"6", "SVC-AN"}, {"7", "SVC-RS"}, {"8", "SVC-SP"}, {"9", "offline"}};
  for (const auto& [codigo, nome] : kFormas)
    if (codigo == AparaVista(t)) return std::string(nome);
  return {};
}

std::string DadosNFeContingencia(std::string_view cUF, std::string_view tpEmis, std::string_view cnpjCpf,
                                 std::string_view vNF, std::string_view vICMS, std::string_view vST,
                                 std::string_view dhEmi) {
  // Left-pads a digit-only text to exactly n digits; empty text, non-digits or more than n digits
  // give empty.
  auto digitos = [](std::string_view s, std::size_t n) -> std::string {
    std::string d(AparaVista(s));
    if (d.empty() || d.size() > n || SoDigitos(d) != d) return {};
    return std::string(n - d.size(), '0') + d;
  };
  // A value in cents; empty when it is not a non-negative number.
  auto centavos = [&](std::string_view v, std::size_t n) -> std::string {
    bool neg;
    std::string i, f;
    if (!Partes(v, neg, i, f) || neg) return {};
    // Only the digits of Formata's output are kept, so the separators vanish and what remains is
    // cents: "1234.5" gives "1.234,50", then "123450"; "0" gives "000", which is reduced to "0"
    // and padded to 14 zeros.
    const std::string s = Formata(false, i, f, 2);
    std::string d;
    for (char c : s)
      if (c >= '0' && c <= '9') d.push_back(c);
    d.erase(0, std::min(d.find_first_not_of('0'), d.size()));
    return digitos(d.empty() ? "0" : d, n);
  };
  // Both sides have 14 digits, so comparing the texts compares the numbers. An empty value counts
  // as 0, and an invalid one gives an empty text that never compares greater, so it counts as not
  // highlighted ("2").
  auto destacado = [&](std::string_view v) { return centavos(v.empty() ? "0" : v, 14) > std::string(14, '0') ? "1" : "2"; };
  const std::string uf = digitos(cUF, 2), forma = digitos(tpEmis, 1), doc = digitos(cnpjCpf, 14),
                    valor = centavos(vNF, 14);
  // Any part that is missing, malformed or too long empties the whole result; the day is
  // characters 8 and 9 of dhEmi.
  if (uf.empty() || forma.empty() || doc.empty() || valor.empty() || dhEmi.size() < 10) return {};
  const std::string dia = digitos(dhEmi.substr(8, 2), 2);
  if (dia.empty()) return {};
  // 2 + 1 + 14 + 14 + 1 + 1 + 2 = 35 digits; the check digit below makes 36.
  const std::string base = uf + forma + doc + valor + destacado(vICMS) + destacado(vST) + dia;
  // Modulo 11 with weights 2 to 9 from the rightmost digit, restarting at 2 after 9. A remainder
  // of 0 or 1 gives 0, and any other remainder r gives 11 − r: remainder 3 gives 8.
  int soma = 0, peso = 2;
  for (auto c = base.rbegin(); c != base.rend(); ++c) {
    soma += (*c - '0') * peso;
    peso = peso == 9 ? 2 : peso + 1;
  }
  const int resto = soma % 11;
  return base + static_cast<char>('0' + (resto < 2 ? 0 : 11 - resto));
}

}  // namespace tolvik::danfe
