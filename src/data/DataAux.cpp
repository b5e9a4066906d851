/*
 * Sets up connections from built-in defaults and the Config.ini section of a database name. It
 * binds each data module's queries to those connections by query type and name, and runs the
 * auxiliary lookups, generator reads, setting reads and writes, and run markers on them. A setting
 * read goes through Parametro, which falls back to GravaParametro; that feeds cdsParametro through
 * Consulta and writes it back with AplicaAtualizacoes, and any write-back error lands in one
 * shared message. Several entry points first take a query's in-use mark and refuse while it is
 * held. Field values are also formatted into message templates using pt-BR number rules.
 */
#include "data/DataAux.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <variant>

#include "data/Sql.h"
#include "host/Codificacao.h"
#include "host/Configuracao.h"
#include "host/Ini.h"
#include "host/Log.h"
#include "platform/Arquivos.h"
#include "host/TextoBasico.h"
#include "host/Utilitarios.h"
#include "platform/Executavel.h"
#include "platform/LacoEventos.h"

namespace tolvik {
namespace {

// Last write-back error text, shared by Aplica, ClientOnReconcileError and UltimoReconcile; each
// new error overwrites it.
std::string g_reconcile;

using IniSecao = std::vector<std::pair<std::string, std::string>>;

// Returns the value of the first key matching case-insensitively; an absent key and an empty value
// both give "".
std::string ValorSecao(const std::vector<std::pair<std::string, std::string>>& itens, const std::string& chave) {
  for (const auto& [k, v] : itens)
    if (IguaisSemCaixa(k, chave)) return v;
  return "";
}

// Step 3 of both forms: a missing Config.ini is created when the default database file exists.
void CriaConfigSeNecessario(const LogBlock& log, const std::string& FNome) {
  // Config.ini is written only when it is missing and the default database file already exists. It
  // then holds just the Database line of this one name's section.
  log.passo("Verifica", "Arquivo de configuração");
  const std::string config = ArquivoConfigIni();
  if (!ExisteArquivo(config) && ExisteArquivo(ArquivoBancoPadrao(FNome))) {
    log.passo("Registra", "Arquivo de configuração = " + config);
    // Written whole, readable by the owner only from the start.
    platform::SubstituiAtomico(
        config, "[" + FNome + "]\r\nDatabase=" + Utf8ParaWin1252Tolerante(ArquivoBancoPadrao(FNome)) + "\r\n", 0600);
  }
}

}  // namespace

// Resolves the parent of the executable's folder. For example, a program in /opt/app/bin yields
// /opt/app/Base/DADOS.FDB for "DADOS".
std::string ArquivoBancoPadrao(const std::string& FNome) {
  std::filesystem::path pasta(platform::PastaExecutavel());
  auto base = std::filesystem::weakly_canonical(pasta / "..");
  return (base / "Base" / (FNome + ".FDB")).string();
}

std::string SenhaPadraoBanco() {
  // An unset or empty variable falls back to the built-in value; either way the result is passed
  // to RegistraSegredo on every call.
  const char* s = std::getenv("TOLVIK_SENHA_PADRAO");
  std::string senha = (s && *s) ? s : "Xw4qNd27";
  RegistraSegredo(senha);
  return senha;
}

void ConfiguraConexao(TSQLConnection& FConexao, const std::string& FNome) {
  LogBlock log("DataAux.ConfiguraConexao");
  log.guard([&] {
    log.valor("FConexao", FConexao.Name);
    log.valor("FNome", FNome);
    log.passo("Prepara", "Configuração padrão");
    // Closes first so the parameter changes below apply on the next connect and not to a live
    // attachment.
    FConexao.Close();
    FConexao.ConnectionName = FNome;
    FConexao.DriverName = "Firebird";
    FConexao.Params.Clear();
    FConexao.Params.Set("Database", ArquivoBancoPadrao(FNome));
    FConexao.Params.Set("User_Name", "SYSDBA");
    FConexao.Params.Set("Password", SenhaPadraoBanco());
    FConexao.Params.Set("ServerCharSet", "win1252");
    FConexao.Params.Set("UseUnicode", "False");
    CriaConfigSeNecessario(log, FNome);
    log.passo("Prepara", "Configuração definida");
    // An empty or missing section (Config.ini as created above holds [DADOS] only) leaves the
    // defaults in force.
    const auto secao = ExisteArquivo(ArquivoConfigIni()) ? SecaoConfig(FNome) : IniSecao{};
    if (!secao.empty()) {
      // A non-empty section replaces the defaults entirely. Any key the section lacks, other than
      // User_Name and Password, is absent afterwards, including Database.
      FConexao.Params.Clear();
      for (const auto& [k, v] : secao) FConexao.Params.Set(k, v);
      // Blank credentials in the section fall back to the defaults, so a section listing only
      // Database still connects as SYSDBA.
      if (FConexao.Params.Get("User_Name").empty()) FConexao.Params.Set("User_Name", "SYSDBA");
      if (FConexao.Params.Get("Password").empty()) FConexao.Params.Set("Password", SenhaPadraoBanco());
    }
    log.ok();
  });
}

void ConfiguraConexao(TFDConnection& FConexao, const std::string& FNome) {
  LogBlock log("DataAux.ConfiguraConexao");
  log.guard([&] {
    log.valor("FConexao", FConexao.Name);
    log.valor("FNome", FNome);
    log.passo("Prepara", "Configuração padrão");
    FConexao.Close();
    FConexao.Params.Clear();
    FConexao.Params.Add("DriverID=FB");
    FConexao.Params.Add("Database=" + ArquivoBancoPadrao(FNome));
    FConexao.Params.Add("User_Name=SYSDBA");
    FConexao.Params.Add("Password=" + SenhaPadraoBanco());
    FConexao.Params.Add("CharacterSet=WIN1252");
    CriaConfigSeNecessario(log, FNome);
    log.passo("Prepara", "Configuração definida");
    // Unlike the SQL path, the defaults stay and only these five keys are overridden, and only
    // when non-empty. Other keys of the section are ignored.
    if (ExisteArquivo(ArquivoConfigIni())) {
      log.passo("Carrega", "Arquivo de configuração = " + ArquivoConfigIni());
      auto secao = SecaoConfig(FNome);
      for (const char* chave : {"Database", "User_Name", "Password", "Port", "CharacterSet"}) {
        std::string v = ValorSecao(secao, chave);
        if (!v.empty()) FConexao.Params.Set(chave, v);
      }
    }
    log.ok();
  });
}

template <class Q, class C>
static bool DefineConexaoDe(TDataModule& m, C* dados, C* xml, const char* nomeXml) {
  // Each query of type Q gets the DADOS connection, except the one named nomeXml, which gets the
  // XML connection when one is given. Components of the other path's type are skipped.
  for (TComponente* c : m.Components()) {
    auto* q = dynamic_cast<Q*>(c);
    if (!q) continue;
    q->Connection = dados;
    if (xml && q->Name == nomeXml) q->Connection = xml;
  }
  return true;
}

bool DefineConexao(TDataModule& FDataModule, TSQLConnection* FConDados, TSQLConnection* FConXml) {
  return DefineConexaoDe<TSQLQuery>(FDataModule, FConDados, FConXml, "QryXmlDB");
}

bool DefineConexao(TDataModule& FDataModule, TFDConnection* FConDados, TFDConnection* FConXml) {
  return DefineConexaoDe<TFDQuery>(FDataModule, FConDados, FConXml, "QryXml");
}

bool Consulta(TClientDataSet& FClient, TSQLQuery& FQuery, const std::string& FSQL, bool FOpen, bool, bool) {
  LogBlock log("Consulta", {.fecha = false});
  return log.guard([&] {
    // Marks the client data set in use; a second Consulta on it while the first is running fails
    // here and writes nothing.
    TEmUso uso(FClient, log);
    if (!uso) return false;
    // Errors are logged and not rethrown, so the caller learns of a failure only from the Active
    // result.
    try {
      FClient.Close();
      FQuery.Close();
      FQuery.SQL = FSQL;
      FClient.Provider = &FQuery;
      // With FOpen false the client is only pointed at the new text and stays closed, so the
      // result is false.
      if (FOpen) FClient.Open();
    } catch (const std::exception& e) {
      log.erro(e.what());
    }
    return FClient.Active();
  });
}

bool Consulta(TClientDataSet& FClient, TFDQuery& FQuery, const std::string& FSQL, bool FOpen, bool, bool) {
  LogBlock log("ConsultaFD", {.erro = FormaErro::Igual});
  return log.guard([&] {
    // The second path has no in-use mark and no local catch; exceptions reach the log guard.
    FClient.Close();
    FQuery.Close();
    FQuery.SQL = FSQL;
    FClient.Provider = &FQuery;
    if (FOpen) FClient.Open();
    return FClient.Active();
  });
}

namespace {

bool Aplica(TClientDataSet& FClient, fb::Transacao* FTransacao) {
  // Drops the first three characters for the log line, e.g. "cdsParametro" becomes "Parametro";
  // names of three characters or fewer are used whole.
  std::string parte = FClient.Name.size() > 3 ? FClient.Name.substr(3) : FClient.Name;
  try {
    // Replaces any handler the data set had, so every failed change overwrites g_reconcile. The
    // last failure is the message thrown and then returned by UltimoReconcile.
    FClient.OnReconcileError = [](const std::string& m) { g_reconcile = m; };
    // Any failed change throws; the catch turns it into false, so a partial write-back reports
    // false.
    if (FClient.ApplyUpdates(0, FTransacao) > 0) throw std::runtime_error(g_reconcile);
    AdicionaLog("Registro(s) do " + parte + " gravado(s) com sucesso");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool AplicaAtualizacoes(TClientDataSet& FClient) { return Aplica(FClient, nullptr); }

bool AplicaAtualizacoes(TClientDataSet& FClient, fb::Transacao& FTransacao) { return Aplica(FClient, &FTransacao); }

const std::string& UltimoReconcile() { return g_reconcile; }

TDataAux::TDataAux() {
  // Registration order is the order DefineConexao walks. QryXml and QryXmlDB are the names it
  // binds to the XML connections.
  for (TComponente* c : std::initializer_list<TComponente*>{&qryAux, &qryAux2, &qryParametro, &cdsParametro,
                                                           &qryID, &QryXml, &QryXmlDB, &QryDadosDB, &QryDados})
    Registra(*c);
  // Default provider and key for the setting store; Consulta later replaces the provider text with
  // a filtered SELECT.
  qryParametro.SQL = "SELECT * FROM CONFIG_PARAMETRO";
  cdsParametro.Provider = &qryParametro;
  cdsParametro.CamposChave = {"ID_PARAMETRO"};
}

TDataAux::~TDataAux() = default;

bool TDataAux::PreparaModulo(const TConexoes& FConexoes, int FIdEmpresa) {
  LogBlock log("DataAux.PreparaModulo", {.erro = FormaErro::Igual, .ok = FormaOk::SemTraco});
  return log.guard([&] {
    // Binds the SQL-path queries first, then the second-path queries; the two walks touch disjoint
    // query types.
    if (!DefineConexao(*this, FConexoes.DadosDB, FConexoes.XmlDB) ||
        !DefineConexao(*this, FConexoes.Dados, FConexoes.Xml))
      return false;
    FEquipamento = EquipamentoPCLocal();
    FEmpresa = PessoaFromId(FIdEmpresa);
    // Reads the phone defaults through Parametro, which stores the given default the first time a
    // setting is missing.
    FFoneCodPaisPadrao = Parametro("FoneNumeroTratadoCodPaisPadrao", TVariant("55")).AsString();
    FFoneCodDDDPadrao = Parametro("FoneNumeroTratadoDDDPadrao", TVariant("61")).AsString();
    log.ok();
    return true;
  });
}

namespace {

bool ConsultaEm(TSQLQuery& q, const std::string& FSQL, bool FExec, const fb::Parametros* FParametros) {
  LogBlock log("ConsultaAux", {.erro = FormaErro::Igual, .fecha = false});
  // Blank or whitespace-only text returns false before the query is touched or marked.
  if (AparaVista(FSQL).empty()) return false;
  TEmUso uso(q, log);
  if (!uso) return false;
  return log.guard([&] {
    q.Close();
    q.ClearParams();
    q.SQL = FSQL;
    // With FExec false the text is left loaded but not run, and the result is false.
    if (!FExec) return false;
    if (FParametros)
      for (const auto& [nome, valor] : *FParametros) q.ParamByName(nome, valor);
    q.Open();
    return q.Active();
  });
}

}  // namespace

bool TDataAux::ConsultaAux(const std::string& FSQL, bool FExec, int FQryNumber) {
  // Any number other than 2 selects qryAux.
  return ConsultaEm(FQryNumber == 2 ? qryAux2 : qryAux, FSQL, FExec, nullptr);
}

bool TDataAux::ConsultaAuxParametros(const std::string& FSQL, const fb::Parametros& FParametros, int FQryNumber) {
  return ConsultaEm(FQryNumber == 2 ? qryAux2 : qryAux, FSQL, true, &FParametros);
}

bool TDataAux::ExecutaAux(const std::string& FSQL, bool FExec, int) {
  LogBlock log("ExecutaAux", {.erro = FormaErro::Igual, .fecha = false});
  if (AparaVista(FSQL).empty()) return false;
  TSQLQuery& q = qryAux;
  TEmUso uso(q, log);
  if (!uso) return false;
  // The guard catches failures of ExecSQL, so the result is true only when the statement ran.
  return log.guard([&] {
    q.Close();
    q.ClearParams();
    q.SQL = FSQL;
    log.linha(FSQL);
    if (!FExec) return false;
    q.ExecSQL();
    log.valor("RowsAffected", q.RowsAffected());
    return true;
  });
}

// Takes no in-use mark and has no guard, so a failing Open throws to the caller.
bool TDataAux::ConsultaXml(const std::string& FSQL, bool FExec) {
  AdicionaLog("ConsultaXml:");
  if (AparaVista(FSQL).empty()) return false;
  QryXmlDB.Close();
  QryXmlDB.ClearParams();
  QryXmlDB.SQL = FSQL;
  if (!FExec) return false;
  QryXmlDB.Open();
  return true;
}

bool TDataAux::ExecutaXml(const std::string& FSQL, bool FExec, bool) {
  LogBlock log("ExecutaXml", {.erro = FormaErro::Igual, .fecha = false});
  if (AparaVista(FSQL).empty()) return false;
  TEmUso uso(QryXmlDB, log);
  if (!uso) return false;
  QryXmlDB.Close();
  QryXmlDB.ClearParams();
  QryXmlDB.SQL = FSQL;
  if (!FExec) return false;
  // A failing ExecSQL is caught by the guard.
  log.guard([&] { QryXmlDB.ExecSQL(); });
  return QryXmlDB.Active();
}

int TDataAux::NovoID(const std::string& FGenerator, int FIncrease) {
  // Generator names are ours (constants of the callers), never outside input.
  for (char c : FGenerator)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'))
      throw std::runtime_error("Nome de gerador inválido: " + FGenerator);
  qryID.Close();
  qryID.SQL = "SELECT GEN_ID(" + FGenerator + "," + std::to_string(FIncrease) + ") FROM RDB$DATABASE; ";
  qryID.Open();
  // Reads column 0 of the single row and narrows the 64-bit generator value to int.
  return static_cast<int>(qryID.Valor(0).AsInteger(0));
}

int TDataAux::RecordCountAux() {
  // Counts by walking the cursor and leaves it on the first row.
  qryAux.First();
  int n = 0;
  while (!qryAux.Eof()) {
    ++n;
    qryAux.Next();
  }
  qryAux.First();
  return n;
}

TVariant TDataAux::Parametro(const std::string& FParametro, const TVariant& FPadrao) {
  LogBlock log("DataAux.Parametro");
  // If the lookup throws, the guard catches it and the caller gets FPadrao unchanged.
  TVariant resultado = FPadrao;
  log.valor("Parametro", FParametro);
  log.guard([&] {
    // A local query bound to qryAux's connection, so the lookup neither needs nor disturbs
    // qryAux's in-use mark or rows.
    TSQLQuery temp("qryTemp");
    temp.Connection = qryAux.Connection;
    // The name is bound: one statement kept prepared serves every parameter.
    temp.SQL = "SELECT * FROM CONFIG_PARAMETRO WHERE PARAMETRO = :PARAMETRO;";
    temp.ParamByName("PARAMETRO", TVariant(FParametro));
    temp.Open();
    if (!temp.IsEmpty()) {
      resultado = TVariant(temp.AsString("VALOR"));
    } else {
      // A missing setting is written with the default, or "" when the default is null, so the next
      // read finds a row.
      TVariant padrao = FPadrao.IsNull() ? TVariant(std::string()) : FPadrao;
      GravaParametro(FParametro, padrao);
      resultado = padrao;
    }
    log.linha("-Parâmetro: " + FParametro + " = " + resultado.AsString() + ";");
  });
  return resultado;
}

std::string TDataAux::CaminhoExecWinRAR(const std::vector<std::string>& FLocais) {
  // Hands the shared rule a reader backed by Parametro and a writer backed by GravaParametro.
  return tolvik::CaminhoExecWinRAR(
      [this](const std::string& nome, const std::string& padrao) { return Parametro(nome, TVariant(padrao)).AsString(); },
      [this](const std::string& nome, const std::string& valor) { GravaParametro(nome, TVariant(valor)); }, FLocais);
}

bool TDataAux::GravaParametro(const std::string& FParametro, const TVariant& FValor) {
  bool resultado = false;
  try {
    // An open cdsParametro means another write is in progress, so this call refuses instead of
    // reopening it under that write.
    if (cdsParametro.Active()) {
      AdicionaLog("=GravaParametro: DataSet em execução;");
    } else if (TamanhoUtf8(FParametro) > 64) {
      AdicionaLog("=GravaParametro: Tamanho do nome do parâmetro maior que o permitido;");
    } else if (TamanhoUtf8(FValor.AsString()) > 100) {
      AdicionaLog("=GravaParametro: Tamanho do valor do parâmetro maior que o permitido;");
    } else {
      // The name is quoted into the text; zero rows means the setting is new and is appended.
      Consulta(cdsParametro, qryParametro,
               "SELECT * FROM CONFIG_PARAMETRO WHERE PARAMETRO = " + QuotedStr(FParametro) + "; ");
      if (!cdsParametro.Active()) throw std::runtime_error("cdsParametro: Cannot open dataset");
      if (!cdsParametro.IsEmpty()) {
        cdsParametro.Edit();
      } else {
        cdsParametro.Append();
        cdsParametro.SetValor("ID_PARAMETRO", TVariant(-1));
      }
      cdsParametro.SetValor("PARAMETRO", TVariant(FParametro));
      cdsParametro.SetValor("DESCRICAO", TVariant(FParametro));
      cdsParametro.SetValor("VALOR", TVariant(FValor.AsString()));
      cdsParametro.Post();
      resultado = AplicaAtualizacoes(cdsParametro);
      // Closing afterwards is required: a cdsParametro left open would make every later call
      // refuse at the first check.
      cdsParametro.Close();
    }
  } catch (const std::exception& e) {
    AdicionaLog(std::string("=Erro: ") + e.what() + ";");
    // Closes on failure too, for the same reason.
    cdsParametro.Close();
  }
  AdicionaLog("--");
  return resultado;
}

bool TDataAux::Registro(const std::string& FRegistro, bool FGravar) {
  bool existia = false;
  // Matches with LIKE, so '%' or '_' in FRegistro act as wildcards. A failed lookup counts as "did
  // not exist".
  if (ConsultaAux("SELECT REGISTRO FROM SISTEMA_REGISTRO WHERE REGISTRO LIKE " + QuotedStr(FRegistro) + ";"))
    existia = !qryAux.IsEmpty();
  // The insert runs whether or not the marker existed; the result reports the state before this
  // insert.
  if (FGravar) ExecutaAux("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES (" + QuotedStr(FRegistro) + "); ");
  return existia;
}

namespace {

// Digits of |d| split at the decimal point, without relying on the process locale.
void PartesDecimal(const TDecimal& d, bool& negativo, std::string& inteira, std::string& fracao) {
  // Formats with '.' as the separator; a leading '-' sets the sign and is stripped before
  // splitting.
  const std::string t = d.AsString('.');
  negativo = !t.empty() && t[0] == '-';
  const std::string abs = negativo ? t.substr(1) : t;
  const auto p = abs.find('.');
  inteira = p == std::string::npos ? abs : abs.substr(0, p);
  fracao = p == std::string::npos ? "" : abs.substr(p + 1);
}

// The default number rendering of pt-BR: decimal comma, no thousands separators, no trailing zeros.
std::string DecimalPtBr(const TDecimal& d) {
  bool negativo;
  std::string inteira, fracao;
  PartesDecimal(d, negativo, inteira, fracao);
  while (!fracao.empty() && fracao.back() == '0') fracao.pop_back();
  // Drops the sign of a value that reduces to zero, e.g. -0.000 becomes "0". For example, 12.3400
  // becomes "12,34".
  if (fracao.empty() && inteira == "0") negativo = false;
  return (negativo ? "-" : "") + inteira + (fracao.empty() ? "" : "," + fracao);
}

// "R$ " and the pattern "0.00#,##" in pt-BR: thousands dot, decimal comma, two to five decimals.
std::string MoedaPtBr(const TDecimal& d) {
  bool negativo;
  std::string inteira, fracao;
  PartesDecimal(d, negativo, inteira, fracao);
  // Example: 0.999995 has a sixth decimal of 5, so it rounds up. The carry through "099999" gives
  // "100000", so inteira is "1" and fracao is "00000", which trims to "R$ 1,00".
  if (fracao.size() > 5) {
    // Round half away from zero at the fifth decimal.
    const bool sobe = fracao[5] >= '5';
    fracao.resize(5);
    if (sobe) {
      std::string n = inteira + fracao;
      int i = static_cast<int>(n.size()) - 1;
      for (; i >= 0 && n[static_cast<size_t>(i)] == '9'; --i) n[static_cast<size_t>(i)] = '0';
      if (i < 0) n.insert(0, 1, '1');
      else ++n[static_cast<size_t>(i)];
      inteira = n.substr(0, n.size() - 5);
      fracao = n.substr(n.size() - 5);
    }
  }
  while (fracao.size() > 2 && fracao.back() == '0') fracao.pop_back();
  while (fracao.size() < 2) fracao += '0';
  std::string milhar;
  for (size_t i = 0; i < inteira.size(); ++i) {
    // Inserts a dot before each group of three counted from the right, e.g. "1234567" becomes
    // "1.234.567".
    if (i > 0 && (inteira.size() - i) % 3 == 0) milhar += '.';
    milhar += inteira[i];
  }
  // A result that rounds to all zeros loses its sign.
  if (inteira.find_first_not_of('0') == std::string::npos && fracao.find_first_not_of('0') == std::string::npos)
    negativo = false;
  return std::string("R$ ") + (negativo ? "-" : "") + milhar + "," + fracao;
}

// Fixed-point columns of four decimals (NUMERIC/DECIMAL(18,4)) are the host's money columns.
constexpr int kEscalaMoeda = 4;

}  // namespace

std::string TDataAux::MensagemComDados(const std::string& FMensagem, const TDataSet& FDataSet) const {
  std::string texto = FMensagem;
  for (int i = 0; i < FDataSet.FieldCount(); ++i) {
    const auto& c = FDataSet.Field(i);
    // A null value becomes "", so its markers are removed from the text.
    const TVariant& v = FDataSet.Valor(i);
    std::string valor;
    if (!v.IsNull()) {
      // Money columns of scale four use the currency form, other decimals use the plain pt-BR
      // form, and Decimal or Double values without a TDecimal use FloatToStr.
      const auto* dec = std::get_if<TDecimal>(&v.valor());
      if (c.tipo == fb::Tipo::DataHora) valor = DataHoraLog(v.AsDateTime());
      else if (c.tipo == fb::Tipo::Hora) valor = FormataDataHora("hh:nn:ss", v.AsDateTime());
      else if (dec && c.escala == kEscalaMoeda) valor = MoedaPtBr(*dec);
      else if (dec) valor = DecimalPtBr(*dec);
      else if (c.tipo == fb::Tipo::Decimal || c.tipo == fb::Tipo::Double) valor = FloatToStr(v.AsFloat());
      else valor = v.AsString();
    }
    const std::string marca = "[" + c.nome + "]";
    // The search resumes after the inserted value, so a value containing its own marker is not
    // expanded again.
    for (size_t p = texto.find(marca); p != std::string::npos; p = texto.find(marca, p + valor.size()))
      texto.replace(p, marca.size(), valor);
  }
  return texto;
}

std::string TDataAux::ListaFromQuery(TDataSet& FQuery, const std::string& FField) {
  // An inactive or empty set gives "", so the caller must handle the no-list case.
  if (!FQuery.Active() || FQuery.IsEmpty()) return "";
  std::string s = "IN (";
  int n = 0;
  for (FQuery.First(); !FQuery.Eof(); FQuery.Next()) {
    // Every 1400 values starts a new group, e.g. the 1401st value opens ") OR FIELD IN (". The
    // numbers always come from column 0, not from FField.
    if (n > 0) s += (n % 1400 == 0) ? ") OR " + FField + " IN (" : ",";
    s += std::to_string(static_cast<std::int32_t>(FQuery.Valor(0).AsInteger(0)));
    ++n;
  }
  // Leaves the cursor back on the first row.
  FQuery.First();
  return s + ") ";
}

void TDataAux::ClientOnReconcileError(const std::string& mensagem) { g_reconcile = mensagem; }

void TDataAux::AppEventsException(const std::string& mensagem) { AdicionaLog(mensagem); }

TDataModuloBase::TDataModuloBase(std::string nomeModulo, FormaErro formaErro)
    : nomeModulo_(std::move(nomeModulo)), formaErro_(formaErro) {
  // These four are the only components registered in the base, so DefineConexao binds just them.
  Registra(QryDadosDB);
  Registra(QryXmlDB);
  Registra(QryDados);
  Registra(QryXml);
}

TDataModuloBase::~TDataModuloBase() = default;

bool TDataModuloBase::PreparaModulo(const TConexoes& FConexoes) {
  LogBlock log(nomeModulo_ + ".PreparaModulo", {.erro = formaErro_, .ok = FormaOk::SemTraco});
  return log.guard([&] {
    FConexoesModulo = FConexoes;
    // The return values are not checked, unlike in TDataAux::PreparaModulo.
    DefineConexao(*this, FConexoes.DadosDB, FConexoes.XmlDB);
    DefineConexao(*this, FConexoes.Dados, FConexoes.Xml);
    // Each call creates a new TDataAux, replacing any earlier one, and prepares it for company id
    // 1.
    FDataBase = std::make_unique<TDataAux>();
    if (!FDataBase->PreparaModulo(FConexoes, 1)) return false;
    log.ok();
    return true;
  });
}

}  // namespace tolvik
