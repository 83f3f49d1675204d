// The file family: numbered binary and text files, whole files and folders, file names,
// programs and the command line, INI files and the in-memory registry, HTTP requests and JSON.
// One registrar puts them all into the built-in table in their fixed order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "data/memory_file.h"

class IniFile;

// Slots 1 .. 31 of each table are handed out; text slot 0 is the single file of the older
// interface, binary slot 0 is never used.
constexpr int32_t FILE_SLOT_COUNT = 32;

enum BinaryFileMode : int32_t { BIN_READ = 0, BIN_WRITE = 1, BIN_READ_WRITE = 2 };

struct BinaryFileSlot {
  bool inUse = false;
  std::string name;  // as the script gave it
  std::string path;
  int32_t mode = BIN_READ;
  MemoryFile* memory = nullptr;  // mode BIN_READ
  FILE* stream = nullptr;        // the other modes
  bool lastWasWrite = false;     // a stream must be repositioned between a write and a read
};

enum TextFileState : int32_t { TEXT_FREE = 0, TEXT_READING = 1, TEXT_WRITING = 2 };

struct TextFileSlot {
  int32_t state = TEXT_FREE;
  std::string path;
  MemoryFile* memory = nullptr;  // reading slots 1 .. 31
  FILE* stream = nullptr;        // writing slots, and slot 0 in both states
};

struct RegistryEntry {
  std::string name;
  std::string value;
};

// All mutable state of the family.
struct FileFamilyState {
  BinaryFileSlot binary[FILE_SLOT_COUNT];
  TextFileSlot text[FILE_SLOT_COUNT];
  // The one search of file_find_first: names in the order found, the cursor, the active flag.
  std::vector<std::string> findList;
  size_t findCursor = 0;
  bool findActive = false;
  IniFile* ini = nullptr;  // the open INI document, or none
  std::vector<RegistryEntry> registry;
};
FileFamilyState& File_State();

// Empties both slot tables and registers the 80 built-ins of the family.
void InitFileFunctions();
// Shutdown: closes every binary slot that still holds a file and every text slot.
void File_CloseAll();
// Creates the folder part of a file path (cut at the last '\', else the last '/') with every
// missing parent; a path without a separator creates nothing.
void File_EnsureDirectory(const char* path);

// Registrars of the groups, in the order InitFileFunctions calls them.
void File_RegisterSlots();
void File_RegisterFileSystem();
void File_RegisterRegistryAndIni();
void File_RegisterHttp();
void File_RegisterJson();

// Closes the open INI document (saving it when it has a file and changed) and returns its text;
// "" with none open.
std::string Ini_CloseOpen();
// Forgets the registry and closes the open INI without saving (tests, shutdown).
void Ini_Reset();
