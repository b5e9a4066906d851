/*
 * Builds and posts the JSON requests of the gateway client and judges the answers. EnviaTexto,
 * EnviaArquivo and CheckExistNumbers each log their arguments with the key masked, then build the
 * body twice through CorpoGatewayWhatsapp. One copy carries the real key and goes on the wire. The
 * other carries kMascara, and for a file ResumoConteudo in place of the content, and goes to the
 * request record. Envia takes both, gets the address from UrlBaseWhatsappGW, sets time-outs and
 * the shared connection pool FConexoes, posts, and turns the answer's "result" into true or false.
 * FDataBase must be set before any call.
 */
#include "messaging/DataClientWhatsappGW.h"

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "host/Codecs.h"
#include "host/TextoBasico.h"
#include "host/Configuracao.h"
#include "host/Ini.h"
#include "host/Log.h"
#include "host/Texto.h"
#include "web/RequisicaoHTTP.h"

namespace tolvik {
namespace {

// Used in place of the key in every logged argument line and in every recorded body, so the real
// key only travels in the body actually sent.
constexpr const char* kMascara = "********";
constexpr const char* kCaminhoSend = "/api/WhatsGw/Send";
constexpr const char* kCaminhoCheckExistNumbers = "/api/WhatsGw/CheckExistNumbers";
// Sent as the User-Agent header of every request built in Envia.
constexpr const char* kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/51.0.2704.103 Safari/537.36";
// A gateway answer is a small JSON object; anything far larger is refused unread.
constexpr std::int64_t kLimiteResposta = 1 << 20;
// Slowest upload allowed for a body carrying a file (bytes per second): the whole exchange may take
// the body's size at this rate on top of the two time-outs.
constexpr std::int64_t kTaxaEnvioMinima = 64 * 1024;

// Argument line of a gateway call: label, value, ";".
void Argumento(const LogBlock& log, const char* rotulo, const std::string& valor) {
  // For example, rotulo "-phone_number= " and valor "123" give the line "-phone_number= 123;".
  log.linha(std::string(rotulo) + valor + ";");
}

}  // namespace

namespace {

// FValor as a JSON string appended to s (a file's Base64 is not copied once more).
void AcrescentaTextoJson(std::string& s, const std::string& FValor) {
  s += '"';
  for (char ch : FValor) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\b': s += "\\b"; break;
      case '\f': s += "\\f"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          // The eight bytes of buf hold the six characters of the escape plus the terminator.
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          s += buf;
        } else {
          s += ch;
        }
    }
  }
  s += '"';
}

}  // namespace

std::string TextoJson(const std::string& FValor) {
  std::string s;
  // Room for the two quotes only; escapes can still grow the string past this.
  s.reserve(FValor.size() + 2);
  AcrescentaTextoJson(s, FValor);
  return s;
}

std::string CorpoGatewayWhatsapp(std::initializer_list<TMembroJson> FMembros) {
  // The 4 covers "{" and " }". Each member needs its name, its value and 10 fixed characters: ",
  // ", two blanks and a quote, the quote, colon and blank after the name, and the value's two
  // quotes. The 16 therefore leaves six characters of slack for escapes; the estimate only saves
  // reallocations and never changes the output.
  size_t tamanho = 4;
  // Every valor must be non-null and every nome a terminated string; both only need to live until
  // this call returns.
  for (const auto& m : FMembros) tamanho += m.valor->size() + 16 + std::char_traits<char>::length(m.nome);
  std::string s;
  s.reserve(tamanho);
  s += '{';
  bool primeiro = true;
  for (const auto& m : FMembros) {
    // For example, members apikey "k" and numbers "1" give {  "apikey": "k",   "numbers": "1" }.
    if (!primeiro) s += ", ";
    primeiro = false;
    s += "  \"";
    s += m.nome;
    s += "\": ";
    AcrescentaTextoJson(s, *m.valor);
  }
  s += " }";
  return s;
}

std::string ResumoConteudo(const std::string& FConteudo) {
  // Only the length and the digest appear, so a logged send can be matched to a file without the
  // log holding the file itself.
  return "(" + std::to_string(FConteudo.size()) + " bytes, SHA-256 " + Hex(Sha256(FConteudo)) + ")";
}

std::string UrlBaseWhatsappGW(std::string& FMotivo) {
  std::string url = ParametroConfig(chWhatsappUrlBase);
  while (!url.empty() && (url.back() == '/' || std::isspace(static_cast<unsigned char>(url.back())))) url.pop_back();
  // FMotivo is written only on failure; on success the caller's string is left as it was.
  if (url.empty()) {
    FMotivo = "Endereço do gateway de WhatsApp não configurado ([WHATSAPP] UrlBase)";
    return "";
  }
  std::string motivo;
  // Both the verdict on the address and the reason text come from web::EnderecoProtegido; the
  // reason follows a fixed prefix.
  if (web::EnderecoProtegido(url, motivo)) return url;
  FMotivo = "Endereço do gateway de WhatsApp recusado: " + motivo;
  return "";
}

TDataClientWhatsappGW::TDataClientWhatsappGW() : TDataModuloBase("DataClientWhatsappGW") {}

bool TDataClientWhatsappGW::Envia(const LogBlock& log, const std::string& caminho, const std::string& corpo,
                                  const std::string& corpoRegistro, const std::string& apikey,
                                  bool mensagemResultado) {
  // The key is the only secret here. Every logged line passes through mascara, and the request
  // record gets the same list.
  const std::vector<std::string> segredos{apikey};
  const auto mascara = [&](std::string s) { return web::MascaraValores(std::move(s), segredos); };

  log.passo("Prepara", "Componente de envio");
  // Thrown rather than returned, so the caller's log.guard reports it.
  if (!FDataBase) throw std::runtime_error("Módulo não preparado");
  std::string motivo;
  const std::string base = UrlBaseWhatsappGW(motivo);
  // A missing or refused address ends as a plain false with a warning, not as an exception.
  if (base.empty()) {
    log.aviso(motivo);
    return false;
  }
  web::THttpOpcoes op;
  op.TempoConexao = TempoConexao;
  op.TempoLeitura = TempoLeitura;
  // A gateway that trickles its answer (each byte within the read time-out) is cut off as well.
  op.TempoTotal = TempoConexao + TempoLeitura +
                  std::chrono::milliseconds(static_cast<std::int64_t>(corpo.size()) * 1000 / kTaxaEnvioMinima);
  // Answers longer than 1,048,576 bytes are refused.
  op.LimiteBytes = kLimiteResposta;
  // The pool is shared through a shared_ptr, so successive calls on this object reuse it.
  op.Conexoes = FConexoes;
  op.Cabecalhos = {"Content-Type: application/json", std::string("User-Agent: ") + kUserAgent};

  log.passo("Executa", "Envio da requsição");
  std::string resposta;
  web::TRegistroRequisicao registro;
  // The table row receives corpoRegistro, which holds the mask, while corpo is what is posted.
  registro.Corpo = corpoRegistro;
  registro.Segredos = segredos;
  // Only a transport failure gives false here; any answer that arrives is judged below.
  if (!web::RequisicaoHTTP(*FDataBase, op, base + caminho, corpo, resposta, web::hmPost, web::apiWhatsappGW, registro)) {
    log.aviso("Requisição não enviada");
    return false;
  }

  log.passo("Verifica", "Resultado");
  log.linha("-Response= " + mascara(resposta) + ";");
  // json::parse throws on malformed text. That exception, like the two below, reaches the caller's
  // log.guard instead of producing false.
  const nlohmann::json j = nlohmann::json::parse(resposta);
  if (!j.is_object()) throw std::runtime_error("Resposta do gateway não é um objeto JSON");
  const auto it = j.find("result");
  if (it == j.end() || !it->is_string()) throw std::runtime_error("Resposta do gateway sem o membro \"result\"");
  const std::string resultado = it->get<std::string>();
  log.linha("-Result= " + mascara(resultado) + ";");
  if (mensagemResultado) {
    // Only the first of the two members that holds a string is logged, so "result_message" wins
    // when both are present.
    for (const char* membro : {"result_message", "message"}) {
      const auto m = j.find(membro);
      if (m != j.end() && m->is_string()) {
        log.linha("-Result_message= " + mascara(m->get<std::string>()) + ";");
        break;
      }
    }
  }
  // Only "FAIL" in any letter case counts as a refusal; "Fail" becomes "FAIL" and gives false. Any
  // other result, even an empty string, counts as success.
  if (Maiusculas(resultado) == "FAIL") {
    // The whole answer goes into the warning, masked first and then upper-cased.
    log.aviso("Resultado não confirmado. [" + MaiusculasUtf8(mascara(j.dump())) + "]");
    return false;
  }
  log.ok();
  return true;
}

bool TDataClientWhatsappGW::EnviaTexto(const std::string& Fapikey, const std::string& Fphone_number,
                                       const std::string& Fcontact_phone_number, const std::string& Fmessage_body,
                                       const std::string& Fmessage_custom_id) {
  LogBlock log("EnviaTexto", {.erro = FormaErro::Igual});
  return log.guard([&] {
    // The key is never logged; the message text is logged with every occurrence of the key masked.
    Argumento(log, "-apikey= ", kMascara);
    Argumento(log, "-phone_number= ", Fphone_number);
    Argumento(log, "-contact_phone_number= ", Fcontact_phone_number);
    Argumento(log, "-message_body= ", web::MascaraValores(Fmessage_body, {Fapikey}));
    Argumento(log, "-message_custom_id= ", Fmessage_custom_id);

    log.passo("Prepara", "Parâmetro(s) de envio");
    // These are the fixed members of a text message. They are held as std::string locals so that
    // their addresses can be taken like those of the arguments.
    const std::string texto = "text", status = "1", grupo = "0", mascara = kMascara;
    // The schedule is the moment of the call, in the format shown.
    const std::string agenda = FormataDataHora("yyyy/MM/dd hh:nn:ss", Agora());
    // One builder serves both bodies. The pointers it stores refer to locals and arguments that
    // stay alive until Envia returns.
    const auto corpo = [&](const std::string& chave) {
      return CorpoGatewayWhatsapp({{"apikey", &chave},
                                   {"phone_number", &Fphone_number},
                                   {"contact_phone_number", &Fcontact_phone_number},
                                   {"message_custom_id", &Fmessage_custom_id},
                                   {"message_type", &texto},
                                   {"message_body", &Fmessage_body},
                                   {"check_status", &status},
                                   {"schedule", &agenda},
                                   {"message_to_group", &grupo}});
    };
    // Passing true makes text sends also log the gateway's message.
    return Envia(log, kCaminhoSend, corpo(Fapikey), corpo(mascara), Fapikey, true);
  });
}

bool TDataClientWhatsappGW::EnviaArquivo(const std::string& Fapikey, const std::string& Fphone_number,
                                         const std::string& Fcontact_phone_number,
                                         const std::string& Fmessage_custom_id, const std::string& Fmessage_type,
                                         const std::string& Fmessage_caption,
                                         const std::string& Fmessage_body_mimetype,
                                         const std::string& Fmessage_body_filename,
                                         const std::string& Fmessage_body) {
  LogBlock log("EnviaArquivo", {.erro = FormaErro::Igual});
  return log.guard([&] {
    // Computed once and used both for the argument line and for the recorded body, so the file
    // content reaches neither.
    const std::string resumo = ResumoConteudo(Fmessage_body);
    Argumento(log, "-apikey= ", kMascara);
    Argumento(log, "-phone_number= ", Fphone_number);
    Argumento(log, "-contact_phone_number= ", Fcontact_phone_number);
    Argumento(log, "-message_custom_id= ", Fmessage_custom_id);
    Argumento(log, "-Fmessage_type= ", Fmessage_type);
    Argumento(log, "-Fmessage_caption= ", web::MascaraValores(Fmessage_caption, {Fapikey}));
    Argumento(log, "-Fmessage_body_mimetype= ", Fmessage_body_mimetype);
    Argumento(log, "-Fmessage_body_filename= ", Fmessage_body_filename);
    Argumento(log, "-message_body= ", resumo);

    log.passo("Prepara", "Parâmetro(s) de envio");
    const std::string mascara = kMascara;
    const auto corpo = [&](const std::string& chave, const std::string& conteudo) {
      return CorpoGatewayWhatsapp({{"apikey", &chave},
                                   {"phone_number", &Fphone_number},
                                   {"contact_phone_number", &Fcontact_phone_number},
                                   {"message_custom_id", &Fmessage_custom_id},
                                   {"message_type", &Fmessage_type},
                                   {"message_caption", &Fmessage_caption},
                                   {"message_body_mimetype", &Fmessage_body_mimetype},
                                   {"message_body_filename", &Fmessage_body_filename},
                                   {"message_body", &conteudo}});
    };
    // The two bodies differ only in key and content; file sends do not log the gateway's message.
    return Envia(log, kCaminhoSend, corpo(Fapikey, Fmessage_body), corpo(mascara, resumo), Fapikey, false);
  });
}

bool TDataClientWhatsappGW::CheckExistNumbers(const std::string& Fapikey, const std::string& Fphone_number,
                                              const std::string& Fnumbers) {
  LogBlock log("CheckExistNumbers", {.erro = FormaErro::Igual});
  return log.guard([&] {
    Argumento(log, "-apikey= ", kMascara);
    Argumento(log, "-phone_number= ", Fphone_number);
    Argumento(log, "-Fnumbers= ", Fnumbers);

    log.passo("Prepara", "Parâmetro(s) de envio");
    const std::string mascara = kMascara;
    const auto corpo = [&](const std::string& chave) {
      // This body has only three members: no message type and no schedule.
      return CorpoGatewayWhatsapp({{"apikey", &chave}, {"phone_number", &Fphone_number}, {"numbers", &Fnumbers}});
    };
    return Envia(log, kCaminhoCheckExistNumbers, corpo(Fapikey), corpo(mascara), Fapikey, false);
  });
}

}  // namespace tolvik
