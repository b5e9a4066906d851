// Client of the WhatsGw WhatsApp gateway: send a text, send a file, ask which numbers have
// WhatsApp. Each call is one JSON POST through the logged requests (API kind web::apiWhatsappGW); the
// gateway's answer {"result": ...} is refused when its result is "FAIL" in any letter case.
//
// The gateway's address is Config.ini [WHATSAPP] UrlBase: https, or http on a loopback address
// only. The key never reaches the log or the request tables in the clear, and a body carrying a
// file is logged and stored as its length and SHA-256.
#pragma once

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>

#include "data/DataAux.h"
#include "web/Http.h"

namespace tolvik {

// Members of a gateway body, in order.
struct TMembroJson {
  const char* nome;
  const std::string* valor;
};

// One JSON object on one line: "{", each member as two blanks + "name": "value", members joined
// by ", ", " }". Values are escaped as JSON strings.
std::string CorpoGatewayWhatsapp(std::initializer_list<TMembroJson> FMembros);

// A value as a JSON string (quotes included).
std::string TextoJson(const std::string& FValor);

// "(N bytes, SHA-256 <hex>)": how a file's content appears in the log and the request tables.
std::string ResumoConteudo(const std::string& FConteudo);

// The gateway's base address from Config.ini, without trailing "/"; empty (with the reason in
// FMotivo) when missing or refused.
std::string UrlBaseWhatsappGW(std::string& FMotivo);

class TDataClientWhatsappGW : public TDataModuloBase {
 public:
  TDataClientWhatsappGW();

  // Connect time-out and longest wait without a byte moving either way. The whole exchange is
  // limited to their sum, plus the time a body carrying a file needs at 64 KiB/s.
  std::chrono::milliseconds TempoConexao{5000};
  std::chrono::milliseconds TempoLeitura{5000};

  bool EnviaTexto(const std::string& Fapikey, const std::string& Fphone_number,
                  const std::string& Fcontact_phone_number, const std::string& Fmessage_body,
                  const std::string& Fmessage_custom_id);
  bool EnviaArquivo(const std::string& Fapikey, const std::string& Fphone_number,
                    const std::string& Fcontact_phone_number, const std::string& Fmessage_custom_id,
                    const std::string& Fmessage_type, const std::string& Fmessage_caption,
                    const std::string& Fmessage_body_mimetype, const std::string& Fmessage_body_filename,
                    const std::string& Fmessage_body);
  bool CheckExistNumbers(const std::string& Fapikey, const std::string& Fphone_number, const std::string& Fnumbers);

 private:
  // Steps 2 to 7 shared by the three calls.
  bool Envia(const LogBlock& log, const std::string& caminho, const std::string& corpo,
             const std::string& corpoRegistro, const std::string& apikey, bool mensagemResultado);

  // The connection to the gateway stays open between the calls of this object (a run of pending
  // messages pays one handshake).
  std::shared_ptr<web::TConexoesHttp> FConexoes = std::make_shared<web::TConexoesHttp>();
};

}  // namespace tolvik
