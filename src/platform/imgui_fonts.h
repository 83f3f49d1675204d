// Fonts for the runner's own ImGui windows (dialogs and tool windows).
#pragma once

struct ImGuiIO;

namespace platform {

// Adds DejaVu Sans at the given pixel size when the system has it, so that the windows show
// Latin-1 at least: ImGui's built-in font covers only ASCII. Without it ImGui's font stays.
void ImGuiFonts_AddLatin(ImGuiIO& io, float pixels);

}  // namespace platform
