// Assertions on texts (logs, answers, mails) shared by the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvik::teste {

inline bool Contem(const std::string& texto, const std::string& trecho) {
  return texto.find(trecho) != std::string::npos;
}

// Every expected fragment occurs in the text, each after the previous one.
inline ::testing::AssertionResult EmOrdem(const std::string& texto, const std::vector<std::string>& partes) {
  size_t pos = 0;
  for (const auto& p : partes) {
    const auto achou = texto.find(p, pos);
    if (achou == std::string::npos)
      return ::testing::AssertionFailure() << "faltou (em ordem): " << p << "\n--- texto ---\n" << texto;
    pos = achou + p.size();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tolvik::teste
