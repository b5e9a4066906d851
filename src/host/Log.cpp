#include "host/Log.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <vector>

#include "host/Codificacao.h"
#include "platform/Arquivos.h"
#include "platform/Executavel.h"

namespace tolvik {
namespace {

constexpr std::size_t kLargura = 75;

// Byte offset of the n-th character of a UTF-8 text (or size when shorter).
std::size_t OffsetCaractere(const std::string& s, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == n) return i;
      ++chars;
    }
  }
  return s.size();
}

std::string Preenche(std::string texto) {
  if (texto == "--") return std::string(kLargura, '-');
  if (texto.empty() || texto.back() != ':') return texto;
  std::size_t tam = TamanhoUtf8(texto);
  if (tam > kLargura) {
    // Wrap at the last blank, hyphen or tab at or before column 75; keep only the first line.
    std::size_t lim = OffsetCaractere(texto, kLargura);
    std::size_t corte = std::string::npos;
    for (std::size_t i = 0; i < lim; ++i)
      if (texto[i] == ' ' || texto[i] == '-' || texto[i] == '\t') corte = i;
    if (corte == std::string::npos) return texto;
    texto = texto.substr(0, texto[corte] == '-' ? corte + 1 : corte);
    tam = TamanhoUtf8(texto);
  }
  if (tam < kLargura) texto.append(kLargura - tam, '-');
  return texto;
}

// A text as it may stand in one log line: control characters (but the tab) become blanks, so a
// value never starts a line of its own, and a very long text keeps a bounded prefix.
std::string LinhaSegura(std::string texto) {
  for (char& c : texto) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7f) c = ' ';
  }
  if (texto.size() > kTamanhoMaximoLinhaLog) {
    std::size_t corte = kTamanhoMaximoLinhaLog;
    while (corte > 0 && (static_cast<unsigned char>(texto[corte]) & 0xC0) == 0x80) --corte;
    const std::size_t omitidos = texto.size() - corte;
    texto.resize(corte);
    texto += " [" + std::to_string(omitidos) + " bytes omitidos]";
  }
  return texto;
}

// The registered secrets, longest first (a secret that contains another is masked whole).
std::shared_mutex g_mutexSegredos;
std::vector<std::string> g_segredos;

}  // namespace

void RegistraSegredo(std::string_view FValor) {
  if (FValor.size() < kTamanhoMinimoSegredo) return;
  std::unique_lock trava(g_mutexSegredos);
  if (std::find(g_segredos.begin(), g_segredos.end(), FValor) != g_segredos.end()) return;
  auto pos = std::find_if(g_segredos.begin(), g_segredos.end(),
                          [&](const std::string& s) { return s.size() < FValor.size(); });
  g_segredos.insert(pos, std::string(FValor));
}

std::string MascaraSegredos(std::string FTexto) {
  std::shared_lock trava(g_mutexSegredos);
  const std::string_view mascara = kMascaraSegredo;
  for (const std::string& s : g_segredos)
    for (auto p = FTexto.find(s); p != std::string::npos; p = FTexto.find(s, p + mascara.size()))
      FTexto.replace(p, s.size(), mascara);
  return FTexto;
}

std::string FormataLinhaLog(const std::string& FLinha, TDateTime quando) {
  return DataHoraLog(quando) + ": " + Preenche(FLinha);
}

std::string ArquivoLog(TDateTime dia) {
  // Asked for every log line: the last answer is kept per thread, for its program path and day.
  struct Ultimo {
    std::string executavel;
    TDateTime dia;
    std::string arquivo;
  };
  thread_local Ultimo ultimo;
  const std::string executavel = platform::CaminhoExecutavel();
  const TDateTime so = SoData(dia);
  if (ultimo.arquivo.empty() || ultimo.dia != so || ultimo.executavel != executavel) {
    ultimo.arquivo =
        platform::PastaExecutavel() + "Log/" + platform::NomeExecutavelSemExtensao() + DataCompacta(dia) + ".log";
    ultimo.executavel = executavel;
    ultimo.dia = so;
  }
  return ultimo.arquivo;
}

namespace {

// Other writers are denied while the lines are written; a collision loses them. Neither Log/ nor
// the file is reached through a link.
void Grava(const std::string& arquivo, const std::string& linhas) {
  if (platform::AcrescentaComTrava(arquivo, linhas, kModoArquivoLog) == std::errc::no_such_file_or_directory &&
      !platform::CriaPastaPrivada(platform::PastaExecutavel() + "Log", kModoPastaLog)) {
    platform::AcrescentaComTrava(arquivo, linhas, kModoArquivoLog);
  }
}

struct Lote {
  int profundidade = 0;
  std::string arquivo;
  std::string linhas;

  void Descarrega() noexcept {
    try {
      if (!linhas.empty()) Grava(arquivo, linhas);
    } catch (...) {
    }
    linhas.clear();
  }
};
thread_local Lote t_lote;

}  // namespace

LoteLog::LoteLog(bool ativo) : ativo_(ativo) {
  if (ativo_) ++t_lote.profundidade;
}

LoteLog::~LoteLog() {
  if (ativo_ && --t_lote.profundidade == 0) t_lote.Descarrega();
}

void AdicionaLog(const std::string& FLinha) {
  try {
    TDateTime agora = Agora();
    std::string linha =
        Utf8ParaWin1252Tolerante(FormataLinhaLog(LinhaSegura(MascaraSegredos(FLinha)), agora)) + "\r\n";
    std::string arquivo = ArquivoLog(agora);
    if (t_lote.profundidade > 0) {
      if (arquivo != t_lote.arquivo) {
        t_lote.Descarrega();
        t_lote.arquivo = std::move(arquivo);
      }
      t_lote.linhas += linha;
      if (t_lote.linhas.size() >= kTamanhoLoteLog) t_lote.Descarrega();
      return;
    }
    Grava(arquivo, linha);
  } catch (...) {
  }
}

std::string ErroGravacaoLog() {
  try {
    const std::string pasta = platform::PastaExecutavel() + "Log";
    const std::string arquivo = ArquivoLog(Agora());
    // Created, or narrowed to its mode when an earlier version made it wider.
    if (auto ec = platform::CriaPastaPrivada(pasta, kModoPastaLog)) return pasta + ": " + ec.message();
    if (auto erro = platform::AcrescentaComTrava(arquivo, "", kModoArquivoLog)) return arquivo + ": " + erro.message();
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

LogBlock::LogBlock(std::string nome, Opcoes opcoes) : nome_(std::move(nome)), op_(opcoes), lote_(opcoes.lote) {
  escreve(nome_ + ":");
}

LogBlock::~LogBlock() {
  if (op_.fecha) escreve(nome_ + ";");
}

void LogBlock::escreve(const std::string& s, bool ehErro) const {
  if (op_.soErros && !ehErro) return;
  try {
    if (op_.escritor)
      op_.escritor(MascaraSegredos(s));
    else
      AdicionaLog(s);
  } catch (...) {
  }
}

void LogBlock::linha(const std::string& texto) const { escreve(texto); }

void LogBlock::valor(std::string_view nome, std::string_view valor) const {
  std::string s;
  s.reserve(nome.size() + valor.size() + 5);
  s.append("-").append(nome).append(" = ").append(valor).append(";");
  escreve(s);
}

void LogBlock::valor(std::string_view nome, long long v) const { valor(nome, std::to_string(v)); }

void LogBlock::passo(std::string_view verbo, std::string_view objeto) const {
  escreve(std::string("-").append(verbo).append(": ").append(objeto).append(";"));
}

void LogBlock::aviso(std::string_view texto) const {
  escreve(std::string("=").append(texto).append(";"));
}

void LogBlock::erro(std::string_view mensagem) const {
  const char* prefixo = op_.erro == FormaErro::Traco ? "-Erro = " : op_.erro == FormaErro::Igual ? "=Erro: " : "-Erro: ";
  escreve(std::string(prefixo).append(mensagem).append(";"), true);
}

void LogBlock::ok() const {
  escreve(std::string(op_.ok == FormaOk::ComTraco ? "-" : "") + nome_ + " = OK;");
}

}  // namespace tolvik
