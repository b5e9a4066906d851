/*
 * Keeps a chain of nested progress scopes through anterior_, with g_atual pointing at the
 * innermost one, so InformaProgresso reaches it without a handle. Each change in percentage goes
 * to the single listener, and exceptions thrown by the listener are dropped.
 */
#include "host/Progresso.h"

#include <utility>

#include "host/Log.h"

namespace tolvik {
namespace {

OuvinteProgresso g_ouvinte;
TProgresso* g_atual = nullptr;

void Avisa(const std::string& descricao, int percentual, bool fim) {
  if (!g_ouvinte) return;
  try {
    g_ouvinte(descricao, percentual, fim);
  } catch (...) {
  }
}

}  // namespace

void DefineOuvinteProgresso(OuvinteProgresso ouvinte) { g_ouvinte = std::move(ouvinte); }

TProgresso::TProgresso(std::string descricao) : descricao_(std::move(descricao)), anterior_(g_atual) {
  g_atual = this;
  // -1 marks a start that has no percentage yet.
  Avisa(descricao_, -1, false);
}

TProgresso::~TProgresso() {
  // The outer scope is restored before the end notice is sent.
  g_atual = anterior_;
  Avisa(descricao_, percentual_, true);
}

void TProgresso::Atualiza(std::uint64_t feito, std::uint64_t total) {
  if (total == 0) return;
  if (feito > total) feito = total;
  // For example, feito 3 of total 8 gives 37.
  const int p = static_cast<int>(feito * 100 / total);
  if (p == percentual_) return;
  percentual_ = p;
  Avisa(descricao_, p, false);
  // A log line is written at most once per new tenth, and only for large totals: reaching 37 logs
  // "30 %" if the last tenth logged was below 3.
  if (total >= kProgressoLogMinimo && p / 10 > decimoLogado_) {
    decimoLogado_ = p / 10;
    AdicionaLog("-Progresso: " + descricao_ + ": " + std::to_string(decimoLogado_ * 10) + " %;");
  }
}

void InformaProgresso(std::uint64_t feito, std::uint64_t total) {
  if (g_atual) g_atual->Atualiza(feito, total);
}

}  // namespace tolvik
