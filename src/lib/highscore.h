// The table of the ten best scores, kept in "hiscore.dat" in the save area, and its built-ins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/builtin_table.h"

constexpr int32_t kHighscorePlaces = 10;

void Score_Init();  // ten entries of the empty-entry name with score 0
void Score_Load();  // reads "hiscore.dat" from the save area
void Score_End();   // writes it when the table changed

// The table's contents as the file holds them, and reading them back (a short or foreign image
// leaves the table as it is). Both clear the changed flag only as loading and saving do.
std::vector<uint8_t> Score_Serialise();
void Score_LoadFrom(const uint8_t* data, int32_t size);

void Score_Add(const char* name, int32_t score);  // null name: an entry without a name
int32_t Score_Value(int32_t place);               // 0 outside 1..10
std::string Score_Name(int32_t place);            // "" outside 1..10 or without a name
bool Score_Changed();

// Text drawing for draw_highscore, from the graphics layer (unset: nothing is drawn).
struct HighscoreTextHooks {
  void (*draw)(float x, float y, const char* text) = nullptr;
  float (*width)(const char* text) = nullptr;
};
void Highscore_SetTextHooks(const HighscoreTextHooks& hooks);

// The highscore built-ins, in the order the interaction family registers them.
void F_HighscoreShow(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args);
void F_HighscoreSetBackground(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args);
void F_HighscoreSetBorder(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args);
void F_HighscoreSetFont(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args);
void F_HighscoreSetStrings(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args);
void F_HighscoreSetColors(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args);
void F_HighscoreShowExt(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args);
void F_HighscoreClear(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args);
void F_HighscoreAdd(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args);
void F_HighscoreAddCurrent(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args);
void F_HighscoreValue(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args);
void F_HighscoreName(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args);
void F_DrawHighscore(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args);
