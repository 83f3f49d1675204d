/*
 * Gives the run's globals their start values and manages the three caption texts, which are owned
 * heap copies replaced through one setter.
 */
#include "core/run_globals.h"

#include <cstring>
#include <initializer_list>

#include "core/memory_manager.h"

void Run_SetCaption(char** caption, const char* text) {
  if (text == nullptr) text = "";
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(QV_ALLOC(n + 1));
  std::memcpy(copy, text, n + 1);
  // Released only after the copy is made, since text may point into the old caption.
  MemoryManager::Release(*caption);
  *caption = copy;
}

void Run_InitGlobals() {
  RunGlobals& g = g_RunGlobals;
  g.running = false;
  g.debugPaused = false;
  g.transitionKind = 0;
  g.score = 0;
  g.lives = -1;
  g.health = 100.0;
  g.showScore = true;
  g.showLives = false;
  g.showHealth = false;
  g.captionChanged = false;
  // The setter releases what the field held, so it must not hold uninitialised bytes here.
  Run_SetCaption(&g.captionScore, "Score: ");
  Run_SetCaption(&g.captionLives, "Lives: ");
  Run_SetCaption(&g.captionHealth, "Health: ");
  g.viewCurrent = 0;
  g.cursorSprite = -1;
  g.automaticDraw = true;
  g.actionRelative = false;
}

void Run_FreeGlobals() {
  RunGlobals& g = g_RunGlobals;
  for (char** caption : {&g.captionScore, &g.captionLives, &g.captionHealth}) {
    // Nulling the field afterwards keeps a later Run_InitGlobals from releasing the same block
    // twice.
    MemoryManager::Release(*caption);
    *caption = nullptr;
  }
}
