#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include <filesystem>
#include <random>

#include "host/Ini.h"
#include "host/Pastas.h"
#include "support/Instalacao.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;

class ParametroIniTest : public ::testing::Test {
 protected:
  teste::Instalacao inst;
  fs::path ini() const { return inst.app() / "Config.ini"; }
  std::string texto() const { return teste::Instalacao::leArquivo(ini()); }
};

TEST_F(ParametroIniTest, ChaveAusenteCriadaComOPadraoESegundaLeituraDevolveOPadrao) {
  inst.escreveArquivo(ini(), "[DADOS]\r\nDatabase=/x/DADOS.FDB\r\n\r\n[LOG]\r\nAtivo=1\r\n");
  EXPECT_EQ(ParametroIni("SERVICO_ARQUIVO", "TempoVerificacao", "600", true), "");
  EXPECT_EQ(ParametroIni("SERVICO_ARQUIVO", "TempoVerificacao", "900", true), "600");
  EXPECT_EQ(ParametroIni("DADOS", "TempoExecucao", "60", true), "");
  EXPECT_EQ(texto(),
            "[DADOS]\r\nDatabase=/x/DADOS.FDB\r\nTempoExecucao=60\r\n\r\n[LOG]\r\nAtivo=1\r\n"
            "[SERVICO_ARQUIVO]\r\nTempoVerificacao=600\r\n");
  // Without FCriar nothing is written.
  EXPECT_EQ(ParametroIni("LOG", "Outra", "x", false), "");
  EXPECT_EQ(texto().find("Outra"), std::string::npos);
}

TEST_F(ParametroIniTest, ArquivoAusenteNuncaEhCriado) {
  EXPECT_EQ(ParametroIni("EXECUCAO", "PastaUsuarioDownloads", "padrao", true), "");
  GravaParametroIni("EXECUCAO", "PastaUsuarioDownloads", "/x");
  EXPECT_FALSE(fs::exists(ini()));
  EXPECT_TRUE(SecaoIni("EXECUCAO").empty());
}

TEST_F(ParametroIniTest, SecoesEChavesSemDiferencaDeCaixaEValoresAparados) {
  inst.escreveArquivo(ini(),
                      "; comentário\n[Servico_Arquivo]\n  tempoverificacao =  120  \nVazia=\n"
                      "Aspas=\" com brancos \"\n[servico_arquivo]\nTempoVerificacao=999\n[CONFIGURAÇÃO]\nÁrea=1\n");
  EXPECT_EQ(ParametroIni("SERVICO_ARQUIVO", "TempoVerificacao"), "120");  // first section wins
  EXPECT_EQ(ParametroIni("servico_arquivo", "VAZIA", "x", true), "");       // present but empty
  EXPECT_EQ(ParametroIni("SERVICO_ARQUIVO", "Aspas"), " com brancos ");
  EXPECT_EQ(ParametroIni("configuração", "área"), "1");
  auto secao = SecaoIni("servico_arquivo");
  ASSERT_EQ(secao.size(), 3u);
  EXPECT_EQ(secao[0], (std::pair<std::string, std::string>{"tempoverificacao", "120"}));
  // Rewriting a key keeps its spelling and every other byte.
  GravaParametroIni("SERVICO_ARQUIVO", "TEMPOVERIFICACAO", "300");
  EXPECT_EQ(texto(),
            "; comentário\n[Servico_Arquivo]\n  tempoverificacao =300\nVazia=\n"
            "Aspas=\" com brancos \"\n[servico_arquivo]\nTempoVerificacao=999\n[CONFIGURAÇÃO]\nÁrea=1\n");
}

TEST_F(ParametroIniTest, ArquivoWindows1252MantemACodificacao) {
  inst.escreveArquivo(ini(), "[EXECUCAO]\r\nPastaUsuarioDocumentos=C:\\Usu\xE1rios\\Jo\xE3o\r\n");
  EXPECT_EQ(ParametroIni("EXECUCAO", "PastaUsuarioDocumentos"), "C:\\Usuários\\João");
  GravaParametroIni("EXECUCAO", "Nova", "Ação");
  EXPECT_EQ(texto(), "[EXECUCAO]\r\nPastaUsuarioDocumentos=C:\\Usu\xE1rios\\Jo\xE3o\r\nNova=A\xE7\xE3o\r\n");
}

// The file is replaced in one step: its permissions stay and no temporary file is left.
TEST_F(ParametroIniTest, GravacaoMantemPermissoesESemTemporario) {
  inst.escreveArquivo(ini(), "[DADOS]\nPassword=x\n");
  fs::permissions(ini(), fs::perms::owner_read | fs::perms::owner_write);
  GravaParametroIni("DADOS", "Database", "/x/DADOS.FDB");
  EXPECT_EQ(texto(), "[DADOS]\nPassword=x\nDatabase=/x/DADOS.FDB\n");
  EXPECT_EQ(fs::status(ini()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  for (auto& e : fs::directory_iterator(inst.app()))
    EXPECT_TRUE(e.path().filename() == "Config.ini" || e.is_directory()) << "left behind: " << e.path();
}

TEST_F(ParametroIniTest, QuebraDeLinhaNoValorNaoCriaOutraChave) {
  inst.escreveArquivo(ini(), "[LOG]\nAtivo=1");  // no final line break
  GravaParametroIni("LOG", "Nome", "a\r\n[DADOS]\r\nPassword=x");
  EXPECT_EQ(texto(), "[LOG]\nAtivo=1\nNome=a  [DADOS]  Password=x\n");
  EXPECT_EQ(ParametroIni("DADOS", "Password"), "");
}

TEST(IniTexto, CasosDeLeituraEGravacao) {
  struct Caso { std::string texto, secao, chave; std::optional<std::string> valor; } casos[] = {
      {"", "A", "b", std::nullopt},
      {"b=1\n[A]\n", "A", "b", std::nullopt},  // keys before any section belong to none
      {"\xEF\xBB\xBF[A]\nb=1\n", "A", "b", "1"},
      {"[A]\n;b=1\n#b=2\nb=3", "A", "b", "3"},
      {"[ A ]\nb=x=y\n", "a", "B", "x=y"},
      {"[A\nb=1\n", "A", "b", std::nullopt},
      {"[A]\n=1\nb\n", "A", "b", std::nullopt},
      {"[A]\r\nb = \r\n", "A", "b", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(LeValorIni(c.texto, c.secao, c.chave), c.valor) << c.texto;
  EXPECT_EQ(GravaValorIni("", "A", "b", "1"), "[A]\r\nb=1\r\n");
  EXPECT_EQ(GravaValorIni("[A]\n\n\n[B]\n", "a", "c", "2"), "[A]\nc=2\n\n\n[B]\n");
  EXPECT_EQ(GravaValorIni("[A]\r", "A", "c", "2"), "[A]\r\r\nc=2\r\n");  // a lone CR does not end the line
}

// Arbitrary bytes never break the reader or the writer, and a written key reads back.
TEST(IniTexto, LixoNaoQuebraEGravacaoRelida) {
  std::mt19937 rng(7);
  const std::string alfabeto = "[]=;#\r\n \tAbC\xC3\xA9\xE9\xFF";
  for (int i = 0; i < 3000; ++i) {
    std::string t(rng() % 200, ' ');
    for (char& c : t) c = rng() % 4 ? alfabeto[rng() % alfabeto.size()] : static_cast<char>(rng());
    (void)LeValorIni(t, "A", "b");
    (void)LeSecaoIni(t, "a");
    std::string novo = GravaValorIni(t, "Sec", "Chave", "valor");
    EXPECT_EQ(LeValorIni(novo, "SEC", "chave"), "valor") << testing::PrintToString(t);
  }
}


// Config.ini is used only as a regular file of bounded size: a FIFO in its place does not hang the
// lookup, a huge file is ignored with one log line; a file that stopped changing is read once.
TEST_F(ParametroIniTest, SomenteArquivoRegularLimitadoLidoUmaVez) {
  ASSERT_EQ(::mkfifo(ini().c_str(), 0644), 0);
  EXPECT_EQ(ParametroIni("LOG", "LogAtivo"), "");
  EXPECT_NE(inst.textoLog().find("ignorado: não é um arquivo regular;"), std::string::npos);
  fs::remove(ini());

  inst.escreveArquivo(ini(), "[LOG]\nLogAtivo=1\n;" + std::string(kLimiteConfigIni, 'x') + "\n");
  inst.limpaLog();
  EXPECT_EQ(ParametroIni("LOG", "LogAtivo"), "");
  EXPECT_EQ(ParametroIni("LOG", "LogAtivo"), "");
  const std::string log = inst.textoLog();
  const auto linha = log.find("ignorado: maior que 1048576 bytes;");
  EXPECT_NE(linha, std::string::npos) << log;
  EXPECT_EQ(log.find("ignorado:", linha + 1), std::string::npos) << "uma linha por estado do arquivo";

  // A quiet file: its content is not read again while it stays the same file, size and time.
  inst.escreveArquivo(ini(), "[LOG]\nLogAtivo=1\n");
  const auto antes = fs::last_write_time(ini()) - std::chrono::seconds(60);
  fs::last_write_time(ini(), antes);
  EXPECT_EQ(ParametroIni("LOG", "LogAtivo"), "1");
  {
    std::fstream f(ini(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(15);
    f << '2';
  }
  fs::last_write_time(ini(), antes);
  EXPECT_EQ(ParametroIni("LOG", "LogAtivo"), "1");
  // Any change of its time (or size, or file) is seen at once.
  fs::last_write_time(ini(), antes + std::chrono::seconds(1));
  EXPECT_EQ(ParametroIni("LOG", "LogAtivo"), "2");
}

}  // namespace
}  // namespace tolvik
