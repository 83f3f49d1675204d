// The room's picture, once per step. Views that follow an instance move first; then each visible
// view (or the whole room when views are off) is drawn into its port or its surface: the room
// colour, the background layers, instances, tiles and automatically drawn particle systems merged
// from the deepest up, then the foreground layers. The GUI layer covers the window afterwards, and
// the cursor sprite is drawn last.
#pragma once

void Run_DrawRoom();
// Moves the views that follow an instance and records the views drawn this frame (the mouse maps
// through them); with views off the record is emptied.
void Run_UpdateViews();
// At room start: the window takes the room's size (with views, the extent of the visible ports,
// at least 8 x 8), clamped to the screen; a different size is requested from the window.
void Run_FitWindowToRoom();
// The picture an instance without a draw event shows: its sprite at its place and frame.
void Instance_DrawSelf(const class CInstance* inst);
