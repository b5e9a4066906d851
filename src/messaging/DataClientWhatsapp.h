// The WhatsApp message registry: messages of the system in WHATSAPP_MENSAGEM with their text
// (WHATSAPP_TEXTO) or file (WHATSAPP_ARQUIVO), sent through the channel configured for the
// issuing company in WHATSAPP_CONFIG; pending messages are retried for 24 hours. The kind
// web::apiWhatsappGW is served by TDataClientWhatsappGW; the other kinds are refused and their
// messages stay pending.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/DataAux.h"
#include "data/Firebird.h"
#include "data/Pessoa.h"
#include "host/Arquivo.h"
#include "platform/Arquivos.h"
#include "web/TiposHttp.h"

namespace tolvik {

class TDataClientWhatsappGW;

class TDataClientWhatsapp : public TDataModuloBase {
 public:
  TDataClientWhatsapp();
  ~TDataClientWhatsapp() override;

  // Writes a message and its text or file row in one transaction.
  TSQLQuery QryRegistro{"QryRegistro"};

  // Pause after each message sent by ComandoEnviaMensagensPendentes.
  std::int64_t PausaEnvioMs = 100;

  web::TApi WhatsappApiConfigurada(std::int32_t FIdEmitente);
  std::string WhatsappTokenConfigurado(std::int32_t FEmitente);
  std::string WhatsappFoneConfigurado(std::int32_t FIdEmitente);

  // A text for FPara.
  bool WhatsappRegistraMensagem(const std::string& FTexto, const std::string& FPara);
  // The same inside the caller's transaction on DADOS (second path), which commits or rolls it
  // back. False with ErroGravacao() true when the rows could not be written; false with it false
  // when the message was refused (recipient or sender phone checks).
  bool WhatsappRegistraMensagem(const std::string& FTexto, const std::string& FPara, fb::Transacao& FTransacao);
  // A file (FArquivo.Caminho: its full path; FArquivo.Nome: its description) for FPara.
  bool WhatsappRegistraMensagem(const TArquivo& FArquivo, const std::string& FPara);
  // For each phone in order: the text (when not blank), then each file with a path.
  bool WhatsappRegistraMensagem(const std::string& FTexto, const TPesFones& FFones, const TArquivos& FArquivos);

  bool EnviaTexto(web::TApi FApi, const std::string& FDe, const std::string& FToken, const std::string& FId,
                  const std::string& FTexto, const std::string& FPara);
  bool EnviaArquivo(web::TApi FApi, const std::string& FDe, const std::string& FToken, const std::string& FId,
                    const std::string& FDescricao, const std::string& FArquivo, const std::string& FPara);
  bool ChecaNumerosWhatsapp(web::TApi FApi, const std::string& FDe, const std::string& FToken,
                            const std::string& FNumeros);

  // Sends one message and marks it sent; false leaves it pending.
  bool ComandoEnviaMensagem(std::int32_t FIdMensagem);
  // Sends every pending message of the last 24 hours, oldest first.
  bool ComandoEnviaMensagensPendentes(bool FFalhaAoEnviar);
  // Asks the gateway about FFones ("," separated); empty: the ONE database's numbers never
  // checked or last checked more than 30 days ago.
  bool ComandoChecaNumeros(const std::string& FFones);

  std::int32_t WhatsappMesgId() const { return FWhatsappMesgId; }
  bool ErroGravacao() const { return FErroGravacao; }

 private:
  // Steps 2 to 5 of a registration: the sender and the recipient normalised and checked.
  bool PreparaFones(const LogBlock& log, std::string& de, std::string& para);
  bool RegistraMensagem(const LogBlock& log, const std::string& de, const std::string& para, bool arquivo,
                const std::string& texto, const TArquivo& FArquivo);
  void RegistraTexto(const LogBlock& log, const std::string& de, const std::string& para, const std::string& texto,
                     fb::Transacao& tr);
  bool Parametro1(const std::string& nome, int padrao);
  // Config.ini, Log/, Temp/ and the local database files, which no message sends.
  std::vector<platform::IdentidadeArquivo> ArquivosReservados() const;

  // The gateway module, prepared on first use and kept for the module's life (one per dispatch
  // run instead of one per message).
  TDataClientWhatsappGW* Gateway();
  std::unique_ptr<TDataClientWhatsappGW> FGateway;

  std::int32_t FWhatsappMesgId = 0;
  bool FErroGravacao = false;
};

// The folders whose files a file message may send: Config.ini [WHATSAPP] PastasArquivos (absolute
// folders separated by ";"), the documents folder when the key is missing or blank.
std::vector<std::string> PastasArquivosWhatsapp();

// The file of a file message, opened for reading: an absolute path below one of those folders
// (as configured or as its links resolve), reached without a link in any component below the
// folder, a regular file the service can read, and none of FReservados (the program's own files
// and folders, by identity, whatever name reaches them). Invalid, with the reason in FMotivo,
// otherwise.
platform::DescritorArquivo AbreArquivoWhatsapp(const std::string& FCaminho,
                                               const std::vector<platform::IdentidadeArquivo>& FReservados,
                                               std::uint64_t& FTamanho, std::string& FMotivo);

// The open file's bytes in Base64 on one line, at most FLimite bytes of it (FTamanho: its size
// when opened). False with the reason in FMotivo otherwise.
bool ArquivoParaBase64(const platform::DescritorArquivo& FArquivo, std::uint64_t FTamanho, std::int64_t FLimite,
                       std::string& FBase64, std::string& FMotivo);

}  // namespace tolvik
