// Text forms of the DANFE: the document's raw values (dot decimals, ISO dates, bare digits)
// as printed in pt-BR.
#pragma once

#include <string>
#include <string_view>

namespace tolvik::danfe {

// "1234.5" -> "1.234,50" with `casas` decimals; empty for an empty or non-numeric text.
std::string Numero(std::string_view valor, int casas);
// Quantities and unit values: at least `minimo` decimals, up to the document's own (max 10).
std::string NumeroVariavel(std::string_view valor, int minimo);
// CNPJ "11.222.333/0001-81", CPF "123.456.789-09"; other texts as they are.
std::string CnpjCpf(std::string_view doc);
std::string Cep(std::string_view cep);          // "74610-010"
std::string Telefone(std::string_view fone);    // "(62) 3222-1100"
std::string Data(std::string_view dataHora);    // "2026-12-10T09:15:30-03:00" -> "10/12/2026"
std::string Hora(std::string_view dataHora);    // -> "09:15:30"
std::string DataHora(std::string_view dataHora);
std::string ChaveAgrupada(std::string_view chave);  // groups of 4 digits
std::string NumeroNota(std::string_view nNF);       // "12345" -> "000.012.345"
std::string Serie(std::string_view serie);          // "1" -> "001"
std::string FormaPagamento(std::string_view tPag);
std::string ModalidadeFrete(std::string_view modFrete);

// Name of a contingency emission form (tpEmis "2" to "9": "FS-IA", "SCAN", "EPEC", "FS-DA", ...);
// empty for the normal form "1" and for unknown codes.
std::string FormaEmissaoContingencia(std::string_view tpEmis);
// The 36 digits of "DADOS DA NF-e", the second barcode of a DANFE printed on security paper
// (FS-IA, FS-DA): cUF, tpEmis, CNPJ/CPF (14), vNF in cents (14), own ICMS highlighted (1) or not
// (2), ICMS ST highlighted (1) or not (2), day of issue, modulo-11 check digit. Empty when a part
// is missing or does not fit.
std::string DadosNFeContingencia(std::string_view cUF, std::string_view tpEmis, std::string_view cnpjCpf,
                                 std::string_view vNF, std::string_view vICMS, std::string_view vST,
                                 std::string_view dhEmi);

}  // namespace tolvik::danfe
