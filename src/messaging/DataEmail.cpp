/*
 * Collects one outgoing email in client datasets, writes it to EMAIL and EMAIL_ANEXO, and sends it
 * over SMTP. The message is the first row of cdsEmail and its attachments are the rows of
 * cdsEmailAnexo. The Registra* methods edit these rows and note refusals in FAnexosAusentes and
 * FAssuntoRecusado; both DadosEmailOK and EnviaEmail refuse a message while either is set.
 * GravaDadosEmail gives the message its key and writes both sets in one transaction. EnviaEmail
 * reads the account through ConfiguraEmail, sends, and marks the stored row as sent only when it
 * has a key. EnviaEmailTeste and ComandoEmailTeste send a fixed message without touching the
 * datasets.
 */
#include "messaging/DataEmail.h"


#include <cstdio>
#include <exception>
#include <stdexcept>

#include "data/ConexoesComando.h"
#include "data/Sql.h"
#include "host/TextoBasico.h"
#include "host/Configuracao.h"
#include "platform/Arquivos.h"
#include "host/Ini.h"
#include "host/Log.h"
#include "host/Texto.h"

namespace tolvik {
namespace {

// The block of the registering and sending operations: header, lines, and the separator "--" at
// the end in every case.
class BlocoEmail {
 public:
  // The block is built with fecha = false. The separator comes from the destructor, which runs on
  // every exit from the method, after a return or after an exception.
  explicit BlocoEmail(std::string nome) : log(std::move(nome), {.erro = FormaErro::Igual, .fecha = false}) {}
  // When one of these methods calls another, as AdicionaEndereco calls RegistraEndereco, the inner
  // "--" is written before the outer one.
  ~BlocoEmail() { AdicionaLog("--"); }
  LogBlock log;
};

// The path's folder with its trailing delimiter.
std::string Pasta(const std::string& caminho) {
  // Only '/' counts as a delimiter: "/tmp/a.pdf" gives "/tmp/", and "a.pdf" gives "".
  const auto p = caminho.find_last_of('/');
  return p == std::string::npos ? "" : caminho.substr(0, p + 1);
}

// A regular file (a link is not followed: the sender opens attachments without following links).
bool ArquivoRegular(const std::string& caminho) {
  std::error_code ec;
  // An empty path is false without trying. Otherwise the file is opened and the handle is dropped
  // at the end of the statement, so this checks the file only at registration time.
  return !caminho.empty() && static_cast<bool>(platform::AbreParaLeitura(caminho, ec)) && !ec;
}

bool LinhasValidas(const std::string& lista) {
  // An empty list yields no lines and counts as valid, which lets blank CC and CCO pass.
  for (const auto& e : smtp::LinhasEndereco(lista))
    if (!smtp::EnderecoValido(e)) return false;
  return true;
}

}  // namespace

TDataEmail::TDataEmail() : TDataModuloBase("DataEmail", FormaErro::Igual) {
  Registra(qryEmail);
  Registra(cdsEmail);
  Registra(qryEmailAnexo);
  Registra(cdsEmailAnexo);
  Registra(qryConfigMail);
  Registra(cdsConfigMail);
  cdsEmail.Provider = &qryEmail;
  cdsEmailAnexo.Provider = &qryEmailAnexo;
  // EMAIL_ANEXO has no key of its own; its rows are only inserted.
  cdsEmailAnexo.CamposChave = {"ID_EMAIL", "ARQUIVO"};
  cdsConfigMail.Provider = &qryConfigMail;
}

TDataEmail::~TDataEmail() = default;

void TDataEmail::AbreMensagem() {
  if (!Preparado()) throw std::runtime_error("Módulo não preparado");
  // If either set is closed, both are queried again.
  if (cdsEmail.Active() && cdsEmailAnexo.Active()) return;
  // The IS NULL filter opens both sets with their tables' columns but leaves out every stored
  // message that has a key, so editing starts from no stored rows.
  if (!Consulta(cdsEmail, qryEmail, "SELECT * FROM EMAIL WHERE ID_EMAIL IS NULL; ") ||
      !Consulta(cdsEmailAnexo, qryEmailAnexo, "SELECT * FROM EMAIL_ANEXO WHERE ID_EMAIL IS NULL; "))
    throw std::runtime_error("Não foi possível abrir o registro de email");
}

void TDataEmail::EditaMensagem() {
  AbreMensagem();
  cdsEmail.First();
  // The message is always the first row, and it is created here on first use.
  if (cdsEmail.IsEmpty()) cdsEmail.Append();
  else cdsEmail.Edit();
}

std::string TDataEmail::Campo(const std::string& FCampo) const {
  // A closed or empty set returns "", so callers treat "no message yet" and "blank field" alike.
  if (!cdsEmail.Active() || cdsEmail.IsEmpty()) return "";
  return cdsEmail.AsString(FCampo);
}

void TDataEmail::NovoEmail() {
  BlocoEmail b("NovoEmail");
  b.log.guard([&] {
    b.log.passo("Prepara", "Novo registro de email");
    if (!Preparado()) throw std::runtime_error("Módulo não preparado");
    // Clears the refusals of the previous message, which would otherwise block DadosEmailOK and
    // EnviaEmail for this one.
    FAnexosAusentes.clear();
    FAssuntoRecusado = false;
    // Closing first forces AbreMensagem to query again, dropping any rows not yet written.
    cdsEmail.Close();
    cdsEmailAnexo.Close();
    AbreMensagem();
  });
}

void TDataEmail::RegistraEndereco(const std::string& FEndereco) {
  BlocoEmail b("RegistraEndereco");
  b.log.guard([&] {
    b.log.valor("Endereco", smtp::Visivel(FEndereco));
    b.log.passo("Registra", "Endereço para envio");
    EditaMensagem();
    // This replaces PARA; AdicionaEndereco is the method that keeps earlier recipients.
    cdsEmail.SetValor("PARA", TVariant(FEndereco));
    cdsEmail.Post();
  });
}

void TDataEmail::RegistraEndCopia(const std::string& FEndereco) {
  BlocoEmail b("RegistraEndCopia");
  b.log.guard([&] {
    b.log.valor("Endereco", smtp::Visivel(FEndereco));
    b.log.passo("Registra", "Endereco para envio de cópia");
    EditaMensagem();
    const std::string cc = Campo("CC");
    // Appends after CRLF, or replaces the field when it is blank after trimming. CC "A" plus "B"
    // becomes "A\r\nB", while CC "  " plus "B" becomes "B".
    cdsEmail.SetValor("CC", TVariant(Apara(cc).empty() ? FEndereco : cc + "\r\n" + FEndereco));
    cdsEmail.Post();
  });
}

void TDataEmail::RegistraEndCopiaOculta(const std::string& FEndereco) {
  BlocoEmail b("RegistraEndCopiaOculta");
  b.log.guard([&] {
    b.log.valor("Endereco", smtp::Visivel(FEndereco));
    b.log.passo("Registra", "Endereço para envio de cópia oculta");
    EditaMensagem();
    const std::string cco = Campo("CCO");
    // CCO follows the same joining rule as CC.
    cdsEmail.SetValor("CCO", TVariant(Apara(cco).empty() ? FEndereco : cco + "\r\n" + FEndereco));
    cdsEmail.Post();
  });
}

void TDataEmail::AdicionaEndereco(const std::string& FEndereco) {
  BlocoEmail b("AdicionaEndereco");
  b.log.guard([&] {
    b.log.valor("Endereco", smtp::Visivel(FEndereco));
    b.log.passo("Adiciona", "Endereço para envio");
    AbreMensagem();
    // The first address goes to PARA and every later one to CC, each through its own logged block.
    if (Apara(Campo("PARA")).empty()) RegistraEndereco(FEndereco);
    else RegistraEndCopia(FEndereco);
  });
}

void TDataEmail::RegistraAssunto(const std::string& FAssunto) {
  BlocoEmail b("RegistraAssunto");
  b.log.guard([&] {
    b.log.valor("Assunto", smtp::Visivel(FAssunto));
    b.log.passo("Registra", "Assunto do email");
    // A line break in the subject would start a header of its own.
    if (!smtp::SemControle(FAssunto)) {
      b.log.aviso("Assunto com caracteres de controle recusado");
      // The previous subject stays in the row. The flag alone blocks sending until a later
      // accepted subject clears it.
      FAssuntoRecusado = true;
      return;
    }
    EditaMensagem();
    cdsEmail.SetValor("ASSUNTO", TVariant(FAssunto));
    cdsEmail.Post();
    FAssuntoRecusado = false;
  });
}

void TDataEmail::RegistraTexto(const std::string& FTexto, bool FAdicionar) {
  BlocoEmail b("RegistraTexto");
  b.log.guard([&] {
    b.log.valor("Texto", FTexto);
    b.log.valor("Adicionar", SimNao(FAdicionar));
    b.log.passo("Registra", "Texto do email");
    EditaMensagem();
    // Appending adds no separator: "a" followed by "b" with FAdicionar gives "ab".
    cdsEmail.SetValor("TEXTO", TVariant(FAdicionar ? Campo("TEXTO") + FTexto : FTexto));
    cdsEmail.Post();
  });
}

void TDataEmail::RegistraAnexo(const std::string& FNome, const std::string& FArquivo) {
  BlocoEmail b("RegistraAnexo");
  b.log.guard([&] {
    b.log.valor("Nome", smtp::Visivel(FNome));
    b.log.valor("Arquivo", smtp::Visivel(FArquivo));
    b.log.passo("Verifica", "Anexo");
    AbreMensagem();
    // Both refusals below leave no attachment row and add the path to FAnexosAusentes, which only
    // NovoEmail clears.
    if (!ArquivoRegular(FArquivo)) {
      b.log.aviso("Arquivo para anexo não encontrado");
      FAnexosAusentes.push_back(FArquivo);  // the message cannot go without it
      return;
    }
    if (!smtp::SemControle(FNome) || !smtp::SemControle(FArquivo)) {
      b.log.aviso("Nome do anexo com caracteres de controle recusado");
      FAnexosAusentes.push_back(FArquivo);
      return;
    }
    b.log.passo("Adiciona", "Arquivo ao registro de anexos");
    // The provisional ID_EMAIL is RecordCount + 1, so the third attachment gets 3. GravaDadosEmail
    // later replaces it, through dspEmailAfterUpdateRecord, with the message's real key.
    const int provisorio = cdsEmailAnexo.RecordCount() + 1;
    cdsEmailAnexo.Append();
    cdsEmailAnexo.SetValor("ID_EMAIL", TVariant(provisorio));
    cdsEmailAnexo.SetValor("NOME", TVariant(FNome));
    cdsEmailAnexo.SetValor("ARQUIVO", TVariant(FArquivo));
    // ENDERECO holds the file's folder with its trailing '/', as Pasta returns it.
    cdsEmailAnexo.SetValor("ENDERECO", TVariant(Pasta(FArquivo)));
    cdsEmailAnexo.Post();
    b.log.passo("Posiciona", "Último registro");
    cdsEmail.First();
  });
}

bool TDataEmail::DadosEmailOK() {
  BlocoEmail b("DadosEmailOK");
  return b.log.guard([&] {
    b.log.passo("Verifica", "Data e hora do envio");
    EditaMensagem();
    // The send time is stamped before any check, so it is set even when a check below returns
    // false.
    cdsEmail.SetValor("DATAHORA", TVariant(Agora()));
    cdsEmail.Post();

    b.log.passo("Verifica", "Endereço para envio informado");
    // The checks run in this order and stop at the first failure: PARA present, PARA, CC and CCO
    // addresses valid, no refused attachment, no refused subject, then a subject present.
    if (Apara(Campo("PARA")).empty()) {
      b.log.aviso("Email para envio não informado");
      return false;
    }
    b.log.passo("Verifica", "Endereço(s) para envio");
    if (!LinhasValidas(Campo("PARA"))) {
      b.log.aviso("Email para envio inválido");
      return false;
    }
    b.log.passo("Verifica", "Endereço(s) de cópia(s) para envio");
    if (!LinhasValidas(Campo("CC"))) {
      b.log.aviso("Email para envio de cópia inválido");
      return false;
    }
    b.log.passo("Verifica", "Endereço(s) de cópia(s) oculta(s) para envio");
    if (!LinhasValidas(Campo("CCO"))) {
      b.log.aviso("Email para envio de cópia oculta inválido");
      return false;
    }
    if (!FAnexosAusentes.empty()) {
      b.log.aviso("Arquivo para anexo não encontrado");
      return false;
    }
    if (FAssuntoRecusado) {
      b.log.aviso("Assunto com caracteres de controle recusado");
      return false;
    }

    b.log.passo("Verifica", "Assunto");
    if (Apara(Campo("ASSUNTO")).empty()) {
      // A blank subject is filled with the NOME of the attachment row under the cursor. Without
      // attachments the message is refused.
      if (cdsEmailAnexo.IsEmpty()) {
        b.log.aviso("Assunto não informado");
        return false;
      }
      const std::string nome = cdsEmailAnexo.AsString("NOME");
      cdsEmail.Edit();
      cdsEmail.SetValor("ASSUNTO", TVariant(nome));
      cdsEmail.Post();
    }
    b.log.linha("=\"DadosEmailOK\" executado com sucesso;");
    return true;
  });
}

void TDataEmail::dspEmailAfterUpdateRecord() {
  // Copies the message's key into every attachment row that does not already carry it, replacing
  // the provisional numbers from RegistraAnexo. It must run after the key has been drawn.
  const TVariant id = cdsEmail.Valor("ID_EMAIL");
  for (cdsEmailAnexo.First(); !cdsEmailAnexo.Eof(); cdsEmailAnexo.Next()) {
    if (cdsEmailAnexo.Valor("ID_EMAIL") == id) continue;
    cdsEmailAnexo.Edit();
    cdsEmailAnexo.SetValor("ID_EMAIL", id);
    cdsEmailAnexo.Post();
  }
}

bool TDataEmail::GravaDadosEmail() {
  BlocoEmail b("GravaDadosEmail");
  // Both write-backs go in one transaction; a failed call rolls it back and leaves the message
  // as it found it (key and pending changes included), so that a later call writes it whole.
  TClientDataSet::TCopia email = cdsEmail.Copia(), anexos = cdsEmailAnexo.Copia();
  try {
    if (!Preparado()) throw std::runtime_error("Módulo não preparado");
    if (!cdsEmail.Active() || cdsEmail.IsEmpty()) throw std::runtime_error("Nenhum email registrado");
    // Both write-backs share one transaction on qryEmail's connection, so the attachments' query
    // must use that same connection.
    if (!qryEmail.Connection || !cdsEmailAnexo.Provider || cdsEmailAnexo.Provider->Connection != qryEmail.Connection)
      throw std::runtime_error("Conexões do registro de email");
    cdsEmail.First();
    // The key is drawn here (never read back with step 0): a message inserted meanwhile by another
    // computer cannot take this message's attachments.
    const TVariant id = cdsEmail.Valor("ID_EMAIL");
    // A null, zero or negative key means the row was never written, and a fresh one is drawn from
    // GEN_ID_EMAIL with step 1. A generator result of 0 or less counts as failure.
    if (id.IsNull() || id.AsInteger(0) <= 0) {
      const std::int64_t novo = DataBase().NovoID("GEN_ID_EMAIL", 1);
      if (novo <= 0) throw std::runtime_error("GEN_ID_EMAIL");
      cdsEmail.Edit();
      cdsEmail.SetValor("ID_EMAIL", TVariant(novo));
      cdsEmail.Post();
    }
    // This must follow the key assignment so that every attachment carries the final key.
    dspEmailAfterUpdateRecord();
    fb::Transacao tr(qryEmail.Connection->Atachamento());
    // The empty exception only sends a failed write-back down the same rollback-and-restore path
    // as any other failure.
    if (!AplicaAtualizacoes(cdsEmail, tr)) throw std::runtime_error("");
    if (!AplicaAtualizacoes(cdsEmailAnexo, tr)) throw std::runtime_error("");
    tr.Commit();
    b.log.linha("=\"GravaDadosEmail\" executado com sucesso;");
    return true;
  } catch (const std::exception&) {
    // The transaction ended with its scope (rolled back when not committed).
    cdsEmail.Restaura(std::move(email));
    cdsEmailAnexo.Restaura(std::move(anexos));
    return false;
  }
}

bool TDataEmail::ConfiguraEmail(bool FPadraoSeEmBranco) {
  LogBlock log("ConfiguraEmail", {.erro = FormaErro::Igual});
  return log.guard([&] {
    if (!Preparado()) throw std::runtime_error("Módulo não preparado");
    // A failed query gives false. A query that finds no row with id 1 goes on with every text
    // field blank and every flag off.
    if (!Consulta(cdsConfigMail, qryConfigMail, "SELECT * FROM CONFIG_MAIL WHERE ID_CONFIGMAIL = 1;")) return false;
    cdsConfigMail.First();
    auto valor = [&](const char* campo) {
      return cdsConfigMail.IsEmpty() ? std::string() : Apara(cdsConfigMail.AsString(campo));
    };
    auto ligado = [&](const char* campo) { return !cdsConfigMail.IsEmpty() && cdsConfigMail.AsInteger(campo) != 0; };

    // Reset so that no setting from an earlier call survives.
    FMail = smtp::Config{};
    FMail.Usuario = valor("USERNAME");
    // The password is taken untrimmed, unlike the other text fields.
    FMail.Senha = cdsConfigMail.IsEmpty() ? "" : cdsConfigMail.AsString("FPASSWORD");
    FMail.Host = valor("HOST");
    // A port that is blank or not a number becomes 0.
    FMail.Porta = static_cast<int>(StrToIntDef(valor("PORT"), 0));
    FRemetente = valor("FROMMAIL");
    FMail.SSL = ligado("SET_SSL");
    FMail.TLS = ligado("SET_TLS");
    FConfirmaLeitura = ligado("READ_CONFIRM");
    FUsarThread = ligado("USARTHREAD");

    const TPessoa& empresa = DataBase().Empresa();
    // The trading name is used when it is not blank, otherwise the company name.
    FNomeRemetente = NomeFormatado(Apara(empresa.Fantasia).empty() ? empresa.Nome : empresa.Fantasia);
    FHtml = DataBase().Parametro("EmailIsHTML", TVariant(true)).AsBoolean();

    // The fallback applies only when requested (EnviaEmail passes true, EnviaEmailTeste false) and
    // the user or password is blank. It replaces the whole account, not just the blank field.
    if ((FMail.Usuario.empty() || Apara(FMail.Senha).empty()) && FPadraoSeEmBranco) {
      // The installation's own fallback account, when Config.ini has one.
      const std::string host = Apara(ParametroConfig(chEmailPadraoHost));
      if (!host.empty()) {
        log.passo("Prepara", "Conta padrão do Config.ini");
        FMail.Host = host;
        FMail.Porta = static_cast<int>(InteiroConfig(chEmailPadraoPorta));
        FMail.Usuario = Apara(ParametroConfig(chEmailPadraoUsuario));
        FMail.Senha = ParametroConfig(chEmailPadraoSenha);
        FRemetente = Apara(ParametroConfig(chEmailPadraoRemetente));
        // With no sender configured for the fallback, its user doubles as the sender address.
        if (FRemetente.empty()) FRemetente = FMail.Usuario;
        FMail.SSL = true;
        FMail.TLS = true;
        FConfirmaLeitura = false;
        FUsarThread = false;
      } else if (FMail.Usuario.empty()) {
        log.aviso("Usuário de email não configurado e sem conta [EMAIL_PADRAO] no Config.ini: envio sem autenticação");
      }
    }
    FMail.ArquivoCA = Apara(ParametroConfig(chEmailArquivoCA));
    FMail.PausaTentativas = PausaTentativas;
    // The reason also goes to the outcome, for --test-mail.
    auto recusa = [&](const std::string& motivo) {
      FUltimoEnvio.Erro = motivo;
      throw std::runtime_error(motivo);
    };
    // These checks run after the fallback, so a fallback account can complete a blank CONFIG_MAIL.
    if (FMail.Host.empty()) recusa("Servidor de email não configurado (CONFIG_MAIL ou [EMAIL_PADRAO] do Config.ini)");
    if (!smtp::EnderecoValido(FRemetente)) recusa("Endereço do remetente inválido: " + smtp::Visivel(FRemetente));
    if (!smtp::SemControle(FNomeRemetente)) recusa("Nome do remetente com caracteres de controle");
    log.ok();
    return true;
  });
}

bool TDataEmail::Envia(smtp::Mensagem FMensagem) {
  // Sender, name, format and read confirmation come from the last ConfiguraEmail, so that call
  // must come first.
  FMensagem.Remetente = FRemetente;
  FMensagem.NomeRemetente = FNomeRemetente;
  FMensagem.Html = FHtml;
  FMensagem.ConfirmacaoLeitura = FConfirmaLeitura;
  // The whole outcome is replaced, so UltimoEnvio reports only this attempt.
  FUltimoEnvio = smtp::Envia(FMail, FMensagem);
  if (FUltimoEnvio.Tentativas > 1) AdicionaLog("-Tentativas = " + std::to_string(FUltimoEnvio.Tentativas) + ";");
  if (!FUltimoEnvio.Resposta.empty()) AdicionaLog("-Resposta do servidor = " + FUltimoEnvio.Resposta + ";");
  return FUltimoEnvio.Enviado;
}

bool TDataEmail::EnviaEmail() {
  BlocoEmail b("EnviaEmail");
  return b.log.guard([&] {
    // Cleared so that a failure before sending does not report an earlier attempt's outcome.
    FUltimoEnvio = {};
    b.log.passo("Prepara", "Parâmetro(s) de envio");
    if (!ConfiguraEmail(true)) {
      b.log.aviso("Não foi possível configurar o componente de envio. Verifique suas configurações de email");
      return false;
    }
    smtp::Mensagem msg;
    b.log.passo("Prepara", "Corpo do email");
    // Read from the first row of cdsEmail; the fields are blank when no message is open.
    msg.Assunto = Campo("ASSUNTO");
    msg.Texto = Campo("TEXTO");

    b.log.passo("Prepara", "Endereço(s) principal");
    for (const auto& e : smtp::LinhasEndereco(Campo("PARA"))) {
      msg.Para.push_back(e);
      b.log.linha("-Adicionado endereço para envio: " + smtp::Visivel(e) + ";");
    }
    b.log.passo("Prepara", "Endereço(s) para envio de cópia(s)");
    for (const auto& e : smtp::LinhasEndereco(Campo("CC"))) {
      msg.Copia.push_back(e);
      b.log.linha("Adicionado* endereço para envio de cópia: " + smtp::Visivel(e));
    }
    b.log.passo("Prepara", "Endereço(s) para envio de cópia(s) oculta(s)");
    for (const auto& e : smtp::LinhasEndereco(Campo("CCO"))) {
      msg.CopiaOculta.push_back(e);
      b.log.linha("Adicionado* endereço para envio de cópia oculta: " + smtp::Visivel(e));
    }
    b.log.passo("Prepara", "Anexo(s)");
    // Attachment rows are read only when their set is open.
    if (cdsEmailAnexo.Active())
      for (cdsEmailAnexo.First(); !cdsEmailAnexo.Eof(); cdsEmailAnexo.Next()) {
        const std::string arquivo = cdsEmailAnexo.AsString("ARQUIVO");
        b.log.linha("-Anexo: " + smtp::Visivel(arquivo) + ";");
        msg.Anexos.push_back({arquivo, cdsEmailAnexo.AsString("NOME")});
      }
    // The refusals are checked here again, even when DadosEmailOK was not called, and before
    // anything is sent.
    if (!FAnexosAusentes.empty())
      throw std::runtime_error("Arquivo para anexo não encontrado: " + smtp::Visivel(FAnexosAusentes.front()));
    if (FAssuntoRecusado) throw std::runtime_error("Assunto com caracteres de controle recusado");

    b.log.passo("Executa", "Envio do email");
    // The exception carries the SMTP error text to the guard.
    if (!Envia(std::move(msg))) throw std::runtime_error(FUltimoEnvio.Erro);

    b.log.passo("Executa", "Registro do envio");
    // A message that was not recorded has no row to mark.
    const std::int64_t id = cdsEmail.Active() && !cdsEmail.IsEmpty() ? cdsEmail.Valor("ID_EMAIL").AsInteger(0) : 0;
    if (id > 0) DataBase().ExecutaAux("UPDATE EMAIL SET ENVIADO = 1 WHERE ID_EMAIL = " + std::to_string(id) + ";");
    b.log.linha("=\"EnviaEmail\" executado com sucesso;");
    return true;
  });
}

bool TDataEmail::EnviaEmailTeste(const std::string& FPara) {
  BlocoEmail b("EnviaEmailTeste");
  return b.log.guard([&] {
    FUltimoEnvio = {};
    // Passing false means no fallback account, so the test uses the CONFIG_MAIL settings as
    // stored.
    if (!ConfiguraEmail(false)) {
      b.log.aviso("Não foi possível configurar o componente de envio. Verifique suas configurações de email");
      return false;
    }
    smtp::Mensagem msg;
    // FPara may hold several addresses, split by smtp::LinhasEndereco.
    msg.Para = smtp::LinhasEndereco(FPara);
    msg.Assunto = "Teste de envio de email";
    // The test body follows the EmailIsHTML parameter, as real messages do.
    msg.Texto = FHtml ? "<p>Email de teste do serviço de arquivos (TolvikSvcArquivo).</p>"
                      : "Email de teste do serviço de arquivos (TolvikSvcArquivo).";
    if (!Envia(std::move(msg))) throw std::runtime_error(FUltimoEnvio.Erro);
    b.log.linha("-Email de teste enviado para " + smtp::Visivel(FPara) + ";");
    return true;
  });
}

// Returns the process exit status: 0 when the test mail was sent, 1 on any failure, each with one
// line on stdout.
int ComandoEmailTeste(const std::string& FPara) {
  try {
    TConexoesComando conexoes;
    conexoes.Abre();
    TDataEmail m;
    // A preparation failure is reported before any send is tried; its details are only in the log.
    if (!m.PreparaModulo(conexoes.Conexoes())) {
      std::printf("Falha: módulo de email não preparado (veja o log)\n");
      return 1;
    }
    const bool ok = m.EnviaEmailTeste(FPara);
    const auto& r = m.UltimoEnvio();
    const std::string resposta = r.Resposta.empty() ? "nenhuma" : r.Resposta;
    if (ok)
      std::printf("OK: email de teste enviado para %s; resposta do servidor: %s\n", smtp::Visivel(FPara).c_str(),
                  resposta.c_str());
    else
      std::printf("Falha: %s; resposta do servidor: %s\n",
                  r.Erro.empty() ? "configuração de email inválida (veja o log)" : r.Erro.c_str(), resposta.c_str());
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    // Exceptions from opening the connections, or any other that escapes, end here. The text
    // passes through smtp::Visivel before printing.
    std::printf("Falha: %s; resposta do servidor: nenhuma\n", smtp::Visivel(e.what()).c_str());
    return 1;
  }
}

}  // namespace tolvik
