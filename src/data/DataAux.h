// The query layer every data module owns: connection set-up, auxiliary queries, generator values,
// the parameter store CONFIG_PARAMETRO and the run markers of SISTEMA_REGISTRO.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/Componentes.h"
#include "data/Equipamento.h"
#include "data/Pessoa.h"
#include "data/Variante.h"
#include "host/Log.h"
#include "host/Arquivo.h"
#include "host/Tipos.h"
#include "host/Utilitarios.h"

namespace tolvik {

// Default database file of a database name: the program folder's parent + "Base/" + NAME + ".FDB".
std::string ArquivoBancoPadrao(const std::string& FNome);
// The default password of the databases; a setting (environment TOLVIK_SENHA_PADRAO) with the
// historical default value.
std::string SenhaPadraoBanco();

void ConfiguraConexao(TSQLConnection& FConexao, const std::string& FNome);
void ConfiguraConexao(TFDConnection& FConexao, const std::string& FNome);

bool DefineConexao(TDataModule& FDataModule, TSQLConnection* FConDados, TSQLConnection* FConXml);
bool DefineConexao(TDataModule& FDataModule, TFDConnection* FConDados, TFDConnection* FConXml);

bool Consulta(TClientDataSet& FClient, TSQLQuery& FQuery, const std::string& FSQL, bool FOpen = true,
              bool ShowError = true, bool UseThread = false);
bool Consulta(TClientDataSet& FClient, TFDQuery& FQuery, const std::string& FSQL, bool FOpen = true,
              bool ShowError = true, bool UseThread = false);

bool AplicaAtualizacoes(TClientDataSet& FClient);
// The same inside the caller's transaction, which commits or rolls it back.
bool AplicaAtualizacoes(TClientDataSet& FClient, fb::Transacao& FTransacao);

class TDataAux : public TDataModule {
 public:
  TDataAux();
  ~TDataAux() override;

  // Components, in declaration order.
  TSQLQuery qryAux{"qryAux"};
  TSQLQuery qryAux2{"qryAux2"};
  TSQLQuery qryParametro{"qryParametro"};
  TClientDataSet cdsParametro{"cdsParametro"};
  TSQLQuery qryID{"qryID"};
  TFDQuery QryXml{"QryXml"};
  TSQLQuery QryXmlDB{"QryXmlDB"};
  TSQLQuery QryDadosDB{"QryDadosDB"};
  TFDQuery QryDados{"QryDados"};

  bool PreparaModulo(const TConexoes& FConexoes, int FIdEmpresa = 1);

  bool ConsultaAux(const std::string& FSQL, bool FExec = true, int FQryNumber = 1);
  // ConsultaAux of a statement with bound :NAME parameters (the connection keeps it prepared, so
  // a lookup run again with other values is not prepared again).
  bool ConsultaAuxParametros(const std::string& FSQL, const fb::Parametros& FParametros, int FQryNumber = 1);
  bool ExecutaAux(const std::string& FSQL, bool FExec = true, int FQryNumber = 1);
  bool ConsultaXml(const std::string& FSQL, bool FExec = true);  // throws on failure
  bool ExecutaXml(const std::string& FSQL, bool FExec = true, bool UseThread = false);
  int NovoID(const std::string& FGenerator, int FIncrease);  // throws on failure
  int RecordCountAux();
  TVariant Parametro(const std::string& FParametro, const TVariant& FPadrao);
  bool GravaParametro(const std::string& FParametro, const TVariant& FValor);
  bool Registro(const std::string& FRegistro, bool FGravar);
  // The RAR archiver's path from the setting "BackupExecRAR" (CaminhoExecWinRAR in
  // host/Utilitarios.h has the rule).
  std::string CaminhoExecWinRAR(const std::vector<std::string>& FLocais = kLocaisRAR);
  std::string MensagemComDados(const std::string& FMensagem, const TDataSet& FDataSet) const;
  static std::string ListaFromQuery(TDataSet& FQuery, const std::string& FField);

  // Equipment identity (DataAuxEquipamento.cpp).
  TEquipamentoPC EquipamentoPCLocal();
  TEquipamentoPC EquipamentoPCFromId(int FIdEquipamento);
  int IdEquipamentoPCFromVolume(const std::string& FVolume);
  int IdEquipamentoPCServidor();
  TEquipamentoPC EquipamentoPCCentral();
  bool VerificaRegistroEquipamento(const TEquipamentoPC& FEquipamento);

  // Business record lookups (DataAuxPessoa.cpp). All run on qryAux and return the empty record,
  // 0 or "" when nothing is found or the statement fails.
  TPessoa PessoaFromId(int FID_PESSOA);
  TPesEmitente PesEmitenteFromId(int FIdEmitente);
  TPesCliente PesClienteFromId(int FIdCliente);
  TPesUsuario PesUsuarioFromId(int FID_USUARIO);
  TEnderecos EnderecosFromPessoa(int FIdPessoa);
  TMunicipio MunicipioFromCodigo(int FIdMunicipio);
  TEstado EstadoFromCodigo(int FIdEstado);
  TPais PaisFromCodigo(int FIdPais);
  TPesEmails EmailsFromPessoa(int FIdPessoa);
  std::string EmailFromPessoa(int FIdPessoa);
  std::string RazaoFromId(int FId);
  std::string RazaoFromCNPJ(const std::string& FCNPJ);
  int IdPessoaFromCNPJCPF(const std::string& FCNPJCPF);
  int IdEmpresaFromOperacao(int FIdOperacao);
  int IdUsuarioFromOperacao(int FIdOperacao);
  int IdVendedorFromOperacao(int FIdOperacao);
  int IdPessoaFromOperacao(int FIdOperacao);
  TArquivo ArquivoFromNome(const std::string& FNomeArquivo);
  std::string PesqFieldNameFromGridName(const std::string& FGridName, int FIdUsuario);
  TEstNatureza NaturezaFromId(int FIdNatureza);
  TPedVenda PedVendaFromId(int FIdPedVenda, int FIdOperacao);
  TOperacao OperacaoFromId(int FIdOperacao, int FIdPedVenda);
  TPermissaoVerif PermissaoVerificadaFromId(int FID_PERMVERIF);
  TPermissaoConced PermissaoConcedidaFromId(int FID_PERMCONCED);
  TEstoque EstoqueFromQuery(TDataSet& FQUERY);
  // Phones of a person, normalised as WhatsApp numbers with the module's defaults; filtered by
  // type (empty set: all) or by function, the functions joined by FFuncaoCondicao ("OR"/"AND").
  TPesFones FonesFromPessoa(int FIdPessoa, const TFoneTipoOptions& FFoneTipoOptions = {});
  TPesFones FonesFromPessoa(int FIdPessoa, const TFoneFuncaoOptions& FFoneFuncaoOptions,
                            const std::string& FFuncaoCondicao);
  // Phones of an operation's participant: the person's, or the unregistered participant's FONE.
  TPesFones FonesFromOperacaoPessoa(int FIdOperacao, const TFoneTipoOptions& FFoneTipoOptions = {});
  TPesFones FonesFromOperacaoPessoa(int FIdOperacao, const TFoneFuncaoOptions& FFoneFuncaoOptions,
                                    const std::string& FFuncaoCondicao);

  void ClientOnReconcileError(const std::string& mensagem);
  static void AppEventsException(const std::string& mensagem);

  const TEquipamentoPC& Equipamento() const { return FEquipamento; }
  const TPessoa& Empresa() const { return FEmpresa; }
  const TPessoa& Usuario() const { return FUsuario; }
  const std::string& FoneCodPaisPadrao() const { return FFoneCodPaisPadrao; }
  const std::string& FoneCodDDDPadrao() const { return FFoneCodDDDPadrao; }
  int IdUltimaRequisicao = 0;

 private:
  TEquipamentoPC FEquipamento;
  TPessoa FEmpresa;
  TPessoa FUsuario;  // the acting user; the service never fills it
  std::string FFoneCodPaisPadrao;
  std::string FFoneCodDDDPadrao;
};

// Last write-back error reported by ClientOnReconcileError.
const std::string& UltimoReconcile();

// The part every other data module shares: its own four queries bound to the connections, its
// TDataAux in FDataBase, and the standard PreparaModulo block ("<Modulo>.PreparaModulo:").
class TDataModuloBase : public TDataModule {
 public:
  // `formaErro`: the error line of the module's PreparaModulo block ("=Erro: " unless the module
  // writes "-Erro = ").
  explicit TDataModuloBase(std::string nomeModulo, FormaErro formaErro = FormaErro::Igual);
  ~TDataModuloBase() override;

  TSQLQuery QryDadosDB{"QryDadosDB"};
  TSQLQuery QryXmlDB{"QryXmlDB"};
  TFDQuery QryDados{"QryDados"};
  TFDQuery QryXml{"QryXml"};

  bool PreparaModulo(const TConexoes& FConexoes);
  TDataAux& DataBase() { return *FDataBase; }
  // The connections the module was prepared with (for the modules it creates in turn).
  const TConexoes& Conexoes() const { return FConexoesModulo; }
  bool Preparado() const { return FDataBase != nullptr; }
  const std::string& NomeModulo() const { return nomeModulo_; }

 protected:
  std::unique_ptr<TDataAux> FDataBase;

 private:
  TConexoes FConexoesModulo;
  std::string nomeModulo_;
  FormaErro formaErro_;
};

}  // namespace tolvik
