// The room's picture: each visible view (or the whole room when views are off) is cleared to the
// room colour and shows the visible instances from the deepest up, each by its draw event or,
// without one, its own sprite; then the GUI layer over the whole screen.
#pragma once

void Run_DrawRoom();
// The picture an instance without a draw event shows: its sprite at its place and frame.
void Instance_DrawSelf(const class CInstance* inst);
