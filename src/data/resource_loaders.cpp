/*
 * Ties five chunk tags to their load functions, four of them with a reset function, and empties
 * the tables again on release.
 */
#include "data/resource_loaders.h"

#include "data/background.h"
#include "data/game_data.h"
#include "data/path.h"
#include "data/sprite.h"
#include "data/texture_pages.h"

void Resources_RegisterChunkLoaders() {
  GameData_RegisterChunkLoader(ChunkTag("SPRT"), Sprite_Load, Sprite_Init);
  GameData_RegisterChunkLoader(ChunkTag("BGND"), Background_Load, Background_Init);
  GameData_RegisterChunkLoader(ChunkTag("PATH"), Path_Load, Path_Init);
  GameData_RegisterChunkLoader(ChunkTag("TPAG"), TPAG_Load, TexturePages_Reset);
  GameData_RegisterChunkLoader(ChunkTag("TXTR"), TXTR_Load, nullptr);
}

void Resources_ReleaseAll() {
  // Sprites and backgrounds go first, before the texture-page entries they draw from.
  Sprite_Shutdown();
  Background_Shutdown();
  Path_Shutdown();
  TexturePages_Forget();
}
