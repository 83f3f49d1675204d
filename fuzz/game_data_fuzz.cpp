// Reads arbitrary bytes as a game-data file (both passes) and as a debug file. Every outcome is
// fine except a crash, a sanitizer report or a hang.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/game_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  std::vector<uint8_t> copy(data, data + size);  // exact bounds for the address sanitizer
  const uint32_t n = static_cast<uint32_t>(copy.size());
  if (Code_Load(copy.data(), n)) LoadGameData_ProcessChunks(copy.data(), n);
  LoadDebugInfo(copy.data(), n);
  GameData_Release();
  return 0;
}
