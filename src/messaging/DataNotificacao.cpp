/*
 * Records the notifications that an event on a business operation produces.
 * RegistraNotificacoesOperacao checks the event's date, reads the configuration rows for the
 * motive and opens one transaction. For each row, RegistraConfiguracao reads the recipient flags
 * and the template id, then runs the checks in kVerificacoes. Each check that matches writes a
 * notice through TDataSistema, or WhatsApp messages through TDataClientWhatsapp, followed by a
 * NOTIFICACAO row and its link rows, all in that transaction. Templates come from
 * CONFIG_NOTIFICACAO_MENSAGEM and are filled from one row of the view that kFonteDados gives for
 * the motive. Every method here needs the module prepared first, or it throws "Módulo não
 * preparado".
 */
#include "messaging/DataNotificacao.h"

#include <chrono>
#include <stdexcept>

#include "data/Sql.h"
#include "host/Log.h"
#include "host/Texto.h"
#include "messaging/DataClientWhatsapp.h"
#include "messaging/DataSistema.h"

namespace tolvik {
namespace {

// Log options shared by ParametroInteger, AssuntoFromMotivo and MensagemFromMotivo, which run
// several times for each configuration row of an event.
constexpr LogBlock::Opcoes kSemBloco{.erro = FormaErro::Igual, .fecha = false, .soErros = true};

// Trims spaces, tabs, CR and LF from both ends; an empty or all-blank string gives "". Example: "
// 99 \n" gives "99".
std::string Apara(const std::string& s) {
  const auto i = s.find_first_not_of(" \t\r\n");
  if (i == std::string::npos) return "";
  // The length is last minus first plus one. For " ab ", first is 1 and last is 2, so substr(1, 2)
  // gives "ab".
  return s.substr(i, s.find_last_not_of(" \t\r\n") - i + 1);
}

// Data row source of each motive, by ordinal; nullptr: none.
constexpr const char* kFonteDados[] = {
    nullptr,                           // motnotNenhum
    nullptr,                           // motnotOutros
    "VIEW_GRID_ESTOQUE_OPERACOES",     // motnotOperacaoCriacao
    "VIEW_GRID_ESTOQUE_OPERACOES",     // motnotOperacaoEdicao
    nullptr,                           // motnotOperacaoCancelamento
    "VIEW_GRID_ESTOQUE_OPERACOES",     // motnotOperacaoExclusao
    "OPERACAO_EXECUCAO",               // motnotOperacaoVisualizada
    "OPERACAO_EXECUCAO",               // motnotOperacaoImpressao
    "OPERACAO_EXECUCAO",               // motnotOperacaoEnvioEmail
    "OPERACAO_EXECUCAO",               // motnotOperacaoEnvioWhatsapp
    "VIEW_GRID_VENDA_PEDIDOS",         // motnotVndPedidoFinalizado
    "OPERACAO_EXECUCAO",               // motnotSrvOrdemImpressao
    "VIEW_GRID_SERVICO_ORDENS",        // motnotSrvOrdemAbertura
    "VIEW_GRID_SERVICO_ORDENS",        // motnotSrvOrdemEncerramento
    "VIEW_GRID_SERVICO_ORDENS",        // motnotSrvOrdemEntrega
    "VIEW_GRID_VENDA_CONSIGNADOS",     // motnotVndCondicionalAbertura
    "VIEW_GRID_ESTOQUE_OPERACOES",     // motnotVndCondicionalDevolucao
    "VIEW_GRID_ESTOQUE_OPERACOES",     // motnotVndCondicionalConfirmacao
    "VIEW_GRID_SERVICO_ORDENS_OTICA",  // motnotSrvOrdOticaAbertura
    "VIEW_GRID_SERVICO_ORDENS_OTICA",  // motnotSrvOrdOticaEncerramento
    "VIEW_GRID_SERVICO_ORDENS_OTICA",  // motnotSrvOrdOticaEntrega
};
// Keeps one entry per motive, so kFonteDados[ordinal] stays in step with the enumeration. A motive
// added without a row here stops the build.
static_assert(std::size(kFonteDados) == std::size(kMotivosNotificacao));

// The order matters: a Destino's ordinal indexes Evento::flags and kFlags ("EMPRESA", "PESSOA",
// "USUARIO", "VENDEDOR") in RegistraConfiguracao, so reordering it would read another recipient's
// flag.
enum class Destino { Empresa, Pessoa, Usuario, Vendedor };

// One recipient check: a label for the log, the configuration TIPO it applies to, and the
// recipient whose flag must be 1.
struct Verificacao {
  const char* nome;
  TTipoNotificacao tipo;
  Destino destino;
};

// The recipient checks, in their order.
constexpr Verificacao kVerificacoes[] = {
    {"Aviso para Empresa", tipnotAviso, Destino::Empresa},
    {"Aviso para Usuário", tipnotAviso, Destino::Usuario},
    {"Aviso para Vendedor", tipnotAviso, Destino::Vendedor},
    {"Whatsapp para Empresa", tipnotWhatsapp, Destino::Empresa},
    {"Whatsapp para Pessoa", tipnotWhatsapp, Destino::Pessoa},
    {"Whatsapp para Usuário", tipnotWhatsapp, Destino::Usuario},
    {"Whatsapp para Vendedor", tipnotWhatsapp, Destino::Vendedor},
};

// Advances the generator by one and returns the new value from the first column of the first row.
// at() throws std::out_of_range if no row comes back.
std::int64_t ValorGerador(fb::Atachamento& att, fb::Transacao& tr, const char* gerador) {
  const fb::Resultado r = att.Executa(tr, std::string("SELECT GEN_ID(") + gerador + ", 1) FROM RDB$DATABASE");
  return r.linhas.at(0).at(0).AsInteger(0);
}

// Runs `corpo` in FTransacao, or in a transaction of its own committed when `corpo` is true.
template <class F>
bool NaTransacao(fb::Atachamento& att, fb::Transacao* FTransacao, F&& corpo) {
  // With the caller's transaction, the body runs there and nothing is committed here; the caller
  // decides whether to commit.
  if (FTransacao) return corpo(*FTransacao);
  // Own transaction: if the body returns false or throws, tr is left without a commit and rolls
  // back.
  fb::Transacao tr(att);
  if (!corpo(tr)) return false;
  tr.Commit();
  return true;
}

}  // namespace

std::string TipoNotificacaoToStr(TTipoNotificacao FTipoNotificacao) {
  const auto nome = NomeDe(FTipoNotificacao);
  return nome.empty() ? std::to_string(static_cast<int>(FTipoNotificacao)) : std::string(nome);
}

std::string MotivoNotificacaoToStr(TMotivoNotificacao FMotivoNotificacao) {
  const auto nome = NomeDe(FMotivoNotificacao);
  return nome.empty() ? std::to_string(static_cast<int>(FMotivoNotificacao)) : std::string(nome);
}

TTipoMotivo TipoMotFromMotivo(TMotivoNotificacao FMotivoNotificacao) {
  const int o = static_cast<int>(FMotivoNotificacao);
  // The bounds are fixed: ordinals 2 (motnotOperacaoCriacao) to 20 (motnotSrvOrdOticaEntrega). A
  // motive added after 20 maps to tipmotOutros unless this bound moves.
  return (o >= 2 && o <= 20) ? tipmotOperacao : tipmotOutros;
}

// What RegistraNotificacoesOperacao keeps for the event and the recipient being handled.
struct TDataNotificacao::Evento {
  TMotivoNotificacao motivo = motnotNenhum;
  std::int32_t idOperacao = 0;
  TDateTime dataHora{};
  // Points at the transaction on RegistraNotificacoesOperacao's stack; it is valid only during
  // that call.
  fb::Transacao* tr = nullptr;
  std::int32_t idConfig = 0;
  TTipoNotificacao tipo = tipnotNenhum;
  // The four recipient parameters of the current configuration row. A check runs only when its
  // value is exactly 1.
  std::int32_t flags[4] = {0, 0, 0, 0};  // by Destino
  // Template chosen by the row's parameter; 0 means the motive's first template.
  std::int32_t idConfigMsg = 0;
  // LimparVar
  std::int32_t idPessoa = 0;
  std::string assunto, mensagem, fone;
  TPesFones fones;
  std::int64_t idAviso = 0;
  std::int64_t idNotificacao = 0;
  // Runs before each check, so a previous recipient's ids and texts never reach the next one. The
  // motive, operation, transaction, config and flags stay the same across checks.
  void LimparVar() {
    idPessoa = 0;
    assunto.clear();
    mensagem.clear();
    fone.clear();
    fones.clear();
    idAviso = 0;
    idNotificacao = 0;
  }
};

// Registers each query and record set pair and makes the query the record set's Provider, so
// Consulta on a Cds* record set is filled by its Qry*.
TDataNotificacao::TDataNotificacao() : TDataModuloBase("DataNotificacao") {
  for (auto [q, c] : {std::pair<TFDQuery*, TClientDataSet*>{&QryNotificacao, &CdsNotificacao},
                      {&QryNotifRegistro, &CdsNotifRegistro},
                      {&QryNotifAviso, &CdsNotifAviso},
                      {&QryNotifEmail, &CdsNotifEmail},
                      {&QryNotifWhatsapp, &CdsNotifWhatsapp},
                      {&QryConfig, &CdsConfig},
                      {&QryConfigParametro, &CdsConfigParametro},
                      {&QryConfigMensagem, &CdsConfigMensagem},
                      {&QryDadosMensagem, &CdsDadosMensagem}}) {
    Registra(*q);
    Registra(*c);
    c->Provider = q;
  }
}

fb::Atachamento& TDataNotificacao::Atachamento() {
  // Callers reach this inside log.guard, so an unprepared module surfaces there and not as a null
  // dereference.
  if (!FDataBase || !Conexoes().Dados) throw std::runtime_error("Módulo não preparado");
  return Conexoes().Dados->Atachamento();
}

// Reads VINTEGER from the row that matches the configuration and the parameter name (quoted with
// QuotedStr). A failed query or no row gives FDefault, which is also log.guard's fallback.
std::int32_t TDataNotificacao::ParametroInteger(std::int32_t FIdConfig, const std::string& FParametro,
                                                std::int32_t FDefault) {
  LogBlock log("ParametroInteger", kSemBloco);
  return log.guard(
      [&] {
        if (!FDataBase) throw std::runtime_error("Módulo não preparado");
        if (!Consulta(CdsConfigParametro, QryConfigParametro,
                      "SELECT * FROM CONFIG_NOTIFICACAO_PARAMETRO WHERE (ID_CONFIGNOTIF = " + SqlInt(FIdConfig) +
                          ") AND (PARAMETRO = " + QuotedStr(FParametro) + "); ") ||
            CdsConfigParametro.IsEmpty())
          return FDefault;
        return static_cast<std::int32_t>(CdsConfigParametro.Valor("VINTEGER").AsInteger(0));
      },
      FDefault);
}

// Gives "" when there is no template. An empty subject does not stop the event:
// RegistraConfiguracao still writes the notice with it.
std::string TDataNotificacao::AssuntoFromMotivo(TMotivoNotificacao FMotivo, TTipoNotificacao FTipo) {
  LogBlock log("AssuntoFromMotivo", kSemBloco);
  return log.guard([&] {
    if (!FDataBase) throw std::runtime_error("Módulo não preparado");
    if (!Consulta(CdsConfigMensagem, QryConfigMensagem,
                  "SELECT * FROM CONFIG_NOTIFICACAO_MENSAGEM WHERE MOTIVO = " + SqlInt(FMotivo) +
                      " AND TIPO = " + SqlInt(FTipo) + " ORDER BY ID_CONFIGNOTMSG; ") ||
        CdsConfigMensagem.IsEmpty())
      return std::string();
    CdsConfigMensagem.First();
    return CdsConfigMensagem.AsString("ASSUNTO");
  });
}

std::string TDataNotificacao::MensagemFromMotivo(TMotivoNotificacao FMotivo, TTipoNotificacao FTipo,
                                                 std::int32_t FIdConfigMsg) {
  LogBlock log("MensagemFromMotivo", kSemBloco);
  return log.guard([&] {
    if (!FDataBase) throw std::runtime_error("Módulo não preparado");
    const std::string porMotivo = "SELECT * FROM CONFIG_NOTIFICACAO_MENSAGEM WHERE MOTIVO = " + SqlInt(FMotivo) +
                                  " AND TIPO = " + SqlInt(FTipo) + " ORDER BY ID_CONFIGNOTMSG; ";
    bool lido;
    // Choosing the template: 0 reads the motive's first template. A given id is queried by id
    // alone, so a row of another motive or kind is still used. An id with no row falls back to the
    // motive's first template.
    if (FIdConfigMsg < 1) {
      lido = Consulta(CdsConfigMensagem, QryConfigMensagem, porMotivo);
    } else {
      lido = Consulta(CdsConfigMensagem, QryConfigMensagem,
                      "SELECT * FROM CONFIG_NOTIFICACAO_MENSAGEM WHERE ID_CONFIGNOTMSG = " + SqlInt(FIdConfigMsg) +
                          "; ");
      // The fallback runs only when the id query worked but came back empty. If the query itself
      // failed, lido stays false and "" is returned.
      if (lido && CdsConfigMensagem.IsEmpty()) lido = Consulta(CdsConfigMensagem, QryConfigMensagem, porMotivo);
    }
    if (!lido || CdsConfigMensagem.IsEmpty()) return std::string();
    CdsConfigMensagem.First();
    return CdsConfigMensagem.AsString("MENSAGEM");
  });
}

std::string TDataNotificacao::MensagemFromMotivoOperacao(TMotivoNotificacao FMotivo, TTipoNotificacao FTipo,
                                                         std::int32_t FIdConfigMsg, std::int32_t FIdOperacao) {
  // Builds the text: the template first, then at most one data row of the operation, taken from
  // the source for the motive.
  const std::string modelo = MensagemFromMotivo(FMotivo, FTipo, FIdConfigMsg);
  const int o = static_cast<int>(FMotivo);
  // A row left by an earlier event never fills this one's template.
  CdsDadosMensagem.Close();
  // Ordinals above 20 lie past kFonteDados, so they never index it.
  if (o > 20) {
    Consulta(CdsDadosMensagem, QryDadosMensagem, "SELECT ID_PESSOA FROM PESSOAS WHERE ID_PESSOA IS NULL;");
  } else if (o >= 0 && kFonteDados[o]) {
    Consulta(CdsDadosMensagem, QryDadosMensagem,
             std::string("SELECT * FROM ") + kFonteDados[o] + " WHERE ID_OPERACAO = " + SqlInt(FIdOperacao) + ";");
  }
  // The template is filled from the first row only when that row came from this call; the Close
  // above keeps a result from an earlier call out.
  if (CdsDadosMensagem.Active() && !CdsDadosMensagem.IsEmpty()) {
    CdsDadosMensagem.First();
    return FDataBase->MensagemComDados(modelo, CdsDadosMensagem);
  }
  return modelo;
}

bool TDataNotificacao::RegistraNotificacoesOperacao(TMotivoNotificacao FMotivo, std::int32_t FIdOperacao,
                                                    TDateTime FDataHora) {
  LogBlock log("RegistraNotificacoesOperacao");
  return log.guard([&] {
    log.linha("-FMotivo = " + MotivoNotificacaoToStr(FMotivo));
    log.linha("-FIdOperacao = " + std::to_string(FIdOperacao));
    log.linha("-FDataHora = " + DataHoraLog(FDataHora));
    log.passo("Verifica", "Dados para notificação");
    // An id below 1 returns false and writes nothing.
    if (FIdOperacao < 1) return false;
    using namespace std::chrono;
    // The distance is absolute, so future dates count too. Example: an event 25 hours ago gives
    // dias 1 and minutos 1500, so it is skipped. At 23 hours, dias is 0 and the event is
    // processed.
    const milliseconds distancia = abs(Agora() - FDataHora);
    const auto dias = duration_cast<days>(distancia).count();
    const auto minutos = duration_cast<minutes>(distancia).count();
    if (dias >= 1 && minutos > 10) {
      log.linha("-Data da notificação anterior ao dia atual;");
      // A skipped event counts as done (true), so the caller does not retry it.
      return true;
    }
    log.passo("Verifica", "Motivo configurado");
    if (!FDataBase) throw std::runtime_error("Módulo não preparado");
    // ORDER BY TIPO handles notice rows (tipnotAviso, 1) before WhatsApp rows (tipnotWhatsapp, 3).
    if (!Consulta(CdsConfig, QryConfig,
                  "SELECT * FROM CONFIG_NOTIFICACAO WHERE MOTIVO = " + SqlInt(FMotivo) +
                      " ORDER BY TIPO, ID_CONFIGNOTIF; ") ||
        CdsConfig.IsEmpty()) {
      log.linha("-Nenhuma notificação configurada;");
      return true;
    }
    log.passo("Executa", "Registro de notificações");
    // One transaction for everything the event writes; left without a commit it rolls back.
    fb::Transacao tr(Atachamento());
    Evento ev;
    ev.motivo = FMotivo;
    ev.idOperacao = FIdOperacao;
    ev.dataHora = FDataHora;
    ev.tr = &tr;
    // The helpers called in the loop use other record sets, so CdsConfig's cursor is not moved
    // under the loop.
    for (CdsConfig.First(); !CdsConfig.Eof(); CdsConfig.Next()) {
      ev.idConfig = static_cast<std::int32_t>(CdsConfig.AsInteger("ID_CONFIGNOTIF"));
      ev.tipo = static_cast<TTipoNotificacao>(CdsConfig.AsInteger("TIPO"));
      log.linha("-ID_CONFIGNOTIF = " + std::to_string(ev.idConfig) + ";");
      log.linha("-MOTIVO = " + MotivoNotificacaoToStr(static_cast<TMotivoNotificacao>(CdsConfig.AsInteger("MOTIVO"))) +
                ";");
      log.linha("-TIPO = " + TipoNotificacaoToStr(ev.tipo) + ";");
      // Returns before the commit, so rows written for earlier configuration rows are rolled back
      // too.
      if (!RegistraConfiguracao(log, ev)) {
        log.aviso("Registro de notificações desfeito");
        return false;
      }
    }
    // Commits only after every configuration row has succeeded.
    tr.Commit();
    log.linha("RegistraNotificacoesOperacao = OK;");
    return true;
  });
}

// One configuration row: its parameters and the seven recipient checks. False when something
// the event must write could not be written.
bool TDataNotificacao::RegistraConfiguracao(const LogBlock& log, Evento& ev) {
  static const char* const kFlags[] = {"EMPRESA", "PESSOA", "USUARIO", "VENDEDOR"};
  // A missing parameter reads as 0, so a recipient stays off unless its parameter is set to 1.
  for (int i = 0; i < 4; ++i) ev.flags[i] = ParametroInteger(ev.idConfig, kFlags[i], 0);
  ev.idConfigMsg = ParametroInteger(ev.idConfig, "ID_CONFIGNOTMSG", 0);
  for (int i = 0; i < 4; ++i) log.linha(std::string("-") + kFlags[i] + " = " + IntToSimNao(ev.flags[i]) + ";");
  log.linha("-ID_CONFIGNOTMSG = " + std::to_string(ev.idConfigMsg) + ";");

  TDataAux& db = *FDataBase;
  // Maps each Destino to the id that TDataAux gives for the operation. The final return 0 covers
  // values outside the four cases.
  const auto destinatario = [&](Destino d) {
    switch (d) {
      case Destino::Empresa: return db.IdEmpresaFromOperacao(ev.idOperacao);
      case Destino::Pessoa: return db.IdPessoaFromOperacao(ev.idOperacao);
      case Destino::Usuario: return db.IdUsuarioFromOperacao(ev.idOperacao);
      case Destino::Vendedor: return db.IdVendedorFromOperacao(ev.idOperacao);
    }
    return 0;
  };

  for (const Verificacao& v : kVerificacoes) {
    const std::string nome = v.nome;
    log.passo("Verifica", nome);
    // A row whose TIPO no check carries, such as tipnotEmail (2), matches nothing here and writes
    // nothing.
    if (ev.tipo != v.tipo || ev.flags[static_cast<int>(v.destino)] != 1) continue;
    log.passo("Prepara", nome);
    ev.LimparVar();
    ev.idPessoa = destinatario(v.destino);

    if (v.tipo == tipnotAviso) {
      ev.assunto = AssuntoFromMotivo(ev.motivo, tipnotAviso);
      ev.mensagem = MensagemFromMotivoOperacao(ev.motivo, tipnotAviso, ev.idConfigMsg, ev.idOperacao);
      log.passo("Executa", nome);
      log.linha("-FIdPessoa = " + std::to_string(ev.idPessoa));
      log.linha("-FAssunto = " + ev.assunto);
      log.linha("-FMensagem = " + ev.mensagem);
      // A fresh module for each notice, prepared with the same connections. If it cannot be
      // prepared, only this check is skipped and the event goes on.
      TDataSistema sistema;
      if (!sistema.PreparaModulo(Conexoes())) {
        log.aviso("Módulo DataSistema não preparado: " + nome + " ignorado");
        continue;
      }
      // The notice, its NOTIFICACAO row, the link to the operation and the link to the notice are
      // all written in the event's transaction. ev.idAviso and ev.idNotificacao carry the new ids
      // between the calls.
      if (sistema.RegistraAviso(ev.idAviso, ev.idPessoa, ev.assunto, ev.mensagem, ev.dataHora, ev.tr)) {
        if (!RegistraNotificacao(ev.idNotificacao, ev.motivo, tipnotAviso, ev.dataHora, ev.tr) ||
            !RegistraNotificacaoRegistro(ev.idNotificacao, ev.idOperacao, "ID_OPERACAO", ev.tr) ||
            !RegistraNotificacaoAviso(ev.idNotificacao, ev.idAviso, ev.tr))
          return false;
      } else if (ev.idPessoa >= 1) {
        return false;  // a notice that should have been written
      }
      log.linha("-" + nome + " = OK;");
      continue;
    }

    // WhatsApp: one message and one notification per phone of the recipient. The phones are read
    // from the phone table with the module's default country and area codes, so company phones
    // come complete too.
    const TFoneTipoOptions filtro{fontipWhatsapp};
    ev.fones = v.destino == Destino::Pessoa ? db.FonesFromOperacaoPessoa(ev.idOperacao, filtro)
                                            : db.FonesFromPessoa(ev.idPessoa, filtro);
    ev.mensagem = MensagemFromMotivoOperacao(ev.motivo, tipnotWhatsapp, ev.idConfigMsg, ev.idOperacao);
    // One pass per phone. A blank phone, or a message that is blank after trimming, is skipped
    // without logging the send.
    for (size_t i = 0; i < ev.fones.size(); ++i) {
      ev.fone = ev.fones[i].Numero;
      log.linha("-FFone[" + std::to_string(i) + "] = " + ev.fone + ";");
      if (Apara(ev.fone).empty() || Apara(ev.mensagem).empty()) continue;
      log.passo("Executa", nome);
      log.linha("-FIdPessoa = " + std::to_string(ev.idPessoa));
      log.linha("-FMensagem = " + ev.mensagem);
      log.linha("-FPara = " + ev.fone);
      // A separate client module for each phone. If it cannot be prepared, that phone is skipped
      // without failing the event.
      TDataClientWhatsapp whatsapp;
      if (!whatsapp.PreparaModulo(Conexoes())) {
        log.aviso("Módulo DataClientWhatsapp não preparado: " + nome + " ignorado");
        continue;
      }
      if (whatsapp.WhatsappRegistraMensagem(ev.mensagem, ev.fone, *ev.tr)) {
        // RegistraNotificacao takes each phone's id from the generator; the value passed in is
        // only logged, so it is reset to show 0.
        ev.idNotificacao = 0;
        if (!RegistraNotificacao(ev.idNotificacao, ev.motivo, tipnotWhatsapp, ev.dataHora, ev.tr) ||
            !RegistraNotificacaoRegistro(ev.idNotificacao, ev.idOperacao, "ID_OPERACAO", ev.tr) ||
            !RegistraNotificacaoWhatsapp(ev.idNotificacao, whatsapp.WhatsappMesgId(), ev.tr))
          return false;
      } else if (whatsapp.ErroGravacao()) {
        return false;
      }
      log.linha("-" + nome + " = OK;");
    }
  }
  return true;
}

// Takes a new id from GEN_ID_NOTIFICACAO and inserts the row. DATAHORA is stored from Agora();
// FDataHora only appears in the log. FIdNotificacao changes only after the insert succeeds.
bool TDataNotificacao::RegistraNotificacao(std::int64_t& FIdNotificacao, TMotivoNotificacao FMotivo,
                                           TTipoNotificacao FTipo, TDateTime FDataHora, fb::Transacao* FTransacao) {
  LogBlock log("RegistraNotificacao");
  return log.guard([&] {
    log.linha("-FIdNotificacao = " + std::to_string(FIdNotificacao));
    log.linha("-FMotivo = " + MotivoNotificacaoToStr(FMotivo));
    log.linha("-FTipo = " + TipoNotificacaoToStr(FTipo));
    log.linha("-FDataHora = " + DataHoraLog(FDataHora));
    fb::Atachamento& att = Atachamento();
    return NaTransacao(att, FTransacao, [&](fb::Transacao& tr) {
      const std::int64_t id = ValorGerador(att, tr, "GEN_ID_NOTIFICACAO");
      att.Executa(tr,
                  "INSERT INTO NOTIFICACAO (ID_NOTIFICACAO, MOTIVO, TIPO, DATAHORA) "
                  "VALUES (:ID_NOTIFICACAO, :MOTIVO, :TIPO, :DATAHORA)",
                  {{"ID_NOTIFICACAO", TVariant(id)},
                   {"MOTIVO", TVariant(static_cast<int>(FMotivo))},
                   {"TIPO", TVariant(static_cast<int>(FTipo))},
                   {"DATAHORA", TVariant(Agora())}});
      FIdNotificacao = id;
      log.linha("RegistraNotificacao = OK");
      return true;
    });
  });
}

bool TDataNotificacao::RegistraNotificacaoRegistro(std::int64_t FIdNotificacao, std::int32_t FIdentificador,
                                                   const std::string& FRegistro, fb::Transacao* FTransacao) {
  LogBlock log("RegistraNotificacaoRegistro");
  return log.guard([&] {
    log.linha("-FIdNotificacao = " + std::to_string(FIdNotificacao));
    log.linha("-FIdentificador = " + std::to_string(FIdentificador));
    log.linha("-FRegistro = " + FRegistro);
    fb::Atachamento& att = Atachamento();
    return NaTransacao(att, FTransacao, [&](fb::Transacao& tr) {
      // MATCHING on all three columns: writing the same notification, identifier and table name
      // twice leaves one row.
      att.Executa(tr,
                  "UPDATE OR INSERT INTO NOTIFICACAO_REGISTRO (ID_NOTIFICACAO, IDENTIFICADOR, REGISTRO) "
                  "VALUES (:ID_NOTIFICACAO, :IDENTIFICADOR, :REGISTRO) "
                  "MATCHING (ID_NOTIFICACAO, IDENTIFICADOR, REGISTRO)",
                  {{"ID_NOTIFICACAO", TVariant(FIdNotificacao)},
                   {"IDENTIFICADOR", TVariant(FIdentificador)},
                   {"REGISTRO", TVariant(FRegistro)}});
      log.linha("RegistraNotificacaoRegistro = OK");
      return true;
    });
  });
}

// Shared by the three link writers: operacao names the log block, argumento labels FId in the log,
// and tabela and coluna name the link table and its key.
bool TDataNotificacao::RegistraVinculo(const char* operacao, const char* argumento, const char* tabela,
                                       const char* coluna, std::int64_t FIdNotificacao, std::int64_t FId,
                                       fb::Transacao* FTransacao) {
  LogBlock log(operacao);
  return log.guard([&] {
    log.linha("-FIdNotificacao = " + std::to_string(FIdNotificacao));
    log.linha(std::string("-") + argumento + " = " + std::to_string(FId));
    fb::Atachamento& att = Atachamento();
    return NaTransacao(att, FTransacao, [&](fb::Transacao& tr) {
      // Table and column names come from the fixed calls below, never from outside.
      att.Executa(tr,
                  std::string("UPDATE OR INSERT INTO ") + tabela + " (ID_NOTIFICACAO, " + coluna +
                      ") VALUES (:ID_NOTIFICACAO, :ID) MATCHING (ID_NOTIFICACAO, " + coluna + ")",
                  {{"ID_NOTIFICACAO", TVariant(FIdNotificacao)}, {"ID", TVariant(FId)}});
      log.linha(std::string(operacao) + " = OK");
      return true;
    });
  });
}

// Links a notification to the notice whose id RegistraAviso returned.
bool TDataNotificacao::RegistraNotificacaoAviso(std::int64_t FIdNotificacao, std::int64_t FIdAviso,
                                                fb::Transacao* FTransacao) {
  return RegistraVinculo("RegistraNotificacaoAviso", "FIdAviso", "NOTIFICACAO_AVISO", "ID_AVISO", FIdNotificacao,
                         FIdAviso, FTransacao);
}

bool TDataNotificacao::RegistraNotificacaoEmail(std::int64_t FIdNotificacao, std::int32_t FIdEmail,
                                                fb::Transacao* FTransacao) {
  return RegistraVinculo("RegistraNotificacaoEmail", "FIdEmail", "NOTIFICACAO_EMAIL", "ID_EMAIL", FIdNotificacao,
                         FIdEmail, FTransacao);
}

// Links a notification to the WhatsApp message id; the 32-bit id is widened to the 64-bit FId of
// RegistraVinculo.
bool TDataNotificacao::RegistraNotificacaoWhatsapp(std::int64_t FIdNotificacao, std::int32_t FIdWhatsappMsg,
                                                   fb::Transacao* FTransacao) {
  return RegistraVinculo("RegistraNotificacaoWhatsapp", "FIdWhatsappMsg", "NOTIFICACAO_WHATSAPP", "ID_WHATSAPPMSG",
                         FIdNotificacao, FIdWhatsappMsg, FTransacao);
}

}  // namespace tolvik
