/*
 * Wraps the Firebird client API from ibase.h as attachments, transactions, blobs and prepared
 * statements that report every failure by throwing Erro. Atachamento::RodaSozinho runs a plain
 * SELECT in a read-only transaction the attachment keeps, and runs anything else in a new write
 * transaction that it commits; Executa with a Transacao runs inside the caller's transaction
 * instead. Both go through Roda, which takes a prepared Comando from a per-attachment
 * CacheComandos or prepares a new one, then binds named parameters, executes, fetches and closes
 * the cursor. Comando::Estado owns the statement handle and its XSQLDA buffers, converting between
 * TVariant and Firebird types and between UTF-8 and WIN1252. Process-wide atomic counters record
 * statements started, preparations, and handles allocated and released.
 */
#include "data/Firebird.h"

#include "platform/Arquivos.h"

#include <ibase.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <ctime>
#include <functional>
#include <type_traits>

#include "host/Codificacao.h"
#include "host/TextoBasico.h"

namespace tolvik::fb {
namespace {

// The public API takes status vectors as std::intptr_t and stores handles as unsigned int, and
// passes both straight to the client library, so the build stops if those types ever differ.
static_assert(std::is_same_v<ISC_STATUS, std::intptr_t>, "status vectors are passed as intptr_t");
static_assert(sizeof(IdBlob) == sizeof(ISC_QUAD), "IdBlob mirrors ISC_QUAD");
static_assert(sizeof(isc_db_handle) == sizeof(unsigned int), "handles are kept as unsigned int");

using Status = ISC_STATUS[ISC_STATUS_LENGTH];

const char* const kSemConexao = "Conexão com o banco de dados não está ativa";

// g_comandos grows on every statement started, whether freshly prepared or reused from the cache,
// while g_preparacoes grows only on a server prepare; the difference between the two is the work
// the cache saved.
std::atomic<std::uint64_t> g_comandos{0};
std::atomic<std::uint64_t> g_preparacoes{0};

// One allocation count and one release count per kind of handle; allocated minus released is the
// number still open. Relaxed ordering is enough because no other data is published through these
// counters.
struct Contador {
  std::atomic<std::uint64_t> alocados{0};
  std::atomic<std::uint64_t> liberados{0};
  void Aloca() { alocados.fetch_add(1, std::memory_order_relaxed); }
  void Libera() { liberados.fetch_add(1, std::memory_order_relaxed); }
  ParHandles Le() const {
    return {alocados.load(std::memory_order_relaxed), liberados.load(std::memory_order_relaxed)};
  }
};
Contador g_atachamentos, g_transacoes, g_comandosAlocados, g_blobs;

// The first element of a status vector is isc_arg_gds (1) when it carries an error cluster, and
// the code that follows is zero on success.
bool Falhou(const ISC_STATUS* st) { return st[0] == 1 && st[1] != 0; }

// The one place a status vector becomes an error.
[[noreturn]] void Lanca(const ISC_STATUS* st, const std::string& sql) {
  std::string msg;
  char buf[1024];
  const ISC_STATUS* pv = st;
  const long codigo = static_cast<long>(st[1]);
  const Categoria categoria = CategoriaDoStatus(st);
  // fb_interpret advances pv by one message per call, so the loop gathers every line of the error
  // into a single space-separated text.
  while (fb_interpret(buf, sizeof buf, &pv) > 0) {
    if (!msg.empty()) msg += ' ';
    msg += buf;
  }
  // An SQLSTATE has five characters, and the sixth byte is the terminator.
  char sqlstate[6] = {0};
  fb_sqlstate(sqlstate, st);
  if (msg.empty()) msg = "Firebird error " + std::to_string(codigo);
  // Server messages arrive in WIN1252 and are converted to UTF-8 before they reach callers.
  throw Erro(Win1252ParaUtf8(msg), codigo, sqlstate, sql, categoria);
}

void Verifica(const ISC_STATUS* st, const std::string& sql) {
  if (Falhou(st)) Lanca(st, sql);
}

// Failures found by this layer itself (no ISC code).
[[noreturn]] void LancaUso(const std::string& msg, const char* sqlstate, const std::string& sql,
                           Categoria categoria = Categoria::Permanente) {
  // Code 0 marks an error raised by this layer rather than by the server; the default Permanente
  // category tells callers not to retry.
  throw Erro(msg, 0, sqlstate, sql, categoria);
}

IdBlob ParaId(const ISC_QUAD& q) { return {q.gds_quad_high, q.gds_quad_low}; }
ISC_QUAD ParaQuad(IdBlob id) {
  ISC_QUAD q;
  q.gds_quad_high = id.alto;
  q.gds_quad_low = id.baixo;
  return q;
}

// XSQLDA with its buffers.
struct Area {
  // mem holds XSQLDA_LENGTH(n) zero-filled bytes; dados owns the value buffer each sqlvar points
  // to, and indicadores owns the null indicators that sqlind points to.
  std::unique_ptr<char[]> mem;
  XSQLDA* da = nullptr;
  std::vector<std::unique_ptr<char[]>> dados;
  std::vector<short> indicadores;

  explicit Area(int n) { Redimensiona(n); }
  // Replacing the descriptor drops every sqlvar pointer set earlier, so after a resize the server
  // must describe again. n is at least 1 so the descriptor is never empty; sqln is the capacity,
  // and sqld is filled in by the server.
  void Redimensiona(int n) {
    n = std::max(n, 1);
    mem.reset(new char[XSQLDA_LENGTH(n)]());
    da = reinterpret_cast<XSQLDA*>(mem.get());
    da->version = SQLDA_VERSION1;
    da->sqln = static_cast<short>(n);
  }
};

// Statement text as the server takes it: no trailing ';' or blanks.
std::string TextoComando(const std::string& sql) {
  // Example: "SELECT 1 FROM X ;\n" becomes "SELECT 1 FROM X".
  std::string s = sql;
  while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == ';')) s.pop_back();
  return s;
}

// '$' is included so system names such as RDB$DATABASE read as one word.
bool Identificador(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Position of the first word of a statement, past blanks and comments.
size_t PulaBrancos(const std::string& sql, size_t i) {
  // Each loop turn skips blanks and then at most one comment. A line comment stops at its newline,
  // which the next turn skips as a blank; an unterminated comment gives the end of the text.
  const size_t n = sql.size();
  for (;;) {
    while (i < n && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    if (sql.compare(i, 2, "--") == 0) {
      i = sql.find('\n', i);
      if (i == std::string::npos) return n;
    } else if (sql.compare(i, 2, "/*") == 0) {
      i = sql.find("*/", i + 2);
      if (i == std::string::npos) return n;
      i += 2;
    } else {
      return i;
    }
  }
}

std::string Palavra(const std::string& sql, size_t& i) {
  // Returns the next word in upper case and moves i past it; if the next character is not an
  // identifier character, it returns an empty string and leaves i there.
  i = PulaBrancos(sql, i);
  size_t j = i;
  while (j < sql.size() && Identificador(sql[j])) ++j;
  std::string p = Maiusculas(sql.substr(i, j - i));
  i = j;
  return p;
}

// EXECUTE BLOCK and PSQL definitions (CREATE, ALTER, RECREATE, CREATE OR ALTER).
bool EhPsql(const std::string& sql) {
  // Example: "  -- note\n execute block ..." gives EXECUTE and then BLOCK, so the result is true.
  // Every statement that starts with CREATE, ALTER or RECREATE counts here, table DDL included,
  // and so does CREATE OR ALTER.
  size_t i = 0;
  const std::string p = Palavra(sql, i);
  if (p == "EXECUTE") return Palavra(sql, i) == "BLOCK";
  return p == "CREATE" || p == "ALTER" || p == "RECREATE";
}

std::string ParaBanco(const std::string& utf8, bool utf8Banco) {
  return utf8Banco ? utf8 : Utf8ParaWin1252(utf8);
}
std::string DoBanco(const char* p, size_t n, bool utf8Banco, bool octets) {
  // OCTETS data is raw bytes and is never converted, whatever the connection's character set.
  if (octets || utf8Banco) return std::string(p, n);
  return Win1252ParaUtf8(std::string_view(p, n));
}

// isc_encode_timestamp has only whole seconds, so the fraction is added afterwards in ISC_TIME
// units of 1/10000 second. The subsecond count is treated as milliseconds, the reverse of
// DecodificaHora: 250 ms adds 2500.
ISC_TIMESTAMP CodificaDataHora(TDateTime d) {
  using namespace std::chrono;
  auto dias = floor<days>(d);
  year_month_day ymd{dias};
  auto resto = d - dias;
  std::tm tm{};
  tm.tm_year = int(ymd.year()) - 1900;
  tm.tm_mon = int(unsigned(ymd.month())) - 1;
  tm.tm_mday = int(unsigned(ymd.day()));
  hh_mm_ss hms{resto};
  tm.tm_hour = int(hms.hours().count());
  tm.tm_min = int(hms.minutes().count());
  tm.tm_sec = int(hms.seconds().count());
  ISC_TIMESTAMP ts;
  isc_encode_timestamp(&tm, &ts);
  ts.timestamp_time += static_cast<ISC_TIME>(hms.subseconds().count() * 10);
  return ts;
}

TDateTime DecodificaData(ISC_DATE d) {
  std::tm tm{};
  isc_decode_sql_date(&d, &tm);
  // The tm fields count years from 1900 and months from 0, so both are shifted back to calendar
  // values.
  return MontaDataHora(tm.tm_year + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday));
}

std::chrono::milliseconds DecodificaHora(ISC_TIME t) {
  // Example: 450000000 units of 1/10000 s become 45000000 ms, which is 12:30:00.
  return std::chrono::milliseconds(static_cast<long long>(t) / 10);
}

void LeInfo(isc_stmt_handle* h, char item, char* buf, short tamanho, const std::string& sql) {
  Status st;
  isc_dsql_sql_info(st, h, 1, &item, tamanho, buf);
  Verifica(st, sql);
}

// The reply is the item byte, a 2-byte little-endian length, and then the value in that many
// bytes; the result is 0 when the server did not return the item.
int TipoComando(isc_stmt_handle* h, const std::string& sql) {
  char buf[16] = {0};
  LeInfo(h, isc_info_sql_stmt_type, buf, sizeof buf, sql);
  if (buf[0] != isc_info_sql_stmt_type) return 0;
  short len = static_cast<short>(isc_vax_integer(buf + 1, 2));
  return static_cast<int>(isc_vax_integer(buf + 3, len));
}

}  // namespace

// ---- Errors ------------------------------------------------------------------------------------

void VerificaStatus(const std::intptr_t* status, const std::string& contexto) { Verifica(status, contexto); }

// Lost-connection codes tell callers the attachment is gone; lock and update conflicts can succeed
// on a second attempt; every other code is final.
Categoria CategoriaDoCodigo(long c) {
  switch (c) {
    case isc_network_error: case isc_net_read_err: case isc_net_write_err: case isc_net_connect_err:
    case isc_net_server_shutdown: case isc_lost_db_connection: case isc_conn_lost: case isc_shutdown:
    case isc_shutinprog: case isc_att_shutdown: case isc_bad_db_handle:
      return Categoria::ConexaoPerdida;
    case isc_deadlock: case isc_lock_conflict: case isc_update_conflict: case isc_lock_timeout:
    case isc_concurrent_transaction:
      return Categoria::Repetir;
    default:
      return Categoria::Permanente;
  }
}

// Status clusters are a tag and a value, except isc_arg_cstring, which carries a length and a
// pointer and so takes three slots. A lost-connection code anywhere in the vector wins at once;
// otherwise any retry code makes the error Repetir.
Categoria CategoriaDoStatus(const std::intptr_t* st) {
  Categoria r = Categoria::Permanente;
  for (int i = 0; i + 1 < ISC_STATUS_LENGTH && st[i] != isc_arg_end;) {
    if (st[i] == isc_arg_gds) {
      const Categoria c = CategoriaDoCodigo(static_cast<long>(st[i + 1]));
      if (c == Categoria::ConexaoPerdida) return c;
      if (c == Categoria::Repetir) r = c;
    }
    i += (st[i] == isc_arg_cstring) ? 3 : 2;
  }
  return r;
}

// ---- Counters ----------------------------------------------------------------------------------

std::uint64_t ContadorComandos() { return g_comandos.load(std::memory_order_relaxed); }
std::uint64_t ContadorPreparacoes() { return g_preparacoes.load(std::memory_order_relaxed); }

// Each counter is read on its own, so the four pairs are not one consistent snapshot while other
// threads work.
ContagemHandles ContadorHandles() {
  return {g_atachamentos.Le(), g_transacoes.Le(), g_comandosAlocados.Le(), g_blobs.Le()};
}

// ---- Named parameters --------------------------------------------------------------------------

std::string SubstituiParametros(const std::string& sql,
                                const std::function<std::string(const std::string&)>& troca) {
  // PSQL bodies are returned untouched because ':name' there refers to local variables that the
  // server must see as written.
  if (EhPsql(sql)) return sql;
  std::string out;
  out.reserve(sql.size());
  size_t i = 0, n = sql.size();
  while (i < n) {
    char c = sql[i];
    // Quoted strings and quoted identifiers are copied whole, and a doubled quote is an escape. An
    // unterminated quote copies the rest of the text and ends the loop because i goes past n.
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      while (j < n) {
        if (sql[j] == c) {
          if (j + 1 < n && sql[j + 1] == c) { j += 2; continue; }
          break;
        }
        ++j;
      }
      out.append(sql, i, std::min(j + 1, n) - i);
      i = j + 1;
      continue;
    }
    if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      size_t j = sql.find('\n', i);
      if (j == std::string::npos) j = n;
      out.append(sql, i, j - i);
      i = j;
      continue;
    }
    if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t j = sql.find("*/", i + 2);
      j = (j == std::string::npos) ? n : j + 2;
      out.append(sql, i, j - i);
      i = j;
      continue;
    }
    // '::' is the escape for a literal colon and becomes a single ':'.
    if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
      out += ':';
      i += 2;
      continue;
    }
    // A name counts only when the colon does not follow an identifier character. In "ID = :id AND
    // a:b", only :id is replaced, and it is passed on as "ID".
    if (c == ':' && i + 1 < n && Identificador(sql[i + 1]) && (i == 0 || !Identificador(sql[i - 1]))) {
      size_t j = i + 1;
      while (j < n && Identificador(sql[j])) ++j;
      out += troca(Maiusculas(sql.substr(i + 1, j - i - 1)));
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// Names are recorded in order of appearance, repeats included, and each is replaced by '?'.
// Example: ":a, :b, :a" gives nomes {A, B, A}, and Vincula binds marker i by nomes[i].
std::string TraduzParametros(const std::string& sql, std::vector<std::string>& nomes) {
  nomes.clear();
  return SubstituiParametros(sql, [&](const std::string& nome) {
    nomes.push_back(nome);
    return std::string("?");
  });
}

// ---- Statement cache ---------------------------------------------------------------------------

class CacheComandos {
 public:
  // Entries are heap-allocated, so a pointer returned by Busca or Guarda stays valid while the
  // vector grows or other entries are erased.
  struct Entrada {
    std::string sql;
    Comando comando;
    std::uint64_t uso = 0;   // order of last use
    bool emUso = false;      // being run (never given up then)
  };

  // Entries being run are skipped, so a statement that is running is never handed out a second
  // time; a hit moves the entry's use order to the newest.
  Entrada* Busca(const std::string& sql) {
    for (auto& e : entradas_)
      if (!e->emUso && e->sql == sql) {
        e->uso = ++relogio_;
        return e.get();
      }
    return nullptr;
  }

  // Keeps `comando` (moved from only when kept); nullptr when every place is being run.
  Entrada* Guarda(const std::string& sql, Comando&& comando, std::size_t limite) {
    // When the cache is full, the least recently used entry that is not running is evicted. If
    // every entry is running, comando is left unmoved so the caller can run it uncached.
    if (entradas_.size() >= limite) {
      auto velha = entradas_.end();
      for (auto it = entradas_.begin(); it != entradas_.end(); ++it)
        if (!(*it)->emUso && (velha == entradas_.end() || (*it)->uso < (*velha)->uso)) velha = it;
      if (velha == entradas_.end()) return nullptr;
      entradas_.erase(velha);  // the statement is freed here
    }
    auto e = std::make_unique<Entrada>();
    e->sql = sql;
    e->comando = std::move(comando);
    e->uso = ++relogio_;
    entradas_.push_back(std::move(e));
    return entradas_.back().get();
  }

  // Does nothing if the entry is no longer present.
  void Remove(const Entrada* e) noexcept {
    for (auto it = entradas_.begin(); it != entradas_.end(); ++it)
      if (it->get() == e) {
        entradas_.erase(it);
        return;
      }
  }

  // Frees the statements that are not being run.
  void Limpa() noexcept {
    std::erase_if(entradas_, [](const std::unique_ptr<Entrada>& e) { return !e->emUso; });
  }

  std::size_t Tamanho() const { return entradas_.size(); }

 private:
  std::vector<std::unique_ptr<Entrada>> entradas_;
  // Grows on each lookup hit and each insertion, so a larger uso always means a more recent use.
  std::uint64_t relogio_ = 0;
};

// ---- Attachment --------------------------------------------------------------------------------

Atachamento::Atachamento() = default;
Atachamento::~Atachamento() { Fecha(); }

// Zeroing the source handle keeps the moved-from object's destructor from detaching the database.
Atachamento::Atachamento(Atachamento&& o) noexcept
    : handle_(o.handle_), utf8_(o.utf8_), cache_(std::move(o.cache_)), leitura_(std::move(o.leitura_)) {
  o.handle_ = 0;
}

// The current attachment, with its cached statements and read transaction, is closed before this
// object takes over the other one.
Atachamento& Atachamento::operator=(Atachamento&& o) noexcept {
  if (this != &o) {
    Fecha();
    handle_ = o.handle_;
    utf8_ = o.utf8_;
    cache_ = std::move(o.cache_);
    leitura_ = std::move(o.leitura_);
    o.handle_ = 0;
  }
  return *this;
}

std::size_t Atachamento::ComandosEmCache() const { return cache_ ? cache_->Tamanho() : 0; }

void Atachamento::LimpaCache() noexcept {
  if (cache_) cache_->Limpa();
}

void Atachamento::Fecha() noexcept {
  // Kept statements and the read transaction are freed while the attachment still exists.
  cache_.reset();
  leitura_.reset();
  if (!handle_) return;
  Status st;
  isc_db_handle h = handle_;
  isc_detach_database(st, &h);
  handle_ = 0;  // a failed detach (lost server) leaves nothing to release on our side
  g_atachamentos.Libera();
}

// Example: "srv:/dados/x.fdb" with port "3051" becomes "srv/3051:/dados/x.fdb". "C:\x.fdb" stays
// as is because its colon is at position 1, and a host that already contains '/' already names a
// port.
Atachamento Atachamento::Abre(const ParametrosConexao& p) {
  std::string banco = p.banco;
  // "host:path" plus a separate port becomes "host/port:path" (a Windows drive letter is not a host).
  size_t dois = banco.find(':');
  if (!p.porta.empty() && dois != std::string::npos && dois > 1) {
    std::string host = banco.substr(0, dois);
    if (host.find('/') == std::string::npos) banco = host + "/" + p.porta + banco.substr(dois);
  }
  // With no character set given, WIN1252 is used; utf8 decides whether text is converted on its
  // way to and from the server.
  std::string charset = Maiusculas(p.charset.empty() ? "WIN1252" : p.charset);
  bool utf8 = charset == "UTF8" || charset == "UTF-8";
  if (utf8) charset = "UTF8";
  std::string dpb;
  // The parameter block is a version byte followed by items, each a tag, a one-byte length and the
  // value; the length byte is why values are cut at 255 bytes.
  dpb += static_cast<char>(isc_dpb_version1);
  auto acrescenta = [&](char item, const std::string& v) {
    dpb += item;
    dpb += static_cast<char>(std::min<size_t>(v.size(), 255));
    dpb.append(v, 0, std::min<size_t>(v.size(), 255));
  };
  acrescenta(isc_dpb_user_name, p.usuario);
  acrescenta(isc_dpb_password, p.senha);
  acrescenta(isc_dpb_lc_ctype, charset);
  // File names are UTF-8 on this system, whatever the connection's character set ("Terça/DADOS.FDB").
  dpb += static_cast<char>(isc_dpb_utf8_filename);
  dpb += static_cast<char>(0);
  Status st;
  isc_db_handle h = 0;
  platform::NomesDeArquivoUtf8();
  isc_attach_database(st, 0, banco.c_str(), &h, static_cast<short>(dpb.size()), dpb.data());
  // Verifica throws before the counter is touched, so only successful attachments are counted.
  Verifica(st, "");
  g_atachamentos.Aloca();
  Atachamento a;
  a.handle_ = h;
  a.utf8_ = utf8;
  return a;
}

void Atachamento::ExigeAberto(const std::string& sql) const {
  // SQLSTATE 08003 with the ConexaoPerdida category lets callers treat a closed attachment the
  // same as a lost one.
  if (!handle_) LancaUso(kSemConexao, "08003", sql, Categoria::ConexaoPerdida);
}

// limite caps the rows fetched, and 0 means all rows. On a cache hit the kept statement moves to
// tr; on a miss it is prepared and kept when its kind allows. The statement is then bound,
// executed and either read or counted.
Resultado Atachamento::Roda(Transacao& tr, const std::string& sql, const Parametros& parametros,
                            std::size_t limite) {
  // Only statements of this attachment's transactions are kept.
  const bool propria = tr.Ativa() && tr.HandleBanco() == handle_;
  CacheComandos::Entrada* guardada = nullptr;
  Comando avulso;
  if (propria && cache_ && (guardada = cache_->Busca(sql))) {
    guardada->comando.Reusa(tr);
  } else {
    avulso = Comando(tr, sql);
    if (propria && avulso.Guardavel()) {
      if (!cache_) cache_ = std::make_unique<CacheComandos>();
      // If Guarda returns nullptr, avulso was not moved and the statement runs uncached below.
      guardada = cache_->Guarda(sql, std::move(avulso), kLimiteCache);
    } else if (propria) {
      LimpaCache();  // DDL and the rest: no kept statement may hold what they change
      if (leitura_.get() != &tr) leitura_.reset();  // nor may the read transaction
    }
  }
  Comando& cmd = guardada ? guardada->comando : avulso;
  // While emUso is set, the entry can be neither evicted nor cleared by Limpa.
  if (guardada) guardada->emUso = true;
  try {
    cmd.Vincula(parametros);
    Resultado r;
    r.colunas = cmd.Colunas();
    r.retornaLinhas = cmd.RetornaLinhas();
    cmd.Executa();
    if (r.retornaLinhas) {
      Linha linha;
      while ((limite == 0 || r.linhas.size() < limite) && cmd.Busca(linha)) r.linhas.push_back(std::move(linha));
    } else {
      r.linhasAfetadas = cmd.LinhasAfetadas();
    }
    // A kept statement only closes its cursor and keeps its preparation for the next call; a
    // one-off statement frees its handle at once.
    if (guardada) {
      cmd.FechaCursor();
      guardada->emUso = false;
    } else {
      cmd.Fecha();
    }
    return r;
  } catch (...) {
    // A statement that failed is prepared afresh next time.
    if (guardada && cache_) cache_->Remove(guardada);
    throw;
  }
}

namespace {

constexpr long kAtualizacaoEmLeitura = 335544361;  // isc_read_only_trans

// A SELECT that may run in the kept read-only transaction: not one reading the monitoring tables
// (their snapshot lasts as long as the transaction) or its own transaction, nor one that locks.
bool LeituraCompartilhavel(const std::string& sql) {
  const std::string texto = Maiusculas(AparaVista(sql));
  if (texto.size() < 7 || texto.compare(0, 6, "SELECT") != 0) return false;
  const unsigned char depois = static_cast<unsigned char>(texto[6]);
  if (!std::isspace(depois) && depois != '(' && depois != '*') return false;
  for (const char* proprio : {"MON$", "CURRENT_TRANSACTION", "USER_TRANSACTION", "WITH LOCK"})
    if (texto.find(proprio) != std::string::npos) return false;
  return true;
}

}  // namespace

Resultado Atachamento::RodaSozinho(const std::string& sql, const Parametros& parametros, Espera espera) {
  ExigeAberto(sql);
  // A statement that does not give what the helper promises is a misuse, never committed.
  const auto confere = [&](const Resultado& r) {
    if (espera == Espera::Tudo) return;
    if (!r.retornaLinhas) LancaUso("O comando não retorna linhas", "07005", sql);
    if (r.linhas.size() > 1) LancaUso("O comando retornou mais de uma linha", "21000", sql);
    if (espera == Espera::UmValor && r.colunas.size() != 1)
      LancaUso("O comando retorna " + std::to_string(r.colunas.size()) + " colunas; esperada uma", "07002", sql);
  };
  // A row limit of 2 is enough to detect a second row; Tudo reads every row.
  const std::size_t limite = espera == Espera::Tudo ? 0 : 2;
  try {
    if (LeituraCompartilhavel(sql)) {
      // The read transaction is created on first use and again after it has been reset or has
      // ended; it is read committed, so it sees what other transactions commit between calls.
      if (!leitura_ || !leitura_->Ativa()) leitura_ = std::make_unique<Transacao>(*this, Transacao::Modo::Leitura);
      try {
        Resultado r = Roda(*leitura_, sql, parametros, limite);
        confere(r);
        return r;
      } catch (const Erro& e) {
        // Every other error, including those raised by confere, goes on to the outer handler.
        if (e.codigo != kAtualizacaoEmLeitura) throw;
        // It writes: nothing was kept, it runs again below in a transaction of its own.
      }
    }
    Transacao tr(*this);
    Resultado r = Roda(tr, sql, parametros, limite);
    confere(r);
    tr.Commit(sql);
    return r;
  } catch (const Erro& e) {
    // Closing the attachment after a lost connection makes later calls fail at once in ExigeAberto
    // with 08003.
    if (e.ConexaoPerdida()) Fecha();
    throw;
  }
}

Resultado Atachamento::Executa(const std::string& sql, const Parametros& parametros) {
  return RodaSozinho(sql, parametros, Espera::Tudo);
}

Resultado Atachamento::Executa(Transacao& tr, const std::string& sql, const Parametros& parametros) {
  ExigeAberto(sql);
  try {
    return Roda(tr, sql, parametros, 0);
  } catch (const Erro& e) {
    if (e.ConexaoPerdida()) Fecha();
    throw;
  }
}

std::optional<Linha> Atachamento::UmaLinha(const std::string& sql, const Parametros& parametros) {
  Resultado r = RodaSozinho(sql, parametros, Espera::UmaLinha);
  // Zero rows gives nullopt; more than one row has already raised an error in confere.
  if (r.linhas.empty()) return std::nullopt;
  return std::move(r.linhas.front());
}

std::optional<TVariant> Atachamento::UmValor(const std::string& sql, const Parametros& parametros) {
  Resultado r = RodaSozinho(sql, parametros, Espera::UmValor);
  if (r.linhas.empty()) return std::nullopt;
  // The single row's first column; confere already ensured there is exactly one column.
  return std::move(r.linhas.front().front());
}

// ---- Transaction -------------------------------------------------------------------------------

Transacao::Transacao(Atachamento& att) : Transacao(att, Modo::Escrita) {}

Transacao::Transacao(Atachamento& att, Modo modo) : db_(att.Handle()), utf8_(att.Utf8()) {
  if (!db_) LancaUso(kSemConexao, "08003", "", Categoria::ConexaoPerdida);
  // Both blocks ask for read committed with record versions, waiting on lock conflicts, and differ
  // only in read against write. Because they have the same length, one size serves either.
  static const char escrita[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                                 isc_tpb_wait};
  static const char leitura[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                 isc_tpb_wait};
  static_assert(sizeof escrita == sizeof leitura);
  const char* tpb = modo == Modo::Leitura ? leitura : escrita;
  Status st;
  isc_db_handle db = db_;
  isc_tr_handle h = 0;
  isc_start_transaction(st, &h, 1, &db, static_cast<unsigned short>(sizeof escrita), tpb);
  Verifica(st, "");
  handle_ = h;
  g_transacoes.Aloca();
}

// A transaction that was never committed is rolled back when it is destroyed.
Transacao::~Transacao() { Rollback(); }

// The moved-from object gets handle 0, so its destructor does nothing.
Transacao::Transacao(Transacao&& o) noexcept : handle_(o.handle_), db_(o.db_), utf8_(o.utf8_) {
  o.handle_ = 0;
}

Transacao& Transacao::operator=(Transacao&& o) noexcept {
  if (this != &o) {
    Rollback();
    handle_ = o.handle_;
    db_ = o.db_;
    utf8_ = o.utf8_;
    o.handle_ = 0;
  }
  return *this;
}

// The handle is cleared only after a successful commit, so when a commit fails the destructor
// still rolls the transaction back.
void Transacao::Commit(const std::string& sql) {
  if (!handle_) LancaUso("Transação não está ativa", "25000", sql);
  Status st;
  isc_tr_handle h = handle_;
  isc_commit_transaction(st, &h);
  Verifica(st, sql);
  handle_ = 0;
  g_transacoes.Libera();
}

// Errors are ignored; the handle is cleared and counted as released even if the server could not
// be reached.
void Transacao::Rollback() noexcept {
  if (!handle_) return;
  Status st;
  isc_tr_handle h = handle_;
  isc_rollback_transaction(st, &h);
  handle_ = 0;
  g_transacoes.Libera();
}

// ---- Blob --------------------------------------------------------------------------------------

Blob::~Blob() {
  // A blob that was created and never closed is cancelled, so its data is discarded; an opened
  // blob is just closed.
  Status st;
  Termina(criado_, st);
}

Blob::Blob(Blob&& o) noexcept : handle_(o.handle_), criado_(o.criado_), id_(o.id_), sql_(std::move(o.sql_)) {
  o.handle_ = 0;
}

Blob& Blob::operator=(Blob&& o) noexcept {
  if (this != &o) {
    Status st;
    Termina(criado_, st);
    handle_ = o.handle_;
    criado_ = o.criado_;
    id_ = o.id_;
    sql_ = std::move(o.sql_);
    o.handle_ = 0;
  }
  return *this;
}

Blob Blob::Cria(Transacao& tr, const std::string& sql) { return Cria(tr.HandleBanco(), tr.Handle(), sql); }

Blob Blob::Abre(Transacao& tr, IdBlob id, const std::string& sql) {
  return Abre(tr.HandleBanco(), tr.Handle(), id, sql);
}

// The server fills in the new blob's id, which a statement must then bind to store the data in a
// row of tr.
Blob Blob::Cria(unsigned int db, unsigned int tr, const std::string& sql) {
  Status st;
  isc_db_handle d = db;
  isc_tr_handle t = tr;
  isc_blob_handle h = 0;
  ISC_QUAD id{};
  isc_create_blob2(st, &d, &t, &h, &id, 0, nullptr);
  Verifica(st, sql);
  g_blobs.Aloca();
  Blob b;
  b.handle_ = h;
  b.criado_ = true;
  b.id_ = ParaId(id);
  b.sql_ = sql;
  return b;
}

Blob Blob::Abre(unsigned int db, unsigned int tr, IdBlob id, const std::string& sql) {
  Status st;
  isc_db_handle d = db;
  isc_tr_handle t = tr;
  isc_blob_handle h = 0;
  ISC_QUAD q = ParaQuad(id);
  isc_open_blob2(st, &d, &t, &h, &q, 0, nullptr);
  Verifica(st, sql);
  g_blobs.Aloca();
  Blob b;
  b.handle_ = h;
  b.id_ = id;
  b.sql_ = sql;
  return b;
}

// The handle is cleared and the release counted even when the call fails; the return value tells
// whether the server accepted it.
bool Blob::Termina(bool cancelar, std::intptr_t* st) noexcept {
  if (!handle_) return true;
  isc_blob_handle h = handle_;
  if (cancelar) isc_cancel_blob(st, &h);
  else isc_close_blob(st, &h);
  handle_ = 0;
  g_blobs.Libera();
  return !Falhou(st);
}

// Data goes in segments of at most 32000 bytes, which fits the unsigned short length: 70000 bytes
// are written as 32000, 32000 and 6000. On failure the blob is cancelled before the error is
// thrown.
void Blob::Escreve(std::string_view dados) {
  if (!handle_) LancaUso("Blob não está aberto", "HY010", sql_);
  size_t pos = 0;
  while (pos < dados.size()) {
    auto n = static_cast<unsigned short>(std::min<size_t>(32000, dados.size() - pos));
    Status st;
    isc_blob_handle h = handle_;
    isc_put_segment(st, &h, n, dados.data() + pos);
    if (Falhou(st)) {
      Cancela();
      Lanca(st, sql_);
    }
    pos += n;
  }
}

std::string Blob::LeTudo() {
  if (!handle_) LancaUso("Blob não está aberto", "HY010", sql_);
  std::string out;
  std::unique_ptr<char[]> buf(new char[32768]);
  for (;;) {
    Status st;
    isc_blob_handle h = handle_;
    unsigned short lidos = 0;
    ISC_STATUS r = isc_get_segment(st, &h, &lidos, 32768, buf.get());
    // isc_segment means the segment was longer than the buffer; the part read is kept and the loop
    // asks for the rest.
    if (r == 0 || r == isc_segment) {
      out.append(buf.get(), lidos);
      continue;
    }
    if (r == isc_segstr_eof) break;
    Status st2;
    // On any other error the blob is ended first, cancelled if it was created here, and then the
    // error is thrown.
    Termina(criado_, st2);
    Lanca(st, sql_);
  }
  return out;
}

void Blob::Fecha() {
  Status st;
  // Unlike the destructor, this reports a failed close, which for a new blob means its data may
  // not have been stored.
  if (!Termina(false, st)) Lanca(st, sql_);
}

void Blob::Cancela() noexcept {
  Status st;
  Termina(true, st);
}

// ---- Statement ---------------------------------------------------------------------------------

struct Comando::Estado {
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  bool utf8 = false;
  isc_stmt_handle h = 0;
  std::string sql;  // as the caller wrote it, for errors
  std::vector<std::string> nomes;
  int tipo = 0;
  // Room for 20 output columns at first; Prepara enlarges it when the statement returns more.
  Area saida{20};
  Area entrada{1};
  // Input variables as described, restored before each binding (binding rewrites them).
  struct Descrito {
    short tipo, subtipo, tamanho, escala;
  };
  std::vector<Descrito> descritos;
  std::vector<Coluna> colunas;
  bool linhaPendente = false;  // output values of a procedure not yet taken
  bool cursorAberto = false;

  ~Estado() { Fecha(); }

  // The one place a statement handle is freed.
  void Fecha() noexcept {
    if (!h) return;
    Status st;
    isc_dsql_free_statement(st, &h, DSQL_drop);
    h = 0;
    cursorAberto = false;
    g_comandosAlocados.Libera();
  }

  // DSQL_close ends only the open cursor and keeps the preparation, so the statement can be
  // executed again.
  void FechaCursor() noexcept {
    if (!h || !cursorAberto) return;
    Status st;
    isc_dsql_free_statement(st, &h, DSQL_close);
    cursorAberto = false;
  }

  // An EXECUTE PROCEDURE with outputs returns exactly one row through isc_dsql_execute2; without
  // outputs it runs like an ordinary DML statement.
  bool Procedimento() const { return tipo == isc_info_sql_stmt_exec_procedure && saida.da->sqld > 0; }
  bool Cursor() const { return tipo == isc_info_sql_stmt_select || tipo == isc_info_sql_stmt_select_for_upd; }

  // Prepares the statement, describes its outputs and input markers, and records their types.
  // Estado is made fresh for each Comando, so descritos starts empty here.
  void Prepara(const std::string& texto) {
    Status st;
    isc_dsql_allocate_statement(st, &db, &h);
    Verifica(st, sql);
    g_comandosAlocados.Aloca();
    isc_dsql_prepare(st, &tr, &h, 0, texto.c_str(), SQL_DIALECT_V6, saida.da);
    Verifica(st, sql);
    g_preparacoes.fetch_add(1, std::memory_order_relaxed);
    // Example: a 25-column select first fills only 20 slots with sqld = 25; the area grows to 25
    // and is described again.
    if (saida.da->sqld > saida.da->sqln) {
      saida.Redimensiona(saida.da->sqld);
      isc_dsql_describe(st, &h, SQL_DIALECT_V6, saida.da);
      Verifica(st, sql);
    }
    tipo = TipoComando(&h, sql);
    // The input area starts at the count of named markers; positional PSQL markers that outnumber
    // it trigger the second describe below.
    entrada.Redimensiona(static_cast<int>(std::max<size_t>(nomes.size(), 1)));
    isc_dsql_describe_bind(st, &h, SQL_DIALECT_V6, entrada.da);
    Verifica(st, sql);
    if (entrada.da->sqld > entrada.da->sqln) {
      entrada.Redimensiona(entrada.da->sqld);
      isc_dsql_describe_bind(st, &h, SQL_DIALECT_V6, entrada.da);
      Verifica(st, sql);
    }
    for (int i = 0; i < entrada.da->sqld; ++i) {
      const XSQLVAR& v = entrada.da->sqlvar[i];
      descritos.push_back({v.sqltype, v.sqlsubtype, v.sqllen, v.sqlscale});
    }
    DescreveSaida();
  }

  // Columns and output buffers.
  void DescreveSaida() {
    // Integer types with a negative scale are decimals: NUMERIC(15,2) has scale -2 and gives
    // Decimal with escala 2. VARYING values start with a 2-byte length, hence the extra two bytes,
    // and every buffer gets 8 spare bytes.
    const int n = saida.da->sqld;
    saida.indicadores.assign(static_cast<size_t>(std::max(n, 1)), 0);
    for (int i = 0; i < n; ++i) {
      XSQLVAR& v = saida.da->sqlvar[i];
      Coluna c;
      c.nome = DoBanco(v.aliasname, static_cast<size_t>(v.aliasname_length), utf8, false);
      c.relacao = std::string(v.relname, static_cast<size_t>(v.relname_length));
      c.campo = std::string(v.sqlname, static_cast<size_t>(v.sqlname_length));
      const int base = v.sqltype & ~1;
      size_t tamanho = static_cast<size_t>(v.sqllen);
      switch (base) {
        case SQL_SHORT: case SQL_LONG: case SQL_INT64:
          c.tipo = v.sqlscale < 0 ? Tipo::Decimal : Tipo::Inteiro;
          c.escala = -v.sqlscale;
          c.tamanho = v.sqllen;
          break;
        case SQL_FLOAT: case SQL_DOUBLE: case SQL_D_FLOAT: c.tipo = Tipo::Double; break;
        case SQL_TYPE_DATE: c.tipo = Tipo::Data; break;
        case SQL_TYPE_TIME: c.tipo = Tipo::Hora; break;
        case SQL_TIMESTAMP: c.tipo = Tipo::DataHora; break;
        case SQL_BLOB: c.tipo = v.sqlsubtype == 1 ? Tipo::TextoBlob : Tipo::Blob; break;
        case SQL_BOOLEAN: c.tipo = Tipo::Booleano; break;
        case SQL_TEXT:
          c.tipo = Tipo::Texto;
          c.tamanho = v.sqllen;
          break;
        case SQL_VARYING:
          c.tipo = Tipo::Texto;
          c.tamanho = v.sqllen;
          tamanho += 2;
          break;
        default: c.tipo = Tipo::Texto; break;
      }
      // WIN1252 has one byte per character; UTF8 columns are described in bytes (4 per character).
      if ((base == SQL_TEXT || base == SQL_VARYING) && utf8) c.tamanho = v.sqllen / 4;
      // indicadores was sized before this loop and is not resized afterwards, so the sqlind
      // pointers into it stay valid.
      saida.dados.emplace_back(new char[tamanho + 8]());
      v.sqldata = saida.dados.back().get();
      v.sqlind = &saida.indicadores[static_cast<size_t>(i)];
      colunas.push_back(std::move(c));
    }
  }

  std::string LeBlob(const char* d) {
    ISC_QUAD id;
    std::memcpy(&id, d, sizeof id);
    // The blob is opened in the transaction the statement is using and read whole; its handle is
    // closed when b goes out of scope.
    Blob b = Blob::Abre(db, tr, ParaId(id), sql);
    return b.LeTudo();
  }

  void LeLinha(Linha& linha) {
    const int n = saida.da->sqld;
    linha.clear();
    linha.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      XSQLVAR& v = saida.da->sqlvar[i];
      // An odd sqltype marks a nullable column, and a negative indicator means this value is NULL,
      // which becomes an empty TVariant.
      if ((v.sqltype & 1) && *v.sqlind < 0) {
        linha.emplace_back();
        continue;
      }
      const int base = v.sqltype & ~1;
      const char* d = v.sqldata;
      const bool octets = v.sqlsubtype == 1 && (base == SQL_TEXT || base == SQL_VARYING);
      switch (base) {
        case SQL_SHORT: case SQL_LONG: case SQL_INT64: {
          std::int64_t x = 0;
          if (base == SQL_SHORT) { short s; std::memcpy(&s, d, 2); x = s; }
          else if (base == SQL_LONG) { ISC_LONG l; std::memcpy(&l, d, 4); x = l; }
          else std::memcpy(&x, d, 8);
          // Scaled integers keep their raw value: 12345 with scale -2 becomes TDecimal{12345, 2},
          // which is 123.45.
          if (v.sqlscale < 0) linha.emplace_back(TDecimal{x, -v.sqlscale});
          else linha.emplace_back(x);
          break;
        }
        case SQL_FLOAT: { float f; std::memcpy(&f, d, 4); linha.emplace_back(static_cast<double>(f)); break; }
        case SQL_DOUBLE: case SQL_D_FLOAT: { double f; std::memcpy(&f, d, 8); linha.emplace_back(f); break; }
        case SQL_TYPE_DATE: { ISC_DATE x; std::memcpy(&x, d, sizeof x); linha.emplace_back(DecodificaData(x)); break; }
        case SQL_TYPE_TIME: {
          ISC_TIME x; std::memcpy(&x, d, sizeof x);
          linha.emplace_back(TDateTime{DataHoraZero + DecodificaHora(x)});
          break;
        }
        case SQL_TIMESTAMP: {
          ISC_TIMESTAMP x; std::memcpy(&x, d, sizeof x);
          linha.emplace_back(TDateTime{DecodificaData(x.timestamp_date) + DecodificaHora(x.timestamp_time)});
          break;
        }
        case SQL_BLOB: {
          std::string b = LeBlob(d);
          if (v.sqlsubtype == 1) linha.emplace_back(DoBanco(b.data(), b.size(), utf8, false));
          else linha.emplace_back(TBytes{std::move(b)});
          break;
        }
        case SQL_BOOLEAN: linha.emplace_back(static_cast<bool>(*d != 0)); break;
        case SQL_TEXT: {
          std::string s = DoBanco(d, static_cast<size_t>(v.sqllen), utf8, octets);
          // CHAR values are space-padded to their declared length, so the padding is trimmed;
          // OCTETS values keep every byte.
          if (!octets) while (!s.empty() && s.back() == ' ') s.pop_back();
          linha.emplace_back(std::move(s));
          break;
        }
        case SQL_VARYING: {
          unsigned short len; std::memcpy(&len, d, 2);
          linha.emplace_back(DoBanco(d + 2, len, utf8, octets));
          break;
        }
        default: linha.emplace_back(); break;
      }
    }
  }

  // Binds one value to input variable `v` (described type `base`).
  void BindValor(XSQLVAR& v, const TVariant& valor) {
    const int base = v.sqltype & ~1;
    const auto& vv = valor.valor();
    // Each buffer belongs to entrada.dados until the next Vincula clears them.
    auto aloca = [&](size_t n) {
      entrada.dados.emplace_back(new char[n]());
      v.sqldata = entrada.dados.back().get();
      return v.sqldata;
    };
    const TBytes* bytes = std::get_if<TBytes>(&vv);
    if (base == SQL_BLOB) {
      // Bytes go in as they are; texts are converted for a text blob only.
      Blob b = Blob::Cria(db, tr, sql);
      if (bytes) {
        b.Escreve(bytes->dados);
      } else {
        std::string texto = valor.AsString();
        if (v.sqlsubtype == 1) texto = ParaBanco(texto, utf8);
        b.Escreve(texto);
      }
      b.Fecha();
      const ISC_QUAD id = ParaQuad(b.Id());
      std::memcpy(aloca(sizeof id), &id, sizeof id);
      v.sqltype = SQL_BLOB | 1;
    } else if (auto pi = std::get_if<std::int64_t>(&vv); pi && base != SQL_TEXT && base != SQL_VARYING) {
      std::memcpy(aloca(8), pi, 8);
      v.sqltype = SQL_INT64 | 1;
      v.sqlscale = 0;
      v.sqllen = 8;
    } else if (auto pd = std::get_if<TDecimal>(&vv)) {
      std::memcpy(aloca(8), &pd->valor, 8);
      v.sqltype = SQL_INT64 | 1;
      v.sqlscale = static_cast<short>(-pd->escala);
      v.sqllen = 8;
    } else if (auto pf = std::get_if<double>(&vv)) {
      std::memcpy(aloca(8), pf, 8);
      v.sqltype = SQL_DOUBLE | 1;
      v.sqlscale = 0;
      v.sqllen = 8;
    } else if (auto pt = std::get_if<TDateTime>(&vv)) {
      ISC_TIMESTAMP ts = CodificaDataHora(*pt);
      if (base == SQL_TYPE_DATE) {
        std::memcpy(aloca(sizeof(ISC_DATE)), &ts.timestamp_date, sizeof(ISC_DATE));
        v.sqltype = SQL_TYPE_DATE | 1;
        v.sqllen = sizeof(ISC_DATE);
      } else if (base == SQL_TYPE_TIME) {
        std::memcpy(aloca(sizeof(ISC_TIME)), &ts.timestamp_time, sizeof(ISC_TIME));
        v.sqltype = SQL_TYPE_TIME | 1;
        v.sqllen = sizeof(ISC_TIME);
      } else {
        std::memcpy(aloca(sizeof ts), &ts, sizeof ts);
        v.sqltype = SQL_TIMESTAMP | 1;
        v.sqllen = sizeof ts;
      }
    } else if (auto pb = std::get_if<bool>(&vv); pb && base == SQL_BOOLEAN) {
      *aloca(1) = *pb ? 1 : 0;
      v.sqltype = SQL_BOOLEAN | 1;
      v.sqllen = 1;
    } else {
      // Texts in the connection's character set; bytes as OCTETS (character set 1).
      std::string texto = bytes ? bytes->dados : ParaBanco(valor.AsString(), utf8);
      // Texts longer than 32765 bytes are refused with SQLSTATE 22001, before any buffer is
      // allocated.
      if (texto.size() > 32765) LancaUso("Texto longo demais para um parâmetro", "22001", sql);
      char* p = aloca(texto.size() + 2);
      std::memcpy(p, texto.data(), texto.size());
      v.sqltype = SQL_TEXT | 1;
      v.sqllen = static_cast<short>(texto.size());
      v.sqlsubtype = bytes ? 1 : 0;
      v.sqlscale = 0;
    }
  }

  void Vincula(const Parametros& parametros) {
    const int n = entrada.da->sqld;
    // The buffers from the previous binding are released, and the indicators are sized before any
    // sqlind pointer to them is taken.
    entrada.dados.clear();
    entrada.indicadores.assign(static_cast<size_t>(std::max(n, 1)), 0);
    for (int i = 0; i < n; ++i) {
      XSQLVAR& v = entrada.da->sqlvar[i];
      const auto& d = descritos[static_cast<size_t>(i)];
      v.sqltype = d.tipo;
      v.sqlsubtype = d.subtipo;
      v.sqllen = d.tamanho;
      v.sqlscale = d.escala;
      v.sqlind = &entrada.indicadores[static_cast<size_t>(i)];
      // By name; statements without names (PSQL) take the values in order.
      const TVariant* valor = nullptr;
      if (static_cast<size_t>(i) < nomes.size()) {
        const std::string& nome = nomes[static_cast<size_t>(i)];
        // Names are compared in upper case; the loop does not stop at a match, so the last pair
        // with the name wins.
        for (const auto& [k, val] : parametros)
          if (Maiusculas(k) == nome) valor = &val;
        if (!valor) LancaUso("Parâmetro " + nome + " sem valor", "07001", sql);
      } else if (static_cast<size_t>(i) < parametros.size()) {
        valor = &parametros[static_cast<size_t>(i)].second;
      }
      if (!valor || valor->IsNull()) {
        v.sqltype = static_cast<short>((v.sqltype & ~1) | 1);
        entrada.indicadores[static_cast<size_t>(i)] = -1;
        // A NULL still gets a zeroed buffer of at least 8 bytes plus 2 for the variable's type.
        entrada.dados.emplace_back(new char[std::max<int>(v.sqllen, 8) + 2]());
        v.sqldata = entrada.dados.back().get();
        continue;
      }
      BindValor(v, *valor);
    }
  }

  // The reply holds isc_info_sql_records and its 2-byte length, followed by items that each have a
  // 2-byte length and a value. Insert, update and delete counts are summed; the select count is
  // left out.
  std::int64_t LinhasAfetadas() {
    char buf[64] = {0};
    LeInfo(&h, isc_info_sql_records, buf, sizeof buf, sql);
    if (buf[0] != isc_info_sql_records) return 0;
    std::int64_t total = 0;
    const char* p = buf + 3;
    const char* fim = buf + sizeof buf;
    while (p < fim && *p != isc_info_end) {
      char item = *p++;
      short len = static_cast<short>(isc_vax_integer(p, 2));
      p += 2;
      long v = isc_vax_integer(p, len);
      p += len;
      if (item == isc_info_req_insert_count || item == isc_info_req_update_count ||
          item == isc_info_req_delete_count)
        total += v;
    }
    return total;
  }
};

Comando::Comando() = default;
Comando::~Comando() = default;
// A moved-from Comando has no state, so S() raises "Comando não preparado" on it.
Comando::Comando(Comando&& o) noexcept = default;
Comando& Comando::operator=(Comando&& o) noexcept = default;

Comando::Comando(Transacao& tr, const std::string& sql) {
  if (!tr.Ativa()) LancaUso("Transação não está ativa", "25000", sql);
  g_comandos.fetch_add(1, std::memory_order_relaxed);
  e_ = std::make_unique<Estado>();
  e_->db = tr.HandleBanco();
  e_->tr = tr.Handle();
  e_->utf8 = tr.Utf8();
  e_->sql = sql;
  // Named markers become '?', trailing ';' and blanks are removed, and the text is converted to
  // the connection's character set, in that order, before the prepare.
  const std::string texto = ParaBanco(TextoComando(TraduzParametros(sql, e_->nomes)), e_->utf8);
  e_->Prepara(texto);
}

Comando::Estado& Comando::S() const {
  // Raised both when there is no state and when Fecha has already dropped the handle.
  if (!e_ || !e_->h) LancaUso("Comando não preparado", "HY010", e_ ? e_->sql : "");
  return *e_;
}

// A kept statement can only move to a transaction of its own database. Its previous cursor is
// closed and any unread procedure row is dropped before the transaction handle is switched.
void Comando::Reusa(Transacao& tr) {
  Estado& s = S();
  if (!tr.Ativa()) LancaUso("Transação não está ativa", "25000", s.sql);
  if (tr.HandleBanco() != s.db) LancaUso("Transação de outra conexão", "25000", s.sql);
  g_comandos.fetch_add(1, std::memory_order_relaxed);
  s.FechaCursor();
  s.tr = tr.Handle();
  s.linhaPendente = false;
}

void Comando::FechaCursor() noexcept {
  if (e_) e_->FechaCursor();
}

// Only queries, DML and procedure calls are worth keeping; Roda answers every other kind by
// clearing the cache.
bool Comando::Guardavel() const {
  switch (S().tipo) {
    case isc_info_sql_stmt_select: case isc_info_sql_stmt_select_for_upd: case isc_info_sql_stmt_insert:
    case isc_info_sql_stmt_update: case isc_info_sql_stmt_delete: case isc_info_sql_stmt_exec_procedure:
      return true;
    default:
      return false;
  }
}

const std::vector<Coluna>& Comando::Colunas() const { return S().colunas; }

bool Comando::RetornaLinhas() const {
  const Estado& s = S();
  return s.Procedimento() || s.Cursor();
}

void Comando::Vincula(const Parametros& parametros) { S().Vincula(parametros); }

void Comando::Executa() {
  Estado& s = S();
  Status st;
  // A null input descriptor tells the server the statement has no markers.
  XSQLDA* in = s.entrada.da->sqld ? s.entrada.da : nullptr;
  if (s.Procedimento()) {
    isc_dsql_execute2(st, &s.tr, &s.h, SQL_DIALECT_V6, in, s.saida.da);
    Verifica(st, s.sql);
    s.linhaPendente = true;
  } else {
    // Any cursor from an earlier execution is closed first, so each execution starts with none
    // open.
    s.FechaCursor();
    isc_dsql_execute(st, &s.tr, &s.h, SQL_DIALECT_V6, in);
    Verifica(st, s.sql);
    s.cursorAberto = s.Cursor();
  }
}

bool Comando::Busca(Linha& linha) {
  Estado& s = S();
  if (s.Procedimento()) {
    // The procedure's single output row is handed out once, and then the result ends.
    if (!s.linhaPendente) return false;
    s.linhaPendente = false;
    s.LeLinha(linha);
    return true;
  }
  if (!s.Cursor()) return false;
  Status st;
  // 100 marks the end of the cursor; any other failure is raised by Verifica.
  if (isc_dsql_fetch(st, &s.h, SQL_DIALECT_V6, s.saida.da) == 100) return false;
  Verifica(st, s.sql);
  s.LeLinha(linha);
  return true;
}

std::int64_t Comando::LinhasAfetadas() { return S().LinhasAfetadas(); }

void Comando::Fecha() noexcept {
  if (e_) e_->Fecha();
}

}  // namespace tolvik::fb
