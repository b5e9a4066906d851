/*
 * Sends one email over SMTP or SMTPS with libcurl. Envia validates the input, opens every
 * attachment, builds the headers once and turns the body's line breaks into CR LF. It then calls
 * Tentativa up to Tentativas times, pausing only after a failure that Repetivel accepts. Each
 * Tentativa builds a fresh handle and MIME tree: the body as quoted-printable and each attachment
 * streamed as Base64 by LeAnexo, with every To, Cc and Bcc address as an envelope recipient.
 * Depura keeps the server's last answer line for the error text.
 */
#include "host/TextoBasico.h"
#include "messaging/Smtp.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "host/Codecs.h"
#include "platform/Arquivos.h"
#include "web/Curl.h"

namespace tolvik::smtp {
namespace {

// Server answer lines are kept cut to this many characters.
constexpr std::size_t kTamanhoResposta = 300;

bool AsciiImprimivel(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// One encoded word for the whole text (parameters, where a word cannot be folded).
std::string PalavraCodificada(std::string_view s) { return "=?UTF-8?B?" + CodificaBase64(s) + "?="; }

// "Nome" or an encoded phrase, for the display name of an address.
std::string Frase(std::string_view nome) {
  // Text that already contains "=?" is encoded too, so it cannot be read as an encoded word. Plain
  // text is quoted with '"' and '\' escaped, so Ana "A" becomes "Ana \"A\"".
  if (AsciiImprimivel(nome) && nome.find("=?") == std::string_view::npos) {
    std::string r = "\"";
    for (char c : nome) {
      if (c == '"' || c == '\\') r += '\\';
      r += c;
    }
    return r + "\"";
  }
  return CodificaCabecalho(nome);
}

// A parameter value (file names): quoted ASCII, or one encoded word inside the quotes.
std::string ValorParametro(std::string_view v) {
  if (AsciiImprimivel(v) && v.find("=?") == std::string_view::npos) {
    std::string r = "\"";
    for (char c : v) {
      if (c == '"' || c == '\\') r += '\\';
      r += c;
    }
    return r + "\"";
  }
  return "\"" + PalavraCodificada(v) + "\"";
}

std::string NomeBase(const std::string& caminho) {
  // Only '/' separates folders: "docs/nota.pdf" gives "nota.pdf", and a path ending in '/' gives
  // "", which Valida refuses.
  const auto p = caminho.find_last_of('/');
  return p == std::string::npos ? caminho : caminho.substr(p + 1);
}

const char* TipoConteudo(const std::string& nome) {
  const auto p = nome.rfind('.');
  // The extension is compared in lower case, so "Nota.PDF" gives application/pdf. No dot, or an
  // unknown extension, gives application/octet-stream.
  const std::string ext = p == std::string::npos ? "" : Minusculas(nome.substr(p + 1));
  if (ext == "pdf") return "application/pdf";
  if (ext == "zip") return "application/zip";
  if (ext == "xml") return "application/xml";
  if (ext == "txt" || ext == "log") return "text/plain";
  if (ext == "csv") return "text/csv";
  if (ext == "xlsx") return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  return "application/octet-stream";
}

// Line breaks as CR LF (the quoted-printable encoder keeps CR LF as line ends).
std::string QuebrasCrLf(std::string_view s) {
  std::string r;
  r.reserve(s.size() + s.size() / 32);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // CR LF, a lone CR and a lone LF each become one CR LF: "a\nb\rc\r\nd" gives
    // "a\r\nb\r\nc\r\nd".
    if (c == '\r') {
      r += "\r\n";
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      r += "\r\n";
    } else {
      r += c;
    }
  }
  return r;
}

bool HostValido(std::string_view h) {
  // Letters, digits, '.', '-' and ':' are allowed; ':' is for an IPv6 literal, which Url puts in
  // brackets.
  if (h.empty() || h.size() > 253) return false;
  for (unsigned char c : h)
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == ':')) return false;
  return true;
}

std::string MessageId(const std::string& remetente) {
  unsigned char b[16];
  // When RAND_bytes fails, the bytes are derived from the steady clock instead, so an id is still
  // produced.
  if (RAND_bytes(b, sizeof b) != 1) {
    const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
    for (std::size_t i = 0; i < sizeof b; ++i) b[i] = static_cast<unsigned char>((t >> (i % 8 * 8)) ^ (i * 131));
  }
  // The domain is the text after the sender's last '@', or localhost when there is none; the
  // result reads <32 hex digits.seconds@domain>.
  const auto p = remetente.rfind('@');
  return "<" + Hex({reinterpret_cast<const char*>(b), sizeof b}) + "." + std::to_string(std::time(nullptr)) + "@" +
         (p == std::string::npos ? "localhost" : remetente.substr(p + 1)) + ">";
}

// An attachment opened before the first attempt; read with pread so each attempt starts over.
struct ArquivoAberto {
  platform::DescritorArquivo fd;
  curl_off_t tamanho = 0;
};

// The attachment as Base64 lines of 76 characters, encoded here while it is read: libcurl's own
// encoder hands over a few hundred bytes per read, and each read becomes one small send.
constexpr std::size_t kLinhaBruta = 57;                // bytes of one line
// A multiple of 57, so every block but the file's last encodes to whole lines without '=' padding.
// The blocks joined together equal one continuous encoding.
constexpr std::size_t kBlocoBruto = kLinhaBruta * 4096;  // read from the file at a time

// This must equal what LeAnexo produces, since it is the part size given to libcurl. For 100
// bytes: 2 lines, (102 / 3) * 4 = 136 characters, plus 2 * 2 for CR LF, giving 140. Zero bytes
// give 0.
curl_off_t TamanhoBase64(curl_off_t bruto) {
  const curl_off_t linhas = (bruto + kLinhaBruta - 1) / kLinhaBruta;
  return (bruto + 2) / 3 * 4 + 2 * linhas;
}

struct Leitura {
  const ArquivoAberto* arquivo = nullptr;
  curl_off_t posBruta = 0;   // next byte of the file to encode
  std::string pendente;      // encoded, not yet handed over
  std::size_t entregue = 0;  // of `pendente`
  std::string bloco;
};

// Each slice of up to 57 bytes is encoded on its own and ended with CR LF; only a short last slice
// can carry padding.
void CodificaLinhas(const unsigned char* p, std::size_t n, std::string& saida) {
  while (n > 0) {
    const std::size_t linha = std::min(n, kLinhaBruta);
    AcrescentaBase64(saida, {reinterpret_cast<const char*>(p), linha});
    saida.append("\r\n", 2);
    p += linha;
    n -= linha;
  }
}

size_t LeAnexo(char* buf, size_t tam, size_t n, void* arg) {
  auto& l = *static_cast<Leitura*>(arg);
  size_t escrito = 0;
  // Fills buf up to pedido bytes, encoding the next block once everything pending has been handed
  // over. It returns fewer bytes only at the end of the file, and a return of 0 ends the part.
  const size_t pedido = tam * n;
  while (escrito < pedido) {
    if (l.entregue == l.pendente.size()) {
      const curl_off_t resta = l.arquivo->tamanho - l.posBruta;
      if (resta <= 0) break;
      const size_t pedir = static_cast<size_t>(std::min<curl_off_t>(resta, kBlocoBruto));
      l.bloco.resize(pedir);
      size_t lido = 0;
      // Reads at an absolute offset and repeats on short reads until the whole block is in.
      while (lido < pedir) {
        const std::int64_t k = platform::LeParte(l.arquivo->fd.Fd(), l.bloco.data() + lido, pedir - lido,
                                                 static_cast<std::uint64_t>(l.posBruta + static_cast<curl_off_t>(lido)));
        // A file that shrank while being sent must not go out truncated.
        if (k <= 0) return CURL_READFUNC_ABORT;
        lido += static_cast<size_t>(k);
      }
      l.posBruta += static_cast<curl_off_t>(pedir);
      l.pendente.clear();
      l.entregue = 0;
      CodificaLinhas(reinterpret_cast<const unsigned char*>(l.bloco.data()), pedir, l.pendente);
    }
    const size_t copiar = std::min(pedido - escrito, l.pendente.size() - l.entregue);
    std::memcpy(buf + escrito, l.pendente.data() + l.entregue, copiar);
    l.entregue += copiar;
    escrito += copiar;
  }
  return escrito;
}

// Only a rewind (a new attempt of the same handle) is needed.
int PosicionaAnexo(void* arg, curl_off_t offset, int origem) {
  auto& l = *static_cast<Leitura*>(arg);
  // Any other seek is refused. A rewind resets the position and drops the pending text, so the
  // next read encodes from the start of the file.
  if (offset != 0 || origem != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  l.posBruta = 0;
  l.pendente.clear();
  l.entregue = 0;
  return CURL_SEEKFUNC_OK;
}

struct Conversa {
  std::string ultima;
  bool ativa = true;
};

// Keeps the server's last answer line before the closing QUIT. Outgoing lines are only checked for
// that command, never kept: they carry the credentials.
int Depura(CURL*, curl_infotype tipo, char* dados, size_t tam, void* arg) {
  auto& c = *static_cast<Conversa*>(arg);
  if (tipo == CURLINFO_HEADER_OUT && tam >= 4 && std::string_view(dados, 4) == "QUIT") c.ativa = false;
  if (tipo != CURLINFO_HEADER_IN || !c.ativa) return 0;
  // Incoming data may hold several lines. Each line loses its CR, is cut to 300 characters, made
  // visible and trimmed, and only a non-blank one replaces the last kept line.
  std::string_view s(dados, tam);
  while (!s.empty()) {
    const auto fim = s.find('\n');
    std::string_view linha = s.substr(0, fim);
    s = fim == std::string_view::npos ? std::string_view{} : s.substr(fim + 1);
    if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
    std::string v = Apara(Visivel(linha.substr(0, kTamanhoResposta)));
    if (!v.empty()) c.ultima = std::move(v);
  }
  return 0;
}

bool Repetivel(CURLcode rc, long codigo) {
  if (codigo >= 400) return false;  // a refusal by the server is final
  switch (rc) {
    // These are failures to reach the server or to keep talking to it; any other code, such as a
    // failed login, is final.
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return true;
    default:
      return false;
  }
}

// Returns the first problem as a message, or "" when there is none. Input text goes through
// Visivel, so no control character reaches the message.
std::string Valida(const Config& cfg, const Mensagem& msg) {
  if (!HostValido(cfg.Host)) return "Servidor de email inválido: " + Visivel(cfg.Host);
  if (cfg.Porta < 0 || cfg.Porta > 65535) return "Porta do servidor de email inválida: " + std::to_string(cfg.Porta);
  if (!EnderecoValido(msg.Remetente)) return "Endereço do remetente inválido: " + Visivel(msg.Remetente);
  if (!SemControle(msg.NomeRemetente)) return "Nome do remetente com caracteres de controle";
  if (!SemControle(msg.Assunto)) return "Assunto com caracteres de controle";
  if (msg.Para.empty() && msg.Copia.empty() && msg.CopiaOculta.empty()) return "Email para envio não informado";
  for (const auto* lista : {&msg.Para, &msg.Copia, &msg.CopiaOculta})
    for (const auto& e : *lista)
      if (!EnderecoValido(e)) return "Endereço de email inválido: " + Visivel(e);
  for (const auto& a : msg.Anexos) {
    if (!SemControle(a.Descricao)) return "Nome do anexo com caracteres de controle: " + Visivel(a.Descricao);
    if (!SemControle(a.Arquivo) || NomeBase(a.Arquivo).empty())
      return "Nome de arquivo de anexo inválido: " + Visivel(a.Arquivo);
  }
  return "";
}

// Opens every attachment before any attempt and stops at the first one that fails.
std::string AbreAnexos(const Mensagem& msg, std::vector<std::unique_ptr<ArquivoAberto>>& abertos) {
  for (const auto& a : msg.Anexos) {
    auto arq = std::make_unique<ArquivoAberto>();
    std::error_code ec;
    std::uint64_t tamanho = 0;
    arq->fd = platform::AbreParaLeitura(a.Arquivo, ec, &tamanho);  // a link is refused
    if (ec || !arq->fd) return "Arquivo para anexo não encontrado: " + a.Arquivo;
    arq->tamanho = static_cast<curl_off_t>(tamanho);
    abertos.push_back(std::move(arq));
  }
  return "";
}

std::string Url(const Config& cfg) {
  const int porta = cfg.Porta > 0 ? cfg.Porta : cfg.SSL ? 465 : 25;
  const std::string host = cfg.Host.find(':') != std::string::npos ? "[" + cfg.Host + "]" : cfg.Host;
  return std::string(cfg.SSL ? "smtps://" : "smtp://") + host + ":" + std::to_string(porta);
}

std::vector<std::string> Cabecalhos(const Mensagem& msg) {
  std::vector<std::string> h;
  const std::string de = "<" + msg.Remetente + ">";
  h.push_back("From: " + (msg.NomeRemetente.empty() ? msg.Remetente : Frase(msg.NomeRemetente) + " " + de));
  auto lista = [](const std::vector<std::string>& v) {
    std::string s;
    // Addresses are joined by commas, each after the first on a continuation line starting with a
    // space. Bcc never becomes a header.
    for (const auto& e : v) s += (s.empty() ? "" : ",\r\n ") + e;
    return s;
  };
  if (!msg.Para.empty()) h.push_back("To: " + lista(msg.Para));
  if (!msg.Copia.empty()) h.push_back("Cc: " + lista(msg.Copia));
  h.push_back("Subject: " + CodificaCabecalho(msg.Assunto));
  h.push_back("Date: " + DataRfc5322());
  h.push_back("Message-ID: " + MessageId(msg.Remetente));
  if (msg.ConfirmacaoLeitura) h.push_back("Disposition-Notification-To: " + de);
  return h;
}

// One attempt over a fresh connection.
Resultado Tentativa(const Config& cfg, const Mensagem& msg, const std::vector<std::string>& cabecalhos,
                    const std::string& corpo, const std::vector<std::unique_ptr<ArquivoAberto>>& abertos,
                    bool& repetivel) {
  Resultado r;
  repetivel = false;
  Conversa conversa;  // outlives the handle: the QUIT at cleanup still reaches the callback
  // Declared before the handle and MIME tree, so these are destroyed after them and stay valid for
  // the whole transfer.
  std::vector<Leitura> leituras(abertos.size());
  std::vector<web::CurlLista> cabecalhosAnexo(abertos.size());
  web::CurlLista rcpt, cab;
  web::CurlEasy curl(curl_easy_init());
  if (!curl) {
    r.Erro = "Falha ao iniciar o cliente de email";
    return r;
  }
  CURL* c = curl.get();
  web::CurlMime mime(curl_mime_init(c));
  if (!mime) {
    r.Erro = "Falha ao montar a mensagem";
    return r;
  }
  bool montada = true;

  curl_mimepart* parte = curl_mime_addpart(mime.get());
  // The && chain stops at the first failing call, and once montada is false the rest of the
  // assembly is skipped.
  montada &= parte && curl_mime_data(parte, corpo.data(), corpo.size()) == CURLE_OK &&
             curl_mime_type(parte, msg.Html ? "text/html; charset=UTF-8" : "text/plain; charset=UTF-8") == CURLE_OK &&
             curl_mime_encoder(parte, "quoted-printable") == CURLE_OK;
  for (std::size_t i = 0; i < abertos.size() && montada; ++i) {
    const std::string nome = NomeBase(msg.Anexos[i].Arquivo);
    leituras[i].arquivo = abertos[i].get();
    parte = curl_mime_addpart(mime.get());
    montada &= parte &&
               curl_mime_data_cb(parte, TamanhoBase64(abertos[i]->tamanho), LeAnexo, PosicionaAnexo, nullptr,
                                 &leituras[i]) == CURLE_OK &&
               curl_mime_type(parte, (std::string(TipoConteudo(nome)) + "; name=" + ValorParametro(nome)).c_str()) ==
                   CURLE_OK &&
               cabecalhosAnexo[i].Adiciona("Content-Transfer-Encoding: base64") &&
               cabecalhosAnexo[i].Adiciona("Content-Disposition: attachment; filename=" + ValorParametro(nome));
    if (!msg.Anexos[i].Descricao.empty())
      montada &= cabecalhosAnexo[i].Adiciona("Content-Description: " + CodificaCabecalho(msg.Anexos[i].Descricao));
    montada &= curl_mime_headers(parte, cabecalhosAnexo[i].get(), 0) == CURLE_OK;
  }
  for (const auto* lista : {&msg.Para, &msg.Copia, &msg.CopiaOculta})
    for (const auto& e : *lista) montada &= rcpt.Adiciona("<" + e + ">");
  for (const auto& h : cabecalhos) montada &= cab.Adiciona(h);
  if (!montada) {
    r.Erro = "Falha ao montar a mensagem";
    return r;
  }

  char erro[CURL_ERROR_SIZE] = {};
  const std::string url = Url(cfg);
  const std::string de = "<" + msg.Remetente + ">";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(cfg.SSL || cfg.TLS ? CURLUSESSL_ALL : CURLUSESSL_NONE));
  // Both the server certificate and its host name are checked; ArquivoCA replaces the default CA
  // bundle.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!cfg.ArquivoCA.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, cfg.ArquivoCA.c_str());
  if (!cfg.Usuario.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, cfg.Usuario.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, cfg.Senha.c_str());
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(cfg.TempoConexao.count()));
  // Less than 1 byte per second for TempoInatividade seconds aborts the transfer.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(cfg.TempoInatividade.count()));
  curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024L);
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, de.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, cab.get());
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, Depura);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &conversa);
  // Verbose mode is what makes libcurl call Depura.
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);

  const CURLcode rc = curl_easy_perform(c);
  // Stops collecting, so the QUIT exchange at cleanup does not replace the server's answer to the
  // message.
  conversa.ativa = false;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.Codigo);
  r.Resposta = conversa.ultima;
  if (rc == CURLE_OK) {
    r.Enviado = true;
    return r;
  }
  // A reply code of 400 or above marks a refusal. The curl error buffer is preferred over the
  // generic text for rc.
  r.Recusado = r.Codigo >= 400;
  r.Erro = erro[0] ? Visivel(erro) : curl_easy_strerror(rc);
  if (!r.Resposta.empty()) r.Erro += " (servidor: " + r.Resposta + ")";
  repetivel = Repetivel(rc, r.Codigo);
  return r;
}

}  // namespace

bool SemControle(std::string_view texto) {
  for (unsigned char c : texto)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

std::string Visivel(std::string_view texto) {
  std::string r(texto);
  for (char& c : r)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return r;
}

bool EnderecoValido(std::string_view e) {
  if (e.size() < 6 || e.size() > 254) return false;
  const auto at = e.find('@');
  if (at == std::string_view::npos || e.find('@', at + 1) != std::string_view::npos) return false;
  const std::string_view local = e.substr(0, at), dominio = e.substr(at + 1);
  if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.' ||
      local.find("..") != std::string_view::npos)
    return false;
  static const std::string_view especiais = "!#$%&'*+/=?^_`{|}~.-";
  for (unsigned char c : local)
    if (!(std::isalnum(c) || especiais.find(static_cast<char>(c)) != std::string_view::npos)) return false;
  int rotulos = 0;
  std::string_view ultimo;
  // Walks the dot-separated labels. Running up to i == size makes a trailing dot yield an empty
  // label, which fails.
  for (std::size_t i = 0; i <= dominio.size();) {
    const auto fim = std::min(dominio.find('.', i), dominio.size());
    const std::string_view r = dominio.substr(i, fim - i);
    if (r.empty() || r.size() > 63 || r.front() == '-' || r.back() == '-') return false;
    for (unsigned char c : r)
      if (!(std::isalnum(c) || c == '-')) return false;
    ++rotulos;
    ultimo = r;
    i = fim + 1;
  }
  if (rotulos < 2 || ultimo.size() < 2) return false;
  for (unsigned char c : ultimo)
    if (!std::isalpha(c)) return false;
  return true;
}

std::vector<std::string> LinhasEndereco(std::string_view lista) {
  std::vector<std::string> r;
  while (!lista.empty()) {
    const auto fim = lista.find('\n');
    std::string_view linha = lista.substr(0, fim);
    lista = fim == std::string_view::npos ? std::string_view{} : lista.substr(fim + 1);
    if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
    std::string a = Apara(linha);
    if (!a.empty()) r.push_back(std::move(a));
  }
  return r;
}

std::string CodificaCabecalho(std::string_view texto) {
  if (AsciiImprimivel(texto) && texto.find("=?") == std::string_view::npos && texto.size() <= 900)
    return std::string(texto);
  // At most 45 bytes per word (60 Base64 characters + 12 of the frame = 72), cut between characters.
  std::string r;
  std::size_t i = 0;
  while (i < texto.size()) {
    std::size_t fim = std::min(texto.size(), i + 45);
    while (fim < texto.size() && fim > i + 1 && (static_cast<unsigned char>(texto[fim]) & 0xC0) == 0x80) --fim;
    if (!r.empty()) r += "\r\n ";
    r += PalavraCodificada(texto.substr(i, fim - i));
    i = fim;
  }
  return r;
}

std::string DataRfc5322() {
  static const char* dias[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* meses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = std::time(nullptr);
  std::tm l{};
  ::localtime_r(&t, &l);
  // tm_gmtoff is in seconds east of UTC: -10800 gives -180 minutes and the zone "-0300".
  const long off = l.tm_gmtoff / 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", dias[l.tm_wday % 7], l.tm_mday,
                meses[l.tm_mon % 12], l.tm_year + 1900, l.tm_hour, l.tm_min, l.tm_sec, off < 0 ? '-' : '+',
                (off < 0 ? -off : off) / 60, (off < 0 ? -off : off) % 60);
  return buf;
}

Resultado Envia(const Config& cfg, const Mensagem& msg) {
  Resultado r;
  try {
    r.Erro = Valida(cfg, msg);
    if (!r.Erro.empty()) return r;
    std::vector<std::unique_ptr<ArquivoAberto>> abertos;
    r.Erro = AbreAnexos(msg, abertos);
    if (!r.Erro.empty()) return r;
    web::IniciaCurl();
    const auto cabecalhos = Cabecalhos(msg);  // one Message-ID for every attempt
    const std::string corpo = QuebrasCrLf(msg.Texto);
    // At least one attempt is made even when Tentativas is 0 or negative.
    const int tentativas = std::max(1, cfg.Tentativas);
    for (int n = 1; n <= tentativas; ++n) {
      bool repetivel = false;
      r = Tentativa(cfg, msg, cabecalhos, corpo, abertos, repetivel);
      r.Tentativas = n;
      // Stops on success, on a failure Repetivel refuses, and after the last attempt, so the pause
      // only falls between attempts.
      if (r.Enviado || !repetivel || n == tentativas) break;
      std::this_thread::sleep_for(cfg.PausaTentativas);
    }
  } catch (const std::exception& e) {
    r.Enviado = false;
    r.Erro = e.what();
  }
  return r;
}

}  // namespace tolvik::smtp
