// The real program, tick after tick (`--once`), against an in-process central API and file host:
// the whole road of one update of vBrn.exe, and a central API that answers garbage.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/Codificacao.h"
#include "host/DataHora.h"
#include "host/VersaoPE.h"
#include "support/BancoTeste.h"
#include "support/ExecutavelPE.h"
#include "support/Instalacao.h"
#include "support/ServidorCentralFake.h"
#include "support/ZipTeste.h"

// Answers are written with designated initializers naming only the members that matter.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tolvik {
namespace {

namespace fs = std::filesystem;

const char* const kToken = "token-e2e-41c9";
const char* const kChave = "chave-e2e-7731";
const std::vector<std::string> kExecutaveis = {"vBrn.exe",         "vUpdate.exe",         "vInstall.exe",
                                               "TolvikSvcArquivo.exe", "TolvikSvcBackup.exe", "TolvikSvcRegistro.exe"};

// One schedule entry as the database holds it.
struct Entrada {
  int id = 0;
  std::string comando, tipo, arquivo, url;
  bool executada = false;
  int tentativas = 0;
};

std::vector<std::string> Divide(const std::string& linha) {
  std::vector<std::string> partes;
  std::stringstream ss(linha);
  for (std::string p; std::getline(ss, p, '|');) partes.push_back(p);
  while (partes.size() < 7) partes.emplace_back();
  return partes;
}

// An installation with its own copy of the program and databases, run one tick at a time.
class ProgramaReal {
 public:
  ProgramaReal() {
    teste::CopiaBancos(inst.base());
    fs::copy_file(TOLVIK_EXE_PATH, exe());
    // The maker's central record of this installation: the company the requests are sent for.
    auto r = teste::ExecutaSql(dados(),
                               "INSERT INTO PESSOAS (ID_PESSOA, XNOME, CNPJCPF) VALUES "
                               "(1, 'Empresa Teste', '12.345.678/0001-95');",
                               teste::Acesso::Embutido);
    EXPECT_EQ(r.codigo, 0) << r.saida;
  }

  void EscreveConfig(const std::string& urlApi, const std::string& urlArquivos) const {
    inst.escreveArquivo(inst.app() / "Config.ini",
                        "[DADOS]\nDatabase=" + dados().string() + "\n\n[XML]\nDatabase=" +
                            (inst.base() / "XML.FDB").string() + "\n\n[LOG]\nLogAtivo=1\n\n[WEBAPI]\nUrlBase=" +
                            urlApi + "\nToken=" + kToken + "\nChave=" + kChave + "\nUrlDownload=" + urlArquivos +
                            "\n\n[EXECUCAO]\nPastaRede=" + (inst.raiz() / "rede").string() + "/{host}/Exec/\n");
  }

  // One start, tick and stop of the program; returns the log lines it wrote (UTF-8).
  std::string Tick() {
    ++ticks;
    const std::string antes = LogBruto();
    auto r = teste::ExecutaPrograma({exe().string(), "--once"});
    EXPECT_EQ(r.codigo, 0) << r.saida;
    const std::string depois = LogBruto();
    return Win1252ParaUtf8(depois.size() >= antes.size() ? depois.substr(antes.size()) : depois);
  }

  // Every schedule entry in the order of registration. The program holds no attachment between
  // ticks, so the embedded engine can open the file here.
  std::vector<Entrada> Entradas() const {
    auto parametro = [](const char* nome) {
      return std::string("COALESCE((SELECT FIRST 1 p.VSTRING FROM TAREFA_AGENDAMENTO_PARAMETRO p WHERE "
                         "p.ID_AGENDAMENTO = agd.ID_AGENDAMENTO AND p.NOME = '") +
             nome + "'), '')";
    };
    const auto linhas = teste::ConsultaLinhas(
        dados(),
        "SELECT agd.ID_AGENDAMENTO || '|' || agd.COMANDO || '|' || agd.TIPO || '|' || " + parametro("ARQUIVO") +
            " || '|' || " + parametro("URL") +
            " || '|' || IIF(agd.EXECUCAO IS NULL, 'N', 'S') || '|' || (SELECT COUNT(*) FROM "
            "TAREFA_AGENDAMENTO_EXECUCAO e WHERE e.ID_AGENDAMENTO = agd.ID_AGENDAMENTO) "
            "FROM TAREFA_AGENDAMENTO agd ORDER BY agd.ID_AGENDAMENTO;",
        teste::Acesso::Embutido);
    std::vector<Entrada> r;
    for (const auto& l : linhas) {
      const auto p = Divide(l);
      r.push_back({std::stoi(p[0]), p[1], p[2], p[3], p[4], p[5] == "S", std::stoi(p[6])});
    }
    return r;
  }

  int Tentativas() const {
    const auto l = teste::ConsultaLinhas(dados(), "SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_EXECUCAO;",
                                         teste::Acesso::Embutido);
    return l.empty() ? -1 : std::stoi(l[0]);
  }

  fs::path app() const { return inst.app(); }
  fs::path download() const { return inst.app() / "Temp" / "Download"; }
  fs::path exe() const { return inst.app() / "TolvikSvcArquivo"; }
  fs::path dados() const { return inst.base() / "DADOS.FDB"; }

  teste::Instalacao inst;
  int ticks = 0;

 private:
  std::string LogBruto() const {
    return teste::Instalacao::leArquivo(inst.log() / ("TolvikSvcArquivo" + DataCompacta(Agora()) + ".log"));
  }
};

bool Tem(const std::string& log, const std::string& linha) { return log.find(": " + linha + "\r\n") != std::string::npos; }

int Conta(const std::vector<Entrada>& es, const std::string& comando) {
  return static_cast<int>(std::count_if(es.begin(), es.end(), [&](const Entrada& e) { return e.comando == comando; }));
}

const Entrada* Acha(const std::vector<Entrada>& es, const std::string& comando, const std::string& arquivo = "") {
  for (const auto& e : es)
    if (e.comando == comando && (arquivo.empty() || e.arquivo == arquivo)) return &e;
  return nullptr;
}

int Executadas(const std::vector<Entrada>& es) {
  return static_cast<int>(std::count_if(es.begin(), es.end(), [](const Entrada& e) { return e.executada; }));
}

std::string Versao(const fs::path& p) { return VersaoExe(p.string(), true); }

// Verification registers the six checks and the log cleanup; each tick runs the oldest entry;
// the check of vBrn.exe registers a download; the download installs the new vBrn.exe; the next
// verification registers no installation.
TEST(CaminhoAtualizacao, VersaoNovaVerificadaBaixadaEInstaladaEmTicksReais) {
  if (!teste::FerramentasPE()) GTEST_SKIP() << "binutils-mingw-w64-x86-64 não instalado";
  teste::ServidorAtualizacao srv(kToken, kChave);
  ProgramaReal p;
  p.EscreveConfig(srv.urlApi(), srv.urlArquivos());

  // vBrn.exe 1.0.0.5 installed, 1.0.0.7 on the file host; every other executable is current.
  // The service's own entry is the Linux binary alone, and the central API reports the version
  // it runs.
  teste::CriaExecutavelPE(p.app() / "vBrn.exe", "1,0,0,5");
  for (const auto& nome : kExecutaveis)
    if (nome != "vBrn.exe" && nome != "TolvikSvcArquivo.exe") teste::CriaExecutavelPE(p.app() / nome, "2,0,0,1");
  ASSERT_FALSE(fs::exists(p.app() / "TolvikSvcArquivo.exe"));
  const fs::path novo = p.inst.raiz() / "fontes" / "vBrn.exe", zip = p.inst.raiz() / "fontes" / "vBrn.zip";
  teste::CriaExecutavelPE(novo, "1,0,0,7");
  teste::CriaZip(zip, {{"vBrn.exe", novo}});
  srv.Publica("vBrn.zip", teste::Instalacao::leArquivo(zip));
  const std::string url = srv.urlArquivos() + "vBrn.zip";
  srv.DefineResposta({.versao = "2001"});
  srv.DefineResposta("vBrn.exe", {.versao = "1007", .url = url});
  srv.DefineResposta("TolvikSvcArquivo.exe", {.versao = VersaoEmExecucao()});

  // First tick: the verification registers the day's entries, the execution runs the oldest.
  std::string log = p.Tick();
  auto es = p.Entradas();
  ASSERT_EQ(es.size(), 8u) << log;
  {
    std::set<std::string> verificados;
    for (const auto& e : es)
      if (e.comando == "cmdArquivoVerificar") {
        EXPECT_EQ(e.tipo, "tagDiario");
        verificados.insert(e.arquivo);
      }
    EXPECT_EQ(verificados, std::set<std::string>(kExecutaveis.begin(), kExecutaveis.end()));
    EXPECT_EQ(Conta(es, "cmdArquivoVerificar"), 6);
    EXPECT_EQ(Conta(es, "cmdArquivoLimparLog"), 1);
    EXPECT_EQ(Acha(es, "cmdArquivoLimparLog")->tipo, "tagDiario");
  }
  // ... the check of vBrn.exe ran, was stamped and registered the download after the daily entries.
  const Entrada* verifica = Acha(es, "cmdArquivoVerificar", "vBrn.exe");
  ASSERT_NE(verifica, nullptr);
  EXPECT_TRUE(verifica->executada);
  EXPECT_EQ(verifica->tentativas, 1);
  EXPECT_EQ(Executadas(es), 1);
  EXPECT_EQ(srv.arquivosPedidos(), std::vector<std::string>{"vBrn.exe"});
  const Entrada* baixar = Acha(es, "cmdArquivoBaixar");
  ASSERT_NE(baixar, nullptr) << log;
  EXPECT_EQ(baixar->tipo, "tagUnico");
  EXPECT_EQ(baixar->arquivo, "vBrn.exe");
  EXPECT_EQ(baixar->url, url);
  EXPECT_FALSE(baixar->executada);
  EXPECT_EQ(baixar->id, es.back().id);
  EXPECT_TRUE(Tem(log, "-Agendar download;")) << log;
  EXPECT_TRUE(Tem(log, "-Atual = vBrn.exe | 1007;")) << log;
  EXPECT_EQ(Conta(es, "cmdArquivoInstalar"), 0);
  EXPECT_EQ(Versao(p.app() / "vBrn.exe"), "1005");

  // Further ticks, one entry each, until the download has run.
  constexpr int kMaxTicks = 12;
  std::string logs = log;
  while (p.ticks < kMaxTicks) {
    es = p.Entradas();
    const Entrada* d = Acha(es, "cmdArquivoBaixar");
    if (d && d->executada) break;
    ASSERT_EQ(Executadas(es), p.ticks) << "cada tick executa uma entrada\n" << logs;
    logs += p.Tick();
  }
  es = p.Entradas();
  ASSERT_NE(Acha(es, "cmdArquivoBaixar"), nullptr);
  ASSERT_TRUE(Acha(es, "cmdArquivoBaixar")->executada) << logs;
  // The download, registered last, ran last: every entry of the day ran once and was stamped.
  EXPECT_EQ(p.ticks, 8);
  EXPECT_EQ(es.size(), 8u);
  for (const auto& e : es) {
    EXPECT_TRUE(e.executada) << e.comando << " " << e.arquivo;
    EXPECT_EQ(e.tentativas, 1) << e.comando << " " << e.arquivo;
  }
  EXPECT_EQ(p.Tentativas(), 8);
  // Every executable was asked about once; only vBrn.zip was fetched.
  auto pedidos = srv.arquivosPedidos();
  EXPECT_EQ(std::set<std::string>(pedidos.begin(), pedidos.end()),
            std::set<std::string>(kExecutaveis.begin(), kExecutaveis.end()));
  EXPECT_EQ(pedidos.size(), 6u);
  EXPECT_EQ(srv.requisicoesArquivos(), 1);
  EXPECT_TRUE(Tem(logs, "-Arquivo já atualizado;")) << logs;
  EXPECT_TRUE(Tem(logs, "-Arquivo instalado;")) << logs;
  // The new version is in place and the old one kept aside.
  EXPECT_EQ(Versao(p.app() / "vBrn.exe"), "1007");
  EXPECT_EQ(Versao(p.download() / "vBrn.old"), "1005");
  for (const auto& nome : kExecutaveis)
    if (nome != "vBrn.exe" && nome != "TolvikSvcArquivo.exe") {
      EXPECT_EQ(Versao(p.app() / nome), "2001") << nome;
    }
  EXPECT_FALSE(fs::exists(p.app() / "TolvikSvcArquivo.exe"));
  EXPECT_FALSE(fs::exists(p.download() / "TolvikSvcArquivo.zip"));

  // The next tick: the verification finds vBrn.exe current and registers nothing; nothing is left to run.
  log = p.Tick();
  es = p.Entradas();
  EXPECT_EQ(es.size(), 8u);
  EXPECT_EQ(Conta(es, "cmdArquivoInstalar"), 0);
  EXPECT_TRUE(Tem(log, "-Instalação não necessária para o arquivo = vBrn.exe;")) << log;
  EXPECT_TRUE(Tem(log, "-Nenhuma tarefa pendente para execução;")) << log;
  EXPECT_EQ(p.Tentativas(), 8);
  EXPECT_EQ(srv.arquivosPedidos().size(), 6u);
}

// A central API that answers garbage or fails: the program logs why, ends its tick normally, and
// the check stays pending with one more attempt, to be retried by the next tick.
TEST(CaminhoAtualizacao, ApiCentralComRespostaInvalidaDeixaAVerificacaoPendente) {
  using Modo = teste::ApiCentralFake::Modo;
  teste::ApiCentralFake api(kToken, kChave);
  ProgramaReal p;
  p.EscreveConfig(api.url(), api.base());
  struct Caso {
    const char* nome;
    Modo modo;
    std::vector<std::string> linhas;
  };
  const std::vector<Caso> casos = {
      {"JSON malformado", Modo::JsonInvalido, {"=Resposta não informada;", "-Comando não executado;"}},
      {"HTTP 500", Modo::Status500,
       {"=Erro: HTTP/1.1 500 Internal Server Error;", "-Não foi possível transmitir a requisição;"}},
  };
  int tentativas = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    api.modo = c.modo;
    const int antes = api.requisicoes();
    const std::string log = p.Tick();
    ++tentativas;
    EXPECT_EQ(api.requisicoes(), antes + 1);
    for (const auto& l : c.linhas) EXPECT_TRUE(Tem(log, l)) << l << "\n" << log;
    EXPECT_TRUE(Tem(log, "-Comando não enviado;")) << log;
    EXPECT_NE(log.find("TolvikArquivo.ServiceStop;"), std::string::npos) << log;

    const auto es = p.Entradas();
    ASSERT_EQ(es.size(), 7u) << log;
    const Entrada* verifica = Acha(es, "cmdArquivoVerificar", "vBrn.exe");
    ASSERT_NE(verifica, nullptr);
    EXPECT_FALSE(verifica->executada);
    EXPECT_EQ(verifica->tentativas, tentativas);
    EXPECT_EQ(Executadas(es), 0);
    EXPECT_EQ(p.Tentativas(), tentativas);
    EXPECT_EQ(Conta(es, "cmdArquivoBaixar"), 0);
  }
}

}  // namespace
}  // namespace tolvik
