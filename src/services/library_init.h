// The initialisation code of action libraries: script texts run once each time a game starts.
// Nothing in this system adds texts, so the list stays empty and both operations return at once;
// the list is kept as the place where such code would run (after the per-event object lists and
// before the extensions' initialisation).
#pragma once

#include <cstdint>

// What the list needs of the areas above, filled by the composition root.
struct LibraryHooks {
  // Compiles the text under `name` and runs it once on a temporary instance; false when it does
  // not compile (the compiler's last error then names the fault). Null: nothing runs.
  bool (*runCode)(const char* name, const char* text) = nullptr;
};
void Library_SetHooks(const LibraryHooks& hooks);
const LibraryHooks& Library_Hooks();

// Adds a text to the list (a copy; null keeps an empty entry).
void Library_AddInitCode(const char* text);
// Runs every present, non-empty text in order; a text that does not compile is a fatal error
// ("COMPILATION ERROR in library initialization code"). False when there is no list.
bool Library_RunInitCode();
// Releases every text; the entries stay, empty.
void Library_FreeInitCode();
int32_t Library_InitCodeCount();
