// Helpers shared by the parts of TDataArquivo: the installation's executables, version numbers,
// file operations of the download folder and the settings of the update.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvik {

class LogBlock;

namespace arquivo {


// File name of a path (either separator); the text itself when it has none.
std::string NomeArquivo(const std::string& caminho);
// Extension with its dot ("" when none): "a.zip" -> ".zip".
std::string Extensao(const std::string& nome);
// Name without its extension.
std::string SemExtensao(const std::string& nome);
// Name with the extension replaced ("" removes it); `ext` carries its dot.
std::string TrocaExtensao(const std::string& nome, const std::string& ext);

// A bare file name: not empty, no separator, not "." or "..", no control characters.
bool NomeSimples(const std::string& nome);
// One of the six names, exactly as listed.
bool ArquivoDaLista(const std::string& nome);
// A file of the installation: its name without extension is one of the six (exact case).
bool ArquivoDaInstalacao(const std::string& nome);

// Version digits of a file ("" when missing or unreadable).
std::string DigitosVersao(const std::string& caminho);
// A digit string as a 32-bit number: 0 when empty, not purely digits or beyond the range.
std::int32_t VersaoInteira(const std::string& digitos);
// A digit string as a floating-point number (0 when empty or not numeric).
double VersaoReal(const std::string& digitos);

bool ExistePasta(const std::string& caminho);
bool CriaPasta(const std::string& caminho);  // with its parents; true when it exists afterwards
bool Apaga(const std::string& caminho);      // true when it does not exist afterwards
// Rename that never replaces an existing destination.
bool RenomeiaSemSobrescrever(const std::string& de, const std::string& para);
// Fixed mode of a file placed in the download folder: 0755 for an executable, 0644 otherwise.
unsigned ModoFixo(const std::string& nome);
// Copy that fails when the destination exists (FSobrescrever false) or replaces it in one step
// (never writing through a link planted there), with the fixed mode. The source is a regular file,
// reached through a link only with FSegueLinkOrigem.
bool Copia(const std::string& de, const std::string& para, bool FSobrescrever, bool FSegueLinkOrigem);
// Creates (or narrows) Temp/ and Temp/Download/ below the program folder with mode 0700; false
// when either cannot be made so (a link in its place included).
bool CriaPastaDownload();

// A well-formed SHA-256 text (64 hexadecimal digits).
bool HashValido(const std::string& hash);
// http:// or https:// address with a host.
bool EnderecoHttp(const std::string& url);

// Settings of Config.ini.
std::string UrlDownloadPadrao();    // [WEBAPI] UrlDownload, with a trailing "/"
std::string PastaRedeModelo();      // [EXECUCAO] PastaRede
std::int64_t LimiteDownloadBytes(); // [WEBAPI] LimiteDownloadMB
// What the extraction of one downloaded archive may write: kFatorExtracao times the download limit.
inline constexpr std::int64_t kFatorExtracao = 4;
std::uint64_t LimiteExtracaoBytes();
// Largest ratio between an extracted executable and its compressed size (an executable packs a
// few times; a zip bomb a thousand).
inline constexpr std::uint32_t kRazaoMaximaExtracao = 100;
std::string CaminhoInstalador();    // [EXECUCAO] Instalador, default PastaExec + "vInstall.exe"

// Steps of an installation, in order. A test names one through DefinePassoFalha to have the
// process killed right before it; otherwise (and always in the program) the points are inert.
enum class PassoInstalacao : int {
  RenomeiaExtraidoAnterior = 1,  // download folder: N.exe -> Nold.exe
  ExtraiZip,                     // N.zip -> N.exe
  DescartaExtraido,              // Nold.exe or N.exe deleted after the version comparison
  ApagaAnterior,                 // the previous N.old deleted
  PreservaAnterior,              // N.old made a second name of the executable in use
  CopiaNovo,                     // new file copied to the hidden sibling .N.exe.novo
  SincronizaNovo,                // that copy flushed to disk
  RenomeiaNovo,                  // .N.exe.novo renamed over N.exe
  ApagaBaixado,                  // the downloaded N.exe and N.zip deleted
  RestauraAnterior,              // N.old copied back when no executable is in place
};
void PontoFalha(PassoInstalacao passo);
// Test hook: the step before which the process dies (0: none). Nothing outside the test programs
// calls it; no environment variable or setting reaches it.
void DefinePassoFalha(int passo);

// Checks (and creates) the download folder with the lines of the download modes; false after
// logging when it cannot be created.
bool PreparaPastaDestino(const LogBlock& log, const std::string& destino);

// Moves the download folder's N.zip to N.zip.old (the texts of the download modes); false after
// logging when it cannot.
bool RotacionaZip(const LogBlock& log, const std::string& FArquivo);

}  // namespace arquivo
}  // namespace tolvik
