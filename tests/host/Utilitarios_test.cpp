/*
 * Tests the text, file and folder helpers of host/Utilitarios. Text helpers are checked against
 * tables of inputs and expected outputs, and file helpers against files made in a fresh
 * teste::Instalacao tree. Folder helpers run after HOME and XDG_CONFIG_HOME are pointed into that
 * tree through Ambiente, which restores the variables when the test ends. CaminhoExecWinRAR gets
 * its setting reader and writer as lambdas over a map, so the test sees what is read and stored.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "host/Utilitarios.h"
#include "platform/Executavel.h"
#include "support/Instalacao.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;

TEST(UtilitariosTexto, CorrectFileNameGetURLFilenameUrlDecode) {
  // Surrounding blanks are trimmed, and the expected values show that only the first occurrence of
  // each dropped character goes: " a/b/c.txt " loses one slash, and "?x?" keeps its second '?'.
  EXPECT_EQ(CorrectFileName(" a/b/c.txt "), "ab/c.txt");
  EXPECT_EQ(CorrectFileName("\t?x?\"y\"*:|z| "), "x?y\"z|");
  EXPECT_EQ(CorrectFileName("   "), "");
  // GetURLFilename takes the text after the last of any character in delim, then decodes escapes
  // and '+'; with no delimiter present the whole text is kept, and a trailing delimiter gives "".
  struct Caso { std::string url, delim, esperado; } casos[] = {
      {"https://host/pasta/Meu%20Arquivo.zip", "/", "Meu Arquivo.zip"},
      {"https://host/pasta/a+b.zip", "/", "a b.zip"},
      {"sem-delimitador.zip", "/", "sem-delimitador.zip"},
      {"C:\\dir\\x.exe", "\\/", "x.exe"},
      {"https://host/a/", "/", ""},
      {"https://host/Atualiza%C3%A7%C3%A3o.zip", "/", "Atualiza\xC3\x83\xC2\xA7\xC3\x83\xC2\xA3o.zip"},  // byte-wise
  };
  for (const auto& c : casos) EXPECT_EQ(GetURLFilename(c.url, c.delim), c.esperado) << c.url;
  // Escapes that are cut short, not hexadecimal or NUL stay as typed.
  EXPECT_EQ(UrlDecode("100%"), "100%");
  EXPECT_EQ(UrlDecode("a%4"), "a%4");
  EXPECT_EQ(UrlDecode("%ZZ%41"), "%ZZA");
  EXPECT_EQ(UrlDecode("x%00.exe"), "x%00.exe");
  // Valid escapes decode even when the result is a slash or "..".
  EXPECT_EQ(UrlDecode("%2F%2e%2E"), "/..");
}

TEST(UtilitariosTexto, HexToIntNameOnlyJsonTratado) {
  // An optional trailing H or h is accepted; any other non-hex character, a second H, a leading
  // blank or no digits at all gives 0, and "100000000" giving 4294967296 shows the result is not
  // limited to 32 bits.
  struct Caso { std::string hex; std::int64_t v; } casos[] = {
      {"1FH", 31}, {"1fh", 31}, {"1G", 0}, {"", 0}, {"H", 0}, {"FF", 255}, {"7FFFFFFFFFFFFFFF", INT64_MAX},
      {"100000000", 4294967296}, {"1HH", 0}, {" 1", 0},
  };
  for (const auto& c : casos) EXPECT_EQ(HexToInt(c.hex), c.v) << c.hex;
  EXPECT_EQ(NameOnly("vBrn.exe"), "vBrn");
  // Only the last extension is dropped, and only when its dot comes after the last slash, so
  // "/a.b/c" stays whole.
  EXPECT_EQ(NameOnly("/a.b/c"), "/a.b/c");
  EXPECT_EQ(NameOnly("/a/c.tar.gz"), "/a/c.tar");
  // The line break right after the opening brace goes, while the one before the closing brace
  // stays.
  EXPECT_EQ(JsonTratado("{\r\n\"a\": 1\r\n}"), "{\"a\": 1\r\n}");
  EXPECT_EQ(JsonTratado("{}"), "{}");
}

TEST(UtilitariosArquivos, TamanhoArquivoDeArquivoMaiorQue4GiB) {
  teste::Instalacao inst;
  const fs::path p = inst.raiz() / "grande.bin";
  int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // ftruncate makes a file of 5 GiB plus 123 bytes without writing any data, so the size passes 32
  // bits cheaply.
  const off_t tamanho = (off_t{5} << 30) + 123;  // sparse
  ASSERT_EQ(::ftruncate(fd, tamanho), 0);
  ::close(fd);
  EXPECT_EQ(TamanhoArquivo(p.string()), static_cast<std::int64_t>(tamanho));
  // A missing path and an empty path both give -1.
  EXPECT_EQ(TamanhoArquivo((inst.raiz() / "nao-existe").string()), -1);
  EXPECT_EQ(TamanhoArquivo(""), -1);
}

TEST(UtilitariosArquivos, DeleteDirApagaTudoSemSeguirLinks) {
  teste::Instalacao inst;
  const fs::path alvo = inst.raiz() / "apagar";
  inst.escreveArquivo(alvo / "a.txt", "a");
  inst.escreveArquivo(alvo / "sub/b.txt", "b");
  inst.escreveArquivo(alvo / "sub/sub2/c.txt", "c");
  inst.escreveArquivo(inst.raiz() / "fora/importante.txt", "fica");
  // The link inside the target points at a folder outside it, so DeleteDir must remove the link
  // and leave the files behind it.
  fs::create_directory_symlink(inst.raiz() / "fora", alvo / "sub/link");
  // The trailing slash is accepted.
  DeleteDir(alvo.string() + "/");
  EXPECT_FALSE(fs::exists(alvo));
  EXPECT_EQ(teste::Instalacao::leArquivo(inst.raiz() / "fora/importante.txt"), "fica");
  DeleteDir((inst.raiz() / "nao-existe").string());  // ignored
}

TEST(UtilitariosArquivos, FileToBase64SemQuebrasDeLinha) {
  teste::Instalacao inst;
  std::string dados;
  for (int i = 0; i < 1000; ++i) dados += static_cast<char>(i % 256);
  inst.escreveArquivo(inst.raiz() / "b.bin", dados);
  inst.escreveArquivo(inst.raiz() / "m.txt", "Man");
  inst.escreveArquivo(inst.raiz() / "v.txt", "");
  std::string b64 = FileToBase64((inst.raiz() / "b.bin").string());
  // 1000 bytes make 334 groups of three, the last one padded, so 334 × 4 = 1336 characters, all on
  // one line.
  EXPECT_EQ(b64.size(), 1336u);
  EXPECT_EQ(b64.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(b64.substr(0, 8), "AAECAwQF");
  // "Man" is three bytes, so it becomes exactly four characters with no padding.
  EXPECT_EQ(FileToBase64((inst.raiz() / "m.txt").string()), "TWFu");
  EXPECT_EQ(FileToBase64((inst.raiz() / "v.txt").string()), "");
  EXPECT_EQ(FileToBase64((inst.raiz() / "nao-existe").string()), "");
}

TEST(UtilitariosArquivos, TArquivosAdd) {
  TArquivos lista;
  TArquivosAdd(lista, "a.pdf", "/x/a.pdf");
  // The optional arguments fill the date, version and Base64 content; without them the date stays
  // empty, as lista[0] shows.
  TArquivosAdd(lista, "b.exe", "/y/", MontaDataHora(2024, 1, 2), "1.2.3.4", "QUJD");
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[1].Nome, "b.exe");
  EXPECT_EQ(lista[1].Caminho, "/y/");
  EXPECT_EQ(lista[1].Versao, "1.2.3.4");
  EXPECT_EQ(lista[1].File64, "QUJD");
  EXPECT_TRUE(DataHoraVazia(lista[0].DataHora));
}

// Sets environment variables for one test and restores them afterwards.
class Ambiente {
 public:
  // The previous value, or nullopt when unset, is saved before overwriting, so the destructor can
  // tell a value to restore from a variable to unset.
  void define(const char* nome, const std::string& valor) {
    const char* v = std::getenv(nome);
    antigos_.emplace_back(nome, v ? std::optional<std::string>(v) : std::nullopt);
    ::setenv(nome, valor.c_str(), 1);
  }
  ~Ambiente() {
    // Reverse order matters when one name is defined twice: the last restore writes the value
    // saved first, which is the one from before the test.
    for (auto it = antigos_.rbegin(); it != antigos_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> antigos_;
};

class PastasTest : public ::testing::Test {
 protected:
  teste::Instalacao inst;
  Ambiente amb;
  std::string app() const { return inst.app().string() + "/"; }
  // HOME and XDG_CONFIG_HOME point into the test tree, so user-dirs.dirs is read from there.
  void SetUp() override {
    amb.define("HOME", (inst.raiz() / "home").string());
    amb.define("XDG_CONFIG_HOME", (inst.raiz() / "home/.config").string());
  }
};

TEST_F(PastasTest, PastasDoPrograma) {
  EXPECT_EQ(PastaExec(), app());
  EXPECT_EQ(PastaExecArquivos(), app() + "Arquivos/");
  EXPECT_EQ(PastaExecTempDownload(), app() + "Temp/Download/");
  // TempDir creates the folder when it returns its path.
  EXPECT_EQ(TempDir(), app() + "Temp/");
  EXPECT_TRUE(fs::is_directory(inst.app() / "Temp"));
  // A file where the folder should be: logged, the path is still returned.
  fs::remove_all(inst.app() / "Temp");
  // A regular file now takes the Temp path, so creating the folder fails.
  inst.escreveArquivo(inst.app() / "Temp", "x");
  EXPECT_EQ(TempDir(), app() + "Temp/");
  EXPECT_NE(inst.textoLog().find("-Não foi possível criar o diretório temporário. (" + app() + "Temp/);"),
            std::string::npos);
}

TEST_F(PastasTest, DocumentosDaPastaXdgDoIniOuArquivos) {
  // No user-dirs.dirs and no Config.ini: PastaExecArquivos.
  EXPECT_EQ(PastaUsuarioDocumentos(), app() + "Arquivos/");
  // Config.ini present: the key is created empty, and its value is used once filled.
  inst.escreveArquivo(inst.app() / "Config.ini", "[EXECUCAO]\r\n");
  // Reading the missing key writes it empty into Config.ini and falls back to Arquivos.
  EXPECT_EQ(PastaUsuarioDocumentos(), app() + "Arquivos/");
  EXPECT_NE(teste::Instalacao::leArquivo(inst.app() / "Config.ini").find("PastaUsuarioDocumentos="), std::string::npos);
  GravaParametroIni("EXECUCAO", "PastaUsuarioDocumentos", "/srv/docs");
  EXPECT_EQ(PastaUsuarioDocumentos(), "/srv/docs/");
  // The XDG documents folder comes first.
  inst.escreveArquivo(inst.raiz() / "home/.config/user-dirs.dirs",
                      "# comentário\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n");
  // XDG_DOCUMENTS_DIR is expanded with $HOME and wins over the Config.ini value.
  EXPECT_EQ(PastaUsuarioDocumentos(), (inst.raiz() / "home/Documentos/").string());
  EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL), (inst.raiz() / "home/Documentos").string());
  EXPECT_EQ(GetSpecialFolderPath(CSIDL_PROFILE), (inst.raiz() / "home").string());
  // An id that is not handled gives an empty string.
  EXPECT_EQ(GetSpecialFolderPath(26), "");
  // Set to the home folder itself means disabled.
  inst.escreveArquivo(inst.raiz() / "home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
  EXPECT_EQ(PastaUsuarioDocumentos(), "/srv/docs/");
}

TEST_F(PastasTest, DownloadsDoServicoVemDoIniOuDaPastaTemp) {
  // This service (TolvikSvc...) with the key empty: PastaExec + "Temp/Download/".
  inst.escreveArquivo(inst.app() / "Config.ini", "[EXECUCAO]\r\nPastaUsuarioDownloads=\r\n");
  inst.escreveArquivo(inst.raiz() / "home/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Baixados\"\n");
  // In the service installation the XDG download folder is ignored, and an empty key gives
  // Temp/Download.
  EXPECT_EQ(PastaUsuarioDownloads(), app() + "Temp/Download/");
  GravaParametroIni("EXECUCAO", "PastaUsuarioDownloads", "/srv/dl");
  EXPECT_EQ(PastaUsuarioDownloads(), "/srv/dl/");
}

TEST(PastasOutroPrograma, DownloadsDoUsuario) {
  // Installed under the name vBrn.exe, the program is not the service, so it follows the user's
  // folders.
  teste::Instalacao inst("vBrn.exe");
  Ambiente amb;
  amb.define("HOME", (inst.raiz() / "home").string());
  amb.define("XDG_CONFIG_HOME", (inst.raiz() / "home/.config").string());
  // Without user-dirs.dirs, the default is Downloads under HOME.
  EXPECT_EQ(PastaUsuarioDownloads(), (inst.raiz() / "home/Downloads/").string());
  inst.escreveArquivo(inst.raiz() / "home/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/dados/Baixados\"\n");
  // An absolute path in user-dirs.dirs is used as written.
  EXPECT_EQ(PastaUsuarioDownloads(), "/dados/Baixados/");
}

TEST(CaminhoRAR, ParametroFallbackELog) {
  teste::Instalacao inst;
  const fs::path rar = inst.raiz() / "bin/rar", alt = inst.raiz() / "local/rar";
  std::map<std::string, std::string> gravados;
  // le stands in for reading a setting: a stored value wins over the default it is given, and
  // every call must ask for BackupExecRAR.
  auto le = [&](const std::string& nome, const std::string& padrao) {
    EXPECT_EQ(nome, "BackupExecRAR");
    return gravados.count(nome) ? gravados[nome] : padrao;
  };
  auto grava = [&](const std::string& nome, const std::string& valor) { gravados[nome] = valor; };
  // These are the candidate locations in search order; rar is also what the first call returns
  // when nothing is stored.
  const std::vector<std::string> locais = {alt.string(), rar.string()};
  // Nothing installed: the setting as read (its default).
  EXPECT_EQ(CaminhoExecWinRAR(le, grava, locais), rar.string());
  // Nothing is stored when no location exists.
  EXPECT_TRUE(gravados.empty());
  // Only the default location exists: returned as is.
  inst.escreveArquivo(rar, "#!");
  EXPECT_EQ(CaminhoExecWinRAR(le, grava, locais), rar.string());
  // A configured path that is missing falls back to the first existing location, stored.
  gravados["BackupExecRAR"] = "/opt/sumiu/rar";
  inst.escreveArquivo(alt, "#!");
  // The stored path is missing, so alt, the first location in locais, is chosen, stored through
  // grava and logged.
  EXPECT_EQ(CaminhoExecWinRAR(le, grava, locais), alt.string());
  EXPECT_EQ(gravados["BackupExecRAR"], alt.string());
  EXPECT_NE(inst.textoLog().find("-Local WinRAR = " + alt.string() + ";"), std::string::npos);
}

}  // namespace
}  // namespace tolvik
