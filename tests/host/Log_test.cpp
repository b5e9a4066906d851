#include <gtest/gtest.h>

#include <filesystem>

#include "host/Codificacao.h"
#include "host/Log.h"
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

}  // namespace
}  // namespace tolvik
