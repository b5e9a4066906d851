/*
 * Registers WhatsApp messages in the database and later sends them through the gateway module,
 * reading each issuing company's channel, token and phone from WHATSAPP_CONFIG. Each registration
 * overload gets the sender phone of company 1, normalises both phones in PreparaFones, then writes
 * the rows in one of two ways: RegistraMensagem runs a single EXECUTE BLOCK, and RegistraTexto
 * writes inside the caller's transaction. The dispatch path runs from
 * ComandoEnviaMensagensPendentes to ComandoEnviaMensagem, which reads the rows and calls
 * EnviaTexto or EnviaArquivo, then sets ENVIADO to 1. Most lookups share FDataBase->qryAux, so
 * each query replaces the previous result, and the gateway is created on first use. File sends
 * accept only paths below the configured folders, skip the program's own files, and are
 * Base64-encoded under a size limit.
 */
#include "messaging/DataClientWhatsapp.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "data/ServicoFirebird.h"
#include "data/Sql.h"
#include "host/Codecs.h"
#include "host/TextoBasico.h"
#include "host/Configuracao.h"
#include "platform/Arquivos.h"
#include "host/Execucao.h"
#include "host/Ini.h"
#include "host/Log.h"
#include "host/Pastas.h"
#include "host/Texto.h"
#include "messaging/DataClientWhatsappGW.h"
#include "messaging/DataOne.h"
#include "web/RequisicaoHTTP.h"

namespace tolvik {
namespace {

constexpr std::int64_t kLimitePadraoMB = 16;

// [WHATSAPP] LimiteArquivoMB in bytes (default 16 MB; a value that is not a positive number of
// megabytes up to 1024 gives the default).
std::int64_t LimiteArquivo() {
  // With 1024, the largest value accepted, the result is 1,073,741,824 bytes. The range check
  // keeps the multiplication far from int64 overflow; 0, negative values or 2000 all give
  // 16,777,216.
  std::int64_t mb = InteiroConfig(chWhatsappLimiteArquivoMB);
  if (mb <= 0 || mb > 1024) mb = kLimitePadraoMB;
  return mb * 1024 * 1024;
}

// This is the body statement shared by both EXECUTE BLOCK variants, and :ID and the other names
// refer to the block's input parameters. ENVIADO starts at 0 so the pending scan finds the row.
// ID_EMITENTE is fixed at 1. The trailing newline lets the next INSERT be appended directly.
const char* const kSqlMensagem =
    "INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, ID_EMITENTE, DATAHORA, DE, PARA, TIPO, ENVIADO) "
    "VALUES (:ID, 1, :DATAHORA, :DE, :PARA, :TIPO, 0);\n";

}  // namespace

std::vector<std::string> PastasArquivosWhatsapp() {
  std::vector<std::string> pastas;
  const std::string lista = ParametroConfig(chWhatsappPastasArquivos);
  size_t inicio = 0;
  // The bound is <= rather than < so the segment after the last ';' is also visited; find returns
  // npos there and min clamps it to the size. For "/a; ;/b" the segments are "/a", " " and "/b",
  // and the blank one is dropped.
  while (inicio <= lista.size()) {
    const size_t fim = std::min(lista.find(';', inicio), lista.size());
    std::string pasta = Apara(lista.substr(inicio, fim - inicio));
    if (!pasta.empty()) pastas.push_back(std::move(pasta));
    inicio = fim + 1;
  }
  // The documents folder is used only when the whole key is blank. A value such as ";;" is not
  // blank but yields no folder, so no file can be sent.
  if (pastas.empty() && Apara(lista).empty()) pastas.push_back(PastaUsuarioDocumentos());
  return pastas;
}

platform::DescritorArquivo AbreArquivoWhatsapp(const std::string& FCaminho,
                                               const std::vector<platform::IdentidadeArquivo>& FReservados,
                                               std::uint64_t& FTamanho, std::string& FMotivo) {
  namespace fs = std::filesystem;
  const fs::path caminho(FCaminho);
  bool sobe = false;
  // Any ".." component is refused before the folder match because that match compares text:
  // "/docs/../etc/x" starts with "/docs/" but leaves the folder.
  for (const auto& parte : caminho) sobe = sobe || parte == "..";
  if (FCaminho.empty() || !caminho.is_absolute() || sobe) {
    FMotivo = "Arquivo fora das pastas permitidas para envio: " + FCaminho;
    return {};
  }
  for (const std::string& pasta : PastasArquivosWhatsapp()) {
    // Relative folders are skipped. A folder that does not exist makes canonical fail, and that
    // folder is skipped too.
    if (!fs::path(pasta).is_absolute()) continue;
    std::error_code ec;
    const fs::path real = fs::canonical(pasta, ec);
    if (ec) continue;
    // The folder as configured or as it really is (a link above it is the administrator's).
    for (std::string raiz : {fs::path(pasta).lexically_normal().string(), real.string()}) {
      while (!raiz.empty() && raiz.back() == '/') raiz.pop_back();
      // The prefix includes the separator, so root "/docs" does not match "/docsX/f". The length
      // test requires at least one character after "/docs/", so the folder itself is never opened.
      if (FCaminho.size() <= raiz.size() + 1 || FCaminho.compare(0, raiz.size() + 1, raiz + "/") != 0) continue;
      bool reservado = false;
      // The lambda is handed to AbreAbaixoDe as a filter. Besides refusing identities listed in
      // FReservados, it records the match so the refusal reason below can name a reserved file
      // instead of a generic error.
      const auto aceita = [&](const platform::IdentidadeArquivo& id) {
        reservado = std::find(FReservados.begin(), FReservados.end(), id) != FReservados.end();
        return !reservado;
      };
      // The file is always opened relative to the canonical folder, even when the match was on the
      // configured spelling. The part after root + "/" is what AbreAbaixoDe walks.
      platform::DescritorArquivo d =
          platform::AbreAbaixoDe(real.string(), FCaminho.substr(raiz.size() + 1), ec, &FTamanho, aceita);
      if (d) return d;
      if (reservado)
        FMotivo = "Arquivo reservado do programa recusado: " + FCaminho;
      else if (ec == std::errc::too_many_symbolic_link_levels)
        FMotivo = "Arquivo alcançado por um link recusado: " + FCaminho;
      else if (ec == std::errc::no_such_file_or_directory)
        FMotivo = "Arquivo não encontrado: " + FCaminho;
      else if (ec == std::errc::invalid_argument || ec == std::errc::not_a_directory)
        FMotivo = "Não é um arquivo comum: " + FCaminho;
      else
        FMotivo = "Não foi possível abrir o arquivo " + FCaminho + ": " + ec.message();
      // The first folder whose prefix matches decides the outcome; after a failure there, later
      // folders are not tried.
      return {};
    }
  }
  // This is reached when no absolute, existing folder prefixes the path.
  FMotivo = "Arquivo fora das pastas permitidas para envio: " + FCaminho;
  return {};
}

bool ArquivoParaBase64(const platform::DescritorArquivo& FArquivo, std::uint64_t FTamanho, std::int64_t FLimite,
                       std::string& FBase64, std::string& FMotivo) {
  FBase64.clear();
  // The lambda handles both limit cases, the size at open and growth during reading. It also frees
  // the buffer's capacity, since a partial encoding of a large file may already be held.
  const auto limite = [&] {
    FMotivo = "Arquivo maior que o limite de " + std::to_string(FLimite / (1024 * 1024)) + " MB";
    FBase64.clear();
    FBase64.shrink_to_fit();
    return false;
  };
  if (static_cast<std::int64_t>(FTamanho) > FLimite) return limite();
  // Base64 needs 4 characters per started group of 3 bytes; for 10 bytes that is 4 * (12 / 3) = 16
  // characters, padding included.
  FBase64.reserve(static_cast<size_t>(4 * ((FTamanho + 2) / 3)));
  // Whole groups of three bytes per block, so the pieces join into one Base64 text.
  constexpr size_t kBloco = 3 * 16384;
  std::vector<unsigned char> bloco(kBloco);
  std::int64_t total = 0;
  for (;;) {
    size_t cheio = 0;
    // Short reads are retried until the block is full or the file ends. Each read names its
    // absolute offset, total + cheio, so the result does not depend on the descriptor's position.
    while (cheio < kBloco) {
      const std::int64_t n = platform::LeParte(FArquivo.Fd(), bloco.data() + cheio, kBloco - cheio,
                                               static_cast<std::uint64_t>(total) + cheio);
      if (n < 0) {
        FMotivo = "Falha ao ler o arquivo";
        FBase64.clear();
        return false;
      }
      if (n == 0) break;
      cheio += static_cast<size_t>(n);
    }
    total += static_cast<std::int64_t>(cheio);
    // The size at open may be stale, so the running total is checked again against the limit after
    // every block.
    if (total > FLimite) return limite();  // grew while being read
    if (cheio > 0) AcrescentaBase64(FBase64, {reinterpret_cast<const char*>(bloco.data()), cheio});
    // A block that is not full means end of file. A file whose size is an exact multiple of the
    // block size ends after one more pass that reads 0 bytes.
    if (cheio < kBloco) break;
  }
  return true;
}

TDataClientWhatsapp::TDataClientWhatsapp() : TDataModuloBase("DataClientWhatsapp") { Registra(QryRegistro); }

TDataClientWhatsapp::~TDataClientWhatsapp() = default;

std::vector<platform::IdentidadeArquivo> TDataClientWhatsapp::ArquivosReservados() const {
  // Names are gathered first and turned into file identities at the end, so a reserved file
  // reached under another name or through a link is still recognised.
  std::vector<std::string> nomes{ArquivoConfigIni(), PastaExec() + "Log", PastaExec() + "Temp"};
  // The database files: those of the module's connections, the defaults and ONE's.
  const TConexoes& c = Conexoes();
  // Connections that are null are skipped.
  for (const TConexao* conexao : std::initializer_list<const TConexao*>{c.Dados, c.Xml, c.DadosDB, c.XmlDB})
    if (conexao) nomes.push_back(conexao->Params.Get("Database"));
  for (const char* banco : {"DADOS", "XML", "ONE"}) nomes.push_back(ArquivoBancoPadrao(banco));
  nomes.push_back(ParametroConfig(chOneDatabase));
  std::vector<platform::IdentidadeArquivo> r;
  for (const std::string& nome : nomes) {
    const fb::BancoServico banco = fb::SeparaServidor(nome);
    if (!banco.servidor.empty()) continue;  // on a server's disk, beyond this computer's reach
    // A name that does not resolve to an existing file has no identity and reserves nothing.
    if (const auto id = platform::IdentidadeDe(banco.caminho)) r.push_back(*id);
  }
  return r;
}

TDataClientWhatsappGW* TDataClientWhatsapp::Gateway() {
  // A failed preparation returns nullptr and leaves FGateway empty, so the next call tries to
  // prepare it again.
  if (!FGateway) {
    auto gw = std::make_unique<TDataClientWhatsappGW>();
    if (!gw->PreparaModulo(Conexoes())) return nullptr;
    FGateway = std::move(gw);
  }
  return FGateway.get();
}

bool TDataClientWhatsapp::Parametro1(const std::string& nome, int padrao) {
  // padrao is passed to Parametro as the default value. The result is true only when the
  // parameter's text is exactly "1".
  return FDataBase->Parametro(nome, TVariant(padrao)).AsString() == "1";
}

web::TApi TDataClientWhatsapp::WhatsappApiConfigurada(std::int32_t FIdEmitente) {
  LogBlock log("WhatsappApiConfigurada", {.erro = FormaErro::Igual});
  // Every refusal returns apiNenhuma, and so does an exception, through the fallback given to
  // guard. EnviaTexto and EnviaArquivo then decline to send, and the message stays pending.
  return log.guard(
      [&] {
        log.valor("FIdEmitente", FIdEmitente);
        if (!FDataBase) throw std::runtime_error("Módulo não preparado");
        if (!FDataBase->ConsultaAuxParametros("SELECT API,ATIVO FROM WHATSAPP_CONFIG WHERE ID_EMITENTE = :ID; ",
                                              {{"ID", TVariant(FIdEmitente)}}))
          return web::apiNenhuma;
        const TSQLQuery& q = FDataBase->qryAux;
        if (q.IsEmpty()) {
          log.linha("-Whatsapp não configurado;");
          return web::apiNenhuma;
        }
        if (q.Valor("ATIVO").AsInteger(0) == 0) {
          log.linha("-Configuração de whatsapp desativada;");
          return web::apiNenhuma;
        }
        if (q.IsNull("API")) {
          log.linha("-Api não definida na configuração;");
          return web::apiNenhuma;
        }
        const std::int64_t api = q.AsInteger("API");
        log.valor("Api", api);
        // The stored integer is read as an ordinal of web::TApi; an ordinal outside the
        // enumeration gives an empty optional.
        const auto kind = EnumeradoDeOrdinal<web::TApi>(api);
        if (!kind) {
          log.aviso("Api não suportada");
          return web::apiNenhuma;
        }
        return *kind;
      },
      web::apiNenhuma);
}

std::string TDataClientWhatsapp::WhatsappTokenConfigurado(std::int32_t FEmitente) {
  LogBlock log("WhatsappTokenConfigurado", {.erro = FormaErro::Igual});
  return log.guard([&] {
    log.valor("FEmitente", FEmitente);
    if (!FDataBase) throw std::runtime_error("Módulo não preparado");
    if (!FDataBase->ConsultaAuxParametros("SELECT TOKEN FROM WHATSAPP_CONFIG WHERE ID_EMITENTE = :ID; ",
                                          {{"ID", TVariant(FEmitente)}}))
      return std::string();
    const TSQLQuery& q = FDataBase->qryAux;
    // Unlike the channel and the phone, the token is returned even when ATIVO is 0; only a missing
    // row gives an empty string.
    return q.IsEmpty() ? std::string() : q.AsString("TOKEN");
  });
}

std::string TDataClientWhatsapp::WhatsappFoneConfigurado(std::int32_t FIdEmitente) {
  // This method logs through AdicionaLog and turns every std::exception into an empty phone, so
  // callers go on with a blank sender.
  try {
    if (!FDataBase) throw std::runtime_error("Módulo não preparado");
    if (!FDataBase->ConsultaAuxParametros("SELECT FONE,ATIVO FROM WHATSAPP_CONFIG WHERE ID_EMITENTE = :ID; ",
                                          {{"ID", TVariant(FIdEmitente)}}))
      return "";
    const TSQLQuery& q = FDataBase->qryAux;
    if (q.IsEmpty()) {
      AdicionaLog("-Whatsapp não configurado;");
      return "";
    }
    if (q.Valor("ATIVO").AsInteger(0) == 0) {
      AdicionaLog("-Configuração de whatsapp desativada;");
      return "";
    }
    const std::string fone = q.AsString("FONE");
    // A phone made only of spaces counts as missing. When the phone is accepted, it is returned as
    // stored, untrimmed.
    if (Apara(fone).empty()) {
      AdicionaLog("-Fone não definido na configuração;");
      return "";
    }
    AdicionaLog("-Fone = " + fone + ";");
    return fone;
  } catch (const std::exception& e) {
    AdicionaLog(std::string("=Erro: ") + e.what() + ";");
    return "";
  }
}

bool TDataClientWhatsapp::PreparaFones(const LogBlock& log, std::string& de, std::string& para) {
  const std::string& pais = FDataBase->FoneCodPaisPadrao();
  const std::string& ddd = FDataBase->FoneCodDDDPadrao();
  const auto trata = [&](std::string& fone, const char* nome) {
    log.linha("-Tratamento fone;");
    log.valor("FFoneCodPaisPadrao", pais);
    log.valor("FFoneCodDDDPadrao", ddd);
    fone = FoneNumeroTratado(fone, fontipWhatsapp, pais, ddd);
    log.valor(nome, fone);
  };
  // Treatment runs before verification, so the length check sees the treated number. With the
  // defaults (treat 1, verify 0), "11987654321" (11 characters) is treated, while "5511987654321"
  // (13) is left as is.
  if (Parametro1("WhatsappTelefoneRemetenteTratar", 1) && Apara(de).size() < 12) trata(de, "FDe");
  if (Parametro1("WhatsappTelefoneRemetenteVerificar", 0) && Apara(de).size() < 12) {
    log.aviso("Tamanho do telefone do remetente inválido");
    return false;
  }
  if (Parametro1("WhatsappTelefoneDestinatarioTratar", 1) && Apara(para).size() < 12) trata(para, "FPara");
  if (Parametro1("WhatsappTelefoneDestinatarioVerificar", 0) && Apara(para).size() < 12) {
    log.aviso("Tamanho do telefone do destinatário inválido");
    return false;
  }
  return true;
}

bool TDataClientWhatsapp::RegistraMensagem(const LogBlock& log, const std::string& de, const std::string& para,
                                   bool arquivo, const std::string& texto, const TArquivo& FArquivo) {
  log.passo("Registra", "Mensagem");
  // The id is taken from the generator before the insert and stored in FWhatsappMesgId, so
  // WhatsappMesgId() holds it even if ExecSQL later throws.
  FWhatsappMesgId = FDataBase->NovoID("GEN_ID_WHATSAPPMSG", 1);
  log.valor("Id. mensagem", FWhatsappMesgId);
  log.passo("Registra", arquivo ? "Arquivo" : "Texto");
  TEmUso uso(QryRegistro, log);
  // If the shared query is already in use, TEmUso converts to false and nothing is written.
  if (!uso) return false;
  // The message and its content row in one statement, hence one transaction.
  QryRegistro.Close();
  // Parameters are cleared so NOME and ARQUIVO from an earlier file message cannot remain bound on
  // a later text message.
  QryRegistro.ClearParams();
  QryRegistro.ParamByName("ID", TVariant(FWhatsappMesgId));
  QryRegistro.ParamByName("DATAHORA", TVariant(Agora()));
  QryRegistro.ParamByName("DE", TVariant(de));
  QryRegistro.ParamByName("PARA", TVariant(para));
  QryRegistro.ParamByName("TIPO", TVariant(arquivo ? 1 : 0));
  // The block declares one input for each parameter set above, in the same order; the file or text
  // inputs are appended in each branch below.
  std::string sql =
      "EXECUTE BLOCK (ID INTEGER = ?, DATAHORA TIMESTAMP = ?, DE VARCHAR(128) = ?, PARA VARCHAR(128) = ?, "
      "TIPO SMALLINT = ?, ";
  if (arquivo) {
    QryRegistro.ParamByName("NOME", TVariant(FArquivo.Nome));
    QryRegistro.ParamByName("ARQUIVO", TVariant(FArquivo.Caminho));
    sql += "NOME VARCHAR(128) = ?, ARQUIVO VARCHAR(1024) = ?)\nAS\nBEGIN\n";
    sql += kSqlMensagem;
    // In WHATSAPP_ARQUIVO, TIPO is the literal '1'; NOME carries the description and ARQUIVO the
    // full path that EnviaArquivo later opens.
    sql += "INSERT INTO WHATSAPP_ARQUIVO (ID_WHATSAPPMSG, TIPO, NOME, ARQUIVO) VALUES (:ID, '1', :NOME, :ARQUIVO);\n";
  } else {
    // Text blob bound through the parameter.
    QryRegistro.ParamByName("TEXTO", TVariant(texto));
    sql += "TEXTO BLOB SUB_TYPE TEXT = ?)\nAS\nBEGIN\n";
    sql += kSqlMensagem;
    sql += "INSERT INTO WHATSAPP_TEXTO (ID_WHATSAPPMSG, TEXTO) VALUES (:ID, :TEXTO);\n";
  }
  QryRegistro.SQL = sql + "END";
  QryRegistro.ExecSQL();
  return true;
}

bool TDataClientWhatsapp::WhatsappRegistraMensagem(const std::string& FTexto, const std::string& FPara) {
  LogBlock log("WhatsappRegistraMensagem", {.erro = FormaErro::Igual, .ok = FormaOk::SemTraco});
  return log.guard([&] {
    log.valor("FTexto", FTexto);
    log.valor("FPara", FPara);
    if (!FDataBase) throw std::runtime_error("Módulo não preparado");
    // The sender is always company 1's configured phone, and it may be empty; PreparaFones then
    // decides whether a short sender is refused.
    std::string de = WhatsappFoneConfigurado(1), para = FPara;
    log.valor("FDe", de);
    if (!PreparaFones(log, de, para)) return false;
    if (!RegistraMensagem(log, de, para, false, FTexto, {})) return false;
    log.ok();
    return true;
  });
}

void TDataClientWhatsapp::RegistraTexto(const LogBlock& log, const std::string& de, const std::string& para,
                                        const std::string& texto, fb::Transacao& tr) {
  log.passo("Registra", "Mensagem");
  // The rows go through the DADOS attachment inside the caller's transaction. Nothing is committed
  // here, so the caller's commit or rollback decides whether the rows persist.
  fb::Atachamento& att = Conexoes().Dados->Atachamento();
  const fb::Resultado r = att.Executa(tr, "SELECT GEN_ID(GEN_ID_WHATSAPPMSG, 1) FROM RDB$DATABASE");
  // The generator query returns one row with one column; at() throws if it does not, and that
  // exception counts as a write failure in the caller.
  FWhatsappMesgId = static_cast<std::int32_t>(r.linhas.at(0).at(0).AsInteger(0));
  log.valor("Id. mensagem", FWhatsappMesgId);
  log.passo("Registra", "Texto");
  att.Executa(tr,
              "INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, ID_EMITENTE, DATAHORA, DE, PARA, TIPO, ENVIADO) "
              "VALUES (:ID, 1, :DATAHORA, :DE, :PARA, 0, 0)",
              {{"ID", TVariant(FWhatsappMesgId)}, {"DATAHORA", TVariant(Agora())}, {"DE", TVariant(de)},
               {"PARA", TVariant(para)}});
  att.Executa(tr, "INSERT INTO WHATSAPP_TEXTO (ID_WHATSAPPMSG, TEXTO) VALUES (:ID, :TEXTO)",
              {{"ID", TVariant(FWhatsappMesgId)}, {"TEXTO", TVariant(texto)}});
}

bool TDataClientWhatsapp::WhatsappRegistraMensagem(const std::string& FTexto, const std::string& FPara,
                                                   fb::Transacao& FTransacao) {
  LogBlock log("WhatsappRegistraMensagem", {.erro = FormaErro::Igual, .ok = FormaOk::SemTraco});
  // Both fields are reset before guard runs, so a refusal or a failure never shows the id or error
  // flag of an earlier call.
  FErroGravacao = false;
  FWhatsappMesgId = 0;
  return log.guard([&] {
    log.valor("FTexto", FTexto);
    log.valor("FPara", FPara);
    // Any failure from here on is a write failure; only the phone checks refuse.
    try {
      if (!FDataBase || !Conexoes().Dados) throw std::runtime_error("Módulo não preparado");
      std::string de = WhatsappFoneConfigurado(1), para = FPara;
      log.valor("FDe", de);
      // A phone refusal returns false without passing through the catch, so FErroGravacao stays
      // false. That is how callers tell a refusal from a write failure.
      if (!PreparaFones(log, de, para)) return false;
      RegistraTexto(log, de, para, FTexto, FTransacao);
    } catch (...) {
      FErroGravacao = true;
      // The exception is rethrown so log.guard still logs it and produces the method's failure
      // result.
      throw;
    }
    log.ok();
    return true;
  });
}

bool TDataClientWhatsapp::WhatsappRegistraMensagem(const TArquivo& FArquivo, const std::string& FPara) {
  LogBlock log("WhatsappRegistraMensagem", {.erro = FormaErro::Igual, .ok = FormaOk::SemTraco});
  return log.guard([&] {
    log.valor("FArquivo.Nome", FArquivo.Nome);
    log.valor("FArquivo.Caminho", FArquivo.Caminho);
    log.valor("FPara", FPara);
    if (!FDataBase) throw std::runtime_error("Módulo não preparado");
    std::string de = WhatsappFoneConfigurado(1), para = FPara;
    log.valor("FDe", de);
    if (!PreparaFones(log, de, para)) return false;
    // A file message carries no text; the description and path come from FArquivo.
    if (!RegistraMensagem(log, de, para, true, "", FArquivo)) return false;
    log.ok();
    return true;
  });
}

bool TDataClientWhatsapp::WhatsappRegistraMensagem(const std::string& FTexto, const TPesFones& FFones,
                                                   const TArquivos& FArquivos) {
  LogBlock log("WhatsappRegistraMensagem.Arquivos", {.erro = FormaErro::Igual, .ok = FormaOk::SemTraco});
  return log.guard([&] {
    log.valor("FTexto", FTexto);
    // Each phone gets its own rows: one text message if the text is not blank, then one message
    // per file with a non-blank path. Two phones and three files give up to eight messages, and a
    // refusal for one does not stop the others.
    for (const TPesFone& fone : FFones) {
      log.valor("FFone", fone.Numero);
      if (!Apara(FTexto).empty()) WhatsappRegistraMensagem(FTexto, fone.Numero);
      for (const TArquivo& arquivo : FArquivos)
        if (!Apara(arquivo.Caminho).empty()) WhatsappRegistraMensagem(arquivo, fone.Numero);
    }
    log.ok();
    return true;
  });
}

bool TDataClientWhatsapp::EnviaTexto(web::TApi FApi, const std::string& FDe, const std::string& FToken,
                                     const std::string& FId, const std::string& FTexto, const std::string& FPara) {
  LogBlock log("EnviaTexto", {.erro = FormaErro::Igual});
  return log.guard([&] {
    log.valor("Api", NomeDe(FApi));
    log.valor("De", FDe);
    log.valor("Para", FPara);
    // The key is the caller's and could be in the text: it never reaches the log.
    log.valor("Texto", web::MascaraValores(FTexto, {FToken}));
    log.valor("Id", FId);
    log.passo("Executa", "Envio do texto");
    // Only the gateway kind can send; any other configured kind returns false, which leaves the
    // message pending.
    if (FApi != web::apiWhatsappGW) {
      log.aviso("Api não suportada");
      return false;
    }
    TDataClientWhatsappGW* gw = Gateway();
    if (!gw || !gw->EnviaTexto(FToken, FDe, FPara, FTexto, FId)) return false;
    log.ok();
    return true;
  });
}

bool TDataClientWhatsapp::EnviaArquivo(web::TApi FApi, const std::string& FDe, const std::string& FToken,
                                       const std::string& FId, const std::string& FDescricao,
                                       const std::string& FArquivo, const std::string& FPara) {
  LogBlock log("EnviaArquivo", {.erro = FormaErro::Igual});
  return log.guard([&] {
    log.valor("Api", NomeDe(FApi));
    log.valor("De", FDe);
    log.valor("Para", FPara);
    log.valor("Arquivo", FArquivo);
    log.valor("Descrição", web::MascaraValores(FDescricao, {FToken}));
    log.valor("Id", FId);
    log.passo("Executa", "Envio do texto");
    if (FApi != web::apiWhatsappGW) {
      log.aviso("Api não suportada");
      return false;
    }
    std::string base64, motivo;
    std::uint64_t tamanho = 0;
    // The file is opened once and encoded from that same descriptor, so the checks on path, folder
    // and reserved identity apply to the bytes actually read.
    const platform::DescritorArquivo arquivo = AbreArquivoWhatsapp(FArquivo, ArquivosReservados(), tamanho, motivo);
    if (!arquivo) {
      log.aviso(motivo);
      return false;
    }
    if (!ArquivoParaBase64(arquivo, tamanho, LimiteArquivo(), base64, motivo)) {
      log.aviso(motivo + ": " + FArquivo);
      return false;
    }
    // The message type and MIME type are fixed. The file name sent is the last component of the
    // path, and the logged Base64 is only a summary.
    const std::string tipo = "document", mime = "application/pdf";
    const std::string nome = std::filesystem::path(FArquivo).filename().string();
    log.valor("MessageType", tipo);
    log.valor("FileMimeType", mime);
    log.valor("FileName", nome);
    log.valor("FileBase64", ResumoConteudo(base64));
    TDataClientWhatsappGW* gw = Gateway();
    if (!gw || !gw->EnviaArquivo(FToken, FDe, FPara, FId, tipo, FDescricao, mime, nome, base64)) return false;
    log.ok();
    return true;
  });
}

bool TDataClientWhatsapp::ChecaNumerosWhatsapp(web::TApi FApi, const std::string& FDe, const std::string& FToken,
                                               const std::string& FNumeros) {
  LogBlock log("DataClientWhatsapp.ChecaNumerosWhatsapp", {.erro = FormaErro::Igual});
  return log.guard([&] {
    log.valor("Api", NomeDe(FApi));
    log.valor("FDe", FDe);
    log.valor("FNumeros", FNumeros);
    log.passo("Executa", "Envio do texto");
    if (FApi != web::apiWhatsappGW) {
      log.aviso("Api não suportada");
      return false;
    }
    TDataClientWhatsappGW* gw = Gateway();
    // FNumeros is passed on as a single comma-separated string.
    if (!gw || !gw->CheckExistNumbers(FToken, FDe, FNumeros)) return false;
    log.ok();
    return true;
  });
}

bool TDataClientWhatsapp::ComandoEnviaMensagem(std::int32_t FIdMensagem) {
  LogBlock log("ComandoEnviaMensagem", {.erro = FormaErro::Igual, .lote = true});
  return log.guard([&] {
    log.valor("FIdMensagem", FIdMensagem);
    if (!FDataBase) throw std::runtime_error("Módulo não preparado");
    const TSQLQuery& q = FDataBase->qryAux;
    const std::string id = SqlInt(FIdMensagem);
    const fb::Parametros porId{{"ID", TVariant(FIdMensagem)}};
    // qryAux is reused by the next three queries, so the message's fields are copied into locals
    // before the text and file lookups replace the result.
    if (!FDataBase->ConsultaAuxParametros("SELECT * FROM WHATSAPP_MENSAGEM WHERE ID_WHATSAPPMSG = :ID; ", porId) ||
        q.IsEmpty())
      return false;
    const auto emitente = static_cast<std::int32_t>(q.AsInteger("ID_EMITENTE"));
    const std::string de = q.AsString("DE"), para = q.AsString("PARA");
    // A null TIPO reads as -1 and lands in the unsupported branch.
    const std::int64_t tipo = q.Valor("TIPO").AsInteger(-1);
    log.valor("FEmit", emitente);
    log.valor("FId", id);
    log.valor("FDe", de);
    log.valor("FPara", para);
    log.valor("FTipo", q.AsString("TIPO"));

    std::optional<std::string> texto, caminho;
    std::string descricao;
    if (FDataBase->ConsultaAuxParametros("SELECT * FROM WHATSAPP_TEXTO WHERE ID_WHATSAPPMSG = :ID; ", porId) &&
        !q.IsEmpty())
      texto = q.AsString("TEXTO");
    if (FDataBase->ConsultaAuxParametros("SELECT * FROM WHATSAPP_ARQUIVO WHERE ID_WHATSAPPMSG = :ID; ", porId) &&
        !q.IsEmpty()) {
      caminho = q.AsString("ARQUIVO");
      descricao = q.AsString("NOME");
    }
    // The channel and token come from the message's own company, while the sender phone is the one
    // stored at registration.
    const web::TApi api = WhatsappApiConfigurada(emitente);
    const std::string token = WhatsappTokenConfigurado(emitente);

    bool enviado = false;
    if (tipo == 0) {
      if (!texto) {
        log.aviso("Mensagem sem texto");
        return false;
      }
      enviado = EnviaTexto(api, de, token, id, *texto, para);
    } else if (tipo == 1) {
      if (!caminho) {
        log.aviso("Mensagem sem arquivo");
        return false;
      }
      enviado = EnviaArquivo(api, de, token, id, descricao, *caminho, para);
    } else {
      log.aviso("Tipo de mensagem não suportado");
      return false;
    }
    if (!enviado) return false;
    log.linha("-Registra envio da mensagem;");
    // ENVIADO is set only after a successful send. If the update fails, the message stays pending
    // and is sent again on the next run.
    if (!web::ExecutaAuxParametros(*FDataBase, "UPDATE WHATSAPP_MENSAGEM SET ENVIADO = 1 WHERE ID_WHATSAPPMSG = :ID; ",
                                   porId, {"ID"}))
      return false;
    log.ok();
    return true;
  });
}

bool TDataClientWhatsapp::ComandoEnviaMensagensPendentes(bool) {
  LogBlock log("ComandoEnviaMensagensPendentes", {.erro = FormaErro::Igual, .ok = FormaOk::SemTraco});
  return log.guard([&] {
    log.passo("Verifica", "Mensagens pendentes de envio");
    if (!FDataBase) throw std::runtime_error("Módulo não preparado");
    // Only messages less than 24 hours old are retried; older unsent rows are left untouched.
    if (!FDataBase->ConsultaAux("SELECT ID_WHATSAPPMSG FROM WHATSAPP_MENSAGEM WHERE (ENVIADO <> 1) AND "
                                "(DATEDIFF(HOUR,DATAHORA,CURRENT_TIMESTAMP) < 24) ORDER BY DATAHORA; "))
      return false;
    TSQLQuery& q = FDataBase->qryAux;
    if (q.IsEmpty()) {
      log.aviso("Nenhuma mensagem de whatsapp pendente de envio encontrada");
      return true;
    }
    log.passo("Prepara", "Mensagens pendentes");
    std::vector<std::int32_t> ids;
    // All ids are copied out before sending because ComandoEnviaMensagem reruns queries on qryAux,
    // which would replace the result being iterated.
    for (q.First(); !q.Eof(); q.Next()) ids.push_back(static_cast<std::int32_t>(q.AsInteger("ID_WHATSAPPMSG")));
    log.passo("Executa", "Envio de mensagens pendentes");
    for (std::int32_t id : ids) {
      log.valor("Id. da mensagem", id);
      if (ComandoEnviaMensagem(id)) {
        // The pause follows successful sends only; a failed message is logged and the loop moves
        // to the next one.
        if (PausaEnvioMs > 0) Wait(PausaEnvioMs);
      } else {
        log.aviso("Erro ao enviar mensagem de whatsapp");
      }
    }
    log.ok();
    return true;
  });
}

bool TDataClientWhatsapp::ComandoChecaNumeros(const std::string& FFones) {
  LogBlock log("ComandoChecaNumeros", {.erro = FormaErro::Igual, .ok = FormaOk::SemTraco});
  return log.guard([&] {
    log.valor("FFones", FFones);
    log.passo("Prepara", "Fone(s)");
    if (!FDataBase) throw std::runtime_error("Módulo não preparado");
    std::string numeros = FFones;
    if (Apara(FFones).empty()) {
      TDataOne one;
      if (!one.ConsultaOne(
              "SELECT DISTINCT ONLYNUMBER(n.NUMERO) AS NUMERO FROM TELEFONE n WHERE ((SELECT FIRST 1 v.DATAHORA "
              "FROM TELEFONE_VERIFICACAO v WHERE v.NUMERO = n.NUMERO ORDER BY v.DATAHORA DESC) IS NULL) OR "
              "(DATEDIFF(DAY,(SELECT FIRST 1 v.DATAHORA FROM TELEFONE_VERIFICACAO v WHERE v.NUMERO = n.NUMERO "
              "ORDER BY v.DATAHORA DESC),CURRENT_DATE) > 30); "))
        return false;
      std::set<std::string> vistos;
      numeros.clear();
      for (one.QryOne.First(); !one.QryOne.Eof(); one.QryOne.Next()) {
        const std::string n = SoDigitos(one.QryOne.AsString("NUMERO"));
        // Numbers are reduced to digits and de-duplicated after that step, so "(11) 9876-5432" and
        // "11 9876 5432" become one "1198765432"; entries with no digits are skipped.
        if (n.empty() || !vistos.insert(n).second) continue;
        if (!numeros.empty()) numeros += ",";
        numeros += n;
      }
    }
    log.passo("Prepara", "Parâmetro(s)");
    const web::TApi api = WhatsappApiConfigurada(1);
    const std::string token = WhatsappTokenConfigurado(1);
    std::string de = WhatsappFoneConfigurado(1);
    // Here the sender is treated without the 12-character test that PreparaFones applies, and no
    // sender verification is made.
    if (Parametro1("WhatsappTelefoneRemetenteTratar", 1))
      de = FoneNumeroTratado(de, fontipWhatsapp, FDataBase->FoneCodPaisPadrao(), FDataBase->FoneCodDDDPadrao());
    log.passo("Executa", "Envio da requisição");
    if (!ChecaNumerosWhatsapp(api, de, token, numeros)) return false;
    log.ok();
    return true;
  });
}

}  // namespace tolvik
