// Translates arbitrary text as an HLSL shader of the game data: the first byte picks the stage and
// the dialect, the rest is the source. The translator module is not instrumented, so this finds
// crashes and hangs rather than new paths; a short source that translates is a good seed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gfx/hlsl_translator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const std::string source(reinterpret_cast<const char*>(data) + 1, size - 1);
  HlslTranslation out;
  Hlsl_Translate(source, (data[0] & 1) != 0 ? HlslStage::Pixel : HlslStage::Vertex, (data[0] & 2) != 0, &out);
  return 0;
}
