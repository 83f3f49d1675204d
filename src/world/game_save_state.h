// The queued load of a saved game, applied at the start of the next step.
#pragma once

#include <cstdint>
#include <memory>

#include "core/buffer.h"

struct GameSaveState {
  std::unique_ptr<IBuffer> file;  // bytes of a queued file load (owned here, never a script id)
  int32_t bufferId = -1;          // a queued game buffer, looked up when applied
};
