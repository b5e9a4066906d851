// Operator commands: the unit (install, uninstall, show), control requests to the running
// instance, the check of Config.ini and today's log in UTF-8.


#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "host/Codificacao.h"
#include "host/Configuracao.h"
#include "host/DataHora.h"
#include "host/Ini.h"
#include "host/Log.h"
#include "host/TextoBasico.h"
#include "platform/Arquivos.h"
#include "platform/Executavel.h"
#include "platform/Instancia.h"
#include "platform/LacoServico.h"
#include "platform/Servicos.h"
#include "service/Opcoes.h"
#include "service/TolvikArquivo.h"
#include "service/Unidade.h"

namespace tolvik {
namespace {

// 1 << 20 bytes (1 MiB) is the most --check-config reads.
constexpr std::uint64_t kLimiteConfig = 1 << 20;  // a Config.ini is a few hundred bytes

std::string PastaUnidades() {
  // The environment variable replaces the unit folder only when it is set and not empty.
  const char* p = std::getenv("TOLVIK_SYSTEMD_DIR");
  return (p && *p) ? p : "/etc/systemd/system";
}

// The request goes to the instance of this program folder only, found through its lock file.
int Pedido(platform::PedidoControle p) {
  const std::string trava = platform::ArquivoTravaInstancia();
  std::string erro;
  // 0 means no running instance of this folder, and a negative value means the lookup failed with
  // erro.
  const std::int64_t pid = platform::ProcessoDaTrava(trava, platform::CaminhoExecutavel(), erro);
  if (pid == 0) {
    std::fprintf(stderr, "Nenhuma instância de %s em execução em %s\n", platform::NomeExecutavel().c_str(),
                 platform::PastaExecutavel().c_str());
    return 1;
  }
  if (pid < 0 || !platform::EnviaPedidoControle(pid, p, erro)) {
    std::fprintf(stderr, "Pedido não enviado à instância de %s: %s\n", platform::PastaExecutavel().c_str(),
                 erro.c_str());
    return 1;
  }
  return 0;
}

// A regular file of at most `limite` bytes, never through a link. False with `erro`.
bool LeArquivoLimitado(const std::string& caminho, std::uint64_t limite, std::string& conteudo, std::string& erro) {
  std::error_code ec;
  std::uint64_t tamanho = 0;
  platform::DescritorArquivo fd = platform::AbreParaLeitura(caminho, ec, &tamanho);
  if (ec) {
    erro = ec.message();
    return false;
  }
  if (tamanho > limite) {
    erro = "arquivo grande demais (" + std::to_string(tamanho) + " bytes)";
    return false;
  }
  // The buffer takes the reported size and is filled by one positioned read from offset 0; an
  // empty file reads nothing and succeeds.
  conteudo.assign(tamanho, '\0');
  if (tamanho > 0) ec = platform::LeNaPosicao(fd.Fd(), conteudo.data(), tamanho, 0);
  if (ec) {
    erro = ec.message();
    return false;
  }
  return true;
}

bool Utf8Valido(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the number of continuation bytes: 0 for ASCII, 1 for C2–DF, 2 for E0–EF
    // and 3 for F0–F4. The bytes C0, C1, F5–FF and a stray continuation byte give 9, which is
    // invalid.
    const std::size_t n = b < 0x80 ? 0 : b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : 9;
    // A sequence must fit in the string: a lone "\xC3" at the end has i + 1 >= size and fails. For
    // ASCII the added 1 makes the test always false.
    if (n == 9 || i + n >= s.size() + (n == 0 ? 1 : 0)) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// A whole number as the program reads one (StrToIntDef).
bool TentaInteiro(std::string_view s, std::int64_t& n) {
  const std::string t(s);
  // The text is parsed twice, with defaults 0 and 1, and a failed parse returns each default:
  // "abc" gives 0 and 1 and is rejected, while "12" gives 12 both times.
  n = StrToIntDef(t, 0);
  return n == StrToIntDef(t, 1);
}

// Keys that the program reads as numbers: those whose default is a whole number, and the
// server port of the database sections.
bool ChaveNumerica(const TChaveConfig& c) {
  std::int64_t n = 0;
  // "Port" counts as numeric in every section, whatever its default.
  return TentaInteiro(c.Padrao, n) || c.Chave == "Port";
}


}  // namespace

int ComandoInstala(const std::vector<std::string>&) {
  // The full path is used only in the message; InstalaServico receives the folder and the name.
  const std::string unidade = PastaUnidades() + "/" + kNomeServico + ".service";
  std::string erro;
  const auto texto = UnidadeSystemd(OpcoesUnidadeInstalacao(), erro);
  // Both failures, writing the unit text and installing it, end with the same message and exit
  // code 1.
  if (!texto || !platform::InstalaServico(PastaUnidades(), kNomeServico, *texto, erro)) {
    std::fprintf(stderr, "O serviço %s não foi instalado: %s\n", kNomeServico, erro.c_str());
    return 1;
  }
  std::printf("Unidade gravada e habilitada: %s\n"
              "Configure os bancos de dados em %sConfig.ini (confira com --check-config) e inicie com "
              "systemctl start %s\n",
              unidade.c_str(), platform::PastaExecutavel().c_str(), kNomeServico);
  return 0;
}

int ComandoDesinstala(const std::vector<std::string>&) {
  std::string erro;
  if (!platform::DesinstalaServico(PastaUnidades(), kNomeServico, erro)) {
    std::fprintf(stderr, "O serviço %s não foi desinstalado por completo: %s\n", kNomeServico, erro.c_str());
    return 1;
  }
  std::printf("Serviço %s desinstalado\n", kNomeServico);
  return 0;
}

int ComandoUnidade(const std::vector<std::string>&) {
  std::string erro;
  const auto texto = UnidadeSystemd(OpcoesUnidadeInstalacao(), erro);
  if (!texto) {
    std::fprintf(stderr, "Unidade não pode ser escrita: %s\n", erro.c_str());
    return 1;
  }
  std::fputs(texto->c_str(), stdout);
  return 0;
}

int ComandoParar(const std::vector<std::string>&) { return Pedido(platform::PedidoControle::Parar); }
int ComandoPausar(const std::vector<std::string>&) { return Pedido(platform::PedidoControle::Pausar); }
int ComandoContinuar(const std::vector<std::string>&) { return Pedido(platform::PedidoControle::Continuar); }

int ComandoVerificaConfig(const std::vector<std::string>&) {
  const std::string arquivo = ArquivoConfigIni();
  std::string bruto, erro;
  std::error_code ec;
  // symlink_status does not follow links, so a link, even a dangling one, counts as existing and
  // goes on to the limited read instead of the "does not exist" message.
  const std::filesystem::file_status st = std::filesystem::symlink_status(arquivo, ec);
  if (!std::filesystem::exists(st)) {
    std::printf("%s não existe: valem os padrões de todas as configurações.\n", arquivo.c_str());
    return 0;
  }
  if (!LeArquivoLimitado(arquivo, kLimiteConfig, bruto, erro)) {
    std::printf("%s: não foi possível ler: %s\n", arquivo.c_str(), erro.c_str());
    return 1;
  }
  // A text that is not valid UTF-8 is taken as Windows-1252 and converted, so lines and messages
  // print as UTF-8.
  const std::string texto = Utf8Valido(bruto) ? bruto : Win1252ParaUtf8(bruto);
  int problemas = 0;
  auto problema = [&](int linha, const std::string& msg) {
    ++problemas;
    if (linha > 0) std::printf("%s:%d: %s\n", arquivo.c_str(), linha, msg.c_str());
    else std::printf("%s: %s\n", arquivo.c_str(), msg.c_str());
  };
  // Any group or other permission bit is a problem: mode 0644 is reported as "0644".
  if (const auto bits = static_cast<unsigned>(st.permissions()); (bits & 077) != 0) {
    char modo[8];
    std::snprintf(modo, sizeof modo, "%04o", bits & 07777);
    problema(0, std::string("permissões ") + modo + ": outros usuários podem ler senhas e a chave (use 0600)");
  }

  const auto chaves = ChavesConfig();
  auto secaoConhecida = [&](const std::string& s) {
    return std::any_of(chaves.begin(), chaves.end(), [&](const TChaveConfig& c) { return IguaisSemCaixa(c.Secao, s); });
  };
  std::map<std::string, int> secoesVistas;  // lower-case name -> first line
  std::map<std::string, int> chavesVistas;  // "section\nkey" -> first line
  std::string secao;
  bool secaoValida = false;
  int numero = 0;
  // The bound pos <= size also processes a last line without a newline; lines are trimmed and
  // numbered from 1, including skipped ones.
  for (std::size_t pos = 0; pos <= texto.size();) {
    std::size_t fim = texto.find('\n', pos);
    if (fim == std::string::npos) fim = texto.size();
    std::string linha = Apara(std::string_view(texto).substr(pos, fim - pos));
    pos = fim + 1;
    ++numero;
    // Blank lines and comment lines starting with ';' or '#' are skipped but still counted.
    if (linha.empty() || linha[0] == ';' || linha[0] == '#') continue;
    if (linha.front() == '[') {
      if (linha.back() != ']') {
        problema(numero, "seção mal formada: " + linha);
        secaoValida = false;
        continue;
      }
      // The name is trimmed. An unknown section is reported once, and its keys are then skipped by
      // secaoValida.
      secao = Apara(std::string_view(linha).substr(1, linha.size() - 2));
      secaoValida = secaoConhecida(secao);
      if (!secaoValida) problema(numero, "seção desconhecida [" + secao + "]: o programa não a lê");
      // Sections are compared in lower case, so [Dados] and [DADOS] are the same section and the
      // second one is reported.
      const auto [it, nova] = secoesVistas.emplace(Minusculas(secao), numero);
      if (!nova) problema(numero, "seção [" + secao + "] repetida: vale a da linha " + std::to_string(it->second));
      continue;
    }
    const auto igual = linha.find('=');
    if (igual == std::string::npos) {
      problema(numero, "linha sem \"=\" (nem seção nem chave)");
      continue;
    }
    const std::string chave = Apara(std::string_view(linha).substr(0, igual));
    const std::string valor = Apara(std::string_view(linha).substr(igual + 1));
    // Before the first header secao is empty; after a malformed header it keeps the previous name,
    // but secaoValida is false.
    if (secao.empty()) {
      problema(numero, "chave " + chave + " fora de qualquer seção");
      continue;
    }
    // The keys of unknown or malformed sections are not checked further, since their section was
    // already reported.
    if (!secaoValida) continue;
    // A key is identified by its section and name in lower case, joined by a newline, so Port in
    // [Dados] and port in [DADOS] collide.
    const auto [it, nova] = chavesVistas.emplace(Minusculas(secao) + "\n" + Minusculas(chave), numero);
    if (!nova) {
      problema(numero, "chave " + chave + " repetida em [" + secao + "]: vale a da linha " + std::to_string(it->second));
      continue;
    }
    const auto c = std::find_if(chaves.begin(), chaves.end(), [&](const TChaveConfig& k) {
      return IguaisSemCaixa(k.Secao, secao) && IguaisSemCaixa(k.Chave, chave);
    });
    if (c == chaves.end()) {
      // The database sections are handed whole to the connection: other keys reach the driver.
      if (IguaisSemCaixa(secao, "DADOS") || IguaisSemCaixa(secao, "XML"))
        std::printf("%s:%d: chave %s de [%s] não está na tabela; é repassada ao driver do banco\n", arquivo.c_str(),
                    numero, chave.c_str(), secao.c_str());
      else
        problema(numero, "chave desconhecida " + chave + " em [" + secao + "]: o programa não a lê");
      continue;
    }
    std::int64_t n = 0;
    // Empty values are not checked. TentaInteiro leaves the parsed value in n, which the interval
    // check below uses.
    if (ChaveNumerica(*c) && !valor.empty() && !TentaInteiro(valor, n)) {
      problema(numero, std::string(c->Chave) + " não é um número: \"" + valor + "\" (vale " +
                           (c->Padrao.empty() ? std::string("vazio") : std::string(c->Padrao)) + ")");
      continue;
    }
    // A check or run interval of 0 or less is reported, with the message that the service then has
    // no cycles.
    if ((c->Id == chTempoVerificacao || c->Id == chTempoExecucao) && !valor.empty() && n <= 0)
      problema(numero, std::string(c->Chave) + " = " + valor + ": com 0 ou menos o serviço fica sem ciclos");
  }
  if (problemas == 0) std::printf("%s: OK\n", arquivo.c_str());
  else std::printf("%s: %d problema(s)\n", arquivo.c_str(), problemas);
  // The exit code is 0 only when no problem was counted.
  return problemas == 0 ? 0 : 1;
}

int ComandoLog(const std::vector<std::string>& args) {
  // "-f" anywhere turns on following; any other argument ends the command with exit code 2.
  const bool segue = std::find(args.begin(), args.end(), "-f") != args.end();
  for (const auto& a : args)
    if (a != "-f") {
      std::fprintf(stderr, "Opção desconhecida para --log: %s\n", a.c_str());
      return 2;
    }
  // Windows-1252 with CR LF in the file; UTF-8 with LF here.
  auto escreve = [](std::string_view bruto) {
    // The log bytes are converted to UTF-8 and every CR is removed, then flushed at once so
    // following shows lines as they arrive.
    std::string t = Win1252ParaUtf8(bruto);
    t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
    std::fwrite(t.data(), 1, t.size(), stdout);
    std::fflush(stdout);
  };
  // The file name comes from the current date.
  std::string arquivo = ArquivoLog(Agora());
  std::uint64_t lido = 0;
  bool avisado = false;
  for (;;) {
    std::error_code ec;
    std::uint64_t tamanho = 0;
    platform::DescritorArquivo fd = platform::AbreParaLeitura(arquivo, ec, &tamanho);
    // Without -f a missing file is an error. With -f the command waits and prints the waiting
    // notice once per file.
    if (ec && !segue) {
      std::fprintf(stderr, "Log de hoje não disponível: %s: %s\n", arquivo.c_str(), ec.message().c_str());
      return 1;
    }
    if (ec && !avisado) {
      std::fprintf(stderr, "Aguardando %s\n", arquivo.c_str());
      avisado = true;
    }
    if (!ec) {
      // A file now shorter than what was already read is read again from the start.
      if (tamanho < lido) lido = 0;  // replaced: start again
      char buf[65536];
      for (;;) {
        // Reads in 64 KiB pieces from the offset lido until LeParte returns 0 or less; lido
        // carries over between polls, so each poll prints only the new bytes.
        const std::int64_t n = platform::LeParte(fd.Fd(), buf, sizeof buf, lido);
        if (n <= 0) break;
        escreve(std::string_view(buf, static_cast<std::size_t>(n)));
        lido += static_cast<std::uint64_t>(n);
      }
    }
    if (!segue) return 0;
    // With -f the file is polled every 500 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // At midnight the service starts the next day's file.
    const std::string hoje = ArquivoLog(Agora());
    // When the date changes, the new day's file is read from its start and the waiting notice may
    // be printed again.
    if (hoje != arquivo) {
      arquivo = hoje;
      lido = 0;
      avisado = false;
    }
  }
}

}  // namespace tolvik
