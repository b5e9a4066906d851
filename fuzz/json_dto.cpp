// JSON reader of the data objects on any text: EJsonDTO only for a JSON string, number or boolean,
// no other exception, and what is read is written back and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "Fuzz.h"
#include "web/ApiWeb.h"

using tolvik::fuzz::Mostra;

namespace {

bool Primitivo(const std::string& texto) {
  auto j = nlohmann::json::parse(texto, nullptr, false);
  return !j.is_discarded() && (j.is_string() || j.is_number() || j.is_boolean());
}

template <typename T, typename Igual>
void Confere(const std::string& texto, Igual igual) {
  T a;
  try {
    a.AsJson(texto);
  } catch (const tolvik::web::EJsonDTO&) {
    FUZZ_EXIGE(Primitivo(texto), "EJsonDTO: %s", Mostra(texto).c_str());
    return;
  }
  const std::string escrito = a.AsJson();
  T b;
  b.AsJson(escrito);
  FUZZ_EXIGE(igual(a, b), "texto: %s\nescrito: %s\nreescrito: %s", Mostra(texto).c_str(), Mostra(escrito).c_str(),
             Mostra(b.AsJson()).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string texto(reinterpret_cast<const char*>(data), size);
  Confere<tolvik::web::TConteudoResposta>(texto, [](const auto& a, const auto& b) {
    return a.FCodigo == b.FCodigo && a.FMensagem == b.FMensagem && a.FConteudo == b.FConteudo &&
           a.FIdwRequisicao == b.FIdwRequisicao;
  });
  Confere<tolvik::web::TConteudoAtualizaSistema>(texto, [](const auto& a, const auto& b) {
    return a.FArquivo == b.FArquivo && a.FVersao == b.FVersao && a.FURL == b.FURL && b.FHashSHA256.empty();  // the hash is read, never written
  });
  return 0;
}
