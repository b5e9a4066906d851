// The file service object: its four connections, the timer loop, and the verification and
// execution runs of the file tasks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/Componentes.h"
#include "data/Equipamento.h"
#include "host/Arquivo.h"
#include "host/DataHora.h"
#include "platform/LacoServico.h"
#include "tasks/TabelaTarefas.h"

namespace tolvik {

inline constexpr const char* kNomeServico = "TolvikArquivo";
inline constexpr const char* kNomeExibicao = "Tolvik - Serviço de arquivos";

class TTolvikArquivo : public TDataModule {
 public:
  explicit TTolvikArquivo(platform::LacoServico& laco);
  ~TTolvikArquivo() override;

  // Components.
  TSQLConnection xCon{"xCon"};
  TSQLConnection xXml{"xXml"};
  TFDConnection FConXML{"FConXML"};
  TFDConnection FConDADOS{"FConDADOS"};
  TSQLQuery QryExecAgendamento{"QryExecAgendamento"};
  TSQLQuery QryAgendParametro{"QryAgendParametro"};
  TClientDataSet CdsAgendParametro{"CdsAgendParametro"};
  TClientDataSet CdsExecAgendamento{"CdsExecAgendamento"};

  // Framework events.
  void ServiceStart(bool& Started);
  void ServiceStop(bool& Stopped);
  void ServicePause(bool& Paused);
  void ServiceContinue(bool& Continued);
  void TimerExecucaoTimer();

  // The task table of every type, filled at construction; handed to each task module.
  const TTabelaTarefas& Tabela() const { return FTabela; }
  // The types the timer verifies and executes (file tasks; every type with TodosOsTipos = 1).
  std::vector<TTipoTarefa> TiposDoServico() const;

  // The four connections as handed to every data module.
  TConexoes Conexoes() { return {&FConDADOS, &FConXML, &xCon, &xXml}; }

  bool PreparaConexao(bool FConectar);
  bool PreparaParametros();
  bool PreparaDadosArquivo();
  bool PreparaDadosEquipamento();
  void SetHoraVerificacao(TDateTime FValor);
  void SetHoraExecucao(TDateTime FValor);
  void VerificaTarefasExecutar();
  void ExecutaTarefa(int FIdTarefa);
  // The operator's `--run ID`: entry ID of any task type through its handler; true when the
  // handler reported success.
  bool ExecutaAgendamentoAvulso(int FIdAgendamento);

  // The log gate: passes the line on only while FLogAtivo of the global instance is true.
  static void AdicionaLog(const std::string& FLinha);

  // The loop's event table for this object.
  platform::LacoServico::Eventos Eventos();

  // State (read by tests and the status line).
  const TArquivo& Executavel() const { return FExecutavel; }
  const TEquipamentoPC& Equipamento() const { return FEquipamento; }
  int TempoVerificacao() const { return FTempoVerificacao; }
  int TempoExecucao() const { return FTempoExecucao; }
  long long Temporizador() const { return FTemporizador; }
  bool LogAtivo() const { return FLogAtivo; }
  TDateTime HoraVerificacao() const { return FHoraVerificacao; }
  TDateTime HoraExecucao() const { return FHoraExecucao; }
  platform::LacoServico& TimerExecucao() { return laco_; }
  // Why the last tick could not reach the databases (empty when it could).
  const std::string& FalhaTick() const { return FFalhaTick; }
  // Why the log cannot be written, as found at the last start (empty when it can).
  const std::string& AvisoLog() const { return FAvisoLog; }
  // The status line between ticks: when the next tick and the next verification are due.
  std::string StatusEntreCiclos() const;

 private:
  platform::LacoServico& laco_;
  TTabelaTarefas FTabela;
  TArquivo FExecutavel;
  TEquipamentoPC FEquipamento;
  TDateTime FHoraVerificacao = DataHoraZero;
  TDateTime FHoraExecucao = DataHoraZero;
  int FTempoVerificacao = 600;
  int FTempoExecucao = 60;
  long long FTemporizador = 60000;
  bool FLogAtivo = false;
  std::string FErroConexao;  // the last connection failure
  std::string FFalhaTick;
  std::string FAvisoLog;
  std::string FAtividade;  // status line of the run in progress ("Executando ... (desde hh:nn:ss)")
  TDateTime FInicioProgresso = DataHoraZero;
  bool FQualquerTipo = false;       // ExecutaTarefa runs an entry of any type (the operator's --run)
  bool FResultadoExecucao = false;  // the handler's result of the last ExecutaTarefa
  static void Situacao(const std::string& FTexto);
  void Atividade(const std::string& FTexto);
};

// The single instance of the process (the log gate reads it).
TTolvikArquivo* TolvikArquivo();

}  // namespace tolvik
