// An open file held wholly in memory, for the text and binary file built-ins and the saved-game
// reader.
#pragma once

#include <cstdint>

struct MemoryFile {
  uint8_t* data;  // tracked block, owned
  int32_t size;
  int32_t position;  // seeks clamp it into 0 .. size; only GetChar steps past the end
};

// Reads the file from the game folder, else the save area; null when neither has it. A mode
// containing 't' skips a leading UTF-8 byte-order mark.
MemoryFile* MemoryFile_Open(const char* name, const char* mode);
// A memory file over a tracked block it takes (and frees when it cannot be made: null then);
// text skips a leading UTF-8 byte-order mark.
MemoryFile* MemoryFile_Adopt(uint8_t* data, int32_t size, bool text);
void MemoryFile_Close(MemoryFile* file);
int32_t MemoryFile_Tell(const MemoryFile* file);
// Origin 0: offset from the start; 1: from the position; 2: size minus offset. Returns the
// position before the call.
int32_t MemoryFile_Seek(MemoryFile* file, int32_t offset, int32_t origin);
bool MemoryFile_Eof(const MemoryFile* file);
bool MemoryFile_Eoln(const MemoryFile* file);
// The byte at the position, 0xFF at or past the end; the position advances in both cases.
int32_t MemoryFile_GetChar(MemoryFile* file);
// Skips white space and reads a number in C floating-point form; returns its character count.
int32_t MemoryFile_ReadReal(MemoryFile* file, double* out);
int32_t MemoryFile_Read(void* buffer, int32_t itemSize, int32_t count, MemoryFile* file);
