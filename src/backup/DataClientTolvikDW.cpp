/*
 * Talks to the central service through JSON event calls sent by HTTP POST, and builds two kinds of
 * call on top of that. EnviaEvento builds the request address, sends the parameters with Basic
 * credentials and classifies the answer. Every other method goes through it and reads Result only
 * after a Respondida outcome. The cloud upload of a backup archive runs in steps: the part-0 call
 * extracts DADOS.FBK, repacks it, splits it into registered volumes and sends the first file, and
 * each accepted part schedules the next volume as a task. The phone calls send a list of numbers
 * and write the returned WhatsApp flags into PESSOA_FONES.
 */
#include "backup/DataClientTolvikDW.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "backup/DataBackupInterno.h"
#include "backup/ZipBackup.h"
#include "data/Firebird.h"
#include "host/ArquivosProduzidos.h"
#include "host/Codecs.h"
#include "host/Configuracao.h"
#include "host/Log.h"
#include "host/Pastas.h"
#include "host/TextoBasico.h"
#include "host/Utilitarios.h"
#include "platform/Arquivos.h"
#include "tasks/DataTarefa.h"
#include "web/Http.h"

namespace tolvik {

namespace fs = std::filesystem;
using namespace central;
using nlohmann::json;

namespace {

// Each group becomes the path segment before the event name in the address that EnviaEvento
// builds.
constexpr const char* kGrupoArquivo = "TDataServerMethods.EventosArquivo";
constexpr const char* kGrupoPessoa = "TDataServerMethods.EventosPessoa";
constexpr const char* kGrupoOne = "TDataServerMethods.EventosOne";
// 32 << 20 is 33,554,432 bytes, the largest response body EnviaEvento accepts (op.LimiteBytes).
constexpr std::int64_t kLimiteResposta = 32ll << 20;
constexpr std::int64_t kLimiteParte = 1ll << 30;  // largest part file sent
constexpr std::size_t kLimiteFones = 1'000'000;   // elements of a phone answer

// The part number of a file: the digits of its extension (".zip" gives 0, ".z03" gives 3).
// The folders the uploads split their archives in, under Temp/.
constexpr const char* kPrefixoPastaNuvem = "Nuvem-";

// Only the first nine digits are converted, so the value fits an int. An extension with no digits,
// such as ".zip", gives 0, which the upload treats as an archive not yet split.
int ParteDoArquivo(const std::string& arquivo) {
  const std::string digitos = SoDigitos(fs::path(arquivo).extension().string());
  return digitos.empty() ? 0 : static_cast<int>(StrToIntDef(digitos.substr(0, 9), 0));
}

// Reads a whole part into memory in one positioned read from offset 0. The size comes from the
// open call, and anything above kLimiteParte throws before a buffer is allocated.
std::string LeArquivo(const std::string& caminho) {
  std::error_code ec;
  std::uint64_t tamanho = 0;
  auto fd = platform::AbreParaLeitura(caminho, ec, &tamanho);
  if (!fd) throw std::runtime_error("Não foi possível ler " + caminho + ": " + ec.message());
  if (tamanho > static_cast<std::uint64_t>(kLimiteParte)) throw std::runtime_error("Arquivo grande demais: " + caminho);
  std::string dados(static_cast<std::size_t>(tamanho), '\0');
  if (auto e = platform::LeNaPosicao(fd.Fd(), dados.data(), dados.size(), 0))
    throw std::runtime_error("Não foi possível ler " + caminho + ": " + e.message());
  return dados;
}

}  // namespace

TDataClientTolvikDW::TDataClientTolvikDW()
    : TDataModuloBase("DataClientTolvikDW", FormaErro::Igual) {}

TDataClientTolvikDW::~TDataClientTolvikDW() = default;

// Returns NaoEnviada when no URL is set, when the address is refused or when the transport fails.
// Returns ErroRetorno when the HTTP status is not a success, or when the body does not decode to a
// non-null boolean Result. Returns Respondida otherwise, so callers may read Result without a
// further check.
TDataClientTolvikDW::TEnvio TDataClientTolvikDW::EnviaEvento(const LogBlock& log, const std::string& FGrupo,
                                                             const std::string& FEvento,
                                                             const std::vector<TParametroEvento>& FParametros,
                                                             std::vector<TParametroEvento>& FResposta) {
  std::string url = Apara(ValorConfig(chCentralUrl));
  if (url.empty()) {
    log.aviso("Serviço central não configurado ([CENTRAL] Url)");
    log.linha("=Requisição não enviada;");
    return TEnvio::NaoEnviada;
  }
  // Its Basic credentials and whole database backups travel in this exchange.
  if (std::string motivo; !web::EnderecoProtegido(url, motivo)) {
    log.aviso("Endereço do serviço central recusado ([CENTRAL] Url): " + motivo);
    log.linha("=Requisição não enviada;");
    return TEnvio::NaoEnviada;
  }
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += ":" + std::to_string(InteiroConfig(chCentralPorta)) + "/" + FGrupo + "/" + FEvento;
  web::THttpOpcoes op;
  op.TempoConexao = std::chrono::milliseconds(3000);
  op.TempoLeitura = std::chrono::milliseconds(60000);
  op.LimiteBytes = kLimiteResposta;
  const std::string corpo = CodificaParametros(FParametros);
  // The whole exchange: 60 s, and the time a backup part takes to go at 128 KiB/s.
  op.TempoTotal = std::chrono::milliseconds(60000 + static_cast<std::int64_t>(corpo.size()) * 1000 / (128 * 1024));
  // The user and the password are joined with ":" and sent Base64-encoded in the Authorization
  // header.
  const std::string credencial = ValorConfig(chCentralUsuario) + ":" + ParametroConfig(chCentralSenha);
  op.Cabecalhos = {"Authorization: Basic " + CodificaBase64(credencial),
                   "Content-Type: application/json; charset=utf-8",
                   "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                   "Chrome/41.0.2227.0 Safari/537.36"};
  const web::THttpResposta r = web::HttpPost(url, corpo, op);
  if (!r.Transmitida) {
    if (!r.Erro.empty()) log.aviso(r.Erro);
    log.linha("=Requisição não enviada;");
    return TEnvio::NaoEnviada;
  }
  log.passo("Verifica", "Mensagem de erro");
  std::string erro;
  // A failed status reports the transport's error text when there is one, else the status line.
  if (!r.Sucesso()) {
    erro = r.Erro.empty() ? r.LinhaStatus : r.Erro;
  } else {
    try {
      FResposta = DecodificaParametros(r.Corpo);
      // Result must be present, not null and boolean; anything else counts as a return error even
      // with a 2xx status.
      const TParametroEvento* result = Procura(FResposta, "Result");
      if (!result || result->Nulo || result->Tipo != TTipoValor::Booleano) erro = "Resposta sem Result";
    } catch (const std::exception& e) {
      erro = e.what();
    }
  }
  if (!erro.empty()) {
    log.linha("=Erro no retorno da requisição (" + erro + ");");
    return TEnvio::ErroRetorno;
  }
  return TEnvio::Respondida;
}

// One step of the split upload. Part 0 is the original archive: it is repacked and cut into
// volumes, and the call then sends the first file. A volume name passed in later is sent as it is,
// and its part number comes from its extension.
bool TDataClientTolvikDW::EnviaBackupNuvemParticionado(const std::string& FFile) {
  LogBlock log("EnviaBackupNuvemParticionado", {.erro = FormaErro::Igual});
  return log.guard([&] {
    log.valor("File", FFile);
    if (!backup::ArquivoRegularSemLink(FFile)) {
      log.linha("=Arquivo não encontrado;");
      return false;
    }
    // Only an archive a backup of this computer made, or a volume an upload split from one.
    if (!ArquivoProduzido(FFile)) {
      log.linha("=Arquivo não gerado por um backup deste computador;");
      return false;
    }
    log.passo("Prepara", "Parâmetros");
    std::string arquivo = FFile;
    const int parte = ParteDoArquivo(arquivo);
    const std::string nomeBase = fs::path(FFile).stem().string();
    // The stem names the repacked archive and its volumes inside the temporary folder, so it must
    // pass NomeSeguro.
    if (!backup::NomeSeguro(nomeBase)) {
      log.linha("=Arquivo não encontrado;");
      return false;
    }

    log.passo("Prepara", "Extração arquivo DADOS.FDB");
    if (parte == 0) {
      // A fresh folder of this upload: the extracted backup, the repacked archive and its volumes.
      std::error_code ec;
      // Each upload gets its own folder under TempDir with the "Nuvem-" prefix, which the final
      // cleanup relies on.
      std::string w = platform::CriaPastaTemporaria(TempDir(), kPrefixoPastaNuvem, ec);
      if (ec) {
        log.linha("-Não foi possível criar o diretório temporário. (" + TempDir() + ");");
        return false;
      }
      w = IncluiBarra(w);
      log.valor("FDirTemp", w);
      try {
        std::vector<std::string> ignoradas;
        // Extraction errors are only logged; whether DADOS.FBK exists as a regular file decides
        // the outcome.
        backup::ExtraiEntradas(
            arquivo, w, [](const std::string& n) { return n == "DADOS.FBK"; }, ignoradas, backup::LimiteExtracaoNaPasta(w),
            backup::kRazaoMaximaBackup);
      } catch (const std::exception& e) {
        log.aviso(e.what());
      }
      if (!backup::ArquivoRegularSemLink(w + "DADOS.FBK")) {
        platform::ApagaArvore(w);
        log.linha("-Arquivo FBK não encontrado no diretório temporário. (" + w + "DADOS.FBK" + ");");
        return false;
      }
      log.valor("ArquivoFBK extraído", w + "DADOS.FBK");
      const std::string novo = w + nomeBase + ".zip";
      log.valor("FNewFile", novo);
      log.linha("-FNewZip;");
      log.linha("-Add = DADOS.FBK;");
      // The repacked archive holds only DADOS.FBK. The extracted file is removed whether or not
      // packing succeeded.
      const std::string erro = backup::CriaZip(novo, {w + "DADOS.FBK"});
      fs::remove(w + "DADOS.FBK", ec);
      if (!erro.empty() || !backup::ArquivoRegularSemLink(novo)) {
        if (!erro.empty()) log.aviso(erro);
        platform::ApagaArvore(w);
        log.linha("-Novo arquivo ZIP não encontrado no diretório temporário. (" + novo + ");");
        return false;
      }

      log.passo("Verifica", "Divisão do arquivo em partes");
      log.valor("NewDir", w);
      const std::string p = w + nomeBase + "P.zip";
      // The setting is read in megabytes (default 40), so k = 40 × 1024 = 40,960 kilobytes, and
      // DivideVolumes gets 40,960 × 1024 = 41,943,040 bytes per volume.
      const std::int64_t k = DataBase().Parametro("BackupNuvemTamanho", TVariant(40)).AsInteger(40) * 1024;
      // The archive is cut into volumes of K kilobytes: P.z01, P.z02, ... and the last part as P,
      // joined back by the central service in the order of their part numbers.
      log.linha("-Divide: " + novo + " em volumes de " + std::to_string(k) + "k (" + p + ");");
      // A setting of zero or less is refused here and never reaches DividesVolumes; the folder is
      // then removed.
      const std::string erroDivisao = k > 0 ? backup::DivideVolumes(novo, p, static_cast<std::uint64_t>(k) * 1024)
                                            : std::string("tamanho de volume inválido");
      // The unsplit archive is removed whether or not the split succeeded.
      fs::remove(novo, ec);
      if (!erroDivisao.empty()) {
        log.aviso(erroDivisao);
        log.linha("=Erro ao dividir o arquivo em partes;");
        platform::ApagaArvore(w);
        return false;
      }
      // The follow-ups may send these volumes, and only these.
      bool registrados = RegistraProduzido(p);
      for (int i = 1; registrados && i <= backup::ContaVolumes(p); ++i)
        registrados = RegistraProduzido(backup::NomeVolume(p, i));
      if (!registrados) {
        log.linha("=Erro ao registrar as partes;");
        platform::ApagaArvore(w);
        return false;
      }
      // From here on, the part-0 call sends the file named by p, still with part number 0.
      arquivo = p;
    }

    const int total = backup::ContaVolumes(arquivo);
    log.passo("Prepara", "Arquivo");
    log.valor("Nome", arquivo);
    if (!backup::ArquivoRegularSemLink(arquivo)) {
      log.linha("=Arquivo não encontrado no diretório;");
      return false;
    }
    // The whole part travels as one Bytes parameter, so its size also lengthens the exchange's
    // time limit in EnviaEvento.
    const std::string dados = LeArquivo(arquivo);
    const std::string cnpj = DataBase().Empresa().CNPJCPF;
    const std::string registro = ParametroConfig(chWebToken);
    const TDateTime agora = Agora();
    const std::string nome = fs::path(arquivo).filename().string();

    log.passo("Executa", "Envio de requisição");
    log.valor("CNPJ", cnpj);
    log.valor("Registro", registro);
    log.valor("Nome", nome);
    log.valor("Arquivo", arquivo);
    log.valor("Parte", parte);
    log.valor("Total", total);
    log.valor("IdcBackup", 0);
    log.valor("BkpId", 0);
    log.valor("BkpDataHora", FormataDataHora("dd/MM/yyyy hh:nn:ss", agora));
    log.valor("BkpArquivo", FFile);
    log.valor("BkpEmail", "");
    log.valor("BkpExterno", "");
    std::vector<TParametroEvento> resposta;
    const TEnvio envio = EnviaEvento(log, kGrupoArquivo, "EnviaBackupNuvemParticionado",
                                     {Texto("CNPJ", cnpj), Texto("Registro", registro), Inteiro("Parte", parte),
                                      Inteiro("Total", total), Texto("Nome", nome), Bytes("Arquivo", dados),
                                      Inteiro("IdcBackup", 0), Inteiro("BkpId", 0), DataHora("BkpDataHora", agora),
                                      Texto("BkpArquivo", FFile), Texto("BkpEmail", ""), Texto("BkpExterno", ""),
                                      Saida("Mensagem", TTipoValor::Texto), Saida("Result", TTipoValor::Booleano)},
                                     resposta);
    // A part that was not answered schedules nothing and leaves the temporary folder in place.
    if (envio != TEnvio::Respondida) return false;
    // Result exists here, because EnviaEvento returns Respondida only after finding it boolean and
    // not null.
    const bool result = Procura(resposta, "Result")->Booleano;
    const TParametroEvento* mensagem = Procura(resposta, "Mensagem");

    log.passo("Verifica", "Agendamento para envio do próximo arquivo");
    // An accepted part below total schedules a single backup task whose ARQUIVO parameter is
    // volume parte + 1. For example, part 0 schedules NomeVolume(p, 1), and that call schedules
    // volume 2. A scheduling failure returns false even though the part was accepted.
    if (result && parte < total) {
      TDataTarefa tarefa;
      std::int32_t id = 0;
      if (!tarefa.PreparaModulo(Conexoes()) ||
          !tarefa.RegistraAgendamento(id, DataBase().Equipamento().IdEquipamento, ttaBackup, tagUnico,
                                      cmdBackupEnviarNuvem, Agora()) ||
          !tarefa.RegistraAgendamentoParametroString(id, "ARQUIVO", backup::NomeVolume(arquivo, parte + 1)))
        return false;
    }
    if (result)
      log.linha("=\"EnviaBackupNuvemParticionado\" executado com sucesso;");
    else
      log.aviso("Parte recusada pelo serviço central (" + (mensagem && !mensagem->Nulo ? mensagem->Texto : "") + ")");

    log.passo("Verifica", "Remoção da pasta temporária");
    // The folder goes only after the part whose number reaches total is accepted. Its name must
    // start with "Nuvem-" and its parent must be TempDir itself.
    if (result && parte >= total) {
      // Only a folder an upload made for its volumes.
      const fs::path pasta = fs::path(arquivo).parent_path();
      std::error_code ec;
      if (pasta.filename().string().starts_with(kPrefixoPastaNuvem) &&
          fs::equivalent(pasta.parent_path(), TempDir(), ec))
        platform::ApagaArvore(pasta.string());
    }
    log.ok();
    return result;
  });
}

// Runs FConsulta and keeps the digits of each NUMERO, skipping empty ones. The list is sent as
// JsonData entries with whatsapp 0. On a true Result it parses the JsonData sent back and sets
// TIPOF to 3 for numbers flagged 1 and to 4 for the others.
bool TDataClientTolvikDW::TrocaFones(const LogBlock& log, const std::string& FEvento, const std::string& FGrupo,
                                     const std::string& FConsulta, bool FComparaDigitos) {
  log.passo("Prepara", "Parâmetros");
  const std::string cnpj = DataBase().Empresa().CNPJCPF;
  const std::string registro = ParametroConfig(chWebToken);
  log.passo("Prepara", "Numeros");
  json lista = json::array();
  // A failed query still sends an empty list.
  if (DataBase().ConsultaAux(FConsulta)) {
    for (DataBase().qryAux.First(); !DataBase().qryAux.Eof(); DataBase().qryAux.Next()) {
      const std::string digitos = SoDigitos(DataBase().qryAux.AsString("NUMERO"));
      if (!digitos.empty()) lista.push_back({{"numero", digitos}, {"whatsapp", 0}});
    }
  }
  log.passo("Executa", "Envio de requisição");
  log.valor("CNPJ", cnpj);
  log.valor("Registro", registro);
  log.linha("-JsonData = " + std::to_string(lista.size()) + " número(s);");
  // Both events carry the list in JsonData, answered in the same member.
  const std::vector<TParametroEvento> parametros = {
      Texto("CNPJ", cnpj), Texto("Registro", registro), Texto("JsonData", lista.dump(), TDirecao::EntradaSaida),
      Saida("Mensagem", TTipoValor::Texto), Saida("Result", TTipoValor::Booleano)};
  std::vector<TParametroEvento> resposta;
  if (EnviaEvento(log, FGrupo, FEvento, parametros, resposta) != TEnvio::Respondida) return false;
  const bool result = Procura(resposta, "Result")->Booleano;

  log.passo("Verifica", "Dados de retorno");
  if (result) {
    const TParametroEvento* dados = Procura(resposta, "JsonData");
    json retorno = json::array();
    try {
      // A null or blank JsonData is taken as an empty array, so nothing is updated.
      if (dados && !dados->Nulo && !Apara(dados->Texto).empty()) retorno = json::parse(dados->Texto);
    } catch (const json::exception&) {
      log.linha("=Erro no retorno da requisição (JsonData inválido);");
      return false;
    }
    if (!retorno.is_array()) {
      log.linha("=Erro no retorno da requisição (JsonData inválido);");
      return false;
    }
    log.linha("-FJsonRetorno = " + std::to_string(retorno.size()) + " número(s);");
    log.passo("Registra", "Fones de retorno");
    TConexao* con = Conexoes().DadosDB;
    if (!con) throw std::runtime_error("Conexão DADOS ausente");
    int comWhatsapp = 0, semWhatsapp = 0, ignorados = 0;
    // FComparaDigitos matches stored numbers by their digits through ONLYNUMBER; otherwise the
    // stored text must equal the digits exactly. For example, "(11) 9999-0000" matches
    // "1199990000" only in digit mode.
    const std::string sql3 = FComparaDigitos ? "UPDATE PESSOA_FONES SET TIPOF = 3 WHERE ONLYNUMBER(NUMERO) = :NUMERO"
                                             : "UPDATE PESSOA_FONES SET TIPOF = 3 WHERE NUMERO = :NUMERO";
    const std::string sql4 = FComparaDigitos ? "UPDATE PESSOA_FONES SET TIPOF = 4 WHERE ONLYNUMBER(NUMERO) = :NUMERO"
                                             : "UPDATE PESSOA_FONES SET TIPOF = 4 WHERE NUMERO = :NUMERO";
    std::size_t vistos = 0;
    for (const auto& e : retorno) {
      // Elements past kLimiteFones are neither applied nor counted as ignored.
      if (++vistos > kLimiteFones) break;
      // The server's numbers reach SQL as bound digits only; anything else is skipped.
      if (!e.is_object() || !e.contains("numero") || !e["numero"].is_string()) {
        ++ignorados;
        continue;
      }
      const std::string numero = e["numero"].get<std::string>();
      // Only strings of 1 to 30 characters, all of them digits, reach the bound parameter.
      if (numero.empty() || numero.size() > 30 || SoDigitos(numero) != numero) {
        ++ignorados;
        continue;
      }
      // Only a JSON number equal to 1 counts as WhatsApp. A string "1", any other value or a
      // missing member gives TIPOF 4.
      const bool whatsapp = e.contains("whatsapp") && e["whatsapp"].is_number() && e["whatsapp"].get<double>() == 1;
      con->Atachamento().Executa(whatsapp ? sql3 : sql4, {{"NUMERO", TVariant(numero)}});
      ++(whatsapp ? comWhatsapp : semWhatsapp);
    }
    log.linha("-Fones com WhatsApp = " + std::to_string(comWhatsapp) + "; sem WhatsApp = " +
              std::to_string(semWhatsapp) + "; ignorados = " + std::to_string(ignorados) + ";");
    log.linha("-Result = OK;");
  } else {
    const TParametroEvento* mensagem = Procura(resposta, "Mensagem");
    log.linha("-Result = False;");
    if (mensagem && !mensagem->Nulo && !mensagem->Texto.empty()) log.aviso(mensagem->Texto);
  }
  return result;
}

// Sends each distinct digit string with at least 8 digits and matches returned numbers by digits.
bool TDataClientTolvikDW::OnePostTelefone() {
  LogBlock log("PostTelefone", {.erro = FormaErro::Igual});
  return log.guard([&] {
    const bool r = TrocaFones(log, "PostTelefone", kGrupoOne,
                              "SELECT DISTINCT ONLYNUMBER(NUMERO) AS NUMERO, CAST(0 AS SMALLINT) AS WHATSAPP FROM "
                              "PESSOA_FONES WHERE CHAR_LENGTH(ONLYNUMBER(NUMERO)) >= 8; ",
                              true);
    log.ok();
    return r;
  });
}

// Sends the distinct stored texts, reduced to digits when the list is built. Returned numbers are
// matched against the stored text as it is.
bool TDataClientTolvikDW::VerificaWhatsappFones() {
  LogBlock log("VerificaWhatsappFones", {.erro = FormaErro::Igual});
  return log.guard([&] {
    const bool r = TrocaFones(log, "VerificaWhatsappFones", kGrupoPessoa, "SELECT DISTINCT NUMERO FROM PESSOA_FONES;",
                              false);
    log.ok();
    return r;
  });
}

}  // namespace tolvik
