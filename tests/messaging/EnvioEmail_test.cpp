// Sending against a real SMTP server on loopback (aiosmtpd): what arrives, in every connection
// mode, the failures and their retries, the fallback account and the refused header injections.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "host/Codecs.h"
#include "messaging/ApoioEmail.h"
#include "support/BancoTeste.h"
#include "support/Textos.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;
using teste::AmbienteEmail;
using teste::ContaMail;
using teste::kSenhaTeste;
using teste::OpcoesSmtp;
using teste::ServidorSmtp;
using teste::Contem;

// This is the hex SHA-256 of the content, compared with the digest the server reports for each
// received attachment.
std::string Sha256Hex(const std::string& s) { return Hex(Sha256(s)); }

// Bytes that exercise the encoders: every byte value, CR LF, lines that start with a dot.
std::string Binario(std::size_t tam) {
  std::string s(tam, '\0');
  // A fixed seed makes every run produce the same bytes.
  std::uint32_t x = 2463534242u;
  for (std::size_t i = 0; i < tam; ++i) {
    // One xorshift32 step (shifts 13, 17, 5); its low byte supplies each output byte.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    s[i] = static_cast<char>(x);
  }
  // Every 997 bytes, four bytes become CR LF '.' CR. The check i + 4 < tam leaves room for them,
  // so 58 bytes get only the one at offset 0.
  for (std::size_t i = 0; i + 4 < tam; i += 997) s.replace(i, 4, "\r\n.\r");
  return s;
}

// The body can arrive with CR LF line ends; dropping CR lets it be compared with the LF-only text
// that was composed.
std::string SemCr(std::string s) {
  std::string r;
  for (char c : s)
    if (c != '\r') r += c;
  return r;
}

// A fully composed message is sent over a plain connection without AUTH, after which the received
// copy is checked header by header and attachment by attachment.
TEST(EnvioEmail, MensagemChegaComoFoiComposta) {
  AmbienteEmail amb;
  ServidorSmtp srv(amb.pastaServidor());
  amb.ConfiguraConta({.porta = srv.porta()});
  // At 300000 bytes the attachment spans many Base64 lines and about 300 of the CR LF '.'
  // insertions.
  const std::string conteudo = Binario(300000);
  const auto anexo = amb.Arquivo("Relatório Março.bin", conteudo);
  const auto texto = amb.Arquivo("notas.txt", "linha 1\n");
  // Sizes around the 57-byte lines of the Base64 encoding.
  const auto vazio = amb.Arquivo("vazio.dat", "");
  const std::string umaLinhaMais = Binario(58);
  const auto limite = amb.Arquivo("limite.dat", umaLinhaMais);
  // The body contains a line made only of '.', which the SMTP transfer must dot-stuff and the
  // server must restore.
  const std::string corpo = "<p>Olá, segue o relatório de março.</p>\n.\n<p>" + std::string(300, 'x') + "</p>";

  auto m = amb.Modulo();
  m->NovoEmail();
  m->RegistraTexto(corpo, true);
  m->RegistraAssunto("Relatório de vendas – março/2024, emissão nº 7 com acentuação à direita");
  m->RegistraEndereco("cliente@exemplo.com.br");
  m->RegistraEndCopia("contador@exemplo.com.br");
  m->RegistraEndCopia("socio@exemplo.com");
  m->RegistraEndCopiaOculta("arquivo@exemplo.com.br");
  m->RegistraAnexo("Relatório de março", anexo.string());
  m->RegistraAnexo("notas", texto.string());
  m->RegistraAnexo("vazio", vazio.string());
  m->RegistraAnexo("limite", limite.string());
  ASSERT_TRUE(m->DadosEmailOK());
  // Writing first gives EnviaEmail a stored row to mark ENVIADO; the modes test below skips this
  // step.
  ASSERT_TRUE(m->GravaDadosEmail());
  amb.inst.limpaLog();
  ASSERT_TRUE(m->EnviaEmail()) << amb.Log();

  const auto rec = srv.recebidos();
  ASSERT_EQ(rec.size(), 1u);
  const auto& e = rec[0];
  const auto& l = e.leitura;
  EXPECT_EQ(e.de, "loja@padaria.com.br");
  // Envelope recipients arrive in the order To, Cc, Bcc.
  EXPECT_EQ(e.para, (std::vector<std::string>{"cliente@exemplo.com.br", "contador@exemplo.com.br",
                                              "socio@exemplo.com", "arquivo@exemplo.com.br"}));
  EXPECT_EQ(e.usuario, "");
  EXPECT_FALSE(e.tls);

  const auto& cab = l["cabecalhos"];
  EXPECT_EQ(cab["subject"], "Relatório de vendas – março/2024, emissão nº 7 com acentuação à direita");
  EXPECT_EQ(cab["from"], "Padaria São João <loja@padaria.com.br>");
  EXPECT_EQ(cab["to"], "cliente@exemplo.com.br");
  EXPECT_EQ(cab["cc"], "contador@exemplo.com.br, socio@exemplo.com");
  // The blind copy reaches the envelope only: there is no Bcc header, and its address appears
  // nowhere in the stored raw file.
  EXPECT_FALSE(cab.contains("bcc"));
  EXPECT_FALSE(Contem(teste::Instalacao::leArquivo(e.arquivo), "arquivo@exemplo.com.br"));
  EXPECT_TRUE(cab.contains("date"));
  // Message-ID is 32 hex digits, a dot, digits, and the sender's domain.
  EXPECT_TRUE(std::regex_match(cab["message-id"].get<std::string>(),
                               std::regex("<[0-9a-f]{32}\\.[0-9]+@padaria\\.com\\.br>")));
  EXPECT_FALSE(cab.contains("disposition-notification-to"));
  EXPECT_EQ(l["corpo_tipo"], "text/html");
  EXPECT_EQ(l["corpo_charset"], "utf-8");
  EXPECT_EQ(SemCr(l["corpo"]), corpo);
  ASSERT_EQ(l["anexos"].size(), 4u);
  EXPECT_EQ(l["anexos"][0]["nome"], "Relatório Março.bin");
  EXPECT_EQ(l["anexos"][0]["descricao"], "Relatório de março");
  EXPECT_EQ(l["anexos"][0]["tamanho"], conteudo.size());
  EXPECT_EQ(l["anexos"][0]["sha256"], Sha256Hex(conteudo));
  EXPECT_EQ(l["anexos"][1]["nome"], "notas.txt");
  EXPECT_EQ(l["anexos"][1]["tipo"], "text/plain");
  EXPECT_EQ(l["anexos"][1]["sha256"], Sha256Hex("linha 1\n"));
  EXPECT_EQ(l["anexos"][2]["tamanho"], 0);
  EXPECT_EQ(l["anexos"][3]["sha256"], Sha256Hex(umaLinhaMais));
  // Every header and part arrives 7-bit clean and well formed.
  EXPECT_TRUE(l["bruto_ascii"]);
  EXPECT_EQ(l["defeitos"], 0);

  // ENVIADO becomes 1 only after the server has accepted the message.
  EXPECT_EQ(amb.Valor("SELECT ENVIADO FROM EMAIL WHERE ID_EMAIL = 1"), "1");
  const std::string log = amb.Log();
  // Every listed log line must appear. The "Adicionado*" entries have no leading dash and no
  // trailing semicolon.
  for (const std::string& linha : std::vector<std::string>{": EnviaEmail:---", ": -Prepara: Parâmetro(s) de envio;\r\n", ": ConfiguraEmail:---",
        ": -ConfiguraEmail = OK;\r\n", ": ConfiguraEmail;\r\n", ": -Prepara: Corpo do email;\r\n",
        ": -Prepara: Endereço(s) principal;\r\n", ": -Adicionado endereço para envio: cliente@exemplo.com.br;\r\n",
        ": -Prepara: Endereço(s) para envio de cópia(s);\r\n",
        ": Adicionado* endereço para envio de cópia: socio@exemplo.com\r\n",
        ": -Prepara: Endereço(s) para envio de cópia(s) oculta(s);\r\n",
        ": Adicionado* endereço para envio de cópia oculta: arquivo@exemplo.com.br\r\n", ": -Prepara: Anexo(s);\r\n",
        ": -Anexo: " + anexo.string() + ";\r\n", ": -Executa: Envio do email;\r\n",
        ": -Resposta do servidor = 250 2.0.0 Ok: queued as 1;\r\n", ": -Executa: Registro do envio;\r\n",
        ": UPDATE EMAIL SET ENVIADO = 1 WHERE ID_EMAIL = 1;\r\n", ": =\"EnviaEmail\" executado com sucesso;\r\n"})
    EXPECT_TRUE(Contem(log, linha)) << linha;
}

// Both TLS modes are run with AUTH. The same loop also varies the EmailIsHTML parameter ("True" or
// "0") and the read-receipt request.
TEST(EnvioEmail, ModosDeConexaoComAutenticacao) {
  struct Caso {
    const char* nome;
    OpcoesSmtp::Tls tls;
    int ssl, starttls;
    bool html;
    bool confirmacao;
  };
  const std::vector<Caso> casos = {
      {"STARTTLS", OpcoesSmtp::Tls::StartTls, 0, 1, false, true},
      {"TLS implícito", OpcoesSmtp::Tls::Implicito, 1, 0, true, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    AmbienteEmail amb;
    ServidorSmtp srv(amb.pastaServidor(), {.tls = c.tls, .usuario = "loja@padaria.com.br", .senha = kSenhaTeste});
    amb.ConfiguraConta({.porta = srv.porta(),
                        .usuario = "loja@padaria.com.br",
                        .senha = kSenhaTeste,
                        .ssl = c.ssl,
                        .tls = c.starttls,
                        .confirmacao = c.confirmacao ? 1 : 0});
    // This parameter row decides the body type: "True" sends text/html, while "0" sends
    // text/plain.
    amb.Sql("INSERT INTO CONFIG_PARAMETRO (ID_PARAMETRO, PARAMETRO, VALOR, DESCRICAO) "
            "VALUES (-1, 'EmailIsHTML', :V, 'EmailIsHTML')",
            {{"V", TVariant(c.html ? "True" : "0")}});
    auto m = amb.Modulo();
    m->NovoEmail();
    m->RegistraTexto("Corpo com acentuação", true);
    m->RegistraAssunto("Teste");
    m->RegistraEndereco("cliente@exemplo.com.br");
    ASSERT_TRUE(m->EnviaEmail()) << amb.Log();
    EXPECT_EQ(m->UltimoEnvio().Tentativas, 1);

    const auto rec = srv.recebidos();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].usuario, "loja@padaria.com.br");
    EXPECT_TRUE(rec[0].tls);
    const auto& l = rec[0].leitura;
    EXPECT_EQ(l["corpo_tipo"], c.html ? "text/html" : "text/plain");
    EXPECT_EQ(SemCr(l["corpo"]), "Corpo com acentuação");
    EXPECT_EQ(l["cabecalhos"].contains("disposition-notification-to"), c.confirmacao);
    if (c.confirmacao) {
      EXPECT_EQ(l["cabecalhos"]["disposition-notification-to"], "<loja@padaria.com.br>");
    }

    // Not recorded: there is no row to mark.
    const std::string log = amb.Log();
    // The message was never written with GravaDadosEmail, so the recording step runs but issues no
    // UPDATE.
    EXPECT_TRUE(Contem(log, ": -Executa: Registro do envio;\r\n"));
    EXPECT_FALSE(Contem(log, "UPDATE EMAIL SET ENVIADO"));
    // The account password must never reach the log.
    EXPECT_FALSE(Contem(log, kSenhaTeste));
  }
}

// Only connection-level failures (closed port, or a drop during DATA) are tried 3 times. A refusal
// by the server (550, 535) is tried once and marked Recusado. A TLS failure is tried once and not
// marked.
TEST(EnvioEmail, FalhasNaoMarcamEnviadoESoConexaoSeRepete) {
  struct Caso {
    const char* nome;
    bool servidor;
    OpcoesSmtp servidorOpcoes;
    ContaMail conta;  // porta filled in below
    bool semCA;
    int tentativas;
    bool recusado;
    const char* trecho;  // part of the error line
  };
  const std::string usuario = "loja@padaria.com.br";
  const std::vector<Caso> casos = {
      {"recusa 550", true, {.recusa = true}, {}, false, 1, true, "550 5.1.1 Mailbox unavailable"},
      {"porta fechada", false, {}, {}, false, 3, false, "=Erro: "},
      {"conexão cai no meio do DATA", true, {.derruba = true}, {}, false, 3, false, "=Erro: "},
      {"senha errada",
       true,
       {.tls = OpcoesSmtp::Tls::Implicito, .usuario = usuario, .senha = kSenhaTeste},
       {.usuario = usuario, .senha = "errada", .ssl = 1},
       false,
       1,
       true,
       "535"},
      {"STARTTLS exigido e o servidor não oferece", true, {}, {.usuario = usuario, .senha = kSenhaTeste, .tls = 1},
       false, 1, false, "=Erro: "},
      {"certificado de CA desconhecida",
       true,
       {.tls = OpcoesSmtp::Tls::Implicito, .usuario = usuario, .senha = kSenhaTeste},
       {.usuario = usuario, .senha = kSenhaTeste, .ssl = 1},
       true,
       1,
       false,
       "=Erro: "},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    AmbienteEmail amb;
    // This stays null for the closed-port case, which has no server.
    std::unique_ptr<ServidorSmtp> srv;
    ContaMail conta = c.conta;
    if (c.servidor) {
      srv = std::make_unique<ServidorSmtp>(amb.pastaServidor(), c.servidorOpcoes);
      conta.porta = srv->porta();
    } else {
      conta.porta = teste::PortaFechada();
    }
    amb.ConfiguraConta(conta);
    if (c.semCA) amb.EscreveConfig();
    const auto anexo = amb.Arquivo("dados.bin", Binario(200000));
    auto m = amb.Modulo();
    m->NovoEmail();
    m->RegistraEndereco("cliente@exemplo.com.br");
    m->RegistraAssunto("Backup");
    m->RegistraAnexo("dados", anexo.string());
    ASSERT_TRUE(m->DadosEmailOK());
    ASSERT_TRUE(m->GravaDadosEmail());
    amb.inst.limpaLog();
    EXPECT_FALSE(m->EnviaEmail());
    EXPECT_EQ(m->UltimoEnvio().Tentativas, c.tentativas);
    EXPECT_EQ(m->UltimoEnvio().Recusado, c.recusado);
    // After any failure the stored row keeps ENVIADO = 0.
    EXPECT_EQ(amb.Valor("SELECT ENVIADO FROM EMAIL WHERE ID_EMAIL = 1"), "0");
    if (srv) {
      // A connection dropped in the middle of DATA must not leave a delivered message.
      EXPECT_TRUE(srv->recebidos().empty());
    }
    const std::string log = amb.Log();
    EXPECT_TRUE(Contem(log, ": =Erro: ")) << log;
    EXPECT_TRUE(Contem(log, c.trecho)) << log;
    EXPECT_FALSE(Contem(log, "executado com sucesso")) << log;
    EXPECT_FALSE(Contem(log, "UPDATE EMAIL")) << log;
    EXPECT_FALSE(Contem(log, kSenhaTeste));
  }
}

TEST(EnvioEmail, UsuarioEmBrancoUsaAContaPadraoDoConfigIni) {
  const std::string senhaPadrao = "Padr@o-123";
  // The server starts before AmbienteEmail because its port must be inside the Config.ini text
  // given to the constructor.
  teste::Instalacao pastaServidor;  // the server starts first: its port goes into Config.ini
  ServidorSmtp srv(pastaServidor.raiz() / "smtp",
                   {.tls = OpcoesSmtp::Tls::Implicito, .usuario = "envio@tolvik.com.br", .senha = senhaPadrao});
  AmbienteEmail amb("[EMAIL_PADRAO]\nHost=127.0.0.1\nPorta=" + std::to_string(srv.porta()) +
                    "\nUsuario=envio@tolvik.com.br\nSenha=" + senhaPadrao + "\n");
  // The installation's own settings lack a user and point nowhere useful.
  amb.ConfiguraConta({.porta = teste::PortaFechada(), .usuario = "", .senha = ""});
  auto m = amb.Modulo();
  m->NovoEmail();
  m->RegistraEndereco("cliente@exemplo.com.br");
  m->RegistraAssunto("Backup");
  ASSERT_TRUE(m->EnviaEmail()) << amb.Log();
  auto rec = srv.recebidos();
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0].usuario, "envio@tolvik.com.br");
  // The envelope sender becomes the fallback user, while the display name in From still comes from
  // the company.
  EXPECT_EQ(rec[0].de, "envio@tolvik.com.br");
  EXPECT_TRUE(rec[0].tls);
  // The company's name stays the sender name.
  EXPECT_EQ(rec[0].leitura["cabecalhos"]["from"], "Padaria São João <envio@tolvik.com.br>");
  EXPECT_TRUE(Contem(amb.Log(), ": -Prepara: Conta padrão do Config.ini;\r\n"));

  // The test mail takes the installation's settings as they are.
  EXPECT_FALSE(m->EnviaEmailTeste("teste@exemplo.com"));
  EXPECT_EQ(srv.recebidos().size(), 1u);
  EXPECT_FALSE(Contem(amb.Log(), senhaPadrao));
}

TEST(EnvioEmail, UsuarioEmBrancoSemContaPadraoEnviaSemAutenticacao) {
  // With no user and no [EMAIL_PADRAO], the module sends without AUTH. This succeeds only when the
  // server does not demand it.
  for (const bool exigeAuth : {false, true}) {
    SCOPED_TRACE(exigeAuth ? "servidor exige AUTH" : "servidor aceita sem AUTH");
    AmbienteEmail amb;
    OpcoesSmtp op;
    if (exigeAuth) op = {.usuario = "alguem@padaria.com.br", .senha = kSenhaTeste};
    ServidorSmtp srv(amb.pastaServidor(), op);
    amb.ConfiguraConta({.porta = srv.porta()});
    auto m = amb.Modulo();
    m->NovoEmail();
    m->RegistraEndereco("cliente@exemplo.com.br");
    m->RegistraAssunto("Backup");
    EXPECT_EQ(m->EnviaEmail(), !exigeAuth);
    EXPECT_EQ(srv.recebidos().size(), exigeAuth ? 0u : 1u);
    const std::string log = amb.Log();
    EXPECT_TRUE(Contem(log, ": =Usuário de email não configurado e sem conta [EMAIL_PADRAO] no Config.ini: envio "
                            "sem autenticação;\r\n"));
    if (exigeAuth) {
      // A server that demands AUTH answers 530, which counts as a refusal: one attempt.
      EXPECT_TRUE(Contem(log, "530")) << log;
      EXPECT_EQ(m->UltimoEnvio().Tentativas, 1);
    }
  }
}

// One environment and one server are shared by all cases, with a fresh module for each. Nothing
// may reach the server.
TEST(EnvioEmail, CabecalhosInjetadosEAnexosAusentesNaoSaem) {
  AmbienteEmail amb;
  ServidorSmtp srv(amb.pastaServidor());
  amb.ConfiguraConta({.porta = srv.porta()});
  const auto anexo = amb.Arquivo("some.txt", "x");
  struct Caso {
    const char* nome;
    std::string para;
    std::string anexoRegistrado;  // registered, then removed when `remove`
    bool remove;
    const char* erro;
    std::string assunto = "Assunto";
  };
  const std::vector<Caso> casos = {
      {"Bcc na linha do destinatário", "a@exemplo.com\r\nBcc: intruso@exemplo.com", "", false,
       "=Erro: Endereço de email inválido: Bcc: intruso@exemplo.com;"},
      {"parâmetro SMTP no endereço", "a@exemplo.com> NOTIFY=NEVER", "", false,
       "=Erro: Endereço de email inválido: a@exemplo.com> NOTIFY=NEVER;"},
      {"anexo ausente no registro", "a@exemplo.com", (amb.inst.raiz() / "nada.zip").string(), false,
       "=Erro: Arquivo para anexo não encontrado: "},
      {"anexo apagado antes do envio", "a@exemplo.com", anexo.string(), true,
       "=Erro: Arquivo para anexo não encontrado: "},
      {"quebra de linha no assunto", "a@exemplo.com", "", false, "=Erro: Assunto com caracteres de controle recusado;",
       "Backup\r\nBcc: intruso@exemplo.com"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    auto m = amb.Modulo();
    m->NovoEmail();
    m->RegistraEndereco(c.para);
    m->RegistraAssunto(c.assunto);
    if (!c.anexoRegistrado.empty()) m->RegistraAnexo("anexo", c.anexoRegistrado);
    // The file is deleted after registration, so the missing attachment has to be caught again at
    // send time.
    if (c.remove) fs::remove(c.anexoRegistrado);
    amb.inst.limpaLog();
    // Only the last case changes the subject, and a refused subject must also fail DadosEmailOK.
    if (c.assunto != "Assunto") {
      EXPECT_FALSE(m->DadosEmailOK());  // a refused subject fails the check too
    }
    EXPECT_FALSE(m->EnviaEmail());
    // For header injection, the error quotes the offending address text, such as the line after
    // the break or the text with the added parameter.
    EXPECT_TRUE(Contem(amb.Log(), c.erro)) << amb.Log();
  }
  EXPECT_TRUE(srv.recebidos().empty());
  // A control character in the company's name (the sender name) is refused too.
  amb.Sql("UPDATE PESSOAS SET XFANT = 'LOJA' || ASCII_CHAR(10) || 'Bcc: x@exemplo.com' WHERE ID_PESSOA = 1");
  auto m = amb.Modulo();
  m->NovoEmail();
  m->RegistraEndereco("a@exemplo.com");
  m->RegistraAssunto("Assunto");
  amb.inst.limpaLog();
  EXPECT_FALSE(m->EnviaEmail());
  EXPECT_TRUE(Contem(amb.Log(), ": =Erro: Nome do remetente com caracteres de controle;\r\n"));
  EXPECT_TRUE(srv.recebidos().empty());
}

// The operator command runs the real program against the installation's configuration.
TEST(LinhaComando, TestMailImprimeResultadoERespostaDoServidor) {
  // The built program is copied into the installation's app folder and run with --test-mail. It
  // prints exactly one line: "OK: …" with exit 0, or "Falha: …" with exit 1, each ending with the
  // server's reply.
  teste::AmbienteDados amb;
  ServidorSmtp srv(amb.inst.raiz() / "smtp");
  ServidorSmtp recusa(amb.inst.raiz() / "smtp-recusa", {.recusa = true});
  // This lambda replaces CONFIG_MAIL with a single row pointing at the given loopback port.
  auto conta = [&](int porta) {
    amb.bancos.sqlDados("DELETE FROM CONFIG_MAIL;\nINSERT INTO CONFIG_MAIL (ID_CONFIGMAIL, HOST, PORT, FROMMAIL) "
                        "VALUES (1, '127.0.0.1', " +
                        std::to_string(porta) + ", 'loja@padaria.com.br');\n");
  };
  const fs::path exe = amb.inst.app() / "TolvikSvcArquivo";
  fs::copy_file(TOLVIK_EXE_PATH, exe);

  conta(srv.porta());
  auto r = teste::ExecutaPrograma({exe.string(), "--test-mail", "destino@exemplo.com"});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  EXPECT_EQ(r.saida, "OK: email de teste enviado para destino@exemplo.com; resposta do servidor: 250 2.0.0 Ok: "
                     "queued as 1\n");
  const auto rec = srv.recebidos();
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0].para, std::vector<std::string>{"destino@exemplo.com"});
  EXPECT_EQ(rec[0].leitura["cabecalhos"]["subject"], "Teste de envio de email");

  conta(recusa.porta());
  r = teste::ExecutaPrograma({exe.string(), "--test-mail", "destino@exemplo.com"});
  EXPECT_EQ(r.codigo, 1);
  // The output must start with "Falha: ", since rfind at position 0 only matches a prefix.
  EXPECT_TRUE(r.saida.rfind("Falha: ", 0) == 0) << r.saida;
  EXPECT_TRUE(Contem(r.saida, "; resposta do servidor: 550 5.1.1 Mailbox unavailable\n")) << r.saida;
  EXPECT_EQ(std::count(r.saida.begin(), r.saida.end(), '\n'), 1);

  // No server in CONFIG_MAIL: the reason, in the same one line.
  amb.bancos.sqlDados("UPDATE CONFIG_MAIL SET HOST = NULL;\n");
  r = teste::ExecutaPrograma({exe.string(), "--test-mail", "destino@exemplo.com"});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(r.saida, "Falha: Servidor de email não configurado (CONFIG_MAIL ou [EMAIL_PADRAO] do Config.ini); "
                     "resposta do servidor: nenhuma\n");
  EXPECT_TRUE(Contem(amb.Log(), ": EnviaEmailTeste:---"));
}

}  // namespace
}  // namespace tolvik
