#include "data/data_state.h"

// Made on first use and never destroyed, like the loaded data it describes.
DataState& Data_State() {
  static DataState* state = new DataState{};
  return *state;
}

void Data_SetHooks(const DataHooks& hooks) { Data_State().hooks = hooks; }
const DataHooks& Data_Hooks() { return Data_State().hooks; }
