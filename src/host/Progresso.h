// Progress of long work (downloads, extractions, backups, closings), for whoever watches: the
// service shows it in its status line. One activity at a time, the innermost one counts (one
// working thread). A long activity also writes a line to the log at every tenth of the way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tolvik {

// Activities of at least this size write their tenths to the log.
inline constexpr std::uint64_t kProgressoLogMinimo = 8ull << 20;

// Called when an activity starts (percentual -1), when its whole percentage changes, and when it
// ends (fim true).
using OuvinteProgresso = std::function<void(const std::string& descricao, int percentual, bool fim)>;
void DefineOuvinteProgresso(OuvinteProgresso ouvinte);

// One activity, for the life of the object: "Baixando vBrn.zip", "Extraindo vBrn.zip".
class TProgresso {
 public:
  explicit TProgresso(std::string descricao);
  ~TProgresso();
  TProgresso(const TProgresso&) = delete;
  TProgresso& operator=(const TProgresso&) = delete;

  // `feito` of `total` units (bytes); total 0: unknown yet.
  void Atualiza(std::uint64_t feito, std::uint64_t total);

 private:
  std::string descricao_;
  TProgresso* anterior_;
  int percentual_ = -1;
  int decimoLogado_ = 0;
};

// Updates the innermost activity in progress, if any (for callbacks that do not hold it).
void InformaProgresso(std::uint64_t feito, std::uint64_t total);

}  // namespace tolvik
