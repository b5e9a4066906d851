// Lookups of business records on qryAux. Each reads what it needs from the current row before
// calling a nested lookup, since the nested one reuses qryAux.
#include <algorithm>
#include <cctype>

#include "data/DataAux.h"
#include "data/Sql.h"
#include "host/Log.h"
#include "host/Texto.h"

namespace tolvik {

void TEnderecosAdd(TEnderecos& FEnderecos, std::int32_t FIdEndereco, std::int32_t FIdPessoa,
                   const std::string& FLogradouro, const std::string& FNumero, const std::string& FComplemento,
                   const std::string& FBairro, const TMunicipio& FMunicipio, const TPais& FPais) {
  FEnderecos.push_back(
      TEndereco{FIdEndereco, FIdPessoa, FLogradouro, FNumero, FComplemento, FBairro, FMunicipio, FPais});
}

// Keeps the number exactly as stored in NumeroOrigem. Numero is normalized by FoneNumeroTratado
// using the type and the default country and area codes, and the mask is built from that
// normalized number, not from the raw one.
void TPesFonesAdd(TPesFones& FFones, std::int32_t FIdPesFone, std::int32_t FIdPessoa, const std::string& FNumero,
                  const std::string& FDescricao, TFoneTipo FFoneTipo, const std::string& FCodPais,
                  const std::string& FDDD) {
  TPesFone f;
  f.IdPesFone = FIdPesFone;
  f.IdPessoa = FIdPessoa;
  f.NumeroOrigem = FNumero;
  f.Numero = FoneNumeroTratado(FNumero, FFoneTipo, FCodPais, FDDD);
  f.NumeroMascara = FoneNumeroMascara(f.Numero, FFoneTipo);
  f.Descricao = FDescricao;
  FFones.push_back(std::move(f));
}

void TPesEmailsAdd(TPesEmails& FEmails, std::int32_t FIdPesEmail, std::int32_t FIdPessoa,
                   const std::string& FEndereco, const std::string& FDescricao) {
  FEmails.push_back(TPesEmail{FIdPesEmail, FIdPessoa, FEndereco, FDescricao});
}

// Appends a copy of the product.
void TEstoqueAdd(TEstoque& FEstoque, const TEstProduto& FProduto) { FEstoque.push_back(FProduto); }

namespace {

// Lookups write no block of their own: only a failure is logged ("=Erro: ...;").
constexpr LogBlock::Opcoes kSemBloco{.erro = FormaErro::Igual, .fecha = false, .soErros = true};

// Narrows the 64-bit column value to 32 bits.
std::int32_t Int(const TDataSet& q, const char* campo) { return static_cast<std::int32_t>(q.AsInteger(campo)); }

// Formats an ID with SqlInt for splicing into SQL text.
std::string Id(std::int64_t v) { return SqlInt(v); }

}  // namespace

// --- People ----------------------------------------------------------------------------------

TPessoa TDataAux::PessoaFromId(int FID_PESSOA) {
  // Every scalar column is read before the first nested lookup, because EnderecosFromPessoa and
  // the later lookups run their own queries on qryAux and replace this row. Each nested lookup
  // issues at least one more query, so one person costs several round trips.
  LogBlock log("PessoaFromId", kSemBloco);
  return log.guard([&] {
    TPessoa p;
    if (!ConsultaAux("SELECT * FROM PESSOAS WHERE ID_PESSOA = " + Id(FID_PESSOA) + "; ") || qryAux.IsEmpty())
      return p;
    p.Identificador = Int(qryAux, "ID_PESSOA");
    p.Nome = qryAux.AsString("XNOME");
    p.Fantasia = qryAux.AsString("XFANT");
    p.CNPJCPF = qryAux.AsString("CNPJCPF");
    p.IE = qryAux.AsString("IE");
    p.ProdutorRural = Int(qryAux, "PRODUTORRURAL");
    p.Enderecos = EnderecosFromPessoa(p.Identificador);
    p.Telefones = FonesFromPessoa(p.Identificador);
    p.Emails = EmailsFromPessoa(p.Identificador);
    p.Emitente = PesEmitenteFromId(p.Identificador);
    p.Cliente = PesClienteFromId(p.Identificador);
    p.Usuario = PesUsuarioFromId(p.Identificador);
    return p;
  });
}

TPesEmitente TDataAux::PesEmitenteFromId(int FIdEmitente) {
  LogBlock log("PesEmitenteFromId", kSemBloco);
  return log.guard([&] {
    TPesEmitente e;
    if (!ConsultaAux("SELECT * FROM EMITENTES WHERE ID_PESSOA = " + Id(FIdEmitente) + "; ") || qryAux.IsEmpty())
      return e;
    e.Identificador = Int(qryAux, "ID_PESSOA");
    e.Regime = Int(qryAux, "REGIME");
    // Inativo is 1 only when ATIVO is present and equal to 0; a NULL ATIVO counts as active.
    // PesClienteFromId uses the same rule.
    e.Inativo = (!qryAux.IsNull("ATIVO") && qryAux.AsInteger("ATIVO") == 0) ? 1 : 0;
    return e;
  });
}

TPesCliente TDataAux::PesClienteFromId(int FIdCliente) {
  LogBlock log("PesClienteFromId", kSemBloco);
  return log.guard([&] {
    TPesCliente c;
    if (!ConsultaAux("SELECT * FROM CLIENTES WHERE ID_PESSOA = " + Id(FIdCliente) + "; ") || qryAux.IsEmpty())
      return c;
    c.Identificador = Int(qryAux, "ID_PESSOA");
    c.Inativo = (!qryAux.IsNull("ATIVO") && qryAux.AsInteger("ATIVO") == 0) ? 1 : 0;
    return c;
  });
}

TPesUsuario TDataAux::PesUsuarioFromId(int FID_USUARIO) {
  LogBlock log("PesUsuarioFromId", kSemBloco);
  return log.guard([&] {
    TPesUsuario u;
    if (!ConsultaAux("SELECT * FROM USUARIOS WHERE ID_PESSOA = " + Id(FID_USUARIO) + "; ") || qryAux.IsEmpty())
      return u;
    u.Identificador = Int(qryAux, "ID_PESSOA");
    u.Login = qryAux.AsString("LOGIN");
    // Both access times are read as they are, with no NULL check.
    u.PrimeiroAcesso = qryAux.AsDateTime("FIRST_ACCESS");
    u.UltimoAcesso = qryAux.AsDateTime("LAST_ACCESS");
    return u;
  });
}

// --- Addresses -------------------------------------------------------------------------------

TEnderecos TDataAux::EnderecosFromPessoa(int FIdPessoa) {
  // The address lives in columns of the PESSOAS row itself, so the result holds at most one
  // address, and its ID is 0. All columns are copied into locals before MunicipioFromCodigo,
  // which, like PaisFromCodigo, reuses qryAux.
  LogBlock log("EnderecosFromPessoa", kSemBloco);
  return log.guard([&] {
    TEnderecos r;
    if (!ConsultaAux("SELECT * FROM PESSOAS WHERE ID_PESSOA = " + Id(FIdPessoa) + "; ") || qryAux.IsEmpty())
      return r;
    const std::int32_t idPessoa = Int(qryAux, "ID_PESSOA");
    const std::string logradouro = qryAux.AsString("XLGR");
    const std::string numero = qryAux.AsString("NRO");
    const std::string complemento = qryAux.AsString("XCPL");
    const std::string bairro = qryAux.AsString("XBAIRRO");
    const std::int32_t cmun = Int(qryAux, "CMUN");
    const std::int32_t cpais = Int(qryAux, "CPAIS");
    // The municipality lookup in turn runs EstadoFromCodigo, so three queries follow the one on
    // PESSOAS.
    TMunicipio municipio = MunicipioFromCodigo(cmun);
    TPais pais = PaisFromCodigo(cpais);
    TEnderecosAdd(r, 0, idPessoa, logradouro, numero, complemento, bairro, municipio, pais);
    return r;
  });
}

TMunicipio TDataAux::MunicipioFromCodigo(int FIdMunicipio) {
  LogBlock log("MunicipioFromCodigo", kSemBloco);
  return log.guard([&] {
    TMunicipio m;
    if (!ConsultaAux("SELECT * FROM CIDADES WHERE CMUN = " + Id(FIdMunicipio) + "; ") || qryAux.IsEmpty()) return m;
    m.IdMunicipio = Int(qryAux, "CMUN");
    m.Municipio = qryAux.AsString("XMUN");
    // CUF is saved before EstadoFromCodigo replaces the CIDADES row in qryAux.
    const std::int32_t cuf = Int(qryAux, "CUF");
    m.Estado = EstadoFromCodigo(cuf);
    return m;
  });
}

// The state is read from the first CIDADES row with that CUF, since there is no separate state
// table here. Estado and UF both get the UF column.
TEstado TDataAux::EstadoFromCodigo(int FIdEstado) {
  LogBlock log("EstadoFromCodigo", kSemBloco);
  return log.guard([&] {
    TEstado e;
    if (!ConsultaAux("SELECT * FROM CIDADES WHERE CUF = " + Id(FIdEstado) + "; ") || qryAux.IsEmpty()) return e;
    e.IdEstado = Int(qryAux, "CUF");
    e.Estado = qryAux.AsString("UF");
    e.UF = qryAux.AsString("UF");
    return e;
  });
}

TPais TDataAux::PaisFromCodigo(int FIdPais) {
  LogBlock log("PaisFromCodigo", kSemBloco);
  return log.guard([&] {
    TPais p;
    if (!ConsultaAux("SELECT * FROM PAISES WHERE CPAIS = " + Id(FIdPais) + "; ") || qryAux.IsEmpty()) return p;
    p.IdPais = Int(qryAux, "CPAIS");
    p.Pais = qryAux.AsString("XPAIS");
    return p;
  });
}

// --- E-mail addresses and single values -----------------------------------------------------

TPesEmails TDataAux::EmailsFromPessoa(int FIdPessoa) {
  // This lookup has no IsEmpty check: an empty result just makes the loop run zero times, and
  // every row adds one e-mail in the order the query returns them.
  LogBlock log("EmailsFromPessoa", kSemBloco);
  return log.guard([&] {
    TPesEmails r;
    if (!ConsultaAux("SELECT * FROM PESSOA_EMAILS WHERE ID_PESSOA = " + Id(FIdPessoa) + "; ")) return r;
    for (qryAux.First(); !qryAux.Eof(); qryAux.Next())
      TPesEmailsAdd(r, Int(qryAux, "ID_PESEMAIL"), Int(qryAux, "ID_PESSOA"), qryAux.AsString("EMAIL"),
                    qryAux.AsString("REFERENCIA"));
    return r;
  });
}

namespace {
// First column of the first row of qryAux after a successful ConsultaAux.
std::string PrimeiroTexto(TDataAux& aux, const std::string& sql) {
  // Returns "" or 0 when the query fails or finds no row, so callers cannot tell "not found" apart
  // from a stored empty text or zero.
  if (!aux.ConsultaAux(sql) || aux.qryAux.IsEmpty()) return "";
  return aux.qryAux.Valor(0).AsString();
}
int PrimeiroInteiro(TDataAux& aux, const std::string& sql) {
  if (!aux.ConsultaAux(sql) || aux.qryAux.IsEmpty()) return 0;
  return static_cast<int>(aux.qryAux.Valor(0).AsInteger(0));
}
}  // namespace

std::string TDataAux::EmailFromPessoa(int FIdPessoa) {
  LogBlock log("EmailFromPessoa", kSemBloco);
  return log.guard(
      [&] { return PrimeiroTexto(*this, "SELECT EMAIL FROM PESSOA_EMAILS WHERE ID_PESSOA = " + Id(FIdPessoa) + "; "); });
}

std::string TDataAux::RazaoFromId(int FId) {
  LogBlock log("RazaoFromId", kSemBloco);
  return log.guard(
      [&] { return PrimeiroTexto(*this, "SELECT XNOME FROM PESSOAS WHERE ID_PESSOA = " + Id(FId) + "; "); });
}

std::string TDataAux::RazaoFromCNPJ(const std::string& FCNPJ) {
  LogBlock log("RazaoFromCNPJ", kSemBloco);
  return log.guard([&] {
    // Only the digits of the CNPJ are compared. IdPessoaFromCNPJCPF, below, passes its argument as
    // given, so a formatted value there matches only a row stored in the same format.
    return PrimeiroTexto(*this, "SELECT XNOME FROM PESSOAS WHERE CNPJCPF = " + QuotedStr(SoDigitos(FCNPJ)) + "; ");
  });
}

int TDataAux::IdPessoaFromCNPJCPF(const std::string& FCNPJCPF) {
  LogBlock log("IdPessoaFromCNPJCPF", kSemBloco);
  return log.guard([&] {
    return PrimeiroInteiro(*this, "SELECT ID_PESSOA FROM PESSOAS WHERE CNPJCPF = " + QuotedStr(FCNPJCPF) + "; ");
  });
}

namespace {
// A non-positive operation ID returns 0 without any query. The column name comes only from the
// constant strings the callers pass.
int ColunaDaOperacao(TDataAux& aux, const char* coluna, int FIdOperacao) {
  if (FIdOperacao <= 0) return 0;
  return PrimeiroInteiro(aux, std::string("SELECT ") + coluna + " FROM OPERACAO WHERE ID_OPERACAO = " +
                                  SqlInt(FIdOperacao) + "; ");
}
}  // namespace

int TDataAux::IdEmpresaFromOperacao(int FIdOperacao) {
  LogBlock log("IdEmpresaFromOperacao", kSemBloco);
  return log.guard([&] { return ColunaDaOperacao(*this, "ID_EMITENTE", FIdOperacao); });
}

int TDataAux::IdUsuarioFromOperacao(int FIdOperacao) {
  LogBlock log("IdUsuarioFromOperacao", kSemBloco);
  return log.guard([&] { return ColunaDaOperacao(*this, "ID_USUARIO", FIdOperacao); });
}

int TDataAux::IdVendedorFromOperacao(int FIdOperacao) {
  // The seller is the operation's user.
  LogBlock log("IdVendedorFromOperacao", kSemBloco);
  return log.guard([&] { return ColunaDaOperacao(*this, "ID_USUARIO", FIdOperacao); });
}

int TDataAux::IdPessoaFromOperacao(int FIdOperacao) {
  LogBlock log("IdPessoaFromOperacao", kSemBloco);
  return log.guard([&] { return ColunaDaOperacao(*this, "ID_PARTICIPANTE", FIdOperacao); });
}

TArquivo TDataAux::ArquivoFromNome(const std::string& FNomeArquivo) {
  LogBlock log("ArquivoFromNome", kSemBloco);
  return log.guard([&] {
    TArquivo a;
    if (!ConsultaAux("SELECT * FROM SISTEMA_ARQUIVOS WHERE ARQUIVO = " + QuotedStr(FNomeArquivo) + "; ") ||
        qryAux.IsEmpty())
      return a;
    a.Nome = qryAux.AsString("ARQUIVO");
    a.Caminho = qryAux.AsString("DIRETORIO");
    a.Versao = qryAux.AsString("VERSAO");
    // When DATAHORA is NULL, the current time is returned in its place.
    a.DataHora = qryAux.IsNull("DATAHORA") ? Agora() : qryAux.AsDateTime("DATAHORA");
    return a;
  });
}

std::string TDataAux::PesqFieldNameFromGridName(const std::string& FGridName, int FIdUsuario) {
  LogBlock log("PesqFieldNameFromGridName", kSemBloco);
  return log.guard([&] {
    // ExecutaAux is called with false, and the statement is then given its two parameters and
    // opened on qryAux. So the grid name goes in as a bound parameter, not as spliced text.
    ExecutaAux("SELECT * FROM USUARIO_PESQUISA WHERE GRID_NAME = :GRID_NAME AND ID_PESSOA = :ID_PESSOA; ", false);
    qryAux.ParamByName("ID_PESSOA", TVariant(FIdUsuario));
    qryAux.ParamByName("GRID_NAME", TVariant(FGridName));
    qryAux.Open();
    // Returns an empty string when the user has no saved search for that grid.
    return qryAux.IsEmpty() ? std::string() : qryAux.AsString("PESQ_FIELD");
  });
}

// --- Natures, sales orders and operations ---------------------------------------------------

TEstNatureza TDataAux::NaturezaFromId(int FIdNatureza) {
  // A non-positive ID or a missing row logs a line and returns a default-built nature.
  LogBlock log("NaturezaFromId", kSemBloco);
  return log.guard([&] {
    TEstNatureza n;
    AdicionaLog("-Identificador da natureza = " + Id(FIdNatureza) + ";");
    if (FIdNatureza <= 0) {
      AdicionaLog("-Identificador da natureza inválido;");
      return n;
    }
    if (!ConsultaAux("SELECT * FROM FISCAL_NATUREZAS WHERE ID_NATUREZA = " + Id(FIdNatureza) + "; ") ||
        qryAux.IsEmpty()) {
      AdicionaLog("-Natureza de operação não encontrada;");
      return n;
    }
    n.IdNatureza = Int(qryAux, "ID_NATUREZA");
    // TP_OPERACAO is narrowed to 16 bits. The three flags below count any non-zero value as true.
    n.TpOperacao = static_cast<std::int16_t>(qryAux.AsInteger("TP_OPERACAO"));
    n.Descricao = qryAux.AsString("DESCRICAO");
    n.DescrAdic = qryAux.AsString("DESCRICAO_COMPL");
    n.CFOPD = qryAux.AsString("CFOPD");
    n.CFOPF = qryAux.AsString("CFOPF");
    n.CFOPE = qryAux.AsString("CFOPE");
    n.IdNatDevol = Int(qryAux, "ID_NATUREZA_DEVOLUCAO");
    n.IdTaxaICMS = Int(qryAux, "ID_TAXAICMS");
    n.Observacao = qryAux.AsString("INFO_ADD");
    n.Estoque = qryAux.AsInteger("ESTOQUE") != 0;
    n.Financeiro = qryAux.AsInteger("FINANCEIRO") != 0;
    n.Ativa = qryAux.AsInteger("ATIVO") != 0;
    return n;
  });
}

TPedVenda TDataAux::PedVendaFromId(int FIdPedVenda, int FIdOperacao) {
  LogBlock log("PedVendaFromId", kSemBloco);
  return log.guard([&] {
    TPedVenda p;
    AdicionaLog("-Identificador do pedido de venda = " + Id(FIdPedVenda) + ";");
    AdicionaLog("-Identificador da operação = " + Id(FIdOperacao) + ";");
    // At least one of the two IDs must be positive. For example, (0, 0) logs and returns an empty
    // order without a query.
    if (FIdPedVenda <= 0 && FIdOperacao <= 0) {
      AdicionaLog("-Identificadores não podem ser igual à 0(Zero);");
      return p;
    }
    // The order ID is tried first. The operation ID is used only when the order ID is not positive
    // or matches no row. For example, (0, 42) skips the first query and searches PEDIDO_DE_VENDA
    // by ID_OPERACAO = 42.
    bool achou = FIdPedVenda > 0 &&
                 ConsultaAux("SELECT * FROM PEDIDO_DE_VENDA WHERE ID_PEDIDO = " + Id(FIdPedVenda) + "; ") &&
                 !qryAux.IsEmpty();
    if (!achou && FIdOperacao > 0)
      achou = ConsultaAux("SELECT * FROM PEDIDO_DE_VENDA WHERE ID_OPERACAO = " + Id(FIdOperacao) + "; ") &&
              !qryAux.IsEmpty();
    if (!achou) {
      AdicionaLog("-Pedido de venda não encontrado. Id. do pedido = " + Id(FIdPedVenda) +
                  ", Id. da operação = " + Id(FIdOperacao) + ";");
      return p;
    }
    p.IdPedido = Int(qryAux, "ID_PEDIDO");
    p.IdOperacao = Int(qryAux, "ID_OPERACAO");
    p.Numero = Int(qryAux, "NUMERO");
    p.Data = qryAux.AsDateTime("DH_ABERTURA");
    // Hora and Data hold the same date-time value from DH_ABERTURA.
    p.Hora = p.Data;
    return p;
  });
}

// Loads an operation with its nature, emitter, participant, user, computer, totals and sales
// order. Each of these is a further lookup on qryAux.
TOperacao TDataAux::OperacaoFromId(int FIdOperacao, int FIdPedVenda) {
  LogBlock log("OperacaoFromId", kSemBloco);
  return log.guard([&] {
    TOperacao o;
    AdicionaLog("-Identificador da operação = " + Id(FIdOperacao) + ";");
    AdicionaLog("-Identificador do pedido de venda = " + Id(FIdPedVenda) + ";");
    if (FIdOperacao <= 0) {
      AdicionaLog("-Identificador da operação não pode ser 0(Zero);");
      return o;
    }
    if (!ConsultaAux("SELECT * FROM OPERACAO WHERE ID_OPERACAO = " + Id(FIdOperacao) + "; ") || qryAux.IsEmpty()) {
      AdicionaLog("-Operação não encontrada. Id. da operação = " + Id(FIdOperacao) + ";");
      return o;
    }
    // The foreign keys are copied into locals before the nested lookups, which overwrite qryAux.
    // For the same reason, the totals query runs only after all of them.
    const std::int32_t idNatureza = Int(qryAux, "ID_NATUREZA");
    const std::int32_t idEmitente = Int(qryAux, "ID_EMITENTE");
    const std::int32_t idParticipante = Int(qryAux, "ID_PARTICIPANTE");
    const std::int32_t idUsuario = Int(qryAux, "ID_USUARIO");
    const std::int32_t idEquipamento = Int(qryAux, "ID_EQUIPAMENTO");
    o.IdOperacao = Int(qryAux, "ID_OPERACAO");
    o.Numero = Int(qryAux, "NUMERO");
    o.Data = qryAux.AsDateTime("DATAHORA");
    o.Hora = o.Data;

    o.Natureza = NaturezaFromId(idNatureza);
    o.Emitente = PessoaFromId(idEmitente);
    o.Pessoa = PessoaFromId(idParticipante);
    o.Usuario = PessoaFromId(idUsuario);
    o.Equipamento = EquipamentoPCFromId(idEquipamento);

    // The sales order is loaded only when an OPERACAO_TOTAL row exists. Without one, the values
    // and PedidoVenda keep their defaults.
    if (ConsultaAux("SELECT * FROM OPERACAO_TOTAL WHERE ID_OPERACAO = " + Id(FIdOperacao) + "; ") &&
        !qryAux.IsEmpty()) {
      o.VlrMercadorias = qryAux.AsFloat("V_MERCADORIA");
      o.VlrServicos = qryAux.AsFloat("V_SERVICO");
      o.VlrFrete = qryAux.AsFloat("V_FRETE");
      o.VlrSeguro = qryAux.AsFloat("V_SEGURO");
      o.VlrOutros = qryAux.AsFloat("V_OUTROS");
      o.VlrDescAcre = qryAux.AsFloat("V_DESCACRE");
      o.VlrOperacao = qryAux.AsFloat("V_OPERACAO");
      // This call runs last in the block because PedVendaFromId replaces the totals row in qryAux.
      o.PedidoVenda = PedVendaFromId(FIdPedVenda, FIdOperacao);
    }
    return o;
  });
}

// --- Permissions -----------------------------------------------------------------------------

TPermissaoVerif TDataAux::PermissaoVerificadaFromId(int FID_PERMVERIF) {
  LogBlock log("PermissaoVerificadaFromId", kSemBloco);
  return log.guard([&] {
    TPermissaoVerif p;
    // A non-positive ID returns a default-built record without a query.
    if (FID_PERMVERIF <= 0) return p;
    if (!ConsultaAux("SELECT * FROM USUARIO_PERMISSAO_VERIFICADA WHERE ID_PERMVERIF = " + Id(FID_PERMVERIF) +
                     "; ") ||
        qryAux.IsEmpty())
      return p;
    p.IdPermVerif = Int(qryAux, "ID_PERMVERIF");
    p.IdPermissao = Int(qryAux, "ID_PERMISSAO");
    p.DataHora = qryAux.AsDateTime("DATAHORA");
    p.IdOperItem = Int(qryAux, "ID_OPERITEM");
    const std::int32_t idUsuario = Int(qryAux, "ID_USUARIO");
    const std::int32_t idEquipamento = Int(qryAux, "ID_EQUIPAMENTO");
    const std::int32_t idOperacao = Int(qryAux, "ID_OPERACAO");
    // Person ID 1 is always loaded as Emitente, whatever the row holds. The operation is loaded
    // with order ID 0, so its sales order is found by the operation ID.
    p.Emitente = PessoaFromId(1);
    p.Usuario = PessoaFromId(idUsuario);
    p.Equipamento = EquipamentoPCFromId(idEquipamento);
    p.Operacao = OperacaoFromId(idOperacao, 0);
    return p;
  });
}

TPermissaoConced TDataAux::PermissaoConcedidaFromId(int FID_PERMCONCED) {
  LogBlock log("PermissaoConcedidaFromId", kSemBloco);
  return log.guard([&] {
    TPermissaoConced p;
    if (FID_PERMCONCED <= 0) return p;
    if (!ConsultaAux("SELECT * FROM USUARIO_PERMISSOES_CONCEDIDAS WHERE ID_PERMCONCED = " + Id(FID_PERMCONCED) +
                     "; ") ||
        qryAux.IsEmpty())
      return p;
    p.IdPermConced = Int(qryAux, "ID_PERMCONCED");
    p.IdPermissao = Int(qryAux, "ID_PERMISSAO");
    p.DataHora = qryAux.AsDateTime("DATAHORA");
    p.Adicionada = Int(qryAux, "ADICIONADA");
    p.IdOperItem = Int(qryAux, "ID_OPERITEM");
    const std::int32_t idPessoa = Int(qryAux, "ID_PESSOA");
    const std::int32_t idLogin = Int(qryAux, "ID_LOGIN");
    const std::int32_t idEquipamento = Int(qryAux, "ID_EQUIPAMENTO");
    const std::int32_t idOperacao = Int(qryAux, "ID_OPERACAO");
    // The same fixed person 1 is used here. Usuario and Login are two separate person lookups from
    // ID_PESSOA and ID_LOGIN.
    p.Emitente = PessoaFromId(1);
    p.Usuario = PessoaFromId(idPessoa);
    p.Login = PessoaFromId(idLogin);
    p.Equipamento = EquipamentoPCFromId(idEquipamento);
    p.Operacao = OperacaoFromId(idOperacao, 0);
    return p;
  });
}

// --- Stock -----------------------------------------------------------------------------------

TEstoque TDataAux::EstoqueFromQuery(TDataSet& FQUERY) {
  // Iterates the caller's dataset, not qryAux, so the loop is not disturbed by lookups. The
  // inactive or empty case returns an empty list.
  LogBlock log("EstoqueFromQuery", kSemBloco);
  return log.guard([&] {
    TEstoque r;
    if (!FQUERY.Active() || FQUERY.IsEmpty()) return r;
    // All products get one timestamp, taken once before the loop.
    const TDateTime agora = Agora();
    for (FQUERY.First(); !FQUERY.Eof(); FQUERY.Next()) {
      TEstProduto p;
      p.IdProduto = Int(FQUERY, "ID_PRODUTO");
      p.DataHora = agora;
      p.Nome = FQUERY.AsString("PRODUTO");
      p.Un = FQUERY.AsString("UN");
      p.VlrCusto = FQUERY.AsFloat("PRC_CUSTO");
      p.VlrPreco = FQUERY.AsFloat("PRC_VENDA");
      p.QtdEstoque = FQUERY.AsFloat("QTD_ESTOQUE");
      p.QtdDisponivel = FQUERY.AsFloat("QTD_DISPONIVEL");
      p.Registro = FQUERY.AsDateTime("CADASTRO");
      TEstoqueAdd(r, p);
    }
    // The emitter is looked up once after the loop, not per row, and then copied into every
    // product.
    const TPessoa emitente = PessoaFromId(1);
    for (auto& p : r) p.Emitente = emitente;
    return r;
  });
}

// --- Phones ----------------------------------------------------------------------------------

namespace {

// The always-present condition on ID_PESFONE lets every later filter simply begin with AND.
const char* const kFonesSelect = "SELECT * FROM PESSOA_FONES WHERE (ID_PESFONE IS NOT NULL) ";
const char* const kFonesOrdem = "ORDER BY ORDEM; ";

// The connective between function conditions comes from the caller: only OR and AND are accepted.
std::string Conector(const std::string& FFuncaoCondicao) {
  // Normalizes the caller's text and accepts only OR or AND. Anything else gives an empty
  // connective, which the caller treats as invalid.
  const std::string s = Maiusculas(SemBrancos(FFuncaoCondicao));
  return (s == "OR" || s == "AND") ? s : "";
}

}  // namespace

// With no type options, every phone of the person is returned. Otherwise the rows kept have TIPOF
// = -1 or any selected type. For example, types with ordinals 0 and 2 add "AND ( (TIPOF = -1) OR
// (TIPOF = 0) OR (TIPOF = 2) ) ".
TPesFones TDataAux::FonesFromPessoa(int FIdPessoa, const TFoneTipoOptions& FFoneTipoOptions) {
  LogBlock log("DataAux.FonesFromPessoa", {.erro = FormaErro::Igual});
  return log.guard([&] {
    TPesFones r;
    log.valor("FIdPessoa", FIdPessoa);
    log.linha("-Verifica parâmetro(s);");
    if (FIdPessoa <= 0) return r;
    log.passo("Executa", "Pesquisa relação de telefone(s)");
    std::string sql = std::string(kFonesSelect) + "AND (ID_PESSOA = " + Id(FIdPessoa) + ") ";
    if (!FFoneTipoOptions.Vazio()) {
      sql += "AND ( (TIPOF = -1) ";
      for (TFoneTipo t : FFoneTipoOptions.Membros()) sql += "OR (TIPOF = " + Id(OrdinalDe(t)) + ") ";
      sql += ") ";
    }
    sql += kFonesOrdem;
    log.valor("FConsultaSQL", sql);
    if (ConsultaAux(sql) && !qryAux.IsEmpty()) {
      log.passo("Prepara", "Resultado");
      // Each row is normalized as fontipWhatsapp with the default country and area codes, whatever
      // its TIPOF.
      for (qryAux.First(); !qryAux.Eof(); qryAux.Next())
        TPesFonesAdd(r, Int(qryAux, "ID_PESFONE"), Int(qryAux, "ID_PESSOA"), qryAux.AsString("NUMERO"),
                     qryAux.AsString("REFERENCIA"), fontipWhatsapp, FFoneCodPaisPadrao, FFoneCodDDDPadrao);
    }
    return r;
  });
}

// Filters by function codes found anywhere in the FUNCAO text through LIKE '%code%'. The codes are
// joined by the caller's OR or AND. With no functions, no filter is added, and with one function
// the connective is not used.
TPesFones TDataAux::FonesFromPessoa(int FIdPessoa, const TFoneFuncaoOptions& FFoneFuncaoOptions,
                                    const std::string& FFuncaoCondicao) {
  LogBlock log("DataAux.FonesFromPessoa", {.erro = FormaErro::Igual});
  return log.guard([&] {
    TPesFones r;
    log.valor("FIdPessoa", FIdPessoa);
    log.valor("FFuncaoCondicao", FFuncaoCondicao);
    log.linha("-Verifica parâmetro(s);");
    if (FIdPessoa <= 0) return r;
    log.passo("Prepara", "Parâmetro(s) em string");
    std::vector<std::string> codigos;
    for (TFoneFuncao f : FFoneFuncaoOptions.Membros()) codigos.push_back(FoneFuncaoToString(f));
    const std::string conector = Conector(FFuncaoCondicao);
    // Two or more functions with a connective other than OR or AND log a warning and return an
    // empty list without running the query.
    if (codigos.size() > 1 && conector.empty()) {
      log.aviso("Condição inválida: " + FFuncaoCondicao + ", use OR ou AND");
      return r;
    }
    log.passo("Executa", "Pesquisa relação de telefone(s)");
    std::string sql = std::string(kFonesSelect) + "AND (ID_PESSOA = " + Id(FIdPessoa) + ") ";
    if (!codigos.empty()) {
      sql += "AND (";
      // For two codes x and y with AND, this builds "AND ( (FUNCAO LIKE '%x%')  AND (FUNCAO LIKE
      // '%y%') ) ".
      for (size_t i = 0; i < codigos.size(); ++i) {
        if (i > 0) sql += " " + conector;
        sql += " (FUNCAO LIKE " + QuotedStr("%" + codigos[i] + "%") + ") ";
      }
      sql += ") ";
    }
    sql += kFonesOrdem;
    log.valor("FConsultaSQL", sql);
    if (ConsultaAux(sql) && !qryAux.IsEmpty()) {
      log.passo("Prepara", "Resultado");
      for (qryAux.First(); !qryAux.Eof(); qryAux.Next())
        TPesFonesAdd(r, Int(qryAux, "ID_PESFONE"), Int(qryAux, "ID_PESSOA"), qryAux.AsString("NUMERO"),
                     qryAux.AsString("REFERENCIA"), fontipWhatsapp, FFoneCodPaisPadrao, FFoneCodDDDPadrao);
    }
    return r;
  });
}

namespace {

// Shared steps of both forms: the participant's person, or the unregistered participant's FONE.
template <class Busca>
TPesFones FonesDaOperacao(TDataAux& aux, const LogBlock& log, int FIdOperacao, Busca&& fonesDaPessoa) {
  // A participant with a person ID uses that person's phones, found by the overload's own filter.
  // Otherwise the single FONE of the unregistered participant is taken, and it ignores the type or
  // function filter.
  TPesFones r;
  log.passo("Verifica", "Parâmetro(s)");
  if (FIdOperacao <= 0) return r;
  log.passo("Verifica", "Fones pessoa cadastrada");
  const int idParticipante = PrimeiroInteiro(
      aux, "SELECT ID_PARTICIPANTE FROM OPERACAO WHERE ID_OPERACAO = " + SqlInt(FIdOperacao) + "; ");
  if (idParticipante > 0) return fonesDaPessoa(idParticipante);
  log.passo("Verifica", "Fones pessoa não cadastrada");
  if (aux.ConsultaAux("SELECT FONE FROM OPERACAO_PARTICIPANTE WHERE ID_OPERACAO = " + SqlInt(FIdOperacao) + "; ") &&
      !aux.qryAux.IsEmpty() && !aux.qryAux.IsNull("FONE")) {
    const std::string fone = aux.qryAux.AsString("FONE");
    // Only a number with more than 8 digits is kept. For example, "(11) 1234-5678" has 10 digits
    // and is added, while "1234-5678" has 8 and is dropped. It is added with IDs 0 and no
    // description.
    if (SoDigitos(fone).size() > 8)
      TPesFonesAdd(r, 0, 0, fone, "", fontipWhatsapp, aux.FoneCodPaisPadrao(), aux.FoneCodDDDPadrao());
  }
  return r;
}

}  // namespace

// Filters a registered participant's phones by type.
TPesFones TDataAux::FonesFromOperacaoPessoa(int FIdOperacao, const TFoneTipoOptions& FFoneTipoOptions) {
  LogBlock log("DataAux.FonesFromOperacaoPessoa", {.erro = FormaErro::Igual});
  return log.guard([&] {
    log.valor("FIdOperacao", FIdOperacao);
    return FonesDaOperacao(*this, log, FIdOperacao,
                           [&](int idPessoa) { return FonesFromPessoa(idPessoa, FFoneTipoOptions); });
  });
}

// Filters a registered participant's phones by function codes joined with the given connective.
TPesFones TDataAux::FonesFromOperacaoPessoa(int FIdOperacao, const TFoneFuncaoOptions& FFoneFuncaoOptions,
                                            const std::string& FFuncaoCondicao) {
  LogBlock log("DataAux.FonesFromOperacaoPessoa", {.erro = FormaErro::Igual});
  return log.guard([&] {
    log.valor("FIdOperacao", FIdOperacao);
    log.valor("FFuncaoCondicao", FFuncaoCondicao);
    return FonesDaOperacao(*this, log, FIdOperacao, [&](int idPessoa) {
      return FonesFromPessoa(idPessoa, FFoneFuncaoOptions, FFuncaoCondicao);
    });
  });
}

}  // namespace tolvik
