// Fixture of the report tests: an installation with its databases, the company's header data, a
// prepared report module with a fixed clock, and readers of the files the reports write.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "reports/DataReport.h"
#include "support/AmbienteDados.h"

namespace tolvik::teste {

class AmbienteRelatorio : public AmbienteDados {
 public:
  // `conecta` false: nothing of this process holds the databases open (statements go through
  // isql), so that another process can open them with the embedded engine.
  explicit AmbienteRelatorio(bool conecta = true);
  // A statement on DADOS through the fixture's connection, or through isql when not connected.
  void Executa(const std::string& sql);
  // A new module prepared on the fixture's connections, its clock at 10/04/2026 08:30:00.
  std::unique_ptr<TDataReport> Modulo();
  std::filesystem::path Saida(const std::string& nome) const { return inst.raiz() / "Saida" / nome; }

  // NF-e rows (VIEW_GRID_FATURAMENTO_NFE) of March 2026: `n` rows with the return code, amounts
  // 100.50 + i.
  void NFe(int primeiro, int n, int retorno, const std::string& textoRetorno);
  // Stock movements of March 2026 for reports 21, 36 and 50.
  void Movimentacoes();

 private:
  bool conecta_;
};

std::string Numeros(int n);

inline TDateTime RelogioTeste() { return MontaDataHora(2026, 4, 10, 8, 30, 0); }

struct InfoPdf {
  int paginas = 0;
  std::string tamanho;  // "Page size:" line of pdfinfo
};
InfoPdf LeInfoPdf(const std::filesystem::path& pdf);
// pdftotext -layout of all pages, or of page `pagina` only.
std::string TextoPdf(const std::filesystem::path& pdf, int pagina = 0);
// Renders the first page as PNG beside the test program's other output (build/saida-testes/reports/).
void GuardaPng(const std::filesystem::path& pdf, const std::string& nome);
// The cells of the first sheet, one line per cell: "A1|n|1234.5" (n number, s text, d date).
std::string CelulasXlsx(const std::filesystem::path& xlsx);

// The words of a PDF as pdftotext -bbox reads them (points from the top-left corner of the page).
// pdftotext reads glyphs that a clip hides, so a cut figure still reads whole: its box tells.
struct PalavraPdf {
  int pagina = 0;  // from 1
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::string texto;
};
struct PaginaPdf {
  double largura = 0, altura = 0;  // points
};
std::vector<PalavraPdf> PalavrasPdf(const std::filesystem::path& pdf, std::vector<PaginaPdf>* paginas = nullptr);
// Words that run into their right-hand neighbour on the same line ("A|B on page N"), and words
// that reach into the page's `margem` points or beyond the page ("A off page N").
std::vector<std::string> FalhasDeGeometria(const std::vector<PalavraPdf>& palavras, const std::vector<PaginaPdf>& paginas,
                                           double margem);

bool Contem(const std::string& texto, const std::string& trecho);
int Conta(const std::string& texto, const std::string& trecho);

}  // namespace tolvik::teste
