// Registers the loaders of the resource chunks this area owns (sprites, backgrounds, paths,
// texture-page entries and texture pages) with the game-data reader, each with the reset of its
// table.
#pragma once

void Resources_RegisterChunkLoaders();
// Empties every table of those chunks (shutdown and tests).
void Resources_ReleaseAll();
