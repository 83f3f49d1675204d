/*
 * Keeps a growing list of script texts and runs them in the order added through the runCode hook.
 * One shared state holds list and hooks, so the hook must be set before the run for the texts to
 * have any effect.
 */
#include "services/library_init.h"

#include <cstdio>

#include "core/error_report.h"
#include "core/memory_manager.h"
#include "core/script_value.h"

namespace {

struct LibraryInitState {
  int32_t count = 0;
  char** texts = nullptr;  // tracked texts; an entry may be null
  LibraryHooks hooks{};
};

LibraryInitState& State() {
  static LibraryInitState s;
  return s;
}

}  // namespace

void Library_SetHooks(const LibraryHooks& hooks) { State().hooks = hooks; }
const LibraryHooks& Library_Hooks() { return State().hooks; }

void Library_AddInitCode(const char* text) {
  LibraryInitState& s = State();
  // The result goes to a separate pointer, so a failed allocation leaves the old list usable and
  // drops only the new text.
  char** grown = static_cast<char**>(QV_REALLOC(s.texts, sizeof(char*) * static_cast<size_t>(s.count + 1)));
  if (grown == nullptr) return;
  s.texts = grown;
  s.texts[s.count++] = text != nullptr ? String_Duplicate(text) : nullptr;
}

bool Library_RunInitCode() {
  LibraryInitState& s = State();
  if (s.texts == nullptr) return false;
  for (int32_t i = 0; i < s.count; ++i) {
    const char* text = s.texts[i];
    if (text == nullptr || text[0] == '\0') continue;
    char name[32];
    // The number is the position in the list, with empty entries counted.
    std::snprintf(name, sizeof name, "Library.%d", i);
    if (s.hooks.runCode != nullptr && !s.hooks.runCode(name, text)) {
      char message[1024];
      const char* error = Error_LastCompile();
      std::snprintf(message, sizeof message, "COMPILATION ERROR in library initialization code\n%s",
                    error != nullptr ? error : "");
      Error_Display(message, true);
      break;  // the fatal error ends the game
    }
  }
  return true;
}

void Library_FreeInitCode() {
  LibraryInitState& s = State();
  for (int32_t i = 0; i < s.count; ++i) {
    QV_FREE(s.texts[i]);
    // The count stays, so entries must become null for a later run to skip them and a second
    // release to find nothing.
    s.texts[i] = nullptr;
  }
}

int32_t Library_InitCodeCount() { return State().count; }
