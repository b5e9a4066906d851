/*
 * Builds a disposable default installation for end-to-end tests and offers ways to change its
 * settings, seed its two databases and run the real program. The constructor copies the databases,
 * the executable, fonts.conf when it exists and the packaged Config.ini. Config edits that file as
 * plain text. Sql and SqlXml open their attachment on first use and keep it open. Executa and the
 * destructor close both attachments through Fecha, and the next statement reopens them.
 */
#include "e2e/InstalacaoPadrao.h"

#include <sys/stat.h>

#include <stdexcept>

#include "data/Sql.h"

namespace tolvik::teste {

namespace fs = std::filesystem;

InstalacaoPadrao::InstalacaoPadrao() {
  CopiaBancos(inst.base());
  fs::copy_file(TOLVIK_EXE_PATH, app() / "TolvikSvcArquivo");
  const fs::path fontes = fs::path(TOLVIK_EXE_PATH).parent_path() / "fonts.conf";
  // fonts.conf is copied only when it sits beside the built executable.
  if (fs::exists(fontes)) fs::copy_file(fontes, app() / "fonts.conf");
  fs::copy_file(fs::path(TOLVIK_SOURCE_DIR) / "packaging" / "Config.ini", app() / "Config.ini");
  ::chmod((app() / "Config.ini").c_str(), 0600);
}

InstalacaoPadrao::~InstalacaoPadrao() { Fecha(); }

// The new key=value line goes right after the section header, ahead of the section's existing
// lines. An earlier line with the same key is not removed and stays below it.
void InstalacaoPadrao::Config(const std::string& secao, const std::string& chave, const std::string& valor) const {
  std::string texto = Instalacao::leArquivo(app() / "Config.ini");
  const std::string linha = chave + "=" + valor + "\n";
  const std::string cabecalho = "[" + secao + "]\n";
  const auto p = texto.find(cabecalho);
  // A missing section is appended at the end, and a newline is added first only when the text does
  // not already end with one.
  if (p == std::string::npos)
    texto += (texto.empty() || texto.back() == '\n' ? "" : "\n") + cabecalho + linha;
  else
    texto.insert(p + cabecalho.size(), linha);
  inst.escreveArquivo(app() / "Config.ini", texto);
}

// UPDATE OR INSERT MATCHING (PARAMETRO) overwrites an existing setting instead of adding a second
// row for the same name.
void InstalacaoPadrao::Parametro(const std::string& nome, const std::string& valor) {
  Sql("UPDATE OR INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES (:P, :V) MATCHING (PARAMETRO)",
      {{"P", TVariant(nome)}, {"V", TVariant(valor)}});
}

// Opens the attachment only when it is closed, so successive statements share one connection until
// Fecha.
fb::Atachamento& InstalacaoPadrao::Anexo(fb::Atachamento& a, const fs::path& banco) {
  if (!a.Aberto()) {
    fb::ParametrosConexao p;
    p.banco = banco.string();
    a = fb::Atachamento::Abre(p);
  }
  return a;
}

fb::Resultado InstalacaoPadrao::Sql(const std::string& sql, const std::vector<std::pair<std::string, TVariant>>& p) {
  return Anexo(dados_, dados()).Executa(sql, p);
}

fb::Resultado InstalacaoPadrao::SqlXml(const std::string& sql,
                                       const std::vector<std::pair<std::string, TVariant>>& p) {
  return Anexo(xml_, xml()).Executa(sql, p);
}

std::string InstalacaoPadrao::Valor(const std::string& select) {
  auto r = Sql(select);
  // No row, or a row without columns, gives an empty string instead of throwing.
  if (r.linhas.empty() || r.linhas[0].empty()) return "";
  return r.linhas[0][0].AsString();
}

void InstalacaoPadrao::Fecha() {
  dados_.Fecha();
  xml_.Fecha();
}

std::int64_t InstalacaoPadrao::RegistraEntrada(TTipoTarefa tipo, TComando comando,
                                               const std::vector<ParametroEntrada>& parametros,
                                               TTipoAgendamento tipoAgendamento) {
  Sql("UPDATE OR INSERT INTO TAREFA (TIPO, NOME) VALUES (:T, :N) MATCHING (TIPO)",
      {{"T", TVariant(TipoTarefaToStr(tipo))}, {"N", TVariant(DescricaoFromTipoTarefa(tipo))}});
  // The id is taken from the generator before the insert, so the same value can key the entry and
  // each of its parameter rows.
  const std::int64_t id = Sql("SELECT GEN_ID(GEN_ID_AGENDAMENTO, 1) FROM RDB$DATABASE").linhas.at(0).at(0).AsInteger();
  // This computer is not registered: its entries go to the server computer, none on a new base.
  Sql("INSERT INTO TAREFA_AGENDAMENTO (ID_AGENDAMENTO, ID_EQUIPAMENTO, ID_TAREFA, TIPO, COMANDO, DESCRICAO, "
      "AGENDAMENTO) SELECT :ID, 0, ID_TAREFA, :K, :C, :D, CURRENT_TIMESTAMP FROM TAREFA WHERE TIPO = :T",
      {{"ID", TVariant(id)},
       {"K", TVariant(TipoAgendamentoToStr(tipoAgendamento))},
       {"C", TVariant(ComandoToStr(comando))},
       {"D", TVariant(DescricaoFromComando(comando))},
       {"T", TVariant(TipoTarefaToStr(tipo))}});
  // Each parameter goes to the column of its variant kind: int64 to VINTEGER, TDateTime to
  // VDATETIME, and any other kind to VSTRING.
  for (const auto& p : parametros) {
    const auto& v = p.valor.valor();
    const char* coluna = std::holds_alternative<std::int64_t>(v) ? "VINTEGER"
                         : std::holds_alternative<TDateTime>(v)   ? "VDATETIME"
                                                                  : "VSTRING";
    Sql(std::string("INSERT INTO TAREFA_AGENDAMENTO_PARAMETRO (ID_AGENDAMENTO, NOME, ") + coluna +
            ") VALUES (:ID, :N, :V)",
        {{"ID", TVariant(id)}, {"N", TVariant(p.nome)}, {"V", p.valor}});
  }
  return id;
}

std::int64_t InstalacaoPadrao::EntradaPendente(TTipoTarefa tipo, TComando comando, const std::string& arquivo) {
  // The ARQUIVO filter is added only when a name is given; the name is quoted with QuotedStr.
  const std::string filtroArquivo =
      arquivo.empty() ? ""
                      : " AND EXISTS (SELECT 1 FROM TAREFA_AGENDAMENTO_PARAMETRO p WHERE p.ID_AGENDAMENTO = "
                        "a.ID_AGENDAMENTO AND p.NOME = 'ARQUIVO' AND p.VSTRING = " + QuotedStr(arquivo) + ")";
  // Picks the lowest-id entry with no EXECUCAO whose task row has this type and whose command
  // matches.
  const std::string id = Valor("SELECT MIN(a.ID_AGENDAMENTO) FROM TAREFA_AGENDAMENTO a JOIN TAREFA t ON t.ID_TAREFA = "
                               "a.ID_TAREFA WHERE a.EXECUCAO IS NULL AND t.TIPO = " + QuotedStr(TipoTarefaToStr(tipo)) +
                               " AND a.COMANDO = " + QuotedStr(ComandoToStr(comando)) + filtroArquivo);
  // An empty answer gives 0; otherwise the text is parsed as an integer.
  return id.empty() ? 0 : std::stoll(id);
}

// Closes the test's attachments first because the program opens the same database files; the
// program's path becomes argv[0].
ResultadoProcesso InstalacaoPadrao::Executa(const std::vector<std::string>& argumentos) {
  Fecha();
  std::vector<std::string> argv{(app() / "TolvikSvcArquivo").string()};
  argv.insert(argv.end(), argumentos.begin(), argumentos.end());
  return ExecutaPrograma(argv);
}

}  // namespace tolvik::teste
