// The central data service client against an in-process HTTP server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "backup/ApoioBackup.h"
#include "backup/DataClientTolvikDW.h"
#include "backup/EventosCentral.h"
#include "backup/ZipBackup.h"
#include "host/ArquivosProduzidos.h"
#include "host/Pastas.h"
#include "support/ServidorSmtp.h"

namespace tolvik::teste {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace central;

// Checks the exact wire text of each parameter kind and that decoding gives the values back. Text
// and blob values travel encoded with Encoded "true", while integers, date-times and the output
// parameter go as plain JSON. The output parameter is marked odOUT and has a null Value.
TEST(EventosCentral, CodificacaoFixa) {
  const std::string json = CodificaParametros(
      {Texto("CNPJ", "12345678000199"), Inteiro("Parte", 3), Bytes("Arquivo", std::string("\x00\xff", 2)),
       DataHora("BkpDataHora", MontaDataHora(2024, 3, 5, 10, 30, 7)), Saida("Result", TTipoValor::Booleano)});
  // The comparison is on the whole string, so key order (alphabetical in every object), spacing
  // and the order of the parameters must all stay exactly as written.
  EXPECT_EQ(json,
            R"([{"Direction":"odIN","Encoded":"true","ObjectType":"toParam","ParamName":"CNPJ","Value":"MTIzNDU2NzgwMDAxOTk=","ValueType":"ovString"},)"
            R"({"Direction":"odIN","Encoded":"false","ObjectType":"toParam","ParamName":"Parte","Value":3,"ValueType":"ovInteger"},)"
            R"({"Direction":"odIN","Encoded":"true","ObjectType":"toParam","ParamName":"Arquivo","Value":"AP8=","ValueType":"ovBlob"},)"
            R"({"Direction":"odIN","Encoded":"false","ObjectType":"toParam","ParamName":"BkpDataHora","Value":"2024-03-05 10:30:07","ValueType":"ovDateTime"},)"
            R"({"Direction":"odOUT","Encoded":"false","ObjectType":"toParam","ParamName":"Result","Value":null,"ValueType":"ovBoolean"}])");
  // Decoding the encoder's own output must give back the same five values in the same order.
  const auto volta = DecodificaParametros(json);
  ASSERT_EQ(volta.size(), 5u);
  EXPECT_EQ(volta[0].Texto, "12345678000199");
  EXPECT_EQ(volta[1].Inteiro, 3);
  // The two-argument string keeps the leading zero byte, so this proves a blob holding a NUL
  // survives encoding and decoding whole.
  EXPECT_EQ(volta[2].Texto, std::string("\x00\xff", 2));
  EXPECT_EQ(volta[3].DataHora, MontaDataHora(2024, 3, 5, 10, 30, 7));
  // The output parameter's null Value comes back flagged as Nulo rather than as a zero or an empty
  // text.
  EXPECT_TRUE(volta[4].Nulo);
  // Answers of a server that sends strings unencoded.
  const auto resposta = DecodificaParametros(
      R"([{"ParamName":"Mensagem","ValueType":"ovString","Encoded":"false","Value":"ok ç"},)"
      R"({"ParamName":"Result","ValueType":"ovBoolean","Value":true}])");
  // Procura finds "Mensagem" by the name "mensagem", so lookup ignores case. A string with Encoded
  // "false" is taken as is, accented letter included. The Result object has no Encoded key at all
  // and still decodes.
  EXPECT_EQ(Procura(resposta, "mensagem")->Texto, "ok ç");
  EXPECT_TRUE(Procura(resposta, "Result")->Booleano);
}

TEST(EventosCentral, RespostasMalformadas) {
  // Each input breaks one rule: empty text, an object instead of an array, a non-object element, a
  // missing ValueType, an unknown type, a boolean given as a string, encoded text that is not
  // valid, and a fractional integer.
  for (const char* ruim : {"", "{}", "[1]", R"([{"ParamName":"R"}])", R"([{"ParamName":"R","ValueType":"ovX"}])",
                           R"([{"ParamName":"R","ValueType":"ovBoolean","Value":"sim"}])",
                           R"([{"ParamName":"R","ValueType":"ovString","Encoded":"true","Value":"@@@"}])",
                           R"([{"ParamName":"R","ValueType":"ovInteger","Value":1.5}])"}) {
    SCOPED_TRACE(ruim);
    // Every one of them must raise ErroEvento, not any other exception and not a partial result.
    EXPECT_THROW(DecodificaParametros(ruim), ErroEvento);
  }
}

// Runs each test against a fake central server and a backup environment whose configuration points
// at that server's port.
class Central : public ::testing::Test {
 protected:
  void SetUp() override { amb.Configura(srv.porta()); }
  // A backup archive whose DADOS.FBK has `bytes` bytes that do not compress.
  fs::path Arquivo(const std::string& nome, std::size_t bytes) {
    // The fixed seed makes the bytes repeat from run to run. Random bytes do not compress, so the
    // archive's size follows `bytes`, and the split test relies on that to get three parts.
    std::mt19937 g(7);
    std::string dados(bytes, '\0');
    for (auto& c : dados) c = static_cast<char>(g());
    const fs::path zip = amb.raiz() / "Docs" / "Backup" / nome;
    fs::create_directories(zip.parent_path());
    CriaZipTeste(zip, {{"DADOS.FBK", dados}, {"XML.FBK", "xml"}});
    // An archive that was not registered this way is refused; see
    // SoArquivosProduzidosEPastaPropria.
    EXPECT_TRUE(RegistraProduzido(zip.string()));  // as the backup run that made it does
    // Kept so a test can compare the reassembled DADOS.FBK with the original bytes.
    fbk = dados;
    return zip;
  }
  // Adds a SYSTEM_BACKUP row with the fixed ID 5 pointing at the archive, and returns that ID for
  // the overload of ComandoEnviaBackupNuvem that takes a backup number.
  std::int32_t Registro(const fs::path& zip) {
    amb.Sql("INSERT INTO SYSTEM_BACKUP (ID_BACKUP, PATH, CHECK_BASE, DATAHORA) VALUES (5, :P, 1, CURRENT_TIMESTAMP)",
            {{"P", TVariant(zip.string())}});
    return 5;
  }
  // Declared before amb, so the server exists when SetUp reads its port and is destroyed after the
  // environment.
  CentralFake srv;
  AmbienteBackup amb;
  std::string fbk;
};

// A small archive under the default part size goes in a single event. Parte 0 with Total 0 marks
// it as the only part.
TEST_F(Central, UmaParteSo) {
  const fs::path zip = Arquivo("X.zip", 1000);
  auto m = amb.Modulo();
  ASSERT_TRUE(m->ComandoEnviaBackupNuvem(Registro(zip)));
  const auto ev = srv.eventos();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].caminho, "/TDataServerMethods.EventosArquivo/EnviaBackupNuvemParticionado");
  EXPECT_EQ(ev[0].p("CNPJ")->Texto, "12345678000199");
  EXPECT_EQ(ev[0].p("Registro")->Texto, "REG-0042-TOKEN");
  EXPECT_EQ(ev[0].p("Parte")->Inteiro, 0);
  EXPECT_EQ(ev[0].p("Total")->Inteiro, 0);
  // The name sent is the archive's stem with "P" appended and the ".zip" extension.
  EXPECT_EQ(ev[0].p("Nome")->Texto, "XP.zip");
  EXPECT_EQ(ev[0].p("BkpArquivo")->Texto, zip.string());
  // The part is a zip of DADOS.FBK only.
  const fs::path recebido = amb.raiz() / "recebido.zip";
  // The received bytes are written to disk so their zip entries can be listed: XML.FBK is left out
  // of the upload.
  EscreveArquivo(recebido, ev[0].p("Arquivo")->Texto);
  EXPECT_EQ(EntradasZip(recebido), std::vector<std::string>{"DADOS.FBK"});
  // No "Nuvem-" folder under Temp/ may still hold XP.zip once the only part is sent.
  for (const auto& e : fs::directory_iterator(TempDir()))
    EXPECT_FALSE(e.path().filename().string().starts_with("Nuvem-") &&
                 fs::exists(e.path() / "XP.zip")) << "the split folder goes after the last part";
  EXPECT_TRUE(amb.Agendamentos().empty());
  const std::string log = amb.log();
  // The log names the event's success, masks the registration token with asterisks, and never
  // contains the password.
  EXPECT_THAT(log, HasSubstr("=\"EnviaBackupNuvemParticionado\" executado com sucesso;"));
  EXPECT_THAT(log, HasSubstr("-Registro = ********;"));
  EXPECT_EQ(log.find("c3ntr@l-Senha"), std::string::npos);
}

// A part size of "1" gives 1048576-byte volumes. 2,600,000 random bytes therefore repack into
// YP.z01 and YP.z02 of that size plus a smaller YP.zip. YP.zip is sent at once and each volume is
// scheduled as a task.
TEST_F(Central, DuasPartesEmTresAgendamentos) {
  amb.Parametro("BackupNuvemTamanho", "1");
  const fs::path zip = Arquivo("Y.zip", 2'600'000);
  auto m = amb.Modulo();
  ASSERT_TRUE(m->ComandoEnviaBackupNuvem(Registro(zip)));
  auto ag = amb.Agendamentos();
  ASSERT_EQ(ag.size(), 1u);
  // The volumes lie in a fresh folder of the upload's own under Temp/.
  const std::string prefixo = "cmdBackupEnviarNuvem|tagUnico|ARQUIVO=" + TempDir() + "Nuvem-";
  ASSERT_TRUE(ag[0].starts_with(prefixo)) << ag[0];
  // prefixo.size() - 6 steps back to the start of "Nuvem-", and the next 12 characters are that
  // word plus the six characters naming the upload's own folder.
  const std::string pasta = TempDir() + ag[0].substr(prefixo.size() - 6, 12) + "/";
  ASSERT_EQ(ag, std::vector<std::string>{"cmdBackupEnviarNuvem|tagUnico|ARQUIVO=" + pasta + "YP.z01"});
  // Stamps the pending entry as run, so the next Agendamentos lists only what the following call
  // schedules.
  amb.Sql("UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = CURRENT_TIMESTAMP");
  ASSERT_TRUE(m->ComandoEnviaBackupNuvem(pasta + "YP.z01"));
  ASSERT_EQ(amb.Agendamentos(), std::vector<std::string>{"cmdBackupEnviarNuvem|tagUnico|ARQUIVO=" + pasta + "YP.z02"});
  amb.Sql("UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = CURRENT_TIMESTAMP");
  ASSERT_TRUE(m->ComandoEnviaBackupNuvem(pasta + "YP.z02"));
  EXPECT_TRUE(amb.Agendamentos().empty());
  // After the last volume nothing is scheduled and the split folder is gone.
  EXPECT_FALSE(fs::exists(pasta));

  const auto ev = srv.eventos();
  ASSERT_EQ(ev.size(), 3u);
  const std::vector<std::string> nomes = {"YP.zip", "YP.z01", "YP.z02"};
  const fs::path juntos = amb.raiz() / "juntos";
  fs::create_directories(juntos);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Parte counts from 0 in sending order, and Total is the number of volumes, 2.
    EXPECT_EQ(ev[i].p("Parte")->Inteiro, i);
    EXPECT_EQ(ev[i].p("Total")->Inteiro, 2);
    EXPECT_EQ(ev[i].p("Nome")->Texto, nomes[i]);
    if (i > 0) {
      EXPECT_EQ(ev[i].p("Arquivo")->Texto.size(), 1048576u);
    }
  }
  // The parts joined in the order z01, z02, P give the repacked archive back.
  EscreveArquivo(juntos / "inteiro.zip", ev[1].p("Arquivo")->Texto + ev[2].p("Arquivo")->Texto + ev[0].p("Arquivo")->Texto);
  EXPECT_EQ(EntradasZip(juntos / "inteiro.zip"), std::vector<std::string>{"DADOS.FBK"});
  std::vector<std::string> ignoradas;
  backup::ExtraiEntradas((juntos / "inteiro.zip").string(), juntos.string(),
                         [](const std::string& n) { return n == "DADOS.FBK"; }, ignoradas, 0);
  // EXPECT_TRUE on == avoids printing two 2.6 MB strings if the comparison fails.
  EXPECT_TRUE(LeArquivo(juntos / "DADOS.FBK") == fbk);
}

// The server's state carries from case to case, so result is set back to true before the password
// case. Each failure returns false and leaves its own log line.
TEST_F(Central, RecusasEFalhas) {
  const fs::path zip = Arquivo("Z.zip", 1000);
  auto m = amb.Modulo();
  // The server refuses the part.
  srv.result = false;
  srv.mensagem = "Cota excedida";
  EXPECT_FALSE(m->ComandoEnviaBackupNuvem(zip.string()));
  EXPECT_THAT(amb.log(), HasSubstr("=Parte recusada pelo serviço central (Cota excedida);"));
  EXPECT_THAT(amb.log(), HasSubstr("-Upload do(s) arquivo(s) não concluído;"));
  // Wrong password.
  srv.result = true;
  srv.senha = "outra";
  EXPECT_FALSE(m->ComandoEnviaBackupNuvem(zip.string()));
  EXPECT_EQ(srv.recusasAutenticacao(), 1u);
  EXPECT_THAT(amb.log(), HasSubstr("=Erro no retorno da requisição (HTTP/1.1 401 Unauthorized);"));
  // No server.
  amb.Configura(PortaFechada());
  EXPECT_FALSE(m->ComandoEnviaBackupNuvem(zip.string()));
  EXPECT_THAT(amb.log(), HasSubstr("=Requisição não enviada;"));
  // Archive without DADOS.FBK (a raw-copy backup), missing archive, missing row.
  const fs::path semFbk = amb.raiz() / "semfbk.zip";
  // A raw-copy backup holds DADOS.FDB instead of DADOS.FBK, which the upload needs.
  CriaZipTeste(semFbk, {{"DADOS.FDB", "x"}});
  ASSERT_TRUE(RegistraProduzido(semFbk.string()));
  EXPECT_FALSE(m->ComandoEnviaBackupNuvem(semFbk.string()));
  EXPECT_THAT(amb.log(), HasSubstr("-Arquivo FBK não encontrado no diretório temporário. ("));
  EXPECT_FALSE(m->ComandoEnviaBackupNuvem((amb.raiz() / "nada.zip").string()));
  EXPECT_THAT(amb.log(), HasSubstr("=Arquivo não encontrado;"));
  // No SYSTEM_BACKUP row has ID 99.
  EXPECT_FALSE(m->ComandoEnviaBackupNuvem(99));
  EXPECT_THAT(amb.log(), HasSubstr("-Backup não encontrado no registro;"));
}

// The upload sends only archives a backup of this computer made and the volumes it split from one,
// in a folder of its own: another folder of Temp/ stays as it was.
TEST_F(Central, SoArquivosProduzidosEPastaPropria) {
  auto m = amb.Modulo();
  const fs::path certificado = amb.raiz() / "certificado.p12";
  EscreveArquivo(certificado, "chave privada");
  const fs::path naoRegistrado = amb.raiz() / "Docs" / "Backup" / "W.zip";
  fs::create_directories(naoRegistrado.parent_path());
  CriaZipTeste(naoRegistrado, {{"DADOS.FBK", "dados"}});
  const fs::path volume = amb.raiz() / "W.z12";
  EscreveArquivo(volume, "parte");
  // A non-zip file, an unregistered archive and a loose volume are all refused before the server
  // is contacted.
  for (const fs::path& p : {certificado, naoRegistrado, volume}) {
    SCOPED_TRACE(p.string());
    EXPECT_FALSE(m->ComandoEnviaBackupNuvem(p.string()));
  }
  EXPECT_THAT(amb.log(), HasSubstr("=Arquivo não gerado por um backup deste computador;"));
  EXPECT_TRUE(srv.eventos().empty());

  // A folder of Temp/ named after the archive (a closing package's) is not the upload's.
  const fs::path outra = fs::path(TempDir()) / "V";
  EscreveArquivo(outra / "pacote.zip", "fechamento");
  const fs::path zip = Arquivo("V.zip", 1000);
  EXPECT_TRUE(m->ComandoEnviaBackupNuvem(zip.string())) << amb.log();
  EXPECT_EQ(LeArquivo(outra / "pacote.zip"), "fechamento");
  EXPECT_EQ(srv.eventos().size(), 1u);
  // Removes the folder this test put in Temp/.
  fs::remove_all(outra);
}

// A central service that answers one byte every 10 s is cut off by the exchange's total limit
// (60 s for a small part), not waited on for the whole answer.
TEST_F(Central, RespostaLentaCortadaPeloTempoTotal) {
  const fs::path zip = Arquivo("L.zip", 1000);
  // The fake server sends one byte of its answer every 10 seconds.
  srv.gotejamento = std::chrono::seconds(10);
  auto m = amb.Modulo();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(m->ComandoEnviaBackupNuvem(zip.string()));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(100)) << "the answer would take 20 min";
  // The request itself reached the server once; only the wait for the answer was cut.
  EXPECT_EQ(srv.eventos().size(), 1u);
  EXPECT_THAT(amb.log(), HasSubstr("-Upload do(s) arquivo(s) não concluído;"));
}

// Basic credentials and whole backups go only over https, or plain http to this computer.
TEST_F(Central, EnderecoSemProtecaoNaoRecebeNada) {
  const fs::path zip = Arquivo("Z.zip", 1000);
  auto m = amb.Modulo();
  for (const char* url : {"http://central.example.com", "http://10.0.0.7", "http://127.0.0.1.example.com", "ftp://127.0.0.1"}) {
    // The credentials stay the same in every case, so only the Url causes the refusal.
    amb.EscreveConfig("[CENTRAL]\nUrl=" + std::string(url) + "\nPorta=" + std::to_string(srv.porta()) +
                      "\nUsuario=central\nSenha=c3ntr@l-Senha\n[WEBAPI]\nToken=REG-0042-TOKEN\n");
    EXPECT_FALSE(m->ComandoEnviaBackupNuvem(zip.string())) << url;
    EXPECT_THAT(amb.log(), HasSubstr("=Endereço do serviço central recusado ([CENTRAL] Url): ")) << url;
  }
  EXPECT_TRUE(srv.eventos().empty());
  EXPECT_EQ(amb.log().find("c3ntr@l-Senha"), std::string::npos);
  // The loopback address of the other tests still works.
  amb.Configura(srv.porta());
  EXPECT_TRUE(m->ComandoEnviaBackupNuvem(zip.string())) << amb.log();
}

TEST_F(Central, TelefonesComWhatsapp) {
  amb.Sql("INSERT INTO PESSOA_FONES (ID_PESFONE, ID_PESSOA, NUMERO, TIPOF) VALUES (1, 1, '(11) 98888-7777', 0)");
  amb.Sql("INSERT INTO PESSOA_FONES (ID_PESFONE, ID_PESSOA, NUMERO, TIPOF) VALUES (2, 1, '1133334444', 0)");
  amb.Sql("INSERT INTO PESSOA_FONES (ID_PESFONE, ID_PESSOA, NUMERO, TIPOF) VALUES (3, 1, '123', 0)");
  // The first two answers match stored numbers by their digits. The last two are ignored because
  // one holds a quoted text and the other is not a string. The stored number "123" is never sent.
  srv.jsonData = R"([{"numero":"11988887777","whatsapp":1},{"numero":"1133334444","whatsapp":2},)"
                 R"({"numero":"1' OR '1'='1","whatsapp":1},{"numero":5,"whatsapp":1}])";
  TDataClientTolvikDW c;
  ASSERT_TRUE(c.PreparaModulo(amb.Conexoes()));
  ASSERT_TRUE(c.OnePostTelefone());
  // whatsapp 1 sets TIPOF to 3 and whatsapp 2 sets it to 4. The unsent row keeps 0.
  EXPECT_EQ(amb.Valor("SELECT LIST(TIPOF, ',') FROM (SELECT TIPOF FROM PESSOA_FONES ORDER BY ID_PESFONE)"), "3,4,0");
  const auto ev = srv.eventos();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].caminho, "/TDataServerMethods.EventosOne/PostTelefone");
  // The numbers sent are digits only with whatsapp 0. The comparison is on parsed JSON, so spacing
  // does not matter but array order does.
  EXPECT_EQ(nlohmann::json::parse(ev[0].p("JsonData")->Texto),
            nlohmann::json::parse(R"([{"numero":"1133334444","whatsapp":0},{"numero":"11988887777","whatsapp":0}])"));
  const std::string log = amb.log();
  EXPECT_THAT(log, HasSubstr("-JsonData = 2 número(s);"));
  EXPECT_THAT(log, HasSubstr("-Fones com WhatsApp = 1; sem WhatsApp = 1; ignorados = 2;"));
  EXPECT_THAT(log, HasSubstr("-PostTelefone = OK;"));
  // Phone numbers reach the log only as counts, never as digits.
  EXPECT_EQ(log.find("98888"), std::string::npos) << "numbers are logged as a count";

  // The other event compares the stored number unchanged.
  srv.jsonData = R"([{"numero":"1133334444","whatsapp":1}])";
  // Row 2's stored text "1133334444" matches the answer exactly, so its TIPOF becomes 3.
  ASSERT_TRUE(c.VerificaWhatsappFones());
  EXPECT_EQ(amb.Valor("SELECT TIPOF FROM PESSOA_FONES WHERE ID_PESFONE = 2"), "3");
  EXPECT_EQ(srv.eventos().back().caminho, "/TDataServerMethods.EventosPessoa/VerificaWhatsappFones");

  // A false Result from the server makes OnePostTelefone return false and log the value.
  srv.result = false;
  EXPECT_FALSE(c.OnePostTelefone());
  EXPECT_THAT(amb.log(), HasSubstr("-Result = False;"));
}

}  // namespace
}  // namespace tolvik::teste
