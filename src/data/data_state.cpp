#include "data/data_state.h"

// Made on first use and never destroyed, like the loaded data it describes.
DataState& Data_State() {
  static DataState* state = new DataState{};
  return *state;
}
