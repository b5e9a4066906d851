// A temporary installation laid out as on a customer machine: <tmp>/App/ (program folder, holding
// the executable name the process pretends to be), <tmp>/App/Log/ and <tmp>/Base/.
#pragma once

#include <filesystem>
#include <string>

namespace tolvik::teste {

class Instalacao {
 public:
  explicit Instalacao(const std::string& executavel = "TolvikSvcArquivo");
  ~Instalacao();
  Instalacao(const Instalacao&) = delete;
  Instalacao& operator=(const Instalacao&) = delete;

  std::filesystem::path raiz() const { return raiz_; }
  std::filesystem::path app() const { return raiz_ / "App"; }
  std::filesystem::path base() const { return raiz_ / "Base"; }
  std::filesystem::path log() const { return app() / "Log"; }

  // Text of today's log file (UTF-8), or empty.
  std::string textoLog() const;
  void limpaLog() const;
  void escreveArquivo(const std::filesystem::path& p, const std::string& conteudo) const;
  static std::string leArquivo(const std::filesystem::path& p);

 private:
  std::filesystem::path raiz_;
};

}  // namespace tolvik::teste
