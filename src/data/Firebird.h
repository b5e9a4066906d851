// Thin RAII layer over the Firebird client library (libfbclient): one move-only owner per kind of
// client handle (attachment, transaction, statement, blob), each terminal call (detach, commit,
// rollback, free, close, cancel) in exactly one method, and statements with named parameters.
// A plain local path opens the embedded engine; "host:path" or "host/port:path" goes to a
// Firebird server. Inside this layer errors are thrown as fb::Erro; the data modules above catch
// them at their boundary.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/Variante.h"

namespace tolvik::fb {

// What the caller can do about a failure.
enum class Categoria {
  Repetir,         // lock conflict, deadlock, update conflict: the same work may succeed when run again
  ConexaoPerdida,  // network failure, shutdown, killed attachment: the attachment is closed
  Permanente,      // anything else (syntax, constraint, conversion, missing parameter...)
};

// Throws fb::Erro when the status vector (ISC_STATUS[]) of a client call holds an error;
// `contexto` goes where a statement's text would.
void VerificaStatus(const std::intptr_t* status, const std::string& contexto);

// Category of one ISC error code.
Categoria CategoriaDoCodigo(long codigo);
// Category of a whole status vector (ISC_STATUS[]): a lost connection anywhere in the vector wins
// over a retryable code, which wins over the rest.
Categoria CategoriaDoStatus(const std::intptr_t* status);

struct Erro : std::runtime_error {
  Erro(const std::string& msg, long codigo, std::string sqlstate, std::string sql, Categoria categoria)
      : std::runtime_error(msg), codigo(codigo), sqlstate(std::move(sqlstate)), sql(std::move(sql)),
        categoria(categoria) {}
  long codigo;           // ISC error code (status[1]); 0 for failures detected by this layer
  std::string sqlstate;  // five characters
  std::string sql;       // statement text, when a statement failed
  Categoria categoria;
  bool ConexaoPerdida() const { return categoria == Categoria::ConexaoPerdida; }
  bool Repetir() const { return categoria == Categoria::Repetir; }
};

enum class Tipo { Inteiro, Decimal, Double, Texto, Data, Hora, DataHora, Blob, TextoBlob, Booleano };

struct Coluna {
  std::string nome;      // alias (as the query names it)
  std::string relacao;   // table of origin, when known
  std::string campo;     // column of origin, when known
  Tipo tipo = Tipo::Texto;
  int escala = 0;        // digits after the point for Decimal
  int tamanho = 0;       // characters for Texto, bytes for Inteiro and Decimal
};

// One row: binary blobs come as TBytes, text blobs and texts as UTF-8 strings.
using Linha = std::vector<TVariant>;
using Parametros = std::vector<std::pair<std::string, TVariant>>;

struct Resultado {
  std::vector<Coluna> colunas;
  std::vector<Linha> linhas;
  std::int64_t linhasAfetadas = 0;
  bool retornaLinhas = false;  // the statement has a result set (or output values)
};

struct ParametrosConexao {
  std::string banco;           // path, host:path or host/port:path
  std::string usuario = "SYSDBA";
  std::string senha;
  std::string charset = "WIN1252";  // WIN1252 (converted to/from UTF-8) or UTF8
  std::string porta;           // applied to host:path when the path names no port
};

// Replaces :NAME parameters outside literals, quoted identifiers and comments by '?', returning
// the names in order; "::" stands for one literal ':'. EXECUTE BLOCK and PSQL definitions are
// left alone (their :names are variables).
std::string TraduzParametros(const std::string& sql, std::vector<std::string>& nomes);
// The same walk, each parameter replaced by troca(NAME) (NAME in capitals).
std::string SubstituiParametros(const std::string& sql,
                                const std::function<std::string(const std::string&)>& troca);

// Statements run through this layer by this process so far.
std::uint64_t ContadorComandos();
// Statements prepared by the server for this process so far (a statement run again from an
// attachment's cache is counted by ContadorComandos only).
std::uint64_t ContadorPreparacoes();

// Client handles allocated and released by this process so far, per kind. Every successful
// allocation is released exactly once (a failed terminal call still gives the handle up).
struct ParHandles {
  std::uint64_t alocados = 0;
  std::uint64_t liberados = 0;
};
struct ContagemHandles {
  ParHandles atachamentos, transacoes, comandos, blobs;
};
ContagemHandles ContadorHandles();

class Transacao;
class Comando;

// Statements an attachment keeps prepared for Executa, UmaLinha and UmValor, keyed by their text
// as the caller wrote it; at most `kLimiteCache`, the least recently used given up first. Only
// SELECT, INSERT, UPDATE, DELETE, EXECUTE PROCEDURE and EXECUTE BLOCK are kept. A kept statement
// holds its tables in use (a DROP from another attachment fails until the connection closes), so
// DDL run through the attachment first gives up every kept statement, and the cache lives no
// longer than the attachment: closing it, or losing it, frees them before the detach. A statement
// that fails is given up too, so the next run prepares it afresh.
class CacheComandos;

class Atachamento {
 public:
  Atachamento();
  ~Atachamento();
  Atachamento(Atachamento&& o) noexcept;
  Atachamento& operator=(Atachamento&& o) noexcept;
  Atachamento(const Atachamento&) = delete;
  Atachamento& operator=(const Atachamento&) = delete;

  static Atachamento Abre(const ParametrosConexao& p);
  // Detaches (the only place that does). End the transactions of this attachment first.
  void Fecha() noexcept;
  bool Aberto() const { return handle_ != 0; }
  bool Utf8() const { return utf8_; }

  // Runs one statement in its own read-committed, waiting transaction, fetches every row and
  // commits. Parameters are bound by name (as TraduzParametros finds them in the text).
  // A SELECT runs instead in the attachment's read-only read-committed transaction, started once
  // and kept until the attachment closes or runs DDL (it holds back no garbage collection and
  // sees every commit, as a transaction of its own would). Not so a SELECT that reads the
  // monitoring tables or its own transaction, or locks (WITH LOCK); one that writes (a selectable
  // procedure) is refused there and runs again in a transaction of its own.
  Resultado Executa(const std::string& sql, const Parametros& parametros = {});
  // The same inside a transaction of the caller, which commits or rolls it back.
  Resultado Executa(Transacao& tr, const std::string& sql, const Parametros& parametros = {});

  // Zero or one row, in a transaction of its own; more than one row throws (SQLSTATE 21000).
  std::optional<Linha> UmaLinha(const std::string& sql, const Parametros& parametros = {});
  // The one column of zero or one row (a NULL value is a null TVariant, no row is nullopt).
  std::optional<TVariant> UmValor(const std::string& sql, const Parametros& parametros = {});

  // Raw handle for the other owners of this layer.
  unsigned int Handle() const { return handle_; }

  static constexpr std::size_t kLimiteCache = 32;
  std::size_t ComandosEmCache() const;
  // Frees every kept statement (also done by Fecha and before DDL).
  void LimpaCache() noexcept;

 private:
  // Runs the statement, stopping after `limite` rows (0: all); on a lost connection closes the
  // attachment before rethrowing.
  Resultado Roda(Transacao& tr, const std::string& sql, const Parametros& parametros, std::size_t limite);
  // In a transaction of its own, checking before the commit that the statement gives what is expected.
  enum class Espera { Tudo, UmaLinha, UmValor };
  Resultado RodaSozinho(const std::string& sql, const Parametros& parametros, Espera espera);
  void ExigeAberto(const std::string& sql) const;

  unsigned int handle_ = 0;  // isc_db_handle
  bool utf8_ = false;
  std::unique_ptr<CacheComandos> cache_;
  std::unique_ptr<Transacao> leitura_;  // the kept read-only transaction of the SELECTs
};

// A read-committed, record-version, waiting read-write (or read-only) transaction. Rolled back
// on destruction when still active; the destructor never throws.
class Transacao {
 public:
  Transacao() = default;
  explicit Transacao(Atachamento& att);
  // Read-only: refuses any write (ISC code 335544361).
  enum class Modo { Escrita, Leitura };
  Transacao(Atachamento& att, Modo modo);
  ~Transacao();
  Transacao(Transacao&& o) noexcept;
  Transacao& operator=(Transacao&& o) noexcept;
  Transacao(const Transacao&) = delete;
  Transacao& operator=(const Transacao&) = delete;

  bool Ativa() const { return handle_ != 0; }
  // Throws on failure and stays active (the destructor or Rollback then ends it).
  void Commit(const std::string& sql = "");
  // Gives the handle up even when the server cannot be told (lost connection).
  void Rollback() noexcept;

  unsigned int Handle() const { return handle_; }
  unsigned int HandleBanco() const { return db_; }
  bool Utf8() const { return utf8_; }  // character set of its attachment

 private:
  unsigned int handle_ = 0;  // isc_tr_handle
  unsigned int db_ = 0;      // attachment it belongs to
  bool utf8_ = false;
};

// Identifier of a stored blob (ISC_QUAD).
struct IdBlob {
  std::int32_t alto = 0;
  std::uint32_t baixo = 0;
};

// A blob open for writing (Cria) or reading (Abre) inside a transaction. Segments are written and
// read in pieces; texts are converted by the statement layer, never here.
class Blob {
 public:
  Blob() = default;
  ~Blob();
  Blob(Blob&& o) noexcept;
  Blob& operator=(Blob&& o) noexcept;
  Blob(const Blob&) = delete;
  Blob& operator=(const Blob&) = delete;

  static Blob Cria(Transacao& tr, const std::string& sql = "");
  static Blob Abre(Transacao& tr, IdBlob id, const std::string& sql = "");

  bool Aberto() const { return handle_ != 0; }
  IdBlob Id() const { return id_; }
  void Escreve(std::string_view dados);
  // Everything from the current position to the end.
  std::string LeTudo();
  // Closes (a new blob becomes storable under Id()). Throws on failure; the handle is given up.
  void Fecha();
  // Discards a new blob; gives the handle up whatever the server answers.
  void Cancela() noexcept;

 private:
  friend class Comando;
  static Blob Cria(unsigned int db, unsigned int tr, const std::string& sql);
  static Blob Abre(unsigned int db, unsigned int tr, IdBlob id, const std::string& sql);
  // The one place a blob handle is given up: cancel (a new blob being discarded) or close.
  bool Termina(bool cancelar, std::intptr_t* status) noexcept;

  unsigned int handle_ = 0;  // isc_blob_handle
  bool criado_ = false;      // opened by Cria (the destructor cancels) rather than Abre (closes)
  IdBlob id_;
  std::string sql_;          // statement it serves, for error messages
};

// A prepared statement: prepare and describe (constructor), bind (Vincula), run (Executa), fetch
// (Busca), and the one release (Fecha, also on destruction).
class Comando {
 public:
  Comando();
  // `sql` is the text as the caller wrote it (:NAME parameters).
  Comando(Transacao& tr, const std::string& sql);
  ~Comando();
  Comando(Comando&& o) noexcept;
  Comando& operator=(Comando&& o) noexcept;
  Comando(const Comando&) = delete;
  Comando& operator=(const Comando&) = delete;

  const std::vector<Coluna>& Colunas() const;
  bool RetornaLinhas() const;  // a cursor or the output values of a procedure
  // Binds by name; a missing name throws (SQLSTATE 07001). Blob parameters are written here.
  void Vincula(const Parametros& parametros);
  void Executa();
  // Next row into `linha`; false at the end.
  bool Busca(Linha& linha);
  std::int64_t LinhasAfetadas();
  void Fecha() noexcept;

 private:
  friend class Atachamento;
  // The kept statement made ready for one more run in `tr` (of the same attachment).
  void Reusa(Transacao& tr);
  // Closes the cursor of the last run, if one is open (a kept statement is run again later).
  void FechaCursor() noexcept;
  bool Guardavel() const;  // may be kept prepared (see CacheComandos)

  struct Estado;
  Estado& S() const;  // throws when not prepared (default-constructed, moved from or released)
  std::unique_ptr<Estado> e_;
};

}  // namespace tolvik::fb
