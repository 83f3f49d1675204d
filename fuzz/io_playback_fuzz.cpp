// The input playback reader over any bytes: whole blocks are played, a torn tail ends playback,
// and the played step state always reads back as a terminated string of valid text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "world/io_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> copy(data, data + size);
  InputState& s = IO_State();
  s.recordFile = fmemopen(copy.data(), copy.size(), "rb");
  if (s.recordFile == nullptr) return 0;
  s.playback = true;
  s.playbackEnded = false;
  s.recording = false;
  const size_t blocks = size / IO_RECORD_BLOCK_SIZE;
  for (size_t i = 0; i <= blocks; ++i) {
    IO_Update();
    const char* text = IO_GetKeyboardString();
    size_t length = std::strlen(text);
    if (length > IO_STRING_MAX * 3) std::abort();
    // Every unit became 1 to 3 bytes of UTF-8; no surrogate was let in.
    for (int32_t u = 0; u < IO_STRING_UNITS; ++u) {
      uint16_t unit = s.step.keyboardString[u];
      if (unit >= 0xD800 && unit <= 0xDFFF) std::abort();
    }
    if (s.step.keyboardString[IO_STRING_MAX] != 0) std::abort();
    IO_KeyDown(s.step.lastKey);
    IO_ButtonDown(s.step.currentButton[0], 0);
  }
  if (!s.playbackEnded && size % IO_RECORD_BLOCK_SIZE != 0) std::abort();
  std::fclose(s.recordFile);
  s.recordFile = nullptr;
  s.playback = false;
  return 0;
}
