/*
 * Tests the name and description conversions for task kinds, commands, schedule kinds and
 * situations, the lookup of a schedule's parameters by name, and that building and destroying a
 * task each log exactly once. The conversion tests pin fixed ordinal/name pairs, run a round trip
 * over every ordinal up to the last one known, accept names in any letter case and reject
 * near-miss names. The lookup test adds two parameters under the same name and expects the later
 * one. The lifecycle test reads the installation fixture's log only after the task has left its
 * scope.
 */
#include "tasks/Tarefa.h"

#include <gtest/gtest.h>

#include <string>

#include "support/Instalacao.h"

namespace tolvik {
namespace {

// The search restarts one character past each hit, so overlapping matches are counted: "aaa" in
// "aaaa" counts 2.
size_t Ocorrencias(const std::string& texto, const std::string& trecho) {
  size_t n = 0;
  for (size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}

TEST(TarefaConversoes, NomesOrdinaisERetorno) {
  // The ordinals pin the enums' declaration order; inserting or reordering a member would move
  // ttaArquivo away from 4, for example, and fail here.
  struct Caso { int ordinal; const char* nome; } tipos[] = {
      {0, "ttaNenhum"}, {4, "ttaArquivo"}, {5, "ttaBackup"}, {13, "ttaFechamentoMensal"},
      {16, "ttaApiWhatsapp"}, {18, "ttaDFe"}, {21, "ttaEgg"}};
  for (const auto& c : tipos) {
    // Both directions are checked, ordinal to name and name back to the same ordinal; the streamed
    // name tells which case failed.
    EXPECT_EQ(TipoTarefaToStr(static_cast<TTipoTarefa>(c.ordinal)), c.nome);
    EXPECT_EQ(static_cast<int>(StrToTipoTarefa(c.nome)), c.ordinal) << c.nome;
  }
  Caso comandos[] = {{0, "cmdNenhum"},          {7, "cmdArquivoVerificar"},       {8, "cmdArquivoBaixar"},
                     {9, "cmdArquivoInstalar"}, {33, "cmdApiTolvikEnviarComando"}, {41, "cmdArquivoLimparLog"},
                     {43, "cmdApiWhatsappChecarNumero"}, {45, "cmdEggLoveYou"}};
  for (const auto& c : comandos) {
    EXPECT_EQ(ComandoToStr(static_cast<TComando>(c.ordinal)), c.nome);
    EXPECT_EQ(static_cast<int>(StrToComando(c.nome)), c.ordinal) << c.nome;
  }
  // Every member goes to its name and back.
  for (int i = 0; i <= 21; ++i) EXPECT_EQ(StrToTipoTarefa(TipoTarefaToStr(TTipoTarefa(i))), TTipoTarefa(i));
  // The bounds are the last ordinals the tables above name (21 is ttaEgg, 45 is cmdEggLoveYou); a
  // member added after them goes unchecked until the bound is raised.
  for (int i = 0; i <= 45; ++i) EXPECT_EQ(StrToComando(ComandoToStr(TComando(i))), TComando(i));
  for (int i = 0; i <= 5; ++i)
    EXPECT_EQ(StrToTipoAgendamento(TipoAgendamentoToStr(TTipoAgendamento(i))), TTipoAgendamento(i));
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(StrToSituacao(SituacaoToStr(TSituacao(i))), TSituacao(i));
  EXPECT_EQ(TipoAgendamentoToStr(tagDiario), "tagDiario");
  EXPECT_EQ(TipoAgendamentoToStr(tagAnual), "tagAnual");
  EXPECT_EQ(SituacaoToStr(sitEmAtraso), "sitEmAtraso");
}

TEST(TarefaConversoes, CaixaIgnoradaENomeDesconhecidoEhInvalido) {
  // Letter case is ignored, but nothing else is: an extra suffix, leading, trailing or inner
  // spaces, the empty string and the numeral "4" all give the invalid sentinel.
  EXPECT_EQ(StrToTipoTarefa("TTAARQUIVO"), ttaArquivo);
  EXPECT_EQ(StrToComando("CMDarquivoBAIXAR"), cmdArquivoBaixar);
  EXPECT_EQ(StrToTipoAgendamento("tagunico"), tagUnico);
  for (const char* s : {"ttaArquivos", "", " ttaArquivo", "ttaArquivo ", "tta Arquivo", "4"}) {
    TTipoTarefa t = StrToTipoTarefa(s);
    EXPECT_EQ(t, TipoTarefaInvalido) << s;
    EXPECT_FALSE(TipoTarefaValido(t));
    // The invalid sentinel has no name and no description, so it can never be mistaken for a
    // member.
    EXPECT_EQ(TipoTarefaToStr(t), "");
    EXPECT_EQ(DescricaoFromTipoTarefa(t), "");
  }
  EXPECT_EQ(StrToComando("cmdArquivoVerificarX"), ComandoInvalido);
  EXPECT_EQ(StrToTipoAgendamento("tagQuinzenal"), TipoAgendamentoInvalido);
  EXPECT_EQ(StrToSituacao("sit"), SituacaoInvalida);
  EXPECT_FALSE(ComandoValido(ComandoInvalido));
  // 46 is one past cmdEggLoveYou, so it is out of range and has no name.
  EXPECT_FALSE(ComandoValido(static_cast<TComando>(46)));
  EXPECT_EQ(ComandoToStr(static_cast<TComando>(46)), "");
  EXPECT_TRUE(ComandoValido(cmdEggLoveYou));
}

TEST(TarefaConversoes, Descricoes) {
  // Not every member has a description: ttaApiTolvik, ttaEgg and several commands give empty text.
  struct { TTipoTarefa t; const char* d; } tipos[] = {
      {ttaNenhum, "Nenhuma"},
      {ttaRegistro, "Registro de dados"},
      {ttaArquivo, "Arquivo(s) do sistema"},
      {ttaBackup, "Backup de segurança"},
      {ttaFechamentoMensal, "Fechamento mensal"},
      {ttaInventarioAnual, "Inventário anual"},
      {ttaApiWhatsapp, "Envio de mensagens Whatsapp"},
      {ttaNotificacao, "Envio e verificação de notificações do sistema"},
      {ttaDFe, "Distribuição de DFe"},
      {ttaApiTolvik, ""},
      {ttaEgg, ""}};
  for (const auto& c : tipos) EXPECT_EQ(DescricaoFromTipoTarefa(c.t), c.d) << TipoTarefaToStr(c.t);

  struct { TComando c; const char* d; } comandos[] = {
      {cmdArquivoVerificar, "Arquivo: Verificar"},     {cmdArquivoBaixar, "Arquivo: Baixar"},
      {cmdArquivoInstalar, "Arquivo: Instalar"},       {cmdArquivoEnviarAviso, "Arquivo: Enviar mensagem"},
      {cmdArquivoEnviarEmail, "Arquivo: Enviar email"}, {cmdArquivoLimparLog, ""},
      {cmdBackupExecutar, ""},                          {cmdNenhum, ""}};
  for (const auto& c : comandos) EXPECT_EQ(DescricaoFromComando(c.c), c.d) << ComandoToStr(c.c);
}

TEST(Agendamento, ParametroPeloNomeUltimoExatoOuVazio) {
  TAgendamento agd;
  TParametro p;
  p.Nome = "ARQUIVO";
  p.vString = "vBrn.exe";
  agd.AdicionaParametro(p);
  p.Nome = "URL";
  p.vString = "http://x";
  agd.AdicionaParametro(p);
  p.Nome = "ARQUIVO";
  p.vString = "vInstall.exe";
  p.vInteger = 7;
  agd.AdicionaParametro(p);
  p.vString = "alterado depois";  // the entry holds a copy

  ASSERT_EQ(agd.Parametros.size(), 3u);
  EXPECT_EQ(agd.Parametros[1].Nome, "URL");
  // Two entries are named ARQUIVO; the lookup returns the one added last, together with its
  // integer.
  TAgendamento::TParametro achado = agd.ParametroPeloNome("ARQUIVO");
  EXPECT_EQ(achado.vString, "vInstall.exe");
  EXPECT_EQ(achado.vInteger, 7);

  // The name must match exactly, case and spaces included; a miss or an empty name gives a default
  // parameter with empty strings, zero numbers and empty date and time fields.
  for (const char* nome : {"arquivo", "ARQUIVO ", "", "NADA"}) {
    TParametro vazio = agd.ParametroPeloNome(nome);
    EXPECT_EQ(vazio.Nome, "") << nome;
    EXPECT_EQ(vazio.vString, "");
    EXPECT_EQ(vazio.vInteger, 0);
    EXPECT_EQ(vazio.vFloat, 0);
    EXPECT_TRUE(DataHoraVazia(vazio.vDate) && DataHoraVazia(vazio.vTime) && DataHoraVazia(vazio.vDateTime));
  }
}

TEST(Tarefa, CriacaoEDestruicaoRegistradasUmaVez) {
  teste::Instalacao inst;
  {
    TTarefa tarefa;
    EXPECT_EQ(tarefa.TpTarefa, ttaNenhum);
    EXPECT_EQ(tarefa.Situacao, sitNenhum);
    EXPECT_EQ(tarefa.Agendamento.Comando, cmdNenhum);
    EXPECT_FALSE(tarefa.Agendamento.Erro);
    // Inside the scope the task is still alive, so no destroy line may have been written yet.
    EXPECT_EQ(inst.textoLog().find("TTarefa.Destroy"), std::string::npos);
  }
  const std::string log = inst.textoLog();
  // Construction and destruction each write three lines (start, OK, end); each must appear exactly
  // once, so a repeated creation or a double destruction shows up as a count of 2.
  for (const char* linha : {": TTarefa.Create:", ": TTarefa.Create = OK;\r\n", ": TTarefa.Create;\r\n",
                            ": TTarefa.Destroy:", ": TTarefa.Destroy = OK;\r\n", ": TTarefa.Destroy;\r\n"})
    EXPECT_EQ(Ocorrencias(log, linha), 1u) << linha;
  // Construction must finish logging before destruction starts.
  EXPECT_LT(log.find("TTarefa.Create;"), log.find("TTarefa.Destroy:"));
}

}  // namespace
}  // namespace tolvik
