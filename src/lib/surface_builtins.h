// The texture, surface and screen-capture built-ins (texture_exists ... screen_save_part).
#pragma once

void InitSurfaceFunctions();
