/*
 * Builds a test environment: the constructor creates the installation, copies fresh databases
 * under its root, writes Config.ini and gives each of the four connections a BeforeConnect hook
 * that calls ConfiguraConexao for its section. Conecta opens the four connections in order.
 * Desconecta and the destructor close them and the two auxiliary attachments. Sql, Valor and
 * Linhas go through attachments that Aux and AuxXml open on first use and again after Desconecta.
 */
#include "support/AmbienteDados.h"

#include "data/DataAux.h"

namespace tolvik::teste {

// bancos is built from inst.raiz(), which works only because inst is declared before bancos in the
// class and so is initialised first.
AmbienteDados::AmbienteDados(Acesso acesso, const std::string& executavel, const std::filesystem::path& pastaBancos)
    : inst(executavel), bancos(inst.raiz() / pastaBancos, acesso) {
  // Config.ini is written before any hook is set, so it exists whenever a hook later runs at Open.
  EscreveConfig();
  xCon.BeforeConnect = [](TConexao& c) { ConfiguraConexao(static_cast<TSQLConnection&>(c), "DADOS"); };
  xXml.BeforeConnect = [](TConexao& c) { ConfiguraConexao(static_cast<TSQLConnection&>(c), "XML"); };
  FConDADOS.BeforeConnect = [](TConexao& c) { ConfiguraConexao(static_cast<TFDConnection&>(c), "DADOS"); };
  FConXML.BeforeConnect = [](TConexao& c) { ConfiguraConexao(static_cast<TFDConnection&>(c), "XML"); };
}

AmbienteDados::~AmbienteDados() {
  Desconecta();
  aux_.Fecha();
  auxXml_.Fecha();
}

void AmbienteDados::EscreveConfig(const std::string& extra) const {
  // Embutido, or Padrao without TOLVIK_FB_SERVER, gets no Password line. Servidor, or Padrao with
  // a server set, gets "Password=" plus TOLVIK_FB_PASSWORD in both sections.
  std::string senha = bancos.acesso() == Acesso::Embutido || (!ModoServidor() && bancos.acesso() == Acesso::Padrao)
                          ? ""
                          : "Password=" + SenhaServidor() + "\n";
  inst.escreveArquivo(inst.app() / "Config.ini", "[DADOS]\nDatabase=" + bancos.conexaoDados() + "\n" + senha +
                                                     "\n[XML]\nDatabase=" + bancos.conexaoXml() + "\n" + senha +
                                                     "\n" + extra);
}

void AmbienteDados::Conecta() {
  xCon.Open();
  xXml.Open();
  FConDADOS.Open();
  FConXML.Open();
}

void AmbienteDados::Desconecta() {
  xCon.Close();
  xXml.Close();
  FConDADOS.Close();
  FConXML.Close();
  aux_.Fecha();
  auxXml_.Fecha();
}

fb::Atachamento& AmbienteDados::Aux() {
  // Opened on first use and again after Desconecta or the destructor closed it; the server
  // password is passed even for an embedded path.
  if (!aux_.Aberto()) {
    fb::ParametrosConexao p;
    p.banco = bancos.conexaoDados();
    p.senha = SenhaServidor();
    aux_ = fb::Atachamento::Abre(p);
  }
  return aux_;
}

fb::Atachamento& AmbienteDados::AuxXml() {
  if (!auxXml_.Aberto()) {
    fb::ParametrosConexao p;
    p.banco = bancos.conexaoXml();
    p.senha = SenhaServidor();
    auxXml_ = fb::Atachamento::Abre(p);
  }
  return auxXml_;
}

fb::Resultado AmbienteDados::Sql(const std::string& sql, const std::vector<std::pair<std::string, TVariant>>& p) {
  return Aux().Executa(sql, p);
}

fb::Resultado AmbienteDados::SqlXml(const std::string& sql) { return AuxXml().Executa(sql); }

std::string AmbienteDados::Valor(const std::string& select) {
  auto r = Sql(select);
  // No row and a row without columns both give "", the same as an empty text value.
  if (r.linhas.empty() || r.linhas[0].empty()) return "";
  return r.linhas[0][0].AsString();
}

std::vector<std::string> AmbienteDados::Linhas(const std::string& select) {
  std::vector<std::string> r;
  for (const auto& l : Sql(select).linhas) {
    std::string s;
    // Columns are joined with "|" and nothing is escaped: a row (1, 'a') becomes "1|a".
    for (size_t i = 0; i < l.size(); ++i) s += (i ? "|" : "") + l[i].AsString();
    r.push_back(s);
  }
  return r;
}

}  // namespace tolvik::teste
