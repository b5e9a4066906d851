// Peers and fixtures of the file update tests: an installation with its databases (on this
// computer, the central one, or elsewhere), an HTTP server playing the central web API and the
// file host, and helper processes standing in for the installation's programs.
#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/Componentes.h"
#include "data/Firebird.h"
#include "files/DataArquivo.h"
#include "support/BancoTeste.h"
#include "support/Instalacao.h"

namespace tolvik::teste {

// The central API and the file host on 127.0.0.1.
class ServidorAtualizacao {
 public:
  ServidorAtualizacao(std::string token, std::string chave);
  ~ServidorAtualizacao();

  std::string base() const { return "http://127.0.0.1:" + std::to_string(porta_) + "/"; }
  std::string urlApi() const { return base() + "api/"; }
  std::string urlArquivos() const { return base() + "arquivos/"; }

  // The answer to cmdAtualizaSistema (empty arquivo: the requested name).
  struct Resposta {
    std::string codigo = "006";
    std::string arquivo;
    std::string versao;
    std::string url;
    std::string hash;
  };
  void DefineResposta(const Resposta& r);

  // A file served under /arquivos/<nome>; status other than 200 answers that code; atraso makes
  // the answer wait that many milliseconds (or until the server stops); the first `falhas`
  // requests are answered 503.
  void Publica(const std::string& nome, const std::string& conteudo, int status = 200, int atrasoMs = 0,
               int falhas = 0);

  int requisicoesApi() const { return api_; }
  int requisicoesArquivos() const { return arquivos_; }
  std::string arquivoPedido() const;

 private:
  void Api(const httplib::Request& req, httplib::Response& res);
  void Arquivo(const httplib::Request& req, httplib::Response& res);

  struct Publicado {
    std::string conteudo;
    int status = 200;
    int atrasoMs = 0;
    int falhas = 0;
  };
  std::string token_, chave_;
  httplib::Server srv_;
  int porta_ = 0;
  std::thread thread_;
  mutable std::mutex mtx_;
  std::condition_variable cv_;
  bool encerrando_ = false;
  Resposta resposta_;
  std::string pedido_;
  std::map<std::string, Publicado> publicados_;
  std::atomic<int> api_{0}, arquivos_{0};
};

// Where the databases live: in <tmp>/Base (this computer is the server) or elsewhere.
enum class Computador { Servidor, Terminal };

class AmbienteArquivo {
 public:
  explicit AmbienteArquivo(Computador computador = Computador::Terminal,
                           const std::string& executavel = "TolvikSvcArquivo");
  ~AmbienteArquivo();

  Instalacao inst;
  BancoTeste bancos;
  TSQLConnection xCon{"xCon"};
  TSQLConnection xXml{"xXml"};
  TFDConnection FConDADOS{"FConDADOS"};
  TFDConnection FConXML{"FConXML"};

  void EscreveConfig(const std::string& extra = "") const;
  void Conecta();
  // A prepared module with short pauses.
  std::unique_ptr<TDataArquivo> Modulo();

  fb::Resultado Sql(const std::string& sql);
  std::string Valor(const std::string& select);
  std::string Log() const { return inst.textoLog(); }

  std::filesystem::path exec() const { return inst.app(); }
  std::filesystem::path download() const { return inst.app() / "Temp" / "Download"; }

 private:
  fb::Atachamento aux_;
};

// A process that runs under the name of one of the installation's programs: a copy of /bin/sh
// named `nome`, which ends after `sinais` close requests (0: ignores them); killed at destruction.
class ProgramaTeste {
 public:
  ProgramaTeste(const std::filesystem::path& pasta, const std::string& nome, int sinais);
  ~ProgramaTeste();
  pid_t pid() const { return pid_; }
  bool terminou() const { return terminou_; }

 private:
  pid_t pid_ = -1;
  std::thread espera_;
  std::atomic<bool> terminou_{false};
};

// Version of a file as the module reads it ("" when missing).
std::string Versao(const std::filesystem::path& p);
// Waits (bounded) until `p` exists.
bool AguardaArquivo(const std::filesystem::path& p);
std::string LeTexto(const std::filesystem::path& p);
// Writes an executable script.
void EscreveScript(const std::filesystem::path& p, const std::string& texto);
// The SHA-256 of a text, as the server would announce it.
std::string Sha256Texto(const std::string& texto);

}  // namespace tolvik::teste
