// Shaders joined to the rest of the runner: the SHDR chunk loader feeding the graphics layer's
// shader table, fatal compile reports framed as shader compilations, and the graphics hooks.
#pragma once

void Shaders_Connect();
void Shaders_Disconnect();
