// The font table: fonts by index, from the game data (FONT), from TrueType files, from sprites.
// Added fonts are appended and named "__newfont" followed by their index. The FONT chunk also
// carries the code page that maps a byte code to the character a sprite font's frame stands for.
#pragma once

#include <cstdint>

#include "gfx/font.h"

struct TexturePageEntry;

// The texture-page entry whose record starts at that file offset; null when there is none.
using FontEntryResolver = const TexturePageEntry* (*)(void* context, uint32_t offset);

// Empties the table (FreeType is started on first need).
void Font_Init();
// The FONT chunk body at [bodyOffset, bodyOffset + bodyLength) of the file image. Every offset,
// string and glyph is checked against the file; a malformed chunk is logged, leaves the table
// empty and gives false.
bool Font_Load(const uint8_t* file, uint32_t fileSize, uint32_t bodyOffset, uint32_t bodyLength,
               FontEntryResolver resolve, void* context);

int32_t Font_Count();
bool Font_Exists(int32_t index);
const char* Font_GetName(int32_t index);  // "<undefined>" for an invalid or empty index
int32_t Font_Find(const char* name);      // first non-empty index of exactly that name, else -1
CFontQV* Font_Data(int32_t index);        // null for an invalid or empty index

// A TrueType file; -1 (and nothing added) when it cannot be read or opened as a font.
int32_t Font_Add(const char* file, int32_t size, bool bold, bool italic, int32_t first, int32_t last);
// Frame i stands for the code page's character for code first + i.
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
// Frame i stands for character i of the UTF-8 text.
int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation);
// The new font takes the index (the name stays); false for an index out of range, and for a
// file that cannot be opened (the old font stays).
bool Font_Replace(int32_t index, const char* file, int32_t size, bool bold, bool italic, int32_t first,
                  int32_t last);
// Frame i stands for the character first + i itself (no code page).
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation);
bool Font_Delete(int32_t index);

// The character of byte code c: the game data's code page, Windows-1252 when the game data gave
// none; a code outside 0..255 stands for itself.
uint16_t Font_CodePageChar(int32_t code);

// Deletes every font and stops FreeType.
void Font_Shutdown();
