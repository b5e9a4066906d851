/*
 * Splits isql-style scripts into statements and runs SQL on the ONE connection. DivideScriptSql
 * scans the text once, tracking quotes, comments, line numbers and the current terminator, and
 * passes each finished statement to fecha, which drops client commands. FConONEBeforeConnect
 * rebuilds the connection parameters before every connect. ConsultaOne, ExecutaOne and GeraID
 * share QryOne, so each call replaces the previous text, parameters and result. ExecutaBlockOne
 * wraps its body in a script for ExecutaScriptOne, which splits, checks and runs it on a query of
 * its own.
 */
#include "messaging/DataOne.h"

#include <cctype>
#include <stdexcept>

#include "data/DataAux.h"
#include "host/TextoBasico.h"
#include "host/Configuracao.h"
#include "host/Ini.h"
#include "host/Log.h"

namespace tolvik {
namespace {

// Statements one script may hold: each is one parameter of the block that runs them together.
constexpr size_t kMaximoComandos = 1000;

// The words of a statement, upper-cased, split at blanks.
std::vector<std::string> Palavras(const std::string& s) {
  std::vector<std::string> r;
  std::string atual;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!atual.empty()) r.push_back(Maiusculas(atual));
      atual.clear();
    } else {
      atual += c;
    }
  }
  if (!atual.empty()) r.push_back(Maiusculas(atual));
  return r;
}

// True for a name that starts with a letter and holds only letters, digits, '_' and '$':
// "GEN_AVISO" passes; "1GEN", "GEN-X" and "" do not.
bool Identificador(const std::string& s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$')) return false;
  return true;
}

}  // namespace

bool DivideScriptSql(const std::string& script, std::vector<std::string>& comandos, std::string& erro) {
  comandos.clear();
  erro.clear();
  // Line breaks as LF only.
  std::string t;
  t.reserve(script.size());
  for (size_t i = 0; i < script.size(); ++i) {
    // A lone CR and a CR LF pair each become one LF, so "a\r\nb\rc" becomes "a\nb\nc" and the scan
    // below only counts LF.
    if (script[i] == '\r') {
      t += '\n';
      if (i + 1 < script.size() && script[i + 1] == '\n') ++i;
    } else {
      t += script[i];
    }
  }

  std::string terminador = ";";
  std::string atual;
  int linha = 1;
  const auto fecha = [&]() {
    const std::string comando = Apara(atual);
    atual.clear();
    if (comando.empty()) return;
    const auto p = Palavras(comando);
    // Only the exact form SET TERM x is accepted: "SET TERM ^ ;" closed at ';' gives SET, TERM, ^
    // and makes ^ the terminator. Any other word count throws, and the catch below turns that into
    // false.
    if (p.size() >= 2 && p[0] == "SET" && p[1] == "TERM") {
      if (p.size() != 3) throw std::runtime_error("SET TERM sem o novo terminador");
      terminador = p[2];
      return;
    }
    if (p[0] == "SET" && p.size() >= 2 && (p[1] == "SQL" || p[1] == "AUTODDL" || p[1] == "NAMES")) return;
    if (p[0] == "COMMIT" && (p.size() == 1 || (p.size() == 2 && p[1] == "WORK"))) return;
    comandos.push_back(comando);
  };

  try {
    size_t i = 0;
    const size_t n = t.size();
    while (i < n) {
      const char c = t[i];
      if (c == '\'' || c == '"') {
        const int inicio = linha;
        size_t j = i + 1;
        for (;; ++j) {
          if (j >= n) {
            erro = std::string(c == '\'' ? "Aspas simples" : "Aspas duplas") + " sem fechamento (linha " +
                   std::to_string(inicio) + ")";
            comandos.clear();
            return false;
          }
          if (t[j] == '\n') ++linha;
          if (t[j] == c) {
            if (j + 1 < n && t[j + 1] == c) {
              ++j;
              continue;
            }
            break;
          }
        }
        atual.append(t, i, j + 1 - i);
        i = j + 1;
        continue;
      }
      // The comment is dropped up to its LF but the LF is left for the next pass, so it is still
      // counted and still separates the words around it.
      if (c == '-' && i + 1 < n && t[i + 1] == '-') {
        const size_t j = t.find('\n', i);
        i = j == std::string::npos ? n : j;
        continue;
      }
      if (c == '/' && i + 1 < n && t[i + 1] == '*') {
        const size_t j = t.find("*/", i + 2);
        if (j == std::string::npos) {
          erro = "Comentário sem fechamento (linha " + std::to_string(linha) + ")";
          comandos.clear();
          return false;
        }
        for (size_t k = i; k < j; ++k)
          if (t[k] == '\n') ++linha;
        atual += ' ';
        i = j + 2;
        continue;
      }
      // This test comes after the quote and comment checks, so only a terminator in plain text
      // closes a statement. After SET TERM it may be several characters long.
      if (t.compare(i, terminador.size(), terminador) == 0) {
        i += terminador.size();  // before fecha, which may change the terminator
        fecha();
        continue;
      }
      if (c == '\n') ++linha;
      atual += c;
      ++i;
    }
    fecha();
  } catch (const std::exception& e) {
    erro = e.what();
    comandos.clear();
    return false;
  }
  return true;
}

TDataOne::TDataOne() {
  Registra(QryOne);
  QryOne.Connection = &FConONE;
  FConONE.BeforeConnect = [this](TConexao& c) { FConONEBeforeConnect(c); };
}

TDataOne::~TDataOne() = default;

void TDataOne::FConONEBeforeConnect(TConexao& FConexao) {
  LogBlock log("FConONEBeforeConnect", {.erro = FormaErro::Igual});
  log.guard([&] {
    log.passo("Configura", "Parâmetro(s) padrão");
    const auto ini = [](TChaveIni chave, const std::string& padrao) {
      std::string v = ParametroConfig(chave);
      return v.empty() ? padrao : v;
    };
    // Parameters are cleared and rebuilt on every connect, so the configuration read at that
    // moment applies.
    FConexao.Params.Clear();
    FConexao.Params.Add("DriverID=FB");
    FConexao.Params.Add("Database=" + ini(chOneDatabase, ArquivoBancoPadrao("ONE")));
    FConexao.Params.Add("User_Name=" + ini(chOneUserName, "SYSDBA"));
    FConexao.Params.Add("Password=" + ini(chOnePassword, SenhaPadraoBanco()));
    FConexao.Params.Add("CharacterSet=WIN1252");
    log.aviso("FConONEBeforeConnect = OK");
  });
}

bool TDataOne::Conecta() {
  if (!FConONE.Connected()) FConONE.Open();
  return FConONE.Connected();
}

bool TDataOne::ConsultaOne(const std::string& FSQL, bool FExec) {
  LogBlock log("ConsultaOne", {.erro = FormaErro::Igual});
  return log.guard([&] {
    log.valor("FSQL", FSQL);
    if (Apara(FSQL).empty()) return false;
    log.passo("Prepara", "Query One");
    // Closing and clearing before setting the text keeps the previous result and parameters of the
    // shared QryOne from carrying over.
    QryOne.Close();
    QryOne.ClearParams();
    QryOne.SQL = FSQL;
    if (!FExec) {
      log.linha("-Não executar;");
      return true;
    }
    log.passo("Executa", "Consulta SQL One");
    Conecta();
    QryOne.Open();
    return QryOne.Active();
  });
}

bool TDataOne::ExecutaOne(const std::string& FSQL, bool FExec) {
  LogBlock log("ExecutaOne", {.erro = FormaErro::Igual});
  return log.guard([&] {
    log.valor("FSQL", FSQL);
    if (Apara(FSQL).empty()) return false;
    log.passo("Prepara", "Query");
    QryOne.Close();
    QryOne.ClearParams();
    QryOne.SQL = FSQL;
    if (!FExec) return true;
    log.passo("Executa", "Comando SQL");
    Conecta();
    QryOne.ExecSQL();
    log.valor("RowsAffected", QryOne.RowsAffected());
    return true;
  });
}

bool TDataOne::ExecutaBlockOne(const std::string& FSQL, bool) {
  LogBlock log("ExecutaBlockOne", {.erro = FormaErro::Igual});
  return log.guard([&] {
    log.valor("FSQL", FSQL);
    if (Apara(FSQL).empty()) return false;
    log.passo("Prepara", "Block");
    // Traced through DivideScriptSql: "SET TERM ^" closes at the first ';' and makes ^ the
    // terminator, so semicolons in FSQL do not split it. The block closes at "END^", and "SET TERM
    // ;" closes at the last '^'. Only the EXECUTE BLOCK statement is kept, and it runs on its own.
    const std::string script = "SET TERM ^ ;  \r\nEXECUTE BLOCK AS \r\nBEGIN \r\n \r\n" + FSQL +
                               "\r\n \r\nEND^ \r\nSET TERM ; ^";
    log.valor("FSQL", script);
    return ExecutaScriptOne(script, true);
  });
}

bool TDataOne::ExecutaScriptOne(const std::string& FSQL, bool FExec) {
  LogBlock log("ExecutaScriptOne", {.erro = FormaErro::Igual});
  const auto falha = [&](const std::string& mensagem, const char* linha) {
    log.linha("-OnFDScriptError = " + mensagem + ";");
    log.linha(linha);
    return false;
  };
  return log.guard([&] {
    log.valor("FSQL", FSQL);
    if (Apara(FSQL).empty()) return false;
    log.passo("Prepara", "Query");
    log.linha("-FFDScript.SQLScripts = " + FSQL + ";");
    std::vector<std::string> comandos;
    std::string erro;
    // Splitting and the size limit are checked before FExec, so FExec false still validates the
    // script.
    if (!DivideScriptSql(FSQL, comandos, erro)) return falha(erro, "-ValidateAll não executado;");
    if (comandos.size() > kMaximoComandos)
      return falha("Script com mais de " + std::to_string(kMaximoComandos) + " comandos",
                   "-ValidateAll não executado;");
    if (!FExec) return true;

    log.passo("Executa", "Script SQL");
    // A failed connect is not rethrown; the connection state checked below decides.
    try {
      Conecta();
    } catch (const std::exception&) {
    }
    if (!FConONE.Connected()) {
      log.linha("-FFDScript.Connection.Connected = False;");
      return false;
    }
    // A script holding only blanks, comments or client commands has nothing to run and succeeds.
    if (comandos.empty()) return true;
    // One statement runs as it is; several run as one block, each through EXECUTE STATEMENT with
    // its text as a blob parameter, so the script is one transaction: all or nothing.
    TFDQuery q("QryScript");
    q.Connection = &FConONE;
    if (comandos.size() == 1) {
      q.SQL = comandos[0];
    } else {
      std::string entrada, corpo;
      // For two statements the text is "EXECUTE BLOCK (S1 BLOB SUB_TYPE TEXT = ?, S2 BLOB SUB_TYPE
      // TEXT = ?) AS BEGIN EXECUTE STATEMENT :S1; EXECUTE STATEMENT :S2; END". S1 and S2 are bound
      // to the statement texts, so no statement is pasted into the block.
      for (size_t i = 0; i < comandos.size(); ++i) {
        const std::string nome = "S" + std::to_string(i + 1);
        entrada += (i ? ", " : "") + nome + " BLOB SUB_TYPE TEXT = ?";
        corpo += "  EXECUTE STATEMENT :" + nome + ";\n";
        q.ParamByName(nome, TVariant(comandos[i]));
      }
      q.SQL = "EXECUTE BLOCK (" + entrada + ")\nAS\nBEGIN\n" + corpo + "END";
    }
    try {
      q.ExecSQL();
    } catch (const std::exception& e) {
      return falha(e.what(), "-ExecutaAll não executado;");
    }
    return true;
  });
}

int TDataOne::GeraID(const std::string& FGenerator, int FIncrease) {
  LogBlock log("DataOne.GeraID", {.erro = FormaErro::Igual});
  return log.guard(
      [&] {
        log.valor("FGenerator", FGenerator);
        log.valor("FIncrease", FIncrease);
        // The name is pasted into the SQL text, so only identifiers get this far.
        if (!Identificador(FGenerator)) {
          log.aviso("Nome de gerador inválido");
          return -1;
        }
        if (!ConsultaOne("SELECT GEN_ID(" + FGenerator + "," + std::to_string(FIncrease) +
                         ") FROM RDB$DATABASE; ")) {
          log.linha("-Não foi possível gerar o ID;");
          return -1;
        }
        // The first column of the row is the generator value, read from the shared QryOne and
        // narrowed to int.
        const int r = static_cast<int>(QryOne.Valor(0).AsInteger(0));
        log.valor("Result", r);
        return r;
      },
      -1);
}

}  // namespace tolvik
