// Bad answers of the central API and of the file host: bodies cut short, huge bodies, answers
// past the time-out and an archive that climbs out of its folder. Each ends in a false result, a
// log line saying why, and nothing scheduled or half-installed.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "data/Sql.h"
#include "files/DataArquivo.h"
#include "host/VersaoPE.h"
#include "reliability/ServidorHostil.h"
#include "support/AmbienteDados.h"
#include "support/ExecutavelPE.h"
#include "support/ZipTeste.h"
#include "web/DataClientTolvikID.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;
using Modo = teste::ServidorHostil::Modo;

class RespostasMalformadasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    amb.EscreveConfig("[WEBAPI]\nUrlBase=" + srv.urlApi() + "\nToken=token-teste\nChave=chave-teste\nUrlDownload=" +
                      srv.urlArquivos() + "\nLimiteDownloadMB=1\n");
    amb.Sql("INSERT INTO PESSOAS (ID_PESSOA, XNOME, CNPJCPF) VALUES (1, 'Empresa Teste', '12.345.678/0001-95')");
    amb.Conecta();
    m.PreparaModulo(amb.Conexoes());
    m.Esperas = {
        .Fechamento = 100, .Download = 100, .VerificacoesDownload = 10, .Instalador = 10, .EntreInstalacoes = 10};
    fs::create_directories(dl());
  }
  fs::path exec() const { return amb.inst.app(); }
  fs::path dl() const { return amb.inst.app() / "Temp" / "Download"; }
  bool TemLinha(const std::string& linha) const { return amb.Log().find(linha) != std::string::npos; }
  // Nothing but `permitidos` is left in the download folder (no partial or temporary file).
  void PastaDownloadSo(std::initializer_list<std::string> permitidos) const {
    for (const auto& e : fs::directory_iterator(dl())) {
      const std::string nome = e.path().filename().string();
      EXPECT_TRUE(std::find(permitidos.begin(), permitidos.end(), nome) != permitidos.end()) << "sobrou " << nome;
    }
  }
  int Agendados(const std::string& comando) {
    return std::stoi(amb.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = " + QuotedStr(comando)));
  }

  teste::ServidorHostil srv;
  teste::AmbienteDados amb;
  TDataArquivo m;
};

// A well-formed answer announcing version 9.9.9.9 of vBrn.exe, split around the message text.
const std::string kInicioResposta = R"({"IdwRequisicao": 7001, "Codigo": "006", "Mensagem": ")";
const std::string kFimResposta =
    R"(", "Conteudo": "{\"arquivo\":\"vBrn.exe\",\"versao\":\"9999\",\"uRL\":\"http://127.0.0.1:1/vBrn.zip\"}"})";

TEST_F(RespostasMalformadasTest, RespostaDaApiCortadaOuEnormeNaoAgendaNada) {
  struct Caso {
    const char* nome;
    Modo modo;
    std::string corpo;
    std::int64_t enorme;
    std::string fim;
  } casos[] = {
      {"cortada", Modo::Truncado, kInicioResposta + "Versão atual" + kFimResposta, 0, ""},
      // Valid JSON that would schedule the download, inside 32 MB of message text.
      {"enorme", Modo::Enorme, kInicioResposta, 32ll << 20, kFimResposta},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    amb.inst.limpaLog();
    srv.Define(c.modo, c.corpo, c.enorme, c.fim);
    EXPECT_FALSE(m.ComandoVerificaAtualizacaoArquivo("vBrn.exe", ""));
    EXPECT_TRUE(TemLinha("-Não foi possível transmitir a requisição;")) << amb.Log();
    EXPECT_TRUE(TemLinha("-Comando não enviado;"));
    EXPECT_EQ(Agendados("cmdArquivoBaixar"), 0);
    EXPECT_LT(amb.Log().size(), 64u * 1024) << "o corpo recebido não vai para o log";
  }
  // The same answer in full is accepted: the refusals above came from the damage alone.
  srv.Define(Modo::Normal, kInicioResposta + "Versão atual" + kFimResposta);
  EXPECT_TRUE(m.ComandoVerificaAtualizacaoArquivo("vBrn.exe", "")) << amb.Log();
  EXPECT_EQ(Agendados("cmdArquivoBaixar"), 1);
}

TEST_F(RespostasMalformadasTest, ApiQueDemoraAlemDoTempoLimite) {
  srv.Define(Modo::Lento, kInicioResposta + "Versão atual" + kFimResposta, 0, "", 5000);
  web::TDataClientTolvikID cliente;
  cliente.PreparaModulo(amb.Conexoes());
  cliente.TempoLimite = std::chrono::milliseconds(300);
  std::string resposta;
  EXPECT_FALSE(cliente.EnviaComando(web::TApiWeb::cmdAtualizaSistema, "conteudo", resposta));
  EXPECT_TRUE(resposta.empty());
  EXPECT_TRUE(TemLinha("-Não foi possível transmitir a requisição;")) << amb.Log();
  EXPECT_TRUE(TemLinha("timed out")) << amb.Log();
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM WEB_RESPOSTA"), "0");
}

TEST_F(RespostasMalformadasTest, DownloadCortadoEnormeOuLentoNaoDeixaArquivo) {
  const std::string zip(100 * 1024, 'z');
  struct Caso {
    const char* nome;
    Modo modo;
    std::int64_t enorme;
    int atrasoMs;
    std::string linha;
  } casos[] = {
      {"cortado", Modo::Truncado, 0, 0, "=Download não concluído: "},
      {"maior que LimiteDownloadMB", Modo::Enorme, 3ll << 20, 0, "Resposta maior que o limite de 1048576 bytes"},
      {"além do tempo", Modo::Lento, 0, 5000, "-Tempo de espera esgotado;"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    amb.inst.limpaLog();
    srv.Define(c.modo, zip, c.enorme, "", c.atrasoMs);
    EXPECT_FALSE(m.DownloadArquivoHTTP("vBrn.exe", srv.urlArquivos() + "vBrn.zip"));
    EXPECT_TRUE(TemLinha(c.linha)) << amb.Log();
    EXPECT_FALSE(fs::exists(dl() / "vBrn.zip"));
    PastaDownloadSo({});
  }
}

TEST_F(RespostasMalformadasTest, ZipQueSaiDaPastaNaoEInstalado) {
  if (!teste::FerramentasPE()) GTEST_SKIP() << "binutils-mingw-w64-x86-64 não instalado";
  const fs::path fontes = amb.inst.raiz() / "fontes";
  teste::CriaExecutavelPE(exec() / "vBrn.exe", "1,0,0,1");
  teste::CriaExecutavelPE(fontes / "v2.exe", "1,0,0,2");
  teste::CriaZip(fontes / "vBrn.zip", {{"vBrn.exe", fontes / "v2.exe"}, {"../vBrn.exe", fontes / "v2.exe"}});
  srv.Define(Modo::Normal, teste::Instalacao::leArquivo(fontes / "vBrn.zip"));

  // The download itself is fine; the archive is refused as a whole when it is unpacked.
  ASSERT_TRUE(m.DownloadArquivoHTTP("vBrn.exe", srv.urlArquivos() + "vBrn.zip")) << amb.Log();
  amb.inst.limpaLog();
  bool finalizar = false;
  EXPECT_FALSE(m.ComandoExecutaInstalacaoArquivo("vBrn.zip", "", finalizar));
  EXPECT_TRUE(TemLinha("=Arquivo ZIP recusado: ")) << amb.Log();
  EXPECT_TRUE(TemLinha("-Não foi possível extrair o arquivo baixado;"));
  EXPECT_EQ(VersaoExe((exec() / "vBrn.exe").string(), true), "1001");
  EXPECT_FALSE(fs::exists(exec() / "Temp" / "vBrn.exe")) << "entrada \"../\" gravada fora da pasta";
  PastaDownloadSo({"vBrn.zip"});
}

// A small filesystem mounted over a folder for one test (root only).
class DiscoPequeno {
 public:
  explicit DiscoPequeno(const fs::path& pasta) : pasta_(pasta) {
    montado_ = ::mount("tmpfs", pasta.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~DiscoPequeno() {
    if (montado_) ::umount2(pasta_.c_str(), MNT_DETACH);
  }
  bool montado() const { return montado_; }

 private:
  fs::path pasta_;
  bool montado_ = false;
};

TEST_F(RespostasMalformadasTest, DiscoCheioNoDownloadENaExtracao) {
  if (!teste::FerramentasPE()) GTEST_SKIP() << "binutils-mingw-w64-x86-64 não instalado";
  const fs::path fontes = amb.inst.raiz() / "fontes";
  teste::CriaExecutavelPE(exec() / "vBrn.exe", "1,0,0,1");
  DiscoPequeno disco(dl());
  if (!disco.montado()) GTEST_SKIP() << "não foi possível montar um tmpfs (requer root)";
  amb.EscreveConfig("[WEBAPI]\nLimiteDownloadMB=8\n");

  // 3 MB do not fit in 1 MB.
  srv.Define(Modo::Enorme, "PK", 3ll << 20);
  EXPECT_FALSE(m.DownloadArquivoHTTP("vBrn.exe", srv.urlArquivos() + "vBrn.zip"));
  EXPECT_TRUE(TemLinha("=Download não concluído: ")) << amb.Log();
  PastaDownloadSo({});

  // A small archive that unpacks to more than the disk holds.
  {
    // A valid executable followed by 4 MB of zeros.
    teste::CriaExecutavelPE(fontes / "grande.exe", "1,0,0,2");
    fs::resize_file(fontes / "grande.exe", fs::file_size(fontes / "grande.exe") + (4u << 20));
  }
  teste::CriaZip(fontes / "vBrn.zip", {{"vBrn.exe", fontes / "grande.exe"}});
  ASSERT_LT(fs::file_size(fontes / "vBrn.zip"), 512u * 1024);
  fs::copy_file(fontes / "vBrn.zip", dl() / "vBrn.zip");
  amb.inst.limpaLog();
  bool finalizar = false;
  EXPECT_FALSE(m.ComandoExecutaInstalacaoArquivo("vBrn.zip", "", finalizar));
  EXPECT_TRUE(TemLinha("-Não foi possível extrair o arquivo baixado;")) << amb.Log();
  EXPECT_EQ(VersaoExe((exec() / "vBrn.exe").string(), true), "1001");
  PastaDownloadSo({"vBrn.zip"});
}

}  // namespace
}  // namespace tolvik
