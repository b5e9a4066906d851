/*
 * Runs a report from the command line. It validates the arguments and can turn a month into a date
 * range that rewrites the report's search text, grouping and WHERE clause. It then opens the
 * connections, prepares the report module and generates a PDF or XLSX chosen by the output
 * extension. Exit code 2 means bad arguments or a month filter the report does not take, 1 means a
 * failure while generating, and 0 means the file exists afterwards. AplicaFiltroMensal runs after
 * SetIdentificador and before ExecutaConsulta.
 */
#include "reports/ComandoRelatorio.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "data/ConexoesComando.h"
#include "data/DataAux.h"
#include "host/TextoBasico.h"

namespace tolvik {

namespace {

// Formats the date and wraps it in single quotes, for use as an SQL literal or in the search text.
std::string Q(TDateTime d, const char* formato) { return "'" + FormataDataHora(formato, d) + "'"; }

}  // namespace

bool PeriodoDoMes(const std::string& FMes, TDateTime& FDataIni, TDateTime& FDataFin) {
  // Exactly "MM/YYYY": "1/2/2026" or "03/2026x" is no month.
  if (FMes.size() != 7 || FMes[2] != '/' || SoDigitos(FMes) != FMes.substr(0, 2) + FMes.substr(3)) return false;
  const int mes = std::stoi(FMes.substr(0, 2));
  const int ano = std::stoi(FMes.substr(3, 4));
  // Months 00 and 13 to 99 are refused, as are years before 1900; the fixed length allows at most
  // four digits of year.
  if (mes < 1 || mes > 12 || ano < 1900) return false;
  using namespace std::chrono;
  FDataIni = MontaDataHora(ano, static_cast<unsigned>(mes), 1);
  // year_month_day_last gives the real last day, leap years included: "02/2024" ends on 29
  // February 2024 at 23:59:59.999, and "02/2025" ends on the 28th.
  const year_month_day_last ultimo{year{ano} / month{static_cast<unsigned>(mes)} / last};
  FDataFin = TDateTime{local_days{ultimo}} + hours(23) + minutes(59) + seconds(59) + milliseconds(999);
  return true;
}

bool AplicaFiltroMensal(TDataReport& FReport, int FIdentificador, TDateTime FDataIni, TDateTime FDataFin) {
  // A and B, with slashes, go into the search text shown on the report. C and D, with dots, are
  // the literals in the SQL filter.
  const std::string A = Q(FDataIni, "dd/MM/yyyy"), B = Q(FDataFin, "dd/MM/yyyy");
  const std::string C = Q(FDataIni, "dd.MM.yyyy"), D = Q(FDataFin, "dd.MM.yyyy");
  switch (FIdentificador) {
    // Reports 2 and 3 share the same emission-date filter, grouped by the RETORNO field.
    case 2:
    case 3:
      FReport.Pesquisa = "Emissão entre " + A + " e " + B + "; " + "Em ordem crescente por Situação; ";
      FReport.Grupo01Agrupar = true;
      FReport.Grupo01Campo = "RETORNO";
      FReport.Dataset01SQL = "WHERE (EMISSAO_DT BETWEEN " + C + " AND " + D + ") " + "ORDER BY RETORNO, NUMERO ";
      return true;
    case 4:
      FReport.Pesquisa = "Entrada entre " + A + " e " + B + "; " + "Em ordem crescente por Entrada; ";
      FReport.Dataset01SQL = "WHERE (ENTRADA_DT BETWEEN " + C + " AND " + D + ") " + "ORDER BY ENTRADA_DT ";
      return true;
    case 21:
      FReport.Pesquisa = "Data entre " + A + " e " + B + "; " + "Somente documentos autorizados; " +
                         "Em ordem crescente por natureza, produto; ";
      // GROUP BY and ORDER BY here use column positions, so they depend on the column order of the
      // query they end up in.
      FReport.Dataset01SQL = "WHERE (OPERACAO_DATA BETWEEN " + C + " AND " + D + ") " +
                             " AND (DOCUMENTO_SITUACAO IN (2,100,150)) " + " GROUP BY 1,2,3,4,5 ORDER BY 2,1,4,3 ";
      return true;
    case 36:
      FReport.Pesquisa = "Entrada\\Emissão entre " + A + " e " + B + "; Em ordem crescente por Situação; " +
                         "Somente operações fiscais; " + "Somente documentos autorizados; " +
                         "Agrupado em ordem crescente por CFOP; ";
      FReport.Grupo01Agrupar = true;
      FReport.Grupo01Campo = "NATUREZA_CFOP";
      // COALESCE takes the entry date when there is one and the operation date otherwise.
      FReport.Dataset01SQL = "WHERE (COALESCE(OPERACAO_DATAENTRADA,OPERACAO_DATA) BETWEEN " + C + " AND " + D + ") " +
                             " AND (ID_DOCUMENTO IS NOT NULL) " + " AND (DOCUMENTO_SITUACAO IN (2,100,150)) " +
                             " GROUP BY 1,2,3,4,5,6,7,8,9,11,12 ORDER BY NATUREZA_CFOP ";
      return true;
    case 50:
      FReport.Pesquisa = "Entrada\\Emissão entre " + A + " e " + B + "; Em ordem crescente por Situação; " +
                         "Somente operações fiscais; " + "Agrupado em ordem crescente por Natureza; ";
      FReport.Grupo01Agrupar = true;
      FReport.Grupo01Campo = "NATUREZA_DESCRICAO";
      FReport.Dataset01SQL = "WHERE (COALESCE(OPERACAO_DATAENTRADA,OPERACAO_DATA) BETWEEN " + C + " AND " + D + ") " +
                             "AND (ID_DOCUMENTO IS NOT NULL) " + "ORDER BY NATUREZA_CFOP ";
      return true;
    // Any other identifier leaves the report untouched and makes the caller exit with code 2.
    default:
      return false;
  }
}

int ComandoRelatorio(const std::vector<std::string>& args) {
  // Accepts either two words, or four with "--month" as the third.
  if (args.size() != 2 && !(args.size() == 4 && args[2] == "--month")) {
    std::fprintf(stderr, "Uso: TolvikSvcArquivo --report N ARQUIVO(.pdf|.xlsx) [--month MM/AAAA]\n");
    return 2;
  }
  const std::string numero = args[0];
  // At most six digits keeps std::stoi within int range, since the largest possible value is
  // 999999.
  if (numero.empty() || SoDigitos(numero) != numero || numero.size() > 6) {
    std::fprintf(stderr, "Relatório inválido: %s\n", numero.c_str());
    return 2;
  }
  const int id = std::stoi(numero);
  // Making the path absolute means the path stored in the report and the existence check below
  // name the same file.
  const std::filesystem::path saida = std::filesystem::absolute(args[1]);
  const std::string ext = Minusculas(saida.extension().string());
  if (ext != ".pdf" && ext != ".xlsx") {
    std::fprintf(stderr, "O arquivo de saída deve terminar em .pdf ou .xlsx: %s\n", args[1].c_str());
    return 2;
  }
  TDateTime ini{}, fim{};
  // The month is validated before any connection is opened.
  if (args.size() == 4 && !PeriodoDoMes(args[3], ini, fim)) {
    std::fprintf(stderr, "Mês inválido (MM/AAAA): %s\n", args[3].c_str());
    return 2;
  }
  try {
    TConexoesComando conexoes;
    conexoes.Abre();
    TDataReport r;
    if (!r.PreparaModulo(conexoes.Conexoes())) {
      std::fprintf(stderr, "Falha: módulo de relatórios não preparado (veja o log)\n");
      return 1;
    }
    r.SetIdentificador(id);
    if (args.size() == 4 && !AplicaFiltroMensal(r, id, ini, fim)) {
      std::fprintf(stderr, "O filtro do mês vale só para os relatórios 2, 3, 4, 21, 36 e 50\n");
      return 2;
    }
    r.Arquivo = saida.string();
    std::optional<rel::TModelo> modelo;
    // GeraRelatorio runs only when ExecutaConsulta succeeded, because of short-circuit evaluation.
    const bool ok = r.ExecutaConsulta(id) && r.GeraRelatorio(modelo, ext == ".pdf" ? racGerarPDF : racGerarXLS);
    // Reported success without a file on disk still counts as a failure.
    if (!ok || !std::filesystem::exists(r.Arquivo)) {
      std::fprintf(stderr, "Falha: relatório %d não gerado (veja o log)\n", id);
      return 1;
    }
    std::printf("OK: %s (%d página(s))\n", r.Arquivo.c_str(), r.PaginasGeradas());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Falha: %s\n", e.what());
    return 1;
  }
}

}  // namespace tolvik
