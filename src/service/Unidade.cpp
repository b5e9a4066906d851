/*
 * Builds the systemd unit text for the service from a TOpcoesUnidade, and gathers those options in
 * one of two ways: detected from the running program's folder and Config.ini, or fixed for the
 * package. UnidadeSystemd checks every path and account name before it assembles any text, so a
 * failure returns nullopt with only `erro` filled and no partial unit. PastaBancoLocal turns each
 * database connection text into a writable folder, or into nothing when the text names a server.
 */
#include "service/Unidade.h"


#include <algorithm>
#include <cctype>
#include <filesystem>

#include "data/DataAux.h"
#include "host/Configuracao.h"
#include "host/Ini.h"
#include "host/Pastas.h"
#include "host/TextoBasico.h"
#include "host/Utilitarios.h"
#include "platform/Executavel.h"
#include "platform/Usuarios.h"
#include "service/TolvikArquivo.h"

namespace tolvik {
namespace {

// Group of the embedded engine's lock folder (/tmp/firebird).
constexpr const char* kGrupoFirebird = "firebird";
constexpr const char* kPastaTravasFirebird = "/tmp/firebird";

// A path as one quoted word of a unit file. systemd unquotes C-style escapes inside "..." and
// expands '%' specifiers, so '%' is doubled; it refuses '"', '\'' and '\\' in executable names
// and nothing can carry a control character through, so those are refused here.
std::optional<std::string> CaminhoUnidade(const std::string& caminho, std::string& erro) {
  // An empty path fails here as well, and so does a relative one; the loop below can therefore
  // assume the path starts with '/'.
  if (caminho.empty() || caminho[0] != '/') {
    erro = "caminho não absoluto: " + caminho;
    return std::nullopt;
  }
  std::string r;
  for (char c : caminho) {
    const auto u = static_cast<unsigned char>(c);
    // One refused character rejects the whole path, with no partial result; bytes 0x80 and above
    // pass, so UTF-8 folder names are kept.
    if (u < 0x20 || u == 0x7f || c == '"' || c == '\'' || c == '\\') {
      erro = "caminho com caractere que a unidade systemd não admite: " + caminho;
      return std::nullopt;
    }
    // The '%' is written twice, so "/opt/a%b" becomes "/opt/a%%b" and systemd reads it back as a
    // literal percent sign.
    if (c == '%') r += '%';
    r += c;
  }
  return r;
}

// The checked path wrapped in double quotes; on failure the error text comes from CaminhoUnidade
// unchanged.
std::optional<std::string> Citado(const std::string& caminho, std::string& erro) {
  auto c = CaminhoUnidade(caminho, erro);
  if (!c) return std::nullopt;
  return "\"" + *c + "\"";
}

// User and group names: the portable set, never an option.
bool NomeConta(const std::string& nome) {
  // One to 32 characters drawn only from letters, digits, '_', '-' and '.', with no leading '-';
  // e.g. "tolvik" passes, while "-x" and "" fail.
  if (nome.empty() || nome.size() > 32 || nome[0] == '-') return false;
  return std::all_of(nome.begin(), nome.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
  });
}

// Adds a single '/' unless the text is empty or already ends in one, so "/opt/a" and "/opt/a/"
// compare equal in the duplicate check.
std::string ComBarra(std::string pasta) {
  if (!pasta.empty() && pasta.back() != '/') pasta += '/';
  return pasta;
}

}  // namespace

std::optional<std::string> UnidadeSystemd(const TOpcoesUnidade& o, std::string& erro) {
  erro.clear();
  // Keeps the trailing slash: "/opt/tolvik/Exec/TolvikSvcArquivo" gives "/opt/tolvik/Exec/".
  const std::string pasta = o.Executavel.substr(0, o.Executavel.find_last_of('/') + 1);
  // The executable is checked first. Its folder is a prefix of a checked absolute path, so it
  // passes the same checks, which is why the quoted folder below is dereferenced without a test.
  const auto exe = Citado(o.Executavel, erro);
  if (!exe) return std::nullopt;
  // WorkingDirectory= takes the rest of the line as it is (no quotes), '%' expanded.
  const auto dir = CaminhoUnidade(pasta, erro);
  if (!dir) return std::nullopt;
  std::string gravaveis = *Citado(pasta, erro);
  // The program folder seeds the list, so a writable folder equal to it (after ComBarra) is
  // skipped rather than listed twice.
  std::vector<std::string> vistas{ComBarra(pasta)};
  for (const auto& g : o.Gravaveis) {
    const std::string p = ComBarra(g);
    if (std::find(vistas.begin(), vistas.end(), p) != vistas.end()) continue;
    vistas.push_back(p);
    auto c = Citado(p, erro);
    if (!c) return std::nullopt;
    gravaveis += " -" + *c;  // '-': a folder missing at start is not an error
  }
  // Names are checked after every path and before any text is built, so a bad name also yields no
  // unit.
  for (const auto& n : o.Grupos)
    if (!NomeConta(n)) {
      erro = "nome de grupo inválido: " + n;
      return std::nullopt;
    }
  if (!o.Usuario.empty() && !NomeConta(o.Usuario)) {
    erro = "nome de usuário inválido: " + o.Usuario;
    return std::nullopt;
  }

  std::string u =
      "[Unit]\n"
      "Description=" + std::string(kNomeExibicao) + "\n"
      "Documentation=man:TolvikSvcArquivo(8)\n"
      "After=network-online.target firebird3.0.service\n"
      "Wants=network-online.target\n"
      "\n"
      "[Service]\n"
      "Type=notify\n"
      "ExecStart=" + *exe + "\n"
      "WorkingDirectory=" + *dir + "\n"
      "Restart=on-failure\n"
      "RestartSec=10\n"
      "KillSignal=SIGTERM\n";
  if (!o.Usuario.empty()) u += "User=" + o.Usuario + "\n";
  if (!o.Grupos.empty()) {
    u += "SupplementaryGroups=";
    // Group names are joined by single spaces, e.g. {"firebird"} gives
    // "SupplementaryGroups=firebird".
    for (std::size_t i = 0; i < o.Grupos.size(); ++i) u += (i ? " " : "") + o.Grupos[i];
    u += "\n";
  }
  u += "UMask=0027\n"
       "# Hardening: everything read-only but the program folder and the local database folders.\n"
       "ProtectSystem=strict\n"
       "ReadWritePaths=" + gravaveis + "\n";
  u += o.ProtegeHome ? "ProtectHome=yes\n" : "ProtectHome=no\n";
  u += "PrivateTmp=yes\n"
       // The embedded engine's lock folder is one per machine, shared with every other process.
       "BindPaths=-" + std::string(kPastaTravasFirebird) + "\n"
       "NoNewPrivileges=yes\n"
       "CapabilityBoundingSet=\n"
       "AmbientCapabilities=\n"
       "RestrictSUIDSGID=yes\n"
       "ProtectProc=invisible\n"
       "ProtectKernelTunables=yes\n"
       "ProtectKernelModules=yes\n"
       "ProtectKernelLogs=yes\n"
       "ProtectControlGroups=yes\n"
       "ProtectClock=yes\n"
       "ProtectHostname=yes\n"
       // Volume serials are read through /dev/disk/by-uuid: device nodes stay visible, not usable.
       "DevicePolicy=closed\n"
       "LockPersonality=yes\n"
       "RestrictRealtime=yes\n"
       "RestrictNamespaces=yes\n"
       "RemoveIPC=yes\n"
       "PrivateMounts=yes\n"
       "KeyringMode=private\n"
       "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
       "SystemCallArchitectures=native\n"
       "SystemCallFilter=@system-service\n"
       "SystemCallFilter=~@privileged @resources @mount @debug @cpu-emulation @obsolete @raw-io @reboot @swap @module @clock\n"
       "SystemCallErrorNumber=EPERM\n"
       "\n"
       "[Install]\n"
       "WantedBy=multi-user.target\n";
  return u;
}

// Examples: "/opt/tolvik/Base/DADOS.FDB" gives "/opt/tolvik/Base/"; "Base/DADOS.FDB" with program
// folder "/opt/tolvik/Exec/" gives "/opt/tolvik/Exec/Base/"; "srv:/db/x.fdb" gives "".
std::string PastaBancoLocal(const std::string& conexao, const std::string& pastaPrograma) {
  const std::string c = Apara(conexao);
  if (c.empty()) return "";
  // "host:path" and "host/port:path" go to a server; a local path is absolute or has no ':'.
  if (c[0] != '/' && c.find(':') != std::string::npos) return "";
  std::filesystem::path p(c);
  if (p.is_relative()) p = std::filesystem::path(pastaPrograma) / p;
  // weakly_canonical resolves the parts that exist and normalizes "..", so the folder matches the
  // real path the unit has to open for writing.
  return ComBarra(std::filesystem::weakly_canonical(p.parent_path()).string());
}

TOpcoesUnidade OpcoesUnidadeInstalacao() {
  TOpcoesUnidade o;
  o.Executavel = platform::CaminhoExecutavel();
  const std::string pasta = platform::PastaExecutavel();
  // The folder's owner becomes User= only when the lookup succeeds and the owner is not root;
  // otherwise the unit has no User= line.
  if (const auto dono = platform::DonoDe(pasta); dono && dono->Uid != 0) o.Usuario = dono->Nome;
  // The lock-folder group is added only together with a user, since a unit without User= runs as
  // root.
  if (!o.Usuario.empty() && platform::GrupoExiste(kGrupoFirebird)) o.Grupos.push_back(kGrupoFirebird);
  const bool temIni = ExisteArquivo(ArquivoConfigIni());
  // For each of the three databases, a missing Config.ini or an empty value falls back to the
  // default file; server connections contribute no folder.
  for (const auto& [nome, chave] : {std::pair{"DADOS", chDadosDatabase}, std::pair{"XML", chXmlDatabase},
                                    std::pair{"ONE", chOneDatabase}}) {
    std::string banco = temIni ? ParametroConfig(chave) : "";
    if (Apara(banco).empty()) banco = ArquivoBancoPadrao(nome);
    const std::string p = PastaBancoLocal(banco, pasta);
    if (!p.empty()) o.Gravaveis.push_back(p);
  }
  for (TChaveIni chave : {chPastaUsuarioDocumentos, chPastaUsuarioDownloads}) {
    const std::string p = temIni ? Apara(ParametroConfig(chave)) : "";
    // Only absolute user folders are made writable; relative or empty ones are ignored and leave
    // ProtectHome as it was.
    if (p.empty() || p[0] != '/') continue;
    o.Gravaveis.push_back(p);
    // A configured user folder may lie under /home, so home protection is switched off for the
    // whole unit.
    o.ProtegeHome = false;
  }
  return o;
}

// Fixed values that do not depend on the machine; ProtegeHome keeps its default of true.
TOpcoesUnidade OpcoesUnidadePacote() {
  TOpcoesUnidade o;
  o.Executavel = "/opt/tolvik/Exec/TolvikSvcArquivo";
  o.Usuario = "tolvik";
  o.Grupos = {kGrupoFirebird};
  o.Gravaveis = {"/opt/tolvik/Base/"};
  return o;
}

}  // namespace tolvik
