// Composing and recording a message: the outbox row in memory, its checks, and the rows written
// to EMAIL and EMAIL_ANEXO.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "messaging/ApoioEmail.h"
#include "support/Textos.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;
using teste::AmbienteEmail;
using teste::Contem;

// Three AdicionaEndereco calls fill one row: the first address becomes PARA and each later one is
// added to CC, so two more give "dois…\r\ntres…" joined with CR LF.
TEST(Email, EnderecosTextoEAssuntoDoRegistro) {
  AmbienteEmail amb;
  auto m = amb.Modulo();
  m->NovoEmail();
  m->AdicionaEndereco("um@exemplo.com.br");
  m->AdicionaEndereco("dois@exemplo.com.br");
  m->AdicionaEndereco("tres@exemplo.com.br");
  // With true, RegistraTexto appends to TEXTO: "Segue o backup." followed by " Att." gives the
  // text checked at 33.
  m->RegistraTexto("Segue o backup.", true);
  m->RegistraTexto(" Att.", true);
  m->RegistraEndCopiaOculta("oculto@exemplo.com.br");
  EXPECT_EQ(m->cdsEmail.AsString("PARA"), "um@exemplo.com.br");
  EXPECT_EQ(m->cdsEmail.AsString("CC"), "dois@exemplo.com.br\r\ntres@exemplo.com.br");
  EXPECT_EQ(m->cdsEmail.AsString("CCO"), "oculto@exemplo.com.br");
  EXPECT_EQ(m->cdsEmail.AsString("TEXTO"), "Segue o backup. Att.");
  // With false, the text replaces TEXTO instead of being appended to it.
  m->RegistraTexto("Outro texto", false);
  EXPECT_EQ(m->cdsEmail.AsString("TEXTO"), "Outro texto");
  // Every call above edits the one row that NovoEmail opened; none of them adds a row.
  EXPECT_EQ(m->cdsEmail.RecordCount(), 1);

  // A subject with a line break would become a header of its own: refused.
  m->RegistraAssunto("Backup\r\nBcc: intruso@exemplo.com");
  // A refused subject is not stored in a cleaned form: ASSUNTO stays null until a valid subject
  // arrives.
  EXPECT_TRUE(m->cdsEmail.IsNull("ASSUNTO"));
  m->RegistraAssunto("Relatório de vendas");
  EXPECT_EQ(m->cdsEmail.AsString("ASSUNTO"), "Relatório de vendas");

  // In the log, steps are written as "-Verb: description;", parameters as "-Name = value;", and
  // outcomes start with "="; each entry ends in CR LF.
  const std::string log = amb.Log();
  EXPECT_TRUE(Contem(log, ": NovoEmail:----"));
  EXPECT_TRUE(Contem(log, ": -Prepara: Novo registro de email;\r\n"));
  EXPECT_TRUE(Contem(log, ": -Endereco = tres@exemplo.com.br;\r\n"));
  EXPECT_TRUE(Contem(log, ": -Adiciona: Endereço para envio;\r\n"));
  EXPECT_TRUE(Contem(log, ": -Registra: Endereço para envio;\r\n"));
  EXPECT_TRUE(Contem(log, ": -Registra: Endereco para envio de cópia;\r\n"));
  EXPECT_TRUE(Contem(log, ": -Adicionar = Sim;\r\n"));
  EXPECT_TRUE(Contem(log, ": -Adicionar = Não;\r\n"));
  EXPECT_TRUE(Contem(log, ": -Assunto = Backup??Bcc: intruso@exemplo.com;\r\n"));
  EXPECT_TRUE(Contem(log, ": =Assunto com caracteres de controle recusado;\r\n"));
  EXPECT_TRUE(Contem(log, ": -Registra: Assunto do email;\r\n"));
  EXPECT_TRUE(Contem(log, ": " + std::string(75, '-') + "\r\n"));
  // RegistraEndereco is never called here. Although "-Registra: Endereço para envio" appears at
  // 49, no method entry with that name may be logged.
  EXPECT_FALSE(Contem(log, ": RegistraEndereco;"));
}

// Each case builds its own environment, so rows and log lines from one case cannot satisfy the
// expectations of the next.
TEST(Email, DadosEmailOKVerificaEnderecosEAssunto) {
  struct Caso {
    const char* nome;
    std::string para, cc, cco, assunto;
    bool anexoAusente;
    const char* aviso;  // empty: accepted
  };
  // The "completo" case shows that CC tolerates blank lines and addresses padded with spaces,
  // while one bad entry in CC or CCO fails the whole check.
  const std::vector<Caso> casos = {
      {"completo", "a@exemplo.com.br", "b@exemplo.com.br\r\n\r\n  c@exemplo.com  \n", "", "Assunto", false, ""},
      {"sem destinatário", "  ", "", "", "Assunto", false, "=Email para envio não informado;"},
      {"destinatário inválido", "a@exemplo", "", "", "Assunto", false, "=Email para envio inválido;"},
      {"injeção na linha seguinte", "a@exemplo.com\r\nBcc: x@exemplo.com", "", "", "Assunto", false,
       "=Email para envio inválido;"},
      {"cópia inválida", "a@exemplo.com", "b@exemplo.com\r\nc d@exemplo.com", "", "Assunto", false,
       "=Email para envio de cópia inválido;"},
      {"cópia oculta inválida", "a@exemplo.com", "", "<x@exemplo.com>", "Assunto", false,
       "=Email para envio de cópia oculta inválido;"},
      {"sem assunto nem anexo", "a@exemplo.com", "", "", "", false, "=Assunto não informado;"},
      {"anexo ausente", "a@exemplo.com", "", "", "Assunto", true, "=Arquivo para anexo não encontrado;"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    AmbienteEmail amb;
    auto m = amb.Modulo();
    m->NovoEmail();
    // RegistraEndereco is called even with a blank address, so the "sem destinatário" case reaches
    // DadosEmailOK.
    m->RegistraEndereco(c.para);
    if (!c.cc.empty()) m->RegistraEndCopia(c.cc);
    if (!c.cco.empty()) m->RegistraEndCopiaOculta(c.cco);
    m->RegistraAssunto(c.assunto);
    if (c.anexoAusente) m->RegistraAnexo("Backup.zip", (amb.inst.raiz() / "nao-existe.zip").string());
    // Clearing the log here means the expected line must come from DadosEmailOK itself, not from
    // what registration already wrote.
    amb.inst.limpaLog();
    const bool ok = m->DadosEmailOK();
    EXPECT_EQ(ok, std::string(c.aviso).empty());
    const std::string log = amb.Log();
    // On success, a fixed "executado com sucesso" line is expected; on failure, the case's own
    // warning line is expected.
    const std::string esperada = ok ? ": =\"DadosEmailOK\" executado com sucesso;\r\n" : std::string(": ") + c.aviso + "\r\n";
    EXPECT_TRUE(Contem(log, esperada)) << log;
    // DATAHORA is filled whether or not the check passes.
    EXPECT_FALSE(m->cdsEmail.IsNull("DATAHORA"));
  }
}

// When ASSUNTO is blank and an attachment is registered, DadosEmailOK fills the subject from the
// attachment ("Backup.zip" here). The "sem assunto nem anexo" case above fails instead.
TEST(Email, AssuntoEmBrancoVemDoAnexo) {
  AmbienteEmail amb;
  auto m = amb.Modulo();
  const auto zip = amb.Arquivo("Backup.zip", "PK...");
  m->NovoEmail();
  m->RegistraEndereco("a@exemplo.com");
  m->RegistraAnexo("Backup.zip", zip.string());
  ASSERT_TRUE(m->DadosEmailOK());
  EXPECT_EQ(m->cdsEmail.AsString("ASSUNTO"), "Backup.zip");

  const std::string log = amb.Log();
  EXPECT_TRUE(Contem(log, ": -Nome = Backup.zip;\r\n"));
  EXPECT_TRUE(Contem(log, ": -Arquivo = " + zip.string() + ";\r\n"));
  EXPECT_TRUE(Contem(log, ": -Verifica: Anexo;\r\n"));
  EXPECT_TRUE(Contem(log, ": -Adiciona: Arquivo ao registro de anexos;\r\n"));
  EXPECT_TRUE(Contem(log, ": -Posiciona: Último registro;\r\n"));
}

// Three attachments are refused: a missing file, a symbolic link, and a display name containing a
// control character. None of them adds a row to cdsEmailAnexo.
TEST(Email, AnexoAusenteOuPorLinkNaoEntra) {
  AmbienteEmail amb;
  auto m = amb.Modulo();
  const auto real = amb.Arquivo("real.txt", "x");
  const fs::path link = amb.inst.raiz() / "Anexos" / "link.txt";
  // The link points at an existing file, so its refusal comes from its being a link, not from the
  // file being absent.
  fs::create_symlink(real, link);
  m->NovoEmail();
  m->RegistraAnexo("Sumiu", (amb.inst.raiz() / "sumiu.txt").string());
  m->RegistraAnexo("Link", link.string());
  m->RegistraAnexo("Nome\ncom quebra", real.string());
  EXPECT_EQ(m->cdsEmailAnexo.RecordCount(), 0);
  const std::string log = amb.Log();
  EXPECT_TRUE(Contem(log, ": =Arquivo para anexo não encontrado;\r\n"));
  EXPECT_TRUE(Contem(log, ": =Nome do anexo com caracteres de controle recusado;\r\n"));
}

// The row inserted first uses up key 1. The new message must then take 2 from GEN_ID_EMAIL, and
// the generator must stay at 2 afterwards.
TEST(Email, GravaDadosEmailRegistraMensagemEAnexosComChaveNova) {
  AmbienteEmail amb;
  // Another computer's message is already in the outbox.
  amb.Sql("INSERT INTO EMAIL (PARA, ASSUNTO) VALUES ('outro@exemplo.com', 'Outro')");
  auto m = amb.Modulo();
  const auto a1 = amb.Arquivo("Backup.zip", "zip");
  const auto a2 = amb.Arquivo("Relatório.pdf", "pdf");
  m->NovoEmail();
  m->RegistraEndereco("a@exemplo.com");
  m->RegistraEndCopia("b@exemplo.com");
  m->RegistraAssunto("Backup diário");
  m->RegistraTexto("Texto", true);
  m->RegistraAnexo("Backup", a1.string());
  m->RegistraAnexo("Relatório de vendas", a2.string());
  EXPECT_EQ(m->cdsEmailAnexo.RecordCount(), 2);
  ASSERT_TRUE(m->DadosEmailOK());
  // The log is cleared so that the success line checked at 152 can only come from GravaDadosEmail.
  amb.inst.limpaLog();
  ASSERT_TRUE(m->GravaDadosEmail());
  EXPECT_TRUE(Contem(amb.Log(), ": =\"GravaDadosEmail\" executado com sucesso;\r\n"));

  // After the write, the key assigned by the database is set on the in-memory row.
  EXPECT_EQ(m->cdsEmail.AsInteger("ID_EMAIL"), 2);
  EXPECT_EQ(amb.Valor("SELECT GEN_ID(GEN_ID_EMAIL, 0) FROM RDB$DATABASE"), "2");
  // ENVIADO is written as 0, and both DATAHORA and CRIADO are filled.
  EXPECT_EQ(amb.Valor("SELECT PARA || '|' || CC || '|' || ASSUNTO || '|' || TEXTO || '|' || ENVIADO || '|' || "
                      "IIF(DATAHORA IS NULL, 'x', 'data') || IIF(CRIADO IS NULL, 'x', 'criado') "
                      "FROM EMAIL WHERE ID_EMAIL = 2"),
            "a@exemplo.com|b@exemplo.com|Backup diário|Texto|0|datacriado");
  auto r = amb.Sql("SELECT ID_EMAIL, NOME, ARQUIVO, ENDERECO FROM EMAIL_ANEXO ORDER BY NOME");
  ASSERT_EQ(r.linhas.size(), 2u);
  // ENDERECO holds the attachments folder with a trailing '/', while ARQUIVO keeps the full file
  // path.
  const std::string pasta = (amb.inst.raiz() / "Anexos").string() + "/";
  EXPECT_EQ(r.linhas[0][0].AsInteger(), 2);
  EXPECT_EQ(r.linhas[0][1].AsString(), "Backup");
  EXPECT_EQ(r.linhas[0][2].AsString(), a1.string());
  EXPECT_EQ(r.linhas[0][3].AsString(), pasta);
  EXPECT_EQ(r.linhas[1][0].AsInteger(), 2);
  EXPECT_EQ(r.linhas[1][1].AsString(), "Relatório de vendas");

  // Written once: a second call has nothing pending.
  ASSERT_TRUE(m->GravaDadosEmail());
  // The repeated call succeeds without adding rows, so the first write left no pending changes.
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM EMAIL_ANEXO"), "2");
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM EMAIL"), "2");
}

// A 200-character name overflows NOME (128). The message row already inserted is undone, so both
// tables stay empty.
TEST(Email, GravaDadosEmailQueFalhaNaoDeixaLinhas) {
  AmbienteEmail amb;
  auto m = amb.Modulo();
  const auto a = amb.Arquivo("a.txt", "x");
  m->NovoEmail();
  m->RegistraEndereco("a@exemplo.com");
  m->RegistraAssunto("Assunto");
  // A display name longer than NOME (128) makes the attachment's write-back fail after the
  // message row went in.
  m->RegistraAnexo(std::string(200, 'n'), a.string());
  amb.inst.limpaLog();
  EXPECT_FALSE(m->GravaDadosEmail());
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM EMAIL"), "0");
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM EMAIL_ANEXO"), "0");
  const std::string log = amb.Log();
  EXPECT_TRUE(Contem(log, ": GravaDadosEmail:---"));
  EXPECT_FALSE(Contem(log, "executado com sucesso"));
  // The failed write leaves only its method entry in the log, with no success line and no "=Erro"
  // line.
  EXPECT_FALSE(Contem(log, "=Erro"));
}

// A call that fails after the message row went in leaves the module as it was: the retry, once
// the fault is gone, writes the message and its attachment under one key.
TEST(Email, GravaDadosEmailQueFalhaPodeSerRepetido) {
  // The trigger turns the attachment failure on and off through table data alone, without touching
  // the module.
  AmbienteEmail amb;
  // The attachments' table refuses rows while FALHA_ANEXO holds one.
  amb.Sql("CREATE TABLE FALHA_ANEXO (X INTEGER)");
  amb.Sql("CREATE EXCEPTION E_FALHA_ANEXO 'anexo recusado'");
  amb.Sql("CREATE TRIGGER EMAIL_ANEXO_FALHA FOR EMAIL_ANEXO ACTIVE BEFORE INSERT POSITION 10 AS BEGIN "
          "IF (EXISTS (SELECT * FROM FALHA_ANEXO)) THEN EXCEPTION E_FALHA_ANEXO; END");
  amb.Sql("INSERT INTO FALHA_ANEXO (X) VALUES (1)");
  auto m = amb.Modulo();
  const auto a = amb.Arquivo("a.txt", "x");
  m->NovoEmail();
  m->RegistraEndereco("a@exemplo.com");
  m->RegistraAssunto("Assunto");
  m->RegistraAnexo("Anexo", a.string());
  // The pending change count is taken before writing, so the test can check that a failed write
  // restores it exactly.
  const int pendentes = m->cdsEmail.ChangeCount() + m->cdsEmailAnexo.ChangeCount();

  EXPECT_FALSE(m->GravaDadosEmail());
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM EMAIL"), "0");
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM EMAIL_ANEXO"), "0");
  EXPECT_EQ(m->cdsEmail.ChangeCount() + m->cdsEmailAnexo.ChangeCount(), pendentes);
  // ID_EMAIL stays null after the failure, so the retry takes a fresh key.
  EXPECT_TRUE(m->cdsEmail.IsNull("ID_EMAIL"));

  // Still failing: nothing written, nothing lost.
  EXPECT_FALSE(m->GravaDadosEmail());
  EXPECT_EQ(amb.Valor("SELECT COUNT(*) FROM EMAIL"), "0");

  // Emptying FALHA_ANEXO lifts the trigger's refusal.
  amb.Sql("DELETE FROM FALHA_ANEXO");
  ASSERT_TRUE(m->GravaDadosEmail());
  const std::string id = std::to_string(m->cdsEmail.AsInteger("ID_EMAIL"));
  // LIST returns exactly one message, and the attachment carries the same key, so the failed
  // attempts left no orphan rows or skipped keys.
  EXPECT_EQ(amb.Valor("SELECT LIST(ID_EMAIL || ':' || PARA || ':' || ASSUNTO) FROM EMAIL"),
            id + ":a@exemplo.com:Assunto");
  EXPECT_EQ(amb.Valor("SELECT LIST(ID_EMAIL || ':' || NOME) FROM EMAIL_ANEXO"), id + ":Anexo");
  EXPECT_EQ(m->cdsEmail.ChangeCount() + m->cdsEmailAnexo.ChangeCount(), 0);
}

// TDataEmail is built directly rather than through AmbienteEmail::Modulo, so it is never prepared.
// Each of the three operations fails and logs the same error.
TEST(Email, ModuloSemPreparoRegistraErro) {
  teste::Instalacao inst;
  TDataEmail m;
  m.NovoEmail();
  EXPECT_FALSE(m.DadosEmailOK());
  EXPECT_FALSE(m.GravaDadosEmail());
  EXPECT_FALSE(m.EnviaEmail());
  EXPECT_TRUE(Contem(inst.textoLog(), ": =Erro: Módulo não preparado;\r\n"));
}

}  // namespace
}  // namespace tolvik
