// The highscore table and "hiscore.dat": "HISC", the s32 total length, then ten entries of
// (s32 name length, name bytes, s32 score), little-endian.
#include "lib/highscore.h"
#include "lib/lib_hook_fields.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/memory_manager.h"
#include "core/run_globals.h"
#include "core/world_interface.h"
#include "data/file_sandbox.h"
#include "lib/file_builtins_common.h"

using namespace file_builtin;

namespace {

constexpr char kFileName[] = "hiscore.dat";
// Longest name, in bytes, that Score_LoadFrom accepts; an entry with a larger count ends the load.
constexpr int32_t kLongestName = 256;

struct ScoreEntry {
  // False means no name at all, which is different from an empty one: F_DrawHighscore makes no
  // draw call for a name when this is false.
  bool hasName = false;
  std::string name;
  int32_t score = 0;
};

struct HighscoreState {
  ScoreEntry table[kHighscorePlaces];
  // Set by Score_Add and cleared by Score_LoadFrom and Score_End, which writes the file only while
  // it is set.
  bool changed = false;
  // Starts true together with the default text, so Score_Init produces named entries before any
  // script has set its own strings.
  bool hasNobody = true;
  std::string nobody = "<nobody>";
  // Settings of a display this platform does not have.
  bool hasCaption = false, hasEscape = false, hasFont = false;
  std::string caption, escape, fontName;
  int32_t background = -1, colourBack = 0, colourNew = 0, colourOther = 0, fontSize = 0;
  bool border = false;
  HighscoreTextHooks text;
};
// The table and settings are built on the first call and shared by all functions here, so no
// caller depends on static initialisation order.
HighscoreState& State() {
  static HighscoreState s;
  return s;
}

// The flag matters only after highscore_set_strings got a non-text second argument. Then
// Score_Init, passing false, makes entries without a name, while highscore_clear, passing true,
// makes entries with an empty name. The score stays 0 in both cases.
ScoreEntry Nobody(bool emptyTextWhenNone) {
  const HighscoreState& s = State();
  ScoreEntry e;
  e.hasName = s.hasNobody || emptyTextWhenNone;
  e.name = s.hasNobody ? s.nobody : "";
  return e;
}

// Shifting the unsigned value keeps negative scores well defined: 258 becomes the bytes 2, 1, 0, 0
// and -1 becomes four bytes of 255.
void PutS32(std::vector<uint8_t>* out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// Each byte is widened to uint32_t before its shift, since a byte promoted to int could be shifted
// into the sign bit. The caller must have checked that four bytes are there.
int32_t GetS32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// An argument that is not text clears both the flag and the old text, so the two never disagree.
void StoreText(std::string* text, bool* has, int argc, ScriptValue* args, int i) {
  *has = IsText(argc, args, i);
  *text = *has ? Text(argc, args, i) : "";
}

}  // namespace

// Must run before Score_Load, because a missing or refused file leaves the table as it stands.
void Score_Init() {
  for (ScoreEntry& e : State().table) e = Nobody(false);
}

std::vector<uint8_t> Score_Serialise() {
  std::vector<uint8_t> out{'H', 'I', 'S', 'C', 0, 0, 0, 0};
  for (const ScoreEntry& e : State().table) {
    // An entry without a name is written with length 0 and no name bytes, so it takes 8 bytes. Ten
    // entries named "<nobody>" take 16 each, which with the 8-byte header makes 168 bytes.
    const auto n = static_cast<int32_t>(e.hasName ? e.name.size() : 0);
    PutS32(&out, n);
    out.insert(out.end(), e.name.begin(), e.name.begin() + n);
    PutS32(&out, e.score);
  }
  const auto total = static_cast<int32_t>(out.size());
  // The total includes the header and is known only now, so it overwrites the four zero bytes
  // reserved after "HISC".
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(total) >> (8 * i));
  return out;
}

void Score_LoadFrom(const uint8_t* data, int32_t size) {
  HighscoreState& s = State();
  s.changed = false;
  if (data == nullptr || size < 8 || std::memcmp(data, "HISC", 4) != 0) return;
  const int32_t stored = GetS32(data + 4);
  // A file cut short declares more bytes than it has, and is refused before any entry changes.
  if (stored > size) return;
  // Every count is checked against the bytes left; a bad entry ends the load there.
  int32_t at = 8;
  for (ScoreEntry& e : s.table) {
    if (size - at < 4) return;
    const int32_t n = GetS32(data + at);
    // The entry needs its count, n name bytes and a 4-byte score. With n = 8, at least 16 bytes
    // must remain from its start. Bounding n first keeps n + 4 from overflowing. Entries read
    // before a bad one stay loaded.
    if (n < 0 || n > kLongestName || size - at - 4 < n + 4) return;
    at += 4;
    // Length 0 stands for no name, so an entry whose name was empty text comes back from the file
    // without one.
    e.hasName = n > 0;
    e.name.assign(reinterpret_cast<const char*>(data + at), static_cast<size_t>(n));
    at += n;
    e.score = GetS32(data + at);
    at += 4;
  }
}

void Score_Load() {
  int32_t size = 0;
  uint8_t* data = LoadSave_ReadSaveFile(kFileName, &size);
  // With no data this still clears the changed flag and leaves the table alone.
  Score_LoadFrom(data, size);
  if (data != nullptr) QV_FREE(data);
}

// The save-file writer makes the folder and replaces the old table only once every byte of the
// new one is down, so a failed write keeps the old table on disk.
void Score_End() {
  HighscoreState& s = State();
  if (!s.changed) return;
  // Cleared before the write, so calling again without a new addition does nothing, whether or not
  // the write succeeded.
  s.changed = false;
  const std::vector<uint8_t> bytes = Score_Serialise();
  if (!LoadSave_WriteFile(kFileName, bytes.data(), static_cast<int32_t>(bytes.size())))
    FILE_LOG("Highscores not saved: cannot write %s\n", kFileName);
}

void Score_Add(const char* name, int32_t score) {
  HighscoreState& s = State();
  // The search passes equal scores, so a newcomer lands below earlier ties: adding 30 to 50, 30,
  // 30, 0 gives index 3. A score no higher than the tenth is dropped without marking the table
  // changed.
  int32_t place = 0;
  while (place < kHighscorePlaces && s.table[place].score >= score) ++place;
  if (place == kHighscorePlaces) return;
  // Runs from the bottom up so each entry is moved down before its slot is overwritten; the old
  // tenth entry falls off.
  for (int32_t i = kHighscorePlaces - 1; i > place; --i) s.table[i] = std::move(s.table[i - 1]);
  s.table[place].hasName = name != nullptr;
  s.table[place].name = name != nullptr ? name : "";
  s.table[place].score = score;
  s.changed = true;
}

// Places count from 1, table indexes from 0.
int32_t Score_Value(int32_t place) {
  return place >= 1 && place <= kHighscorePlaces ? State().table[place - 1].score : 0;
}

std::string Score_Name(int32_t place) {
  return place >= 1 && place <= kHighscorePlaces ? State().table[place - 1].name : std::string();
}

bool Score_Changed() { return State().changed; }

void Highscore_SetTextHooks(const HighscoreTextHooks& hooks) { State().text = hooks; }
const HighscoreTextHooks& Highscore_TextHooks() { return State().text; }

namespace {
void ClearInput() {
  // The hook is optional; without it the input state is left as it is.
  if (World().clearInput != nullptr) World().clearInput();
}
}  // namespace

// The display these settings and the show built-ins are for does not exist on this platform.
FILE_ROUTINE(F_HighscoreShow) { ClearInput(); }
FILE_ROUTINE(F_HighscoreSetBackground) { State().background = Round(argc, args, 0); }
FILE_ROUTINE(F_HighscoreSetBorder) { State().border = Real(argc, args, 0) >= 0.5; }
FILE_ROUTINE(F_HighscoreSetFont) {
  StoreText(&State().fontName, &State().hasFont, argc, args, 0);
  State().fontSize = Round(argc, args, 1);
  FILE_LOG("Function F_HighscoreSetFont has no implementation.\n\n");
}
FILE_ROUTINE(F_HighscoreSetStrings) {
  HighscoreState& s = State();
  StoreText(&s.caption, &s.hasCaption, argc, args, 0);
  StoreText(&s.nobody, &s.hasNobody, argc, args, 1);
  StoreText(&s.escape, &s.hasEscape, argc, args, 2);
}
FILE_ROUTINE(F_HighscoreSetColors) {
  State().colourBack = Round(argc, args, 0);
  State().colourNew = Round(argc, args, 1);
  State().colourOther = Round(argc, args, 2);
}
FILE_ROUTINE(F_HighscoreShowExt) {
  HighscoreState& s = State();
  s.background = Round(argc, args, 1);
  s.border = Real(argc, args, 2) >= 0.5;
  s.colourNew = Round(argc, args, 3);
  s.colourOther = Round(argc, args, 4);
  StoreText(&s.fontName, &s.hasFont, argc, args, 5);
  s.fontSize = Round(argc, args, 6);
  ClearInput();
}
// Clearing does not mark the table changed: the file is replaced only after a later addition.
FILE_ROUTINE(F_HighscoreClear) {
  for (ScoreEntry& e : State().table) e = Nobody(true);
}
FILE_ROUTINE(F_HighscoreAdd) {
  // A name that is not text is passed as null, giving an entry without a name rather than an empty
  // one.
  Score_Add(IsText(argc, args, 0) ? Text(argc, args, 0) : nullptr, Round(argc, args, 1));
}
FILE_ROUTINE(F_HighscoreAddCurrent) {
  Score_Add("DEFAULT", g_RunGlobals.score);
  ClearInput();
}
FILE_ROUTINE(F_HighscoreValue) { SetReal(result, Score_Value(Round(argc, args, 0))); }
FILE_ROUTINE(F_HighscoreName) { SetText(result, Score_Name(Round(argc, args, 0))); }

FILE_ROUTINE(F_DrawHighscore) {
  const HighscoreTextHooks& hooks = State().text;
  // Both hooks are needed, since the score column is placed using the measured text width.
  if (hooks.draw == nullptr || hooks.width == nullptr) return;
  const double x1 = Real(argc, args, 0), y1 = Real(argc, args, 1);
  const double x = std::nearbyint(x1);
  const double width = std::nearbyint(Real(argc, args, 2) - x1);
  // Each row is a tenth of the box height, rounded once: y from 100 to 300 gives rows 20 apart, at
  // 100, 120 and so on to 280.
  const double row = std::nearbyint((Real(argc, args, 3) - y1) / 10);
  double y = std::nearbyint(y1);
  for (const ScoreEntry& e : State().table) {
    if (e.hasName) hooks.draw(static_cast<float>(x), static_cast<float>(y), e.name.c_str());
    char score[16];
    // The longest value, -2147483648, needs 11 characters and the terminator, so it fits in 16.
    std::snprintf(score, sizeof score, "%d", e.score);
    // Right-aligns the score: with x from 50 to 250, a text 40 wide starts at 210.
    hooks.draw(static_cast<float>(x + width - hooks.width(score)), static_cast<float>(y), score);
    y += row;
  }
}
