#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "host/Codificacao.h"
#include "host/Log.h"
#include "platform/Executavel.h"
#include "support/Instalacao.h"

namespace tolvik {
namespace {

TEST(LogFormato, PreencheCabecalhoESeparador) {
  auto t = MontaDataHora(2024, 1, 31, 10, 15, 2, 118);
  struct Caso { std::string entrada, esperado; } casos[] = {
      {"--", std::string(75, '-')},
      {"DataAux.PreparaModulo:", "DataAux.PreparaModulo:" + std::string(53, '-')},
      {"Texto: ", "Texto: "},
      {"-FNome = DADOS;", "-FNome = DADOS;"},
      {"Configuração:", "Configuração:" + std::string(62, '-')},
      {std::string(80, 'x') + ":", std::string(80, 'x') + ":"},
      {"palavra " + std::string(70, 'y') + " fim:", "palavra" + std::string(68, '-')},
  };
  for (const auto& c : casos)
    EXPECT_EQ(FormataLinhaLog(c.entrada, t), "31/01/2024 10:15:02.118: " + c.esperado) << c.entrada;
}

TEST(LogFormato, DataHoraDaLinhaEArquivoDoDia) {
  struct Caso {
    TDateTime quando;
    const char* esperado;
  } casos[] = {
      {MontaDataHora(2024, 1, 31, 10, 15, 2, 118), "31/01/2024 10:15:02.118"},
      {MontaDataHora(2026, 12, 31, 23, 59, 59, 999), "31/12/2026 23:59:59.999"},
      {MontaDataHora(2027, 1, 1, 0, 0, 0, 5), "01/01/2027 00:00:00.005"},
      {MontaDataHora(1899, 12, 30, 9, 7, 3, 40), "30/12/1899 09:07:03.040"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(DataHoraLog(c.quando), c.esperado);
    EXPECT_EQ(DataHoraLog(c.quando), FormataDataHora("dd/MM/yyyy hh:nn:ss.zzz", c.quando));
  }
  // The day's file follows the day and the program's path.
  teste::Instalacao inst;
  const std::string pasta = platform::PastaExecutavel() + "Log/" + platform::NomeExecutavelSemExtensao();
  EXPECT_EQ(ArquivoLog(casos[1].quando), pasta + "20261231.log");
  EXPECT_EQ(ArquivoLog(casos[2].quando), pasta + "20270101.log");
  const std::string antes = platform::CaminhoExecutavel();
  platform::DefineCaminhoExecutavel((inst.raiz() / "Outro" / "Servico").string());
  EXPECT_EQ(ArquivoLog(casos[2].quando), (inst.raiz() / "Outro" / "Log" / "Servico20270101.log").string());
  platform::DefineCaminhoExecutavel(antes);
  EXPECT_EQ(ArquivoLog(casos[2].quando), pasta + "20270101.log");
}

TEST(LogArquivo, BlocoCompletoEmWin1252ComCrLf) {
  teste::Instalacao inst;
  {
    LogBlock log("DataAux.Teste");
    log.passo("Prepara", "Configuração padrão");
    log.ok();
  }
  std::string bruto = teste::Instalacao::leArquivo(ArquivoLog(Agora()));
  EXPECT_NE(bruto.find("Configura\xE7\xE3o padr\xE3o;\r\n"), std::string::npos);
  auto texto = inst.textoLog();
  EXPECT_NE(texto.find("DataAux.Teste:---"), std::string::npos);
  EXPECT_NE(texto.find("-DataAux.Teste = OK;\r\n"), std::string::npos);
  EXPECT_NE(texto.find(": DataAux.Teste;\r\n"), std::string::npos);
}

TEST(LogArquivo, GuardaRegistraErroEFechaSempre) {
  teste::Instalacao inst;
  bool r = true;
  {
    LogBlock log("Op", {.erro = FormaErro::Igual});
    r = log.guard([&]() -> bool { throw std::runtime_error("falhou"); });
  }
  EXPECT_FALSE(r);
  auto texto = inst.textoLog();
  EXPECT_NE(texto.find("=Erro: falhou;"), std::string::npos);
  EXPECT_NE(texto.find(": Op;\r\n"), std::string::npos);
}

// A block in one write: nothing reaches the file until the outermost block ends (an inner one,
// an exception or a line past the size limit included), then every line in order.
TEST(LogArquivo, LoteGravaOBlocoInteiroAoFechar) {
  teste::Instalacao inst;
  AdicionaLog("antes");
  const std::string grande(kTamanhoLoteLog, 'x');
  {
    LogBlock fora("Fora", {.lote = true});
    {
      LogBlock dentro("Dentro", {.lote = true});
      dentro.guard([]() -> bool { throw std::runtime_error("falhou"); });
    }
    EXPECT_EQ(inst.textoLog().find("Dentro"), std::string::npos);
    fora.linha("longa " + grande);  // fills the gathered lines: written at once
    EXPECT_NE(inst.textoLog().find("Dentro;"), std::string::npos);
    fora.linha("depois");
    EXPECT_EQ(inst.textoLog().find("depois"), std::string::npos);
  }
  const std::string texto = inst.textoLog();
  std::size_t p = 0;
  for (const char* l : {"antes", "Fora:", "Dentro:", "-Erro = falhou;", "Dentro;", "longa x", "depois", "Fora;"}) {
    const std::size_t q = texto.find(l, p);
    ASSERT_NE(q, std::string::npos) << l;
    p = q;
  }
}

TEST(LogArquivo, PastaApagadaERecriadaEArquivoTravadoPerdeLinha) {
  teste::Instalacao inst;
  AdicionaLog("primeira");
  inst.limpaLog();
  AdicionaLog("segunda");
  EXPECT_NE(inst.textoLog().find("segunda"), std::string::npos);
  // A log path that cannot be created loses the line silently.
  std::filesystem::remove_all(inst.log());
  inst.escreveArquivo(inst.log(), "arquivo no lugar da pasta");
  AdicionaLog("perdida");
  SUCCEED();
}


// Links planted under today's log name or in Log/'s place are never followed: the line is lost
// and the link's target untouched. Log/ and the file get modes 0750 and 0640, and a file left
// readable by all by an earlier version is narrowed.
TEST(LogArquivo, NaoSegueLinksEModosRestritos) {
  namespace fs = std::filesystem;
  teste::Instalacao inst;
  const fs::path alvo = inst.raiz() / "alvo.txt";
  inst.escreveArquivo(alvo, "alvo");
  fs::remove_all(inst.log());
  const mode_t umask = ::umask(0);
  AdicionaLog("primeira");
  ::umask(umask);
  EXPECT_EQ(fs::status(inst.log()).permissions(), static_cast<fs::perms>(kModoPastaLog));
  EXPECT_EQ(fs::status(ArquivoLog(Agora())).permissions(), static_cast<fs::perms>(kModoArquivoLog));

  fs::permissions(ArquivoLog(Agora()), static_cast<fs::perms>(0666));
  AdicionaLog("segunda");
  EXPECT_EQ(fs::status(ArquivoLog(Agora())).permissions(), static_cast<fs::perms>(kModoArquivoLog));

  // Today's name as a link.
  fs::remove(ArquivoLog(Agora()));
  fs::create_symlink(alvo, ArquivoLog(Agora()));
  AdicionaLog("pelo link do arquivo");
  EXPECT_EQ(teste::Instalacao::leArquivo(alvo), "alvo");
  EXPECT_NE(ErroGravacaoLog(), "");

  // Log/ as a link to another folder.
  fs::remove_all(inst.log());
  fs::create_directories(inst.raiz() / "outra");
  fs::create_symlink(inst.raiz() / "outra", inst.log());
  AdicionaLog("pelo link da pasta");
  EXPECT_FALSE(fs::exists(inst.raiz() / "outra" / fs::path(ArquivoLog(Agora())).filename()));
  EXPECT_NE(ErroGravacaoLog(), "");
}

// A value never makes a line of its own: control characters become blanks; a huge value keeps a
// bounded prefix.
TEST(LogArquivo, ValoresNaoForjamLinhasELinhaLongaTemLimite) {
  teste::Instalacao inst;
  {
    LogBlock log("Op");
    log.valor("Mensagem", "ok\r\n01/01/2024 00:00:00.000: -DataArquivo.Falso = OK;\x1b[2J");
    log.linha("-Retorno = 006 - " + std::string(200000, 'm') + ";");
  }
  const std::string texto = inst.textoLog();
  EXPECT_EQ(texto.find("\r\n01/01/2024"), std::string::npos);
  EXPECT_NE(texto.find("-Mensagem = ok  01/01/2024 00:00:00.000: -DataArquivo.Falso = OK; [2J;\r\n"),
            std::string::npos)
      << texto;
  EXPECT_EQ(texto.find(std::string(kTamanhoMaximoLinhaLog + 1, 'm')), std::string::npos);
  EXPECT_NE(texto.find("bytes omitidos]"), std::string::npos);
  EXPECT_LT(texto.size(), 2 * kTamanhoMaximoLinhaLog);
}

}  // namespace
}  // namespace tolvik
