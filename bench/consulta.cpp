// The execution run's selection of the next pending entry, through Consulta on the record set
// of the service, on a schedule with 1,000,000 historical entries and 3,000,000 attempt rows
// against one with 1,000 entries and 3,000 attempt rows. Today's entries are the same in both.
//
// The historical databases are generated once (EXECUTE BLOCK, indexes rebuilt afterwards as a
// restore would) and kept in <build>/bench-dados/ until the schema script changes.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "Apoio.h"
#include "data/DataAux.h"
#include "data/Firebird.h"
#include "data/Sql.h"
#include "support/BancoTeste.h"
#include "support/Instalacao.h"
#include "tasks/Tarefa.h"

namespace {

using namespace tolvik;
namespace fs = std::filesystem;

constexpr int kEquipamentos = 100;       // computers of the installation
constexpr int kEntradasPorDia = 1000;    // historical entries per day, all computers
constexpr int kEquipamentoLocal = 7;     // the computer whose execution run is measured
constexpr int kLote = 50000;             // entries per EXECUTE BLOCK (one transaction each)
constexpr const char* kVersaoGerador = "historico-v1";

const char* const kIndices[] = {"IDX_TAREFA_AGENDAMENTO_DIA", "IDX_TAREFA_AGENDAMENTO_EQUIP", "IDX_TAREFA_AGEND_EXECUCAO",
                                "IDX_TAREFA_AGEND_PARAMETRO"};

// The execution run's statement, exactly as TTolvikArquivo::ExecutaTarefa builds it.
std::string ConsultaExecucao(int idEquipamento) {
  return "SELECT FIRST 1 * FROM VIEW_GRID_AGENDAMENTO WHERE (EXECUCAO IS NULL) AND   (CAST(AGENDAMENTO AS DATE) = "
         "CURRENT_DATE) AND   (ID_EQUIPAMENTO = " + std::to_string(idEquipamento) + ") " +
         "AND   (COALESCE(TENTATIVAS,0) < ((1+TRUNC(DATEDIFF(MINUTE,COALESCE(TENTATIVA,AGENDAMENTO),"
         "CURRENT_TIMESTAMP)/60))*3)) " +
         "AND   (TIPO_TAREFA = " + QuotedStr(TipoTarefaToStr(ttaArquivo)) + ") " +
         "ORDER BY AGENDAMENTO ASC; ";
}

fb::Atachamento Abre(const fs::path& banco) {
  fb::ParametrosConexao p;
  p.banco = banco.string();
  return fb::Atachamento::Abre(p);
}

std::string Chave() {
  std::ifstream f(std::string(TOLVIK_SOURCE_DIR) + "/db/dados.sql", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return std::string(kVersaoGerador) + " " + std::to_string(std::hash<std::string>{}(ss.str()));
}

// History of `entradas` entries ending yesterday, three attempt rows each, one in twenty never
// executed; seven in ten are file tasks, the others backups.
void GeraHistorico(const fs::path& banco, int entradas) {
  fb::Atachamento db = Abre(banco);
  db.Executa("UPDATE OR INSERT INTO TAREFA (ID_TAREFA, TIPO, NOME) VALUES (1, 'ttaArquivo', 'Arquivos') MATCHING (TIPO)");
  db.Executa("UPDATE OR INSERT INTO TAREFA (ID_TAREFA, TIPO, NOME) VALUES (2, 'ttaBackup', 'Backup') MATCHING (TIPO)");
  for (int e = 1; e <= kEquipamentos; ++e)
    db.Executa("UPDATE OR INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP, SERVIDOR, PC_NOME, PC_CODIGO, PC_IPV4) "
               "VALUES (" + std::to_string(e) + ", " + (e == 1 ? "1" : "0") + ", 'PC" + std::to_string(e) +
               "', 'C" + std::to_string(e) + "', '10.0.0." + std::to_string(e) + "') MATCHING (ID_CONFIGEQUIP)");
  for (const char* idx : kIndices) db.Executa(std::string("ALTER INDEX ") + idx + " INACTIVE");
  for (int ini = 0; ini < entradas; ini += kLote) {
    const int fim = std::min(entradas, ini + kLote);
    db.Executa(
        "EXECUTE BLOCK AS\n"
        "DECLARE i INTEGER;\nDECLARE d TIMESTAMP;\nDECLARE x TIMESTAMP;\n"
        "BEGIN\n"
        "  i = " + std::to_string(ini) + ";\n"
        "  WHILE (i < " + std::to_string(fim) + ") DO BEGIN\n"
        "    d = DATEADD(-(1 + i / " + std::to_string(kEntradasPorDia) + ") DAY TO CAST(CURRENT_DATE AS TIMESTAMP));\n"
        "    d = DATEADD(MOD(i, " + std::to_string(kEntradasPorDia) + ") * 50 SECOND TO d);\n"
        "    x = IIF(MOD(i, 20) = 0, NULL, DATEADD(3 MINUTE TO d));\n"
        "    INSERT INTO TAREFA_AGENDAMENTO (ID_AGENDAMENTO, ID_EQUIPAMENTO, ID_TAREFA, TIPO, COMANDO, DESCRICAO, "
        "AGENDAMENTO, EXECUCAO) VALUES (:i + 1, MOD(:i, " + std::to_string(kEquipamentos) + ") + 1, "
        "IIF(MOD(:i, 10) < 7, 1, 2), 'tagDiario', "
        "DECODE(MOD(:i, 8), 0, 'cmdArquivoLimparLog', 1, 'cmdArquivoBaixar', 2, 'cmdArquivoInstalar', "
        "'cmdArquivoVerificar'), 'Historico', :d, :x);\n"
        "    INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO, DATAHORA, FINALIZADA) "
        "VALUES (:i + 1, DATEADD(1 SECOND TO :d), 0);\n"
        "    INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO, DATAHORA, FINALIZADA) "
        "VALUES (:i + 1, DATEADD(2 SECOND TO :d), 0);\n"
        "    INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO, DATAHORA, FINALIZADA) "
        "VALUES (:i + 1, DATEADD(3 SECOND TO :d), IIF(:x IS NULL, 0, 1));\n"
        "    i = i + 1;\n"
        "  END\n"
        "END");
    std::cerr << "  " << fim << " / " << entradas << " entries\r" << std::flush;
  }
  std::cerr << "\n";
  for (const char* idx : kIndices) db.Executa(std::string("ALTER INDEX ") + idx + " ACTIVE");
  for (const char* idx : {"PK_TAREFA_AGENDAMENTO", "PK_TAREFA"}) db.Executa(std::string("SET STATISTICS INDEX ") + idx);
  db.Executa("ALTER SEQUENCE GEN_ID_AGENDAMENTO RESTART WITH " + std::to_string(entradas));
  db.Fecha();
}

// A working copy of the cached history for `entradas`, generated when missing or stale.
fs::path Historico(int entradas, const fs::path& copia) {
  const fs::path cache = bench::PastaDados() / ("historico-" + std::to_string(entradas) + ".fdb");
  const fs::path chave = cache.string() + ".chave";
  std::string atual;
  if (fs::exists(cache) && fs::exists(chave)) std::getline(std::ifstream(chave), atual);
  if (atual != Chave()) {
    std::cerr << "generating the history of " << entradas << " entries (kept in " << cache << ")\n";
    fs::remove(chave);
    const fs::path tmp = cache.string() + ".tmp";
    fs::copy_file(teste::PastaModeloBancos() / "DADOS.FDB", tmp, fs::copy_options::overwrite_existing);
    GeraHistorico(tmp, entradas);
    fs::rename(tmp, cache);
    std::ofstream(chave) << Chave() << "\n";
  }
  fs::create_directories(copia.parent_path());
  fs::copy_file(cache, copia, fs::copy_options::overwrite_existing);
  return copia;
}

// Today: every computer has its six version checks and its log cleanup, all done but one entry
// of the measured computer, which has failed twice and is due again.
void Hoje(const fs::path& banco) {
  fb::Atachamento db = Abre(banco);
  db.Executa(
      "EXECUTE BLOCK AS\n"
      "DECLARE e INTEGER;\nDECLARE k INTEGER;\nDECLARE id INTEGER;\nDECLARE d TIMESTAMP;\n"
      "BEGIN\n"
      "  e = 1;\n"
      "  WHILE (e <= " + std::to_string(kEquipamentos) + ") DO BEGIN\n"
      "    k = 0;\n"
      "    WHILE (k < 7) DO BEGIN\n"
      "      d = DATEADD((k * 60 + e) SECOND TO CAST(CURRENT_DATE AS TIMESTAMP));\n"
      "      INSERT INTO TAREFA_AGENDAMENTO (ID_EQUIPAMENTO, ID_TAREFA, TIPO, COMANDO, DESCRICAO, AGENDAMENTO, EXECUCAO) "
      "VALUES (:e, 1, 'tagDiario', IIF(:k = 6, 'cmdArquivoLimparLog', 'cmdArquivoVerificar'), 'Hoje', :d, "
      "IIF(:e = " + std::to_string(kEquipamentoLocal) + " AND :k = 3, NULL, DATEADD(1 SECOND TO :d))) "
      "RETURNING ID_AGENDAMENTO INTO :id;\n"
      "      INSERT INTO TAREFA_AGENDAMENTO_PARAMETRO (ID_AGENDAMENTO, NOME, VSTRING) VALUES (:id, 'ARQUIVO', 'vBrn.exe');\n"
      "      INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO, DATAHORA) VALUES (:id, :d);\n"
      "      IF (:e = " + std::to_string(kEquipamentoLocal) + " AND :k = 3) THEN\n"
      "        INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO, DATAHORA) VALUES (:id, :d);\n"
      "      k = k + 1;\n"
      "    END\n"
      "    e = e + 1;\n"
      "  END\n"
      "END");
  db.Fecha();
}

struct Banco {
  TSQLConnection con{"xCon"};
  TSQLQuery qry{"QryExecAgendamento"};
  TClientDataSet cds{"CdsExecAgendamento"};
  explicit Banco(const fs::path& arquivo) {
    con.Params.Set("Database", arquivo.string());
    con.Params.Set("User_Name", "SYSDBA");
    con.Params.Set("ServerCharSet", "win1252");
    con.Open();
    qry.Connection = &con;
    cds.Provider = &qry;
  }
  bool Seleciona() {
    return Consulta(cds, qry, ConsultaExecucao(kEquipamentoLocal)) && cds.RecordCount() == 1 &&
           cds.AsString("DESCRICAO") == "Hoje";
  }
};

std::unique_ptr<Banco> g_pequeno, g_grande;

void Mede(benchmark::State& st, Banco& b) {
  for (auto _ : st)
    if (!b.Seleciona()) {
      st.SkipWithError("the pending entry was not selected");
      break;
    }
}

}  // namespace

int main(int argc, char** argv) {
  teste::Instalacao inst;
  const fs::path pequeno = Historico(1000, inst.base() / "PEQUENO.FDB");
  const fs::path grande = Historico(1000000, inst.base() / "GRANDE.FDB");
  Hoje(pequeno);
  Hoje(grande);
  {
    // The plan the engine chooses (isql, before this process attaches: embedded access is exclusive).
    auto r = teste::ExecutaSql(grande, "SET PLANONLY ON;\n" + ConsultaExecucao(kEquipamentoLocal) + "\n",
                               teste::Acesso::Embutido);
    std::cout << "plan on the large schedule:\n" << r.saida << "\n";
  }
  g_pequeno = std::make_unique<Banco>(pequeno);
  g_grande = std::make_unique<Banco>(grande);
  for (int i = 0; i < 5; ++i) {  // warm the page caches
    g_pequeno->Seleciona();
    g_grande->Seleciona();
  }
  bench::Intercala(7,
                   {{"BM_Selecao_1000", [](benchmark::State& st) { Mede(st, *g_pequeno); }},
                    {"BM_Selecao_1000000", [](benchmark::State& st) { Mede(st, *g_grande); }}},
                   [](auto* b) { b->Iterations(100)->Unit(benchmark::kMicrosecond)->UseRealTime(); });
  bench::Coletor c;
  bench::Executa(argc, argv, c);
  bench::LinhaRazao("1", "execution-run selection, 1,000,000 entries / 3,000,000 attempts vs 1,000 / 3,000",
                    c.Obtem("BM_Selecao_1000000"), c.Obtem("BM_Selecao_1000"), 2.0);
  g_pequeno.reset();
  g_grande.reset();
  return 0;
}
