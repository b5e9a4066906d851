// The maker's central web API and its file host, played by in-process HTTP servers on 127.0.0.1.
// Both decode the command envelope and its scrambled content and answer as the central service
// does; the API-only fake has modes that make it misbehave, the update server also serves files.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ServidorLocal.h"

namespace tolvik::teste {

// The central API alone (POST /api/) plus a fixed archive at /vBrn.zip.
class ApiCentralFake {
 public:
  enum class Modo { Normal, SemHash, Codigo008, JsonInvalido, NaoObjeto, SemCodigo, Vazio204, Status404, Status500,
                    Demora };

  ApiCentralFake(std::string token_, std::string chave_);
  ~ApiCentralFake();
  ApiCentralFake(const ApiCentralFake&) = delete;
  ApiCentralFake& operator=(const ApiCentralFake&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(execucao_.porta()) + "/"; }
  std::string url() const { return base() + "api/"; }
  int porta() const { return execucao_.porta(); }

  std::atomic<Modo> modo{Modo::Normal};
  // What the installation is known by; set before a request.
  std::string token;
  std::string chave;
  std::string versaoAtual = "1.2.3.50";
  std::string hash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

  // What the last request carried.
  std::string corpoRecebido() const;
  std::string tipoConteudo() const;
  std::string conteudoDecodificado() const;
  int requisicoes() const { return requisicoes_; }

 private:
  void Atende(const httplib::Request& req, httplib::Response& res);

  httplib::Server srv_;
  ServidorEmExecucao execucao_{srv_};
  mutable std::mutex mtx_;
  std::condition_variable cv_;
  bool encerrando_ = false;
  std::string corpo_, tipo_, conteudo_;
  std::atomic<int> requisicoes_{0};
};

// The central API (POST /api/) answering cmdAtualizaSistema, and the file host (GET /arquivos/<nome>).
class ServidorAtualizacao {
 public:
  ServidorAtualizacao(std::string token, std::string chave);
  ~ServidorAtualizacao();
  ServidorAtualizacao(const ServidorAtualizacao&) = delete;
  ServidorAtualizacao& operator=(const ServidorAtualizacao&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(execucao_.porta()) + "/"; }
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
  // The answer for every file without an answer of its own.
  void DefineResposta(const Resposta& r);
  // The answer when the request names `arquivo`.
  void DefineResposta(const std::string& arquivo, const Resposta& r);

  // A file served under /arquivos/<nome>; status other than 200 answers that code; atraso makes
  // the answer wait that many milliseconds (or until the server stops); the first `falhas`
  // requests are answered 503.
  void Publica(const std::string& nome, const std::string& conteudo, int status = 200, int atrasoMs = 0,
               int falhas = 0);

  int requisicoesApi() const { return api_; }
  int requisicoesArquivos() const { return arquivos_; }
  // The file named by the last accepted request, and by every one in order.
  std::string arquivoPedido() const;
  std::vector<std::string> arquivosPedidos() const;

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
  ServidorEmExecucao execucao_{srv_};
  mutable std::mutex mtx_;
  std::condition_variable cv_;
  bool encerrando_ = false;
  Resposta resposta_;
  std::map<std::string, Resposta> respostasArquivo_;
  std::vector<std::string> pedidos_;
  std::map<std::string, Publicado> publicados_;
  std::atomic<int> api_{0}, arquivos_{0};
};

}  // namespace tolvik::teste
