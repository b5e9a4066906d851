/*
 * Drives TDataClientWhatsapp from registering messages to sending them, with a GatewayWhatsappFake
 * as gateway and a copied ONE database for number checks. Registration writes a WHATSAPP_MENSAGEM
 * row plus a text or file row, treating and checking phones as the CONFIG_PARAMETRO rows say.
 * ComandoEnviaMensagem sends one message with the emitter's WHATSAPP_CONFIG row and marks it sent
 * only on success. ComandoEnviaMensagensPendentes walks the pending messages of the last 24 hours
 * in id order and goes on past each failure. Further tests pin which files may leave, how the key
 * is masked in the log, and how ComandoChecaNumeros builds its list from ONE.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "messaging/DataClientWhatsapp.h"
#include "support/GatewayWhatsappFake.h"
#include "support/AmbienteDados.h"
#include "support/BancoOne.h"

namespace tolvik {
namespace {

using teste::AmbienteDados;
using teste::EmOrdem;
using teste::GatewayWhatsappFake;
using Modo = GatewayWhatsappFake::Modo;

// A distinctive key, so a plain substring search of the log or stored bodies finds any leak.
const std::string kChave = "zap-chave-4e7d1c";
// The configured sender; at 13 digits it reaches DE and the sent phone_number unchanged, while the
// number check normalises it.
const std::string kFone = "5561999990000";

class WhatsappTest : public ::testing::Test {
 protected:
  // ONE is copied first because Configura writes its section, and Documentos must exist as the
  // default allowed folder. The WHATSAPP_CONFIG row makes emitter 1 active on API 3 with the key
  // and sender, which registration and every send read.
  void SetUp() override {
    one = teste::CopiaBancoOne(amb.inst.base());
    std::filesystem::create_directories(documentos());
    Configura("");
    amb.Conecta();
    amb.Sql("INSERT INTO WHATSAPP_CONFIG (ID_EMITENTE, API, ATIVO, TOKEN, FONE) VALUES (1, 3, 1, '" + kChave + "', '" +
            kFone + "')");
    ASSERT_TRUE(cli.PreparaModulo(amb.Conexoes()));
    cli.PausaEnvioMs = 0;
    amb.inst.limpaLog();
  }

  // The files a message may send are those of <root>/Documentos unless `extra` says otherwise.
  void Configura(const std::string& extra, const std::string& pastas = "") {
    // The config holds the fake's URL, the allowed folders (Documentos unless given), any extra
    // lines, and the ONE section built from the copied database.
    amb.EscreveConfig("[WHATSAPP]\nUrlBase=" + gw.base() + "\nPastasArquivos=" +
                      (pastas.empty() ? documentos().string() : pastas) + "\n" + extra + teste::SecaoConfigOne(one));
  }
  std::filesystem::path documentos() const { return amb.inst.raiz() / "Documentos"; }

  // Delete then insert keeps a single row per parameter name, so a test can flip the same setting
  // case after case.
  void Parametro(const std::string& nome, const std::string& valor) {
    amb.Sql("DELETE FROM CONFIG_PARAMETRO WHERE PARAMETRO = :N", {{"N", TVariant(nome)}});
    amb.Sql("INSERT INTO CONFIG_PARAMETRO (ID_PARAMETRO, PARAMETRO, VALOR, DESCRICAO) VALUES (-1, :N, :V, :N)",
            {{"N", TVariant(nome)}, {"V", TVariant(valor)}});
  }

  // Counts unsent messages; Valor returns text, so callers compare against strings such as "1".
  std::string Pendentes() { return amb.Valor("SELECT COUNT(*) FROM WHATSAPP_MENSAGEM WHERE ENVIADO = 0"); }

  // Files are written under Documentos so they fall inside the default allowed folder.
  std::filesystem::path Arquivo(const std::string& nome, const std::string& conteudo) {
    const auto p = documentos() / nome;
    amb.inst.escreveArquivo(p, conteudo);
    return p;
  }

  GatewayWhatsappFake gw;
  AmbienteDados amb;
  std::filesystem::path one;
  TDataClientWhatsapp cli;
};

TEST_F(WhatsappTest, RegistraTextoPendenteComSeuTexto) {
  // The destination 61988887777 is stored as 556188887777: country code 55 is prefixed and the 9
  // after area code 61 is dropped, with the default codes traced in the log. DE keeps the
  // configured sender.
  ASSERT_TRUE(cli.WhatsappRegistraMensagem("Olá, \"cliente\"", "61988887777"));
  const int id = cli.WhatsappMesgId();
  EXPECT_GT(id, 0);
  // TIPO 0 marks a text message and ENVIADO 0 leaves it pending; DATAHORA must be filled at
  // registration.
  EXPECT_EQ(amb.Linhas("SELECT ID_WHATSAPPMSG, ID_EMITENTE, DE, PARA, TIPO, ENVIADO, "
                   "IIF(DATAHORA IS NULL, 'sem data', 'com data') FROM WHATSAPP_MENSAGEM"),
            std::vector<std::string>{std::to_string(id) + "|1|" + kFone + "|556188887777|0|0|com data"});
  EXPECT_EQ(amb.Linhas("SELECT ID_WHATSAPPMSG, TEXTO FROM WHATSAPP_TEXTO"),
            std::vector<std::string>{std::to_string(id) + "|Olá, \"cliente\""});
  EXPECT_TRUE(EmOrdem(amb.Log(), {"WhatsappRegistraMensagem:", "-FTexto = Olá, \"cliente\";",
                                  "-FPara = 61988887777;", "-Fone = " + kFone + ";", "-FDe = " + kFone + ";",
                                  "-Tratamento fone;", "-FFoneCodPaisPadrao = 55;", "-FFoneCodDDDPadrao = 61;",
                                  "-FPara = 556188887777;", "-Registra: Mensagem;",
                                  "-Id. mensagem = " + std::to_string(id) + ";", "-Registra: Texto;",
                                  "WhatsappRegistraMensagem = OK;", "WhatsappRegistraMensagem;"}));
}

TEST_F(WhatsappTest, TratamentoEVerificacaoDosFones) {
  struct Caso {
    std::string remTratar, remVerificar, destTratar, destVerificar, fone, para;
    std::string gravado;  // PARA written, or empty when refused
    std::string linha;
  };
  // Fields follow the struct: sender treat and verify, destination treat and verify. Untreated,
  // the 10-digit 6133445566 is stored as is, or refused when verification is on; treated, it
  // becomes 556133445566. The 8-digit sender 99990000 is refused when only verified and becomes
  // 556199990000 when treated, gaining 55 and area code 61.
  const std::vector<Caso> casos = {
      {"1", "0", "1", "0", kFone, "61988887777", "556188887777", "-FPara = 556188887777;"},
      {"1", "0", "1", "0", kFone, "556133445566", "556133445566", "WhatsappRegistraMensagem = OK;"},
      {"1", "0", "0", "0", kFone, "6133445566", "6133445566", "WhatsappRegistraMensagem = OK;"},
      {"1", "1", "0", "1", kFone, "6133445566", "", "=Tamanho do telefone do destinatário inválido;"},
      {"1", "1", "1", "1", kFone, "6133445566", "556133445566", "WhatsappRegistraMensagem = OK;"},
      {"0", "1", "1", "1", "99990000", "556133445566", "", "=Tamanho do telefone do remetente inválido;"},
      {"1", "1", "1", "1", "99990000", "556133445566", "556133445566", "-FDe = 556199990000;"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.para + " / " + c.fone + " / " + c.destTratar + c.destVerificar + c.remTratar + c.remVerificar);
    Parametro("WhatsappTelefoneRemetenteTratar", c.remTratar);
    Parametro("WhatsappTelefoneRemetenteVerificar", c.remVerificar);
    Parametro("WhatsappTelefoneDestinatarioTratar", c.destTratar);
    Parametro("WhatsappTelefoneDestinatarioVerificar", c.destVerificar);
    amb.Sql("UPDATE WHATSAPP_CONFIG SET FONE = '" + c.fone + "'");
    // Clearing messages per case keeps the PARA query to at most one row, empty when registration
    // was refused.
    amb.Sql("DELETE FROM WHATSAPP_MENSAGEM");
    amb.inst.limpaLog();
    // The result must match whether a PARA was written; a refused phone writes no row at all.
    EXPECT_EQ(cli.WhatsappRegistraMensagem("oi", c.para), !c.gravado.empty());
    EXPECT_EQ(amb.Valor("SELECT PARA FROM WHATSAPP_MENSAGEM"), c.gravado);
    EXPECT_TRUE(EmOrdem(amb.Log(), {c.linha, "WhatsappRegistraMensagem;"}));
  }
}

TEST_F(WhatsappTest, TresFonesUmTextoEDoisArquivosDaoNoveMensagensEmOrdem) {
  // Three phones with one text and three files, one with a blank path that is skipped: 3 × (1 + 2)
  // = 9 messages.
  TPesFones fones(3);
  fones[0].Numero = "556111111111";
  fones[1].Numero = "556122222222";
  fones[2].Numero = "556133333333";
  TArquivos arquivos;
  TArquivosAdd(arquivos, "Boleto", "/tmp/boleto.pdf");
  TArquivosAdd(arquivos, "Sem caminho", "  ");
  TArquivosAdd(arquivos, "Nota", "/tmp/nota.pdf");
  ASSERT_TRUE(cli.WhatsappRegistraMensagem("Seguem os documentos", fones, arquivos));

  // Per phone the text comes first, then the files in the order given; file messages have TIPO 1
  // and no text row.
  std::vector<std::string> esperado;
  for (const auto& f : fones) {
    esperado.push_back(f.Numero + "|0|Seguem os documentos|");
    esperado.push_back(f.Numero + "|1||Boleto /tmp/boleto.pdf 1");
    esperado.push_back(f.Numero + "|1||Nota /tmp/nota.pdf 1");
  }
  EXPECT_EQ(amb.Linhas("SELECT m.PARA, m.TIPO, t.TEXTO, a.NOME || ' ' || a.ARQUIVO || ' ' || a.TIPO "
                   "FROM WHATSAPP_MENSAGEM m LEFT JOIN WHATSAPP_TEXTO t ON t.ID_WHATSAPPMSG = m.ID_WHATSAPPMSG "
                   "LEFT JOIN WHATSAPP_ARQUIVO a ON a.ID_WHATSAPPMSG = m.ID_WHATSAPPMSG ORDER BY m.ID_WHATSAPPMSG"),
            esperado);
  EXPECT_TRUE(EmOrdem(amb.Log(), {"WhatsappRegistraMensagem.Arquivos:", "-FTexto = Seguem os documentos;",
                                  "-FFone = 556111111111;", "-FFone = 556122222222;", "-FFone = 556133333333;",
                                  "WhatsappRegistraMensagem.Arquivos = OK;", "WhatsappRegistraMensagem.Arquivos;"}));
}

TEST_F(WhatsappTest, PendentesDas24HorasSaemEmOrdemEFicamMarcadas) {
  const std::string conteudo = "%PDF-1.4 conteudo do arquivo\n";
  // The file name has a space, which must survive into message_body_filename.
  const auto arquivo = Arquivo("nota fiscal.pdf", conteudo);
  // Older than 24 hours: never sent.
  amb.Sql("INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, ID_EMITENTE, DATAHORA, DE, PARA, TIPO, ENVIADO) "
          "VALUES (900, 1, DATEADD(-25 HOUR TO CURRENT_TIMESTAMP), '1', '556100000000', 0, 0)");
  amb.Sql("INSERT INTO WHATSAPP_TEXTO (ID_WHATSAPPMSG, TEXTO) VALUES (900, 'velha')");
  ASSERT_TRUE(cli.WhatsappRegistraMensagem("primeira", "556111111111"));
  const int a = cli.WhatsappMesgId();
  TArquivo f;
  f.Nome = "Nota 12";
  f.Caminho = arquivo.string();
  ASSERT_TRUE(cli.WhatsappRegistraMensagem(f, "556122222222"));
  const int b = cli.WhatsappMesgId();
  ASSERT_TRUE(cli.WhatsappRegistraMensagem("terceira", "556133333333"));
  const int c = cli.WhatsappMesgId();
  amb.inst.limpaLog();

  // The three recent messages go in id order; message 900, older than 24 hours, is never selected
  // and keeps ENVIADO 0.
  ASSERT_TRUE(cli.ComandoEnviaMensagensPendentes(false));
  const auto p = gw.pedidos();
  ASSERT_EQ(p.size(), 3u);
  std::vector<std::string> ids, tipos;
  // Every request carries the configured key and sender as stored.
  for (const auto& pedido : p) {
    const auto j = nlohmann::json::parse(pedido.corpo);
    ids.push_back(j.at("message_custom_id"));
    tipos.push_back(j.at("message_type"));
    EXPECT_EQ(j.at("apikey"), kChave);
    EXPECT_EQ(j.at("phone_number"), kFone);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{std::to_string(a), std::to_string(b), std::to_string(c)}));
  EXPECT_EQ(tipos, (std::vector<std::string>{"text", "document", "text"}));
  const auto arq = nlohmann::json::parse(p[1].corpo);
  // The content travels base64 encoded; this .pdf gets application/pdf, the filename is the file's
  // own name and the caption comes from TArquivo.Nome.
  EXPECT_EQ(arq.at("message_body"), "JVBERi0xLjQgY29udGV1ZG8gZG8gYXJxdWl2bwo=");
  EXPECT_EQ(arq.at("message_body_mimetype"), "application/pdf");
  EXPECT_EQ(arq.at("message_body_filename"), "nota fiscal.pdf");
  EXPECT_EQ(arq.at("message_caption"), "Nota 12");
  EXPECT_EQ(arq.at("contact_phone_number"), "556122222222");

  EXPECT_EQ(amb.Linhas("SELECT ID_WHATSAPPMSG, ENVIADO FROM WHATSAPP_MENSAGEM ORDER BY ID_WHATSAPPMSG"),
            (std::vector<std::string>{std::to_string(a) + "|1", std::to_string(b) + "|1", std::to_string(c) + "|1",
                                      "900|0"}));
  // The file's 29 bytes encode to 40 base64 characters, the size the log reports in place of the
  // content.
  EXPECT_TRUE(EmOrdem(amb.Log(), {"ComandoEnviaMensagensPendentes:", "-Verifica: Mensagens pendentes de envio;",
                                  "-Prepara: Mensagens pendentes;", "-Executa: Envio de mensagens pendentes;",
                                  "-Id. da mensagem = " + std::to_string(a) + ";", "ComandoEnviaMensagem:",
                                  "-FTipo = 0;", "WhatsappApiConfigurada:", "-Api = 3;", "EnviaTexto:",
                                  "-Api = apiWhatsappGW;", "-Executa: Envio do texto;", "-EnviaTexto = OK;",
                                  "-Registra envio da mensagem;", "-ComandoEnviaMensagem = OK;",
                                  "-Id. da mensagem = " + std::to_string(b) + ";", "EnviaArquivo:",
                                  "-MessageType = document;", "-FileMimeType = application/pdf;",
                                  "-FileName = nota fiscal.pdf;", "-FileBase64 = (40 bytes, SHA-256 ",
                                  "-EnviaArquivo = OK;", "ComandoEnviaMensagensPendentes = OK;",
                                  "ComandoEnviaMensagensPendentes;"}));
  // The key stays out of the log and the request tables; the file travels but is not stored.
  EXPECT_EQ(amb.Log().find(kChave), std::string::npos);
  // Stored bodies hold neither the key nor any part of the encoded content.
  for (const auto& l : amb.Linhas("SELECT TXT FROM API_REQUISICAO_CORPO")) {
    EXPECT_EQ(l.find(kChave), std::string::npos);
    EXPECT_EQ(l.find("JVBERi0"), std::string::npos);
  }

  amb.inst.limpaLog();
  // Every message sent above was marked, so a second walk finds none and the request count stays
  // at three.
  ASSERT_TRUE(cli.ComandoEnviaMensagensPendentes(false));
  EXPECT_TRUE(EmOrdem(amb.Log(), {"=Nenhuma mensagem de whatsapp pendente de envio encontrada;"}));
  EXPECT_EQ(gw.pedidos().size(), 3u);
}

TEST_F(WhatsappTest, EnvioRecusadoDeixaAMensagemPendente) {
  ASSERT_TRUE(cli.WhatsappRegistraMensagem("um", "556111111111"));
  ASSERT_TRUE(cli.WhatsappRegistraMensagem("dois", "556122222222"));
  gw.modo = Modo::Falha;
  amb.inst.limpaLog();
  // A refused send is logged and the walk moves on, still returning true; both messages stay
  // pending and go on the next walk once the gateway accepts.
  EXPECT_TRUE(cli.ComandoEnviaMensagensPendentes(false));
  EXPECT_EQ(gw.pedidos().size(), 2u);
  EXPECT_EQ(Pendentes(), "2");
  EXPECT_TRUE(EmOrdem(amb.Log(), {"=Resultado não confirmado.", "=Erro ao enviar mensagem de whatsapp;",
                                  "=Resultado não confirmado.", "=Erro ao enviar mensagem de whatsapp;",
                                  "ComandoEnviaMensagensPendentes = OK;"}));
  gw.modo = Modo::Sucesso;
  EXPECT_TRUE(cli.ComandoEnviaMensagensPendentes(false));
  EXPECT_EQ(Pendentes(), "0");
}

TEST_F(WhatsappTest, MensagensQueNaoPodemSairFicamPendentesSemEnvio) {
  // 1536 × 1024 = 1572864 bytes, above the 1048576 allowed by LimiteArquivoMB=1.
  const auto grande = Arquivo("grande.pdf", std::string(1536 * 1024, 'x'));
  // A directory named like a PDF, so the regular-file check rather than the name decides.
  const auto pasta = documentos() / "pasta.pdf";
  std::filesystem::create_directories(pasta);
  struct Caso {
    std::string nome;
    std::string preparo;  // statements on DADOS before the message is sent
    int tipo;
    std::string texto, caminho;
    std::string linha;
  };
  // Only an active config on API 3 sends. Here each message fails before any request: config
  // disabled, missing or with API null, 1, 2 or unknown; type 7; no text or file row; or a file
  // that is missing, not regular or above the limit.
  const std::vector<Caso> casos = {
      {"desativado", "UPDATE WHATSAPP_CONFIG SET ATIVO = 0", 0, "oi", "",
       "-Configuração de whatsapp desativada;"},
      {"sem configuração", "DELETE FROM WHATSAPP_CONFIG", 0, "oi", "", "-Whatsapp não configurado;"},
      {"api nula", "UPDATE WHATSAPP_CONFIG SET API = NULL", 0, "oi", "", "-Api não definida na configuração;"},
      {"api tolvik", "UPDATE WHATSAPP_CONFIG SET API = 1", 0, "oi", "", "-Api = apiTolvik;"},
      {"api connectzap", "UPDATE WHATSAPP_CONFIG SET API = 2", 0, "oi", "", "-Api = apiConnectZap;"},
      {"api desconhecida", "UPDATE WHATSAPP_CONFIG SET API = 9", 0, "oi", "", "-Api = 9;"},
      {"tipo 7", "", 7, "oi", "", "=Tipo de mensagem não suportado;"},
      {"texto sem linha", "", 0, "", "", "=Mensagem sem texto;"},
      {"arquivo sem linha", "", 1, "", "", "=Mensagem sem arquivo;"},
      {"arquivo ausente", "", 1, "", (documentos() / "nao-existe.pdf").string(), "=Arquivo não encontrado: "},
      {"pasta", "", 1, "", pasta.string(), "=Não é um arquivo comum: "},
      {"grande", "", 1, "", grande.string(), "=Arquivo maior que o limite de 1 MB: "},
  };
  Configura("LimiteArquivoMB=1\n");
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // The config row is rebuilt per case so one case's preparo can't carry into the next.
    amb.Sql("DELETE FROM WHATSAPP_CONFIG");
    amb.Sql("INSERT INTO WHATSAPP_CONFIG (ID_EMITENTE, API, ATIVO, TOKEN, FONE) VALUES (1, 3, 1, '" + kChave +
            "', '" + kFone + "')");
    if (!c.preparo.empty()) amb.Sql(c.preparo);
    amb.Sql("DELETE FROM WHATSAPP_MENSAGEM");
    amb.Sql("INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, ID_EMITENTE, DATAHORA, DE, PARA, TIPO) "
            "VALUES (1, 1, CURRENT_TIMESTAMP, '" + kFone + "', '556111111111', " + std::to_string(c.tipo) + ")");
    if (!c.texto.empty()) amb.Sql("INSERT INTO WHATSAPP_TEXTO (ID_WHATSAPPMSG, TEXTO) VALUES (1, '" + c.texto + "')");
    if (!c.caminho.empty())
      amb.Sql("INSERT INTO WHATSAPP_ARQUIVO (ID_WHATSAPPMSG, NOME, TIPO, ARQUIVO) VALUES (1, 'x', '1', :A)",
              {{"A", TVariant(c.caminho)}});
    amb.inst.limpaLog();
    // Every case must fail, never log the line that marks the message sent, and leave it pending.
    EXPECT_FALSE(cli.ComandoEnviaMensagem(1));
    EXPECT_TRUE(EmOrdem(amb.Log(), {"ComandoEnviaMensagem:", c.linha, "ComandoEnviaMensagem;"}));
    EXPECT_EQ(amb.Log().find("-Registra envio da mensagem;"), std::string::npos);
    EXPECT_EQ(Pendentes(), "1");
  }
  // None of the refused messages reached the gateway.
  EXPECT_TRUE(gw.pedidos().empty());
  // The pending walk goes on past them.
  EXPECT_TRUE(cli.ComandoEnviaMensagensPendentes(false));
  // The message left by the last, oversized case stays pending even though the walk as a whole
  // returns true.
  EXPECT_EQ(Pendentes(), "1");
}

// A file message sends only a regular file below the allowed folders, reached without a link, and
// never one of the program's own; a refused message stays pending while the others go.
TEST_F(WhatsappTest, ArquivoSoSaiDasPastasPermitidasSemLinkNemArquivoDoPrograma) {
  namespace fs = std::filesystem;
  const auto boleto = Arquivo("boleto.pdf", "%PDF boleto");
  const fs::path config = amb.inst.app() / "Config.ini";
  // config.pdf is a symbolic link to Config.ini, exec a directory link to the program folder, and
  // copia.pdf a hard link, a second name for the same Config.ini.
  fs::create_symlink(config, documentos() / "config.pdf");
  fs::create_directory_symlink(amb.inst.app(), documentos() / "exec");
  fs::create_hard_link(config, documentos() / "copia.pdf");
  amb.inst.escreveArquivo(amb.inst.app() / "Temp" / "pacote.zip", "zip");
  const auto fechado = Arquivo("fechado.pdf", "x");
  fs::permissions(fechado, fs::perms::none);
  // With no permissions, whether the file can still be opened depends on the account running the
  // test; the unreadable case is added only when it can't.
  const bool legivel = std::ifstream(fechado).is_open();  // as root, a mode does not keep it out

  struct Caso {
    std::string nome;
    fs::path caminho;
    std::string pastas;  // PastasArquivos; empty: <root>/Documentos
    std::string linha;   // the refusal, or empty when the file goes
  };
  const std::string raiz = amb.inst.raiz().string();
  // A trailing slash on the folder, or the whole root as folder, still admits the file. Relative
  // paths, paths through .. and a different folder are outside. Links are refused even with the
  // root allowed. The program's own files, Config.ini even under another name, logs and Temp, are
  // refused even when inside an allowed folder.
  std::vector<Caso> casos = {
      {"permitido", boleto, "", ""},
      {"permitido com a raiz", boleto, raiz, ""},
      {"permitido, pasta com barra", boleto, documentos().string() + "/", ""},
      {"Config.ini fora das pastas", config, "", "=Arquivo fora das pastas permitidas para envio: "},
      {"relativo", "Documentos/boleto.pdf", "", "=Arquivo fora das pastas permitidas para envio: "},
      {"subindo com ..", documentos() / ".." / "App" / "Config.ini", "",
       "=Arquivo fora das pastas permitidas para envio: "},
      {"outra pasta", boleto, (amb.inst.raiz() / "Outra").string(), "=Arquivo fora das pastas permitidas para envio: "},
      {"link para Config.ini", documentos() / "config.pdf", "", "=Arquivo alcançado por um link recusado: "},
      {"pasta por link", documentos() / "exec" / "Config.ini", "", "=Arquivo alcançado por um link recusado: "},
      {"link com a raiz", documentos() / "config.pdf", raiz, "=Arquivo alcançado por um link recusado: "},
      {"outro nome do Config.ini", documentos() / "copia.pdf", "", "=Arquivo reservado do programa recusado: "},
      {"Config.ini sob a raiz", config, raiz, "=Arquivo reservado do programa recusado: "},
      {"Log", amb.inst.log() / "antigo.log", raiz, "=Arquivo reservado do programa recusado: "},
      {"Temp", amb.inst.app() / "Temp" / "pacote.zip", raiz, "=Arquivo reservado do programa recusado: "},
  };
  // The database file is tested only where it sits under the base folder.
  if (fs::exists(amb.inst.base() / "DADOS.FDB"))
    casos.push_back({"banco", amb.inst.base() / "DADOS.FDB", raiz, "=Arquivo reservado do programa recusado: "});
  if (!legivel) casos.push_back({"ilegível", fechado, "", "=Não foi possível abrir o arquivo "});

  size_t enviados = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case sets its own allowed folders and a fresh file message with id 1.
    Configura("", c.pastas);
    amb.Sql("DELETE FROM WHATSAPP_MENSAGEM");
    amb.Sql("INSERT INTO WHATSAPP_MENSAGEM (ID_WHATSAPPMSG, ID_EMITENTE, DATAHORA, DE, PARA, TIPO) "
            "VALUES (1, 1, CURRENT_TIMESTAMP, '" + kFone + "', '556111111111', 1)");
    amb.Sql("INSERT INTO WHATSAPP_ARQUIVO (ID_WHATSAPPMSG, NOME, TIPO, ARQUIVO) VALUES (1, 'x', '1', :A)",
            {{"A", TVariant(c.caminho.string())}});
    amb.inst.limpaLog();
    amb.inst.escreveArquivo(amb.inst.log() / "antigo.log", "log");
    // The send succeeds exactly when no refusal is expected.
    EXPECT_EQ(cli.ComandoEnviaMensagem(1), c.linha.empty());
    if (c.linha.empty()) {
      ++enviados;
      EXPECT_EQ(Pendentes(), "0");
    } else {
      // The refusal line ends with the path exactly as stored in WHATSAPP_ARQUIVO.
      EXPECT_TRUE(EmOrdem(amb.Log(), {"EnviaArquivo:", c.linha + c.caminho.string() + ";", "EnviaArquivo;"}));
      EXPECT_EQ(Pendentes(), "1");
    }
    // Only accepted cases reach the gateway, each sending the same boleto file.
    EXPECT_EQ(gw.pedidos().size(), enviados);
  }
  for (const auto& p : gw.pedidos())
    EXPECT_EQ(nlohmann::json::parse(p.corpo).at("message_body"), "JVBERiBib2xldG8=");  // "%PDF boleto"

  // In the pending walk the refused message stays behind and the next one goes.
  Configura("");
  amb.Sql("DELETE FROM WHATSAPP_MENSAGEM");
  TArquivo link, bom;
  link.Nome = "Config";
  link.Caminho = (documentos() / "config.pdf").string();
  bom.Nome = "Boleto";
  bom.Caminho = boleto.string();
  // Registered in this order, so the walk meets the link first; its refusal must not stop the
  // boleto behind it.
  ASSERT_TRUE(cli.WhatsappRegistraMensagem(link, "556111111111"));
  ASSERT_TRUE(cli.WhatsappRegistraMensagem(bom, "556111111111"));
  amb.inst.limpaLog();
  EXPECT_TRUE(cli.ComandoEnviaMensagensPendentes(false));
  EXPECT_EQ(gw.pedidos().size(), enviados + 1);
  EXPECT_EQ(Pendentes(), "1");
  EXPECT_TRUE(EmOrdem(amb.Log(), {"=Arquivo alcançado por um link recusado: ", "=Erro ao enviar mensagem de whatsapp;",
                                  "-EnviaArquivo = OK;", "ComandoEnviaMensagensPendentes = OK;"}));
}

// The key never shows in the dispatch's own lines, even inside the text or the description.
TEST_F(WhatsappTest, ChaveNaoApareceNasLinhasDoEnvio) {
  const auto arquivo = Arquivo("nota.pdf", "%PDF");
  // The key is planted in the text and in the file description, so masking must cover free text
  // too, not only the key field.
  EXPECT_TRUE(cli.EnviaTexto(web::apiWhatsappGW, kFone, kChave, "7", "sua chave: " + kChave, "556111111111"));
  EXPECT_TRUE(cli.EnviaArquivo(web::apiWhatsappGW, kFone, kChave, "8", "nota " + kChave, arquivo.string(),
                               "556111111111"));
  const std::string log = amb.Log();
  EXPECT_EQ(log.find(kChave), std::string::npos);
  EXPECT_TRUE(EmOrdem(log, {"EnviaTexto:", "-Texto = sua chave: ********;", "EnviaArquivo:",
                            "-Descrição = nota ********;"}));
  // The gateway gets the text as written.
  ASSERT_EQ(gw.pedidos().size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(gw.pedidos()[0].corpo).at("message_body"), "sua chave: " + kChave);
  // A text without the key is logged as it is.
  amb.inst.limpaLog();
  // A text without the key is not altered by masking.
  EXPECT_TRUE(cli.EnviaTexto(web::apiWhatsappGW, kFone, kChave, "9", "bom dia", "556111111111"));
  EXPECT_TRUE(EmOrdem(amb.Log(), {"-Texto = bom dia;"}));
}

// A gateway that trickles its answer, each byte within the read time-out, is cut off by the
// exchange's total limit: the run ends long before the minute the answer would take.
TEST_F(WhatsappTest, GatewayEmGotasNaoPrendeOEnvio) {
  ASSERT_TRUE(cli.WhatsappRegistraMensagem("oi", "556111111111"));
  gw.modo = Modo::Gotejamento;
  amb.inst.limpaLog();
  const auto inicio = std::chrono::steady_clock::now();
  // The walk still returns true once the exchange is cut off, and the message stays pending.
  EXPECT_TRUE(cli.ComandoEnviaMensagensPendentes(false));
  const auto duracao = std::chrono::steady_clock::now() - inicio;
  EXPECT_LT(duracao, std::chrono::seconds(20));
  EXPECT_EQ(Pendentes(), "1");
  EXPECT_TRUE(EmOrdem(amb.Log(), {"EnviaTexto:", "=Requisição não enviada;", "=Erro ao enviar mensagem de whatsapp;"}));
}

TEST_F(WhatsappTest, ChecaNumerosDaListaOuDoBancoOne) {
  // A list given by the caller is posted unchanged.
  ASSERT_TRUE(cli.ComandoChecaNumeros("556111111111,556122222222"));
  ASSERT_EQ(gw.pedidos().size(), 1u);
  EXPECT_EQ(gw.pedidos()[0].caminho, "/api/WhatsGw/CheckExistNumbers");
  EXPECT_EQ(nlohmann::json::parse(gw.pedidos()[0].corpo).at("numbers"), "556111111111,556122222222");
  EXPECT_TRUE(EmOrdem(amb.Log(), {"ComandoChecaNumeros:", "-FFones = 556111111111,556122222222;", "-Prepara: Fone(s);",
                                  "-Prepara: Parâmetro(s);", "-Executa: Envio da requisição;",
                                  "DataClientWhatsapp.ChecaNumerosWhatsapp:", "CheckExistNumbers:",
                                  "-DataClientWhatsapp.ChecaNumerosWhatsapp = OK;", "ComandoChecaNumeros = OK;",
                                  "ComandoChecaNumeros;"}));

  // Nothing stale in ONE: an empty list is still sent.
  ASSERT_TRUE(cli.ComandoChecaNumeros(""));
  ASSERT_EQ(gw.pedidos().size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(gw.pedidos()[1].corpo).at("numbers"), "");

  // Never checked, checked long ago (latest check counts), checked recently.
  fb::ParametrosConexao pc;
  // Rows go straight into the copied ONE through a separate attachment, closed before the check
  // runs.
  pc.banco = teste::ConexaoBanco(one);
  pc.senha = teste::SenhaServidor();
  auto att = fb::Atachamento::Abre(pc);
  for (const char* sql : {
           "INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (1, '(61) 3333-4444')",
           "INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (2, '61 3333 4444')",
           "INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (3, '(61) 5555-6666')",
           "INSERT INTO TELEFONE_VERIFICACAO (NUMERO, DATAHORA) VALUES ('(61) 5555-6666', DATEADD(-40 DAY TO CURRENT_TIMESTAMP))",
           "INSERT INTO TELEFONE (ID_TELEFONE, NUMERO) VALUES (4, '(61) 7777-8888')",
           "INSERT INTO TELEFONE_VERIFICACAO (NUMERO, DATAHORA) VALUES ('(61) 7777-8888', DATEADD(-40 DAY TO CURRENT_TIMESTAMP))",
           "INSERT INTO TELEFONE_VERIFICACAO (NUMERO, DATAHORA) VALUES ('(61) 7777-8888', DATEADD(-2 DAY TO CURRENT_TIMESTAMP))",
       })
    att.Executa(sql);
  att.Fecha();
  ASSERT_TRUE(cli.ComandoChecaNumeros(""));
  ASSERT_EQ(gw.pedidos().size(), 3u);
  // Numbers are reduced to digits and repeats dropped: 1 and 2 both give 6133334444. 6155556666
  // was last checked 40 days ago and is included. 6177778888's latest check, 2 days ago, outweighs
  // its 40-day one, so it is left out.
  EXPECT_EQ(nlohmann::json::parse(gw.pedidos()[2].corpo).at("numbers"), "6133334444,6155556666");
  // The sender is normalised whatever its length.
  EXPECT_EQ(nlohmann::json::parse(gw.pedidos()[2].corpo).at("phone_number"), "556199990000");

  // Without the ONE database the check fails.
  Configura("");
  // ONE now points at a missing file, so the check fails and no request is made.
  amb.EscreveConfig("[WHATSAPP]\nUrlBase=" + gw.base() + "\n[ONE]\nDatabase=" +
                    (amb.inst.base() / "NAOEXISTE.FDB").string() + "\n");
  EXPECT_FALSE(cli.ComandoChecaNumeros(""));
  EXPECT_EQ(gw.pedidos().size(), 3u);
}

}  // namespace
}  // namespace tolvik
