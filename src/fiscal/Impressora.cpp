/*
 * Holds one DANFE printing function for the whole process behind a mutex: RegistraImpressoraDanfe
 * replaces it, and ImprimeDanfe copies it under the lock and turns a false result or any exception
 * into a message in erro.
 */
#include "fiscal/Impressora.h"

#include <mutex>
#include <utility>

#include "host/Texto.h"

namespace tolvik {

namespace {

std::mutex& Trava() {
  static std::mutex m;
  return m;
}

TImpressoraDanfe& Registrada() {
  static TImpressoraDanfe f;
  return f;
}

}  // namespace

void RegistraImpressoraDanfe(TImpressoraDanfe FImpressora) {
  std::lock_guard<std::mutex> l(Trava());
  Registrada() = std::move(FImpressora);
}

bool ImprimeDanfe(const TNFe& nfe, const TConfiguracaoDANFe& config, const std::string& arquivoPDF,
                  std::string& erro) {
  TImpressoraDanfe f;
  {
    std::lock_guard<std::mutex> l(Trava());
    f = Registrada();
  }
  if (!f) {
    erro = "Nenhuma impressora de DANFE registrada";
    return false;
  }
  try {
    // The copy runs unlocked, so a slow print does not block registration.
    if (f(nfe, config, arquivoPDF)) return true;
    erro = "A impressão do DANFE falhou: " + arquivoPDF;
  } catch (const std::exception& e) {
    erro = std::string("A impressão do DANFE falhou: ") + e.what();
  } catch (...) {
    erro = "A impressão do DANFE falhou";
  }
  return false;
}

std::string NomeArquivoDanfe(const std::string& FPasta, const TNFe& nfe) {
  return WithDelim(FPasta) + nfe.Chave + "-nfe.pdf";
}

}  // namespace tolvik
