// TDataReport: the host ERP's printed reports. Each report identifier has a title, a default
// grouping, a grid, a statement and (for the built-in ones) a template; SetIdentificador loads the
// report's settings from CONFIG_PARAMETRO, ExecutaConsulta fetches its rows, GeraRelatorio lays
// the template out and exports it (PDF, .xlsx) or mails it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/DataAux.h"
#include "host/Enumeracao.h"
#include "reports/DataGrid.h"
#include "reports/Relatorio.h"

namespace tolvik {

enum TReportAction { racNenhum, racExibir, racImprimir, racEnviarEmail, racEnviarWhatsapp, racGerarPDF, racGerarXLS };
inline constexpr ItemEnumerado<TReportAction> kReportActions[] = {
    {racNenhum, "racNenhum", "Nenhuma"},          {racExibir, "racExibir", "Exibir"},
    {racImprimir, "racImprimir", "Imprimir"},     {racEnviarEmail, "racEnviarEmail", "Enviar por email"},
    {racEnviarWhatsapp, "racEnviarWhatsapp", "Enviar por WhatsApp"},
    {racGerarPDF, "racGerarPDF", "Gerar PDF"},    {racGerarXLS, "racGerarXLS", "Gerar planilha"}};
constexpr std::span<const ItemEnumerado<TReportAction>> TabelaDe(TReportAction) { return kReportActions; }

enum TPrintPages { ppAll, ppOdd, ppEven };
enum TPrintMode { pmDefault, pmSplit, pmJoin, pmScale };

// The receipt row of report 30 (the report link "DataRecibo").
struct TRecibo {
  std::string NOME, CNPJCPF, ENDERECO, FONE1;
  TDateTime DATAHORA{};
  double VALOR = 0;
  std::string PARTICIPANTE, EXTENSO1, EXTENSO2, REFERENTE1, REFERENTE2, RODAPE;
};

// Splits a text in two lines of at most `primeira` and `segunda` characters, breaking at blanks
// (a word is cut only when it alone is longer than the line); what does not fit is dropped.
std::pair<std::string, std::string> DivideNosEspacos(const std::string& texto, size_t primeira, size_t segunda);

// Mail text used when the caller gives none.
extern const char* const kRodapeEmail;

class TDataReport : public TDataModuloBase {
 public:
  TDataReport();
  ~TDataReport() override;

  // ---- Settings (loaded by SetIdentificador) ----
  int Identificador() const { return FIdentificador; }
  void SetIdentificador(int Value);
  int Modelo = 0;
  std::string Titulo;
  std::string Pesquisa;
  int Orientacao = 0;
  bool ExibirCabecalho = true;
  bool ExibirCabPriPag = true;
  bool ExibirRodape = true;
  bool Grupo01Agrupar = false;
  std::string Grupo01Campo;
  std::string Grupo01DatasetName;
  std::optional<TGrid> ClientDBGrid;  // the report's own copy: column fitting changes its widths
  std::string Dataset01SQL;
  bool NoWordWrap = false;
  std::string Arquivo;
  bool GerarPDF = false;
  bool GerarXLS = false;
  bool DFeZerarNaoAutorizados = false;
  bool ExibirDetalhe = false;
  int FinTipoMovimento = 0;
  int FinTipoSaldo = 0;
  int PrintCopies = 1;
  std::string PrintPrinter;
  TPrintPages PrintPages = ppAll;
  TPrintMode PrintMode = pmJoin;
  std::string EmailEndereco, EmailEndCopia, EmailAssunto, EmailTexto;
  bool EmailEnviar = true;
  bool XlsExpDataOnly = false, XlsExpEmptyLines = true, XlsExpExportStyles = false, XlsExpFixedWidth = false;

  // Used by single reports.
  std::string F018Comissao;
  TDateTime F019Data01{}, F019Data02{};
  int F019CtrCstoAgrupar = 0;
  // Opening balance of the running-balance reports (7 and 10), computed by the caller.
  double FSaldoAnterior = 0;
  // Clock of the issue date and time printed in the footer (tests inject a fixed one).
  std::function<TDateTime()> Relogio = Agora;

  // ---- Components ----
  TSQLQuery& QryRelatorio(int n) { return *FQry.at(static_cast<size_t>(n - 1)); }
  TClientDataSet& CdsRelatorio(int n) { return *FCds.at(static_cast<size_t>(n - 1)); }
  TSQLQuery QryEmpresa{"QryEmpresa"};
  TClientDataSet CdsEmpresa{"CdsEmpresa"};
  TSQLQuery QryPrintRecibo{"QryPrintRecibo"};
  TClientDataSet CdsPrintRecibo{"CdsPrintRecibo"};
  TSQLQuery QryRelModelo{"QryRelModelo"};
  TClientDataSet CdsRelModelo{"CdsRelModelo"};
  // The operation printed by reports 33 and 34 (its ID_OPERACAO), opened by the caller.
  TSQLQuery QryViewOperPrint{"QryViewOperPrint"};
  TClientDataSet CdsViewOperPrint{"CdsViewOperPrint"};

  // ---- Definitions and queries ----
  std::string TituloFromIdentificador(int FIdentificador);
  std::string Grupo01CampoFromIdentificador(int FIdentificador);
  std::optional<TGrid> ClientDBGridFromIdentificador(int FIdentificador);
  std::string ArquivoFromIdentificador(int FIdentificador);
  bool ExecutaConsulta(int FIdRelatorio);
  bool ExecutaConsulta006();
  bool ExecutaConsulta008();
  bool ExecutaConsulta014();
  bool ExecutaConsulta018();
  bool ExecutaConsulta019();
  bool ExecutaConsulta020();
  bool ExecutaConsulta022();
  bool ExecutaConsulta023();
  bool ExecutaConsulta030();
  // The receipt row from a movement's description, amount and names, wrapped at blanks.
  static TRecibo LinhaRecibo(const std::string& FDescricao, double FValor, TDateTime FDataHora,
                             const std::string& FParticipante, const std::string& FCNPJCPF, const std::string& FLocal,
                             TDateTime FHoje);
  std::optional<TRecibo> Recibo;
  bool ExecutaConsulta051();
  bool ExecutaConsulta055();
  bool ExecutaConsulta081();
  static TPrintPages IntToPrintPages(int v);
  static TPrintMode IntToPrintMode(int v);

  // ---- Layout and export ----
  bool GeraRelatorio(std::optional<rel::TModelo>& FReport, TReportAction FAction, void* FPreview = nullptr);
  bool AcaoRelatorio(std::optional<rel::TModelo>& FReport, TReportAction FAction, void* FPreview = nullptr);
  std::optional<rel::TModelo> GetReport(int FIdRelatorio);
  bool PreparaModeloReport(rel::TModelo& FReport);
  bool PreparaOrientacaoPagina(rel::TModelo& FReport);
  bool PreparaCabecalhoRodape(rel::TModelo& FReport);
  bool PreparaFormatacaoReport(rel::TModelo& FReport);
  bool PreparaVariaveisRelatorio(rel::TModelo& FReport);
  bool PreparaRegistrosMonetarios();
  bool PreparaDatasets();
  bool PreparaGridDados(rel::TModelo& FReport);
  bool PreparaAgrupamentoOrdem(rel::TModelo& FReport, const std::string& FGroupName, const std::string& FDataSetName);
  void PreparaColumns(const TGrid& FGrid, rel::TBanda& FHeader);
  void PreparaFields(const TGrid& FGrid, TDataSet& FDataSet, rel::TBanda& FFooter, rel::TBanda& FMasterData);
  void FixColumnsWidth(int FBandWidth);
  static rel::THAlign AlignmentToHAlign(TAlignment a);
  double RetornaSaldoAnterior() const { return FSaldoAnterior; }
  bool GeraArquivoPDF(rel::TModelo& FReport);
  bool GeraArquivoXLS(rel::TModelo& FReport);
  bool EnviaArquivoEMAIL(rel::TModelo& FReport);
  // The recipient when the caller gave none: for the operation printouts 33 and 34 the operation's
  // participant, else its emitter, else the company; for the others the company. Empty when the
  // operation could not be read.
  std::optional<std::string> EnderecoParaEnvio();

  // Pages of the last prepared report (0 when none).
  int PaginasGeradas() const { return FPaginas; }
  // Settings whose stored value was not a number and fell back to the default (for tests).
  const std::vector<std::string>& ParametrosInvalidos() const { return FParametrosInvalidos; }

 private:
  int ParametroInteiro(const std::string& nome, int padrao, bool zeroSeInvalido);
  std::map<std::string, const rel::TTabela*> Tabelas(std::vector<rel::TTabela>& guarda);
  bool ExportaPdf(rel::TModelo& FReport, const std::string& caminho);
  std::string ArquivoSaida(const std::string& extensao);

  int FIdentificador = -1;
  std::vector<std::unique_ptr<TSQLQuery>> FQry;
  std::vector<std::unique_ptr<TClientDataSet>> FCds;
  std::array<bool, 8> FMoeda{};
  int FPaginas = 0;
  std::vector<std::string> FParametrosInvalidos;
};

// Keeps the widest columns shaving one unit per pass until the visible total fits FTamanho.
void FitColumns(TGrid& FGrid, int FTamanho);
// Spreads FLargura over the visible columns in proportion to their widths, each within 20..300.
void AutoSizeColumns(TGrid& FGrid, int FLargura);

}  // namespace tolvik
