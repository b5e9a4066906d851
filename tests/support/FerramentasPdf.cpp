/*
 * Runs the poppler and zbar command-line tools through platform::ExecutaProcesso and turns their
 * captured output into strings, a key/value map or a list of lines. PastaSaidaTeste creates a
 * folder under the build tree for files the tests keep.
 */
#include "support/FerramentasPdf.h"

#include <filesystem>
#include <sstream>

#include "host/TextoBasico.h"
#include "platform/ProcessoFilho.h"

namespace tolvik::teste {

namespace {
platform::TResultadoProcesso Roda(std::vector<std::string> argumentos) {
  platform::TComandoProcesso c;
  c.Argumentos = std::move(argumentos);
  c.CapturaSaida = true;
  // Output is captured up to 64 MiB (64 << 20 bytes), and each tool gets up to 120 seconds.
  c.LimiteSaida = 64 << 20;
  c.TempoLimiteMs = 120000;
  return platform::ExecutaProcesso(c);
}
}  // namespace

std::string TextoPdf(const std::string& pdf, bool layout, int pagina) {
  std::vector<std::string> a{"pdftotext", "-q", "-enc", "UTF-8"};
  if (layout) a.push_back("-layout");
  if (pagina > 0) {
    a.insert(a.end(), {"-f", std::to_string(pagina), "-l", std::to_string(pagina)});
  }
  // The final "-" makes pdftotext write to standard output, which is what Roda captures.
  a.insert(a.end(), {pdf, "-"});
  return Roda(a).Saida;
}

std::string TextoPdfCorrido(const std::string& pdf) {
  std::string t = Roda({"pdftotext", "-q", "-raw", "-enc", "UTF-8", pdf, "-"}).Saida;
  // Stripping every space and newline lets tests match text however pdftotext breaks or pads
  // lines.
  std::erase_if(t, [](char c) { return c == ' ' || c == '\n'; });
  return t;
}

std::map<std::string, std::string> InfoPdf(const std::string& pdf) {
  std::map<std::string, std::string> info;
  std::istringstream in(Roda({"pdfinfo", "-enc", "UTF-8", pdf}).Saida);
  std::string linha;
  while (std::getline(in, linha)) {
    const auto p = linha.find(':');
    if (p == std::string::npos) continue;
    // The split is at the first colon only, so a value such as a time keeps its own colons. A
    // repeated key keeps the last value.
    info[linha.substr(0, p)] = Apara(linha.substr(p + 1));
  }
  return info;
}

bool PaginaPng(const std::string& pdf, int pagina, int dpi, const std::string& png) {
  std::string base = png;
  // pdftoppm with -singlefile adds .png to the name it gets, so "p1.png" is passed as "p1".
  // Success then requires both exit code 0 and the file existing.
  if (base.size() > 4 && base.substr(base.size() - 4) == ".png") base.resize(base.size() - 4);
  auto r = Roda({"pdftoppm", "-png", "-singlefile", "-r", std::to_string(dpi), "-f", std::to_string(pagina), "-l",
                 std::to_string(pagina), pdf, base});
  return r.CodigoSaida == 0 && std::filesystem::exists(png);
}

std::vector<std::string> SimbolosImagem(const std::string& png) {
  std::vector<std::string> simbolos;
  std::istringstream in(Roda({"zbarimg", "-q", png}).Saida);
  std::string linha;
  while (std::getline(in, linha))
    if (!linha.empty()) simbolos.push_back(linha);
  return simbolos;
}

std::string PastaSaidaTeste(const std::string& nome) {
  const std::string pasta = std::string(TOLVIK_BINARY_DIR) + "/test-output/" + nome + "/";
  std::filesystem::create_directories(pasta);
  return pasta;
}

}  // namespace tolvik::teste
