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
#include "host/Pastas.h"
#include "support/Instalacao.h"

namespace tolvik {
namespace {

namespace fs = std::filesystem;
using teste::AmbienteFiscal;
using teste::DadosFiscais;
using teste::kChave55;

bool Contem(const std::string& texto, const std::string& trecho) { return texto.find(trecho) != std::string::npos; }

// ---- certificates ----

struct Certificados {
  fs::path pasta;
  std::string Pfx(const char* nome) const { return teste::Instalacao::leArquivo(pasta / nome); }
  std::string Caminho(const char* nome) const { return (pasta / nome).string(); }
};

const Certificados& Certs() {
  static Certificados c = [] {
    Certificados r;
    r.pasta = fs::temp_directory_path() / ("dfe_certs_" + std::to_string(::getpid()));
    fs::create_directories(r.pasta);
    const std::string p = r.pasta.string();
    const std::string script =
        "set -e; cd '" + p + "'; exec >/dev/null 2>&1\n"
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj '/CN=Teste CA DFe'\n"
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout outraca.key -out outraca.crt -days 2 -subj '/CN=Outra CA'\n"
        "emite() { openssl req -newkey rsa:2048 -nodes -keyout $1.key -out $1.csr -subj \"/CN=$2\";"
        " printf \"$3\" > $1.ext;"
        " openssl x509 -req -in $1.csr -CA $4.crt -CAkey $4.key -CAcreateserial -out $1.crt -days 2 -extfile $1.ext; }\n"
        "emite servidor 127.0.0.1 'subjectAltName=IP:127.0.0.1\\nextendedKeyUsage=serverAuth' ca\n"
        "emite outrohost outro.example 'subjectAltName=DNS:outro.example\\nextendedKeyUsage=serverAuth' ca\n"
        "emite naoconfiavel 127.0.0.1 'subjectAltName=IP:127.0.0.1\\nextendedKeyUsage=serverAuth' outraca\n"
        "emite cliente 'FERRAGENS IPE:11222333000181' 'extendedKeyUsage=clientAuth' ca\n"
        "openssl pkcs12 -export -inkey cliente.key -in cliente.crt -out cliente.pfx -passout pass:senha-pfx-1234\n"
        "openssl pkcs12 -export -legacy -inkey cliente.key -in cliente.crt -out legado.pfx -passout pass:senha-pfx-1234\n"
        "openssl x509 -in cliente.crt -noout -serial | cut -d= -f2 > cliente.serial\n";
    if (std::system(("bash -c \"$(cat <<'FIM'\n" + script + "FIM\n)\"").c_str()) != 0) ADD_FAILURE() << "openssl falhou";
    return r;
  }();
  return c;
}

// ---- answers ----

std::string Gzip(const std::string& s) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string r(compressBound(static_cast<uLong>(s.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  z.avail_in = static_cast<uInt>(s.size());
  z.next_out = reinterpret_cast<Bytef*>(r.data());
  z.avail_out = static_cast<uInt>(r.size());
  deflate(&z, Z_FINISH);
  r.resize(z.total_out);
  deflateEnd(&z);
  return r;
}

std::string Base64(const std::string& s) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string r;
  std::size_t i = 0;
  for (; i + 2 < s.size(); i += 3) {
    const unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
    r += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  if (i + 1 == s.size()) {
    const unsigned v = (unsigned char)s[i] << 16;
    r += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == s.size()) {
    const unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8;
    r += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return r;
}

struct Doc {
  std::string nsu, schema, xml;
  bool gzipRuim = false;
};

std::string Resposta(int cStat, const std::string& motivo, const std::string& ult, const std::string& max,
                     const std::vector<Doc>& docs = {}) {
  std::string lote;
  for (const Doc& d : docs)
    lote += "<docZip NSU=\"" + d.nsu + "\" schema=\"" + d.schema + "_v1.01.xsd\">" +
            (d.gzipRuim ? Base64("isto não é gzip") : Base64(Gzip(d.xml))) + "</docZip>";
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
         "<soap:Body><nfeDistDFeInteresseResponse xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe\">"
         "<nfeDistDFeInteresseResult><retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">"
         "<tpAmb>2</tpAmb><verAplic>1.0</verAplic><cStat>" +
         std::to_string(cStat) + "</cStat><xMotivo>" + motivo + "</xMotivo><dhResp>2026-12-14T10:00:00-03:00</dhResp>"
         "<ultNSU>" + ult + "</ultNSU><maxNSU>" + max + "</maxNSU>" +
         (lote.empty() ? "" : "<loteDistDFeInt>" + lote + "</loteDistDFeInt>") +
         "</retDistDFeInt></nfeDistDFeInteresseResult></nfeDistDFeInteresseResponse></soap:Body></soap:Envelope>";
}

const std::string kChaveRes = "35261299888777000166550010000004441000004442";

std::string ResNFe(const std::string& chave) {
  return "<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><chNFe>" + chave +
         "</chNFe><CNPJ>99888777000166</CNPJ><xNome>Distribuidora São Luís de Açúcar e Café Ltda — filial Pinheiros com um "
         "nome bem comprido que passa de noventa e seis caracteres</xNome><IE>123456789</IE>"
         "<dhEmi>2026-12-09T14:30:00-03:00</dhEmi><tpNF>1</tpNF><vNF>1234.56</vNF><digVal>x</digVal>"
         "<dhRecbto>2026-12-09T14:31:00-03:00</dhRecbto><nProt>135260000000444</nProt><cSitNFe>1</cSitNFe></resNFe>";
}

std::string ResEvento(const std::string& chave) {
  return "<resEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><cOrgao>35</cOrgao>"
         "<CNPJ>99888777000166</CNPJ><chNFe>" + chave +
         "</chNFe><dhEvento>2026-12-10T08:00:00-03:00</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento>"
         "<xEvento>Cancelamento</xEvento><dhRecbto>2026-12-10T08:00:05-03:00</dhRecbto><nProt>135260000000999</nProt>"
         "</resEvento>";
}

// ---- the server ----

struct Resposta_ {
  int status = 200;
  std::string corpo;
  int atrasoMs = 0;
  bool derruba = false;
};

class ServidorDFe {
 public:
  explicit ServidorDFe(const char* certificado = "servidor") {
    const Certificados& c = Certs();
    svr_ = std::make_unique<httplib::SSLServer>(c.Caminho((std::string(certificado) + ".crt").c_str()).c_str(),
                                                 c.Caminho((std::string(certificado) + ".key").c_str()).c_str(),
                                                 c.Caminho("ca.crt").c_str());
    svr_->Post("/ws", [this](const httplib::Request& req, httplib::Response& res) {
      Resposta_ r;
      {
        std::lock_guard<std::mutex> l(m_);
        pedidos.push_back(req.body);
        if (!roteiro.empty()) {
          r = roteiro.front();
          roteiro.pop_front();
        } else {
          r.corpo = Resposta(137, "Nenhum documento localizado", "000000000000000", "000000000000000");
        }
      }
      if (r.atrasoMs) std::this_thread::sleep_for(std::chrono::milliseconds(r.atrasoMs));
      res.status = r.status;
      if (r.derruba) {
        res.set_content_provider(1000000, "application/soap+xml",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                   sink.write("<soap", 5);
                                   return false;  // the connection drops mid-body
                                 });
        return;
      }
      res.set_content(r.corpo, "application/soap+xml; charset=utf-8");
    });
    porta = svr_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr_->listen_after_bind(); });
    while (!svr_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~ServidorDFe() {
    svr_->stop();
    thread_.join();
  }
  void Roteiro(std::vector<Resposta_> r) {
    std::lock_guard<std::mutex> l(m_);
    roteiro.assign(r.begin(), r.end());
  }
  std::vector<std::string> Pedidos() {
    std::lock_guard<std::mutex> l(m_);
    return pedidos;
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(porta) + "/ws"; }

  int porta = 0;

 private:
  std::unique_ptr<httplib::SSLServer> svr_;
  std::thread thread_;
  std::mutex m_;
  std::deque<Resposta_> roteiro;
  std::vector<std::string> pedidos;
};

Resposta_ Ok(std::string corpo) { return {200, std::move(corpo)}; }

// A company configured for the distribution against `url`.
struct AmbienteDFe {
  explicit AmbienteDFe(const std::string& url, const char* pfx = "cliente.pfx", const std::string& senha = "senha-pfx-1234")
      : f(true, "[DFE]\r\nUrlHomologacao=" + url + "\r\nArquivoCA=" + Certs().Caminho("ca.crt") + "\r\n") {
    f.amb.Sql("INSERT INTO CONFIG_CERTIFICADO (ID_EMITENTE, TIPO, ARQUIVO_PFX, SENHA) VALUES (1, 1, :PFX, :S)",
              {{"PFX", TVariant(TBytes{Certs().Pfx(pfx)})}, {"S", TVariant(senha)}});
    f.amb.Sql("INSERT INTO CONFIG_PARAMETRO (ID_PARAMETRO, PARAMETRO, VALOR) VALUES (-1, 'VerificaInternet', '0')");
    f.amb.Sql("INSERT INTO CONFIG_PARAMETRO (ID_PARAMETRO, PARAMETRO, VALOR) VALUES (-1, 'NFeWebServTimeOut', '2000')");
    f.amb.Sql("INSERT INTO CONFIG_PARAMETRO (ID_PARAMETRO, PARAMETRO, VALOR) VALUES (-1, 'NFeWebServTentativas', '1')");
  }
  AmbienteFiscal f;
  std::string Valor(const std::string& sql) { return f.amb.Valor(sql); }
};

TEST(DistribuicaoDFe, Base64EGzipComLimites) {
  std::string b;
  EXPECT_TRUE(DecodificaBase64("SGVs\nbG8=", b));
  EXPECT_EQ(b, "Hello");
  EXPECT_FALSE(DecodificaBase64("SGV*", b));
  EXPECT_FALSE(DecodificaBase64("SG==VsbG8", b));
  std::string x;
  EXPECT_TRUE(Descompacta(Gzip("açúcar"), 100, x));
  EXPECT_EQ(x, "açúcar");
  EXPECT_FALSE(Descompacta(Gzip(std::string(1000, 'a')), 999, x));  // output cap
  const std::string g = Gzip("conteúdo inteiro");
  EXPECT_FALSE(Descompacta(g.substr(0, g.size() - 6), 100, x));     // truncated
  EXPECT_FALSE(Descompacta("lixo", 100, x));
}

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
  ASSERT_TRUE(CertificadoPorNumeroSerie(Certs().pasta.string(), "00" + serie, "senha-pfx-1234", c, erro)) << erro;
  EXPECT_FALSE(CertificadoPorNumeroSerie(Certs().pasta.string(), "ABCDEF", "senha-pfx-1234", c, erro));
  EXPECT_TRUE(Contem(erro, "Nenhum certificado com o número de série ABCDEF"));
}

TEST(DistribuicaoDFe, PassagensRegistramItensECursor) {
  ServidorDFe srv;
  AmbienteDFe a(srv.Url(), "legado.pfx");
  const std::string nfe = DadosFiscais("nfe55.xml");
  srv.Roteiro({Ok(Resposta(138, "Documento(s) localizado(s)", "000000000000002", "000000000000004",
                           {{"000000000000001", "resNFe", ResNFe(kChaveRes)},
                            {"000000000000002", "resEvento", ResEvento(kChaveRes)}})),
               Ok(Resposta(138, "Documento(s) localizado(s)", "000000000000005", "000000000000005",
                           {{"000000000000003", "procNFe", nfe},
                            {"000000000000004", "resEvento", ResEvento(kChaveRes)},
                            {"000000000000005", "resCTe", "<resCTe/>"}}))});
  TDataOperacao& op = *a.f.op;
  ASSERT_TRUE(op.ComandoDFeDistribuicaoConsulta()) << a.f.Log();

  const auto pedidos = srv.Pedidos();
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_TRUE(Contem(pedidos[0], "<cUFAutor>52</cUFAutor><CNPJ>11222333000181</CNPJ><distNSU><ultNSU>000000000000000</ultNSU>"));
  EXPECT_TRUE(Contem(pedidos[1], "<ultNSU>000000000000002</ultNSU>"));
  EXPECT_TRUE(Contem(pedidos[0], "<tpAmb>2</tpAmb>"));

  EXPECT_EQ(a.Valor("SELECT ULTIMO_NSU FROM SYSTEM_CONFIG_NFCOMPRA"), "000000000000005");
  EXPECT_EQ(a.Valor("SELECT COUNT(*) FROM DFE_CONSULTA WHERE TIPO = 0 AND CUF = 52 AND CNPJ = '11222333000181'"), "2");
  EXPECT_EQ(a.Valor("SELECT MAX(NSU_ULTIMO) FROM DFE_CONSULTA"), "5");
  EXPECT_EQ(a.Valor("SELECT VALOR FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'NFTMaximoNSU'"), "000000000000005");
  // The summary: columns cut to their widths, accents kept.
  EXPECT_EQ(a.Valor("SELECT EMIT_NOME FROM NFCOMPRA_MANIFESTO WHERE NF_CHAVE = '" + kChaveRes + "'"),
            std::string("Distribuidora São Luís de Açúcar e Café Ltda — filial Pinheiros com um nome bem comprido que pas"));
  EXPECT_EQ(a.Valor("SELECT NF_NUMERO || '|' || TRIM(NF_SERIE) || '|' || NF_TIPO || '|' || TP_SITUACAO || '|' || VL_TOTAL "
                    "FROM NFCOMPRA_MANIFESTO WHERE NF_CHAVE = '" + kChaveRes + "'"),
            "444|1|1|1|1234.5600");
  // The full document: its row flagged and its bytes archived unchanged.
  EXPECT_EQ(a.Valor("SELECT XML || '|' || ID_EMITENTE || '|' || EMIT_CNPJ FROM NFCOMPRA_MANIFESTO WHERE NF_CHAVE = '" +
                    std::string(kChave55) + "'"),
            "1|1|11222333000181");
  const auto arq = a.f.amb.SqlXml("SELECT ARQUIVO FROM XML WHERE CHAVE = '" + std::string(kChave55) + "'");
  ASSERT_EQ(arq.linhas.size(), 1u);
  EXPECT_EQ(arq.linhas[0][0].AsString(), nfe);
  // Every event item is a new row; the type code is cut to its column and linked to the summary.
  EXPECT_EQ(a.Valor("SELECT COUNT(*) FROM NFCOMPRA_MANIFESTO_EVENTO WHERE TP_EVENTO = '1' AND CD_ORGAO = '35' AND "
                    "ID_NFCMANIFESTO IS NOT NULL"),
            "2");
  const std::string log = a.f.Log();
  for (const char* l : {"-Tipo consulta = tdidfeConsulta;", "-NSU registrado = 0;", "-NSU à consultar = 0;",
                        "-Consulta nº 2;", "-FStatus = 138;", "-Resultado = 3 registro(s) encontrado(s);",
                        "-Schema = resCTe;", "=Campo EMIT_NOME cortado em 96 caracteres;",
                        "=Campo TP_EVENTO cortado em 1 caracteres;", "=\"ComandoDFeDistribuicaoConsulta\" executado com sucesso;"})
    EXPECT_TRUE(Contem(log, l)) << l;
  EXPECT_FALSE(Contem(log, "senha-pfx-1234"));
  // The diagnostic file: one record per item, mode 0640.
  const fs::path logDFe = fs::path(PastaExec()) / "Log" / "LogDFe.txt";
  struct stat st {};
  ASSERT_EQ(::stat(logDFe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  const std::string diag = teste::Instalacao::leArquivo(logDFe);
  EXPECT_TRUE(Contem(diag, "resNFe\r\nNSU: 000000000000001\r\nresDFe.chDFe: " + kChaveRes + "\r\n"));
  EXPECT_TRUE(Contem(diag, "resCTe\r\nNSU: 000000000000005\r\n"));

  // The next run continues from the stored cursor; 137 ends the day with true.
  a.f.amb.inst.limpaLog();
  ASSERT_TRUE(op.ComandoDFeDistribuicaoConsulta());
  EXPECT_TRUE(Contem(srv.Pedidos().back(), "<ultNSU>000000000000005</ultNSU>"));
  EXPECT_TRUE(Contem(a.f.Log(), "-Retorno = 137 - Nenhum documento localizado;"));
}

TEST(DistribuicaoDFe, FalhasDevolvemFalsoSemMoverCursor) {
  struct Caso {
    const char* nome;
    std::vector<Resposta_> roteiro;
    const char* linha;  // expected in the log
    bool linhaConsulta;  // a DFE_CONSULTA row is written
  };
  const std::string fault =
      "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault>"
      "<soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason><soap:Text xml:lang=\"pt\">Servidor "
      "ocupado</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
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
    EXPECT_EQ(a.Valor("SELECT COUNT(*) FROM DFE_CONSULTA"), c.linhaConsulta ? "1" : "0");
  }
}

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
    ServidorDFe srv(c.certServidor);
    AmbienteDFe a(srv.Url(), "cliente.pfx", c.senha);
    EXPECT_FALSE(a.f.op->ComandoDFeDistribuicaoConsulta());
    EXPECT_TRUE(Contem(a.f.Log(), c.linha)) << a.f.Log();
    EXPECT_TRUE(srv.Pedidos().empty());
    EXPECT_FALSE(Contem(a.f.Log(), c.senha));
    EXPECT_EQ(a.Valor("SELECT COUNT(*) FROM DFE_CONSULTA"), "0");
  }
}

TEST(DistribuicaoDFe, ConsultaPorChaveArquivaODocumento) {
  ServidorDFe srv;
  AmbienteDFe a(srv.Url());
  TDataOperacao& op = *a.f.op;
  const std::string nfe = DadosFiscais("nfe55.xml");
  srv.Roteiro({Ok(Resposta(138, "Documento localizado", "000000000000000", "000000000000000",
                           {{"000000000000007", "procNFe", nfe}})),
               Ok(Resposta(138, "Documento localizado", "000000000000000", "000000000000000",
                           {{"000000000000007", "procNFe", nfe}}))});
  ASSERT_TRUE(op.ComandoDFeDistribuicaoConsulta(tdidfeConsultaChave, kChave55, "")) << a.f.Log();
  EXPECT_TRUE(Contem(srv.Pedidos()[0], "<consChNFe><chNFe>" + std::string(kChave55) + "</chNFe></consChNFe>"));
  EXPECT_EQ(op.FDFeRetornoCod, 138);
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

}  // namespace
}  // namespace tolvik
