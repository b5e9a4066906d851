#include "tasks/Tarefa.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "host/Log.h"

namespace tolvik {
namespace {

// One row per member: value, stored name, description. The ordinal of row i is i.
template <class E>
struct Membro {
  E valor;
  std::string_view nome;
  std::string_view descricao;
};

constexpr std::array<Membro<TTipoTarefa>, 22> kTiposTarefa{{
    {ttaNenhum, "ttaNenhum", "Nenhuma"},
    {ttaRegistro, "ttaRegistro", "Registro de dados"},
    {ttaDepApresentacaoCliente, "ttaDepApresentacaoCliente", ""},
    {ttaDepApresentacaoContador, "ttaDepApresentacaoContador", ""},
    {ttaArquivo, "ttaArquivo", "Arquivo(s) do sistema"},
    {ttaBackup, "ttaBackup", "Backup de segurança"},
    {ttaDepMovimentacaoEstoqueDia, "ttaDepMovimentacaoEstoqueDia", ""},
    {ttaDepResumoDiarioPedidosVenda, "ttaDepResumoDiarioPedidosVenda", ""},
    {ttaDepResumoDiarioQtdMinEstoque, "ttaDepResumoDiarioQtdMinEstoque", ""},
    {ttaDepPermissaoVerificada, "ttaDepPermissaoVerificada", ""},
    {ttaDepPermissaoConcedida, "ttaDepPermissaoConcedida", ""},
    {ttaDepOperacaoLimiteDesconto, "ttaDepOperacaoLimiteDesconto", ""},
    {ttaDepPedidoVendaLimiteDesconto, "ttaDepPedidoVendaLimiteDesconto", ""},
    {ttaFechamentoMensal, "ttaFechamentoMensal", "Fechamento mensal"},
    {ttaInventarioAnual, "ttaInventarioAnual", "Inventário anual"},
    {ttaApiTolvik, "ttaApiTolvik", ""},
    {ttaApiWhatsapp, "ttaApiWhatsapp", "Envio de mensagens Whatsapp"},
    {ttaNotificacao, "ttaNotificacao", "Envio e verificação de notificações do sistema"},
    {ttaDFe, "ttaDFe", "Distribuição de DFe"},
    {ttaDepLog, "ttaDepLog", ""},
    {ttaDepOne, "ttaDepOne", ""},
    {ttaEgg, "ttaEgg", ""},
}};

constexpr std::array<Membro<TTipoAgendamento>, 6> kTiposAgendamento{{
    {tagNenhum, "tagNenhum", ""},
    {tagUnico, "tagUnico", ""},
    {tagDiario, "tagDiario", ""},
    {tagSemanal, "tagSemanal", ""},
    {tagMensal, "tagMensal", ""},
    {tagAnual, "tagAnual", ""},
}};

constexpr std::array<Membro<TSituacao>, 4> kSituacoes{{
    {sitNenhum, "sitNenhum", ""},
    {sitEmDia, "sitEmDia", ""},
    {sitReagendada, "sitReagendada", ""},
    {sitEmAtraso, "sitEmAtraso", ""},
}};

constexpr std::array<Membro<TComando>, 46> kComandos{{
    {cmdNenhum, "cmdNenhum", ""},
    {cmdReservado1, "cmdReservado1", ""},
    {cmdDepApresentacaoClienteEnviarMensagem, "cmdDepApresentacaoClienteEnviarMensagem", ""},
    {cmdDepApresentacaoContadorEnviarMensagem, "cmdDepApresentacaoContadorEnviarMensagem", ""},
    {cmdBackupExecutar, "cmdBackupExecutar", ""},
    {cmdBackupEnviarAviso, "cmdBackupEnviarAviso", ""},
    {cmdBackupEnviarEmail, "cmdBackupEnviarEmail", ""},
    {cmdArquivoVerificar, "cmdArquivoVerificar", "Arquivo: Verificar"},
    {cmdArquivoBaixar, "cmdArquivoBaixar", "Arquivo: Baixar"},
    {cmdArquivoInstalar, "cmdArquivoInstalar", "Arquivo: Instalar"},
    {cmdArquivoEnviarAviso, "cmdArquivoEnviarAviso", "Arquivo: Enviar mensagem"},
    {cmdArquivoEnviarEmail, "cmdArquivoEnviarEmail", "Arquivo: Enviar email"},
    {cmdDepMovimentacaoEstoqueDiaEnviarMensagem, "cmdDepMovimentacaoEstoqueDiaEnviarMensagem", ""},
    {cmdDepResumoDiarioPedidosVendaEnviarAviso, "cmdDepResumoDiarioPedidosVendaEnviarAviso", ""},
    {cmdDepResumoDiarioPedidosVendaEnviarEmail, "cmdDepResumoDiarioPedidosVendaEnviarEmail", ""},
    {cmdDepResumoDiarioQtdMinEstoqueEnviarAviso, "cmdDepResumoDiarioQtdMinEstoqueEnviarAviso", ""},
    {cmdDepResumoDiarioQtdMinEstoqueEnviarEmail, "cmdDepResumoDiarioQtdMinEstoqueEnviarEmail", ""},
    {cmdDepPermissaoVerificadaEnviarAviso, "cmdDepPermissaoVerificadaEnviarAviso", ""},
    {cmdDepPermissaoVerificadaEnviarEmail, "cmdDepPermissaoVerificadaEnviarEmail", ""},
    {cmdDepPermissaoConcedidaEnviarAviso, "cmdDepPermissaoConcedidaEnviarAviso", ""},
    {cmdDepPermissaoConcedidaEnviarEmail, "cmdDepPermissaoConcedidaEnviarEmail", ""},
    {cmdDepOperacaoLimiteDescontoEnviarAviso, "cmdDepOperacaoLimiteDescontoEnviarAviso", ""},
    {cmdDepOperacaoLimiteDescontoEnviarEmail, "cmdDepOperacaoLimiteDescontoEnviarEmail", ""},
    {cmdDepPedidoVendaLimiteDescontoEnviarAviso, "cmdDepPedidoVendaLimiteDescontoEnviarAviso", ""},
    {cmdDepPedidoVendaLimiteDescontoEnviarEmail, "cmdDepPedidoVendaLimiteDescontoEnviarEmail", ""},
    {cmdFechamentoMensalExecutar, "cmdFechamentoMensalExecutar", ""},
    {cmdFechamentoMensalEnviarAviso, "cmdFechamentoMensalEnviarAviso", ""},
    {cmdFechamentoMensalEnviarEmail, "cmdFechamentoMensalEnviarEmail", ""},
    {cmdInventarioAnualExecutar, "cmdInventarioAnualExecutar", ""},
    {cmdInventarioAnualEnviarAviso, "cmdInventarioAnualEnviarAviso", ""},
    {cmdInventarioAnualEnviarEmail, "cmdInventarioAnualEnviarEmail", ""},
    {cmdReservado31, "cmdReservado31", ""},
    {cmdReservado32, "cmdReservado32", ""},
    {cmdApiTolvikEnviarComando, "cmdApiTolvikEnviarComando", ""},
    {cmdApiWhatsappEnviarMensagem, "cmdApiWhatsappEnviarMensagem", ""},
    {cmdNotificacaoEnviarNotificacao, "cmdNotificacaoEnviarNotificacao", ""},
    {cmdBackupEnviarNuvem, "cmdBackupEnviarNuvem", ""},
    {cmdBackupGerarCopia, "cmdBackupGerarCopia", ""},
    {cmdDFeDistribuicaoExecutar, "cmdDFeDistribuicaoExecutar", ""},
    {cmdBackupRestaurar, "cmdBackupRestaurar", ""},
    {cmdBackupRestaurarZip, "cmdBackupRestaurarZip", ""},
    {cmdArquivoLimparLog, "cmdArquivoLimparLog", ""},
    {cmdNotificacaoVerificacao, "cmdNotificacaoVerificacao", ""},
    {cmdApiWhatsappChecarNumero, "cmdApiWhatsappChecarNumero", ""},
    {cmdRegistroRegistrarNumero, "cmdRegistroRegistrarNumero", ""},
    {cmdEggLoveYou, "cmdEggLoveYou", ""},
}};

// Every row sits at the index of its ordinal; checked at compile time.
template <class E, std::size_t N>
constexpr bool OrdinaisEmOrdem(const std::array<Membro<E>, N>& tabela) {
  for (std::size_t i = 0; i < N; ++i)
    if (static_cast<std::size_t>(tabela[i].valor) != i) return false;
  return true;
}
static_assert(OrdinaisEmOrdem(kTiposTarefa));
static_assert(OrdinaisEmOrdem(kTiposAgendamento));
static_assert(OrdinaisEmOrdem(kSituacoes));
static_assert(OrdinaisEmOrdem(kComandos));
static_assert(kTiposTarefa.back().valor == ttaEgg && kComandos.back().valor == cmdEggLoveYou);

template <class E, std::size_t N>
const Membro<E>* Busca(const std::array<Membro<E>, N>& tabela, E valor) {
  auto i = static_cast<long long>(valor);
  if (i < 0 || i >= static_cast<long long>(N)) return nullptr;
  return &tabela[static_cast<std::size_t>(i)];
}

bool IguaisSemCaixa(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

template <class E, std::size_t N>
std::string Nome(const std::array<Membro<E>, N>& tabela, E valor) {
  const auto* m = Busca(tabela, valor);
  return m ? std::string(m->nome) : std::string();
}

template <class E, std::size_t N>
E PeloNome(const std::array<Membro<E>, N>& tabela, const std::string& texto, E invalido) {
  for (const auto& m : tabela)
    if (IguaisSemCaixa(m.nome, texto)) return m.valor;
  return invalido;
}

template <class E, std::size_t N>
std::string Descricao(const std::array<Membro<E>, N>& tabela, E valor) {
  const auto* m = Busca(tabela, valor);
  return m ? std::string(m->descricao) : std::string();
}

}  // namespace

std::string TipoTarefaToStr(TTipoTarefa FTipo) { return Nome(kTiposTarefa, FTipo); }
TTipoTarefa StrToTipoTarefa(const std::string& FTexto) {
  return PeloNome(kTiposTarefa, FTexto, TipoTarefaInvalido);
}
std::string TipoAgendamentoToStr(TTipoAgendamento FTipo) { return Nome(kTiposAgendamento, FTipo); }
TTipoAgendamento StrToTipoAgendamento(const std::string& FTexto) {
  return PeloNome(kTiposAgendamento, FTexto, TipoAgendamentoInvalido);
}
std::string ComandoToStr(TComando FComando) { return Nome(kComandos, FComando); }
TComando StrToComando(const std::string& FTexto) { return PeloNome(kComandos, FTexto, ComandoInvalido); }
std::string SituacaoToStr(TSituacao FSituacao) { return Nome(kSituacoes, FSituacao); }
TSituacao StrToSituacao(const std::string& FTexto) { return PeloNome(kSituacoes, FTexto, SituacaoInvalida); }

std::string DescricaoFromTipoTarefa(TTipoTarefa FTipo) { return Descricao(kTiposTarefa, FTipo); }
std::string DescricaoFromComando(TComando FComando) { return Descricao(kComandos, FComando); }

bool TipoTarefaValido(TTipoTarefa FTipo) { return Busca(kTiposTarefa, FTipo) != nullptr; }
bool TipoAgendamentoValido(TTipoAgendamento FTipo) { return Busca(kTiposAgendamento, FTipo) != nullptr; }
bool ComandoValido(TComando FComando) { return Busca(kComandos, FComando) != nullptr; }

void TAgendamento::AdicionaParametro(const TParametro& FParametro) { Parametros.push_back(FParametro); }

TParametro TAgendamento::ParametroPeloNome(const std::string& FNome) const {
  TParametro resultado;
  for (const auto& p : Parametros)
    if (p.Nome == FNome) resultado = p;
  return resultado;
}

TTarefa::TTarefa() {
  LogBlock log("TTarefa.Create", {.ok = FormaOk::SemTraco});
  log.guard([&] { log.ok(); });
}

TTarefa::~TTarefa() {
  LogBlock log("TTarefa.Destroy", {.ok = FormaOk::SemTraco});
  log.guard([&] {
    Agendamento.Parametros.clear();
    log.ok();
  });
}

}  // namespace tolvik
