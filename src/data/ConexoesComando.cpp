#include "data/ConexoesComando.h"

namespace tolvik {

TConexoesComando::TConexoesComando() {
  xCon.BeforeConnect = [](TConexao& c) { ConfiguraConexao(static_cast<TSQLConnection&>(c), "DADOS"); };
  xXml.BeforeConnect = [](TConexao& c) { ConfiguraConexao(static_cast<TSQLConnection&>(c), "XML"); };
  FConDADOS.BeforeConnect = [](TConexao& c) { ConfiguraConexao(static_cast<TFDConnection&>(c), "DADOS"); };
  FConXML.BeforeConnect = [](TConexao& c) { ConfiguraConexao(static_cast<TFDConnection&>(c), "XML"); };
}

void TConexoesComando::Abre() {
  for (TConexao* c : Todas()) c->Open();
}

void TConexoesComando::Fecha() noexcept {
  for (TConexao* c : Todas()) {
    try {
      c->Close();
    } catch (...) {
    }
  }
}

}  // namespace tolvik
