// One DFe distribution pass of 50 summaries (the service's maximum per answer) against the
// loopback mutual-TLS server: ComandoDFeDistribuicaoConsulta (configuration, certificate, request,
// inflate and parse, one transaction with the consultation row, 50 manifest rows and the cursor)
// against the baseline of the same inflate and parse plus the same rows inserted directly through
// the Firebird client in one transaction. Time per item, medians over alternating rounds; then the
// resident size across many passes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Apoio.h"
#include "fiscal/DistribuicaoDFe.h"
#include "fiscal/NFe.h"
#include "fiscal/AmbienteDFe.h"

namespace {

using namespace tolvik;
using namespace tolvik::teste;
using Relogio = std::chrono::steady_clock;

constexpr int kItens = 50;

std::string Chave(int i) {
  char b[64];
  std::snprintf(b, sizeof b, "352612998887770001665500100000%04d10000%04d", i, i);
  std::string k(b, 43);
  return k + static_cast<char>('0' + DigitoChaveAcesso(k));
}

std::string Lote() {
  std::vector<Doc> docs;
  for (int i = 1; i <= kItens; ++i) {
    char nsu[16];
    std::snprintf(nsu, sizeof nsu, "%015d", i);
    docs.push_back({nsu, "resNFe", ResNFe(Chave(i))});
  }
  return Resposta(138, "Documento(s) localizado(s)", "000000000000050", "000000000000050", docs);
}

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
  int rodadas = 15, passagens = 1000;
  if (const char* e = std::getenv("TOLVIK_BENCH_DFE")) std::sscanf(e, "%d,%d", &rodadas, &passagens);
  ServidorDFe srv;
  srv.padrao = Lote();
  srv.registra = false;  // the recorded requests would count in the resident size
  AmbienteDFe a(srv.Url());
  a.f.amb.Sql("UPDATE SYSTEM_CONFIG_NFCOMPRA SET MAX_CONSULTAS = 1000000");
  TDataOperacao& op = *a.f.op;
  fb::Atachamento& att = a.f.amb.Conexoes().Dados->Atachamento();

  auto limpa = [&] {
    a.f.amb.Sql("DELETE FROM NFCOMPRA_MANIFESTO");
    a.f.amb.Sql("UPDATE SYSTEM_CONFIG_NFCOMPRA SET ULTIMO_NSU = '0'");
    a.f.amb.inst.limpaLog();
  };
  auto nosso = [&] {
    limpa();
    const auto t0 = Relogio::now();
    if (!op.ComandoDFeDistribuicaoConsulta()) std::fprintf(stderr, "pass failed\n");
    return std::chrono::duration<double>(Relogio::now() - t0).count();
  };
  auto base = [&] {
    limpa();
    const auto t0 = Relogio::now();
    TRetDistDFeInt ret;
    std::string erro;
    if (!LeRetDistDFeInt(srv.padrao, ret, erro)) std::fprintf(stderr, "%s\n", erro.c_str());
    fb::Transacao tr(att);
    att.Executa(tr, "INSERT INTO DFE_CONSULTA (DATAHORA,TIPO,ID_EMITENTE,CUF,CNPJ,NSU_ULTIMO,NSU_MAXIMO) VALUES "
                    "(CURRENT_TIMESTAMP,0,1,52,'11222333000181',50,50)");
    for (const TDFeDocZip& d : ret.docZip)
      att.Executa(tr,
                  "INSERT INTO NFCOMPRA_MANIFESTO (ID_NFCMANIFESTO,ID_EMITENTE,NF_CHAVE,NF_SERIE,NF_NUMERO,NF_TIPO,"
                  "NF_NSU,EMIT_NOME,EMIT_CNPJ,EMIT_IEST,VL_TOTAL,TP_SITUACAO) VALUES (-1,1,:C,'1',:N,1,:NSU,:NOME,"
                  ":CNPJ,:IE,:V,'1')",
                  {{"C", TVariant(d.chDFe)},
                   {"N", TVariant(static_cast<std::int64_t>(std::stoll(d.chDFe.substr(25, 9))))},
                   {"NSU", TVariant(d.NSU)},
                   {"NOME", TVariant(d.xNome.substr(0, 80))},
                   {"CNPJ", TVariant(d.CNPJCPF)},
                   {"IE", TVariant(d.IE)},
                   {"V", TVariant(d.vNF)}});
    att.Executa(tr, "UPDATE SYSTEM_CONFIG_NFCOMPRA SET ULTIMO_NSU = '000000000000050' WHERE ID_CONFIGNFC = 1");
    tr.Commit();
    return std::chrono::duration<double>(Relogio::now() - t0).count();
  };

  // The request alone (kept connection, the server's answer, inflate and parse), no database.
  TDistribuicaoDFeOpcoes troca;
  troca.Url = srv.Url();
  troca.ArquivoCA = Certs().Caminho("ca.crt");
  troca.cUFAutor = 52;
  troca.CNPJ = "11222333000181";
  troca.Conexoes = std::make_shared<web::TConexoesHttp>();
  {
    std::string erro;
    troca.Certificado = CertificadoPKCS12Guardado(Certs().Pfx("cliente.pfx"), "senha-pfx-1234", erro);
    if (!troca.Certificado) std::fprintf(stderr, "%s\n", erro.c_str());
  }
  auto so_troca = [&] {
    const auto t0 = Relogio::now();
    TRetDistDFeInt ret;
    std::string erro;
    if (!ConsultaDistribuicaoDFe(troca, TDistrDFeConsulta::UltNSU, "0", ret, erro)) std::fprintf(stderr, "%s\n", erro.c_str());
    return std::chrono::duration<double>(Relogio::now() - t0).count();
  };

  auto so_leitura = [&] {
    const auto t0 = Relogio::now();
    TRetDistDFeInt ret;
    std::string erro;
    if (!LeRetDistDFeInt(srv.padrao, ret, erro)) std::fprintf(stderr, "%s\n", erro.c_str());
    return std::chrono::duration<double>(Relogio::now() - t0).count();
  };

  nosso();
  base();
  so_troca();
  std::vector<double> tn, tb, tt, tl;
  for (int r = 0; r < rodadas; ++r) {
    if (r % 2) {
      tb.push_back(base());
      tn.push_back(nosso());
    } else {
      tn.push_back(nosso());
      tb.push_back(base());
    }
    tt.push_back(so_troca());
    tl.push_back(so_leitura());
  }
  const double n = Mediana(tn) / kItens, b = Mediana(tb) / kItens;
  const double razao = b > 0 ? n / b : 0;
  bench::Linha("9", "DFe distribution pass of 50 items over mutual TLS, per item, `ComandoDFeDistribuicaoConsulta` vs "
                    "inflate, parse and direct inserts in one transaction",
               bench::Tempo(n), bench::Tempo(b), bench::Fmt("%.2f", razao), "≤ 1.5", razao <= 1.5 ? "yes" : "no");
  // Ours does at least the request and the baseline's inserts: the ratio cannot fall below
  // (request + baseline - inflate and parse) / baseline, before any log line or configuration.
  const double t = Mediana(tt) / kItens, l = Mediana(tl) / kItens;
  std::printf("NOTE|9|the request alone (kept connection, answer, inflate and parse, no database) takes %s per item and "
              "the inflate and parse alone %s: the ratio cannot fall below %.2f\n",
              bench::Tempo(t).c_str(), bench::Tempo(l).c_str(), b > 0 ? (t + b - l) / b : 0);

  long depois100 = 0;
  for (int i = 1; i <= passagens; ++i) {
    nosso();
    if (i == std::min(100, passagens)) depois100 = bench::StatusKb("VmRSS");
  }
  const long fim = bench::StatusKb("VmRSS");
  bench::Linha("9", "RSS growth from pass 100 to pass " + std::to_string(passagens), bench::Fmt("%+.0f kB", double(fim - depois100)),
               "", "", "< 1 MB", fim - depois100 < 1024 ? "yes" : "no");
  return 0;
}
