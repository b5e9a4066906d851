// The service log: one file per executable and day in Log/ beside the executable,
// and the guard that writes every operation's block.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "host/DataHora.h"

namespace tolvik {

// Appends one line to today's log file; never fails outward (a line that cannot be written is lost).
// Registered secrets in the line are masked, control characters become blanks and a line longer
// than kTamanhoMaximoLinhaLog keeps that prefix. Log/ is created with kModoPastaLog and the file
// with kModoArquivoLog; a link in the place of either is never followed (the line is lost).
void AdicionaLog(const std::string& FLinha);
inline constexpr unsigned kModoPastaLog = 0750;
inline constexpr unsigned kModoArquivoLog = 0640;
inline constexpr std::size_t kTamanhoMaximoLinhaLog = 64 * 1024;

// Why today's log file cannot be written (creating Log/ when missing); empty when it can. Writes
// nothing to the file.
std::string ErroGravacaoLog();
// Secrets (passwords, tokens, keys) never reach the log in the clear: once registered, every
// occurrence of the value in a line written through AdicionaLog or a LogBlock becomes "********".
// Values shorter than kTamanhoMinimoSegredo are not registered: masking them would garble ordinary
// text. Thread-safe; registering the same value twice keeps one entry.
inline constexpr const char* kMascaraSegredo = "********";
inline constexpr std::size_t kTamanhoMinimoSegredo = 4;
void RegistraSegredo(std::string_view FValor);
// The text with every registered secret masked (for writers other than the log, e.g. stderr).
std::string MascaraSegredos(std::string FTexto);

// Line as it is written (timestamp prefix, padding of headers and separators), without CR LF.
std::string FormataLinhaLog(const std::string& FLinha, TDateTime quando);

// Full path of the log file of the given day.
std::string ArquivoLog(TDateTime dia);


using EscritorLog = void (*)(const std::string&);

// While one is alive on this thread, the lines of AdicionaLog are gathered in memory and written
// with one append when the outermost ends (also when kTamanhoLoteLog bytes gather or the day's
// file changes), so a block of many lines costs one write. Each line keeps the time it was logged.
class LoteLog {
 public:
  explicit LoteLog(bool ativo = true);
  ~LoteLog();
  LoteLog(const LoteLog&) = delete;
  LoteLog& operator=(const LoteLog&) = delete;

 private:
  bool ativo_;
};
inline constexpr std::size_t kTamanhoLoteLog = 64 * 1024;

enum class FormaErro { Traco, Igual, TracoDoisPontos };  // "-Erro = msg;", "=Erro: msg;", "-Erro: msg;"
enum class FormaOk { ComTraco, SemTraco };  // "-Nome = OK;" or "Nome = OK;"

// Writes the block of one operation: the header at construction, the closing line at scope exit
// (success, early return or exception), with helpers for the usual lines in between.
class LogBlock {
 public:
  struct Opcoes {
    FormaErro erro = FormaErro::Traco;
    FormaOk ok = FormaOk::ComTraco;
    bool fecha = true;            // write the closing line "Nome;"
    EscritorLog escritor = nullptr;  // default: AdicionaLog
    bool soErros = false;         // write only the error line (operations without a block of their own)
    bool lote = false;            // the block's lines, nested blocks included, in one write (LoteLog)
  };

  explicit LogBlock(std::string nome) : LogBlock(std::move(nome), Opcoes{}) {}
  LogBlock(std::string nome, Opcoes opcoes);
  ~LogBlock();
  LogBlock(const LogBlock&) = delete;
  LogBlock& operator=(const LogBlock&) = delete;

  const std::string& nome() const { return nome_; }

  void linha(const std::string& texto) const;                          // as given
  void valor(std::string_view nome, std::string_view valor) const;    // "-nome = valor;"
  void valor(std::string_view nome, long long valor) const;
  void passo(std::string_view verbo, std::string_view objeto) const;  // "-Verbo: objeto;"
  void aviso(std::string_view texto) const;                           // "=texto;"
  void erro(std::string_view mensagem) const;                         // per FormaErro
  void ok() const;                                                    // per FormaOk

  // Runs the body; an exception is logged as the block's error line and the neutral value
  // (value-initialised result: false, 0, empty) is returned.
  template <class F>
  auto guard(F&& corpo) const -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    try {
      return std::forward<F>(corpo)();
    } catch (const std::exception& e) {
      erro(e.what());
    } catch (...) {
      erro("Erro desconhecido");
    }
    if constexpr (!std::is_void_v<R>) return R{};
  }

  // Same, with an explicit neutral value.
  template <class F, class R>
  R guard(F&& corpo, R neutro) const {
    try {
      return std::forward<F>(corpo)();
    } catch (const std::exception& e) {
      erro(e.what());
    } catch (...) {
      erro("Erro desconhecido");
    }
    return neutro;
  }

 private:
  void escreve(const std::string& s, bool ehErro = false) const;
  std::string nome_;
  Opcoes op_;
  LoteLog lote_;  // ends after the closing line
};

// "Sim"/"Não" for log lines.
inline const char* SimNao(bool b) { return b ? "Sim" : "Não"; }

}  // namespace tolvik
