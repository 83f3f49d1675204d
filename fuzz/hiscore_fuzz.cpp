// Reads arbitrary bytes as "hiscore.dat": the load never reads past the data, and a table that
// was loaded writes back to a file that loads to the same table.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/highscore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> copy(data, data + size);  // exact size, so the sanitizer sees over-reads
  Score_Init();
  Score_LoadFrom(copy.data(), static_cast<int32_t>(copy.size()));
  const std::vector<uint8_t> saved = Score_Serialise();
  Score_Init();
  Score_LoadFrom(saved.data(), static_cast<int32_t>(saved.size()));
  if (Score_Serialise() != saved) __builtin_trap();
  return 0;
}
