// The mail outbox: composes one message (recipients, copies, blind copies, subject, text,
// attachments), optionally records it in EMAIL and EMAIL_ANEXO, sends it over SMTP with the
// settings of CONFIG_MAIL and marks it as sent.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "data/DataAux.h"
#include "messaging/Smtp.h"

namespace tolvik {

class TDataEmail : public TDataModuloBase {
 public:
  TDataEmail();
  ~TDataEmail() override;

  // Components, in declaration order (the record sets are fed by their queries).
  TSQLQuery qryEmail{"qryEmail"};
  TClientDataSet cdsEmail{"cdsEmail"};
  TSQLQuery qryEmailAnexo{"qryEmailAnexo"};
  TClientDataSet cdsEmailAnexo{"cdsEmailAnexo"};
  TSQLQuery qryConfigMail{"qryConfigMail"};
  TClientDataSet cdsConfigMail{"cdsConfigMail"};

  // PreparaModulo (log texts "DataEmail.PreparaModulo...") comes from TDataModuloBase.

  void NovoEmail();
  void RegistraEndereco(const std::string& FEndereco);
  void RegistraEndCopia(const std::string& FEndereco);
  // Blind copy (CCO), one more line.
  void RegistraEndCopiaOculta(const std::string& FEndereco);
  void AdicionaEndereco(const std::string& FEndereco);
  void RegistraAssunto(const std::string& FAssunto);
  void RegistraTexto(const std::string& FTexto, bool FAdicionar);
  void RegistraAnexo(const std::string& FNome, const std::string& FArquivo);
  bool DadosEmailOK();
  bool GravaDadosEmail();
  bool EnviaEmail();
  bool ConfiguraEmail(bool FPadraoSeEmBranco);
  bool EnviaEmailTeste(const std::string& FPara);
  // Carries the message's key to its attachment rows when the message is written back.
  void dspEmailAfterUpdateRecord();

  // The SMTP client as ConfiguraEmail left it, and the outcome of the last send.
  const smtp::Config& ConfigEnvio() const { return FMail; }
  const std::string& Remetente() const { return FRemetente; }
  const std::string& NomeRemetente() const { return FNomeRemetente; }
  bool EmailHtml() const { return FHtml; }
  const smtp::Resultado& UltimoEnvio() const { return FUltimoEnvio; }

  // Pause between attempts (tests shorten it).
  std::chrono::milliseconds PausaTentativas{2000};

 private:
  void AbreMensagem();
  void EditaMensagem();
  std::string Campo(const std::string& FCampo) const;
  bool Envia(smtp::Mensagem FMensagem);

  smtp::Config FMail;
  std::string FRemetente;
  std::string FNomeRemetente;
  bool FHtml = true;
  bool FConfirmaLeitura = false;
  bool FUsarThread = false;
  std::vector<std::string> FAnexosAusentes;
  bool FAssuntoRecusado = false;  // the last subject given was refused: the message cannot go
  smtp::Resultado FUltimoEnvio;
};

// --test-mail: connects to the installation's databases, sends a test message to FPara and
// prints one line with the outcome and the server's last answer. Returns the exit status.
int ComandoEmailTeste(const std::string& FPara);

}  // namespace tolvik
