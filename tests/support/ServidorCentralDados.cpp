/*
 * Runs a loopback HTTP server that accepts POSTs to two-segment paths. It checks Basic credentials
 * built from the public usuario and senha fields, decodes the body with the central codec and
 * stores each event under a mutex. Answers carry Mensagem and Result, plus JsonData when the
 * request had a JsonData parameter.
 */
#include "support/ServidorCentralDados.h"

#include "host/Codecs.h"

namespace tolvik::teste {

CentralFake::CentralFake() {
  srv_.Post(R"(/([^/]+)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string esperado =
        "Basic " + CodificaBase64(usuario + ":" + senha);
    // Credentials are read on each request, so tests may change them between calls. Refusals are
    // only counted, never stored as events.
    if (req.get_header_value("Authorization") != esperado) {
      std::lock_guard l(m_);
      ++recusas_;
      res.status = 401;
      return;
    }
    Evento e;
    e.caminho = req.path;
    try {
      e.parametros = central::DecodificaParametros(req.body);
    } catch (const std::exception& ex) {
      res.status = 400;
      res.set_content(ex.what(), "text/plain");
      return;
    }
    {
      std::lock_guard l(m_);
      eventos_.push_back(e);
    }
    std::vector<central::TParametroEvento> r;
    auto m = central::Texto("Mensagem", mensagem, central::TDirecao::Saida);
    r.push_back(m);
    central::TParametroEvento b;
    b.Nome = "Result";
    b.Direcao = central::TDirecao::Saida;
    b.Tipo = central::TTipoValor::Booleano;
    b.Booleano = result;
    r.push_back(b);
    if (e.p("JsonData")) r.push_back(central::Texto("JsonData", jsonData, central::TDirecao::EntradaSaida));
    const std::string corpo = central::CodificaParametros(r);
    if (gotejamento.count() == 0) {
      res.set_content(corpo, "application/json");
      return;
    }
    // Each byte waits gotejamento split into 100 sleeps, e.g. 2 s as 100 × 20 ms. The destructor's
    // parando_ flag therefore ends the wait within one slice and makes the write report failure.
    res.set_content_provider(corpo.size(), "application/json",
                             [this, corpo](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               for (int i = 0; i < 100 && !parando_; ++i)
                                 std::this_thread::sleep_for(gotejamento / 100);
                               return !parando_ && sink.write(corpo.data() + offset, 1);
                             });
  });
  execucao_.Inicia();
}

CentralFake::~CentralFake() {
  parando_ = true;
  execucao_.Para();
}

std::vector<CentralFake::Evento> CentralFake::eventos() const {
  std::lock_guard l(m_);
  return eventos_;
}

std::size_t CentralFake::recusasAutenticacao() const {
  std::lock_guard l(m_);
  return recusas_;
}

}  // namespace tolvik::teste
