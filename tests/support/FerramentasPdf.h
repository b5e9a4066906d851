// Reading PDFs back with the poppler and zbar tools: text, document information, pages as PNG
// and the barcodes and QR codes on them.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tolvik::teste {

// pdftotext (-layout when `layout`) of the whole document, or of page `pagina` (from 1).
std::string TextoPdf(const std::string& pdf, bool layout = true, int pagina = 0);
// pdftotext -raw (content stream order; turned text stays in one piece) without spaces and line
// breaks.
std::string TextoPdfCorrido(const std::string& pdf);
// pdfinfo as key -> value ("Title", "Author", "Creator", "Pages", "Page size", ...).
std::map<std::string, std::string> InfoPdf(const std::string& pdf);
// Page `pagina` (from 1) as a PNG file at `dpi`; returns false when pdftoppm failed.
bool PaginaPng(const std::string& pdf, int pagina, int dpi, const std::string& png);
// What zbarimg reads in an image, one entry per symbol as "TYPE:data" (e.g. "CODE-128:3519...").
std::vector<std::string> SimbolosImagem(const std::string& png);
// Folder of test output a person may look at: <build>/test-output/<nome>/ (created).
std::string PastaSaidaTeste(const std::string& nome);

}  // namespace tolvik::teste
