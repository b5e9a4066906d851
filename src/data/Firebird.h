// Thin RAII layer over the Firebird client library (libfbclient): attachments, transactions and
// statements with named parameters. A plain local path opens the embedded engine; "host:path" or
// "host/port:path" goes to a Firebird server. Inside this layer errors are thrown as fb::Erro;
// the data modules above catch them at their boundary.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/Variante.h"

namespace tolvik::fb {

struct Erro : std::runtime_error {
  Erro(const std::string& msg, long codigo, std::string sqlstate, std::string sql, bool perdida)
      : std::runtime_error(msg), codigo(codigo), sqlstate(std::move(sqlstate)), sql(std::move(sql)),
        conexaoPerdida(perdida) {}
  long codigo;           // ISC error code (status[1])
  std::string sqlstate;  // five characters
  std::string sql;       // statement text, when a statement failed
  bool conexaoPerdida;   // the attachment is no longer usable
};

enum class Tipo { Inteiro, Decimal, Double, Texto, Data, Hora, DataHora, Blob, TextoBlob, Booleano };

struct Coluna {
  std::string nome;      // alias (as the query names it)
  std::string relacao;   // table of origin, when known
  std::string campo;     // column of origin, when known
  Tipo tipo = Tipo::Texto;
  int escala = 0;        // digits after the point for Decimal
  int tamanho = 0;       // characters for Texto
};

using Linha = std::vector<TVariant>;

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
// the names in order. EXECUTE BLOCK and PSQL definitions are left alone (their :names are variables).
std::string TraduzParametros(const std::string& sql, std::vector<std::string>& nomes);

// Statements run through Atachamento::Executa by this process so far.
std::uint64_t ContadorComandos();

class Atachamento {
 public:
  Atachamento() = default;
  ~Atachamento();
  Atachamento(Atachamento&& o) noexcept;
  Atachamento& operator=(Atachamento&& o) noexcept;
  Atachamento(const Atachamento&) = delete;
  Atachamento& operator=(const Atachamento&) = delete;

  static Atachamento Abre(const ParametrosConexao& p);
  void Fecha() noexcept;
  bool Aberto() const { return handle_ != 0; }
  bool Utf8() const { return utf8_; }

  // Runs one statement in its own read-committed, waiting transaction, fetches every row and
  // commits. Parameters are bound by name (`nomes` from TraduzParametros of the same text).
  Resultado Executa(const std::string& sql,
                    const std::vector<std::pair<std::string, TVariant>>& parametros = {});

 private:
  unsigned int handle_ = 0;  // isc_db_handle
  bool utf8_ = false;
};

}  // namespace tolvik::fb
