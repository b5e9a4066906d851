/*
 * Builds the table the command line is dispatched from and the help text printed from it, plus the
 * adapters that give the DANFE command access to the installation's databases. Each row of kOpcoes
 * holds the option, its arguments, its help group, its function and whether it runs as the
 * folder's owner. Opcao finds a row by name, and TextoAjuda prints the rows group by group.
 * AssumeDonoDaPasta is the switch to the folder's owner used by the rows marked ComoDono.
 */
#include "service/Opcoes.h"


#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "data/ConexoesComando.h"
#include "fiscal/Danfe.h"
#include "fiscal/DataOperacao.h"
#include "host/Log.h"
#include "host/Pastas.h"
#include "messaging/DataEmail.h"
#include "platform/Executavel.h"
#include "platform/Usuarios.h"
#include "reports/ComandoRelatorio.h"
#include "service/TarefasServico.h"

namespace tolvik {
namespace {

// A missing address is passed on as an empty string.
int EmailTeste(const std::vector<std::string>& args) { return ComandoEmailTeste(args.empty() ? "" : args[0]); }
// The archived XML of a key, read from the installation's XML database through the fiscal module.
std::string BuscaXmlArquivado(const std::string& FChave, std::string& erro) {
  namespace fs = std::filesystem;
  // pasta is declared outside the try so the catch path can still remove the folder.
  std::string pasta;
  try {
    TConexoesComando conexoes;
    conexoes.Abre();
    TDataOperacao op;
    // The connections and the fiscal module are opened for this one call; a failed preparation
    // returns an empty XML with erro set.
    if (!op.PreparaModulo(conexoes.Conexoes())) {
      erro = "módulo fiscal não preparado (veja o log)";
      return {};
    }
    // A folder of this run only (mode 0700), removed at the end.
    fs::create_directories(PastaExec() + "Temp");
    std::string modelo = PastaExec() + "Temp/danfe-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, which is why the template is a writable std::string,
    // and it creates the folder with mode 0700.
    if (!mkdtemp(modelo.data())) throw std::runtime_error(std::string("pasta temporária: ") + std::strerror(errno));
    pasta = modelo;
    const std::string arquivo = op.ChaveToArquivoXML(FChave, pasta + "/" + FChave + "-nfe.xml");
    std::string xml;
    // An empty path from ChaveToArquivoXML leaves xml empty and erro untouched.
    if (!arquivo.empty()) {
      std::ifstream in(arquivo, std::ios::binary);
      xml.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ec;
    // The folder is removed before returning on both the success and the exception paths; errors
    // from the removal are ignored through ec.
    fs::remove_all(pasta, ec);
    return xml;
  } catch (const std::exception& e) {
    erro = e.what();
  }
  std::error_code ec;
  if (!pasta.empty()) fs::remove_all(pasta, ec);
  return {};
}

// The printing settings of the installation, read by the fiscal module as the service reads them.
bool ConfiguracaoInstalada(bool FNFCe, TConfiguracaoDANFe& FConfig) {
  try {
    TConexoesComando conexoes;
    conexoes.Abre();
    TDataOperacao op;
    if (!op.PreparaModulo(conexoes.Conexoes())) return false;
    // FNFCe selects the DANFCe settings instead of the DANFe ones, and either failure returns
    // false without touching FConfig.
    if (!(FNFCe ? op.ConfiguraDANFCe() : op.ConfiguraDANFe())) return false;
    FConfig = op.DANFe;
    return true;
  } catch (const std::exception& e) {
    AdicionaLog("=Configuração do DANFE não lida: " + std::string(e.what()) + ";");
    return false;
  }
}

int Danfe(const std::vector<std::string>& args) {
  // The XML lookup is registered before the command runs so that an input given as a key can be
  // resolved; missing arguments become empty strings.
  RegistraBuscaXmlChave(BuscaXmlArquivado);
  return ComandoDanfe(args.size() > 0 ? args[0] : "", args.size() > 1 ? args[1] : "", ConfiguracaoInstalada);
}
int Relatorio(const std::vector<std::string>& args) { return ComandoRelatorio(args); }

// Rows with a null function (--foreground, --once, --version, --help) are handled by main; the
// last field marks the commands that run as the folder's owner when started as root.
constexpr TOpcao kOpcoes[] = {
    {"--foreground", "", TGrupoOpcao::Servico, "executa no terminal até Ctrl-C", nullptr, true},
    {"--once", "", TGrupoOpcao::Servico, "inicia, executa um ciclo (verificação e execução) e termina", nullptr, true},
    {"--install", "", TGrupoOpcao::Servico, "grava e habilita a unidade systemd TolvikArquivo (não a inicia)",
     ComandoInstala, false},
    {"--uninstall", "", TGrupoOpcao::Servico, "para, desabilita e remove a unidade systemd", ComandoDesinstala, false},
    {"--stop", "", TGrupoOpcao::Servico, "pede à instância desta pasta que pare", ComandoParar, false},
    {"--pause", "", TGrupoOpcao::Servico, "pede à instância desta pasta que pause", ComandoPausar, false},
    {"--continue", "", TGrupoOpcao::Servico, "pede à instância desta pasta que continue", ComandoContinuar, false},
    {"--status", "[--tsv]", TGrupoOpcao::Operador,
     "tarefas de hoje, última execução de cada comando, fim do log (--tsv: por tabulação)",
     ComandoStatus, true},
    {"--check-config", "", TGrupoOpcao::Operador, "confere o Config.ini com a tabela de configurações",
     ComandoVerificaConfig, false},
    {"--log", "[-f]", TGrupoOpcao::Operador, "mostra o log de hoje em UTF-8; -f: continua acompanhando", ComandoLog,
     false},
    {"--test-mail", "ENDEREÇO", TGrupoOpcao::Operador, "envia um email de teste com a configuração da instalação",
     EmailTeste, true},
    {"--run", "ID", TGrupoOpcao::Operador, "executa o agendamento ID (de qualquer tipo de tarefa) pelo seu executor",
     ComandoExecutaAgendamento, true},
    {"--verify", "", TGrupoOpcao::Operador, "executa uma vez a verificação de todos os tipos de tarefa",
     ComandoVerificaTarefas, true},
    {"--danfe", "ENTRADA SAIDA.pdf", TGrupoOpcao::Operador,
     "imprime o DANFE de um XML de NF-e/NFC-e ou de uma chave do arquivo XML", Danfe, true},
    {"--report", "N ARQUIVO [--month MM/AAAA]", TGrupoOpcao::Operador,
     "gera o relatório N em ARQUIVO (.pdf ou .xlsx)", Relatorio, true},
    {"--unit", "", TGrupoOpcao::Diagnostico, "mostra a unidade systemd que --install gravaria", ComandoUnidade, false},
    {"--version", "", TGrupoOpcao::Diagnostico, "mostra a versão", nullptr, false},
    {"--help", "", TGrupoOpcao::Diagnostico, "mostra esta ajuda", nullptr, false},
};

}  // namespace

std::span<const TOpcao> Opcoes() { return kOpcoes; }

const TOpcao* Opcao(std::string_view nome) {
  // The match is an exact, case-sensitive comparison, so "--Status" is not found.
  for (const TOpcao& o : kOpcoes)
    if (o.Nome == nome) return &o;
  return nullptr;
}

std::string TextoAjuda() {
  std::string r = "Uso: TolvikSvcArquivo [opção]\n"
                  "Sem opção, executa como serviço (systemd, Type=notify).\n";
  const std::pair<TGrupoOpcao, const char*> grupos[] = {
      {TGrupoOpcao::Servico, "Serviço"}, {TGrupoOpcao::Operador, "Operação"}, {TGrupoOpcao::Diagnostico, "Diagnóstico"}};
  for (const auto& [grupo, titulo] : grupos) {
    r += "\n" + std::string(titulo) + ":\n";
    for (const TOpcao& o : kOpcoes) {
      if (o.Grupo != grupo) continue;
      std::string uso = "  " + std::string(o.Nome);
      if (!o.Argumentos.empty()) uso += " " + std::string(o.Argumentos);
      // Columns counted in characters (the arguments may hold accented letters).
      std::size_t largura = 0;
      // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) are counted, so "ENDEREÇO"
      // counts 8 although it takes 9 bytes.
      for (unsigned char c : uso) largura += (c & 0xC0) != 0x80;
      // The help text starts at column 26: shorter usages are padded to it, and longer ones break
      // the line and indent the help by 26 spaces.
      uso += largura < 26 ? std::string(26 - largura, ' ') : "\n" + std::string(26, ' ');
      r += uso + std::string(o.Ajuda) + "\n";
    }
  }
  r += "\nConsulte TolvikSvcArquivo(8).\n";
  return r;
}

bool AssumeDonoDaPasta(std::string& erro) {
  // Only root switches. An owner that cannot be read, or that is root itself, leaves the process
  // as it is and succeeds.
  if (!platform::ProcessoComoRoot()) return true;
  const std::string pasta = platform::PastaExecutavel();
  const auto dono = platform::DonoDe(pasta);
  if (!dono || dono->Uid == 0) return true;
  // An owner uid with no user name is refused, since the switch also takes that user's groups.
  if (dono->Nome.empty()) {
    erro = "o dono da pasta " + pasta + " (uid " + std::to_string(dono->Uid) + ") não é um usuário conhecido";
    return false;
  }
  return platform::AssumeUsuario(dono->Uid, erro);
}

}  // namespace tolvik
