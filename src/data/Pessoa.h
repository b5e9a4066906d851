// Business records read from the host database (people, addresses, phones, e-mail addresses,
// operations, sales orders, natures of operation, stock lines, permissions) and the helpers that
// append to their arrays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/Equipamento.h"
#include "host/DataHora.h"
#include "host/Tipos.h"

namespace tolvik {

// Sub-record kept in TPessoa::Emitente. Its Identificador is a field of its own, apart from
// TPessoa::Identificador, and every member starts at zero.
struct TPesEmitente {
  std::int32_t Identificador = 0;
  std::int32_t Regime = 0;
  std::int32_t Inativo = 0;  // 1 only when ATIVO is 0
};

struct TPesCliente {
  std::int32_t Identificador = 0;
  std::int32_t Inativo = 0;
};

// Login and access times of a person acting as user. Both times start at DataHoraZero, so a time
// never set compares equal to that constant rather than being absent.
struct TPesUsuario {
  std::int32_t Identificador = 0;
  std::string Login;
  TDateTime PrimeiroAcesso = DataHoraZero;
  TDateTime UltimoAcesso = DataHoraZero;
};

struct TEstado {
  std::int32_t IdEstado = 0;
  std::string Estado;  // state abbreviation
  std::string UF;
};

struct TPais {
  std::int32_t IdPais = 0;
  std::string Pais;
};

// Holds its TEstado by value, so every municipality, and through it every TEndereco, carries its
// own copy of the state's id, abbreviation and UF.
struct TMunicipio {
  std::int32_t IdMunicipio = 0;
  std::string Municipio;
  TEstado Estado;
};

struct TEndereco {
  std::int32_t IdEndereco = 0;
  std::int32_t IdPessoa = 0;
  std::string Logradouro;
  std::string Numero;
  std::string Complemento;
  std::string Bairro;
  TMunicipio Municipio;
  TPais Pais;
};
using TEnderecos = std::vector<TEndereco>;

struct TPesFone {
  std::int32_t IdPesFone = 0;
  std::int32_t IdPessoa = 0;
  std::string Numero;         // normalised (FoneNumeroTratado)
  std::string NumeroOrigem;   // as stored
  std::string NumeroMascara;  // display form of Numero
  std::string Descricao;
};
using TPesFones = std::vector<TPesFone>;

struct TPesEmail {
  std::int32_t IdPesEmail = 0;
  std::int32_t IdPessoa = 0;
  std::string Endereco;
  std::string Descricao;
};
using TPesEmails = std::vector<TPesEmail>;

// Aggregate of a person and its roles. Every member is a value, so copying a TPessoa also copies
// its address, phone and e-mail vectors. Defaults leave Identificador at 0 and every vector empty.
struct TPessoa {
  std::int32_t Identificador = 0;
  std::string Nome;
  std::string Fantasia;
  std::string CNPJCPF;
  std::string IE;
  std::int32_t ProdutorRural = 0;
  TEnderecos Enderecos;
  TPesFones Telefones;
  TPesEmails Emails;
  TPesEmitente Emitente;
  TPesCliente Cliente;
  TPesUsuario Usuario;
};

struct TPedVenda {
  std::int32_t IdPedido = 0;
  std::int32_t IdOperacao = 0;
  std::int32_t Numero = 0;
  TDateTime Data = DataHoraZero;  // both hold DH_ABERTURA as read
  TDateTime Hora = DataHoraZero;
};

struct TEstNatureza {
  std::int32_t IdNatureza = 0;
  std::int16_t TpOperacao = 0;
  std::string Descricao;
  std::string DescrAdic;
  std::string CFOPD;
  std::string CFOPF;
  std::string CFOPE;
  std::int32_t IdNatDevol = 0;
  std::int32_t IdTaxaICMS = 0;
  std::string Observacao;
  bool Estoque = false;
  bool Financeiro = false;
  bool Ativa = false;
};

// Embeds its natureza, the three whole TPessoa Emitente, Pessoa and Usuario, the equipment and the
// sales order by value. Copying an operation therefore copies every nested vector of those people.
// The seven Vlr fields are doubles starting at 0.
struct TOperacao {
  std::int32_t IdOperacao = 0;
  std::int32_t Numero = 0;
  TDateTime Data = DataHoraZero;  // both hold DATAHORA as read
  TDateTime Hora = DataHoraZero;
  TEstNatureza Natureza;
  TPessoa Emitente;
  TPessoa Pessoa;
  TPessoa Usuario;
  TEquipamentoPC Equipamento;
  double VlrMercadorias = 0;
  double VlrServicos = 0;
  double VlrFrete = 0;
  double VlrSeguro = 0;
  double VlrOutros = 0;
  double VlrDescAcre = 0;
  double VlrOperacao = 0;
  TPedVenda PedidoVenda;
};

struct TTipProduto {
  std::int32_t Tipo = 0;
  std::string Descricao;
};

// Each stock line carries a full TPessoa as Emitente, so a TEstoque of n products holds n separate
// copies of the issuer, each with its own vectors.
struct TEstProduto {
  std::int32_t IdProduto = 0;
  TTipProduto Tipo;
  TPessoa Emitente;
  TDateTime DataHora = DataHoraZero;
  std::string Nome;
  std::string Un;
  double VlrCusto = 0;
  double VlrPreco = 0;
  double VlrCustoMedio = 0;
  double QtdEstoque = 0;
  double QtdDisponivel = 0;
  TDateTime Registro = DataHoraZero;
};
using TEstoque = std::vector<TEstProduto>;

// Holds Emitente and Usuario plus a whole TOperacao, which nests three more TPessoa, so one record
// carries five TPessoa copies in all.
struct TPermissaoVerif {
  std::int32_t IdPermVerif = 0;
  std::int32_t IdPermissao = 0;
  TPessoa Emitente;
  TPessoa Usuario;
  TEquipamentoPC Equipamento;
  TDateTime DataHora = DataHoraZero;
  TOperacao Operacao;
  std::int32_t IdOperItem = 0;
};

// Login is a TPessoa of its own beside Usuario and Emitente. With the three inside the nested
// TOperacao, one record carries six TPessoa copies.
struct TPermissaoConced {
  std::int32_t IdPermConced = 0;
  std::int32_t IdPermissao = 0;
  TPessoa Emitente;
  TPessoa Usuario;
  TDateTime DataHora = DataHoraZero;
  std::int32_t Adicionada = 0;
  TPessoa Login;
  TEquipamentoPC Equipamento;
  TOperacao Operacao;
  std::int32_t IdOperItem = 0;
};

// Appending helpers: one element with the given values at the end of the array.
void TEnderecosAdd(TEnderecos& FEnderecos, std::int32_t FIdEndereco, std::int32_t FIdPessoa,
                   const std::string& FLogradouro, const std::string& FNumero, const std::string& FComplemento,
                   const std::string& FBairro, const TMunicipio& FMunicipio, const TPais& FPais);

// NumeroOrigem = FNumero as given; Numero = FoneNumeroTratado(FNumero, FFoneTipo, FCodPais, FDDD);
// NumeroMascara = FoneNumeroMascara(Numero).
void TPesFonesAdd(TPesFones& FFones, std::int32_t FIdPesFone, std::int32_t FIdPessoa, const std::string& FNumero,
                  const std::string& FDescricao, TFoneTipo FFoneTipo, const std::string& FCodPais,
                  const std::string& FDDD);

void TPesEmailsAdd(TPesEmails& FEmails, std::int32_t FIdPesEmail, std::int32_t FIdPessoa,
                   const std::string& FEndereco, const std::string& FDescricao);

// Takes the product by const reference, but the array stores its own copy, so later changes to
// FProduto do not reach the appended line.
void TEstoqueAdd(TEstoque& FEstoque, const TEstProduto& FProduto);

}  // namespace tolvik
