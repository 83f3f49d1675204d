// Hands arbitrary bytes to font_add as the TrueType file: FreeType must refuse or read them, and
// every glyph found must measure and look up without harm.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/font.h"
#include "gfx/font_table.h"

namespace {
// The input of the current run: the file-reading hook is a plain function and carries no context.
struct FuzzInput {
  const uint8_t* data = nullptr;
  size_t size = 0;
} g_input;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_input = {data, size};
  FontServices s;
  s.readFile = [](const char*, std::vector<uint8_t>* out, std::string*) {
    out->assign(g_input.data, g_input.data + g_input.size);
    return true;
  };
  Font_SetServices(s);
  const int32_t index = Font_Add("fuzz.ttf", 1 + (size > 0 ? data[0] % 48 : 12), false, false, 32, 127);
  if (const CFontQV* f = Font_Data(index)) {
    static const uint16_t kText[] = {'A', 'g', ' ', 0x20AC, 0xFFFD, 0};
    f->TextWidth(kText);
    for (const uint16_t* c = kText; *c != 0; ++c) f->FindGlyph(*c);
  }
  Font_Init();
  return 0;
}
