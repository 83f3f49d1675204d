// Fonts reach the game data (FONT), the file sandbox (TrueType files) and sprites (sprite fonts)
// through the services wired here; text drawing finds loaded fonts through the font table.
#pragma once

void Fonts_Connect();
void Fonts_Disconnect();
