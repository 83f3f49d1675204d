// Process-wide values that describe the running game rather than any instance. Plain data: the
// frame loop, the built-in variables and saved games read and write the fields directly.
#pragma once

#include <cstdint>

struct RunGlobals {
  bool running;          // the frame loop runs while set
  bool debugPaused;      // the remote debugger has paused the game
  int32_t transitionKind;
  int32_t score;
  int32_t lives;
  double health;
  bool showScore;
  bool showLives;
  bool showHealth;
  bool captionChanged;   // set by writes to show_score and by the caption action
  char* captionScore;    // owned tracked texts
  char* captionLives;
  char* captionHealth;
  int32_t viewCurrent;
  int32_t cursorSprite;
  bool automaticDraw;    // draw events run each frame
  uint32_t overlayFlags; // runner overlay: bit 0 information panel, bit 1 profiler bars
  bool actionRelative;   // the action library's relative flag; every event starts with it clear
};

// The core state's run-time globals (core/core_state.h), by the name the runner knows them.
extern RunGlobals& g_RunGlobals;
RunGlobals& Run_Globals();

// Start values of every field; allocates the three caption texts (replacing any held).
void Run_InitGlobals();
// Replaces one caption text with a copy of text (null gives the empty text).
void Run_SetCaption(char** caption, const char* text);
// Releases the caption texts.
void Run_FreeGlobals();
