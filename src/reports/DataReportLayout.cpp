// TDataReport: the chain of preparation steps on a template, the column fitting of the
// grid-driven reports and the actions (PDF, spreadsheet, mail).
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "data/Sql.h"
#include "host/Pastas.h"
#include "host/TextoBasico.h"
#include "host/Utilitarios.h"
#include "messaging/DataEmail.h"
#include "reports/DataReport.h"
#include "reports/FormatoBR.h"
#include "reports/Modelos.h"
#include "reports/RelatorioPdf.h"
#include "reports/RelatorioXlsx.h"

namespace tolvik {

namespace fs = std::filesystem;
using rel::TBanda;
using rel::TModelo;
using rel::TObjeto;

namespace {

// Log options shared by most steps here; GeraRelatorio and PreparaModeloReport build their own
// instead.
constexpr LogBlock::Opcoes kOpcoes{.erro = FormaErro::Igual, .ok = FormaOk::SemTraco};
// Report units per centimetre, taking 96 units to the inch of 2.54 cm, so 0.5 * kCm is half a
// centimetre.
constexpr double kCm = 96.0 / 2.54;
// Smallest scale of a template's bands to the page's width (8-point text prints at 5.6 points).
constexpr double kEscalaMinima = 0.7;
constexpr double kFolgaEscala = 0.001;  // a band within this fraction of the page width fits as it is

std::string Percentual(double fator) { return FormataNumeroBR(fator * 100, 1, false) + "%"; }

// Left-pads the number with zeros to at least three digits: 7 gives "007", 42 gives "042", 1234
// stays "1234".
std::string Tres(int id) {
  std::string s = std::to_string(id);
  while (s.size() < 3) s = "0" + s;
  return s;
}

// The ordinal of the platform's field-type enumeration for a column.
int TipoCampo(const fb::Coluna& c) {
  // Integers are split by their size in bytes: 2 bytes gives 2, 8 bytes gives 25, and any other
  // size gives 3.
  switch (c.tipo) {
    case fb::Tipo::Inteiro: return c.tamanho == 2 ? 2 : c.tamanho == 8 ? 25 : 3;
    case fb::Tipo::Decimal: return 37;
    case fb::Tipo::Double: return 6;
    case fb::Tipo::Texto: return 1;
    case fb::Tipo::Data: return 9;
    case fb::Tipo::Hora: return 10;
    case fb::Tipo::DataHora: return 24;
    case fb::Tipo::Blob: return 15;
    case fb::Tipo::TextoBlob: return 16;
    case fb::Tipo::Booleano: return 5;
  }
  // Reached only for a value outside the listed enumerators; callers read 0 as a column with no
  // known type.
  return 0;
}

// Writes "--" when the block ends, whatever the path.
struct Separador {
  ~Separador() { AdicionaLog("--"); }
};

}  // namespace

// Only right and centre are mapped; left-justify and any other alignment fall back to Left.
rel::THAlign TDataReport::AlignmentToHAlign(TAlignment a) {
  switch (a) {
    case TAlignment::taRightJustify: return rel::THAlign::Right;
    case TAlignment::taCenter: return rel::THAlign::Center;
    default: return rel::THAlign::Left;
  }
}

// Gives the built-in template for the identifier, or an empty optional when there is none.
std::optional<TModelo> TDataReport::GetReport(int FIdRelatorio) { return rel::ModeloEmbutido(FIdRelatorio); }

bool TDataReport::GeraRelatorio(std::optional<TModelo>& FReport, TReportAction FAction, void* FPreview) {
  // Declared before log, so it is destroyed after it; the "--" line therefore follows everything
  // the log block writes, on success, failure or exception.
  Separador separador;
  LogBlock log("GeraRelatorio", {.erro = FormaErro::Igual, .ok = FormaOk::SemTraco, .fecha = false});
  return log.guard([&] {
    log.valor("Identificador", FIdentificador);
    log.passo("Define", "Report utilizado");
    // The template is reloaded on every call, so changes made by an earlier run never carry over.
    FReport = GetReport(FIdentificador);
    // Reset first, so a run that fails before the page count leaves zero pages rather than the
    // last report's count.
    FPaginas = 0;
    struct Passo {
      const char* nome;
      std::function<bool()> roda;
    };
    // The steps run in this order. Only the first one checks FReport; the later lambdas
    // dereference it unchecked, which works only because a missing template makes the first step
    // return false and end the loop.
    const std::vector<Passo> passos = {
        {"PreparaModeloReport",
         [&] {
           if (FReport) return PreparaModeloReport(*FReport);
           LogBlock l("PreparaModeloReport", kOpcoes);
           l.erro("Relatório " + Tres(FIdentificador) + " não encontrado (Report" + Tres(FIdentificador) + ")");
           return false;
         }},
        {"PreparaOrientacaoPagina", [&] { return PreparaOrientacaoPagina(*FReport); }},
        {"PreparaCabecalhoRodape", [&] { return PreparaCabecalhoRodape(*FReport); }},
        {"PreparaFormatacaoReport", [&] { return PreparaFormatacaoReport(*FReport); }},
        {"PreparaVariaveisRelatorio", [&] { return PreparaVariaveisRelatorio(*FReport); }},
        {"PreparaRegistrosMonetarios", [&] { return PreparaRegistrosMonetarios(); }},
        {"PreparaDatasets", [&] { return PreparaDatasets(); }},
        {"PreparaGridDados", [&] { return PreparaGridDados(*FReport); }},
        {"PreparaAgrupamentoOrdem", [&] { return PreparaAgrupamentoOrdem(*FReport, "GroupHeader", "Dataset01"); }},
    };
    // The first step that fails is logged by name, and none of the later steps or the action run.
    for (const auto& p : passos) {
      if (!p.roda()) {
        log.linha(std::string("-\"") + p.nome + "\" não executado;");
        return false;
      }
    }
    log.passo("Executa", "Geração do relatório");
    {
      // guarda owns the tables and tabelas only points into it, so both live in this block and are
      // dropped together after the page layout.
      std::vector<rel::TTabela> guarda;
      auto tabelas = Tabelas(guarda);
      rel::TMedidorPdf medidor;
      // No painter is passed here, unlike in ExportaPdf; this run checks the layout (its page
      // count and the objects off the page) before any action is taken.
      auto r = rel::GeraPaginas(*FReport, tabelas, medidor, nullptr, Relogio());
      // A column off the page would print an incomplete report.
      for (const auto& nome : r.ForaDaPagina) log.aviso("Objeto fora da página: " + nome);
      // Zero pages, or any object off the page, fails the whole report, so no partial file or mail
      // is produced.
      if (r.Paginas < 1 || !r.ForaDaPagina.empty()) {
        log.aviso("Não foi possível preparar o relatório");
        return false;
      }
      FPaginas = r.Paginas;
    }
    // The action builds its own tables and layout again; the pages counted above only decide
    // whether it runs at all.
    if (!AcaoRelatorio(FReport, FAction, FPreview)) return false;
    log.linha("=\"GeraRelatorio\" executado com sucesso;");
    return true;
  });
}

// Maps the template's dataset names to tables: "Dataset01" to "Dataset08" from CdsRelatorio(1..8),
// each with its FMoeda flag, plus "DatasetEmitente" for the company.
std::map<std::string, const rel::TTabela*> TDataReport::Tabelas(std::vector<rel::TTabela>& guarda) {
  guarda.clear();
  // 8 report tables plus the company's table make 9. Because the capacity is reserved, push_back
  // never reallocates, so each &guarda.back() stored earlier stays valid. Adding a table means
  // raising this number.
  guarda.reserve(9);
  std::map<std::string, const rel::TTabela*> r;
  for (int i = 1; i <= 8; ++i) {
    // Dataset0i takes flag FMoeda[i - 1], set by PreparaRegistrosMonetarios earlier in the chain;
    // for example Dataset01 reads FMoeda[0].
    guarda.push_back(rel::TTabela::De(CdsRelatorio(i), FMoeda[static_cast<size_t>(i - 1)]));
    r["Dataset0" + std::to_string(i)] = &guarda.back();
  }
  // The company's data, opened when a template shows it.
  try {
    // Opened only when it is closed and the query has a connection. A failure is logged and not
    // rethrown, so the report still builds with the company table in whatever state it is.
    if (!CdsEmpresa.Active() && QryEmpresa.Connection) CdsEmpresa.Open();
  } catch (const std::exception& e) {
    AdicionaLog("=Erro: " + std::string(e.what()) + ";");
  }
  guarda.push_back(rel::TTabela::De(CdsEmpresa, false));
  r["DatasetEmitente"] = &guarda.back();
  return r;
}

// The preview pointer is not used. racNenhum and racEnviarWhatsapp do nothing and still count as
// success; showing and printing always fail.
bool TDataReport::AcaoRelatorio(std::optional<TModelo>& FReport, TReportAction FAction, void*) {
  LogBlock log("AcaoRelatorio", kOpcoes);
  return log.guard([&] {
    log.valor("Identificador", FIdentificador);
    log.valor("Ação", NomeDe(FAction));
    log.passo("Executa", "Ação");
    // With no template there is nothing to export or send, so the action fails before the switch.
    if (!FReport) return false;
    bool ok = true;
    switch (FAction) {
      case racExibir:
      case racImprimir:
        log.aviso("Ação não suportada no serviço (sem tela e sem impressora)");
        ok = false;
        break;
      case racEnviarEmail: ok = EnviaArquivoEMAIL(*FReport); break;
      case racGerarPDF: ok = GeraArquivoPDF(*FReport); break;
      case racGerarXLS: ok = GeraArquivoXLS(*FReport); break;
      case racNenhum:
      case racEnviarWhatsapp: break;
    }
    if (!ok) return false;
    log.ok();
    return true;
  });
}

// Starts again from the built-in template, then reads the row of RELATORIO_MODELO for Modelo. If
// there is no row, or INTERNO < 1 with no REPORT, the built-in template is kept silently. If
// INTERNO < 1 and there is a REPORT, it is kept with a warning. If INTERNO >= 1, ModeloAlternativo
// replaces it when one exists.
bool TDataReport::PreparaModeloReport(TModelo& FReport) {
  LogBlock log("PreparaModeloReport", {.erro = FormaErro::Igual, .ok = FormaOk::ComTraco});
  return log.guard([&] {
    log.valor("Report", FReport.Nome);
    log.valor("Modelo", Modelo);
    log.passo("Prepara", "Modelo padrão");
    auto pristino = rel::ModeloEmbutido(FIdentificador);
    // A missing built-in template is treated as an error, not as a blank default.
    if (!pristino) throw std::runtime_error("Report" + Tres(FIdentificador) + " não encontrado");
    FReport = std::move(*pristino);
    // Modelo is an integer written with std::to_string, so only its digits and sign enter the
    // statement.
    const std::string sql = "SELECT * FROM RELATORIO_MODELO WHERE ID_RELMODELO = " + std::to_string(Modelo) + "; ";
    log.linha("-Prepara: Modelo personalizado; ");
    log.linha(sql);
    // If the query fails, the chain stops; an empty result is not a failure.
    if (!FDataBase->ConsultaAux(sql)) return false;
    auto& q = FDataBase->qryAux;
    if (q.IsEmpty()) {
      log.ok();
      return true;
    }
    const int interno = static_cast<int>(q.AsInteger("INTERNO"));
    const bool semReport = q.IsNull("REPORT") || q.AsString("REPORT").empty();
    if (semReport && interno < 1) {
      log.ok();
      return true;
    }
    if (interno < 1) {
      log.linha("-Modelo usuario;");
      // A saved template is a program of the report engine; it is not run here.
      log.aviso("Modelo personalizado não suportado; mantido o modelo padrão");
    } else {
      log.linha("-Modelo interno;");
      // When ModeloAlternativo has nothing for this pair of ID_RELATORIO and INTERNO, the built-in
      // template loaded above stays in place.
      if (auto alt = rel::ModeloAlternativo(static_cast<int>(q.AsInteger("ID_RELATORIO")), interno)) FReport = std::move(*alt);
    }
    log.ok();
    return true;
  });
}

bool TDataReport::PreparaOrientacaoPagina(TModelo& FReport) {
  LogBlock log("PreparaOrientacaoPagina", kOpcoes);
  return log.guard([&] {
    log.valor("Report", FReport.Nome);
    log.valor("Orientação", Orientacao);
    // Only a page named "PageRelatorio" follows Orientacao: 0 forces portrait, 1 forces landscape,
    // and any other value keeps the template's own setting.
    if (FReport.Pagina.Nome == "PageRelatorio") {
      if (Orientacao == 0) FReport.Pagina.Paisagem = false;
      else if (Orientacao == 1) FReport.Pagina.Paisagem = true;
    }
    // Every column stays on the page: bands wider than the page's printable width are scaled
    // down to it; a template that would shrink below kEscalaMinima prints in landscape instead.
    const double largura = rel::LarguraDasBandas(FReport);
    // The max with 1 keeps a template with no band width from dividing by zero. Example: printable
    // width 700 and bands 1000 wide give 0.7.
    double fator = rel::LarguraImpressa(FReport.Pagina) / std::max(largura, 1.0);
    // Example: bands 1100 wide on a 700 portrait width give about 0.636, below 0.7, so the page
    // turns landscape and the factor is worked out again for the wider page.
    if (fator < kEscalaMinima && !FReport.Pagina.Paisagem) {
      log.aviso("RelatorioOrientacao" + Tres(FIdentificador) + " = " + std::to_string(Orientacao) +
                " não atendido: o modelo caberia em retrato só reduzido a " + Percentual(fator) +
                "; impresso em paisagem");
      FReport.Pagina.Paisagem = true;
      fator = rel::LarguraImpressa(FReport.Pagina) / std::max(largura, 1.0);
    }
    // Bands are only ever shrunk, never enlarged. A factor within 0.1% of 1 is left as it is. A
    // template still below 0.7 even in landscape is not scaled at all; GeraRelatorio then reports
    // the objects that fall off the page.
    if (fator < 1 - kFolgaEscala && fator >= kEscalaMinima) {
      rel::EscalaBandas(FReport, fator);
      log.aviso("Faixas reduzidas a " + Percentual(fator) + " para caber na largura da página");
    }
    log.ok();
    return true;
  });
}

// The title and search texts go into both object names a template may use, and only when they are
// not blank. Header bands are removed, limited to page 1, or shown on every page; footers are
// removed on request.
bool TDataReport::PreparaCabecalhoRodape(TModelo& FReport) {
  LogBlock log("PreparaCabecalho", kOpcoes);
  return log.guard([&] {
    log.valor("Report", FReport.Nome);
    log.valor("Titulo", Titulo);
    log.valor("Pesquisa", Pesquisa);
    if (!Apara(Titulo).empty())
      for (const char* n : {"memoTabela", "TextRelatorioTITULO"})
        if (auto* o = FReport.Objeto(n)) FReport.DefineTexto(*o, Titulo);
    if (!Apara(Pesquisa).empty())
      for (const char* n : {"memoPesquisa", "TextRelatorioPESQUISA"})
        if (auto* o = FReport.Objeto(n)) FReport.DefineTexto(*o, Pesquisa);
    // Both header names are tried because a template has at most one of them; a missing band is
    // skipped.
    for (const std::string banda : {"pgHeader", "PageHeader"}) {
      TBanda* b = FReport.Banda(banda);
      if (!b) continue;
      if (!ExibirCabecalho) {
        FReport.RemoveBanda(banda);
        continue;
      }
      // For example, "PageHeader" gives the handler "PageHeaderOnBeforePrint", which hides the
      // band from page 2 on.
      const std::string proc = banda + "OnBeforePrint";
      if (ExibirCabPriPag) {
        const std::string cabecalho = "procedure " + proc + "(Sender: TfrxComponent);";
        // The procedure is added only if its header is not already in the script, so running the
        // step twice on one template does not declare it twice.
        if (FReport.Script.find(cabecalho) == std::string::npos)
          FReport.Script = cabecalho + "\r\nbegin\r\n  if <Page> > 1 then " + banda +
                           ".Visible := False;\r\nend;\r\n\r\n" + FReport.Script;
        b->OnBeforePrint = proc;
      } else {
        // Clearing the handler makes the header print on every page again, even if the template
        // named one.
        b->OnBeforePrint.clear();
      }
    }
    // Both footer names are removed; a name the template lacks is simply absent.
    if (!ExibirRodape)
      for (const char* n : {"pgFooter", "PageFooter"}) FReport.RemoveBanda(n);
    log.ok();
    return true;
  });
}

bool TDataReport::PreparaFormatacaoReport(TModelo& FReport) {
  LogBlock log("PreparaFormatacaoReport", kOpcoes);
  return log.guard([&] {
    log.valor("Report", FReport.Nome);
    // Only reports 30 and 32 change this text: FinTipoMovimento 1 gives the receiving text, 2 the
    // paying text, and any other value keeps the template's text.
    if (FIdentificador == 30 || FIdentificador == 32) {
      if (auto* o = FReport.Objeto("MemoRecebemos")) {
        if (FinTipoMovimento == 1) FReport.DefineTexto(*o, "Recebemos de");
        if (FinTipoMovimento == 2) FReport.DefineTexto(*o, "Pagamos à");
      }
    }
    // Turns wrapping off on every object of the template, including those that had it on.
    if (NoWordWrap)
      for (auto* o : FReport.TodosObjetos()) o->WordWrap = false;
    log.ok();
    return true;
  });
}

bool TDataReport::PreparaVariaveisRelatorio(TModelo& FReport) {
  LogBlock log("PreparaVariaveisRelatorio", kOpcoes);
  return log.guard([&] {
    log.valor("Report", FReport.Nome);
    // Only reports 7 and 10 get variables. Their list is emptied first, so any variable of the
    // template is dropped and only these three remain.
    if (FIdentificador == 7 || FIdentificador == 10) {
      FReport.Variaveis.clear();
      // The previous balance is formatted with two decimals and used as both the running and the
      // initial balance.
      const std::string saldo = FormataNumeroBR(RetornaSaldoAnterior(), 2, false);
      FReport.Variaveis["FSALDO"] = saldo;
      FReport.Variaveis["FSALDOINICIAL"] = saldo;
      FReport.Variaveis["FCUMULATIVO"] = "True";
    }
    log.ok();
    return true;
  });
}

bool TDataReport::PreparaRegistrosMonetarios() {
  LogBlock log("PreparaRegistrosMonetarios", kOpcoes);
  return log.guard([&] {
    log.valor("Identificador", FIdentificador);
    // Each flag follows whether CdsRelatorio(i) is open; Tabelas passes these flags to its tables,
    // so this step must come before any call to Tabelas.
    for (int i = 1; i <= 8; ++i) FMoeda[static_cast<size_t>(i - 1)] = CdsRelatorio(i).Active();
    log.ok();
    return true;
  });
}

bool TDataReport::PreparaDatasets() {
  LogBlock log("PreparaDatasets", kOpcoes);
  return log.guard([&] {
    log.ok();
    return true;
  });
}

bool TDataReport::PreparaGridDados(TModelo& FReport) {
  LogBlock log("PreparaGridDados", kOpcoes);
  return log.guard([&] {
    // Only the grid-driven reports 0, 11, 12 and 13 are built from ClientDBGrid; every other
    // report passes through this step unchanged.
    if (FIdentificador == 0 || FIdentificador == 11 || FIdentificador == 12 || FIdentificador == 13) {
      if (!ClientDBGrid) {
        log.aviso("Grid não informado");
        return false;
      }
      TBanda* dados = FReport.Banda("MasterData");
      if (!dados) throw std::runtime_error("MasterData não encontrado");
      dados->DataSet = "Dataset01";
      // 740 is used for Orientacao 0, 980 for 1, and any other value takes MasterData's own width.
      const int largura = Orientacao == 0 ? 740 : Orientacao == 1 ? 980 : static_cast<int>(dados->Width);
      // Must come before the header and footer objects are made: it rewrites the grid's column
      // widths that PreparaColumns and PreparaFields then read.
      FixColumnsWidth(largura);
      if (TBanda* gh = FReport.Banda("GroupHeader")) PreparaColumns(*ClientDBGrid, *gh);
      for (const char* rodape : {"GroupFooter", "ftMaster"})
        if (TBanda* f = FReport.Banda(rodape)) PreparaFields(*ClientDBGrid, CdsRelatorio(1), *f, *FReport.Banda("MasterData"));
    }
    log.ok();
    return true;
  });
}

// Adds one bold header object per visible grid column, with a line under it, placed at that
// column's running left edge.
void TDataReport::PreparaColumns(const TGrid& FGrid, TBanda& FHeader) {
  LogBlock log("PreparaColumns", kOpcoes);
  log.guard([&] {
    // Left edges in the grid's column order; objects created from the last column to the first.
    std::vector<double> lefts;
    double x = 0;
    // Example: visible widths 100 and 80 with a hidden column of 50 between them give lefts [0,
    // 100]; hidden columns take no room.
    for (const auto& c : FGrid.Columns)
      if (c.Visible) lefts.push_back(x), x += c.Width;
    size_t k = lefts.size();
    for (auto it = FGrid.Columns.rbegin(); it != FGrid.Columns.rend(); ++it) {
      if (!it->Visible) continue;
      // k counts down while the loop runs backwards, so each column still gets its own left edge:
      // the last visible column takes lefts[1] = 100 and the first takes lefts[0] = 0.
      --k;
      TObjeto o;
      // The number is the band's object count plus 1, so the last grid column gets the lowest
      // number. The field name keeps each name distinct.
      o.Nome = "MemoColumn" + std::to_string(FHeader.Objetos.size() + 1) + "_" + it->FieldName;
      o.Texto = it->Caption;
      o.Fonte.Negrito = true;
      o.HAlign = AlignmentToHAlign(it->TitleAlignment);
      o.VAlign = rel::TVAlign::Bottom;
      o.Height = 1 * kCm;
      o.Width = it->Width;
      o.Top = 0.5 * kCm;
      o.Left = lefts[k];
      o.LinhaBase = true;
      o.WordWrap = true;
      FHeader.Objetos.push_back(std::move(o));
    }
    // 0.5 cm top plus 1 cm height: the band is made tall enough for the new objects but is never
    // shrunk.
    FHeader.Height = std::max(FHeader.Height, 1.5 * kCm);
    log.ok();
  });
}

// For each visible grid column, adds a data object to MasterData (once) and a total object to the
// footer, all at the same left edges used for the header.
void TDataReport::PreparaFields(const TGrid& FGrid, TDataSet& FDataSet, TBanda& FFooter, TBanda& FMasterData) {
  LogBlock log("PreparaFields", kOpcoes);
  log.guard([&] {
    std::vector<double> lefts;
    double x = 0;
    for (const auto& c : FGrid.Columns)
      if (c.Visible) lefts.push_back(x), x += c.Width;
    size_t k = lefts.size();
    for (auto it = FGrid.Columns.rbegin(); it != FGrid.Columns.rend(); ++it) {
      if (!it->Visible) continue;
      --k;
      // A closed dataset, or a field it lacks, gives type 0, so that column gets neither a check
      // box nor a sum.
      const int i = FDataSet.Active() ? FDataSet.IndiceCampo(it->FieldName) : -1;
      const int tipo = i >= 0 ? TipoCampo(FDataSet.Field(i)) : 0;
      log.linha("-" + it->FieldName + ";");
      log.linha("-DataType: " + std::to_string(tipo) + ";");
      // The data object is added once, however many footer bands the template has.
      const bool existe = std::any_of(FMasterData.Objetos.begin(), FMasterData.Objetos.end(),
                                      [&](const TObjeto& o) { return o.DataField == it->FieldName; });
      if (!existe) {
        TObjeto d;
        d.Nome = "MemoField" + std::to_string(FMasterData.Objetos.size() + 1) + "_" + it->FieldName;
        // A column whose ordinal is 2 (a 2-byte integer, as TipoCampo maps it) or 43 becomes a
        // check box; every other column is text.
        d.Tipo = (tipo == 2 || tipo == 43) ? rel::TTipoObjeto::CheckBox : rel::TTipoObjeto::Texto;
        d.DataSet = "Dataset01";
        d.DataField = it->FieldName;
        d.HAlign = AlignmentToHAlign(it->TitleAlignment);
        d.VAlign = rel::TVAlign::Center;
        d.WordWrap = false;
        d.Height = 0.5 * kCm;
        d.Width = it->Width;
        d.Left = lefts[k];
        FMasterData.Objetos.push_back(std::move(d));
      }
      // PreparaTotal: every column keeps its place in the footer; amounts get their sum.
      TObjeto t;
      // The footer's name is part of the object name, so the totals of GroupFooter and ftMaster
      // never share a name.
      t.Nome = "MemoTotal" + std::to_string(FFooter.Objetos.size() + 1) + "_" + FFooter.Nome + "_" + it->FieldName;
      t.Fonte.Negrito = true;
      t.HAlign = AlignmentToHAlign(it->TitleAlignment);
      t.VAlign = rel::TVAlign::Top;
      t.Height = 1 * kCm;
      t.Width = it->Width;
      t.Left = lefts[k];
      t.WordWrap = true;
      t.LinhaTopo = true;
      // Only ordinals 6 and 37 (Double and Decimal in TipoCampo) are summed; the expression sums
      // Dataset01's field over the MasterData rows.
      if ((tipo == 6 || tipo == 37) && !it->FieldName.empty())
        t.Texto = "[SUM(<Dataset01.\"" + it->FieldName + "\">, MasterData) #n%2,2n]";
      // The first column names the row when it holds no sum.
      else if (k == 0)
        t.Texto = FFooter.Tipo == rel::TTipoBanda::Footer ? "Total geral" : "Total";
      FFooter.Objetos.push_back(std::move(t));
    }
    log.ok();
  });
}

// Scales each visible width by FLargura / total and clamps it to 20..300. Example: total 1000 and
// FLargura 740 turn 200 into 148, and turn 10 into 7, which is raised to 20. The clamping can
// leave the sum above FLargura, which is why FixColumnsWidth then calls FitColumns.
void AutoSizeColumns(TGrid& FGrid, int FLargura) {
  const int total = TotalWidthColumns(FGrid);
  if (total <= 0) return;
  for (auto& c : FGrid.Columns) {
    if (!c.Visible) continue;
    // The product is taken in long long so that a wide column times the band width cannot overflow
    // int.
    const int w = static_cast<int>(static_cast<long long>(c.Width) * FLargura / total);
    c.Width = std::clamp(w, 20, 300);
  }
}

// Takes one unit off every visible column wider than limite in each pass, and lowers limite only
// after a pass that changed nothing. Example: widths 100, 40, 20 and FTamanho 150 give an excess
// of 10; five passes trim 100 and 40 to 95 and 35, leaving 20 as it is.
void FitColumns(TGrid& FGrid, int FTamanho) {
  const int colunas = static_cast<int>(FGrid.Columns.size());
  // Nothing is done when there are no columns or when the target width is no larger than the
  // number of columns.
  if (colunas == 0 || colunas >= FTamanho) return;
  int excesso = TotalWidthColumns(FGrid) - FTamanho;
  if (excesso <= 0) return;
  int limite = 32;
  bool mudou = false;
  do {
    // mudou starts false, so the first pass already uses a limite of 31.
    if (!mudou) --limite;
    mudou = false;
    for (auto& c : FGrid.Columns) {
      if (!c.Visible || c.Width <= limite || c.Width <= 1) continue;
      --c.Width;
      --excesso;
      mudou = true;
      if (excesso < 1) return;
    }
    if (limite < 1) return;  // every visible column is down to one unit
  } while (TotalWidthColumns(FGrid) > colunas && TotalWidthColumns(FGrid) > FTamanho);
}

// Works on a copy of the grid and then writes back only the widths, index by index, so the
// columns' other settings are left untouched.
void TDataReport::FixColumnsWidth(int FBandWidth) {
  LogBlock log("FixColumnsWidth", kOpcoes);
  log.guard([&] {
    if (!ClientDBGrid) {
      log.aviso("ClientDBGrid não informado");
      return;
    }
    // FJvDBGrid in the log labels below refers to this copy.
    TGrid temporario = *ClientDBGrid;
    log.valor("TotalWidthColumns(FJvDBGrid)1", TotalWidthColumns(temporario));
    AutoSizeColumns(temporario, FBandWidth);
    log.valor("TotalWidthColumns(FJvDBGrid)2", TotalWidthColumns(temporario));
    log.valor("FBandWidth", FBandWidth);
    if (TotalWidthColumns(temporario) > FBandWidth) {
      log.linha("-TotalWidthColumns(FJvDBGrid) > FBandWidth;");
      FitColumns(temporario, FBandWidth);
    }
    log.valor("TotalWidthColumns(FJvDBGrid)3", TotalWidthColumns(temporario));
    log.linha("-ClientDBGrid.Columns.Width1;");
    for (size_t i = 0; i < temporario.Columns.size() && i < ClientDBGrid->Columns.size(); ++i)
      ClientDBGrid->Columns[i].Width = temporario.Columns[i].Width;
    log.linha("-ClientDBGrid.Columns.Width2;");
  });
}

// Reports 21 and 47 keep their grouping as it is. A group band with an empty condition is left
// alone and the group memos are not touched either.
bool TDataReport::PreparaAgrupamentoOrdem(TModelo& FReport, const std::string& FGroupName, const std::string& FDataSetName) {
  LogBlock log("PreparaAgrupamentoOrdem", kOpcoes);
  return log.guard([&] {
    log.valor("Report", FReport.Nome);
    log.valor("GroupName", FGroupName);
    log.valor("DataSetName", FDataSetName);
    if (FIdentificador == 21 || FIdentificador == 47) {
      log.ok();
      return true;
    }
    std::string grupo = FGroupName;
    if (FIdentificador == 55)
      if (TBanda* b = FReport.Banda(grupo)) b->Nome = grupo = "GroupOperacao";
    // A grouping field from the settings must be a column of the report's rows.
    bool agrupar = Grupo01Agrupar && !Apara(Grupo01Campo).empty();
    // The field is checked only while the dataset is open; when it is closed, the grouping is kept
    // without a check.
    if (agrupar && CdsRelatorio(1).Active() && !CdsRelatorio(1).TemCampo(Apara(Grupo01Campo))) {
      log.aviso("Campo de agrupamento não pertence ao relatório: " + Grupo01Campo);
      agrupar = false;
    }
    // Example: dataset "Dataset01" and field "CIDADE" give Dataset01."CIDADE", and the memo text
    // becomes "[<Dataset01."CIDADE">]".
    const std::string referencia = Grupo01DatasetName + ".\"" + Apara(Grupo01Campo) + "\"";
    if (TBanda* b = FReport.Banda(grupo)) {
      if (b->Condicao.empty()) {
        log.ok();
        return true;
      }
      // "1" is the same for every row, so all rows fall into a single group.
      b->Condicao = agrupar ? referencia : "1";
      // One group of every row: its subtotal would repeat the grand total.
      if (!agrupar && FReport.Banda("ftMaster")) FReport.RemoveBanda("GroupFooter");
    }
    for (const char* n : {"MemoGroup", "TextGroupHeader"}) {
      if (TObjeto* o = FReport.Objeto(n)) {
        // The memo's data field is cleared so that it shows the text set here rather than a bound
        // field.
        o->DataField.clear();
        FReport.DefineTexto(*o, agrupar ? "[<" + referencia + ">]" : "");
      }
    }
    log.ok();
    return true;
  });
}

// Builds the output path and stores it back in Arquivo. Because the member is updated, a later
// call for another extension starts from this path: after ".pdf", the ".xlsx" export keeps the
// same folder and name.
std::string TDataReport::ArquivoSaida(const std::string& extensao) {
  AdicionaLog("-Arquivo = " + Arquivo + ";");
  std::string pasta;
  if (Arquivo.empty()) {
    pasta = TempDir();
    // No file name given: it goes to the Temp folder, named after the title as CorrectFileName
    // gives it.
    Arquivo = pasta + CorrectFileName(Titulo) + extensao;
    AdicionaLog("-Arquivo = " + Arquivo + ";");
  } else {
    // A path without a folder goes to the program's Temp folder; a folder given stays.
    const fs::path p(Arquivo);
    pasta = p.has_parent_path() ? p.parent_path().string() + "/" : TempDir();
    if (!p.has_parent_path()) Arquivo = pasta + Arquivo;
  }
  // A name that is only the extension, such as ".pdf", has no stem, so it becomes "Arquivo.pdf" in
  // the same folder.
  if (fs::path(Arquivo).filename().string() == extensao) {
    Arquivo = pasta + "Arquivo" + extensao;
    AdicionaLog("-Arquivo = " + Arquivo + ";");
  }
  fs::path p(Arquivo);
  // Any other extension is replaced: "relatorio.txt" becomes "relatorio.pdf".
  if (p.extension().string() != extensao) Arquivo = p.replace_extension(extensao).string();
  return Arquivo;
}

// The painter is opened before the layout, so a path that cannot be written fails early with the
// painter's own error. FPaginas takes this run's page count, and success depends on Conclui.
bool TDataReport::ExportaPdf(TModelo& FReport, const std::string& caminho) {
  std::vector<rel::TTabela> guarda;
  auto tabelas = Tabelas(guarda);
  rel::TMedidorPdf medidor;
  rel::TPintorPdf pintor(caminho, Titulo, "Tolvik");
  if (!pintor.Aberto()) {
    AdicionaLog("=Erro: " + pintor.Erro() + ";");
    return false;
  }
  auto r = rel::GeraPaginas(FReport, tabelas, medidor, &pintor, Relogio());
  FPaginas = r.Paginas;
  if (pintor.Conclui()) return true;
  AdicionaLog("=Erro: " + pintor.Erro() + ";");
  return false;
}

bool TDataReport::GeraArquivoPDF(TModelo& FReport) {
  LogBlock log("GeraArquivoPDF", kOpcoes);
  return log.guard([&] {
    const std::string caminho = ArquivoSaida(".pdf");
    std::error_code ec;
    fs::create_directories(fs::path(caminho).parent_path(), ec);
    // A folder that cannot be made, or a path that is not a folder, stops the export before any
    // file is touched.
    if (ec || !fs::is_directory(fs::path(caminho).parent_path())) return false;
    // The old file goes first, so that only a file this export wrote counts.
    fs::remove(caminho, ec);
    // A file that is still there after the removal, for example one in use, fails the export
    // rather than leaving an old file in its place.
    if (fs::exists(caminho)) return false;
    log.passo("Executa", "Exportação PDF");
    if (!ExportaPdf(FReport, caminho)) return false;
    // Success needs both the painter's report and the file being present on disk.
    if (!ExisteArquivo(caminho)) return false;
    log.ok();
    return true;
  });
}

bool TDataReport::GeraArquivoXLS(TModelo& FReport) {
  LogBlock log("GeraArquivoXLS", kOpcoes);
  return log.guard([&] {
    const std::string caminho = ArquivoSaida(".xlsx");
    std::error_code ec;
    fs::create_directories(fs::path(caminho).parent_path(), ec);
    if (ec || !fs::is_directory(fs::path(caminho).parent_path())) return false;
    fs::remove(caminho, ec);
    if (fs::exists(caminho)) return false;
    log.passo("Executa", "Exportação XLS");
    std::vector<rel::TTabela> guarda;
    auto tabelas = Tabelas(guarda);
    rel::TMedidorPdf medidor;
    // The same page layout as the PDF, without a painter; its result, with the title and search
    // texts, is what ExportaXlsx writes.
    auto r = rel::GeraPaginas(FReport, tabelas, medidor, nullptr, Relogio());
    std::string erro;
    if (!rel::ExportaXlsx(r, Titulo, Pesquisa, caminho, erro)) {
      log.aviso(erro);
      return false;
    }
    if (!ExisteArquivo(caminho)) return false;
    log.ok();
    return true;
  });
}

// The address of person 1 by default. Reports 33 and 34 use the operation's participant, or else
// its issuer, and fall back to person 1's address when that one is blank. A failed query returns
// no value, and the caller then aborts.
std::optional<std::string> TDataReport::EnderecoParaEnvio() {
  int pessoa = 1;
  if (FIdentificador == 33 || FIdentificador == 34) {
    const auto& opr = CdsViewOperPrint;
    // A closed or empty view gives operation 0, which leaves pessoa at 1 unless a row for
    // operation 0 exists.
    const std::int64_t idOperacao = opr.Active() && !opr.IsEmpty() ? opr.AsInteger("ID_OPERACAO") : 0;
    if (!FDataBase->ConsultaAux("SELECT ID_PARTICIPANTE,ID_EMITENTE FROM OPERACAO WHERE ID_OPERACAO = " +
                                SqlInt(idOperacao) + "; "))
      return std::nullopt;
    auto& q = FDataBase->qryAux;
    if (!q.IsEmpty()) {
      const std::int64_t participante = q.AsInteger("ID_PARTICIPANTE");
      const std::int64_t emitente = q.AsInteger("ID_EMITENTE");
      if (participante > 0) pessoa = static_cast<int>(participante);
      else if (emitente > 0) pessoa = static_cast<int>(emitente);
    }
  }
  std::string endereco = FDataBase->EmailFromPessoa(pessoa);
  if (Apara(endereco).empty() && pessoa != 1) endereco = FDataBase->EmailFromPessoa(1);
  return endereco;
}

bool TDataReport::EnviaArquivoEMAIL(TModelo& FReport) {
  LogBlock log("EnviaArquivoEMAIL", kOpcoes);
  return log.guard([&] {
    log.passo("Prepara", "Assunto");
    // Defaults are written into the members, so a later send in the same object keeps this
    // subject, text and address.
    if (Apara(EmailAssunto).empty()) EmailAssunto = CorrectFileName(Titulo);
    log.passo("Prepara", "Texto");
    if (Apara(EmailTexto).empty()) EmailTexto = kRodapeEmail;
    log.passo("Prepara", "Endereço para envio");
    if (Apara(EmailEndereco).empty()) {
      auto endereco = EnderecoParaEnvio();
      if (!endereco) return false;
      EmailEndereco = *endereco;
    }
    log.passo("Executa", "Geração de arquivo(s)");
    std::string pdf, xlsx;
    if (GerarPDF) {
      // Arquivo is read right after each export because ArquivoSaida leaves the exported path
      // there. A failed export stops everything before any mail is sent.
      if (!GeraArquivoPDF(FReport)) return false;
      pdf = Arquivo;
    }
    if (GerarXLS) {
      if (!GeraArquivoXLS(FReport)) return false;
      xlsx = Arquivo;
    }
    log.passo("Executa", "Envio do email");
    // With EmailEnviar off, the files are still made and the step succeeds without sending
    // anything.
    if (EmailEnviar) {
      TDataEmail email;
      if (!email.PreparaModulo(Conexoes())) return false;
      email.NovoEmail();
      email.RegistraTexto(EmailTexto, true);
      email.RegistraAssunto(EmailAssunto);
      email.RegistraEndereco(EmailEndereco);
      if (!Apara(EmailEndCopia).empty()) email.RegistraEndCopia(EmailEndCopia);
      // Each attachment is named after its file name, without the folder.
      if (!pdf.empty()) email.RegistraAnexo(fs::path(pdf).filename().string(), pdf);
      if (!xlsx.empty()) email.RegistraAnexo(fs::path(xlsx).filename().string(), xlsx);
      if (!email.EnviaEmail()) {
        log.linha("-Email não enviado;");
        return false;
      }
    }
    log.ok();
    return true;
  });
}

}  // namespace tolvik
