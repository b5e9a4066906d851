// A file as exchanged between the update, the web API and the closing package.
#pragma once

#include <string>
#include <vector>

#include "host/DataHora.h"

namespace tolvik {

struct TArquivo {
  std::string Nome;     // file name
  std::string Caminho;  // folder
  std::string Versao;
  TDateTime DataHora = DataHoraZero;
  std::string File64;   // contents in Base64
};

using TArquivos = std::vector<TArquivo>;

// Appends one element.
void TArquivosAdd(TArquivos& FArquivos, const std::string& FNome, const std::string& FCaminho,
                  TDateTime FDataHora = DataHoraZero, const std::string& FVersao = "",
                  const std::string& FFile64 = "");

}  // namespace tolvik
