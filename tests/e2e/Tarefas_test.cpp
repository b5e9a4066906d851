// Every command of every row of the task table, run as the service runs it: on a default
// installation, the real program registers the entry (through --verify where the type's
// verification registers it, otherwise as the operation that registers it would), runs it once
// through `--run ID` and once through the timer (`--once` with TodosOsTipos=1), against the real
// peers on loopback. The cases are drawn from the task table itself: a row or a command without a
// case is a failing test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/Equipamento.h"
#include "e2e/InstalacaoPadrao.h"
#include "host/DataHora.h"
#include "host/Texto.h"
#include "host/VersaoPE.h"
#include "messaging/DataNotificacao.h"
#include "messaging/TarefasMensagem.h"
#include "service/TarefasServico.h"
#include "support/ExecutavelPE.h"
#include "support/GatewayWhatsappFake.h"
#include "support/ServidorCentralDados.h"
#include "support/ServidorCentralFake.h"
#include "support/ServidorDFe.h"
#include "support/ServidorSmtp.h"
#include "support/ZipTeste.h"
#include "tasks/TabelaTarefas.h"

namespace tolvik::teste {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEmpresa = "Comércio de Ferragens Ipê Amarelo Ltda";
constexpr const char* kCnpj = "11.222.333/0001-81";
// Written to [WEBAPI] Token by both ServicoCentral and ApiCentral, and given to the update-server
// fake, so the program's requests carry the token the fake expects.
constexpr const char* kToken = "REG-0042-TOKEN";
constexpr const char* kChaveWeb = "chave-e2e-7731";
constexpr const char* kEmailEmpresa = "financeiro@ferragensipe.com.br";
// The sending number of the WhatsApp configuration; the pending messages use it as sender, and the
// greeting case expects its message addressed to it.
constexpr const char* kFoneWhatsapp = "5562999990000";

// A default installation of a company (person 1, emitter in Goiânia) and the peers a case starts.
struct Ponta : InstalacaoPadrao {
  // Person 1 is the company: name, punctuated document, city, an active emitter and one e-mail,
  // the address the backup and closing mails are expected to reach.
  Ponta() {
    Sql("INSERT INTO CIDADES (CMUN, XMUN, CUF, UF) VALUES (5208707, 'Goiânia', 52, 'GO')");
    Sql("INSERT INTO PESSOAS (ID_PESSOA, XNOME, CNPJCPF, CMUN) VALUES (1, :N, :C, 5208707)",
        {{"N", TVariant(kEmpresa)}, {"C", TVariant(kCnpj)}});
    Sql("INSERT INTO EMITENTES (ID_PESSOA, ATIVO) VALUES (1, 1)");
    Sql("INSERT INTO PESSOA_EMAILS (ID_PESEMAIL, ID_PESSOA, EMAIL) VALUES (1, 1, :E)", {{"E", TVariant(kEmailEmpresa)}});
  }
  // The user's documents folder: the backups go below it.
  fs::path docs() const { return raiz() / "Docs"; }

  // Each peer stays null unless a case's prepara starts it; the Ponta owns it, so it keeps
  // listening until the test ends.
  std::unique_ptr<ServidorSmtp> smtp;
  std::unique_ptr<CentralFake> central;
  std::unique_ptr<GatewayWhatsappFake> gateway;
  std::unique_ptr<ServidorDFe> dfe;
  std::unique_ptr<ServidorAtualizacao> api;

  // A loopback mail account with empty user and password, with SSL, TLS and read confirmation off,
  // pointing at the given port.
  void ContaEmail(int porta) {
    Sql("INSERT INTO CONFIG_MAIL (ID_CONFIGMAIL, USERNAME, FPASSWORD, HOST, PORT, FROMMAIL, SET_SSL, SET_TLS, "
        "READ_CONFIRM, USARTHREAD) VALUES (1, '', '', '127.0.0.1', :P, 'loja@ferragensipe.com.br', 0, 0, 0, 0)",
        {{"P", TVariant(porta)}});
  }
  // Points [CENTRAL] at loopback on the given port with its credentials, and also writes the
  // [WEBAPI] token.
  void ServicoCentral(int porta) {
    Config("CENTRAL", "Url", "http://127.0.0.1");
    Config("CENTRAL", "Porta", std::to_string(porta));
    Config("CENTRAL", "Usuario", "central");
    Config("CENTRAL", "Senha", "c3ntr@l-Senha");
    Config("WEBAPI", "Token", kToken);
  }
  // Writes [WHATSAPP] UrlBase and adds an active WhatsApp configuration for emitter 1, with
  // kFoneWhatsapp as its number.
  void Whatsapp(const std::string& url) {
    Config("WHATSAPP", "UrlBase", url);
    Sql("INSERT INTO WHATSAPP_CONFIG (ID_EMITENTE, API, ATIVO, TOKEN, FONE) VALUES (1, 3, 1, 'zap-chave-4e7d1c', :F)",
        {{"F", TVariant(kFoneWhatsapp)}});
  }
  void ApiCentral() {
    // The fake is built with the same token and key that are written below, so the program's
    // requests match what it accepts.
    api = std::make_unique<ServidorAtualizacao>(kToken, kChaveWeb);
    Config("WEBAPI", "UrlBase", api->urlApi());
    Config("WEBAPI", "Token", kToken);
    Config("WEBAPI", "Chave", kChaveWeb);
  }
};

// ---- fixtures made with the engine's and the system's own tools ----

// gbak's backup of the installation's DADOS (the test holds no attachment meanwhile).
fs::path BackupGbak(Ponta& p) {
  p.Fecha();
  const fs::path fbk = p.raiz() / "Backups" / "DADOS.FBK";
  fs::create_directories(fbk.parent_path());
  const auto r = ExecutaPrograma({"gbak", "-b", p.dados().string(), fbk.string()});
  // A failed gbak throws, so the case's registration fails instead of returning an id.
  if (r.codigo != 0) throw std::runtime_error("gbak -b: " + r.saida);
  return fbk;
}

// A backup archive as the nightly backup leaves it, made by a backup run of the service (only what
// a run of this computer made is mailed, copied or sent) and recorded in SYSTEM_BACKUP.
struct ArquivoBackup {
  fs::path zip;
  std::int64_t id = 0;
};
ArquivoBackup BackupRegistrado(Ponta& p) {
  ArquivoBackup a;
  const fs::path pasta = p.docs() / "Backup" / "Semana";
  // The archive is named after today's weekday, the same name the nightly backup gives it.
  const std::string nome = DiaSemanaExtenso(Hoje());
  a.zip = pasta / (nome + ".zip");
  const std::int64_t entrada =
      p.RegistraEntrada(ttaBackup, cmdBackupExecutar,
                        {{"CAMINHO", TVariant(pasta.string())}, {"ARQUIVO", TVariant(nome)}, {"DADOS", TVariant(1)},
                         {"XML", TVariant(0)}, {"ID_CONFIGBACKUP", TVariant(1)}});
  // The real program makes the archive, so it is one that this computer's run produced and
  // recorded.
  const auto r = p.Executa({"--run", std::to_string(entrada)});
  if (r.codigo != 0 || !fs::is_regular_file(a.zip)) throw std::runtime_error("backup: " + r.saida);
  // The highest SYSTEM_BACKUP id is taken as the row this run just recorded.
  a.id = std::stoll(p.Valor("SELECT MAX(ID_BACKUP) FROM SYSTEM_BACKUP"));
  return a;
}

// DADOS.FBK of an archive, taken out with Info-ZIP's unzip.
fs::path ExtraiFbk(const fs::path& zip, const fs::path& pasta) {
  fs::create_directories(pasta);
  // -o overwrites an earlier extraction and -q keeps quiet; only DADOS.FBK is taken out into
  // pasta.
  const auto r = ExecutaPrograma({"unzip", "-o", "-q", zip.string(), "DADOS.FBK", "-d", pasta.string()});
  if (r.codigo != 0) throw std::runtime_error("unzip: " + r.saida);
  return pasta / "DADOS.FBK";
}

// The company's name in a database file opened again (empty when it does not open). The file is
// opened through a link of a plain name, whatever characters its own path has.
std::string EmpresaNoBanco(const fs::path& fdb) {
  try {
    // The link sits one folder above the file's folder, under a plain name.
    const fs::path link = fdb.parent_path().parent_path() / "confere-abertura.fdb";
    // Removed first, because create_hard_link fails when a link from an earlier call is still
    // there.
    fs::remove(link);
    fs::create_hard_link(fdb, link);
    fb::ParametrosConexao pc;
    pc.banco = link.string();
    auto att = fb::Atachamento::Abre(pc);
    auto v = att.UmValor("SELECT XNOME FROM PESSOAS WHERE ID_PESSOA = 1");
    att.Fecha();
    return v ? v->AsString() : "";
  } catch (const std::exception& e) {
    // A failure comes back as text, not as an exception, so the comparison with kEmpresa fails and
    // shows the reason.
    return std::string("(não abre: ") + e.what() + ")";
  }
}

// An archive's DADOS.FBK restored by gbak into a new file and opened: the company is there.
void ConfereArquivoRestauravel(const fs::path& zip, const fs::path& pasta) {
  const fs::path fbk = ExtraiFbk(zip, pasta);
  const fs::path fdb = pasta / "CONFERE.FDB";
  // gbak -c creates a new database from the extracted backup.
  const auto r = ExecutaPrograma({"gbak", "-c", fbk.string(), fdb.string()});
  ASSERT_EQ(r.codigo, 0) << r.saida;
  EXPECT_EQ(EmpresaNoBanco(fdb), kEmpresa);
}

std::string Hash(const fs::path& arquivo) {
  const auto r = ExecutaPrograma({"sha256sum", arquivo.string()});
  // sha256sum prints the 64-character digest before the file name, so only the digest is kept.
  return r.saida.substr(0, 64);
}

// ---- the table of cases ----

enum class Via { Comando, Timer };

struct Caso {
  TTipoTarefa tipo;
  TComando comando;  // cmdNenhum: the case of a row whose execution runs no command
  // Empty for the main case of a type and command; otherwise a suffix that keeps test names unique
  // when one command has several cases.
  const char* variante;
  // Starts peers and writes settings and rows before the entry is registered.
  std::function<void(Ponta&)> prepara;
  // Registers the entry and returns its identifier; the timer's registration when it differs.
  std::function<std::int64_t(Ponta&)> registra;
  // Null unless the timer path needs an entry registered in another way.
  std::function<std::int64_t(Ponta&)> registraTimer;
  bool executada;  // stamped; otherwise left pending
  int tentativas;  // attempt rows after the run
  // Case-specific checks run after the common state and attempt-count checks.
  std::function<void(Ponta&)> confere;
};

// The entry the type's verification registers, found after `--verify`.
std::function<std::int64_t(Ponta&)> PorVerificacao(TTipoTarefa tipo, TComando comando, std::string arquivo = "") {
  return [=](Ponta& p) -> std::int64_t {
    // --verify runs the type's verification, which should register the entry. A non-zero exit is
    // reported, but the lookup still runs.
    const auto r = p.Executa({"--verify"});
    EXPECT_EQ(r.codigo, 0) << r.saida;
    // 0 when nothing was registered; the test then stops at ASSERT_GT and shows the log.
    return p.EntradaPendente(tipo, comando, arquivo);
  };
}

// The entry written as its registering operation writes it.
std::function<std::int64_t(Ponta&)> PorRegistro(TTipoTarefa tipo, TComando comando,
                                                 std::vector<ParametroEntrada> parametros = {}) {
  // The parameters are captured by value, so the lambda stays usable after this call returns.
  return [=](Ponta& p) { return p.RegistraEntrada(tipo, comando, parametros); };
}

// The compact date of `atras` days back in 24-hour steps from now; for example Dia(10) names the
// log file of ten days ago.
std::string Dia(int atras) { return DataCompacta(Agora() - std::chrono::hours(24 * atras)); }

void LogsAntigos(Ponta& p) {
  // Log files of 3, 10 and 30 days ago, each with one line; the cleanup is expected to keep only
  // the 3-day one.
  for (int k : {3, 10, 30})
    p.inst.escreveArquivo(p.inst.log() / ("TolvikSvcArquivo" + Dia(k) + ".log"),
                          "01/01/2026 10:00:00.000: TolvikArquivo.TimerExecucaoTimer:\r\n");
}
void ConfereLimpeza(Ponta& p) {
  EXPECT_TRUE(fs::exists(p.inst.log() / ("TolvikSvcArquivo" + Dia(3) + ".log")));
  EXPECT_FALSE(fs::exists(p.inst.log() / ("TolvikSvcArquivo" + Dia(10) + ".log")));
  EXPECT_FALSE(fs::exists(p.inst.log() / ("TolvikSvcArquivo" + Dia(30) + ".log")));
}

void CentralComFones(Ponta& p) {
  p.central = std::make_unique<CentralFake>();
  p.ServicoCentral(p.central->porta());
  // Both company phones start with TIPOF 0.
  p.Sql("INSERT INTO PESSOA_FONES (ID_PESFONE, ID_PESSOA, NUMERO, TIPOF) VALUES (1, 1, '(62) 98888-7777', 0)");
  p.Sql("INSERT INTO PESSOA_FONES (ID_PESFONE, ID_PESSOA, NUMERO, TIPOF) VALUES (2, 1, '(62) 3333-4444', 0)");
  // The central's answer: one whatsapp value per digits-only number, 1 for the mobile and 2 for
  // the landline.
  p.central->jsonData = R"([{"numero":"62988887777","whatsapp":1},{"numero":"6233334444","whatsapp":2}])";
}
void ConfereFones(Ponta& p) {
  const auto ev = p.central->eventos();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].caminho, "/TDataServerMethods.EventosOne/PostTelefone");
  EXPECT_EQ(ev[0].p("CNPJ")->Texto, kCnpj);
  // Compared as parsed JSON, so key order and spacing do not matter. The phones go as digits only,
  // landline first, each with whatsapp 0.
  EXPECT_EQ(nlohmann::json::parse(ev[0].p("JsonData")->Texto),
            nlohmann::json::parse(R"([{"numero":"6233334444","whatsapp":0},{"numero":"62988887777","whatsapp":0}])"));
  // After the central's answer the stored types change from 0,0 to 3,4, listed in phone id order.
  EXPECT_EQ(p.Valor("SELECT LIST(TIPOF, ',') FROM (SELECT TIPOF FROM PESSOA_FONES ORDER BY ID_PESFONE)"), "3,4");
}

void MensagensPendentes(Ponta& p) {
  // Two unsent messages, ids 1 and 2, from kFoneWhatsapp to "55629888877" + i + "7": 5562988887717
  // and 5562988887727.
  for (int i : {1, 2}) {
    p.Sql("INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, ID_EMITENTE, DATAHORA, DE, PARA, TIPO, ENVIADO) "
          "VALUES (:I, 1, CURRENT_TIMESTAMP, :D, :P, 0, 0)",
          {{"I", TVariant(i)}, {"D", TVariant(kFoneWhatsapp)}, {"P", TVariant("55629888877" + std::to_string(i) + "7")}});
    p.Sql("INSERT INTO WHATSAPP_TEXTO (ID_WHATSAPPMSG, TEXTO) VALUES (:I, :T)",
          {{"I", TVariant(i)},
           {"T", TVariant("Olá! Seu pedido nº " + std::to_string(4000 + i) +
                          " de R$ 1.234.567,89 foi faturado e segue hoje pela transportadora.")}});
  }
}

// The fiscal settings of a company that issues NF-e and NFC-e (homologation environment).
void ConfiguracaoFiscal(Ponta& p) {
  p.Sql("INSERT INTO SYSTEM_CONFIG_NFE (ID_CONFIGNFE, WS_AMBIENTE, GERAL_TIPO_EMISSAO) VALUES (1, 2, 1)");
  // A NULL ULTIMO_NSU is why the distribution case expects the first request to ask from NSU
  // 000000000000000.
  p.Sql("INSERT INTO SYSTEM_CONFIG_NFCOMPRA (ID_CONFIGNFC, ULTIMO_NSU, MAX_CONSULTAS) VALUES (1, NULL, 20)");
  p.Sql("INSERT INTO CONFIG_NFCE (ID_CONFIGNFCE, IDCSC, CSC, AMBIENTE) VALUES (1, '000001', 'CSC-SEGREDO-123', '2')");
}

// The distribution's company: certificate, purchase settings and the service's address.
void EmpresaDFe(Ponta& p, bool comCertificado) {
  p.dfe = std::make_unique<ServidorDFe>();
  // The fake DFe server is scripted with one answer holding a single resNFe document for
  // kChaveRes.
  p.dfe->Roteiro({Ok(Resposta(138, "Documento(s) localizado(s)", "000000000000001", "000000000000001",
                              {{"000000000000001", "resNFe", ResNFe(kChaveRes)}}))});
  p.Config("DFE", "UrlHomologacao", p.dfe->Url());
  // The program checks the fake server's certificate against this test CA.
  p.Config("DFE", "ArquivoCA", Certs().Caminho("ca.crt"));
  ConfiguracaoFiscal(p);
  p.Parametro("VerificaInternet", "0");
  // Without this row the SemCertificado case expects no request and no recorded consultation.
  if (comCertificado)
    p.Sql("INSERT INTO CONFIG_CERTIFICADO (ID_EMITENTE, TIPO, ARQUIVO_PFX, SENHA) VALUES (1, 1, :PFX, 'senha-pfx-1234')",
          {{"PFX", TVariant(TBytes{Certs().Pfx("cliente.pfx")})}});
}

// The accountant of the company, who receives the monthly closing in copy.
void Contador(Ponta& p) {
  ConfiguracaoFiscal(p);
  // Person 2 is the accountant, whose e-mail the closing mail is expected to copy.
  p.Sql("INSERT INTO PESSOAS (ID_PESSOA, XNOME) VALUES (2, 'Escritório Contábil Exato Ltda')");
  p.Sql("INSERT INTO PESSOA_EMAILS (ID_PESEMAIL, ID_PESSOA, EMAIL) VALUES (2, 2, 'fiscal@contabilexato.com.br')");
  p.Sql("INSERT INTO CONTABILIDADE (ID_CONTABILIDADE, ID_CONTRIBUINTE, ID_PESSOA) VALUES (1, 1, 2)");
}

// The month before today as "yyyyMM" and "MMyyyy".
std::string MesAnterior(const char* formato) {
  using namespace std::chrono;
  const year_month_day hoje{floor<days>(Agora())};
  // Going back from the first of the month means every day of a month maps to the month before;
  // January gives December of the previous year.
  const year_month_day anterior{(hoje.year() / hoje.month() / 1) - months{1}};
  return FormataDataHora(formato, TDateTime{local_days{anterior}});
}

// The closing of last month run by the program, which registers its mailing.
std::int64_t MailingDoFechamento(Ponta& p) {
  // The closing runs first because its run is what registers the mailing entry; the id of that
  // pending mailing is returned.
  const std::int64_t fechamento = PorVerificacao(ttaFechamentoMensal, cmdFechamentoMensalExecutar)(p);
  EXPECT_GT(fechamento, 0);
  const auto r = p.Executa({"--run", std::to_string(fechamento)});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  return p.EntradaPendente(ttaFechamentoMensal, cmdFechamentoMensalEnviarEmail);
}

const std::vector<Caso>& Casos() {
  // A function-local static built once, so the Caso pointers stored by Parametros stay valid for
  // the whole run.
  static const std::vector<Caso> casos = {
      // ---- file tasks ----
      {ttaArquivo, cmdArquivoVerificar, "",
       [](Ponta& p) {
         p.ApiCentral();
         // Installed build 1,0,0,5, while the server offers version 1007, so the check must find
         // an update.
         CriaExecutavelPE(p.app() / "vBrn.exe", "1,0,0,5");
         ServidorAtualizacao::Resposta nova;
         nova.versao = "1007";
         nova.url = p.api->urlArquivos() + "vBrn.zip";
         p.api->DefineResposta("vBrn.exe", nova);
       },
       PorVerificacao(ttaArquivo, cmdArquivoVerificar, "vBrn.exe"), nullptr, true, 1,
       [](Ponta& p) {
         // Exactly one file, vBrn.exe, was asked about.
         EXPECT_EQ(p.api->arquivosPedidos(), std::vector<std::string>{"vBrn.exe"});
         // A newer version: its download is registered.
         const auto baixar = p.EntradaPendente(ttaArquivo, cmdArquivoBaixar, "vBrn.exe");
         ASSERT_GT(baixar, 0);
         // The download entry's URL parameter is the address the server answered with.
         EXPECT_EQ(p.Valor("SELECT VSTRING FROM TAREFA_AGENDAMENTO_PARAMETRO WHERE NOME = 'URL' AND ID_AGENDAMENTO = " +
                           std::to_string(baixar)),
                   p.api->urlArquivos() + "vBrn.zip");
       }},
      // The package's Config.ini names no web API: nothing is asked, nothing is logged as an error,
      // and the check waits for the address.
      {ttaArquivo, cmdArquivoVerificar, "SemApiWeb", [](Ponta&) {},
       PorVerificacao(ttaArquivo, cmdArquivoVerificar, "vBrn.exe"), nullptr, false, 1,
       [](Ponta& p) {
         const std::string log = p.Log();
         EXPECT_NE(log.find("-Api web não configurada ([WEBAPI] UrlBase); comando não enviado;"), std::string::npos);
         // The log must not carry this error text, so no request was made with the empty address.
         EXPECT_EQ(log.find("URL using bad/illegal format"), std::string::npos);
         // Without the address no download is registered.
         EXPECT_EQ(p.EntradaPendente(ttaArquivo, cmdArquivoBaixar), 0);
       }},
      {ttaArquivo, cmdArquivoBaixar, "",
       [](Ponta& p) {
         p.ApiCentral();
         CriaExecutavelPE(p.app() / "vBrn.exe", "1,0,0,5");
         const fs::path novo = p.raiz() / "fontes" / "vBrn.exe", zip = p.raiz() / "fontes" / "vBrn.zip";
         CriaExecutavelPE(novo, "1,0,0,7");
         // The zip holds the 1,0,0,7 build; its SHA256 goes with the entry so the download can be
         // checked against it.
         CriaZip(zip, {{"vBrn.exe", novo}});
         p.api->Publica("vBrn.zip", Instalacao::leArquivo(zip));
       },
       [](Ponta& p) {
         return p.RegistraEntrada(ttaArquivo, cmdArquivoBaixar,
                                  {{"ARQUIVO", TVariant("vBrn.exe")},
                                   {"URL", TVariant(p.api->urlArquivos() + "vBrn.zip")},
                                   {"SHA256", TVariant(Hash(p.raiz() / "fontes" / "vBrn.zip"))}});
       },
       nullptr, true, 1,
       [](Ponta& p) {
         // One request for the archive, and the installed executable now reports 1007.
         EXPECT_EQ(p.api->requisicoesArquivos(), 1);
         EXPECT_EQ(VersaoExe((p.app() / "vBrn.exe").string(), true), "1007");
       }},
      {ttaArquivo, cmdArquivoInstalar, "",
       [](Ponta& p) {
         CriaExecutavelPE(p.app() / "vBrn.exe", "1,0,0,5");
         // A newer build is already waiting in Temp/Download; the install must put it over the
         // 1,0,0,5 copy in the program folder.
         CriaExecutavelPE(p.app() / "Temp" / "Download" / "vBrn.exe", "1,0,0,7");
       },
       PorVerificacao(ttaArquivo, cmdArquivoInstalar, "vBrn.exe"), nullptr, true, 1,
       [](Ponta& p) { EXPECT_EQ(VersaoExe((p.app() / "vBrn.exe").string(), true), "1007"); }},
      {ttaArquivo, cmdArquivoLimparLog, "", LogsAntigos, PorVerificacao(ttaArquivo, cmdArquivoLimparLog), nullptr, true,
       1, ConfereLimpeza},
      {ttaDepLog, cmdArquivoLimparLog, "", LogsAntigos, PorRegistro(ttaDepLog, cmdArquivoLimparLog), nullptr, true, 1,
       ConfereLimpeza},

      // ---- backup ----
      // The nightly backup of the default installation: an archive gbak restores and the engine opens.
      {ttaBackup, cmdBackupExecutar, "",
       [](Ponta& p) { p.Config("EXECUCAO", "PastaUsuarioDocumentos", p.docs().string() + "/"); },
       PorVerificacao(ttaBackup, cmdBackupExecutar), nullptr, true, 1,
       [](Ponta& p) {
         // Documents folder is set with a trailing '/' in prepara; the archive is expected in
         // Backup/Semana under today's weekday.
         const fs::path zip = p.docs() / "Backup" / "Semana" / (DiaSemanaExtenso(Hoje()) + ".zip");
         ASSERT_TRUE(fs::exists(zip));
         // Only the owner may read and write the archive; no other permission bit may be set.
         EXPECT_EQ(fs::status(zip).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
         ConfereArquivoRestauravel(zip, p.raiz() / "confere");
         // SYSTEM_BACKUP records the archive's full path.
         EXPECT_EQ(p.Valor("SELECT PATH FROM SYSTEM_BACKUP"), zip.string());
         // The cloud copy follows (the default "CheckTarefaBackupNuvem").
         EXPECT_GT(p.EntradaPendente(ttaBackup, cmdBackupEnviarNuvem), 0);
       }},
      {ttaBackup, cmdBackupEnviarEmail, "",
       [](Ponta& p) {
         // The fake mail server writes what it receives below raiz/smtp.
         p.smtp = std::make_unique<ServidorSmtp>(p.raiz() / "smtp");
         p.ContaEmail(p.smtp->porta());
       },
       [](Ponta& p) {
         const auto a = BackupRegistrado(p);
         return p.RegistraEntrada(ttaBackup, cmdBackupEnviarEmail, {{"ID_BACKUP", TVariant(a.id)}});
       },
       nullptr, true, 1,
       [](Ponta& p) {
         const auto recebidos = p.smtp->recebidos();
         ASSERT_EQ(recebidos.size(), 1u);
         // Sent only to the company's e-mail, with the company name in the subject.
         EXPECT_EQ(recebidos[0].para, std::vector<std::string>{kEmailEmpresa});
         const std::string assunto = recebidos[0].leitura["cabecalhos"]["subject"];
         EXPECT_NE(assunto.find(kEmpresa), std::string::npos) << assunto;
         const auto& anexos = recebidos[0].leitura["anexos"];
         ASSERT_EQ(anexos.size(), 1u);
         const fs::path zip = p.docs() / "Backup" / "Semana" / (DiaSemanaExtenso(Hoje()) + ".zip");
         EXPECT_EQ(anexos[0]["nome"], zip.filename().string());
         // The attachment is the very archive: same file name and same SHA256.
         EXPECT_EQ(anexos[0]["sha256"], Hash(zip));
       }},
      // The mail server is down: the entry waits for the next attempt.
      {ttaBackup, cmdBackupEnviarEmail, "ServidorForaDoAr", [](Ponta& p) { p.ContaEmail(PortaFechada()); },
       [](Ponta& p) {
         // A port with nothing listening, so the send fails and one attempt row is left.
         const auto a = BackupRegistrado(p);
         return p.RegistraEntrada(ttaBackup, cmdBackupEnviarEmail, {{"ID_BACKUP", TVariant(a.id)}});
       },
       nullptr, false, 1, [](Ponta&) {}},
      {ttaBackup, cmdBackupEnviarNuvem, "",
       [](Ponta& p) {
         p.central = std::make_unique<CentralFake>();
         p.ServicoCentral(p.central->porta());
       },
       [](Ponta& p) {
         const auto a = BackupRegistrado(p);
         return p.RegistraEntrada(ttaBackup, cmdBackupEnviarNuvem, {{"ID_BACKUP", TVariant(a.id)}});
       },
       nullptr, true, 1,
       [](Ponta& p) {
         const fs::path zip = p.docs() / "Backup" / "Semana" / (DiaSemanaExtenso(Hoje()) + ".zip");
         const auto ev = p.central->eventos();
         // At least one part must arrive; the archive may be sent in several requests.
         ASSERT_FALSE(ev.empty());
         // The parts, joined in order, are an archive of the same DADOS.FBK.
         std::string junto;
         for (const auto& e : ev) {
           EXPECT_EQ(e.caminho, "/TDataServerMethods.EventosArquivo/EnviaBackupNuvemParticionado");
           EXPECT_EQ(e.p("CNPJ")->Texto, kCnpj);
           EXPECT_EQ(e.p("BkpArquivo")->Texto, zip.string());
           // Parts are concatenated in the order they arrived to rebuild the zip.
           junto += e.p("Arquivo")->Texto;
         }
         const fs::path recebido = p.raiz() / "nuvem" / "recebido.zip";
         p.inst.escreveArquivo(recebido, junto);
         // The DADOS.FBK taken from each archive is compared, not the archives themselves.
         EXPECT_EQ(Hash(ExtraiFbk(recebido, p.raiz() / "nuvem")), Hash(ExtraiFbk(zip, p.raiz() / "original")));
       }},
      {ttaBackup, cmdBackupGerarCopia, "", [](Ponta&) {},
       [](Ponta& p) {
         const auto a = BackupRegistrado(p);
         // The copy goes below the Externo folder under raiz.
         return p.RegistraEntrada(ttaBackup, cmdBackupGerarCopia,
                                  {{"ID_BACKUP", TVariant(a.id)}, {"EXTCAMINHO", TVariant((p.raiz() / "Externo").string())}});
       },
       nullptr, true, 1,
       [](Ponta& p) {
         const fs::path zip = p.docs() / "Backup" / "Semana" / (DiaSemanaExtenso(Hoje()) + ".zip");
         // The copy is expected under Backup/yyyy/MM/dd/ of the external folder, keeping the
         // archive's own name.
         const std::string dia = FormataDataHora("yyyy/MM/dd", Hoje());
         std::vector<fs::path> copias;
         for (const auto& e : fs::recursive_directory_iterator(p.raiz() / "Externo"))
           if (e.is_regular_file()) copias.push_back(e.path());
         ASSERT_EQ(copias.size(), 1u);
         EXPECT_NE(copias[0].string().find("/Backup/" + dia + "/" + zip.filename().string()), std::string::npos)
             << copias[0];
         // The copy is byte-for-byte the archive.
         EXPECT_EQ(Hash(copias[0]), Hash(zip));
       }},
      // Into a folder named as users name them (the daily backups' folders are weekday names,
      // "Terça" and "Sábado" among them).
      {ttaBackup, cmdBackupRestaurar, "", [](Ponta&) {},
       [](Ponta& p) {
         // A plain gbak backup of DADOS, with no zip, for the .FBK restore command.
         const fs::path fbk = BackupGbak(p);
         return p.RegistraEntrada(ttaBackup, cmdBackupRestaurar,
                                  {{"ARQUIVOFBK", TVariant(fbk.string())},
                                   {"ARQUIVOFDB", TVariant((p.raiz() / "Restauração" / "DADOS.FDB").string())}});
       },
       nullptr, true, 1,
       [](Ponta& p) { EXPECT_EQ(EmpresaNoBanco(p.raiz() / "Restauração" / "DADOS.FDB"), kEmpresa); }},
      {ttaBackup, cmdBackupRestaurarZip, "", [](Ponta&) {},
       [](Ponta& p) {
         const auto a = BackupRegistrado(p);
         return p.RegistraEntrada(ttaBackup, cmdBackupRestaurarZip,
                                  {{"ARQUIVOZIP", TVariant(a.zip.string())},
                                   {"LOCALFDB", TVariant((p.raiz() / "Restauracao").string() + "/")},
                                   {"DADOS", TVariant(1)},
                                   {"XML", TVariant(0)}});
       },
       nullptr, true, 1,
       [](Ponta& p) {
         // The restored file must open and contain the company, through the plain-named link
         // EmpresaNoBanco makes.
         EXPECT_EQ(EmpresaNoBanco(p.raiz() / "Restauracao" / "DADOS.FDB"), kEmpresa);
         // XML is 0 in the entry, so no XML.FDB is restored.
         EXPECT_FALSE(fs::exists(p.raiz() / "Restauracao" / "XML.FDB"));
       }},

      // ---- telephone registry at the central data service ----
      {ttaRegistro, cmdRegistroRegistrarNumero, "", CentralComFones,
       PorVerificacao(ttaRegistro, cmdRegistroRegistrarNumero), nullptr, true, 1, ConfereFones},
      // The central service does not answer: the entry waits for the next attempt.
      {ttaRegistro, cmdRegistroRegistrarNumero, "ServicoForaDoAr",
       [](Ponta& p) { p.ServicoCentral(PortaFechada()); }, PorVerificacao(ttaRegistro, cmdRegistroRegistrarNumero),
       nullptr, false, 1, [](Ponta&) {}},
      {ttaDepOne, cmdRegistroRegistrarNumero, "", CentralComFones, PorRegistro(ttaDepOne, cmdRegistroRegistrarNumero),
       nullptr, true, 1, ConfereFones},

      // ---- monthly closing of the month before ----
      {ttaFechamentoMensal, cmdFechamentoMensalExecutar, "", Contador,
       PorVerificacao(ttaFechamentoMensal, cmdFechamentoMensalExecutar), nullptr, true, 1,
       [](Ponta& p) {
         const std::string mes = MesAnterior("yyyyMM");
         // Reports land in Temp/yyyyMM/"yyyyMM Relatórios" of the program folder, and at least one
         // of them must be a PDF.
         const fs::path relatorios = p.app() / "Temp" / mes / (mes + " Relatórios");
         ASSERT_TRUE(fs::is_directory(relatorios));
         int pdfs = 0;
         for (const auto& e : fs::directory_iterator(relatorios)) pdfs += e.path().extension() == ".pdf";
         EXPECT_GT(pdfs, 0);
         EXPECT_EQ(p.Valor("SELECT REFERENCIA FROM SISTEMA_FECHAMENTO"), MesAnterior("MMyyyy"));
         // Exactly one EXECFECHAMENTOMENSAL marker for the month, so the closing registered itself
         // once.
         EXPECT_EQ(p.Valor("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO = 'EXECFECHAMENTOMENSAL" + mes + "'"), "1");
         const auto mailing = p.EntradaPendente(ttaFechamentoMensal, cmdFechamentoMensalEnviarEmail);
         ASSERT_GT(mailing, 0);
         // The mailing entry's ID_FECHAMENTO parameter points at the closing row just made.
         EXPECT_EQ(p.Valor("SELECT VINTEGER FROM TAREFA_AGENDAMENTO_PARAMETRO WHERE NOME = 'ID_FECHAMENTO' AND "
                           "ID_AGENDAMENTO = " + std::to_string(mailing)),
                   p.Valor("SELECT ID_FECHAMENTO FROM SISTEMA_FECHAMENTO"));
       }},
      {ttaFechamentoMensal, cmdFechamentoMensalEnviarEmail, "",
       [](Ponta& p) {
         Contador(p);
         p.smtp = std::make_unique<ServidorSmtp>(p.raiz() / "smtp");
         p.ContaEmail(p.smtp->porta());
       },
       MailingDoFechamento, nullptr, true, 1,
       [](Ponta& p) {
         const auto recebidos = p.smtp->recebidos();
         ASSERT_EQ(recebidos.size(), 1u);
         const auto& l = recebidos[0].leitura;
         const std::string mes = MesAnterior("MM/yyyy");
         // Subject "MM/yyyy - company", sent to the company with the accountant in copy.
         EXPECT_EQ(l["cabecalhos"]["subject"], mes + " - " + kEmpresa);
         EXPECT_EQ(l["cabecalhos"]["to"], kEmailEmpresa);
         EXPECT_EQ(l["cabecalhos"]["cc"], "fiscal@contabilexato.com.br");
         ASSERT_FALSE(l["anexos"].empty());
         // Every attachment must be a PDF.
         for (const auto& a : l["anexos"]) EXPECT_EQ(fs::path(std::string(a["nome"])).extension(), ".pdf") << a["nome"];
       }},

      // ---- notifications of an operation ----
      {ttaNotificacao, cmdNotificacaoVerificacao, "",
       [](Ponta& p) {
         p.Sql("INSERT INTO PESSOAS (ID_PESSOA, XNOME) VALUES (3, 'Marcenaria Santa Rita Ltda')");
         p.Sql("INSERT INTO OPERACAO (ID_OPERACAO, NUMERO, DATAHORA, ID_EMITENTE, ID_PARTICIPANTE, ID_USUARIO) "
               "VALUES (10, 4512, CURRENT_TIMESTAMP, 1, 3, 1)");
         // 1234567.89 becomes "R$ 1.234.567,89" in the expected message below.
         p.Sql("INSERT INTO OPERACAO_TOTAL (ID_OPERACAO, V_OPERACAO) VALUES (10, 1234567.89)");
         p.Sql("INSERT INTO CONFIG_NOTIFICACAO (ID_CONFIGNOTIF, MOTIVO, TIPO) VALUES (1, :M, :T)",
               {{"M", TVariant(static_cast<int>(motnotOperacaoCriacao))}, {"T", TVariant(static_cast<int>(tipnotAviso))}});
         // The notification is set up for company 1.
         p.Sql("INSERT INTO CONFIG_NOTIFICACAO_PARAMETRO (ID_CONFIGNOTIF, PARAMETRO, VINTEGER) VALUES (1, 'EMPRESA', 1)");
         p.Sql("INSERT INTO CONFIG_NOTIFICACAO_MENSAGEM (ID_CONFIGNOTMSG, MOTIVO, TIPO, ASSUNTO, MENSAGEM) "
               "VALUES (1, :M, :T, 'Nova operação', 'Operação [NUMERO] registrada: [V_OPERACAO]')",
               {{"M", TVariant(static_cast<int>(motnotOperacaoCriacao))}, {"T", TVariant(static_cast<int>(tipnotAviso))}});
       },
       // As the ERP registers it when the operation is created.
       [](Ponta& p) {
         return p.RegistraEntrada(ttaNotificacao, cmdNotificacaoVerificacao,
                                  {{"MOTIVO", TVariant(static_cast<int>(motnotOperacaoCriacao))},
                                   {"ID_OPERACAO", TVariant(10)},
                                   {"DATAHORA", TVariant(Agora())}});
       },
       nullptr, true, 1,
       [](Ponta& p) {
         // [NUMERO] and [V_OPERACAO] are replaced in the template: 4512 and the value in reais
         // with dot thousands and a comma decimal.
         EXPECT_EQ(p.Valor("SELECT ASSUNTO || '|' || MENSAGEM FROM SISTEMA_AVISO"),
                   "Nova operação|Operação 4512 registrada: R$ 1.234.567,89");
         // The notification records that it handled operation 10.
         EXPECT_EQ(p.Valor("SELECT R.REGISTRO || '|' || R.IDENTIFICADOR FROM NOTIFICACAO_REGISTRO R"), "ID_OPERACAO|10");
       }},

      // ---- annual inventory: its reminder has no command to run ----
      {ttaInventarioAnual, cmdNenhum, "", [](Ponta&) {},
       PorVerificacao(ttaInventarioAnual, cmdInventarioAnualEnviarAviso), nullptr, false, 0,
       [](Ponta& p) {
         // Verification registers a send-notice entry, but the row has no command, so the run logs
         // this line, writes no attempt row and leaves the entry pending.
         EXPECT_NE(p.Log().find("=Comando não configurado. Tarefa não executada;"), std::string::npos);
       }},

      // ---- WhatsApp ----
      {ttaApiWhatsapp, cmdApiWhatsappEnviarMensagem, "",
       [](Ponta& p) {
         p.gateway = std::make_unique<GatewayWhatsappFake>();
         // The gateway fake's base address becomes the WhatsApp UrlBase.
         p.Whatsapp(p.gateway->base());
         MensagensPendentes(p);
       },
       PorVerificacao(ttaApiWhatsapp, cmdApiWhatsappEnviarMensagem), nullptr, true, 1,
       [](Ponta& p) {
         const auto pedidos = p.gateway->pedidos();
         ASSERT_EQ(pedidos.size(), 2u);
         for (int i : {0, 1}) {
           const auto j = nlohmann::json::parse(pedidos[i].corpo);
           // Each request carries the message id as text and the destination number of the same
           // message, in id order.
           EXPECT_EQ(j.at("message_custom_id"), std::to_string(i + 1));
           EXPECT_EQ(j.at("contact_phone_number"), "55629888877" + std::to_string(i + 1) + "7");
         }
         // Both messages are marked as sent.
         EXPECT_EQ(p.Valor("SELECT LIST(ENVIADO) FROM WHATSAPP_MENSAGEM"), "1,1");
       }},
      {ttaApiWhatsapp, cmdApiWhatsappChecarNumero, "",
       [](Ponta& p) {
         p.gateway = std::make_unique<GatewayWhatsappFake>();
         p.Whatsapp(p.gateway->base());
       },
       PorRegistro(ttaApiWhatsapp, cmdApiWhatsappChecarNumero, {{"LISTA", TVariant("5562988887777,556233334444")}}),
       nullptr, true, 1,
       [](Ponta& p) {
         const auto pedidos = p.gateway->pedidos();
         ASSERT_EQ(pedidos.size(), 1u);
         EXPECT_EQ(pedidos[0].caminho, "/api/WhatsGw/CheckExistNumbers");
         // The list is forwarded unchanged in one CheckExistNumbers request.
         EXPECT_EQ(nlohmann::json::parse(pedidos[0].corpo).at("numbers"), "5562988887777,556233334444");
       }},

      // ---- daily DFe distribution ----
      {ttaDFe, cmdDFeDistribuicaoExecutar, "", [](Ponta& p) { EmpresaDFe(p, true); },
       PorVerificacao(ttaDFe, cmdDFeDistribuicaoExecutar), nullptr, true, 1,
       [](Ponta& p) {
         const auto pedidos = p.dfe->Pedidos();
         ASSERT_FALSE(pedidos.empty());
         // The first request asks from NSU zero with only the document's digits, although PESSOAS
         // stores it punctuated.
         EXPECT_NE(pedidos[0].find("<CNPJ>11222333000181</CNPJ><distNSU><ultNSU>000000000000000</ultNSU>"),
                   std::string::npos)
             << pedidos[0];
         // One DFE_CONSULTA row per request the server saw.
         EXPECT_EQ(p.Valor("SELECT COUNT(*) FROM DFE_CONSULTA WHERE CNPJ = '11222333000181'"),
                   std::to_string(pedidos.size()));
         // The summary document for kChaveRes is recorded in the purchase manifest with number
         // 444.
         EXPECT_EQ(p.Valor("SELECT NF_NUMERO FROM NFCOMPRA_MANIFESTO WHERE NF_CHAVE = '" + kChaveRes + "'"), "444");
       }},
      // No certificate: nothing is asked and no empty consultation is recorded.
      {ttaDFe, cmdDFeDistribuicaoExecutar, "SemCertificado", [](Ponta& p) { EmpresaDFe(p, false); },
       PorVerificacao(ttaDFe, cmdDFeDistribuicaoExecutar), nullptr, false, 1,
       [](Ponta& p) {
         EXPECT_TRUE(p.dfe->Pedidos().empty());
         EXPECT_EQ(p.Valor("SELECT COUNT(*) FROM DFE_CONSULTA"), "0");
       }},

      // ---- the web server's daily greeting ----
      {ttaEgg, cmdEggLoveYou, "",
       [](Ponta& p) {
         // The equipment serial is set to the web server's first serial and the verification
         // switch is turned on.
         p.Config("EQUIPAMENTO", "Equipamento", SeriaisServidorWeb()[0]);
         p.Parametro("TarefaEggVerificar", "1");
         // An empty UrlBase is enough, because the check reads only the stored message and its
         // text.
         p.Whatsapp("");
       },
       PorVerificacao(ttaEgg, cmdEggLoveYou),
       // Registered yesterday for today, as the timer finds it.
       [](Ponta& p) { return p.RegistraEntrada(ttaEgg, cmdEggLoveYou, {}, tagDiario); }, true, 1,
       [](Ponta& p) {
         EXPECT_EQ(p.Valor("SELECT m.PARA || '|' || t.TEXTO FROM WHATSAPP_MENSAGEM m JOIN WHATSAPP_TEXTO t ON "
                           "t.ID_WHATSAPPMSG = m.ID_WHATSAPPMSG"),
                   std::string(kFoneWhatsapp) + "|" + kTextoEgg);
       }},
  };
  return casos;
}

// ---- the parameters: the task table's rows and commands, each with its cases ----

struct Parametro {
  TTipoTarefa tipo;
  TComando comando;
  const Caso* caso;  // nullptr: no case for this command
  // Which path runs the entry: --run with its id, or one timer pass with --once.
  Via via;
};

// Builds one parameter per table row and command, and a row with no commands counts as cmdNenhum.
// Each matching case gives one --run and one --once parameter. A command with no case gives a
// single parameter with a null case, which fails at the test's first ASSERT. For example, the two
// cases of ttaBackup / cmdBackupEnviarEmail give four parameters.
std::vector<Parametro> Parametros() {
  TTabelaTarefas tabela;
  RegistraTodasAsTarefas(tabela);
  std::vector<Parametro> r;
  for (const TLinhaTarefa& linha : tabela.Linhas()) {
    std::vector<TComando> comandos = linha.Comandos;
    if (comandos.empty()) comandos.push_back(cmdNenhum);
    for (TComando c : comandos) {
      bool achou = false;
      for (const Caso& caso : Casos())
        if (caso.tipo == linha.Tipo && caso.comando == c) {
          achou = true;
          r.push_back({linha.Tipo, c, &caso, Via::Comando});
          r.push_back({linha.Tipo, c, &caso, Via::Timer});
        }
      if (!achou) r.push_back({linha.Tipo, c, nullptr, Via::Comando});
    }
  }
  return r;
}

// gtest uses this overload to print the parameter in failure messages; the variant is shown only
// when it is not empty.
void PrintTo(const Parametro& p, std::ostream* os) {
  *os << TipoTarefaToStr(p.tipo) << " / " << ComandoToStr(p.comando)
      << (p.caso && *p.caso->variante ? std::string(" / ") + p.caso->variante : "")
      << (p.via == Via::Comando ? " / --run" : " / --once");
}

// The name joins type, command, optional variant and _Run or _Timer with '_'. gtest needs names to
// be unique, so two cases of one command must differ in variant.
std::string Nome(const ::testing::TestParamInfo<Parametro>& info) {
  const Parametro& p = info.param;
  std::string n = TipoTarefaToStr(p.tipo) + "_" + ComandoToStr(p.comando);
  if (!p.caso) return n + "_SemCaso";
  if (*p.caso->variante) n += std::string("_") + p.caso->variante;
  return n + (p.via == Via::Comando ? "_Run" : "_Timer");
}

class TarefasPonta : public ::testing::TestWithParam<Parametro> {};

TEST_P(TarefasPonta, ExecutaComoOServico) {
  const Parametro& par = GetParam();
  ASSERT_NE(par.caso, nullptr) << "sem caso de ponta a ponta para " << TipoTarefaToStr(par.tipo) << " / "
                               << ComandoToStr(par.comando);
  const Caso& caso = *par.caso;
  // File cases other than log cleanup build PE executables and need the tools FerramentasPE looks
  // for; without them the case is skipped.
  if ((caso.tipo == ttaArquivo && caso.comando != cmdArquivoLimparLog) && !FerramentasPE())
    GTEST_SKIP() << "binutils-mingw-w64-x86-64 não instalado";
  // Skipped in the last ten minutes of the day, because cases work out today's weekday, date
  // folder or month, and the day must not change during the run.
  if (SoHora(Agora()) > std::chrono::hours(23) + std::chrono::minutes(50)) GTEST_SKIP() << "perto da meia-noite";

  Ponta p;
  ResultadoProcesso r;
  caso.prepara(p);
  // The timer's own registration is used only on the timer path, and only when the case defines
  // one.
  const auto registra = par.via == Via::Timer && caso.registraTimer ? caso.registraTimer : caso.registra;
  const std::int64_t id = registra(p);
  // A registration that found nothing gives 0 and stops here, showing the log.
  ASSERT_GT(id, 0) << p.Log();
  const std::string ident = std::to_string(id);
  if (par.via == Via::Comando) {
    r = p.Executa({"--run", ident});
    // --run is expected to exit 0 when the entry ran and 1 when it stays pending.
    EXPECT_EQ(r.codigo, caso.executada ? 0 : 1) << r.saida;
  } else {
    // The rest of the day's work is done: the timer's oldest pending entry is the case's.
    p.Sql("UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = CURRENT_TIMESTAMP WHERE EXECUCAO IS NULL AND ID_AGENDAMENTO <> :I",
          {{"I", TVariant(id)}});
    p.Config("SERVICO_ARQUIVO", "TodosOsTipos", "1");
    r = p.Executa({"--once"});
    EXPECT_EQ(r.codigo, 0) << r.saida;
    // The log names the case's entry, which shows the timer picked this entry and not another.
    EXPECT_NE(p.Log().find("-Identificador da tarefa = " + ident + ";"), std::string::npos);
  }
  // The entry's EXECUCAO stamp shows whether it ran or still waits for another attempt.
  EXPECT_EQ(p.Valor("SELECT IIF(EXECUCAO IS NULL, 'pendente', 'executada') FROM TAREFA_AGENDAMENTO WHERE "
                    "ID_AGENDAMENTO = " + ident),
            caso.executada ? "executada" : "pendente");
  // The number of attempt rows must equal the case's tentativas; it is 0 only for the case with no
  // command.
  EXPECT_EQ(p.Valor("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_EXECUCAO WHERE ID_AGENDAMENTO = " + ident),
            std::to_string(caso.tentativas));
  caso.confere(p);
  // On failure the program's output and the day's log go to stderr to help diagnosis.
  if (HasFailure()) std::cerr << "---- saída\n" << r.saida << "---- log\n" << p.Log() << "----\n";
}

// Parameters are built from the task table when the test program starts, and Nome gives each one
// its readable name.
INSTANTIATE_TEST_SUITE_P(TabelaDeTarefas, TarefasPonta, ::testing::ValuesIn(Parametros()), Nome);

// A case no row of the table runs (a command removed from its row) is a stale case.
TEST(TabelaDeTarefas, TodoCasoCorrespondeAUmComandoDaTabela) {
  TTabelaTarefas tabela;
  RegistraTodasAsTarefas(tabela);
  for (const Caso& caso : Casos()) {
    const TLinhaTarefa* linha = tabela.Linha(caso.tipo);
    ASSERT_NE(linha, nullptr) << TipoTarefaToStr(caso.tipo);
    const auto& c = linha->Comandos;
    // cmdNenhum matches only a row with no commands; any other command must appear in its row's
    // list.
    EXPECT_TRUE(caso.comando == cmdNenhum ? c.empty() : std::find(c.begin(), c.end(), caso.comando) != c.end())
        << TipoTarefaToStr(caso.tipo) << " / " << ComandoToStr(caso.comando);
  }
}

}  // namespace
}  // namespace tolvik::teste
