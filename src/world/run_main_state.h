// Whether the game started and whether the run has finished, for the one-time end of the run.
#pragma once

struct RunMainState {
  bool gameStarted = false;
  bool finished = false;
};
