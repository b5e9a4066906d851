// The data-access components the data modules are built from: connections of the two access
// paths, queries, in-memory record sets with pending changes, and the data module container.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/Firebird.h"
#include "data/Variante.h"
#include "host/Log.h"

namespace tolvik {

// Parameters of a connection: ordered key=value pairs, keys compared ignoring case.
class TListaParametros {
 public:
  void Clear() { itens_.clear(); }
  void Add(const std::string& linha);  // "Key=Value"
  void Set(const std::string& chave, const std::string& valor);
  std::string Get(const std::string& chave) const;
  bool Has(const std::string& chave) const;
  const std::vector<std::pair<std::string, std::string>>& Itens() const { return itens_; }

 private:
  std::vector<std::pair<std::string, std::string>> itens_;
};

class TComponente {
 public:
  explicit TComponente(std::string nome) : Name(std::move(nome)) {}
  virtual ~TComponente() = default;
  TComponente(const TComponente&) = delete;
  TComponente& operator=(const TComponente&) = delete;
  std::string Name;
  int Tag = 0;  // in-use mark: 1 while a statement is prepared or run on it
};

// The in-use mark of one component for one statement. Taking a busy component fails and writes
// "=Dataset(<name>) em uso;" to the block; the mark is released (and pending events let through)
// when the guard ends.
class TEmUso {
 public:
  TEmUso(TComponente& componente, const LogBlock& log);
  ~TEmUso();
  TEmUso(const TEmUso&) = delete;
  TEmUso& operator=(const TEmUso&) = delete;
  explicit operator bool() const { return tomado_; }

 private:
  TComponente& componente_;
  bool tomado_;
};

// A database connection. Both access paths share the one Firebird client.
class TConexao : public TComponente {
 public:
  using TComponente::TComponente;
  TListaParametros Params;
  std::string ConnectionName;
  std::string DriverName;
  std::function<void(TConexao&)> BeforeConnect;

  bool Connected() const { return att_.Aberto(); }
  void SetConnected(bool conectar);  // throws fb::Erro on failure to connect
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  fb::Atachamento& Atachamento();   // throws when not connected
  virtual bool SegundoCaminho() const = 0;

 private:
  fb::Atachamento att_;
};

class TSQLConnection : public TConexao {
 public:
  using TConexao::TConexao;
  bool SegundoCaminho() const override { return false; }
};

class TFDConnection : public TConexao {
 public:
  using TConexao::TConexao;
  bool SegundoCaminho() const override { return true; }
};

// A record set held in memory with a cursor.
class TDataSet : public TComponente {
 public:
  using TComponente::TComponente;

  bool Active() const { return ativo_; }
  virtual void Close();
  bool IsEmpty() const { return linhas_.empty(); }
  int RecordCount() const { return static_cast<int>(linhas_.size()); }
  void First() { cursor_ = 0; }
  void Next() { if (cursor_ < linhas_.size()) ++cursor_; }
  bool Eof() const { return cursor_ >= linhas_.size(); }
  int RecNo() const { return static_cast<int>(cursor_); }

  int FieldCount() const { return static_cast<int>(colunas_.size()); }
  const fb::Coluna& Field(int i) const { return colunas_.at(static_cast<size_t>(i)); }
  int IndiceCampo(const std::string& nome) const;  // -1 when absent (case-insensitive)
  bool TemCampo(const std::string& nome) const { return IndiceCampo(nome) >= 0; }

  // Values of the current row; an unknown field throws "Field 'X' not found".
  const TVariant& Valor(const std::string& campo) const;
  const TVariant& Valor(int i) const;
  bool IsNull(const std::string& c) const { return Valor(c).IsNull(); }
  std::string AsString(const std::string& c) const { return Valor(c).AsString(); }
  std::int64_t AsInteger(const std::string& c) const { return Valor(c).AsInteger(0); }
  double AsFloat(const std::string& c) const { return Valor(c).AsFloat(0); }
  TDateTime AsDateTime(const std::string& c) const { return Valor(c).AsDateTime(); }

 protected:
  void Carrega(std::vector<fb::Coluna> colunas, std::vector<fb::Linha> linhas);
  std::vector<fb::Coluna> colunas_;
  std::vector<fb::Linha> linhas_;
  size_t cursor_ = 0;
  bool ativo_ = false;
};

// A statement on a connection; opening it fetches its rows into memory.
class TQuery : public TDataSet {
 public:
  using TDataSet::TDataSet;
  TConexao* Connection = nullptr;
  std::string SQL;

  void ParamByName(const std::string& nome, TVariant valor);
  void ClearParams() { params_.clear(); }
  void Open();
  void ExecSQL();
  std::int64_t RowsAffected() const { return linhasAfetadas_; }
  virtual bool SegundoCaminho() const = 0;
  // Runs the statement text with the current parameters (used by record sets fed from this query).
  fb::Resultado Roda();

 private:
  std::vector<std::pair<std::string, TVariant>> params_;
  std::int64_t linhasAfetadas_ = -1;
};

class TSQLQuery : public TQuery {
 public:
  using TQuery::TQuery;
  bool SegundoCaminho() const override { return false; }
};

class TFDQuery : public TQuery {
 public:
  using TQuery::TQuery;
  bool SegundoCaminho() const override { return true; }
};

// In-memory record set fed by a query (its provider), with edit/append/post and write-back of
// the pending changes by key columns.
class TClientDataSet : public TDataSet {
 public:
  using TDataSet::TDataSet;
  TQuery* Provider = nullptr;
  // Table the changes are written to (default: the first table after FROM in the provider's text)
  // and its key columns (default: the table's primary key).
  std::string TabelaAtualizacao;
  std::vector<std::string> CamposChave;
  std::function<void(const std::string& mensagem)> OnReconcileError;

  void Open();
  void Close() override;
  void Edit();
  void Append();
  void Post();
  void Cancel();
  void SetValor(const std::string& campo, TVariant valor);
  int ChangeCount() const { return static_cast<int>(alteracoes_.size()); }
  // Writes pending changes; returns the number of failed changes (each reported to OnReconcileError).
  // With FTransacao the statements run inside it (the caller commits or rolls it back); without,
  // each in a transaction of its own.
  int ApplyUpdates(int maxErros = 0, fb::Transacao* FTransacao = nullptr);

 private:
  enum class Estado { Navegando, Editando, Inserindo };
  struct Alteracao {
    bool insercao;
    fb::Linha original;
    size_t linha;
  };

 public:
  // The rows, the cursor, the edit state and the pending changes as they are now. A write-back
  // forgets the changes it wrote; when its transaction is then rolled back, Restaura puts them back
  // so that the next write-back writes them again.
  struct TCopia {
    std::vector<fb::Linha> linhas;
    size_t cursor = 0;
    Estado estado = Estado::Navegando;
    fb::Linha buffer, originalBuffer;
    std::vector<Alteracao> alteracoes;
  };
  TCopia Copia() const;
  void Restaura(TCopia FCopia);

 private:
  Estado estado_ = Estado::Navegando;
  fb::Linha buffer_;
  fb::Linha originalBuffer_;
  std::vector<Alteracao> alteracoes_;
};

// The four connections of the service, handed to every data module: DADOS and XML on the second
// path (FConDADOS, FConXML) and on the SQL path (xCon, xXml).
struct TConexoes {
  TFDConnection* Dados = nullptr;
  TFDConnection* Xml = nullptr;
  TSQLConnection* DadosDB = nullptr;
  TSQLConnection* XmlDB = nullptr;
};

// Container of components, walked in declaration order by DefineConexao.
class TDataModule {
 public:
  TDataModule() = default;
  virtual ~TDataModule() = default;
  TDataModule(const TDataModule&) = delete;
  TDataModule& operator=(const TDataModule&) = delete;
  const std::vector<TComponente*>& Components() const { return componentes_; }

 protected:
  template <class T>
  T& Registra(T& c) {
    componentes_.push_back(&c);
    return c;
  }

 private:
  std::vector<TComponente*> componentes_;
};

}  // namespace tolvik
