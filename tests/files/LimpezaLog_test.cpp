// Log cleanup: the running executable's files of today and the seven days before stay, every
// other ".log" file of the folder goes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "files/DataArquivo.h"
#include "host/DataHora.h"
#include "support/Instalacao.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;

std::string Dia(int k) { return DataCompacta(Agora() - std::chrono::hours(24 * k)); }

std::set<std::string> Conteudo(const fs::path& pasta) {
  std::set<std::string> r;
  for (const auto& e : fs::recursive_directory_iterator(pasta))
    r.insert(fs::relative(e.path(), pasta).string());
  return r;
}

TEST(LimpezaLog, MantemOitoDiasDoExecutavelEmExecucao) {
  teste::Instalacao inst;  // TolvikSvcArquivo
  const fs::path log = inst.log();
  std::set<std::string> esperado;
  for (int k = 0; k < 10; ++k) {
    const std::string nome = "TolvikSvcArquivo" + Dia(k) + ".log";
    inst.escreveArquivo(log / nome, "linha\r\n");
    if (k <= 7) esperado.insert(nome);
  }
  for (const char* apagar : {"vBrn20240131.log", "notes.log", "Notas.LOG"})
    inst.escreveArquivo(log / apagar, "x");
  inst.escreveArquivo(log / ("tolviksvcarquivo" + Dia(0) + ".log"), "caixa diferente");
  inst.escreveArquivo(log / ("vBrn" + Dia(0) + ".log"), "outro executável");
  // Not ".log" files, subfolders and their content stay.
  for (const std::string ficar : {"leia.txt", "TolvikSvcArquivo.log.bak", "antigo/TolvikSvcArquivo20200101.log"}) {
    inst.escreveArquivo(log / ficar, "x");
    esperado.insert(ficar);
  }
  esperado.insert("antigo");
  fs::create_directories(log / "pasta.log");
  esperado.insert("pasta.log");

  TDataArquivo m;
  EXPECT_TRUE(m.ComandoExecutaLimpezaLog());
  EXPECT_EQ(Conteudo(log), esperado);

  const std::string texto = inst.textoLog();
  EXPECT_NE(texto.find(": DataArquivo.ComandoExecutaLimpezaLog:"), std::string::npos);
  EXPECT_NE(texto.find(": -FPastaLog = " + log.string() + "/\r\n"), std::string::npos);
  EXPECT_NE(texto.find(": -FArquivoLog = " + (log / "notes.log").string() + "\r\n"), std::string::npos);
  EXPECT_NE(texto.find(": -FArquivoLogFinal = " + (log / ("TolvikSvcArquivo" + Dia(7) + ".log")).string() + "\r\n"),
            std::string::npos);
  EXPECT_NE(texto.find(": DataArquivo.ComandoExecutaLimpezaLog;\r\n"), std::string::npos);
}

TEST(LimpezaLog, PastaAusenteNaoEErro) {
  teste::Instalacao inst;
  fs::remove_all(inst.log());
  TDataArquivo m;
  // The operation's own log block recreates the folder with today's file only.
  EXPECT_TRUE(m.ComandoExecutaLimpezaLog());
  EXPECT_EQ(Conteudo(inst.log()), std::set<std::string>{"TolvikSvcArquivo" + Dia(0) + ".log"});
}


// Links are never followed: Log/ as a link to another folder leaves that folder's files alone; a
// link named like a log file inside Log/ goes itself, its target stays.
TEST(LimpezaLog, LinksNaoSaoSeguidos) {
  teste::Instalacao inst;
  const fs::path outra = inst.raiz() / "outra", alvo = inst.raiz() / "alvo.log";
  inst.escreveArquivo(outra / "importante.log", "x");
  inst.escreveArquivo(alvo, "alvo");
  fs::create_directories(inst.log());
  fs::create_symlink(alvo, inst.log() / "link.log");
  fs::create_symlink(outra, inst.log() / "pasta-link.log");
  TDataArquivo m;
  EXPECT_TRUE(m.ComandoExecutaLimpezaLog());
  EXPECT_FALSE(fs::exists(fs::symlink_status(inst.log() / "link.log")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(inst.log() / "pasta-link.log")));
  EXPECT_EQ(teste::Instalacao::leArquivo(alvo), "alvo");
  EXPECT_TRUE(fs::exists(outra / "importante.log"));

  fs::remove_all(inst.log());
  fs::create_symlink(outra, inst.log());
  EXPECT_FALSE(m.ComandoExecutaLimpezaLog());
  EXPECT_TRUE(fs::exists(outra / "importante.log"));
}

}  // namespace
}  // namespace tolvik
