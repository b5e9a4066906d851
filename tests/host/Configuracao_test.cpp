/*
 * Checks that Config.ini handling stays tied to one key table. The README's Config.ini table and
 * ChavesConfig() must list the same section and key pairs, with matching secret flags and
 * defaults. No source outside the INI reader and Configuracao.cpp may call ParametroIni or
 * SecaoIni. A fixture writes Config.ini into a temporary install to check the readers' defaults,
 * database sections and the write-back of missing keys, and further tests show that values read as
 * secrets are masked on every path into the log.
 */
#include "host/Configuracao.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "host/Log.h"
#include "host/TextoBasico.h"
#include "support/Instalacao.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string.
std::string LeTexto(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Collects the trimmed text between each pair of '|', so "| A | B |" gives {"A", "B"}. Any text
// after the last '|' is dropped.
std::vector<std::string> Celulas(const std::string& linha) {
  std::vector<std::string> r;
  std::size_t p = linha.find('|') + 1;
  for (std::size_t q; (q = linha.find('|', p)) != std::string::npos; p = q + 1) r.push_back(Apara(linha.substr(p, q - p)));
  return r;
}

// Always returns at least one item: "DADOS, XML" gives {"DADOS", "XML"} and "" gives {""}.
std::vector<std::string> Lista(const std::string& celula) {
  std::vector<std::string> r;
  std::size_t p = 0;
  for (std::size_t q; (q = celula.find(',', p)) != std::string::npos; p = q + 1) r.push_back(Apara(celula.substr(p, q - p)));
  r.push_back(Apara(celula.substr(p)));
  return r;
}

// padrao keeps the Default cell exactly as written. secreta is true only when the Secret cell is
// exactly "yes".
struct LinhaReadme {
  std::string padrao;
  bool secreta = false;
};

// The rows of README.md's Config.ini table, one per section and key ("DADOS, XML" is two sections).
std::map<std::pair<std::string, std::string>, LinhaReadme> TabelaReadme() {
  // The README is read from the source tree, not from the test install.
  std::istringstream in(LeTexto(fs::path(TOLVIK_SOURCE_DIR) / "README.md"));
  std::map<std::pair<std::string, std::string>, LinhaReadme> r;
  std::string linha;
  bool naSecao = false, naTabela = false;
  while (std::getline(in, linha)) {
    // Every "## " heading either opens or closes the Config.ini section, and lines outside that
    // section are ignored.
    if (linha.rfind("## ", 0) == 0) naSecao = linha == "## Config.ini";
    if (!naSecao) continue;
    if (linha.rfind("| Section | Key | Default | Secret |", 0) == 0) {
      naTabela = true;
      continue;
    }
    if (!naTabela || linha.rfind("|---", 0) == 0) continue;
    // The first line after the table that does not start with '|' ends the scan, so any later
    // table in the section is never read.
    if (linha.rfind("|", 0) != 0) break;
    const auto c = Celulas(linha);
    // A short row throws, which fails whichever test called TabelaReadme.
    if (c.size() < 4) throw std::runtime_error("linha da tabela incompleta: " + linha);
    // Each section is crossed with each key. A row "DADOS, XML | Password" yields two entries, and
    // a pair that appears twice throws.
    for (const auto& secao : Lista(c[0]))
      for (const auto& chave : Lista(c[1]))
        if (!r.emplace(std::pair(secao, chave), LinhaReadme{c[2], c[3] == "yes"}).second)
          throw std::runtime_error("chave repetida: " + secao + " " + chave);
  }
  return r;
}

TEST(ConfiguracaoTabela, ReadmeEspelhaATabelaDoPrograma) {
  const auto readme = TabelaReadme();
  ASSERT_FALSE(readme.empty());
  std::set<std::pair<std::string, std::string>> doPrograma;
  for (const auto& c : ChavesConfig()) {
    const std::pair<std::string, std::string> id(c.Secao, c.Chave);
    doPrograma.insert(id);
    auto it = readme.find(id);
    if (it == readme.end()) {
      ADD_FAILURE() << "README.md não lista " << c.Secao << " " << c.Chave;
      continue;
    }
    EXPECT_EQ(it->second.secreta, c.Secreta) << c.Secao << " " << c.Chave;
    // A default of the program stands first in the README's cell, as `literal`.
    if (!c.Padrao.empty() && !c.Secreta) {
      EXPECT_EQ(it->second.padrao.rfind("`" + std::string(c.Padrao) + "`", 0), 0u)
          << c.Secao << " " << c.Chave << ": " << it->second.padrao;
    }
  }
  // This is the reverse check: a README row for a key the program never reads also fails.
  for (const auto& [id, linha] : readme)
    EXPECT_TRUE(doPrograma.count(id)) << "README.md lista uma chave que o programa não lê: " << id.first << " "
                                      << id.second;
}

// Config.ini is read only through the table: no other source calls the INI reader on it.
TEST(ConfiguracaoTabela, NenhumaLeituraDeConfigIniForaDaTabela) {
  // The regex scans every regular file under src/. \b keeps longer names that merely end in
  // ParametroIni from matching.
  const fs::path src = fs::path(TOLVIK_SOURCE_DIR) / "src";
  const std::regex leitura(R"(\b(ParametroIni|SecaoIni)\s*\()");
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    const auto rel = fs::relative(e.path(), src).string();
    if (!e.is_regular_file() || rel == "host/Ini.cpp" || rel == "host/Ini.h" || rel == "host/Configuracao.cpp")
      continue;
    const std::string texto = LeTexto(e.path());
    EXPECT_FALSE(std::regex_search(texto, leitura)) << rel << " lê Config.ini sem passar pela tabela";
  }
}

// Each test gets a fresh temporary install. config() replaces Config.ini in its app folder.
class ConfiguracaoTest : public ::testing::Test {
 protected:
  teste::Instalacao inst;
  void config(const std::string& texto) const { inst.escreveArquivo(inst.app() / "Config.ini", texto); }
};

TEST_F(ConfiguracaoTest, PadroesDaTabelaESecoesDeBanco) {
  config(
      "[SERVICO_ARQUIVO]\nTempoVerificacao=abc\nTempoExecucao=0\n"
      "[WEBAPI]\nUrlDownload=   \nLimiteDownloadMB=64\n"
      "[dados]\ndatabase=/srv/D.FDB\nDriverName=Outro\nPassword=\n"
      "[XML]\nDatabase=/srv/X.FDB\n");
  EXPECT_EQ(InteiroConfig(chTempoVerificacao), 600);  // not a number: the default
  EXPECT_EQ(InteiroConfig(chTempoExecucao), 0);       // a number is taken as written
  EXPECT_EQ(InteiroConfig(chWebLimiteDownloadMB), 64);
  EXPECT_EQ(ValorConfig(chWebUrlDownload), "https://arquivos.tolvik.com.br/sistema/");  // blank
  EXPECT_EQ(ValorConfig(chPastaRede), "/mnt/{host}/Exec/");                               // missing
  // Unlike ValorConfig, ParametroConfig gives "" for a missing key instead of the table default.
  EXPECT_EQ(ParametroConfig(chPastaRede), "");
  // A database section goes whole to the driver; a section outside the table is not read.
  const std::vector<std::pair<std::string, std::string>> dados{
      {"database", "/srv/D.FDB"}, {"DriverName", "Outro"}, {"Password", ""}};
  // Keys come back in file order with their original case, and empty values are kept. The file's
  // "[dados]" still answers for "DADOS".
  EXPECT_EQ(SecaoConfig("DADOS"), dados);
  EXPECT_EQ(SecaoConfig("XML").size(), 1u);
  config("[OUTRA]\nChave=1\n");
  EXPECT_TRUE(SecaoConfig("OUTRA").empty());

  // A missing key is written with the given value when the file exists.
  config("[LOG]\n");
  // The call with a value still returns what was stored, which is empty here. The written "0" only
  // shows up on the next read.
  EXPECT_EQ(ParametroConfig(chLogAtivo, "0"), "");
  EXPECT_EQ(ParametroConfig(chLogAtivo), "0");
}

// Passwords, tokens and keys read from Config.ini never reach the log in the clear, not even
// inside an error message, a header or a line of a block with its own writer.
std::vector<std::string> g_linhasEscritor;
// Gathers the lines handed to a block's own writer, so they can be searched for secrets just like
// the file.
void Escritor(const std::string& linha) { g_linhasEscritor.push_back(linha); }

// Reading the keys registers their values as secrets. Each one is then pushed through a block
// header, valor, linha, an exception caught by guard, AdicionaLog and a custom writer.
TEST_F(ConfiguracaoTest, SegredosLidosNuncaChegamAoLog) {
  const std::string senha = "S3nh@-Banco-7781", senhaXml = "Xml-Pass-5521", token = "tk-9f8e7d6c5b4a",
                    chave = "ch4ve-web-0042";
  config("[DADOS]\nPassword=" + senha + "\n[XML]\nPassword=" + senhaXml + "\n[WEBAPI]\nToken=" + token +
         "\nChave=" + chave + "\nUrlBase=https://api.exemplo/\n");
  (void)SecaoConfig("DADOS");
  (void)SecaoConfig("xml");
  EXPECT_EQ(ParametroConfig(chWebToken), token);  // the caller gets the value itself
  EXPECT_EQ(ValorConfig(chWebChave), chave);
  EXPECT_EQ(ParametroConfig(chWebUrlBase), "https://api.exemplo/");

  {
    LogBlock log("Conexao " + senhaXml + ":");
    log.valor("Password", senha);
    log.linha("-Url = https://api.exemplo/?token=" + token + "&k=" + chave + chave + ";");
    log.guard([&] { throw std::runtime_error("login falhou para SYSDBA/" + senha + " em /srv/D.FDB"); });
  }
  AdicionaLog("=Erro: " + senha + senhaXml + ";");
  g_linhasEscritor.clear();
  {
    LogBlock outro("Outro", {.escritor = &Escritor});
    outro.erro("token " + token);
  }

  const std::string texto = inst.textoLog();
  for (const auto& s : {senha, senhaXml, token, chave}) {
    EXPECT_EQ(texto.find(s), std::string::npos) << s;
    for (const auto& l : g_linhasEscritor) EXPECT_EQ(l.find(s), std::string::npos) << l;
  }
  // Each occurrence becomes eight asterisks, so chave + chave at 308 turns into sixteen.
  EXPECT_NE(texto.find("-Password = ********;"), std::string::npos);
  EXPECT_NE(texto.find("login falhou para SYSDBA/******** em /srv/D.FDB"), std::string::npos);
  EXPECT_NE(texto.find("token=********&k=****************;"), std::string::npos);
  EXPECT_NE(texto.find("https://api.exemplo/"), std::string::npos);  // not secret: as written
  // The custom writer receives three lines, and the second one carries the masked error.
  ASSERT_EQ(g_linhasEscritor.size(), 3u);
  EXPECT_EQ(g_linhasEscritor[1], "-Erro = token ********;");
}

// Registering "segredo-curto" twice adds nothing. Because the longer secret is masked whole first,
// it leaves one "********" and not "********-e-longo". Two adjacent occurrences give sixteen
// asterisks.
TEST(LogSegredos, MascaraTodaOcorrenciaDoMaisLongoAoMaisCurto) {
  RegistraSegredo("abc");  // too short: ordinary text stays readable
  RegistraSegredo("segredo-curto");
  RegistraSegredo("segredo-curto-e-longo");
  RegistraSegredo("segredo-curto");
  EXPECT_EQ(MascaraSegredos("abc segredo-curto-e-longo/segredo-curto;segredo-curtosegredo-curto"),
            "abc ********/********;****************");
  EXPECT_EQ(MascaraSegredos("nada aqui"), "nada aqui");
}

}  // namespace
}  // namespace tolvik
