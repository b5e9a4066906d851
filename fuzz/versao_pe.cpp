// Version reader of PE images on any bytes: never reads outside the image (ASan watches the exact
// buffer libFuzzer hands over).
#include <cstddef>
#include <cstdint>
#include <span>

#include "host/VersaoPE.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto v = tolvik::VersaoFixaPE(std::span<const std::uint8_t>(data, size));
  // Two bytes "MZ" are the least a PE image starts with.
  if (v && (size < 2 || data[0] != 'M' || data[1] != 'Z')) __builtin_trap();
  return 0;
}
