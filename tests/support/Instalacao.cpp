/*
 * Creates a unique temporary folder with App and Base inside it. For the object's lifetime, the
 * platform's executable path points at a name under App. The destructor clears that path and
 * deletes the whole tree, ignoring errors.
 */
#include "support/Instalacao.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/Codificacao.h"
#include "host/Log.h"
#include "platform/Executavel.h"

namespace tolvik::teste {

Instalacao::Instalacao(const std::string& executavel) {
  std::string modelo = (std::filesystem::temp_directory_path() / "tolvik-XXXXXX").string();
  if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp");
  raiz_ = modelo;
  std::filesystem::create_directories(app());
  std::filesystem::create_directories(base());
  // Only the path is recorded; no file is written at it.
  platform::DefineCaminhoExecutavel((app() / executavel).string());
}

Instalacao::~Instalacao() {
  platform::DefineCaminhoExecutavel("");
  std::error_code ec;
  std::filesystem::remove_all(raiz_, ec);
}

std::string Instalacao::leArquivo(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Reads the file ArquivoLog picks for the current time and passes it through Win1252ParaUtf8. A
// missing file gives an empty string because the stream yields nothing.
std::string Instalacao::textoLog() const { return Win1252ParaUtf8(leArquivo(ArquivoLog(Agora()))); }

void Instalacao::limpaLog() const {
  std::error_code ec;
  std::filesystem::remove_all(log(), ec);
}

void Instalacao::escreveArquivo(const std::filesystem::path& p, const std::string& conteudo) const {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << conteudo;
}

}  // namespace tolvik::teste
