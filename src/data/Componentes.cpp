/*
 * Implements data-access components: a parameter list, a connection that opens an fb::Atachamento
 * from its parameters, datasets that hold a query's columns and rows in memory, and a client
 * dataset that edits rows locally and writes them back. TQuery runs its SQL through Connection.
 * TClientDataSet loads rows through its Provider query and logs each posted insert or edit in
 * alteracoes_. ApplyUpdates then turns that log into INSERT or UPDATE statements and keeps only
 * the changes that failed. TEmUso marks a component busy through its Tag for the length of a
 * scope.
 */
#include "data/Componentes.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/LacoEventos.h"
#include "host/TextoBasico.h"

namespace tolvik {
namespace {

// First table after FROM in a SELECT text.
std::string TabelaDoSelect(const std::string& sql) {
  std::string u = Maiusculas(sql);
  size_t p = 0;
  while ((p = u.find("FROM", p)) != std::string::npos) {
    // FROM counts only as a whole word followed by whitespace. In "SELECT X_FROM FROM T", the
    // first match has an underscore before it and is skipped.
    bool inicio = p == 0 || !(std::isalnum(static_cast<unsigned char>(u[p - 1])) || u[p - 1] == '_');
    bool fim = p + 4 < u.size() && std::isspace(static_cast<unsigned char>(u[p + 4]));
    if (inicio && fim) break;
    p += 4;
  }
  // When there is no FROM, the result is an empty name, which Identificador rejects in
  // ApplyUpdates.
  if (p == std::string::npos) return "";
  p += 4;
  while (p < u.size() && std::isspace(static_cast<unsigned char>(u[p]))) ++p;
  size_t i = p;
  while (i < u.size() && (std::isalnum(static_cast<unsigned char>(u[i])) || u[i] == '_' || u[i] == '$')) ++i;
  return u.substr(p, i - p);
}

bool Identificador(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
  });
}

}  // namespace

void TListaParametros::Add(const std::string& linha) {
  auto p = linha.find('=');
  // A line without '=' becomes a key with an empty value. Only the first '=' splits the line, so
  // "A=b=c" stores "b=c" under A.
  if (p == std::string::npos) itens_.emplace_back(linha, "");
  else itens_.emplace_back(linha.substr(0, p), linha.substr(p + 1));
}

// Keys compare without regard to case: the first match is overwritten, and otherwise the pair is
// appended.
void TListaParametros::Set(const std::string& chave, const std::string& valor) {
  for (auto& [k, v] : itens_)
    if (IguaisSemCaixa(k, chave)) {
      v = valor;
      return;
    }
  itens_.emplace_back(chave, valor);
}

std::string TListaParametros::Get(const std::string& chave) const {
  for (const auto& [k, v] : itens_)
    if (IguaisSemCaixa(k, chave)) return v;
  // A missing key and an empty value both give "", so Has is the only way to tell them apart.
  return "";
}

bool TListaParametros::Has(const std::string& chave) const {
  return std::any_of(itens_.begin(), itens_.end(), [&](const auto& kv) { return IguaisSemCaixa(kv.first, chave); });
}

void TConexao::SetConnected(bool conectar) {
  if (!conectar) {
    att_.Fecha();
    return;
  }
  // When the attachment is already open, BeforeConnect is not run again and Params is not reread.
  if (att_.Aberto()) return;
  if (BeforeConnect) BeforeConnect(*this);
  fb::ParametrosConexao p;
  p.banco = Params.Get("Database");
  p.usuario = Params.Get("User_Name");
  p.senha = Params.Get("Password");
  // The charset key, and whether a port is passed, depend on SegundoCaminho.
  if (SegundoCaminho()) {
    p.charset = Params.Get("CharacterSet");
    p.porta = Params.Get("Port");
  } else {
    p.charset = Params.Get("ServerCharSet");
  }
  // An empty charset defaults to WIN1252. The database name is checked only after BeforeConnect
  // has had its chance to fill Params.
  if (p.charset.empty()) p.charset = "WIN1252";
  if (p.banco.empty()) throw std::runtime_error("Banco de dados não informado na conexão " + Name);
  att_ = fb::Atachamento::Abre(p);
}

// This throws when the attachment is not open; it never opens it.
fb::Atachamento& TConexao::Atachamento() {
  if (!att_.Aberto()) throw std::runtime_error("Conexão " + Name + " não está ativa");
  return att_;
}

void TDataSet::Close() {
  ativo_ = false;
  colunas_.clear();
  linhas_.clear();
  cursor_ = 0;
}

void TDataSet::Carrega(std::vector<fb::Coluna> colunas, std::vector<fb::Linha> linhas) {
  colunas_ = std::move(colunas);
  linhas_ = std::move(linhas);
  cursor_ = 0;
  ativo_ = true;
}

int TDataSet::IndiceCampo(const std::string& nome) const {
  for (size_t i = 0; i < colunas_.size(); ++i)
    if (IguaisSemCaixa(colunas_[i].nome, nome)) return static_cast<int>(i);
  return -1;
}

// The column index is validated before the cursor. Past the last row, or when there are no rows, a
// shared null value is returned instead of throwing.
const TVariant& TDataSet::Valor(int i) const {
  if (!ativo_) throw std::runtime_error(Name + ": Cannot perform this operation on a closed dataset");
  if (i < 0 || static_cast<size_t>(i) >= colunas_.size()) throw std::runtime_error(Name + ": Field index out of range");
  static const TVariant nulo;
  if (cursor_ >= linhas_.size()) return nulo;
  return linhas_[cursor_][static_cast<size_t>(i)];
}

const TVariant& TDataSet::Valor(const std::string& campo) const {
  int i = IndiceCampo(campo);
  if (i < 0) throw std::runtime_error(Name + ": Field '" + campo + "' not found");
  return Valor(i);
}

void TQuery::ParamByName(const std::string& nome, TVariant valor) {
  for (auto& [k, v] : params_)
    if (IguaisSemCaixa(k, nome)) {
      v = std::move(valor);
      return;
    }
  params_.emplace_back(nome, std::move(valor));
}

fb::Resultado TQuery::Roda() {
  if (!Connection) throw std::runtime_error(Name + ": Conexão não definida");
  return Connection->Atachamento().Executa(SQL, params_);
}

void TQuery::Open() {
  Close();
  auto r = Roda();
  linhasAfetadas_ = r.linhasAfetadas;
  // linhasAfetadas_ is recorded even when this throws, and the dataset then stays closed.
  if (!r.retornaLinhas) throw std::runtime_error(Name + ": Cursor not returned from Query");
  Carrega(std::move(r.colunas), std::move(r.linhas));
}

void TQuery::ExecSQL() {
  Close();
  auto r = Roda();
  linhasAfetadas_ = r.linhasAfetadas;
  // Unlike Open, a statement without rows is accepted, and the dataset then stays closed.
  if (r.retornaLinhas) Carrega(std::move(r.colunas), std::move(r.linhas));
}

// Each reopen drops any changes not yet applied.
void TClientDataSet::Open() {
  if (!Provider) throw std::runtime_error(Name + ": Missing data provider or data packet");
  TDataSet::Close();
  alteracoes_.clear();
  estado_ = Estado::Navegando;
  auto r = Provider->Roda();
  if (!r.retornaLinhas) throw std::runtime_error(Name + ": Cursor not returned from Query");
  Carrega(std::move(r.colunas), std::move(r.linhas));
}

void TClientDataSet::Close() {
  TDataSet::Close();
  alteracoes_.clear();
  estado_ = Estado::Navegando;
}

void TClientDataSet::Edit() {
  // Edit needs a current row, and it copies that row into both the working buffer and the
  // original.
  if (!ativo_ || cursor_ >= linhas_.size()) throw std::runtime_error(Name + ": Dataset not in edit or insert mode");
  estado_ = Estado::Editando;
  buffer_ = linhas_[cursor_];
  originalBuffer_ = buffer_;
}

void TClientDataSet::Append() {
  if (!ativo_) throw std::runtime_error(Name + ": Cannot perform this operation on a closed dataset");
  estado_ = Estado::Inserindo;
  // The insert buffer starts with one null per column, and the row joins linhas_ only on Post.
  buffer_.assign(colunas_.size(), TVariant{});
}

void TClientDataSet::SetValor(const std::string& campo, TVariant valor) {
  if (estado_ == Estado::Navegando) throw std::runtime_error(Name + ": Dataset not in edit or insert mode");
  int i = IndiceCampo(campo);
  if (i < 0) throw std::runtime_error(Name + ": Field '" + campo + "' not found");
  buffer_[static_cast<size_t>(i)] = std::move(valor);
}

void TClientDataSet::Post() {
  if (estado_ == Estado::Navegando) return;
  if (estado_ == Estado::Inserindo) {
    linhas_.push_back(buffer_);
    cursor_ = linhas_.size() - 1;
    // An insertion is logged by row index with no original, because it is written from the row
    // alone. If that row is edited later, the search below finds this record, so it stays a single
    // INSERT carrying the latest values.
    alteracoes_.push_back({true, {}, cursor_});
  } else {
    // A row edited twice keeps its first original (the key it is located by).
    auto it = std::find_if(alteracoes_.begin(), alteracoes_.end(), [&](const Alteracao& a) { return a.linha == cursor_; });
    if (it == alteracoes_.end()) alteracoes_.push_back({false, originalBuffer_, cursor_});
    linhas_[cursor_] = buffer_;
  }
  estado_ = Estado::Navegando;
}

// Discarding works because linhas_ is written only by Post, so the abandoned buffer is simply
// never used.
void TClientDataSet::Cancel() { estado_ = Estado::Navegando; }

// The snapshot covers rows, cursor, editing state and pending changes but not the columns, so
// Restaura assumes the column layout has not changed.
TClientDataSet::TCopia TClientDataSet::Copia() const {
  return {linhas_, cursor_, estado_, buffer_, originalBuffer_, alteracoes_};
}

void TClientDataSet::Restaura(TCopia FCopia) {
  linhas_ = std::move(FCopia.linhas);
  cursor_ = FCopia.cursor;
  estado_ = FCopia.estado;
  buffer_ = std::move(FCopia.buffer);
  originalBuffer_ = std::move(FCopia.originalBuffer);
  alteracoes_ = std::move(FCopia.alteracoes);
}

int TClientDataSet::ApplyUpdates(int maxErros, fb::Transacao* FTransacao) {
  // An open edit or insert is posted first so that it is written too.
  if (estado_ != Estado::Navegando) Post();
  if (alteracoes_.empty()) return 0;
  if (!Provider || !Provider->Connection) throw std::runtime_error(Name + ": Missing data provider");
  auto& att = Provider->Connection->Atachamento();
  // The table is spliced into the SQL text, which is why it must be a plain identifier.
  std::string tabela = TabelaAtualizacao.empty() ? TabelaDoSelect(Provider->SQL) : TabelaAtualizacao;
  if (!Identificador(tabela)) throw std::runtime_error(Name + ": Unable to find table name");
  std::vector<std::string> chaves = CamposChave;
  // Without CamposChave, the key columns come from the table's primary-key constraint in
  // field-position order. A table with no primary key throws.
  if (chaves.empty()) {
    auto r = att.Executa(
        "SELECT TRIM(S.RDB$FIELD_NAME) FROM RDB$RELATION_CONSTRAINTS C "
        "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
        "WHERE C.RDB$RELATION_NAME = :TABELA AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
        "ORDER BY S.RDB$FIELD_POSITION",
        {{"TABELA", TVariant(tabela)}});
    for (auto& l : r.linhas) chaves.push_back(l[0].AsString());
    if (chaves.empty()) throw std::runtime_error(Name + ": Unable to find record. No key specified");
  }
  // Columns that belong to the table being written.
  std::vector<size_t> colunas;
  for (size_t i = 0; i < colunas_.size(); ++i) {
    const auto& c = colunas_[i];
    // A column is written when it has no source relation or comes from this table, and its source
    // field name, or its display name, is a plain identifier. A column joined from another table
    // is left out.
    if ((c.relacao.empty() || Maiusculas(c.relacao) == tabela) && Identificador(c.campo.empty() ? c.nome : c.campo))
      colunas.push_back(i);
  }
  auto nomeCol = [&](size_t i) { return colunas_[i].campo.empty() ? colunas_[i].nome : colunas_[i].campo; };
  int erros = 0;
  std::vector<Alteracao> falhas;
  for (const auto& a : alteracoes_) {
    try {
      std::vector<std::pair<std::string, TVariant>> ps;
      std::string sql;
      const auto& linha = linhas_[a.linha];
      if (a.insercao) {
        std::string cols, vals;
        for (size_t k = 0; k < colunas.size(); ++k) {
          if (k) { cols += ", "; vals += ", "; }
          cols += nomeCol(colunas[k]);
          // Parameters are named by position among the written columns (P0, P1, ...), and an
          // insert writes every one of them.
          vals += ":P" + std::to_string(k);
          ps.emplace_back("P" + std::to_string(k), linha[colunas[k]]);
        }
        sql = "INSERT INTO " + tabela + " (" + cols + ") VALUES (" + vals + ")";
      } else {
        std::string sets, onde;
        size_t n = 0;
        for (size_t k = 0; k < colunas.size(); ++k) {
          // Only columns that differ from the original go into SET, and an edit with no
          // differences is skipped without running a statement.
          if (linha[colunas[k]] == a.original[colunas[k]]) continue;
          if (n++) sets += ", ";
          sets += nomeCol(colunas[k]) + " = :P" + std::to_string(k);
          ps.emplace_back("P" + std::to_string(k), linha[colunas[k]]);
        }
        if (n == 0) continue;
        for (size_t k = 0; k < chaves.size(); ++k) {
          int idx = IndiceCampo(chaves[k]);
          if (idx < 0) throw std::runtime_error(Name + ": Field '" + chaves[k] + "' not found");
          if (k) onde += " AND ";
          onde += chaves[k] + " = :K" + std::to_string(k);
          // Key values come from the original row. If the key was edited locally, WHERE still
          // matches the stored value.
          ps.emplace_back("K" + std::to_string(k), a.original[static_cast<size_t>(idx)]);
        }
        sql = "UPDATE " + tabela + " SET " + sets + " WHERE " + onde;
      }
      // The statement runs inside FTransacao when one is given, otherwise through the attachment's
      // own call.
      auto r = FTransacao ? att.Executa(*FTransacao, sql, ps) : att.Executa(sql, ps);
      // An UPDATE that touches no row is counted as a failure.
      if (!a.insercao && r.linhasAfetadas == 0)
        throw std::runtime_error("Record not found or changed by another user");
    } catch (const std::exception& e) {
      ++erros;
      falhas.push_back(a);
      if (OnReconcileError) OnReconcileError(e.what());
      // A negative maxErros never stops the loop. With maxErros 0, it stops after the first
      // failure.
      if (erros > maxErros && maxErros >= 0) break;
    }
  }
  // alteracoes_ now holds only the changes that failed, ready for a later ApplyUpdates.
  alteracoes_ = std::move(falhas);
  return erros;
}

// A Tag of 1 means the component is in use. In that case the guard takes nothing and logs a
// warning, and its destructor leaves Tag alone.
TEmUso::TEmUso(TComponente& componente, const LogBlock& log) : componente_(componente), tomado_(componente.Tag != 1) {
  if (!tomado_) {
    log.aviso("Dataset(" + componente.Name + ") em uso");
    return;
  }
  componente_.Tag = 1;
}

TEmUso::~TEmUso() {
  if (!tomado_) return;
  componente_.Tag = 0;
  // After the Tag is cleared, pending event-loop messages are processed.
  platform::ProcessaMensagensPendentes();
}

}  // namespace tolvik
