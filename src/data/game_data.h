// The game-data file: finding it (embedded, "data.win" beside the executable, or "-game"), its
// side files ("options.ini", ".zqdebug"), and the two walks over its chunks. The header pass
// reads the header, the code and string tables and binds variable references; the full pass
// hands every chunk to its loader, binds function references and the compiled code's name
// tables. The file image is kept, unmodified, for the whole run; everything taken from it is
// read through a bounds-checked view, and a bad file fails the load with a log line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/game_data_view.h"
#include "data/game_header.h"

class IniFile;

// --- Chunks ---------------------------------------------------------------------------------

constexpr uint32_t ChunkTag(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
// The four characters of a tag, unprintable bytes shown as '?'.
std::string ChunkTag_Text(uint32_t tag);

struct GameDataChunk {
  uint32_t tag;
  uint32_t offset;  // of the body, from the start of the file
  uint32_t length;  // of the body
};

// A loader of the full pass: reads its chunk through the view into its own tables. Returning
// false (a malformed record) fails the load.
using ChunkLoader = bool (*)(const GameDataView& file, const GameDataChunk& chunk);
// Resource Parts register their loader (and the reset of their table, run at the start of the
// full pass) by tag. Known chunks without a loader are kept and skipped.
void GameData_RegisterChunkLoader(uint32_t tag, ChunkLoader load, void (*reset)());
// The chunk of that tag from the last walk (the first one of the file), or null.
const GameDataChunk* GameData_FindChunk(uint32_t tag);
// The list that makes up a list chunk's body, each entry 0 or an offset inside the file.
bool GameData_ReadList(const GameDataView& file, const GameDataChunk& chunk, std::vector<uint32_t>* entries);

// --- Hooks of the layers above --------------------------------------------------------------

struct GameDataHooks {
  void (*registerBuiltins)() = nullptr;                     // once, in the header pass
  void (*optionsLoaded)(const GameOptions& options) = nullptr;  // OPTN read (window colour, ...)
  void (*createGlobalSlots)(int32_t count) = nullptr;      // the compiled code's global values
  int32_t (*loadVirtualButtons)(IniFile* ini) = nullptr;   // section "IO_VIRTUAL_BUTTONS"
  void (*setDebugMode)(bool on) = nullptr;                 // "Debug" of options.ini
  void (*setTrace)(bool on) = nullptr;                     // "Trace" of options.ini
};
void GameData_SetHooks(const GameDataHooks& hooks);

// The compiled game code's name tables: null-terminated arrays of pointers to cells whose ids
// the full pass fills (variables always resolve; unknown functions get -1).
struct CompiledNameCell {
  const char* name;
  int32_t id;
};
void GameData_SetCompiledNameTables(CompiledNameCell* const* variables, CompiledNameCell* const* functions);
// Slot counts declared by the compiled code (the embedded descriptor's first two words).
void GameData_SetSlotCounts(int32_t globalSlots, int32_t instanceSlots);
int32_t GameData_InstanceSlotCount();

// Game data carried by the executable itself (null: none).
void GameData_SetEmbedded(const uint8_t* data, uint32_t size);
// "-inawindow" and "-steam" of the command line.
void GameData_SetInAWindow(bool on);
void GameData_SetSteamSwitch(bool on);
bool GameData_SteamSwitch();

// --- Loading --------------------------------------------------------------------------------

// Finds and reads the file and its side files; true when game data was obtained. The path
// comes from LoadSave_SetGameDataPath (file_sandbox.h) unless data is embedded.
bool RunnerLoadGame();
// The header pass over data and size (the loaded image by default). False for a bad file.
bool Code_Load(const uint8_t* data, uint32_t size);
bool Code_Load();
// The full pass: "LoadGameData()" then every chunk to its loader; false for a bad file or an
// unknown chunk.
bool LoadGameData();
bool LoadGameData_ProcessChunks(const uint8_t* data, uint32_t size);
// The ".zqdebug" file: line information and source texts by code index, used once the header
// pass has found that they fit its code (docs/game-data.md). Always true; a bad file, or one
// that does not fit, is logged and ignored whole.
bool LoadDebugInfo(const uint8_t* data, uint32_t size);
// The debug file beside game data: its name with the extension replaced by ".zqdebug" ("" when
// the name has no extension).
std::string GameData_DebugFilePath(const std::string& dataPath);
// The stamp a debug file carries of the code it describes: a CRC-32 of the CODE chunk's body.
uint32_t DebugFile_CodeStamp(const uint8_t* codeBody, uint32_t length);
void Runner_ReadIniDefaults(IniFile* ini);
// Drops the loaded image, the tables and the side files (shutdown and tests).
void GameData_Release();
// Once every chunk is loaded and prepared: most of an embedded image (texture pages, masks,
// sounds) is never read again, so its pages leave the process's memory; what is read later
// comes back from the executable. A file read into memory stays as it is.
void GameData_LoadFinished();

// --- What the passes keep -------------------------------------------------------------------

const uint8_t* GameData_Image();
uint32_t GameData_ImageSize();
// Why RunnerLoadGame could not read the game data, as one plain sentence naming the file ("" when
// it could, or when the reason is only in the log).
const std::string& GameData_LoadProblem();
const GameDataView& GameData_File();
// True when p points inside the loaded image.
bool GameData_InFile(const void* p);
const GameHeader& GameData_Header();
const GameOptions& GameData_Options();
IniFile* GameData_OptionsIni();  // null without an options.ini
int32_t GameData_FormatLevel();
bool GameData_BytecodeMode();  // a CODE chunk was present

struct CodeEntry {
  const char* name;
  const uint8_t* bytecode;  // an owned copy with variable and function ids bound
  uint32_t length;
};
int32_t GameData_CodeCount();
const CodeEntry* GameData_Code(int32_t index);  // null outside the table

int32_t GameData_StringCount();
const char* GameData_String(int32_t index, uint32_t* length = nullptr);  // null outside

// The debug file's tables (null / 0 when absent or not matching the code).
const uint32_t* GameData_DebugLineInfo(int32_t codeIndex, uint32_t* count);
const char* GameData_DebugSource(int32_t codeIndex);
