// The SHDR chunk: a list of shader records, each a name, a type word, eight source texts and the
// names of its vertex attributes. The loader reads every record through the bounds-checked view
// and only then hands them, in order, to the graphics layer; an empty entry makes no shader.
#pragma once

#include <cstdint>
#include <vector>

#include "data/game_data.h"

struct ShaderChunkRecord {
  const char* name = "";          // never null (a missing name reads as empty)
  uint32_t type = 0;
  const char* sources[8] = {};    // null: no text for that slot
  std::vector<const char*> attributes;  // a missing name reads as empty
};

// Each record is made into a shader by DataHooks.createShader (data/data_hooks.h); the texts
// point into the game-data image.

// The chunk loader. False (nothing created) for a record or string outside the file, or an
// attribute count that is negative or runs past the chunk.
bool Shader_Load(const GameDataView& file, const GameDataChunk& chunk);
// The records of a chunk without creating anything (tests and tools).
bool ShaderChunk_Read(const GameDataView& file, const GameDataChunk& chunk, std::vector<ShaderChunkRecord>* out);
