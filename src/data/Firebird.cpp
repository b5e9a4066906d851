#include "data/Firebird.h"

#include <ibase.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <ctime>

#include "host/Codificacao.h"
#include "host/TextoBasico.h"

namespace tolvik::fb {
namespace {

std::atomic<std::uint64_t> g_comandos{0};

using Status = ISC_STATUS[ISC_STATUS_LENGTH];

bool CodigoDeConexaoPerdida(long c) {
  return c == isc_network_error || c == isc_net_read_err || c == isc_net_write_err ||
         c == isc_lost_db_connection || c == isc_shutdown || c == isc_att_shutdown ||
         c == isc_conn_lost || c == isc_bad_db_handle;
}

[[noreturn]] void Lanca(const Status& st, const std::string& sql, const std::string& contexto = "") {
  std::string msg;
  char buf[1024];
  const ISC_STATUS* pv = st;
  bool perdida = false;
  long codigo = st[1];
  // Any code of the vector that means a lost connection marks the attachment as unusable.
  for (int i = 0; i + 1 < ISC_STATUS_LENGTH && st[i] != isc_arg_end;) {
    if (st[i] == isc_arg_gds && CodigoDeConexaoPerdida(static_cast<long>(st[i + 1]))) perdida = true;
    i += (st[i] == isc_arg_cstring) ? 3 : 2;
  }
  while (fb_interpret(buf, sizeof buf, &pv) > 0) {
    if (!msg.empty()) msg += ' ';
    msg += buf;
  }
  char sqlstate[6] = {0};
  fb_sqlstate(sqlstate, st);
  if (msg.empty()) msg = "Firebird error " + std::to_string(codigo);
  msg = Win1252ParaUtf8(msg);
  if (!contexto.empty()) msg = contexto + ": " + msg;
  throw Erro(msg, codigo, sqlstate, sql, perdida);
}

void Verifica(const Status& st, const std::string& sql) {
  if (st[0] == 1 && st[1] != 0) Lanca(st, sql);
}

struct Transacao {
  isc_tr_handle h = 0;
  Transacao(isc_db_handle* db) {
    static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                               isc_tpb_rec_version, isc_tpb_wait};
    Status st;
    isc_start_transaction(st, &h, 1, db, static_cast<unsigned short>(sizeof tpb), tpb);
    Verifica(st, "");
  }
  void Commit(const std::string& sql) {
    Status st;
    isc_commit_transaction(st, &h);
    Verifica(st, sql);
    h = 0;
  }
  ~Transacao() {
    if (h) {
      Status st;
      isc_rollback_transaction(st, &h);
    }
  }
};

struct Comando {
  isc_stmt_handle h = 0;
  ~Comando() {
    if (h) {
      Status st;
      isc_dsql_free_statement(st, &h, DSQL_drop);
    }
  }
};

// XSQLDA with its buffers.
struct Area {
  std::unique_ptr<char[]> mem;
  XSQLDA* da = nullptr;
  std::vector<std::unique_ptr<char[]>> dados;
  std::vector<short> indicadores;

  explicit Area(int n) { Redimensiona(n); }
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
  std::string s = sql;
  while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == ';')) s.pop_back();
  return s;
}

bool EhPsql(const std::string& sql) {
  std::string u = Maiusculas(AparaVista(sql).substr(0, 64));
  for (const char* p : {"EXECUTE BLOCK", "CREATE ", "ALTER ", "RECREATE ", "CREATE OR ALTER "})
    if (u.rfind(p, 0) == 0) return true;
  return false;
}

std::string ParaBanco(const std::string& utf8, bool utf8Banco) {
  return utf8Banco ? utf8 : Utf8ParaWin1252(utf8);
}
std::string DoBanco(const char* p, size_t n, bool utf8Banco, bool octets) {
  if (octets || utf8Banco) return std::string(p, n);
  return Win1252ParaUtf8(std::string_view(p, n));
}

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
  return MontaDataHora(tm.tm_year + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday));
}

std::chrono::milliseconds DecodificaHora(ISC_TIME t) {
  return std::chrono::milliseconds(static_cast<long long>(t) / 10);
}

std::string LeBlob(isc_db_handle* db, isc_tr_handle* tr, ISC_QUAD id, const std::string& sql) {
  Status st;
  isc_blob_handle b = 0;
  isc_open_blob2(st, db, tr, &b, &id, 0, nullptr);
  Verifica(st, sql);
  std::string out;
  char buf[32768];
  for (;;) {
    unsigned short lidos = 0;
    ISC_STATUS r = isc_get_segment(st, &b, &lidos, sizeof buf, buf);
    if (r == 0 || r == isc_segment) {
      out.append(buf, lidos);
      continue;
    }
    if (r == isc_segstr_eof) break;
    Status st2;
    isc_close_blob(st2, &b);
    Verifica(st, sql);
    break;
  }
  isc_close_blob(st, &b);
  return out;
}

ISC_QUAD GravaBlob(isc_db_handle* db, isc_tr_handle* tr, const std::string& dados, const std::string& sql) {
  Status st;
  isc_blob_handle b = 0;
  ISC_QUAD id{};
  isc_create_blob2(st, db, tr, &b, &id, 0, nullptr);
  Verifica(st, sql);
  size_t pos = 0;
  while (pos < dados.size()) {
    auto n = static_cast<unsigned short>(std::min<size_t>(32000, dados.size() - pos));
    isc_put_segment(st, &b, n, dados.data() + pos);
    if (st[0] == 1 && st[1]) {
      Status st2;
      isc_cancel_blob(st2, &b);
      Verifica(st, sql);
    }
    pos += n;
  }
  isc_close_blob(st, &b);
  Verifica(st, sql);
  return id;
}

int TipoComando(isc_stmt_handle* h, const std::string& sql) {
  Status st;
  char item = isc_info_sql_stmt_type;
  char buf[16] = {0};
  isc_dsql_sql_info(st, h, 1, &item, sizeof buf, buf);
  Verifica(st, sql);
  if (buf[0] != isc_info_sql_stmt_type) return 0;
  short len = static_cast<short>(isc_vax_integer(buf + 1, 2));
  return static_cast<int>(isc_vax_integer(buf + 3, len));
}

std::int64_t LinhasAfetadas(isc_stmt_handle* h, const std::string& sql) {
  Status st;
  char item = isc_info_sql_records;
  char buf[64] = {0};
  isc_dsql_sql_info(st, h, 1, &item, sizeof buf, buf);
  Verifica(st, sql);
  if (buf[0] != isc_info_sql_records) return 0;
  std::int64_t total = 0;
  const char* p = buf + 3;
  const char* fim = buf + sizeof buf;
  while (p < fim && *p != isc_info_end) {
    char tipo = *p++;
    short len = static_cast<short>(isc_vax_integer(p, 2));
    p += 2;
    long v = isc_vax_integer(p, len);
    p += len;
    if (tipo == isc_info_req_insert_count || tipo == isc_info_req_update_count ||
        tipo == isc_info_req_delete_count)
      total += v;
  }
  return total;
}

}  // namespace

std::uint64_t ContadorComandos() { return g_comandos.load(std::memory_order_relaxed); }

std::string TraduzParametros(const std::string& sql, std::vector<std::string>& nomes) {
  nomes.clear();
  if (EhPsql(sql)) return sql;
  std::string out;
  out.reserve(sql.size());
  size_t i = 0, n = sql.size();
  auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
  while (i < n) {
    char c = sql[i];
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
    if (c == ':' && i + 1 < n && ident(sql[i + 1]) && (i == 0 || !ident(sql[i - 1]))) {
      size_t j = i + 1;
      while (j < n && ident(sql[j])) ++j;
      nomes.push_back(Maiusculas(sql.substr(i + 1, j - i - 1)));
      out += '?';
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

Atachamento::~Atachamento() { Fecha(); }

Atachamento::Atachamento(Atachamento&& o) noexcept : handle_(o.handle_), utf8_(o.utf8_) { o.handle_ = 0; }

Atachamento& Atachamento::operator=(Atachamento&& o) noexcept {
  if (this != &o) {
    Fecha();
    handle_ = o.handle_;
    utf8_ = o.utf8_;
    o.handle_ = 0;
  }
  return *this;
}

void Atachamento::Fecha() noexcept {
  if (!handle_) return;
  Status st;
  isc_db_handle h = handle_;
  isc_detach_database(st, &h);
  handle_ = 0;  // a failed detach (lost server) leaves nothing to release on our side
}

Atachamento Atachamento::Abre(const ParametrosConexao& p) {
  std::string banco = p.banco;
  // "host:path" plus a separate port becomes "host/port:path" (a Windows drive letter is not a host).
  size_t dois = banco.find(':');
  if (!p.porta.empty() && dois != std::string::npos && dois > 1) {
    std::string host = banco.substr(0, dois);
    if (host.find('/') == std::string::npos) banco = host + "/" + p.porta + banco.substr(dois);
  }
  std::string charset = Maiusculas(p.charset.empty() ? "WIN1252" : p.charset);
  bool utf8 = charset == "UTF8" || charset == "UTF-8";
  if (utf8) charset = "UTF8";
  std::string dpb;
  dpb += static_cast<char>(isc_dpb_version1);
  auto acrescenta = [&](char item, const std::string& v) {
    dpb += item;
    dpb += static_cast<char>(std::min<size_t>(v.size(), 255));
    dpb.append(v, 0, std::min<size_t>(v.size(), 255));
  };
  acrescenta(isc_dpb_user_name, p.usuario);
  acrescenta(isc_dpb_password, p.senha);
  acrescenta(isc_dpb_lc_ctype, charset);
  Status st;
  isc_db_handle h = 0;
  std::string nomeBanco = utf8 ? banco : Utf8ParaWin1252Tolerante(banco);
  isc_attach_database(st, 0, nomeBanco.c_str(), &h, static_cast<short>(dpb.size()), dpb.data());
  if (st[0] == 1 && st[1]) Lanca(st, "");
  Atachamento a;
  a.handle_ = h;
  a.utf8_ = utf8;
  return a;
}

Resultado Atachamento::Executa(const std::string& sqlOriginal,
                               const std::vector<std::pair<std::string, TVariant>>& parametros) {
  if (!handle_) throw Erro("Conexão com o banco de dados não está ativa", 0, "08003", sqlOriginal, true);
  g_comandos.fetch_add(1, std::memory_order_relaxed);
  isc_db_handle db = handle_;
  std::vector<std::string> nomes;
  std::string sql = TextoComando(TraduzParametros(sqlOriginal, nomes));
  std::string sqlBanco = ParaBanco(sql, utf8_);

  try {
    Transacao tr(&db);
    Comando cmd;
    Status st;
    isc_dsql_allocate_statement(st, &db, &cmd.h);
    Verifica(st, sqlOriginal);

    Area saida(20);
    isc_dsql_prepare(st, &tr.h, &cmd.h, 0, sqlBanco.c_str(), SQL_DIALECT_V6, saida.da);
    Verifica(st, sqlOriginal);
    if (saida.da->sqld > saida.da->sqln) {
      saida.Redimensiona(saida.da->sqld);
      isc_dsql_describe(st, &cmd.h, SQL_DIALECT_V6, saida.da);
      Verifica(st, sqlOriginal);
    }
    int tipo = TipoComando(&cmd.h, sqlOriginal);

    // Input parameters, bound by name.
    Area entrada(static_cast<int>(std::max<size_t>(nomes.size(), 1)));
    isc_dsql_describe_bind(st, &cmd.h, SQL_DIALECT_V6, entrada.da);
    Verifica(st, sqlOriginal);
    if (entrada.da->sqld > entrada.da->sqln) {
      entrada.Redimensiona(entrada.da->sqld);
      isc_dsql_describe_bind(st, &cmd.h, SQL_DIALECT_V6, entrada.da);
      Verifica(st, sqlOriginal);
    }
    const int nEntrada = entrada.da->sqld;
    entrada.indicadores.assign(static_cast<size_t>(std::max(nEntrada, 1)), 0);
    for (int i = 0; i < nEntrada; ++i) {
      XSQLVAR& v = entrada.da->sqlvar[i];
      const TVariant* valor = nullptr;
      if (static_cast<size_t>(i) < nomes.size()) {
        for (const auto& [nome, val] : parametros)
          if (Maiusculas(nome) == nomes[static_cast<size_t>(i)]) valor = &val;
        if (!valor)
          throw Erro("Parâmetro " + nomes[static_cast<size_t>(i)] + " sem valor", 0, "07001", sqlOriginal, false);
      } else if (static_cast<size_t>(i) < parametros.size()) {
        valor = &parametros[static_cast<size_t>(i)].second;
      }
      v.sqlind = &entrada.indicadores[static_cast<size_t>(i)];
      const int base = v.sqltype & ~1;
      if (!valor || valor->IsNull()) {
        v.sqltype = static_cast<short>(base | 1);
        entrada.indicadores[static_cast<size_t>(i)] = -1;
        entrada.dados.emplace_back(new char[std::max<int>(v.sqllen, 8) + 2]());
        v.sqldata = entrada.dados.back().get();
        continue;
      }
      const auto& vv = valor->valor();
      auto aloca = [&](size_t n) {
        entrada.dados.emplace_back(new char[n]());
        v.sqldata = entrada.dados.back().get();
        return v.sqldata;
      };
      if (base == SQL_BLOB) {
        std::string texto = valor->AsString();
        if (v.sqlsubtype == 1) texto = ParaBanco(texto, utf8_);
        ISC_QUAD id = GravaBlob(&db, &tr.h, texto, sqlOriginal);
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
        std::string texto = ParaBanco(valor->AsString(), utf8_);
        if (texto.size() > 32765) throw Erro("Texto longo demais para um parâmetro", 0, "22001", sqlOriginal, false);
        char* p = aloca(texto.size() + 2);
        std::memcpy(p, texto.data(), texto.size());
        v.sqltype = SQL_TEXT | 1;
        v.sqllen = static_cast<short>(texto.size());
        v.sqlsubtype = 0;
        v.sqlscale = 0;
      }
    }

    // Output buffers.
    const int nSaida = saida.da->sqld;
    saida.indicadores.assign(static_cast<size_t>(std::max(nSaida, 1)), 0);
    Resultado r;
    for (int i = 0; i < nSaida; ++i) {
      XSQLVAR& v = saida.da->sqlvar[i];
      Coluna c;
      c.nome = DoBanco(v.aliasname, static_cast<size_t>(v.aliasname_length), utf8_, false);
      c.relacao = std::string(v.relname, static_cast<size_t>(v.relname_length));
      c.campo = std::string(v.sqlname, static_cast<size_t>(v.sqlname_length));
      const int base = v.sqltype & ~1;
      size_t tamanho = static_cast<size_t>(v.sqllen);
      switch (base) {
        case SQL_SHORT: case SQL_LONG: case SQL_INT64:
          c.tipo = v.sqlscale < 0 ? Tipo::Decimal : Tipo::Inteiro;
          c.escala = -v.sqlscale;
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
      if ((base == SQL_TEXT || base == SQL_VARYING) && !utf8_ && v.sqlsubtype != 1) {
        // WIN1252: one byte per character.
      } else if ((base == SQL_TEXT || base == SQL_VARYING) && utf8_) {
        c.tamanho = v.sqllen / 4;
      }
      saida.dados.emplace_back(new char[tamanho + 8]());
      v.sqldata = saida.dados.back().get();
      v.sqlind = &saida.indicadores[static_cast<size_t>(i)];
      r.colunas.push_back(std::move(c));
    }

    auto leLinha = [&]() {
      Linha linha;
      linha.reserve(static_cast<size_t>(nSaida));
      for (int i = 0; i < nSaida; ++i) {
        XSQLVAR& v = saida.da->sqlvar[i];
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
            ISC_QUAD id; std::memcpy(&id, d, sizeof id);
            std::string b = LeBlob(&db, &tr.h, id, sqlOriginal);
            linha.emplace_back(v.sqlsubtype == 1 ? DoBanco(b.data(), b.size(), utf8_, false) : b);
            break;
          }
          case SQL_BOOLEAN: linha.emplace_back(static_cast<bool>(*d != 0)); break;
          case SQL_TEXT: {
            size_t n = static_cast<size_t>(v.sqllen);
            std::string s = DoBanco(d, n, utf8_, octets);
            if (!octets) while (!s.empty() && s.back() == ' ') s.pop_back();
            linha.emplace_back(std::move(s));
            break;
          }
          case SQL_VARYING: {
            unsigned short n; std::memcpy(&n, d, 2);
            linha.emplace_back(DoBanco(d + 2, n, utf8_, octets));
            break;
          }
          default: linha.emplace_back(); break;
        }
      }
      r.linhas.push_back(std::move(linha));
    };

    if (tipo == isc_info_sql_stmt_exec_procedure && nSaida > 0) {
      isc_dsql_execute2(st, &tr.h, &cmd.h, SQL_DIALECT_V6, nEntrada ? entrada.da : nullptr, saida.da);
      Verifica(st, sqlOriginal);
      leLinha();
      r.retornaLinhas = true;
    } else {
      isc_dsql_execute(st, &tr.h, &cmd.h, SQL_DIALECT_V6, nEntrada ? entrada.da : nullptr);
      Verifica(st, sqlOriginal);
      if (tipo == isc_info_sql_stmt_select || tipo == isc_info_sql_stmt_select_for_upd) {
        r.retornaLinhas = true;
        for (;;) {
          ISC_STATUS f = isc_dsql_fetch(st, &cmd.h, SQL_DIALECT_V6, saida.da);
          if (f == 100) break;
          Verifica(st, sqlOriginal);
          leLinha();
        }
      }
    }
    if (!r.retornaLinhas) r.linhasAfetadas = LinhasAfetadas(&cmd.h, sqlOriginal);
    {
      Status st2;
      isc_dsql_free_statement(st2, &cmd.h, DSQL_drop);
      cmd.h = 0;
    }
    tr.Commit(sqlOriginal);
    return r;
  } catch (const Erro& e) {
    if (e.conexaoPerdida) Fecha();
    throw;
  }
}

}  // namespace tolvik::fb
