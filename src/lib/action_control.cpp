// The question actions, the control actions and score, lives and health with their captions,
// drawings and health bar.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/error_report.h"
#include "core/random.h"
#include "core/run_globals.h"
#include "core/text_helpers.h"
#include "core/world_interface.h"
#include "data/sprite.h"
#include "gfx/draw_primitives.h"
#include "gfx/picture_draw.h"
#include "lib/action_common.h"
#include "lib/action_units.h"
#include "lib/dialogs.h"

namespace action {

namespace {

// The comparison of the number questions: 1 less, 2 greater, anything else exactly equal.
bool CompareNumber(double value, double argument, double op) {
  // Codes 3 and 4, which CompareValues takes as at most and at least, fall to the equality test
  // here.
  switch (Nearest(op)) {
    case 1: return value < argument;
    case 2: return value > argument;
    default: return value == argument;
  }
}

void Answer(ScriptValue& result, bool yes) { SetReal(result, yes ? 1 : 0); }

const char* TextOrEmpty(const ScriptValue& v) {
  // The pointer leads into v's own string, so it must not be kept once v is freed or changed.
  return ScriptValue_Kind(v) == VALUE_STRING && v.str != nullptr ? v.str : "";
}

void DrawText(CInstance* self, double x, double y, const std::string& text) {
  // The relative flag is applied here, so callers pass the raw coordinates; shifting them first
  // would add self's position twice.
  ForwardReal("draw_text", self, nullptr, {PointX(self, x), PointY(self, y), Value(text)});
}

void ClearInput() {
  if (World().clearInput != nullptr) World().clearInput();
}

}  // namespace

// Kinds must match; strings compare bytewise as unsigned characters, reals by their difference.
// 1 less, 2 greater, 3 at most, 4 at least, anything else equal.
bool CompareValues(const ScriptValue& a, const ScriptValue& b, double op) {
  const uint32_t ka = ScriptValue_Kind(a), kb = ScriptValue_Kind(b);
  if (ka != kb) {
    Error_ReportRuntime("Cannot compare arguments.", false);
    return false;
  }
  // Only the sign of the difference counts. "abc" against "abd" makes strcmp negative, so codes 1
  // and 3 answer yes and the others no. If the real difference is NaN, each of the tests is false,
  // equality included.
  double difference = 0;
  if (ka == VALUE_STRING)
    difference = std::strcmp(TextOrEmpty(a), TextOrEmpty(b));  // strcmp compares as unsigned char
  else
    difference = a.real - b.real;
  switch (Nearest(op)) {
    case 1: return difference < 0;
    case 2: return difference > 0;
    case 3: return difference <= 0;
    case 4: return difference >= 0;
    default: return difference == 0;
  }
}

// ---- questions ----

namespace {

// A third argument that rounds to 0, or is missing, selects place_free; any other value selects
// place_empty. If the chosen built-in is not registered it reads as 0, so F_ActionIfEmpty says no
// and F_ActionIfCollision says yes.
bool PlaceFreeFor(CInstance* self, int argc, const ScriptValue* args) {
  const float x = PointX(self, Real(argc, args, 0)), y = PointY(self, Real(argc, args, 1));
  const char* test = Nearest(Real(argc, args, 2)) != 0 ? "place_empty" : "place_free";
  return ForwardReal(test, self, nullptr, {x, y}) != 0;
}

}  // namespace

ACTION_ROUTINE(F_ActionIfEmpty) { Answer(result, PlaceFreeFor(self, argc, args)); }
ACTION_ROUTINE(F_ActionIfCollision) { Answer(result, !PlaceFreeFor(self, argc, args)); }

// The answer is a copy of the argument in its own kind, not a 1 or 0 made from it. The previous
// result is freed first so that its text does not leak.
ACTION_ROUTINE(F_ActionIf) {
  ScriptValue_Free(&result);
  result = ScriptValue{};
  ScriptValue_Copy(&result, &Arg(argc, args, 0));
}

ACTION_ROUTINE(F_ActionIfNumber) {
  const double count = ForwardReal("instance_number", self, other, {Nearest(Real(argc, args, 0))});
  Answer(result, CompareNumber(count, Real(argc, args, 1), Real(argc, args, 2)));
}

// The action takes object, x, y while place_meeting takes x, y, object, hence the changed order in
// the call.
ACTION_ROUTINE(F_ActionIfObject) {
  const float x = PointX(self, Real(argc, args, 1)), y = PointY(self, Real(argc, args, 2));
  Answer(result, ForwardReal("place_meeting", self, other, {x, y, Nearest(Real(argc, args, 0))}) != 0);
}

ACTION_ROUTINE(F_ActionIfQuestion) {
  std::string text = TextOrEmpty(Arg(argc, args, 0));
  String_HashToNewline(text.data());
  // The conversion works in place and may leave the text shorter than the string's recorded size,
  // so the size is cut back to the first terminator.
  text.resize(std::strlen(text.c_str()));
  const bool yes = Question_Show("", text.c_str());
  // Input is cleared only after the dialog has closed, so what was gathered while it was open does
  // not reach the game.
  ClearInput();
  Answer(result, yes);
}

ACTION_ROUTINE(F_ActionIfDice) {
  const double sides = Real(argc, args, 0);
  // Scaling by 1000 lets a fractional number of sides count: 2.5 asks for a draw below 2500. With
  // 1 side or fewer, which includes a missing argument, the answer is yes without a draw.
  Answer(result, sides <= 1 || Random_Below(Nearest(sides * 1000)) < 1001);
}

// Buttons 1 to 3 are held or released in this step; any other value asks that none is held.
ACTION_ROUTINE(F_ActionIfMouse) {
  const int32_t b = Nearest(Real(argc, args, 0));
  if (b >= 1 && b <= 3) {
    // The released test keeps a click visible in the step where the button has already gone up.
    Answer(result, ForwardReal("mouse_check_button", self, other, {b}) != 0 ||
                       ForwardReal("mouse_check_button_released", self, other, {b}) != 0);
    return;
  }
  // Here the answer is inverted: yes when the query for -1 gives 0.
  Answer(result, ForwardReal("mouse_check_button", self, other, {-1}) == 0);
}

ACTION_ROUTINE(F_ActionIfAligned) {
  const double hs = Real(argc, args, 0), vs = Real(argc, args, 1);
  const double x = Var(self, "x"), y = Var(self, "y");
  // The position is compared with the nearest multiple of the grid step. With x = 33 and hs = 16,
  // 33 / 16 rounds to 2, the multiple is 32 and the distance 1, so x is not aligned. A step of 0
  // or less leaves that axis out of the test and avoids dividing by zero. The 0.001 tolerance
  // absorbs rounding error.
  const bool xAligned = hs <= 0 || std::fabs(x - Nearest(x / hs) * hs) < 0.001;
  const bool yAligned = vs <= 0 || std::fabs(y - Nearest(y / vs) * vs) < 0.001;
  Answer(result, xAligned && yAligned);
}

ACTION_ROUTINE(F_ActionIfVariable) {
  Answer(result, CompareValues(Arg(argc, args, 0), Arg(argc, args, 1), Real(argc, args, 2)));
}

// ---- control ----

ACTION_ROUTINE(F_ActionExecuteScript) {
  Value a[5];
  // Script arguments start at index 1, after the script itself. Five are passed whatever argc
  // says, the missing ones as 0. The copies are taken before result is reset and are released when
  // a goes out of scope.
  for (int i = 0; i < 5; ++i) ScriptValue_Copy(&a[i].v, &Arg(argc, args, i + 1));
  ScriptValue_Free(&result);
  result = ScriptValue{};
  Forward(&result, "script_execute", self, other, {Nearest(Real(argc, args, 0)), a[0], a[1], a[2], a[3], a[4]});
}

ACTION_ROUTINE(F_ActionInherited) { ForwardReal("event_inherited", self, other, {}); }

ACTION_ROUTINE(F_ActionDrawVariable) {
  const ScriptValue& v = Arg(argc, args, 0);
  std::string text;
  if (ScriptValue_Kind(v) == VALUE_STRING) {
    text = TextOrEmpty(v);
  } else {
    char buf[64];
    // Whole numbers print without decimals, so 3 gives "3". Others are padded to ten characters
    // with two decimals, so 2.5 gives six spaces and "2.50". A finite double with a fraction is
    // below 2 to the power 52 in size, so that text fits in buf.
    if (v.real == std::floor(v.real))
      std::snprintf(buf, sizeof buf, "%d", Nearest(v.real));
    else
      std::snprintf(buf, sizeof buf, "%10.2f", v.real);
    text = buf;
  }
  DrawText(self, Real(argc, args, 1), Real(argc, args, 2), text);
}

// ---- score, lives and health ----

ACTION_ROUTINE(F_ActionSetScore) {
  const int32_t n = Nearest(Real(argc, args, 0));
  // The sum is formed in double, so adding 1 to a score of 2147483647 does not overflow int32_t
  // before the variable's setter sees it.
  SetVar(nullptr, "score", Relative() ? g_RunGlobals.score + static_cast<double>(n) : n);
}

ACTION_ROUTINE(F_ActionIfScore) {
  Answer(result, CompareNumber(g_RunGlobals.score, Real(argc, args, 0), Real(argc, args, 1)));
}

ACTION_ROUTINE(F_ActionDrawScore) {
  DrawText(self, Real(argc, args, 0), Real(argc, args, 1),
           TextOrEmpty(Arg(argc, args, 2)) + std::to_string(g_RunGlobals.score));
}

// The table is drawn in a 200 x 200 box about the room's centre; the arguments are not used.
ACTION_ROUTINE(F_ActionHighscoreShow) {
  // Halving is done on integers: a room width of 641 gives cx = 320 and a box from 220 to 420.
  const int32_t cx = static_cast<int32_t>(Var(nullptr, "room_width")) / 2;
  const int32_t cy = static_cast<int32_t>(Var(nullptr, "room_height")) / 2;
  ForwardReal("draw_highscore", self, other, {cx - 100, cy - 100, cx + 100, cy + 100});
}

ACTION_ROUTINE(F_ActionHighscoreClear) { ForwardReal("highscore_clear", self, other, {}); }

// The variable's setter raises the no-more-lives event when the value crosses from above 0 to
// 0 or below.
ACTION_ROUTINE(F_ActionSetLife) {
  const int32_t n = Nearest(Real(argc, args, 0));
  SetVar(nullptr, "lives", Relative() ? g_RunGlobals.lives + static_cast<double>(n) : n);
}

ACTION_ROUTINE(F_ActionIfLife) {
  // The count is an integer, so an equality test against a fractional argument such as 2.5 answers
  // no.
  Answer(result, CompareNumber(g_RunGlobals.lives, Real(argc, args, 0), Real(argc, args, 1)));
}

ACTION_ROUTINE(F_ActionDrawLife) {
  DrawText(self, Real(argc, args, 0), Real(argc, args, 1),
           TextOrEmpty(Arg(argc, args, 2)) + std::to_string(g_RunGlobals.lives));
}

ACTION_ROUTINE(F_ActionDrawLifeImages) {
  const int32_t sprite = Nearest(Real(argc, args, 2));
  // The index must be checked before Sprite_Data, whose result is used below without a null test.
  if (!Sprite_Exists(sprite)) return;
  const float x = PointX(self, Real(argc, args, 0)), y = PointY(self, Real(argc, args, 1));
  const CSprite* s = Sprite_Data(sprite);
  // Frame 0 is repeated once per life, each copy one sprite width further right: width 16 and
  // three lives give offsets 0, 16 and 32. Zero or negative lives draw nothing.
  for (int32_t i = 0; i < g_RunGlobals.lives; ++i)
    Picture_Draw(s->FramePicture(0), x + static_cast<float>(i * s->width), y, 1, 1, 0, 0xFFFFFF, 1);
}

// The setter raises the no-more-health event in the same way.
ACTION_ROUTINE(F_ActionSetHealth) { SetVar(nullptr, "health", RelativeTo(g_RunGlobals.health, Real(argc, args, 0))); }

ACTION_ROUTINE(F_ActionIfHealth) {
  // Health is not rounded by F_ActionSetHealth, so the equality test compares exact values and
  // 49.5 does not match 50.
  Answer(result, CompareNumber(g_RunGlobals.health, Real(argc, args, 0), Real(argc, args, 1)));
}

// The health-bar colour codes of the action's two menus (colours are 0xBBGGRR).
struct BarColours {
  uint32_t min, mid, max;
};

// The table starts at code 2: code 4 reads kBack[2], white. Codes outside 2 to 16 give black,
// including 1, and the bounds test keeps the index inside the 15 entries.
uint32_t HealthBackColour(int32_t code) {
  static constexpr uint32_t kBack[] = {0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080, 0x008000, 0x008080, 0x800000,
                                       0x800080, 0x808000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF,
                                       0xFFFF00};
  return code >= 2 && code <= 16 ? kBack[code - 2] : 0;
}

// Code 0 runs from red through yellow to green and code 1 from black through grey to white. Codes
// 3 to 17 use one colour for the whole bar, so code 5 reads kOne[2], white. Code 2 and anything
// out of range give black. The table starts one code later than the one in HealthBackColour.
BarColours HealthBarColours(int32_t code) {
  if (code == 0) return {0x0000FF, 0x00FFFF, 0x00FF00};
  if (code == 1) return {0x000000, 0x808080, 0xFFFFFF};
  static constexpr uint32_t kOne[] = {0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                      0x808000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
  if (code >= 3 && code <= 17) return {kOne[code - 3], kOne[code - 3], kOne[code - 3]};
  return {0, 0, 0};
}

ACTION_ROUTINE(F_ActionDrawHealth) {
  const float x1 = PointX(self, Real(argc, args, 0)), y1 = PointY(self, Real(argc, args, 1));
  const float x2 = PointX(self, Real(argc, args, 2)), y2 = PointY(self, Real(argc, args, 3));
  // This argument is used twice: rounded as the background's colour code, and through Flag as an
  // on/off switch. That separates 0, which turns the switch off, from 1, which is black with the
  // switch on.
  const double back = Real(argc, args, 4);
  const BarColours bar = HealthBarColours(Nearest(Real(argc, args, 5)));
  GR_Draw_HealthBar(x1, y1, x2, y2, static_cast<float>(g_RunGlobals.health), HealthBackColour(Nearest(back)), bar.min,
                    bar.mid, bar.max, 0, Flag(back), true);
}

// Only a show value of exactly 1 shows; a caption that is not a string becomes empty.
ACTION_ROUTINE(F_ActionSetCaption) {
  RunGlobals& g = g_RunGlobals;
  g.showScore = Nearest(Real(argc, args, 0)) == 1;
  Run_SetCaption(&g.captionScore, TextOrEmpty(Arg(argc, args, 1)));
  g.showLives = Nearest(Real(argc, args, 2)) == 1;
  Run_SetCaption(&g.captionLives, TextOrEmpty(Arg(argc, args, 3)));
  g.showHealth = Nearest(Real(argc, args, 4)) == 1;
  Run_SetCaption(&g.captionHealth, TextOrEmpty(Arg(argc, args, 5)));
  // Set even when the new settings equal the old ones; nothing here compares them. Missing
  // arguments read as 0, so they turn a caption off and empty its text.
  g.captionChanged = true;
}

}  // namespace action
