#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <regex>

#include "host/Configuracao.h"
#include "service/Opcoes.h"
#include "service/Unidade.h"
#include "support/BancoTeste.h"
#include "support/Instalacao.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;

const fs::path kPacote = fs::path(TOLVIK_SOURCE_DIR) / "packaging";
bool TemSystemdAnalyze() { return fs::exists("/usr/bin/systemd-analyze"); }

// "Overall exposure level for X: 1.8 OK" of systemd-analyze security --offline.
double Exposicao(const fs::path& unidade, std::string& saida) {
  auto r = teste::ExecutaPrograma({"systemd-analyze", "security", "--offline=true", "--no-pager", unidade.string()});
  saida = r.saida;
  std::smatch m;
  if (!std::regex_search(r.saida, m, std::regex("Overall exposure level for [^:]+: ([0-9.]+)"))) return 99;
  return std::stod(m[1]);
}

// --install with a stand-in systemctl, under a restrictive umask.
teste::ResultadoProcesso Instala(const teste::Instalacao& inst, const fs::path& exe, const fs::path& unidades) {
  const fs::path bin = inst.raiz() / "bin";
  inst.escreveArquivo(bin / "systemctl", "#!/bin/sh\nexit 0\n");
  fs::permissions(bin / "systemctl", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  return teste::ExecutaPrograma({"/bin/sh", "-c", "umask 077; exec \"$0\" --install", exe.string()},
                                {"PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"),
                                 "TOLVIK_SYSTEMD_DIR=" + unidades.string()});
}

// A program folder whose name holds a blank, '%', '$' and ';' is written so that systemd runs
// that very program (systemd-analyze verify finds the executable), and the unit is 0644 whatever
// the umask. Names systemd cannot hold in a unit (a line break, a quote, a backslash) are refused
// and leave no file.
TEST(UnidadeSystemd, CaminhoComEspeciaisCitadoEArquivo0644) {
  struct Caso { const char* pasta; bool aceita; } casos[] = {
      {"Programa 100% $HOME; ação", true},
      {"linha\n[Service]\nExecStartPre=/bin/rm", false},
      {"aspas\"x", false},
      {"barra\\x", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.pasta);
    teste::Instalacao inst;
    const fs::path pasta = inst.raiz() / c.pasta, unidades = inst.raiz() / "unidades";
    fs::create_directories(pasta);
    fs::create_directories(unidades);
    fs::copy_file(TOLVIK_EXE_PATH, pasta / "TolvikSvcArquivo");
    auto r = Instala(inst, pasta / "TolvikSvcArquivo", unidades);
    const fs::path unidade = unidades / "TolvikArquivo.service";
    if (!c.aceita) {
      EXPECT_EQ(r.codigo, 1) << r.saida;
      EXPECT_NE(r.saida.find("não foi instalado"), std::string::npos) << r.saida;
      EXPECT_FALSE(fs::exists(unidade));
      continue;
    }
    ASSERT_EQ(r.codigo, 0) << r.saida;
    struct stat st {};
    ASSERT_EQ(::stat(unidade.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    const std::string texto = teste::Instalacao::leArquivo(unidade);
    EXPECT_NE(texto.find("ExecStart=\"" + inst.raiz().string() + "/Programa 100%% $HOME; ação/TolvikSvcArquivo\"\n"),
              std::string::npos)
        << texto;
    EXPECT_NE(texto.find("WorkingDirectory=" + inst.raiz().string() + "/Programa 100%% $HOME; ação/\n"),
              std::string::npos)
        << texto;
    if (!TemSystemdAnalyze()) continue;
    auto v = teste::ExecutaPrograma({"systemd-analyze", "verify", "--man=no", unidade.string()});
    EXPECT_EQ(v.codigo, 0) << v.saida << texto;
  }
}

TEST(UnidadeSystemd, OpcoesDaInstalacao) {
  teste::Instalacao inst;
  // Local databases (relative to the program folder or absolute) are writable; a server's are not.
  inst.escreveArquivo(inst.app() / "Config.ini", "[DADOS]\nDatabase=../Dados/DADOS.FDB\n[XML]\nDatabase=servidor:/srv/XML.FDB\n"
                                                 "[ONE]\nDatabase=/srv/one/ONE.FDB\n");
  auto o = OpcoesUnidadeInstalacao();
  EXPECT_EQ(o.Executavel, (inst.app() / "TolvikSvcArquivo").string());
  EXPECT_EQ(o.Gravaveis, (std::vector<std::string>{(inst.raiz() / "Dados").string() + "/", "/srv/one/"}));
  EXPECT_TRUE(o.ProtegeHome);
  // User folders lift the protection of /home and are writable.
  inst.escreveArquivo(inst.app() / "Config.ini", "[EXECUCAO]\nPastaUsuarioDownloads=/home/loja/Downloads\n");
  o = OpcoesUnidadeInstalacao();
  EXPECT_FALSE(o.ProtegeHome);
  EXPECT_NE(std::find(o.Gravaveis.begin(), o.Gravaveis.end(), "/home/loja/Downloads"), o.Gravaveis.end());
  std::string erro;
  auto texto = UnidadeSystemd(o, erro);
  ASSERT_TRUE(texto) << erro;
  EXPECT_NE(texto->find("ProtectHome=no\n"), std::string::npos);
  EXPECT_NE(texto->find(" -\"/home/loja/Downloads/\""), std::string::npos) << *texto;
  struct Caso { const char* conexao; const char* pasta; } casos[] = {
      {"/x/Base/DADOS.FDB", "/x/Base/"}, {"localhost:/x/DADOS.FDB", ""}, {"srv/3051:/x/DADOS.FDB", ""},
      {"C:\\Base\\DADOS.FDB", ""},       {"", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(PastaBancoLocal(c.conexao, "/p/"), c.pasta) << c.conexao;
}

// The package's unit is the one the program writes for /opt/tolvik/Exec/, and its exposure as
// systemd measures it stays within 3.0 ("OK"); so does the unit --install writes for root.
TEST(UnidadeSystemd, UnidadeDoPacoteEExposicao) {
  std::string erro;
  const auto esperada = UnidadeSystemd(OpcoesUnidadePacote(), erro);
  ASSERT_TRUE(esperada) << erro;
  const std::string arquivo = teste::Instalacao::leArquivo(kPacote / "TolvikArquivo.service");
  if (arquivo != *esperada) {
    std::ofstream(fs::path(TOLVIK_BINARY_DIR) / "TolvikArquivo.service.esperada") << *esperada;
    ADD_FAILURE() << "packaging/TolvikArquivo.service differs from the program's unit; expected text in "
                  << TOLVIK_BINARY_DIR << "/TolvikArquivo.service.esperada";
  }
  EXPECT_NE(esperada->find("User=tolvik\n"), std::string::npos);
  EXPECT_NE(esperada->find("ReadWritePaths=\"/opt/tolvik/Exec/\" -\"/opt/tolvik/Base/\"\n"), std::string::npos);
  if (!TemSystemdAnalyze()) GTEST_SKIP() << "no systemd-analyze";
  std::string saida;
  EXPECT_LE(Exposicao(kPacote / "TolvikArquivo.service", saida), 3.0) << saida;
  teste::Instalacao inst;
  auto raiz = UnidadeSystemd(OpcoesUnidadeInstalacao(), erro);
  ASSERT_TRUE(raiz) << erro;
  inst.escreveArquivo(inst.raiz() / "TolvikArquivo.service", *raiz);
  EXPECT_LE(Exposicao(inst.raiz() / "TolvikArquivo.service", saida), 3.0) << saida;
}

// The manual page covers every option of the table and every key of the settings table.
TEST(PaginaManual, CobreOpcoesEChaves) {
  const std::string man = teste::Instalacao::leArquivo(kPacote / "TolvikSvcArquivo.8");
  ASSERT_FALSE(man.empty());
  auto troff = [](std::string_view s) {
    std::string r;
    for (char c : s) r += c == '-' ? std::string("\\-") : std::string(1, c);
    return r;
  };
  for (const TOpcao& o : Opcoes()) EXPECT_NE(man.find(troff(o.Nome)), std::string::npos) << o.Nome;
  for (const TChaveConfig& c : ChavesConfig()) {
    // ".SS [A] e [B]" headings, each key as ".B Key" below its section's heading.
    bool achou = false;
    for (auto p = man.find(".SS "); p != std::string::npos && !achou; p = man.find(".SS ", p + 1)) {
      const auto fimTitulo = man.find('\n', p), fim = std::min(man.find("\n.S", fimTitulo), man.size());
      if (man.substr(p, fimTitulo - p).find("[" + std::string(c.Secao) + "]") == std::string::npos) continue;
      achou = man.substr(fimTitulo, fim - fimTitulo).find("\n.B " + std::string(c.Chave) + "\n") != std::string::npos;
    }
    EXPECT_TRUE(achou) << c.Secao << "/" << c.Chave;
  }
  if (!fs::exists("/usr/bin/groff")) return;
  auto r = teste::ExecutaPrograma({"sh", "-c", "LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z \"$0\" 2>&1",
                                   (kPacote / "TolvikSvcArquivo.8").string()});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  EXPECT_EQ(r.saida, "");
}

}  // namespace
}  // namespace tolvik
