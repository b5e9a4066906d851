// The DFe distribution against a TLS server of our own on loopback that requires the client
// certificate, records each request and plays scripted answers. Certificates are made with the
// openssl tool when the program starts.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "fiscal/ApoioFiscal.h"
#include "fiscal/DistribuicaoDFe.h"
#include "fiscal/AmbienteDFe.h"
#include "host/Pastas.h"
#include "support/Instalacao.h"
#include "support/Textos.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;
using teste::AmbienteFiscal;
using teste::DadosFiscais;
using teste::kChave55;
using namespace teste;

using teste::Contem;

// Descompacta takes the packed bytes, a cap on the unpacked size and an output string, and reports
// success as a bool. A 1000-byte payload against a cap of 999 fails. Cutting the last 6 bytes
// leaves the gzip trailer incomplete, so that fails too. Bytes that are not gzip at all also fail.
TEST(DistribuicaoDFe, GzipComLimites) {
  std::string x;
  EXPECT_TRUE(Descompacta(Gzip("açúcar"), 100, x));
  EXPECT_EQ(x, "açúcar");
  EXPECT_FALSE(Descompacta(Gzip(std::string(1000, 'a')), 999, x));  // output cap
  const std::string g = Gzip("conteúdo inteiro");
  EXPECT_FALSE(Descompacta(g.substr(0, g.size() - 6), 100, x));     // truncated
  EXPECT_FALSE(Descompacta("lixo", 100, x));
}

// Both the modern and the legacy PKCS#12 files open with the same password. A wrong password fails
// without echoing the password into the error text, and bytes that are not PKCS#12 are refused.
TEST(DistribuicaoDFe, CertificadoPKCS12ModernoLegadoESenhaErrada) {
  TCertificadoCliente c;
  std::string erro;
  ASSERT_TRUE(CarregaCertificadoPKCS12(Certs().Pfx("cliente.pfx"), "senha-pfx-1234", c, erro)) << erro;
  EXPECT_TRUE(c.Valido());
  EXPECT_TRUE(Contem(c.Titular, "FERRAGENS IPE"));
  ASSERT_TRUE(CarregaCertificadoPKCS12(Certs().Pfx("legado.pfx"), "senha-pfx-1234", c, erro)) << erro;
  EXPECT_FALSE(CarregaCertificadoPKCS12(Certs().Pfx("cliente.pfx"), "errada-123", c, erro));
  EXPECT_FALSE(Contem(erro, "errada-123"));
  EXPECT_FALSE(CarregaCertificadoPKCS12("não é pfx", "x", c, erro));
  // Kept on the computer: chosen by serial number in the configured folder.
  std::string serie = teste::Instalacao::leArquivo(Certs().pasta / "cliente.serial");
  while (!serie.empty() && serie.back() == '\n') serie.pop_back();
  // The serial is read from the file kept beside the certificates with trailing newlines stripped,
  // and then "00" is prepended. The lookup still matches, so leading zeros on the asked serial do
  // not stop a match.
  ASSERT_TRUE(CertificadoPorNumeroSerie(Certs().pasta.string(), "00" + serie, "senha-pfx-1234", c, erro)) << erro;
  EXPECT_FALSE(CertificadoPorNumeroSerie(Certs().pasta.string(), "ABCDEF", "senha-pfx-1234", c, erro));
  // The asked serial is echoed back in the error when no certificate in the folder carries it.
  EXPECT_TRUE(Contem(erro, "Nenhum certificado com o número de série ABCDEF"));
}

// Two scripted passes in one run. The first answer ends at NSU 2 while also giving 4, so the
// client asks again from 2. The second answer ends at 5 with 5 on both sides, which stops the
// loop. The run also checks the stored cursor, the request rows, the manifest and event rows, the
// archived XML, the log and the diagnostic file.
TEST(DistribuicaoDFe, PassagensRegistramItensECursor) {
  ServidorDFe srv;
  // The legacy-format certificate is chosen here, so the whole pass also runs on the legacy
  // PKCS#12 path.
  AmbienteDFe a(srv.Url(), "legado.pfx");
  // The purchase invoice already entered for the full document's key is linked to its manifest row.
  a.f.amb.Sql("INSERT INTO NFCOMPRA (ID_NFCOMPRA, NF_CHAVE) VALUES (77, '" + std::string(kChave55) + "')");
  const std::string nfe = DadosFiscais("nfe55.xml");
  // Each item is {NSU, schema, XML}. The kChave55 summary and its later procNFe must end up in one
  // manifest row, and the two events for kChaveRes become separate event rows.
  srv.Roteiro({Ok(Resposta(138, "Documento(s) localizado(s)", "000000000000002", "000000000000004",
                           {{"000000000000001", "resNFe", ResNFe(kChaveRes)},
                            // its full document comes in the next pass and updates this row
                            {"000000000000002", "resNFe", ResNFe(kChave55)},
                            {"000000000000002", "resEvento", ResEvento(kChaveRes)}})),
               Ok(Resposta(138, "Documento(s) localizado(s)", "000000000000005", "000000000000005",
                           {{"000000000000003", "procNFe", nfe},
                            {"000000000000004", "resEvento", ResEvento(kChaveRes)},
                            {"000000000000005", "resCTe", "<resCTe/>"}}))});
  // The same operation object is reused for the second run at the end, which continues from the
  // cursor this run stores.
  TDataOperacao& op = *a.f.op;
  // With no arguments the call consults by the stored cursor, looping until the answer catches up.
  ASSERT_TRUE(op.ComandoDFeDistribuicaoConsulta()) << a.f.Log();

  const auto pedidos = srv.Pedidos();
  ASSERT_EQ(pedidos.size(), 2u);
  // The cursor is empty at first, so the first request asks from fifteen zeros. It carries the
  // authoring state code and CNPJ taken from the environment.
  EXPECT_TRUE(Contem(pedidos[0], "<cUFAutor>52</cUFAutor><CNPJ>11222333000181</CNPJ><distNSU><ultNSU>000000000000000</ultNSU>"));
  // The second request resumes from the ultNSU of the first answer, not from the highest item NSU
  // seen.
  EXPECT_TRUE(Contem(pedidos[1], "<ultNSU>000000000000002</ultNSU>"));
  EXPECT_TRUE(Contem(pedidos[0], "<tpAmb>2</tpAmb>"));
  // Two requests over one kept connection: one handshake.
  EXPECT_EQ(srv.Conexoes(), 1u);
  // No resumption happens because the second request reuses the open connection rather than
  // opening a new one.
  EXPECT_EQ(srv.Retomadas(), 0);

  // The cursor is stored as fifteen zero-padded digits. DFE_CONSULTA gets one row per request,
  // with the NSU kept as a number, and the NFTMaximoNSU parameter mirrors the last value.
  EXPECT_EQ(a.Valor("SELECT ULTIMO_NSU FROM SYSTEM_CONFIG_NFCOMPRA"), "000000000000005");
  EXPECT_EQ(a.Valor("SELECT COUNT(*) FROM DFE_CONSULTA WHERE TIPO = 0 AND CUF = 52 AND CNPJ = '11222333000181'"), "2");
  EXPECT_EQ(a.Valor("SELECT MAX(NSU_ULTIMO) FROM DFE_CONSULTA"), "5");
  EXPECT_EQ(a.Valor("SELECT VALOR FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'NFTMaximoNSU'"), "000000000000005");
  // The summary: columns cut to their widths, accents kept.
  EXPECT_EQ(a.Valor("SELECT EMIT_NOME FROM NFCOMPRA_MANIFESTO WHERE NF_CHAVE = '" + kChaveRes + "'"),
            std::string("Distribuidora São Luís de Açúcar e Café Ltda — filial Pinheiros com um nome bem comprido que pas"));
  // NF_SERIE is stored padded, hence the TRIM, and the total is kept with four decimals (1234.56
  // becomes 1234.5600).
  EXPECT_EQ(a.Valor("SELECT NF_NUMERO || '|' || TRIM(NF_SERIE) || '|' || NF_TIPO || '|' || TP_SITUACAO || '|' || VL_TOTAL "
                    "FROM NFCOMPRA_MANIFESTO WHERE NF_CHAVE = '" + kChaveRes + "'"),
            "444|1|1|1|1234.5600");
  // The full document: its row flagged and its bytes archived unchanged.
  EXPECT_EQ(a.Valor("SELECT XML || '|' || ID_EMITENTE || '|' || EMIT_CNPJ || '|' || ID_NFCOMPRA FROM NFCOMPRA_MANIFESTO "
                    "WHERE NF_CHAVE = '" + std::string(kChave55) + "'"),
            "1|1|11222333000181|77");
  // Only the key that already had a purchase invoice (id 77) gets linked; the summary-only row
  // stays null.
  EXPECT_EQ(a.Valor("SELECT COALESCE(ID_NFCOMPRA, 0) FROM NFCOMPRA_MANIFESTO WHERE NF_CHAVE = '" + kChaveRes + "'"), "0");
  // The resNFe of the first pass and the procNFe of the second update one row rather than adding a
  // second one.
  EXPECT_EQ(a.Valor("SELECT COUNT(*) FROM NFCOMPRA_MANIFESTO WHERE NF_CHAVE = '" + std::string(kChave55) + "'"), "1");
  const auto arq = a.f.amb.SqlXml("SELECT ARQUIVO FROM XML WHERE CHAVE = '" + std::string(kChave55) + "'");
  ASSERT_EQ(arq.linhas.size(), 1u);
  // The archived bytes must equal the procNFe exactly as sent, with no re-serialisation.
  EXPECT_EQ(arq.linhas[0][0].AsString(), nfe);
  // Every event item is a new row; the type code is cut to its column and linked to the summary.
  EXPECT_EQ(a.Valor("SELECT COUNT(*) FROM NFCOMPRA_MANIFESTO_EVENTO WHERE TP_EVENTO = '1' AND CD_ORGAO = '35' AND "
                    "ID_NFCMANIFESTO IS NOT NULL"),
            "2");
  const std::string log = a.f.Log();
  // The "Resultado = 3" line and the resCTe schema belong to the second pass. The resCTe schema is
  // not registered into any table, but it is still logged and counted.
  for (const char* l : {"-Tipo consulta = tdidfeConsulta;", "-NSU registrado = 0;", "-NSU à consultar = 0;",
                        "-Consulta nº 2;", "-FStatus = 138;", "-Resultado = 3 registro(s) encontrado(s);",
                        "-Schema = resCTe;", "=Campo EMIT_NOME cortado em 96 caracteres;",
                        "=Campo TP_EVENTO cortado em 1 caracteres;", "=\"ComandoDFeDistribuicaoConsulta\" executado com sucesso;"})
    EXPECT_TRUE(Contem(log, l)) << l;
  // The certificate password must never appear in the run log.
  EXPECT_FALSE(Contem(log, "senha-pfx-1234"));
  // The diagnostic file: one record per item, mode 0640.
  const fs::path logDFe = fs::path(PastaExec()) / "Log" / "LogDFe.txt";
  struct stat st {};
  ASSERT_EQ(::stat(logDFe.c_str(), &st), 0);
  // Only the permission bits are compared, so file type bits in st_mode do not affect the check.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  const std::string diag = teste::Instalacao::leArquivo(logDFe);
  // Each diagnostic record uses CRLF line ends: the schema, then the NSU, then the key found in
  // the summary.
  EXPECT_TRUE(Contem(diag, "resNFe\r\nNSU: 000000000000001\r\nresDFe.chDFe: " + kChaveRes + "\r\n"));
  EXPECT_TRUE(Contem(diag, "resCTe\r\nNSU: 000000000000005\r\n"));

  // The next run continues from the stored cursor; 137 ends the day with true.
  a.f.amb.inst.limpaLog();
  // The log is cleared first, so the checks below see only this run's lines.
  ASSERT_TRUE(op.ComandoDFeDistribuicaoConsulta());
  EXPECT_TRUE(Contem(srv.Pedidos().back(), "<ultNSU>000000000000005</ultNSU>"));
  // This run's final answer is 137, which reports no new documents and still returns true.
  EXPECT_TRUE(Contem(a.f.Log(), "-Retorno = 137 - Nenhum documento localizado;"));
}

// Every case gets a fresh server and environment with the cursor reset to zeros and must return
// false. A DFE_CONSULTA row is expected only where the answer parsed into a status: the 656
// rejection and the stalled cursor.
TEST(DistribuicaoDFe, FalhasDevolvemFalsoSemMoverCursor) {
  struct Caso {
    const char* nome;
    // Each Resposta_ is {HTTP status, body, delay in ms, drop-the-connection flag}, read from how
    // the cases below fill it.
    std::vector<Resposta_> roteiro;
    const char* linha;  // expected in the log
    bool linhaConsulta;  // a DFE_CONSULTA row is written
  };
  // A SOAP 1.2 fault whose Reason text must surface in the log line.
  const std::string fault =
      "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault>"
      "<soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason><soap:Text xml:lang=\"pt\">Servidor "
      "ocupado</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
  // Each case is {name, scripted answers, expected log line, whether a DFE_CONSULTA row is
  // written}.
  const std::vector<Caso> casos = {
      {"656", {Ok(Resposta(656, "Rejeição: Consumo Indevido", "000000000000000", "000000000000009"))},
       "-Falha ao realizar a consulta = 656 - Rejeição: Consumo Indevido;", true},
      {"soap fault", {{500, fault}}, "=EDistribuicaoDFe: SOAP Fault: Servidor ocupado;", false},
      {"http 500", {{500, "erro"}}, "=EDistribuicaoDFe: HTTP 500", false},
      {"gzip ruim",
       {Ok(Resposta(138, "ok", "000000000000001", "000000000000001", {{"000000000000001", "resNFe", "", true}}))},
       "=EDistribuicaoDFe: docZip com gzip inválido ou grande demais (NSU 000000000000001);", false},
      {"lento", {{200, Resposta(137, "x", "0", "0"), 3500}}, "=EDistribuicaoDFe: ", false},
      {"conexão derrubada", {{200, "", 0, true}}, "=EDistribuicaoDFe: ", false},
      {"xml ruim", {Ok("<retDistDFeInt><cStat>138")}, "=EDistribuicaoDFe: XML mal formado", false},
      {"nsu parado",
       {Ok(Resposta(138, "ok", "000000000000000", "000000000000009", {{"000000000000001", "resNFe", ResNFe(kChaveRes)}}))},
       "=O último NSU não avançou (000000000000000); consulta interrompida;", true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    ServidorDFe srv;
    AmbienteDFe a(srv.Url());
    a.f.amb.Sql("UPDATE SYSTEM_CONFIG_NFCOMPRA SET ULTIMO_NSU = '000000000000000'");
    srv.Roteiro(c.roteiro);
    EXPECT_FALSE(a.f.op->ComandoDFeDistribuicaoConsulta());
    EXPECT_TRUE(Contem(a.f.Log(), c.linha)) << a.f.Log();
    // None of these failures advances the cursor, so the next run repeats the same request.
    EXPECT_EQ(a.Valor("SELECT COUNT(*) FROM DFE_CONSULTA"), c.linhaConsulta ? "1" : "0");
  }
}

// Each case makes the TLS handshake or the client certificate fail. No request reaches the server,
// the password never shows in the log, and no DFE_CONSULTA row is written.
TEST(DistribuicaoDFe, TlsRecusaServidorNaoConfiavelHostErradoESenhaErrada) {
  struct Caso {
    const char* nome;
    const char* certServidor;
    const char* senha;
    const char* linha;
  };
  const Caso casos[] = {
      {"CA desconhecida", "naoconfiavel", "senha-pfx-1234", "=EDistribuicaoDFe: "},
      {"host errado", "outrohost", "senha-pfx-1234", "=EDistribuicaoDFe: "},
      {"senha errada", "servidor", "senha-errada-99", "=Erro: Senha do certificado digital incorreta;"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // The constructor argument names the certificate the server presents: one from an unknown CA,
    // one for another host name, or the normal one.
    ServidorDFe srv(c.certServidor);
    AmbienteDFe a(srv.Url(), "cliente.pfx", c.senha);
    EXPECT_FALSE(a.f.op->ComandoDFeDistribuicaoConsulta());
    EXPECT_TRUE(Contem(a.f.Log(), c.linha)) << a.f.Log();
    EXPECT_TRUE(srv.Pedidos().empty());
    EXPECT_FALSE(Contem(a.f.Log(), c.senha));
    EXPECT_EQ(a.Valor("SELECT COUNT(*) FROM DFE_CONSULTA"), "0");
  }
}

// A consult by access key. The answer's procNFe is archived under that key and into the tree of
// received documents. An answer carrying another key, or a malformed key, gives false.
TEST(DistribuicaoDFe, ConsultaPorChaveArquivaODocumento) {
  ServidorDFe srv;
  AmbienteDFe a(srv.Url());
  TDataOperacao& op = *a.f.op;
  const std::string nfe = DadosFiscais("nfe55.xml");
  // Two identical answers are scripted: the second serves the later call that asks for a different
  // key, so its kChave55 document does not match the request.
  srv.Roteiro({Ok(Resposta(138, "Documento localizado", "000000000000000", "000000000000000",
                           {{"000000000000007", "procNFe", nfe}})),
               Ok(Resposta(138, "Documento localizado", "000000000000000", "000000000000000",
                           {{"000000000000007", "procNFe", nfe}}))});
  // The third argument is the NSU, left empty for the keyed form.
  ASSERT_TRUE(op.ComandoDFeDistribuicaoConsulta(tdidfeConsultaChave, kChave55, "")) << a.f.Log();
  EXPECT_TRUE(Contem(srv.Pedidos()[0], "<consChNFe><chNFe>" + std::string(kChave55) + "</chNFe></consChNFe>"));
  // FDFeRetornoCod and FDFeRetornoId keep the last answer's status and the id of the DFE_CONSULTA
  // row it wrote.
  EXPECT_EQ(op.FDFeRetornoCod, 138);
  // The keyed form is recorded as TIPO 3 with the key and a null NSU_ULTIMO, because it does not
  // move the cursor.
  EXPECT_EQ(a.Valor("SELECT TIPO || '|' || CHAVE || '|' || RETORNO_COD || '|' || COALESCE(NSU_ULTIMO, 'nulo') FROM "
                    "DFE_CONSULTA WHERE ID_DFECONSULTA = " + std::to_string(op.FDFeRetornoId)),
            "3|" + std::string(kChave55) + "|138|nulo");
  EXPECT_EQ(a.f.amb.SqlXml("SELECT ARQUIVO FROM XML WHERE CHAVE = '" + std::string(kChave55) + "'").linhas.at(0).at(0).AsString(), nfe);
  EXPECT_TRUE(Contem(a.f.Log(), "-XML arquivado = " + std::string(kChave55) + ";"));
  // The archived document is written into the tree of received documents.
  EXPECT_TRUE(op.DFeDistribuicaoVerificaXmlArquivado(kChave55));

  // Another key than the one asked for is refused.
  const std::string outra = "52261211222333000181550010000123461876543211";
  EXPECT_FALSE(op.ComandoDFeDistribuicaoConsulta(tdidfeConsultaChave, outra, ""));
  EXPECT_FALSE(op.ComandoDFeDistribuicaoConsulta(tdidfeConsultaChave, "123", ""));
}

TEST(DistribuicaoDFe, Resposta137ELimiteDeConsultas) {
  {
    ServidorDFe srv;
    AmbienteDFe a(srv.Url());
    // The cursor starts at 10. A 137 answer reporting 12 still moves the stored cursor to 12 and
    // counts as success.
    a.f.amb.Sql("UPDATE SYSTEM_CONFIG_NFCOMPRA SET ULTIMO_NSU = '000000000000010'");
    srv.Roteiro({Ok(Resposta(137, "Nenhum documento localizado", "000000000000012", "000000000000012"))});
    EXPECT_TRUE(a.f.op->ComandoDFeDistribuicaoConsulta());
    EXPECT_TRUE(Contem(srv.Pedidos().at(0), "<ultNSU>000000000000010</ultNSU>"));
    EXPECT_EQ(a.Valor("SELECT COUNT(*) FROM DFE_CONSULTA"), "1");
    EXPECT_EQ(a.Valor("SELECT ULTIMO_NSU FROM SYSTEM_CONFIG_NFCOMPRA"), "000000000000012");
  }
  {
    // MAX_CONSULTAS = 1: caught up, every item recorded, but the run reports the limit.
    ServidorDFe srv;
    AmbienteDFe a(srv.Url());
    // Cap the run at a single request. The one answer already catches up (1 of 1) and its item is
    // stored, yet the run returns false and logs that the cap was hit.
    a.f.amb.Sql("UPDATE SYSTEM_CONFIG_NFCOMPRA SET MAX_CONSULTAS = 1");
    srv.Roteiro({Ok(Resposta(138, "ok", "000000000000001", "000000000000001",
                             {{"000000000000001", "resNFe", ResNFe(kChaveRes)}}))});
    EXPECT_FALSE(a.f.op->ComandoDFeDistribuicaoConsulta());
    EXPECT_TRUE(Contem(a.f.Log(), "-Número máximo de consultas atingido;"));
    EXPECT_EQ(a.Valor("SELECT COUNT(*) FROM NFCOMPRA_MANIFESTO"), "1");
    EXPECT_EQ(a.Valor("SELECT ULTIMO_NSU FROM SYSTEM_CONFIG_NFCOMPRA"), "000000000000001");
  }
}

// Two runs separated by a pause: a second connection is made and its TLS session is resumed.
TEST(DistribuicaoDFe, ConexaoFechadaPeloServidorRetomaASessao) {
  // Runs an hour apart: the server has closed the kept connection; the next run connects again
  // and resumes the TLS session.
  ServidorDFe srv("servidor", 1);
  AmbienteDFe a(srv.Url());
  const Resposta_ r137 = Ok(Resposta(137, "Nenhum documento localizado", "000000000000000", "000000000000000"));
  srv.Roteiro({r137, r137});
  ASSERT_TRUE(a.f.op->ComandoDFeDistribuicaoConsulta()) << a.f.Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  ASSERT_TRUE(a.f.op->ComandoDFeDistribuicaoConsulta()) << a.f.Log();
  EXPECT_EQ(srv.Pedidos().size(), 2u);
  EXPECT_EQ(srv.Conexoes(), 2u);
  // Two connections were counted, and the second one resumed the first session rather than doing a
  // full handshake.
  EXPECT_EQ(srv.Retomadas(), 1);
}

const std::string kFaultOcupado =
    "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault>"
    "<soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason><soap:Text xml:lang=\"pt\">Servidor "
    "ocupado</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>";

// Sets a CONFIG_PARAMETRO value by splicing both strings into the SQL text, so only plain test
// values may be passed.
void Parametro(AmbienteDFe& a, const char* nome, const char* valor) {
  a.f.amb.Sql("UPDATE CONFIG_PARAMETRO SET VALOR = '" + std::string(valor) + "' WHERE PARAMETRO = '" + nome + "'");
}

// Retries happen only after transport failures (dropped connection, timeout). A SOAP fault or a
// rejection counts as an answer and stops after one request. A setting of "0" still makes one
// attempt.
TEST(DistribuicaoDFe, TentativasSoAposFalhaDeTransporte) {
  const Resposta_ derruba{200, "", 0, true};
  const Resposta_ r137 = Ok(Resposta(137, "Nenhum documento localizado", "000000000000000", "000000000000000"));
  struct Caso {
    const char* nome;
    const char* tentativas;
    std::vector<Resposta_> roteiro;
    bool resultado;
    std::size_t pedidos;
  };
  // Each case is {name, NFeWebServTentativas, script, result, requests seen}. With "3" and two
  // drops, the third request gets 137, giving true and 3 requests. With "2", the attempts end
  // before the 137, giving false and 2 requests.
  const std::vector<Caso> casos = {
      {"duas conexões derrubadas, a terceira responde", "3", {derruba, derruba, r137}, true, 3},
      {"tentativas esgotadas", "2", {derruba, derruba, r137}, false, 2},
      {"lenta além do tempo, a segunda responde", "2", {{200, r137.corpo, 3500}, r137}, true, 2},
      {"falha SOAP é uma resposta", "3", {{500, kFaultOcupado}, r137}, false, 1},
      {"rejeição é uma resposta", "3", {Ok(Resposta(656, "Rejeição: Consumo Indevido", "0", "0")), r137}, false, 1},
      {"zero tentativas vale uma", "0", {derruba, r137}, false, 1},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    ServidorDFe srv;
    AmbienteDFe a(srv.Url());
    Parametro(a, "NFeWebServTentativas", c.tentativas);
    srv.Roteiro(c.roteiro);
    EXPECT_EQ(a.f.op->ComandoDFeDistribuicaoConsulta(), c.resultado) << a.f.Log();
    EXPECT_EQ(srv.Pedidos().size(), c.pedidos);
  }
}

// A summary whose total the database cannot take: its registration fails.
std::string ResNFeValorInvalido(const std::string& chave) {
  // Swaps the total for a non-numeric one. It relies on ResNFe producing exactly
  // "<vNF>1234.56</vNF>", because find would otherwise return npos.
  std::string x = ResNFe(chave);
  const std::string valor = "<vNF>1234.56</vNF>";
  x.replace(x.find(valor), valor.size(), "<vNF>mil</vNF>");
  return x;
}

// An item that fails to register stops the pass. What came before it is committed with the cursor
// on its NSU, and nothing from the failed item or later is kept. The next run resumes from there
// and completes.
TEST(DistribuicaoDFe, ItemQueFalhaNoMeioDaPassagemParaOCursorAntesDele) {
  ServidorDFe srv;
  AmbienteDFe a(srv.Url());
  std::string chave2 = "3526129988877700016655001000000555100000555";
  // The 43-digit prefix gets its computed check digit appended, so chave2 is a valid 44-digit key.
  chave2 += static_cast<char>('0' + DigitoChaveAcesso(chave2));
  const Doc primeiro{"000000000000001", "resNFe", ResNFe(kChaveRes)};
  const Doc evento{"000000000000003", "resEvento", ResEvento(chave2)};
  // First answer: NSU 1 registers, NSU 2 carries the bad total, and NSU 3 is an event for chave2.
  // The second answer resends 2 and 3 with a valid summary.
  srv.Roteiro({Ok(Resposta(138, "ok", "000000000000003", "000000000000003",
                           {primeiro, {"000000000000002", "resNFe", ResNFeValorInvalido(chave2)}, evento})),
               Ok(Resposta(138, "ok", "000000000000003", "000000000000003",
                           {{"000000000000002", "resNFe", ResNFe(chave2)}, evento}))});
  TDataOperacao& op = *a.f.op;
  EXPECT_FALSE(op.ComandoDFeDistribuicaoConsulta());
  const std::string log = a.f.Log();
  EXPECT_TRUE(Contem(log, "=Registro do item NSU 000000000000002 falhou; consulta interrompida;")) << log;
  // What came before the failed item is kept with the cursor on it; nothing of the item or after it.
  EXPECT_EQ(a.Valor("SELECT ULTIMO_NSU FROM SYSTEM_CONFIG_NFCOMPRA"), "000000000000001");
  // Only the NSU 1 summary remains, and the event at NSU 3 was not stored.
  EXPECT_EQ(a.Valor("SELECT LIST(NF_CHAVE) FROM NFCOMPRA_MANIFESTO"), kChaveRes);
  EXPECT_EQ(a.Valor("SELECT COUNT(*) FROM NFCOMPRA_MANIFESTO_EVENTO"), "0");
  // The one request of the failed run is still recorded.
  EXPECT_EQ(a.Valor("SELECT COUNT(*) FROM DFE_CONSULTA"), "1");
  const std::string diag = teste::Instalacao::leArquivo(fs::path(PastaExec()) / "Log" / "LogDFe.txt");
  EXPECT_TRUE(Contem(diag, "NSU: 000000000000001\r\n"));
  // The diagnostic file has no record of the failed item either.
  EXPECT_FALSE(Contem(diag, "NSU: 000000000000002\r\n"));

  // The next run asks again from the last item recorded.
  EXPECT_TRUE(op.ComandoDFeDistribuicaoConsulta()) << a.f.Log();
  // The cursor left on 1 makes the second request ask from 1, so item 2 comes again.
  EXPECT_TRUE(Contem(srv.Pedidos().at(1), "<ultNSU>000000000000001</ultNSU>"));
  EXPECT_EQ(a.Valor("SELECT ULTIMO_NSU FROM SYSTEM_CONFIG_NFCOMPRA"), "000000000000003");
  EXPECT_EQ(a.Valor("SELECT COUNT(*) FROM NFCOMPRA_MANIFESTO"), "2");
  // The event now links to the chave2 summary registered in the same pass.
  EXPECT_EQ(a.Valor("SELECT COUNT(*) FROM NFCOMPRA_MANIFESTO_EVENTO e JOIN NFCOMPRA_MANIFESTO m ON "
                    "m.ID_NFCMANIFESTO = e.ID_NFCMANIFESTO WHERE m.NF_CHAVE = '" + chave2 + "'"),
            "1");
}

// An answer is bounded as a whole: at most 50 items and 32 MiB unpacked. One past a bound fails
// the pass and stores nothing of it; one at the bounds is stored, and LogDFe.txt stays within its
// size on every write.
TEST(DistribuicaoDFe, RespostaAlemDosLimitesNaoGravaNada) {
  // Zero-pads to fifteen digits as the cursor uses, so nsu(5) gives "000000000000005".
  auto nsu = [](int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%015d", n);
    return std::string(b);
  };
  auto eventos = [&](int quantos) {
    std::vector<Doc> docs;
    for (int i = 1; i <= quantos; ++i) docs.push_back({nsu(i), "resEvento", ResEvento(kChaveRes)});
    return docs;
  };
  // Items of a schema that is not registered, each unpacking to `tamanho` bytes.
  auto grandes = [&](int quantos, std::size_t tamanho) {
    const std::string abre = "<resCTe>", fecha = "</resCTe>";
    // The wrapper tags take 8 + 9 bytes, so each item unpacks to exactly `tamanho` bytes of XML.
    const std::string xml = abre + std::string(tamanho - abre.size() - fecha.size(), 'a') + fecha;
    std::vector<Doc> docs;
    for (int i = 1; i <= quantos; ++i) docs.push_back({nsu(i), "resCTe", xml});
    return docs;
  };
  struct Caso {
    const char* nome;
    std::vector<Doc> docs;
    bool resultado;
    std::string linha;  // expected in the log
    const char* eventos;
  };
  // Five items of 7 MiB pass 32 MiB only at the fifth (28 MiB after four, 35 MiB after five), so
  // NSU 5 is named. Four items at kTamanhoMaximoDocZip reach the bound without passing it. resCTe
  // items add no event rows.
  const std::vector<Caso> casos = {
      {"51 itens", eventos(51), false,
       "=EDistribuicaoDFe: Resposta com 51 documentos, acima do máximo de 50 por consulta;", "0"},
      {"mais de 32 MiB descompactados", grandes(5, 7u << 20), false,
       "=EDistribuicaoDFe: Resposta com documentos que descompactados passam de 32 MiB (NSU " + nsu(5) + ");", "0"},
      {"50 itens", eventos(50), true, "-Resultado = 50 registro(s) encontrado(s);", "50"},
      {"32 MiB descompactados", grandes(4, kTamanhoMaximoDocZip), true, "-Resultado = 4 registro(s) encontrado(s);", "0"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    ServidorDFe srv;
    AmbienteDFe a(srv.Url());
    a.f.amb.Sql("UPDATE SYSTEM_CONFIG_NFCOMPRA SET ULTIMO_NSU = '000000000000000'");
    // ultNSU and the other value are both the last item's NSU, so one request covers the answer.
    const std::string ultimo = nsu(static_cast<int>(c.docs.size()));
    srv.Roteiro({Ok(Resposta(138, "Documento(s) localizado(s)", ultimo, ultimo, c.docs))});
    EXPECT_EQ(a.f.op->ComandoDFeDistribuicaoConsulta(), c.resultado) << a.f.Log();
    EXPECT_TRUE(Contem(a.f.Log(), c.linha)) << a.f.Log();
    EXPECT_EQ(a.Valor("SELECT COUNT(*) FROM DFE_CONSULTA"), c.resultado ? "1" : "0");
    EXPECT_EQ(a.Valor("SELECT COUNT(*) FROM NFCOMPRA_MANIFESTO_EVENTO"), c.eventos);
    EXPECT_EQ(a.Valor("SELECT ULTIMO_NSU FROM SYSTEM_CONFIG_NFCOMPRA"), c.resultado ? ultimo : nsu(0));
    const fs::path logDFe = fs::path(PastaExec()) / "Log" / "LogDFe.txt";
    // A refused answer writes no diagnostic record, and each case starts in a fresh environment,
    // so the file must not exist.
    if (!c.resultado) {
      EXPECT_FALSE(fs::exists(logDFe));
      continue;
    }
    // Every write keeps the file within its limit; the newest record is in the current file.
    const fs::path anterior = logDFe.string() + ".1";
    ASSERT_TRUE(fs::exists(logDFe));
    EXPECT_LE(fs::file_size(logDFe), static_cast<std::uintmax_t>(kTamanhoMaximoLogDFe));
    if (fs::exists(anterior)) {
      EXPECT_LE(fs::file_size(anterior), static_cast<std::uintmax_t>(kTamanhoMaximoLogDFe));
    }
    // The last record written must land in the current file, not in the rotated one.
    EXPECT_TRUE(Contem(teste::Instalacao::leArquivo(logDFe), "NSU: " + ultimo + "\r\n"));
  }
}

// Consults by one NSU or by a given last NSU, with the cursor untouched. Only a full document
// counts as success. A summary alone, or 137, returns false, and the request row still records the
// answer's status.
TEST(DistribuicaoDFe, ConsultaPorNSU) {
  const std::string nfe = DadosFiscais("nfe55.xml");
  struct Caso {
    const char* nome;
    TDistrDFeTipo tipo;
    const char* nsu;
    std::string resposta;
    const char* pedido;
    bool resultado;
    const char* linha;
  };
  // Each case is {name, form, NSU argument, answer, expected request fragment, result, log line}.
  // The NSU "7" goes out padded to fifteen digits.
  const Caso casos[] = {
      {"documento completo", tdidfeConsultaNSU, "7",
       Resposta(138, "Documento localizado", "000000000000007", "000000000000009", {{"000000000000007", "procNFe", nfe}}),
       "<consNSU><NSU>000000000000007</NSU></consNSU>", true, "ComandoDFeDistribuicaoConsulta = OK;"},
      {"só o resumo", tdidfeConsultaNSU, "8",
       Resposta(138, "Documento localizado", "000000000000008", "000000000000009",
                {{"000000000000008", "resNFe", ResNFe(kChaveRes)}}),
       "<consNSU><NSU>000000000000008</NSU></consNSU>", false, "=Download do DFe não realizado ou arquivo não encontrado."},
      {"por último NSU sem novidade", tdidfeConsultaUltNSU, "5",
       Resposta(137, "Nenhum documento localizado", "000000000000005", "000000000000005"),
       "<distNSU><ultNSU>000000000000005</ultNSU></distNSU>", false, "-Retorno = 137-Nenhum documento localizado;"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    ServidorDFe srv;
    AmbienteDFe a(srv.Url());
    srv.Roteiro({Ok(c.resposta)});
    TDataOperacao& op = *a.f.op;
    EXPECT_EQ(op.ComandoDFeDistribuicaoConsulta(c.tipo, "", c.nsu), c.resultado) << a.f.Log();
    ASSERT_EQ(srv.Pedidos().size(), 1u);
    EXPECT_TRUE(Contem(srv.Pedidos()[0], c.pedido)) << srv.Pedidos()[0];
    EXPECT_TRUE(Contem(a.f.Log(), c.linha)) << a.f.Log();
    // The expected RETORNO_COD is cut from the answer text: the three characters after "<cStat>".
    EXPECT_EQ(a.Valor("SELECT TIPO || '|' || RETORNO_COD || '|' || COALESCE(NSU_ULTIMO, 'nulo') FROM DFE_CONSULTA WHERE "
                      "ID_DFECONSULTA = " + std::to_string(op.FDFeRetornoId)),
              std::to_string(static_cast<int>(c.tipo)) + "|" + c.resposta.substr(c.resposta.find("<cStat>") + 7, 3) +
                  "|nulo");
    // The keyed form records no manifest rows and leaves the cursor alone.
    EXPECT_EQ(a.Valor("SELECT COUNT(*) FROM NFCOMPRA_MANIFESTO"), "0");
    // A fresh environment starts with a null cursor, and none of these forms writes it.
    EXPECT_EQ(a.Valor("SELECT COALESCE(ULTIMO_NSU, 'nulo') FROM SYSTEM_CONFIG_NFCOMPRA"), "nulo");
    // Only the full-document case archives anything in the XML table.
    EXPECT_EQ(a.f.amb.SqlXml("SELECT COUNT(*) FROM XML").linhas.at(0).at(0).AsString(), c.resultado ? "1" : "0");
  }
}

// Archives the NF-e XML found in the Downloads folder of the install root. A PDF with the same key
// is passed over, and the XML is stored under the key with "DFe" appended.
TEST(DistribuicaoDFe, ArquivaXmlBaixadoDaPastaDownloads) {
  AmbienteFiscal f;
  TDataOperacao& op = *f.op;
  const fs::path downloads = f.amb.inst.raiz() / "Downloads";
  fs::create_directories(downloads);
  const std::string nfe = DadosFiscais("nfe55.xml");
  { std::ofstream(downloads / (std::string(kChave55) + ".pdf")) << "%PDF"; }
  { std::ofstream(downloads / ("NFe" + std::string(kChave55) + ".xml"), std::ios::binary) << nfe; }
  EXPECT_TRUE(op.DFeDistribuicaoArquivaXmlBaixado(kChave55)) << f.Log();
  EXPECT_TRUE(Contem(f.Log(), "-XML baixado!"));
  EXPECT_EQ(f.amb.SqlXml("SELECT ARQUIVO FROM XML WHERE CHAVE = '" + std::string(kChave55) + "DFe'").linhas.at(0).at(0).AsString(), nfe);
  // No file of the key: false; an invalid key is refused before any folder is walked.
  EXPECT_FALSE(op.DFeDistribuicaoArquivaXmlBaixado("52261211222333000181550010000123461876543211"));
  EXPECT_FALSE(op.DFeDistribuicaoArquivaXmlBaixado("*"));
}

}  // namespace
}  // namespace tolvik
