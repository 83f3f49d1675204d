// The data area's mutable state that outlives one load of the game data, in one struct with one
// accessor: what the composition root and the command line hand the reader before it runs (the
// hooks of the layers above, the compiled code's name tables and slot counts, embedded game
// data, the switches). Each file reaches its part through Data_State(); other areas call the
// data area's functions.
//
// What stays apart: the loaded data itself and each resource table, kept beside their code and
// reset with every load.
#pragma once

#include <cstdint>

#include "data/data_hooks.h"
#include "data/game_data.h"

struct GameDataWiring {
  GameDataHooks hooks{};
  CompiledNameCell* const* variableNames = nullptr;
  CompiledNameCell* const* functionNames = nullptr;
  int32_t globalSlots = 0;
  int32_t instanceSlots = 0;
  const uint8_t* embedded = nullptr;  // game data carried by the executable
  uint32_t embeddedSize = 0;
  bool inAWindow = false;    // "-inawindow"
  bool steamSwitch = false;  // "-steam"
};

struct DataState {
  GameDataWiring gameData{};
  DataHooks hooks{};
};

DataState& Data_State();
