// Sending one message over SMTP through libcurl: implicit TLS or STARTTLS, AUTH when a user is
// set, a MIME message (UTF-8 body, attachments streamed from disk) and up to three attempts that
// repeat only connection failures and time-outs.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik::smtp {

struct Config {
  std::string Host;
  int Porta = 0;              // 0: 465 with implicit TLS, 25 otherwise
  std::string Usuario;        // empty: no AUTH
  std::string Senha;
  bool SSL = false;           // implicit TLS (smtps://)
  bool TLS = false;           // STARTTLS, required
  std::string ArquivoCA;      // extra CA file; empty: the system store
  int Tentativas = 3;
  std::chrono::milliseconds PausaTentativas{2000};
  std::chrono::milliseconds TempoConexao{30000};
  std::chrono::seconds TempoInatividade{120};  // no progress for this long ends the attempt
};

struct Anexo {
  std::string Arquivo;    // full path; sent under its base name
  std::string Descricao;  // display name (Content-Description)
};

struct Mensagem {
  std::string Remetente;       // sender address
  std::string NomeRemetente;   // sender name; may be empty
  std::vector<std::string> Para, Copia, CopiaOculta;
  std::string Assunto;
  std::string Texto;
  bool Html = true;
  bool ConfirmacaoLeitura = false;
  std::vector<Anexo> Anexos;
};

struct Resultado {
  bool Enviado = false;
  bool Recusado = false;    // the server answered with a 4xx or 5xx code
  int Tentativas = 0;
  long Codigo = 0;          // last SMTP reply code
  std::string Resposta;     // the server's last answer line (bounded, control characters dropped)
  std::string Erro;         // empty when sent
};

// Sends the message; never throws (failures come back in Resultado::Erro).
Resultado Envia(const Config& cfg, const Mensagem& msg);

// An address as the envelope and the headers take it: local@domain, ASCII, no blanks, quotes,
// angle brackets or control characters, a domain of at least two labels.
bool EnderecoValido(std::string_view endereco);
// No control character (below 0x20, or 0x7F).
bool SemControle(std::string_view texto);
// Splits an address list on CR LF or a lone LF, trims each line and skips blank ones.
std::vector<std::string> LinhasEndereco(std::string_view lista);
// An unstructured header value: as it is when printable ASCII, else RFC 2047 encoded words
// (UTF-8, Base64) of at most 75 characters, folded.
std::string CodificaCabecalho(std::string_view texto);
// RFC 5322 date of now in local time ("Tue, 05 Mar 2024 10:00:00 -0300").
std::string DataRfc5322();
// The text with control characters replaced by '?', for log lines.
std::string Visivel(std::string_view texto);

}  // namespace tolvik::smtp
