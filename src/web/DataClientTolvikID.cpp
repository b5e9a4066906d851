/*
 * Sends a command to the central web API and keeps a masked record of each exchange. EnviaComando
 * gathers the running version, the token, the CNPJ of person 1 and the base address, builds the
 * envelope and calls ApiWebClientHttpTransmiteRequisicao. That method draws a request identifier,
 * writes it into the envelope, stores the request and posts it. On a 2xx answer it calls
 * ApiWebClientHttpRecebeResposta, which decodes and stores the answer. Each method runs its body
 * inside its LogBlock's guard, and every text bound for the log or a table passes through
 * MascaraSegredosWeb first.
 */
#include "web/DataClientTolvikID.h"

#include <cctype>
#include <stdexcept>

#include "data/Pessoa.h"
#include "data/Sql.h"
#include "host/Log.h"
#include "host/TextoBasico.h"
#include "host/Utilitarios.h"
#include "host/VersaoPE.h"
#include "web/RequisicaoHTTP.h"

#include <nlohmann/json.hpp>

namespace tolvik::web {
namespace {

// Every masked secret becomes these eight asterisks whatever its length, so the mask does not
// reveal how long the secret was.
constexpr const char* kMascara = "********";


void SubstituiTodos(std::string& texto, const std::string& de, const std::string& para) {
  if (de.empty()) return;
  // The search resumes after the inserted text, so a replacement that itself contains de is not
  // matched again. For example, replacing "ab" with "xaby" in "abab" gives "xabyxaby" after
  // exactly two replacements.
  for (size_t p = texto.find(de); p != std::string::npos; p = texto.find(de, p + para.size()))
    texto.replace(p, de.size(), para);
}

// One member of the envelope; a text value is written by the JSON library (quoted, escaped).
std::string Membro(const char* nome, const std::string& valor, bool aspas, bool ultimo) {
  std::string s = "  \"";
  s += nome;
  s += "\": ";
  // The -1 indent gives the compact one-line form, and error_handler_t::replace substitutes
  // invalid UTF-8 bytes instead of letting dump throw. Values with aspas false are copied raw.
  s += aspas ? nlohmann::json(valor).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : valor;
  if (!ultimo) s += ",";
  return s;
}

// Every user:password@ part of an address in the text removed.
std::string SemCredenciaisEmEnderecos(std::string texto) {
  for (std::size_t p = texto.find("://"); p != std::string::npos; p = texto.find("://", p + 3)) {
    const std::size_t inicio = p + 3;
    std::size_t fim = inicio;
    while (fim < texto.size()) {
      const char c = texto[fim];
      if (c == '/' || c == '?' || c == '#' || c == '"' || c == '\\' || c == ' ' ||
          static_cast<unsigned char>(c) < 0x20)
        break;
      ++fim;
    }
    // The search starts from the part's last character, and the range checks reject an '@' that
    // lies before inicio, in earlier text.
    const auto arroba = texto.rfind('@', fim == 0 ? 0 : fim - 1);
    if (arroba != std::string::npos && arroba >= inicio && arroba < fim) texto.erase(inicio, arroba + 1 - inicio);
  }
  return texto;
}

// The request's enciphered content hidden, its length kept: the cipher is a repeating XOR over a
// predictable text, so the hex would give away the web key.
std::string ConteudoMascarado(std::string envelope) {
  // Only the first "Conteudo" member written with one blank after the colon is masked, which is
  // the form EnvelopeComando writes. The next quote closes the value.
  const std::string marca = "\"Conteudo\": \"";
  const auto p = envelope.find(marca);
  if (p == std::string::npos) return envelope;
  const auto inicio = p + marca.size();
  const auto fim = envelope.find('"', inicio);
  if (fim == std::string::npos) return envelope;
  for (auto i = inicio; i < fim; ++i) envelope[i] = '*';
  return envelope;
}

}  // namespace

std::string EnvelopeComando(const std::string& FVersao, const std::string& FToken, const std::string& FCNPJ,
                            TApiWeb::TComando FComando, const std::string& FConteudo) {
  std::string s = "{";
  // Both identifiers go out unquoted as 0. ApiWebClientHttpTransmiteRequisicao looks for the exact
  // text "IdcRequisicao": 0 to put the drawn identifier there, so the spacing Membro writes must
  // stay as it is.
  s += Membro("IdcRequisicao", "0", false, false);
  s += Membro("IdwRequisicao", "0", false, false);
  s += Membro("Versao", FVersao, true, false);
  s += Membro("Token", FToken, true, false);
  s += Membro("CNPJ", FCNPJ, true, false);
  s += Membro("Comando", std::string(NomeDe(FComando)), true, false);
  s += Membro("Resposta", "", true, false);
  s += Membro("Mensagem", "", true, false);
  // Conteudo is written last so it gets no trailing comma, and the closing " } " follows it.
  s += Membro("Conteudo", FConteudo, true, true);
  s += " } ";
  return s;
}

std::string MascaraSegredosWeb(const std::string& FTexto) {
  std::string r = FTexto;
  const std::string token = WebToken();
  // The envelope's own member, whatever the token's length.
  if (!token.empty()) SubstituiTodos(r, "\"Token\": \"" + token + "\"", std::string("\"Token\": \"") + kMascara + "\"");
  // Anywhere else (an answer echoing them); very short values would mask unrelated text.
  for (const std::string& segredo : {token, WebKey()}) {
    if (segredo.size() < 4) continue;
    SubstituiTodos(r, segredo, kMascara);
    // As it stands in the envelope's JSON (a quote or backslash escaped).
    const std::string json = nlohmann::json(segredo).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The substr drops the two quotes that dump adds, so a secret such as ab"cd is also masked in
    // its escaped form ab\"cd.
    SubstituiTodos(r, json.substr(1, json.size() - 2), kMascara);
  }
  // Credentials are removed after masking and across the whole text, including any URL echoed in
  // an answer.
  return SemCredenciaisEmEnderecos(r);
}

TDataClientTolvikID::TDataClientTolvikID() : TDataModuloBase("DataClientTolvikID") {}

bool TDataClientTolvikID::EnviaComando(TApiWeb::TComando FComando, const std::string& FConteudo,
                                       std::string& FResposta) {
  LogBlock log("EnviaComando", {.erro = FormaErro::Igual});
  return log.guard([&] {
    log.valor("Comando", NomeDe(FComando));
    log.passo("Prepara", "Dados do emitente");
    if (!FDataBase) throw std::runtime_error("Módulo não preparado");
    // Person 1 is taken as the company sending the command. An identifier of zero or less returns
    // false before any request is built.
    const TPessoa empresa = FDataBase->PessoaFromId(1);
    if (empresa.Identificador <= 0) return false;

    log.passo("Prepara", "Api");
    TApiWeb api;
    api.FApi = TApiWeb::apiTolvikWeb;
    api.FVersao = VersaoEmExecucao();
    api.FToken = WebToken();
    api.FCNPJ = SoDigitos(empresa.CNPJCPF);
    api.FUrlBase = WebUrlBase();
    // An installation without the web API's address has no peer to ask: no request, no error.
    if (AparaVista(api.FUrlBase).empty()) {
      log.linha("-Api web não configurada ([WEBAPI] UrlBase); comando não enviado;");
      return false;
    }
    // The base address alone is the endpoint: the URL posted to is FUrlBase followed by an empty
    // function path.
    api.FUrlFuncao = "";
    api.FComando = FComando;
    api.FConteudo = FConteudo;

    log.passo("Prepara", "Conteudo");
    api.FRequestJson = EnvelopeComando(api.FVersao, api.FToken, api.FCNPJ, api.FComando, api.FConteudo);

    log.passo("Executa", "Envio da requisição");
    bool resultado = false;
    // The last argument, 1, is stored as METODO in the request row.
    if (ApiWebClientHttpTransmiteRequisicao(api, api.FUrlBase + api.FUrlFuncao, api.FRequestJson, 1)) {
      // FResposta is set only when transmission returned true, which requires a 2xx answer that
      // was then received. This happens even when the answer code is not one of the two accepted
      // below.
      FResposta = api.FResponseJson;
      log.linha("-Verifica resposta;");
      const std::string& codigo = api.FConteudoResposta.Codigo();
      // Only these two answer codes count as executed. Any other code, including an empty one,
      // leaves the result false.
      if (codigo == "006" || codigo == "008") {
        resultado = true;
        log.ok();
      } else {
        log.linha("-Comando não executado;");
      }
    } else {
      log.linha("-Não foi possível transmitir a requisição;");
    }
    return resultado;
  });
}

bool TDataClientTolvikID::ApiWebClientHttpTransmiteRequisicao(TApiWeb& FApiWeb, const std::string& FURL,
                                                              const std::string& FBody, std::int32_t FMetodo) {
  LogBlock log("ApiWebClientHttpTransmiteRequisicao", {.erro = FormaErro::Igual});
  return log.guard([&] {
    log.passo("Prepara", "Conteúdo da requisição");
    if (!FDataBase) throw std::runtime_error("Módulo não preparado");
    // The same identifier keys the request row, its content row and, later, both answer rows.
    const std::int32_t id = FDataBase->NovoID("GEN_ID_WEBREQUISICAO", 1);
    std::string corpo = FBody;
    const std::string marca = "\"IdcRequisicao\": 0";
    // Only the first occurrence is replaced, which is the envelope's own member because
    // EnvelopeComando writes it first.
    if (auto p = corpo.find(marca); p != std::string::npos)
      corpo.replace(p, marca.size(), "\"IdcRequisicao\": " + std::to_string(id));
    // The treated text is what goes over the wire. The stored content below comes from the
    // untreated body.
    const std::string enviado = JsonTratado(corpo);

    log.passo("Registra", "Dados da requisição");
    log.valor("Idc da requisição", id);
    // The URL that is stored and logged has its user:password part replaced by "***".
    const std::string url = UrlSemCredenciais(FURL);
    FDataBase->ExecutaAux("INSERT INTO WEB_REQUISICAO (ID_WEBREQUISICAO, METODO, URL) VALUES (" + SqlInt(id) + ", " +
                          SqlInt(FMetodo) + ", " + QuotedStr(url) + "); ");
    // The content is masked twice: secrets first, then the enciphered Conteudo is overwritten with
    // asterisks of the same length.
    ExecutaAuxParametros(*FDataBase,
                         "INSERT INTO WEB_REQUISICAO_CONTEUDO (ID_WEBREQUISICAO, CONTEUDO) VALUES (" + SqlInt(id) +
                             ", :CONTEUDO); ",
                         {{"CONTEUDO", TVariant(ConteudoMascarado(MascaraSegredosWeb(corpo)))}});
    log.valor("URL", url);

    log.passo("Prepara", "Componente de envio");
    THttpOpcoes op;
    op.TempoConexao = TempoLimite;
    op.TempoLeitura = TempoLimite;
    // A peer that trickles its answer byte by byte is cut off as well.
    op.TempoTotal = TempoLimite;
    // An answer is a small JSON object; anything far larger is refused unread.
    op.LimiteBytes = 1 << 20;
    op.Cabecalhos = {"Content-Type: application/json; charset = \"UTF-8\""};

    log.passo("Transmite", "Requisição http");
    const THttpResposta http = HttpPost(FURL, enviado, op);
    // The transport error text is masked before it becomes the exception message that reaches the
    // log.
    if (!http.Transmitida) throw std::runtime_error(MascaraSegredosWeb(http.Erro));
    // The client reports an error status as a failure, with the status line as its message.
    if (http.Codigo >= 400) throw std::runtime_error(http.LinhaStatus);
    FApiWeb.FResponseJson = http.Corpo;
    log.linha("-Retorno = " + std::to_string(http.Codigo) + " - " + http.LinhaStatus + ";");
    // A 1xx or 3xx code that gets here is logged and refused without decoding. For example, a 304
    // returns false, with its body still kept in FResponseJson.
    if (http.Codigo < 200 || http.Codigo >= 300) {
      log.aviso("Requisição não processada");
      return false;
    }
    log.passo("Verifica", "Resposta da requisição http");
    if (ApiWebClientHttpRecebeResposta(FApiWeb, http, id)) return true;
    log.aviso("Erro ao receber resposta da requisição");
    return false;
  });
}

bool TDataClientTolvikID::ApiWebClientHttpRecebeResposta(TApiWeb& FApiWeb, const THttpResposta& FIdHTTP,
                                                         std::int32_t FIdcRequisicao) {
  LogBlock log("ApiWebClientHttpRecebeResposta", {.erro = FormaErro::Igual});
  return log.guard([&] {
    log.valor("Idc da requisição", FIdcRequisicao);
    log.passo("Verifica", "Conteudo da resposta");
    // A decoding error is caught by this inner guard and its result becomes resultado, so the
    // logging and storing steps below still run.
    const bool resultado = log.guard(
        [&] {
          FApiWeb.FConteudoResposta.AsJson(FApiWeb.FResponseJson);
          FApiWeb.FIdwRequisicao = FApiWeb.FConteudoResposta.IdwRequisicao();
          return true;
        },
        false);

    log.passo("Exibe", "Mensagem de retorno do servidor");
    const TConteudoResposta& r = FApiWeb.FConteudoResposta;
    // Without a code in the answer, nothing is stored and only the decoding result is returned.
    if (AparaVista(r.Codigo()).empty()) {
      log.aviso("Resposta não informada");
      return resultado;
    }
    log.linha("-Retorno = " + MascaraSegredosWeb(r.Codigo() + " - " + r.Mensagem()) + ";");
    log.aviso("Registra dados da resposta");
    log.valor("Idw da requisição", r.IdwRequisicao());
    // The HTTP status code is stored as text, next to the service's own request identifier and the
    // status line.
    FDataBase->ExecutaAux("INSERT INTO WEB_RESPOSTA (ID_WEBREQUISICAO, IDW_RESPOSTA, CODIGO, RESPOSTA) VALUES (" +
                          SqlInt(FIdcRequisicao) + ", " + SqlInt(r.IdwRequisicao()) + ", " +
                          QuotedStr(std::to_string(FIdHTTP.Codigo)) + ", " + QuotedStr(FIdHTTP.LinhaStatus) + "); ");
    // Bound as a blob: an answer of any accepted size keeps its row.
    ExecutaAuxParametros(*FDataBase,
                         "INSERT INTO WEB_RESPOSTA_CONTEUDO (ID_WEBREQUISICAO, CONTEUDO) VALUES (" +
                             SqlInt(FIdcRequisicao) + ", :CONTEUDO); ",
                         {{"CONTEUDO", TVariant(MascaraSegredosWeb(FApiWeb.FResponseJson))}});
    return resultado;
  });
}

}  // namespace tolvik::web
