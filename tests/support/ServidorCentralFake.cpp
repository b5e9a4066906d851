/*
 * Two loopback fakes of the central API parse the JSON envelope, check Token and Comando,
 * unscramble Conteudo with DescriptografaByte and answer cmdAtualizaSistema with a JSON string in
 * Conteudo. ApiCentralFake keeps the last body, content type and decoded content, and its modo can
 * force malformed or error answers. ServidorAtualizacao answers from a default or per-file
 * Resposta and also serves published files with scripted status, delay and 503 failures. In both,
 * a mutex guards recorded state, and destructors set encerrando_ and notify the condition variable
 * before stopping, so delayed answers end early.
 */
#include "support/ServidorCentralFake.h"

#include <nlohmann/json.hpp>

#include <chrono>

#include "host/Texto.h"
#include "web/ApiWeb.h"

namespace tolvik::teste {

ApiCentralFake::ApiCentralFake(std::string token_, std::string chave_)
    : token(std::move(token_)), chave(std::move(chave_)) {
  srv_.Post("/api/", [this](const httplib::Request& req, httplib::Response& res) { Atende(req, res); });
  srv_.Get("/vBrn.zip", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("conteudo do zip", "application/zip");
  });
  execucao_.Inicia();
}

ApiCentralFake::~ApiCentralFake() {
  {
    // Setting the flag under the mutex before notify_all guarantees a waiting Demora handler sees
    // it, so Para does not wait out the full five seconds.
    std::lock_guard<std::mutex> l(mtx_);
    encerrando_ = true;
  }
  cv_.notify_all();
  execucao_.Para();
}

std::string ApiCentralFake::corpoRecebido() const {
  std::lock_guard<std::mutex> l(mtx_);
  return corpo_;
}

std::string ApiCentralFake::tipoConteudo() const {
  std::lock_guard<std::mutex> l(mtx_);
  return tipo_;
}

std::string ApiCentralFake::conteudoDecodificado() const {
  std::lock_guard<std::mutex> l(mtx_);
  return conteudo_;
}

void ApiCentralFake::Atende(const httplib::Request& req, httplib::Response& res) {
  // The counter and the recorded body and content type are updated before the mode check, so
  // forced-failure requests are counted and recorded too.
  ++requisicoes_;
  {
    std::lock_guard<std::mutex> l(mtx_);
    corpo_ = req.body;
    tipo_ = req.get_header_value("Content-Type");
  }
  // Forced-failure modes answer before the body is parsed, ignoring token and command; Normal,
  // SemHash and Codigo008 fall through.
  switch (modo.load()) {
    case Modo::JsonInvalido: res.set_content("{\"Codigo\": \"006\", ", "application/json"); return;
    case Modo::NaoObjeto: res.set_content("\"006\"", "application/json"); return;
    case Modo::SemCodigo: res.set_content("{\"Mensagem\": \"sem código\"}", "application/json"); return;
    case Modo::Vazio204: res.status = 204; return;
    case Modo::Status404: res.status = 404; res.set_content("não encontrado", "text/plain"); return;
    case Modo::Status500: res.status = 500; res.set_content("falhou", "text/plain"); return;
    case Modo::Demora: {
      std::unique_lock<std::mutex> l(mtx_);
      cv_.wait_for(l, std::chrono::seconds(5), [this] { return encerrando_; });
      res.set_content("{}", "application/json");
      return;
    }
    default: break;
  }
  nlohmann::json resposta;
  // Parsing without exceptions: invalid JSON or a non-object answers 400 with no body.
  const auto env = nlohmann::json::parse(req.body, nullptr, false);
  if (env.is_discarded() || !env.is_object()) {
    res.status = 400;
    return;
  }
  const int idc = env.value("IdcRequisicao", 0);
  // The reply echoes IdcRequisicao plus 9000, e.g. 12 gives 9012, and 9000 when the field is
  // absent.
  resposta["IdwRequisicao"] = 9000 + idc;
  // Token is checked before Comando, so a wrong token answers 003 even when the command is also
  // unknown.
  if (env.value("Token", "") != token) {
    resposta["Codigo"] = "003";
    resposta["Mensagem"] = "Token não reconhecido";
    resposta["Conteudo"] = "";
  } else if (env.value("Comando", "") != "cmdAtualizaSistema") {
    resposta["Codigo"] = "002";
    resposta["Mensagem"] = "Comando desconhecido";
    resposta["Conteudo"] = "";
  } else {
    const std::string conteudo = DescriptografaByte(chave, env.value("Conteudo", ""));
    {
      std::lock_guard<std::mutex> l(mtx_);
      conteudo_ = conteudo;
    }
    web::TConteudoAtualizaSistema pedido;
    pedido.AsJson(conteudo);
    web::TConteudoAtualizaSistema atual;
    // Only the requested file name is echoed. The version comes from versaoAtual, and the URL
    // points at this server's /vBrn.zip.
    atual.FArquivo = pedido.FArquivo;
    atual.FVersao = versaoAtual;
    atual.FURL = base() + "vBrn.zip";
    auto j = atual.ParaJson();
    if (modo != Modo::SemHash) j["hashSHA256"] = hash;
    resposta["Codigo"] = modo == Modo::Codigo008 ? "008" : "006";
    resposta["Mensagem"] = "Versão atual informada";
    resposta["Conteudo"] = j.dump();
  }
  res.set_content(resposta.dump(), "application/json; charset=utf-8");
}

ServidorAtualizacao::ServidorAtualizacao(std::string token, std::string chave)
    : token_(std::move(token)), chave_(std::move(chave)) {
  srv_.Post("/api/", [this](const httplib::Request& req, httplib::Response& res) { Api(req, res); });
  srv_.Get(R"(/arquivos/(.+))", [this](const httplib::Request& req, httplib::Response& res) { Arquivo(req, res); });
  execucao_.Inicia();
}

ServidorAtualizacao::~ServidorAtualizacao() {
  {
    std::lock_guard<std::mutex> l(mtx_);
    encerrando_ = true;
  }
  cv_.notify_all();
  execucao_.Para();
}

void ServidorAtualizacao::DefineResposta(const Resposta& r) {
  std::lock_guard<std::mutex> l(mtx_);
  resposta_ = r;
}

void ServidorAtualizacao::DefineResposta(const std::string& arquivo, const Resposta& r) {
  std::lock_guard<std::mutex> l(mtx_);
  respostasArquivo_[arquivo] = r;
}

void ServidorAtualizacao::Publica(const std::string& nome, const std::string& conteudo, int status, int atrasoMs,
                                  int falhas) {
  std::lock_guard<std::mutex> l(mtx_);
  publicados_[nome] = {conteudo, status, atrasoMs, falhas};
}

std::string ServidorAtualizacao::arquivoPedido() const {
  std::lock_guard<std::mutex> l(mtx_);
  return pedidos_.empty() ? "" : pedidos_.back();
}

std::vector<std::string> ServidorAtualizacao::arquivosPedidos() const {
  std::lock_guard<std::mutex> l(mtx_);
  return pedidos_;
}

void ServidorAtualizacao::Api(const httplib::Request& req, httplib::Response& res) {
  ++api_;
  const auto env = nlohmann::json::parse(req.body, nullptr, false);
  if (env.is_discarded() || !env.is_object()) {
    res.status = 400;
    return;
  }
  nlohmann::json r;
  // The offset here is 7000, and a wrong token or an unknown command both answer 003, unlike
  // ApiCentralFake.
  r["IdwRequisicao"] = 7000 + env.value("IdcRequisicao", 0);
  std::lock_guard<std::mutex> l(mtx_);
  if (env.value("Token", "") != token_ || env.value("Comando", "") != "cmdAtualizaSistema") {
    r["Codigo"] = "003";
    r["Mensagem"] = "Requisição recusada";
    r["Conteudo"] = "";
  } else {
    web::TConteudoAtualizaSistema pedido;
    pedido.AsJson(DescriptografaByte(chave_, env.value("Conteudo", "")));
    // Only accepted requests reach this list, which is what arquivoPedido and arquivosPedidos
    // report.
    pedidos_.push_back(pedido.FArquivo);
    const auto proprio = respostasArquivo_.find(pedido.FArquivo);
    // A per-file answer wins over the default; its empty arquivo echoes the requested name.
    const Resposta& resposta = proprio == respostasArquivo_.end() ? resposta_ : proprio->second;
    // ordered_json keeps the keys in insertion order in the dump; hashSHA256 appears only when
    // set.
    nlohmann::ordered_json c;
    c["arquivo"] = resposta.arquivo.empty() ? pedido.FArquivo : resposta.arquivo;
    c["versao"] = resposta.versao;
    c["uRL"] = resposta.url;
    if (!resposta.hash.empty()) c["hashSHA256"] = resposta.hash;
    r["Codigo"] = resposta.codigo;
    r["Mensagem"] = "Versão atual";
    r["Conteudo"] = c.dump();
  }
  res.set_content(r.dump(), "application/json; charset=utf-8");
}

void ServidorAtualizacao::Arquivo(const httplib::Request& req, httplib::Response& res) {
  ++arquivos_;
  std::unique_lock<std::mutex> l(mtx_);
  // matches[1] is the name captured by the route's regex after /arquivos/.
  auto it = publicados_.find(req.matches[1].str());
  if (it == publicados_.end()) {
    res.status = 404;
    res.set_content("não encontrado", "text/plain");
    return;
  }
  // Each request consumes one scripted failure: falhas 2 answers 503, 503, then the file.
  if (it->second.falhas > 0) {
    --it->second.falhas;
    res.status = 503;
    res.set_content("indisponível", "text/plain");
    return;
  }
  // The entry is copied because wait_for releases the lock, and a concurrent Publica must not
  // change this answer midway.
  const Publicado p = it->second;
  if (p.atrasoMs > 0) cv_.wait_for(l, std::chrono::milliseconds(p.atrasoMs), [this] { return encerrando_; });
  res.status = p.status;
  res.set_content(p.conteudo, p.status == 200 ? "application/zip" : "text/plain");
}

}  // namespace tolvik::teste
