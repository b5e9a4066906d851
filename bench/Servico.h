// An idle file service for the tick benchmarks: a test installation with its databases, the
// service object started on its loop, today's start-of-day entries registered and all done, so
// that a tick connects, verifies (finding everything registered), finds nothing to execute and
// disconnects.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "data/Firebird.h"
#include "data/Sql.h"
#include "host/Utilitarios.h"
#include "platform/Executavel.h"
#include "host/DataHora.h"
#include "platform/LacoServico.h"
#include "service/TolvikArquivo.h"
#include "support/AmbienteDados.h"

namespace tolvik::bench {

class ServicoOcioso {
 public:
  explicit ServicoOcioso(teste::Acesso acesso) : amb(acesso) {
    // This computer and the company are registered, as in an installation that has been running.
    Sql("INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP, SERVIDOR, PC_NOME, PC_CODIGO, PC_IPV4) VALUES (1, 1, " +
        QuotedStr(NomeMaquina()) + ", " + QuotedStr(SerialVolume(platform::PastaExecutavel())) + ", '127.0.0.1')");
    Sql("INSERT INTO PESSOAS (ID_PESSOA, XNOME, XFANT, CNPJCPF, IE) VALUES (1, 'Empresa Exemplo Ltda', 'Exemplo', "
        "'11222333000181', '0734567890012')");
    bool iniciado = true;
    svc.ServiceStart(iniciado);
    if (!laco.TimerAtivo()) throw std::runtime_error("service did not start:\n" + amb.Log());
    if (svc.Equipamento().IdEquipamento != 1) throw std::runtime_error("this computer was not recognised");
    // Start of the day: the verification registers today's entries; they are then all done.
    svc.PreparaConexao(true);
    svc.VerificaTarefasExecutar();
    svc.PreparaConexao(false);
    if (Sql("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO") == "0")
      throw std::runtime_error("the verification registered nothing:\n" + amb.Log());
    Sql("UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = CURRENT_TIMESTAMP WHERE EXECUCAO IS NULL");
    eventos = svc.Eventos();
    eventos.Start = nullptr;
    laco.Inicia(eventos);
  }
  ~ServicoOcioso() { laco.Finaliza(); }

  // One tick that runs both the verification and the execution run.
  void Tick() {
    svc.SetHoraVerificacao(DataHoraZero);
    svc.SetHoraExecucao(DataHoraZero);
    laco.ExecutaTick();
  }

  // Keeps both databases open for `segundos` after their last detach (engine setting of the
  // database; by default the engine closes a database when its last connection goes).
  void Linger(int segundos) {
    for (const auto& banco : {amb.bancos.conexaoDados(), amb.bancos.conexaoXml()}) {
      fb::ParametrosConexao p;
      p.banco = banco;
      p.senha = teste::SenhaServidor();
      fb::Atachamento db = fb::Atachamento::Abre(p);
      db.Executa("ALTER DATABASE SET LINGER TO " + std::to_string(segundos));
      db.Fecha();
    }
  }

  // First column of the first row, through an attachment of its own that is closed again
  // (an embedded attachment kept open would keep the database open between ticks).
  std::string Sql(const std::string& sql) {
    fb::ParametrosConexao p;
    p.banco = amb.bancos.conexaoDados();
    p.senha = teste::SenhaServidor();
    fb::Atachamento db = fb::Atachamento::Abre(p);
    auto r = db.Executa(sql);
    db.Fecha();
    if (r.linhas.empty() || r.linhas[0].empty()) return "";
    return r.linhas[0][0].AsString();
  }

  teste::AmbienteDados amb;
  platform::LacoServico laco;
  TTolvikArquivo svc{laco};
  platform::LacoServico::Eventos eventos;
};

}  // namespace tolvik::bench
