/*
 * Adds a Latin font to ImGui's atlas only when its file is readable, since ImGui may assert on
 * failure.
 */
#include "platform/imgui_fonts.h"

#include <imgui.h>
#include <unistd.h>

namespace platform {

void ImGuiFonts_AddLatin(ImGuiIO& io, float pixels) {
  static constexpr char kLatinFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (access(kLatinFont, R_OK) == 0)
    io.Fonts->AddFontFromFileTTF(kLatinFont, pixels, nullptr, io.Fonts->GetGlyphRangesDefault());
}

}  // namespace platform
