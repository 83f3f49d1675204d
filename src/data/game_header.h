// The header chunk (GEN8; GEN7 and GENL carry the same record) and the option chunk (OPTN):
// format version, window, switches, save-folder name, room order, the ids already given to
// placed instances and tiles, the audio system and the game's named constants. Everything is
// copied out of the file into owned values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/header_info_flags.h"
#include "data/game_data_view.h"


// Supported header versions; others fail the load.
constexpr int32_t HEADER_VERSION_MIN = 8;
constexpr int32_t HEADER_VERSION_MAX = 13;
// The largest window side a header may ask for (the largest texture side the device makes).
constexpr int32_t HEADER_WINDOW_SIDE_MAX = 16384;

struct GameHeader {
  bool present = false;
  uint8_t debugOff = 0;  // 0: debugging on
  int32_t version = 0;
  std::string fileName;
  std::string configName;
  int32_t lastInstanceId = 0;
  int32_t lastTileId = 0;
  int32_t gameId = 0;
  uint8_t guid[16] = {};
  std::string gameName;
  int32_t windowWidth = 0;
  int32_t windowHeight = 0;
  uint32_t infoFlags = 0;
  bool hasDisplayName = false;
  std::string displayName;  // the window caption; "Quorvex:Vantil" without one
  uint64_t optionFlags = ~uint64_t{0};
  int32_t steamAppId = 0;
  std::vector<int32_t> roomOrder;
  int32_t formatLevel = 800;  // 700 for GEN7 and GENL
};

// Where the room order lies for a version: the offset of its count; -1 for an unsupported one.
int32_t Header_RoomOrderOffset(int32_t version);

// Reads the header record of a body at [body, body + length). Fails (with a reason) on a version
// outside 8 to 13, a field or string outside the body or file, or an empty room order.
bool Header_Read(const GameDataView& file, uint32_t body, uint32_t length, GameHeader* out,
                 std::string* error);

const char* Header_Caption(const GameHeader& header);

constexpr int32_t OPTION_WORD_COUNT = 35;

struct GameOptions {
  uint32_t words[OPTION_WORD_COUNT] = {};
  bool fullScreen = false;
  bool newAudio = false;  // not reset by the defaults
  bool showCursor = true;
  uint32_t windowColour = 0xFFFFFF;
  bool setDisplayMode = false;
  int32_t colourDepth = 0;
  int32_t resolution = 0;
  int32_t frequency = 0;
  bool altEnter = true;
  bool freezeOnLostFocus = false;
  bool allErrorsFatal = false;
  bool unsetVariableError = false;
  std::vector<std::string> constantNames;
  std::vector<std::string> constantValues;
  std::vector<bool> constantHasValue;  // false: a null value reference
  int32_t versionMajor = 0;
  int32_t versionMinor = 0;
};

// The defaults before OPTN (the audio-system choice is kept).
void Option_SetDefaults(GameOptions* options);
// Reads OPTN. `inAWindow` ("-inawindow") clears the full-screen option.
bool Option_Read(const GameDataView& file, uint32_t body, uint32_t length, bool inAWindow,
                 GameOptions* out, std::string* error);
