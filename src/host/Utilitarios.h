// Host utilities shared by the data modules. This header gathers the subjects; each has its own:
//   host/Pastas.h    PastaExec, PastaExecArquivos, PastaExecTempDownload, TempDir,
//                    PastaUsuarioDocumentos, PastaUsuarioDownloads, GetSpecialFolderPath
//   host/Ini.h       ParametroIni, GravaParametroIni (Config.ini)
//   host/VersaoPE.h  VersaoArquivo, VersaoExe, VersaoEmExecucao, ArquivoEmExecucao
//   host/Execucao.h  ExecutavelEstaAberto, ExecAndWait, ServiceStop, Wait, WaitThread, TWait
//   host/Zip.h       ExtraiZip
//   host/Arquivo.h   TArquivo, TArquivos, TArquivosAdd
// and below: files, URL file names, texts, this computer's identity and the RAR archiver.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "host/Arquivo.h"
#include "host/Execucao.h"
#include "host/Ini.h"
#include "host/Pastas.h"
#include "host/VersaoPE.h"
#include "host/Zip.h"

namespace tolvik {

// Deletes the folder with everything in it (links are removed, not followed); failures to delete
// single entries are ignored.
void DeleteDir(const std::string& FDirName);

// True when the path names a regular file (links followed); false on any error.
bool ExisteArquivo(const std::string& FCaminho);

// Size in bytes (full 64 bits), -1 when it cannot be read.
std::int64_t TamanhoArquivo(const std::string& aFilename);

// Trims blanks, then removes the first occurrence of each of / ? " * : | (in this order).
std::string CorrectFileName(const std::string& FFileName);

// The text after the last character of Delimiter in FilePath (all of it when none), URL-decoded.
std::string GetURLFilename(const std::string& FilePath, const std::string& Delimiter = "/");

// "%XY" -> the character of code 0xXY (one character per escape, UTF-8 encoded), "+" -> blank.
// An escape that is cut short, is not hexadecimal or would give NUL is copied as it stands.
std::string UrlDecode(const std::string& EncodedStr);

// Hexadecimal text (one trailing "H" allowed, either case) to its value; 0 for any other character.
std::int64_t HexToInt(const std::string& HexStr);

// The file name with its extension removed (the folder, if any, stays).
std::string NameOnly(const std::string& FFileName);

// The file's bytes in standard Base64 without line breaks; empty when it cannot be read.
std::string FileToBase64(const std::string& FFilePath);

// FJson without its first CR LF pair.
std::string JsonTratado(const std::string& FJson);

// This computer: name, first non-loopback IPv4 address, volume serial (8 upper-case hexadecimal
// digits) of the filesystem holding FCaminho (empty: the program folder), internet connection.
std::string NomeMaquina();
std::string IPv4Maquina();
std::string SerialVolume(const std::string& FCaminho = "");
bool ConexaoInternet();

// The RAR archiver's path, for TDataAux::CaminhoExecWinRAR. FParametro(nome, padrao) reads a
// setting (creating it with the default), FGravaParametro(nome, valor) stores one. The setting
// "BackupExecRAR" defaults to the last of FLocais; when that file does not exist, the first
// existing one of FLocais is stored and returned; otherwise the setting as read. Logs
// "-Local WinRAR = " + result + ";".
using LeParametroTexto = std::function<std::string(const std::string& nome, const std::string& padrao)>;
using GravaParametroTexto = std::function<void(const std::string& nome, const std::string& valor)>;
inline const std::vector<std::string> kLocaisRAR = {"/usr/local/bin/rar", "/usr/bin/rar"};
std::string CaminhoExecWinRAR(const LeParametroTexto& FParametro, const GravaParametroTexto& FGravaParametro,
                              const std::vector<std::string>& FLocais = kLocaisRAR);

}  // namespace tolvik
