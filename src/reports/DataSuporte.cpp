/*
 * Runs a monthly closing: it picks the month, builds a fresh per-month folder under the
 * executable's Temp folder, writes the month's PDF reports and the NFe and NFCe XML files (with
 * DANFE PDFs when parameters ask), zips each XML folder, and records the closing, its files and an
 * optional mailing task in the database. ComandoExecutaFechamentoMensal drives that order and is
 * the only place that sets FPathTemp and clears FArquivos; GeraFechamentoPDF, GeraFechamentoNFe
 * and GeraFechamentoNFCe read FPathTemp and append to FArquivos, so they depend on it having run
 * first. ComandoEnviaEmailFechamentoMensal later reads the stored rows back and mails the listed
 * files, refusing any that ArquivoProduzido rejects. PreparaModulo must have succeeded first,
 * since every command checks Preparado and the NFe and NFCe steps also need FDataOper.
 */
#include "reports/DataSuporte.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "data/Sql.h"
#include "host/ArquivosProduzidos.h"
#include "host/Dono.h"
#include "host/Pastas.h"
#include "host/Texto.h"
#include "host/TextoBasico.h"
#include "messaging/DataEmail.h"
#include "platform/Arquivos.h"
#include "reports/ComandoRelatorio.h"
#include "reports/DataReport.h"
#include "tasks/DataTarefa.h"

namespace tolvik {

namespace fs = std::filesystem;

namespace {

// Permissions for each folder made here: owner full access, group read and enter, others nothing.
constexpr mode_t kModoPasta = 0750;
// A key or archive key named in the package: digits only, as the fiscal keys and event keys are.
constexpr std::size_t kTamanhoMaximoChave = 60;

// True only for a non-empty key of at most 60 characters that equals its own digits-only form, so
// it can join a folder path as a file name with no separators or dots; "123" passes, while "12/3"
// and an empty key fail.
bool ChaveSegura(const std::string& FChave) {
  return !FChave.empty() && FChave.size() <= kTamanhoMaximoChave && SoDigitos(FChave) == FChave;
}

// A stored switch: the text True in any letter case, or a non-zero number.
bool Ligado(const TVariant& v) {
  const std::string t = Minusculas(Apara(v.AsString()));
  if (t == "true") return true;
  const std::string d = SoDigitos(t);
  // Worked cases: "1" and "-3" are on; "0", "-0" and "000" are off because no digit other than
  // zero remains; "yes", "1.0" and an empty text are off because they are not plain signed digits.
  return !t.empty() && (d == t || (t[0] == '-' && d == t.substr(1))) && d.find_first_not_of('0') != std::string::npos;
}

// Wraps a formatted date in single quotes for use as an SQL literal after the DATE keyword, as the
// NFe and NFCe queries do.
std::string Aspas(TDateTime d, const char* formato) { return "'" + FormataDataHora(formato, d) + "'"; }

// Returns day 1 of the month before the one holding FHoje; subtracting months on a year_month
// rolls January back to December of the year before.
TDateTime MesAnterior(TDateTime FHoje) {
  using namespace std::chrono;
  const year_month_day ymd{floor<days>(FHoje)};
  const year_month ym = year_month{ymd.year(), ymd.month()} - months{1};
  return MontaDataHora(static_cast<int>(ym.year()), static_cast<unsigned>(ym.month()), 1);
}

// The company or the accountant with its log lines.
TPessoa CarregaPessoa(TDataAux& db, const LogBlock& log, int FIdPessoa, const char* FRotulo) {
  TPessoa p = db.PessoaFromId(FIdPessoa);
  log.linha(std::string("-") + FRotulo + " = " + std::to_string(p.Identificador) + " - " + p.Nome + ";");
  // Email lines are numbered from 0; the send command treats the address at index 0 as the main
  // recipient.
  for (std::size_t i = 0; i < p.Emails.size(); ++i)
    log.linha("-Email " + std::to_string(i) + " = " + p.Emails[i].Endereco + ";");
  return p;
}

std::optional<TPessoa> CarregaContador(TDataAux& db, const LogBlock& log) {
  log.passo("Prepara", "Dados do contador");
  // The accountant is looked up for contributor 1 only; a failed query or no row yields an empty
  // optional and no accountant lines are logged.
  if (!db.ConsultaAux("SELECT ID_PESSOA FROM CONTABILIDADE WHERE ID_CONTRIBUINTE = 1;") || db.qryAux.IsEmpty())
    return std::nullopt;
  // Only the first row is used if several accountant rows match.
  const int id = static_cast<int>(db.qryAux.AsInteger("ID_PESSOA"));
  return CarregaPessoa(db, log, id, "Contador");
}

std::string EscapaHtml(const std::string& s) {
  std::string r;
  // Escapes the three characters that would start markup or an entity in an HTML body; quotes pass
  // unchanged. Each character is handled once, so an input "&lt;" becomes "&amp;lt;" rather than
  // staying an entity.
  for (char c : s) {
    if (c == '&') r += "&amp;";
    else if (c == '<') r += "&lt;";
    else if (c == '>') r += "&gt;";
    else r += c;
  }
  return r;
}

// The archiver's arguments as the closing names them (`inul` false: the error line's form).
std::string ArgumentosCompactacao(const std::string& FPasta, bool FInul) {
  // Example: FPasta X with FInul false gives a -r -ep -afzip "X"    "X/"; nothing runs these
  // arguments, they are only written into Compacta's error line.
  return std::string(FInul ? "a -inul -r -ep -afzip " : "a -r -ep -afzip ") + "\"" + FPasta + "\"    \"" + FPasta +
         "/\"";
}

}  // namespace

// The name logged as the compressor: the text libzip followed by the version the linked library
// reports at run time.
std::string NomeCompactador() { return std::string("libzip ") + zip_libzip_version(); }

bool CriaPastaSegura(const std::string& pasta) {
  // Trailing slashes are dropped so the last component names the folder entry itself, not what a
  // link there points to; a lone "/" is kept, and an empty path fails at once.
  std::string alvo = pasta;
  while (alvo.size() > 1 && alvo.back() == '/') alvo.pop_back();
  if (alvo.empty()) return false;
  std::error_code ec;
  const fs::path p(alvo);
  // Parent folders get default permissions and their errors are ignored; only the last component
  // gets kModoPasta and decides the result.
  if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
  std::error_code erro = platform::CriaPastaPrivada(alvo, kModoPasta);
  // A link in its place goes (the link itself), and the folder is made.
  if (erro == std::errc::too_many_symbolic_link_levels && fs::is_symlink(fs::symlink_status(alvo, ec)) &&
      fs::remove(alvo, ec))
    erro = platform::CriaPastaPrivada(alvo, kModoPasta);
  // True only if the final creation, or its retry after removing a link, reported no error.
  return !erro;
}

// Writes the regular files found under pasta into a new zip at the path zip, returning false with
// a message in erro on the first failure.
bool CompactaPasta(const std::string& pasta, const std::string& zip, std::string& erro) {
  std::vector<fs::path> arquivos;
  std::error_code ec;
  // directory_options::none keeps links to folders from being entered and symlink_status keeps
  // links to files out, so only real files inside the tree are archived; any iteration error stops
  // the walk and fails the whole call.
  for (fs::recursive_directory_iterator it(pasta, fs::directory_options::none, ec), fim; !ec && it != fim;
       it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_regular_file(st)) arquivos.push_back(it->path());
  }
  if (ec) {
    erro = ec.message();
    return false;
  }
  // Sorting gives the same entry order on every run, whatever order the directory listing
  // returned.
  std::sort(arquivos.begin(), arquivos.end());
  // A new archive every time: an old one (or a link in its place) goes first.
  fs::remove(zip, ec);
  // A failed removal, such as no old archive, is not an error; ZIP_TRUNCATE also starts the
  // archive empty.
  ec.clear();
  int codigo = 0;
  Dono<zip_t, zip_discard> z(zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &codigo));
  if (!z) {
    zip_error_t e;
    // zip_open reports failure only as an integer code, turned into text through a temporary
    // zip_error_t.
    zip_error_init_with_code(&e, codigo);
    erro = zip_error_strerror(&e);
    zip_error_fini(&e);
    return false;
  }
  // Each file is read through the descriptor opened here (never a link put in its place), kept
  // open until the archive is written.
  std::vector<platform::DescritorArquivo> abertos;
  abertos.reserve(arquivos.size());
  for (const fs::path& a : arquivos) {
    std::error_code eca;
    std::uint64_t tamanho = 0;
    platform::DescritorArquivo fd = platform::AbreParaLeitura(a.string(), eca, &tamanho);
    if (!fd) continue;  // replaced by something else meanwhile
    zip_source_t* src =
        zip_source_file(z.get(), platform::CaminhoDoDescritor(fd.Fd()).c_str(), 0, static_cast<zip_int64_t>(tamanho));
    if (!src) {
      erro = zip_strerror(z.get());
      return false;
    }
    abertos.push_back(std::move(fd));
    const zip_int64_t idx =
        zip_file_add(z.get(), a.filename().string().c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      // When zip_file_add fails the source still belongs to the caller, so it is freed here; on
      // success the archive owns it.
      zip_source_free(src);
      erro = zip_strerror(z.get());
      return false;
    }
    // Deflate with level 0, which libzip takes as its default level.
    zip_set_file_compression(z.get(), static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 0);
  }
  // zip_close is where libzip reads every source and writes the archive, so read errors on the
  // files surface here.
  if (zip_close(z.get()) != 0) {
    erro = zip_strerror(z.get());
    return false;
  }
  (void)z.release();  // zip_close freed it
  return true;
}

// Registers the event query and its client dataset with the module and makes the dataset fetch
// through that query; GeraFechamentoNFCe reads NFCe events through them.
TDataSuporte::TDataSuporte() : TDataModuloBase("DataSuporte", FormaErro::Igual) {
  Registra(qryNFCeEvento);
  Registra(cdsNFCeEvento);
  cdsNFCeEvento.Provider = &qryNFCeEvento;
}

TDataSuporte::~TDataSuporte() = default;

// Both the base module and a new TDataOperacao are prepared even if the first fails, since both
// results are taken before combining; true only when both succeed. A second call replaces
// FDataOper.
bool TDataSuporte::PreparaModulo(const TConexoes& FConexoes) {
  const bool base = TDataModuloBase::PreparaModulo(FConexoes);
  FDataOper = std::make_unique<TDataOperacao>();
  const bool oper = FDataOper->PreparaModulo(FConexoes);
  return base && oper;
}

// Four year digits then the two-digit month, so the fifth month gives the year followed by 05;
// used in folder names and marker rows.
std::string TDataSuporte::Mes(TDateTime FDataIni) const { return FormataDataHora("yyyyMM", FDataIni); }

// Runs the whole closing for FMes (month text such as MM/yyyy, empty meaning the previous month)
// and returns true only when every enabled generator and every database row succeeded.
bool TDataSuporte::ComandoExecutaFechamentoMensal(const std::string& FMes, bool FEnviarEmail) {
  LogBlock log("ComandoExecutaFechamentoMensal", {.erro = FormaErro::Igual, .ok = FormaOk::SemTraco});
  log.valor("FMes", FMes);
  log.valor("FEnviarEmail", SimNao(FEnviarEmail));
  return log.guard([&] {
    if (!Preparado() || !FDataOper) throw std::runtime_error("Módulo não preparado");
    TDataAux& db = *FDataBase;
    // FArquivos lists what this run produced; clearing it keeps an earlier run's files out of the
    // rows written below.
    FArquivos.clear();

    log.passo("Verifica", "Mês da consulta");
    std::string mes = FMes;
    if (Apara(mes).empty()) {
      // With no month given, the previous month by the clock is used, written in MM/yyyy, the form
      // the digit parsing below expects.
      mes = FormataDataHora("MM/yyyy", MesAnterior(Relogio()));
      log.valor("Mês", mes);
    }

    log.passo("Verifica", "Período da consulta");
    // Month and year by position among the digits, checked as integers (no locale involved).
    const std::string digitos = SoDigitos(mes);
    // The first two digits are the month and the next four the year; extra digits are ignored. 05/
    // plus a four-digit year passes, while 5/ plus a year takes 5 and the year's first digit as
    // the month, leaves three digits for the year and throws.
    const std::string mm = digitos.substr(0, std::min<std::size_t>(2, digitos.size()));
    const std::string aaaa = digitos.size() > 2 ? digitos.substr(2, 4) : std::string();
    TDateTime ini{}, fin{};
    // PeriodoDoMes fills ini and fin for the month; a month number it rejects throws with the text
    // as parsed.
    if (mm.size() != 2 || aaaa.size() != 4 || !PeriodoDoMes(mm + "/" + aaaa, ini, fin))
      throw std::runtime_error("'01/" + mm + "/" + aaaa + "' não é uma data válida");
    log.linha("-Período = " + FormataDataHora("dd/MM/yyyy", ini) + " à " + FormataDataHora("dd/MM/yyyy", fin) + ";");

    log.passo("Prepara", "Dados da empresa");
    // Company and accountant are loaded here only for the log; the results are not kept.
    CarregaPessoa(db, log, 1, "Emitente");
    CarregaContador(db, log);

    log.passo("Verifica", "Pasta temporária");
    // The working folder is Temp/ under the executable's folder, then the six digits from Mes and
    // a slash.
    FPathTemp = PastaExec() + "Temp/" + Mes(ini) + "/";
    log.valor("Diretório", FPathTemp);
    {
      // A re-run starts from a fresh tree: the month's folder goes with everything in it (links
      // inside removed, never followed); a link in its place is removed, not entered.
      const std::string alvo = FPathTemp.substr(0, FPathTemp.size() - 1);
      std::error_code ec;
      // alvo drops the trailing slash so symlink_status sees the entry itself; with the slash the
      // path would resolve through a link.
      const fs::file_status st = fs::symlink_status(alvo, ec);
      if (fs::is_symlink(st)) fs::remove(alvo, ec);
      else if (fs::is_directory(st)) platform::ApagaArvore(alvo);
    }
    if (!CriaPastaSegura(FPathTemp)) {
      log.linha("=Não foi possível criar o diretório temporário;");
      return false;
    }

    log.passo("Verifica", "Executável WinRAR");
    // Only the compressor's name is stored; Compacta writes it into its error line.
    FExecWinRAR = NomeCompactador();
    log.valor("ExecWinRAR", FExecWinRAR);

    log.passo("Verifica", "Geração de fechamento PDF");
    // Any generator returning false ends the run before any closing row is inserted, so a failed
    // month leaves no SISTEMA_FECHAMENTO entry.
    if (!GeraFechamentoPDF(ini, fin)) return false;
    log.passo("Verifica", "Geração de fechamento NFe");
    // The NFe and NFCe parts default to on when the parameter is absent; Ligado accepts True in
    // any letter case or a non-zero number.
    if (Ligado(db.Parametro("MensalNFe", TVariant(std::string("True")))) && !GeraFechamentoNFe(ini, fin))
      return false;
    log.passo("Verifica", "Geração de fechamento NFCe");
    if (Ligado(db.Parametro("MensalNFCe", TVariant(std::string("True")))) && !GeraFechamentoNFCe(ini, fin))
      return false;

    // The month's marker is written last: until the closing rows and the mailing entry are all in,
    // the month stays open, and a failure removes what this run wrote.
    log.passo("Registra", "Execução");
    log.passo("Registra", "Fechamento");
    // One new id names the closing row, its file rows and the schedule parameter, so desfaz can
    // delete exactly those.
    const int id = db.NovoID("GEN_ID_FECHAMENTO", 1);
    // Stays 0 until RegistraAgendamento fills it; desfaz deletes a schedule only when it is
    // positive.
    std::int32_t agendamento = 0;
    // Undo deletes the file rows before the closing row and always returns false, so each failure
    // path can return its result directly.
    const auto desfaz = [&] {
      db.ExecutaAux("DELETE FROM SISTEMA_FECHAMENTO_ARQUIVO WHERE ID_FECHAMENTO = " + SqlInt(id) + ";");
      db.ExecutaAux("DELETE FROM SISTEMA_FECHAMENTO WHERE ID_FECHAMENTO = " + SqlInt(id) + ";");
      if (agendamento > 0)
        db.ExecutaAux("DELETE FROM TAREFA_AGENDAMENTO WHERE ID_AGENDAMENTO = " + SqlInt(agendamento) + ";");
      log.linha("=Fechamento não registrado; mês mantido em aberto;");
      return false;
    };
    // With false the statement is not run here but left in qryAux to take its parameters; ExecSQL
    // below runs it.
    db.ExecutaAux("INSERT INTO SISTEMA_FECHAMENTO (ID_FECHAMENTO,REFERENCIA,DATAHORA,ARQUIVO) VALUES "
                  "(:ID_FECHAMENTO,:REFERENCIA,:DATAHORA,:ARQUIVO);",
                  false);
    db.qryAux.ParamByName("ID_FECHAMENTO", TVariant(id));
    // REFERENCIA is the month's two digits then the year's four, which the send command splits
    // back into MM/yyyy.
    db.qryAux.ParamByName("REFERENCIA", TVariant(mm + aaaa));
    db.qryAux.ParamByName("DATAHORA", TVariant(Agora()));
    // ARQUIVO stores the month's working folder.
    db.qryAux.ParamByName("ARQUIVO", TVariant(FPathTemp));
    try {
      db.qryAux.ExecSQL();
    } catch (const std::exception& e) {
      log.linha(std::string("-Erro = ") + e.what() + ";");
      return desfaz();
    }
    // Each file of this run gets a row; the first failed insert undoes every row written so far
    // for this id.
    for (const TArquivo& a : FArquivos) {
      if (!db.ExecutaAux("INSERT INTO SISTEMA_FECHAMENTO_ARQUIVO (ID_FECHAMENTO,ARQUIVO) VALUES (" + SqlInt(id) + "," +
                         QuotedStr(a.Caminho) + ");"))
        return desfaz();
      // The mailing attaches what this closing wrote, and nothing else its rows may name later.
      if (!RegistraProduzido(a.Caminho)) log.aviso("Arquivo não registrado como produzido: " + a.Caminho);
    }

    log.passo("Registra", "Agendamento para envio por email");
    // Without mailing no schedule is made and agendamento stays 0.
    if (!FEnviarEmail) {
      log.linha("-Envio por email não definido;");
    } else {
      // A separate task module registers a schedule for this equipment with the closing-mail
      // command and the current time, then attaches ID_FECHAMENTO as its parameter; if either call
      // fails, desfaz also removes the schedule once one was created.
      TDataTarefa tarefa;
      tarefa.PreparaModulo(Conexoes());
      if (!tarefa.RegistraAgendamento(agendamento, db.Equipamento().IdEquipamento, ttaFechamentoMensal, tagUnico,
                                      cmdFechamentoMensalEnviarEmail, Agora(), DataHoraZero) ||
          !tarefa.RegistraAgendamentoParametroInteger(agendamento, "ID_FECHAMENTO", id))
        return desfaz();
    }
    // The marker text is EXECFECHAMENTOMENSAL followed by the six digits from Mes(ini).
    if (!db.ExecutaAux("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES (" +
                       QuotedStr("EXECFECHAMENTOMENSAL" + Mes(ini)) + ");"))
      return desfaz();
    log.ok();
    return true;
  });
}

// Generates one PDF per report id listed in the MensalRelatoriosID parameter into the Relatórios
// folder under FPathTemp and adds each to FArquivos; FPathTemp must already be set.
bool TDataSuporte::GeraFechamentoPDF(TDateTime FDataIni, TDateTime FDataFin) {
  LogBlock log("GeraFechamentoPDF", {.erro = FormaErro::Igual, .ok = FormaOk::SemTraco});
  return log.guard([&] {
    if (!Preparado()) throw std::runtime_error("Módulo não preparado");
    TDataAux& db = *FDataBase;
    log.passo("Verifica", "Relatórios à serem gerado(s)");
    // Default list when the parameter is absent; a blank list makes the whole closing fail.
    const std::string lista = db.Parametro("MensalRelatoriosID", TVariant(std::string("02,03,04,21,36"))).AsString();
    if (Apara(lista).empty()) return false;

    TDataReport relatorio;
    relatorio.PreparaModulo(Conexoes());
    relatorio.Relogio = RelogioRelatorio;
    const std::string pasta = FPathTemp + Mes(FDataIni) + " Relatórios/";
    if (!CriaPastaSegura(pasta)) throw std::runtime_error("Não foi possível criar o diretório " + pasta);
    log.passo("Executa", "Geração dos relatório(s)");
    const std::string mes = FormataDataHora("yyyy-MM", FDataIni);
    for (const std::string& item : SplitStringAux(",", lista, 0)) {
      const std::string t = Apara(item);
      // Each item must be plain digits after trimming, at most nine, which always fits in int for
      // stoi; "02" becomes 2, while "2a" or a blank item between commas throws.
      if (t.empty() || SoDigitos(t) != t || t.size() > 9)
        throw std::runtime_error("'" + item + "' não é um valor inteiro válido");
      const int id = std::stoi(t);
      log.valor("Id. relatório", id);
      const char* nome = nullptr;
      // Only these ids have a file name; any other number returns false and fails the closing.
      // Example: 21 names the file with the 021 title.
      switch (id) {
        case 2: nome = "002 - Resumo de NFCe "; break;
        case 3: nome = "003 - Resumo de NFe "; break;
        case 4: nome = "004 - Resumo de NF de terceiros "; break;
        case 21: nome = "021 - Resumo de movimentação de produtos "; break;
        case 36: nome = "036 - Movimentação fiscal de mercadorias por CFOP "; break;
        case 50: nome = "050 - Resumo de movimentações "; break;
        default: return false;
      }
      relatorio.SetIdentificador(id);
      AplicaFiltroMensal(relatorio, id, FDataIni, FDataFin);
      // The name ends with the yyyy-MM text of the month; existence is then checked on
      // relatorio.Arquivo as it stands after generation.
      relatorio.Arquivo = pasta + nome + mes;
      relatorio.GerarPDF = true;
      std::optional<rel::TModelo> modelo;
      if (!relatorio.ExecutaConsulta(id) || !relatorio.GeraRelatorio(modelo, racGerarPDF, nullptr)) return false;
      log.valor("Arquivo", relatorio.Arquivo);
      if (!ExisteArquivo(relatorio.Arquivo)) {
        log.linha("-Arquivo não encontrado;");
        return false;
      }
      // The attachment name is the path's final component.
      TArquivosAdd(FArquivos, fs::path(relatorio.Arquivo).filename().string(), relatorio.Arquivo);
    }
    // The REL marker is written once, after every listed report succeeded.
    db.ExecutaAux("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES (" + QuotedStr("REL" + Mes(FDataIni)) +
                  ");");
    log.ok();
    return true;
  });
}

// Zips FPasta into a sibling FPasta.zip; on failure logs the library's message and an
// archiver-style command line built from FExecWinRAR and ArgumentosCompactacao.
bool TDataSuporte::Compacta(const LogBlock& log, const std::string& FPasta) {
  std::string erro;
  if (CompactaPasta(FPasta, FPasta + ".zip", erro)) return true;
  log.linha("-Erro = " + erro + ";");
  log.linha("=Erro ao comprimir arquivos. " + FExecWinRAR + " " + ArgumentosCompactacao(FPasta, false));
  return false;
}

// Exports each authorized NFe of the period as XML, with its DANFE PDF when MensalDANFe is 1, into
// one folder, zips it and adds the zip to FArquivos.
bool TDataSuporte::GeraFechamentoNFe(TDateTime FDataIni, TDateTime FDataFin) {
  LogBlock log("DataSuporte.GeraFechamentoNFe", {.erro = FormaErro::Traco, .ok = FormaOk::ComTraco});
  return log.guard([&] {
    if (!Preparado() || !FDataOper) throw std::runtime_error("Módulo não preparado");
    TDataAux& db = *FDataBase;
    TDataOperacao& op = *FDataOper;
    const std::string M = Mes(FDataIni);
    log.passo("Prepara", "Componentes");
    if (!op.ConfiguraNFe(0, 1)) {
      log.linha("-Não foi possível configurar o componente de NFe;");
      return false;
    }
    if (!op.ConfiguraDANFe()) {
      log.linha("-Não foi possível configurar o componente do DANFE;");
      return false;
    }
    log.passo("Executa", "Consulta de registro(s)");
    // Bounds are quoted dd.MM.yyyy literals compared with the date part of DATAHORA, so both end
    // days are included; only NF_STATUS 100 and 150 are read.
    if (!Consulta(op.cdsNFe, op.qryNFe,
                  "SELECT * FROM NFE WHERE CAST(DATAHORA AS DATE) BETWEEN DATE " + Aspas(FDataIni, "dd.MM.yyyy") +
                      " AND DATE " + Aspas(FDataFin, "dd.MM.yyyy") + " AND NF_STATUS IN (100,150) ORDER BY DATAHORA;"))
      throw std::runtime_error("Consulta de NFe não executada");
    // No NFe in the month is a success with no zip added and no NFE marker written.
    if (op.cdsNFe.IsEmpty()) {
      log.linha("-Nenhum registro encontrado;");
      return true;
    }
    log.passo("Executa", "Geração de arquivo(s) com situação = Autorizada(s)");
    // DANFE PDFs default to on (1); any other value turns them off.
    const bool danfe = db.Parametro("MensalDANFe", TVariant(1)).AsInteger(0) == 1;
    // No trailing slash here, so the zip lands beside the folder as the same path plus .zip.
    const std::string pasta = FPathTemp + M + " NFe Autorizadas";
    for (op.cdsNFe.First(); !op.cdsNFe.Eof(); op.cdsNFe.Next()) {
      if (!DFeSituacaoAutorizado(static_cast<std::int32_t>(op.cdsNFe.AsInteger("NF_STATUS")))) continue;
      const std::string chave = Apara(op.cdsNFe.AsString("NF_CHAVE"));
      log.valor("Chave de acesso", chave);
      // The folder is created only once a record passes the status check, and CriaPastaSegura is
      // reached again for each such record.
      if (!CriaPastaSegura(pasta)) return false;
      // A key that cannot be a safe file name skips that record; the loop goes on.
      if (!ChaveSegura(chave)) {
        log.linha("=Chave inválida para nome de arquivo;");
        continue;
      }
      const std::string xml = pasta + "/" + chave + "-NFe.xml";
      // Success is judged by the XML existing afterwards, not by this call; a missing XML is only
      // logged.
      op.ChaveToArquivoXML(chave, xml);
      if (ExisteArquivo(xml)) {
        if (danfe) op.ArquivoXMLToArquivoPDF(xml, "");
      } else {
        log.linha("-Arquivo xml não encontrado;");
      }
    }
    log.passo("Executa", "Compactação dos arquivo(s) gerado(s)");
    // Any zip failure fails the closing.
    if (!Compacta(log, pasta)) return false;
    if (ExisteArquivo(pasta + ".zip")) TArquivosAdd(FArquivos, M + " NFe Autorizadas.zip", pasta + ".zip");
    else log.linha("-Arquivo zip não encontrado;");
    log.passo("Registra", "Execução");
    db.ExecutaAux("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES (" + QuotedStr("NFE" + M) + ");");
    log.ok();
    return true;
  });
}

// Exports the period's NFCe XML files into folders by status, plus confirmed events by event date,
// zips each folder that exists and adds the zips to FArquivos.
bool TDataSuporte::GeraFechamentoNFCe(TDateTime FDataIni, TDateTime FDataFin) {
  LogBlock log("DataSuporte.GeraFechamentoNFCe", {.erro = FormaErro::Traco, .ok = FormaOk::ComTraco});
  return log.guard([&] {
    if (!Preparado() || !FDataOper) throw std::runtime_error("Módulo não preparado");
    TDataAux& db = *FDataBase;
    TDataOperacao& op = *FDataOper;
    const std::string M = Mes(FDataIni);
    log.passo("Prepara", "Componentes");
    if (!op.ConfiguraNFCe(0)) {
      log.linha("-Não foi possível configurar o componente de NFCe;");
      return false;
    }
    if (!op.ConfiguraDANFCe()) {
      log.linha("-Não foi possível configurar o componente do DANFCE;");
      return false;
    }
    log.passo("Executa", "Consulta de registro(s)");
    const std::string C = Aspas(FDataIni, "dd.MM.yyyy"), D = Aspas(FDataFin, "dd.MM.yyyy");
    // Two lists are read: NFCe of the period by number, and events of type 102 in the period by
    // time; either query failing throws.
    if (!Consulta(op.cdsNFCe, op.qryNFCe,
                  "SELECT * FROM NFCE WHERE CAST(DATAHORA AS DATE) BETWEEN DATE " + C + " AND DATE " + D +
                      " ORDER BY NUMERO;") ||
        !Consulta(cdsNFCeEvento, qryNFCeEvento,
                  "SELECT * FROM NFCE_EVENTO WHERE (CAST(DATAHORA AS DATE) BETWEEN DATE " + C + " AND DATE " + D +
                      ") AND (TP_EVENTO = " + QuotedStr("102") + ") ORDER BY DATAHORA;"))
      throw std::runtime_error("Consulta de NFCe não executada");
    // The step stops early only when both lists are empty.
    if (op.cdsNFCe.IsEmpty() && cdsNFCeEvento.IsEmpty()) {
      log.linha("-Nenhum registro encontrado;");
      return true;
    }
    // Unlike NFe, the DANFCE PDF defaults to off (0).
    const bool danfce = db.Parametro("MensalDANFCe", TVariant(0)).AsInteger(0) == 1;
    const std::string pAut = FPathTemp + M + " NFCe Autorizadas", pCan = FPathTemp + M + " NFCe Canceladas",
                      pInuOp = FPathTemp + M + " NFCe Inutilizadas (Data da operação)",
                      pInuEv = FPathTemp + M + " NFCe Inutilizadas (Data do evento)";
    // One file of the package: folder, key, suffix; the DANFE when asked.
    auto gera = [&](const std::string& pasta, const std::string& chave, const char* sufixo, bool pdf) {
      // A folder that cannot be made throws and fails the whole NFCe step, whereas an unsafe key
      // only skips that file.
      if (!CriaPastaSegura(pasta)) throw std::runtime_error("Não foi possível criar o diretório " + pasta);
      if (!ChaveSegura(chave)) {
        log.linha("=Chave inválida para nome de arquivo;");
        return;
      }
      const std::string xml = pasta + "/" + chave + sufixo;
      op.ChaveToArquivoXML(chave, xml);
      if (!ExisteArquivo(xml)) log.linha("-Arquivo xml não encontrado;");
      else if (pdf) op.ArquivoXMLToArquivoPDF(xml, "");
    };

    log.passo("Executa", "Preparação do(s) arquivo(s) processado(s)");
    for (op.cdsNFCe.First(); !op.cdsNFCe.Eof(); op.cdsNFCe.Next()) {
      const auto status = static_cast<std::int32_t>(op.cdsNFCe.AsInteger("ID_STATUSNFCE"));
      log.linha("-Nº = " + op.cdsNFCe.AsString("NUMERO") + "; -Situação = " + std::to_string(status) +
                "; -Chave = " + op.cdsNFCe.AsString("CHAVE") + ";");
      // The file key comes from IdArquivoFromNFCe for the record's ID_NFCE, not from the CHAVE
      // column logged above.
      const std::string chave = Apara(op.IdArquivoFromNFCe(static_cast<std::int32_t>(op.cdsNFCe.AsInteger("ID_NFCE"))));
      // The checks are independent, so a status matching more than one writes a file into each
      // matching folder; inutilized notes never get a PDF.
      if (DFeSituacaoAutorizado(status)) gera(pAut, chave, "-nfce.xml", danfce);
      if (DFeSituacaoCancelado(status)) gera(pCan, chave, "-nfce-can.xml", danfce);
      if (DFeSituacaoInutilizado(status)) gera(pInuOp, chave, "-nfce-inu.xml", false);
      // Statuses outside the processed set are only logged.
      if (!DFeSituacaoProcessado(status)) log.linha("-Não processado;");
    }
    log.passo("Executa", "Preparação do(s) arquivo(s) inutilizado(s) (Data do evento)");
    // Only events with CONFIRMADO equal to 1 give a file, keyed by their ID_ARQUIVO, in the
    // event-date folder.
    for (cdsNFCeEvento.First(); !cdsNFCeEvento.Eof(); cdsNFCeEvento.Next())
      if (cdsNFCeEvento.AsInteger("CONFIRMADO") == 1)
        gera(pInuEv, Apara(cdsNFCeEvento.AsString("ID_ARQUIVO")), "-nfce-inu.xml", false);

    // Pairs each log label with its folder; pointers avoid copying the path strings.
    const std::pair<const char*, const std::string*> pastas[] = {{"Autorizadas", &pAut},
                                                                 {"Canceladas", &pCan},
                                                                 {"Inutilizadas (Data da operação)", &pInuOp},
                                                                 {"Inutilizadas (Data do evento)", &pInuEv}};
    for (const auto& [rotulo, pasta] : pastas) {
      log.linha(std::string("-Executa: Compactação dos arquivo(s) gerado(s) = ") + rotulo);
      std::error_code ec;
      // Only a real folder is zipped: symlink_status keeps a link from counting, and a folder
      // never created because no record needed it is skipped without failing.
      if (fs::is_directory(fs::symlink_status(*pasta, ec)) && !Compacta(log, *pasta)) return false;
      const std::string zip = *pasta + ".zip";
      // When run from the closing command the month's folder was emptied first, so a zip found
      // here was written by this run; a missing one is only logged.
      if (ExisteArquivo(zip)) TArquivosAdd(FArquivos, fs::path(zip).filename().string(), zip);
      else log.linha("-Arquivo zip(" + zip + ") não encontrado;");
    }
    log.passo("Registra", "Execução");
    db.ExecutaAux("INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES (" + QuotedStr("NFCE" + M) + ");");
    log.ok();
    return true;
  });
}

// Mails the files of a stored closing to the company's addresses with the accountant in copy,
// after checking every file with ArquivoProduzido.
bool TDataSuporte::ComandoEnviaEmailFechamentoMensal(std::int32_t FIdFechamento) {
  // Its destructor writes the -- separator on every exit, exceptions included; declared before
  // log, it runs after log's own destructor.
  struct Separador {
    ~Separador() { AdicionaLog("--"); }
  } separador;
  LogBlock log("ComandoEnviaEmailFechamentoMensal", {.erro = FormaErro::Igual, .fecha = false});
  log.valor("Id. fechamento", FIdFechamento);
  return log.guard([&] {
    if (!Preparado()) throw std::runtime_error("Módulo não preparado");
    TDataAux& db = *FDataBase;
    const std::string id = SqlInt(FIdFechamento);
    log.passo("Verifica", "Dados do fechamento");
    // A failed query returns false; a missing closing row is logged and also returns false.
    if (!db.ConsultaAux("SELECT * FROM SISTEMA_FECHAMENTO WHERE ID_FECHAMENTO = " + id + "; ")) return false;
    if (db.qryAux.IsEmpty()) {
      log.linha("-Registro de fechamento não encontrado;");
      return false;
    }
    const std::string referencia = SoDigitos(db.qryAux.AsString("REFERENCIA"));
    // REFERENCIA keeps only its digits and needs at least six: the first two form the month and
    // the next four the year, giving a subject such as 05/ followed by the year.
    if (referencia.size() < 6) throw std::runtime_error("Referência inválida: " + referencia);
    std::string assunto = referencia.substr(0, 2) + "/" + referencia.substr(2, 4);
    std::string texto = "Fechamento mensal referente ao mês de " + assunto;

    log.passo("Verifica", "Arquivo(s) para envio");
    if (!db.ConsultaAux("SELECT * FROM SISTEMA_FECHAMENTO_ARQUIVO WHERE ID_FECHAMENTO = " + id + "; ")) return false;
    // File rows are copied out first because CarregaContador below runs a new query on the same
    // qryAux.
    std::vector<std::pair<std::string, std::string>> anexos;
    for (db.qryAux.First(); !db.qryAux.Eof(); db.qryAux.Next()) {
      const std::string arquivo = db.qryAux.AsString("ARQUIVO");
      anexos.emplace_back(fs::path(arquivo).filename().string(), arquivo);
    }
    for (const auto& [nome, caminho] : anexos)
      if (!ArquivoProduzido(caminho)) {
        log.linha("-Arquivo " + caminho + " não foi gerado por um fechamento deste computador;");
        return false;
      }

    log.passo("Prepara", "Dados da empresa");
    const TPessoa empresa = CarregaPessoa(db, log, 1, "Emitente");
    const std::optional<TPessoa> contador = CarregaContador(db, log);

    log.passo("Prepara", "Dados do email");
    // An HTML body keeps its lines only with explicit breaks.
    const bool html = db.Parametro("EmailIsHTML", TVariant(true)).AsBoolean();
    const std::string quebra = html ? "<br>\r\n" : "\r\n";
    auto t = [&](const std::string& s) { return html ? EscapaHtml(s) : s; };
    assunto += " - " + empresa.Nome;
    texto = t(texto) + "." + quebra + quebra + t(empresa.Nome) + " - " + t(empresa.Fantasia) + quebra +
            "CNPJ: " + t(empresa.CNPJCPF) + quebra + "Inscrição: " + t(empresa.IE) + quebra;

    log.passo("Executa", "Envio do email");
    TDataEmail email;
    email.PreparaModulo(Conexoes());
    email.NovoEmail();
    email.RegistraTexto(texto, true);
    email.RegistraAssunto(assunto);
    // The first company address is the main recipient and the rest go in copy; with no company
    // address none is set as main.
    for (std::size_t i = 0; i < empresa.Emails.size(); ++i) {
      if (i == 0) email.RegistraEndereco(empresa.Emails[i].Endereco);
      else email.RegistraEndCopia(empresa.Emails[i].Endereco);
    }
    // Every accountant address goes in copy; with no accountant none are added.
    if (contador)
      for (const TPesEmail& e : contador->Emails) email.RegistraEndCopia(e.Endereco);
    // Attachments are named by file name and read from the stored paths.
    for (const auto& [nome, caminho] : anexos) email.RegistraAnexo(nome, caminho);
    if (!email.EnviaEmail()) {
      log.linha("-Email não enviado;");
      return false;
    }
    log.linha("=\"ComandoEnviaEmailFechamentoMensal\" executado com sucesso;");
    return true;
  });
}

}  // namespace tolvik
