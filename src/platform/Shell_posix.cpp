/*
 * Opens a web address with an external program: the command set by DefineComandoAbreUrl, else
 * xdg-open, with the address added as its last argument. Both functions share the command list
 * under one mutex, so it can be replaced while another thread opens a URL. AbreUrl copies the list
 * under the lock and runs the copy.
 */
#include "platform/Shell.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/Processos.h"

namespace tolvik::platform {
namespace {
std::mutex g_mutex;
std::vector<std::string> g_comando;

bool ComecaCom(const std::string& s, const std::string& prefixo) {
  return s.size() > prefixo.size() &&
         std::equal(prefixo.begin(), prefixo.end(), s.begin(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}
}  // namespace

void DefineComandoAbreUrl(std::vector<std::string> comando) {
  std::lock_guard lock(g_mutex);
  g_comando = std::move(comando);
}

bool AbreUrl(const std::string& url) {
  if (!ComecaCom(url, "http://") && !ComecaCom(url, "https://")) return false;
  // Any control byte below 0x20, including a newline or a tab, rejects the address before any
  // program runs.
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    return false;
  std::vector<std::string> cmd;
  {
    std::lock_guard lock(g_mutex);
    // The list is copied under the lock so the program runs without holding the mutex; an empty
    // list means the default program.
    cmd = g_comando.empty() ? std::vector<std::string>{"xdg-open"} : g_comando;
  }
  std::string programa = cmd.front();
  // The configured words after the program name come first, and the URL is always the final
  // argument.
  std::vector<std::string> args(cmd.begin() + 1, cmd.end());
  args.push_back(url);
  auto r = ExecutaPrograma(programa, args, "", true);
  // Success needs the program to have started and to have exited with code 0.
  return r.Iniciado && r.CodigoSaida == 0;
}

}  // namespace tolvik::platform
