// The instance, sprite, sound, room, alarm, time-line and game actions.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/error_report.h"
#include "core/memory_manager.h"
#include "core/random.h"
#include "core/text_helpers.h"
#include "core/world_interface.h"
#include "data/background.h"
#include "data/file_sandbox.h"
#include "data/sprite.h"
#include "lib/action_common.h"
#include "lib/action_units.h"
#include "lib/dialogs.h"

namespace action {

namespace {

constexpr int32_t kAlarmCount = 12;

// Rounds the object index and applies the relative flag to the point, so the routines below pass
// raw arguments. speedDirection is null for an instance without motion, otherwise it points to two
// floats.
void Create(CInstance* self, double object, double x, double y, const float* speedDirection) {
  if (State().ops.createInstance == nullptr) return;
  State().ops.createInstance(Nearest(object), PointX(self, x), PointY(self, y), speedDirection);
}

void ClearInput() {
  if (World().clearInput != nullptr) World().clearInput();
}

// The new audio system is in force when the game's options chose it.
bool NewAudio() { return ForwardReal("audio_system", nullptr, nullptr, {}) != 0; }

// A replacement file is looked for where the replace reads it: the save area, then the game.
bool ReplacementFileExists(const char* name) {
  return name != nullptr && *name != '\0' && (LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name));
}

// The text stays owned by the argument, so the pointer is good only while args is unchanged. A
// missing or non-string argument gives an empty string, which ReplacementFileExists rejects.
const char* TextArg(int argc, const ScriptValue* args, int i) {
  const ScriptValue& v = Arg(argc, args, i);
  return ScriptValue_Kind(v) == VALUE_STRING && v.str != nullptr ? v.str : "";
}

}  // namespace

// ---- instances and sprites ----

ACTION_ROUTINE(F_ActionCreateObject) {
  Create(self, Real(argc, args, 0), Real(argc, args, 1), Real(argc, args, 2), nullptr);
  SetReal(result, 0);
}

ACTION_ROUTINE(F_ActionCreateObjectMotion) {
  // The order is speed, then direction, as createInstance expects. The array lives on this frame,
  // so it is valid for the duration of the call only.
  const float motion[2] = {static_cast<float>(Real(argc, args, 3)), static_cast<float>(Real(argc, args, 4))};
  Create(self, Real(argc, args, 0), Real(argc, args, 1), Real(argc, args, 2), motion);
  SetReal(result, 0);
}

ACTION_ROUTINE(F_ActionCreateObjectRandom) {
  // Without this hook no candidate can be checked, so nothing is created and result stays
  // untouched.
  auto exists = State().ops.objectExists;
  if (exists == nullptr) return;
  int32_t objects[4];
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    objects[i] = Nearest(Real(argc, args, i));
    any = any || exists(objects[i]);
  }
  // The draw below repeats until it hits an existing object, so with none among the four it would
  // never end.
  if (!any) return;
  int32_t pick = 0;
  // Missing objects are drawn again, which leaves the existing slots with equal chances. An object
  // listed in two slots is twice as likely: with slots 5, 5, 7 and a missing one, 5 comes up two
  // times in three.
  do pick = objects[Random_Below(4)];
  while (!exists(pick));
  Create(self, pick, Real(argc, args, 4), Real(argc, args, 5), nullptr);
}

ACTION_ROUTINE(F_ActionKillObject) { ForwardReal("instance_destroy", self, other, {}); }

ACTION_ROUTINE(F_ActionChangeObject) {
  // The second argument is reduced to exactly 1 or 0, with 0.5 and above counting as 1.
  ForwardReal("instance_change", self, other, {Nearest(Real(argc, args, 0)), Flag(Real(argc, args, 1)) ? 1 : 0});
}

ACTION_ROUTINE(F_ActionKillPosition) {
  ForwardReal("position_destroy", self, other, {PointX(self, Real(argc, args, 0)), PointY(self, Real(argc, args, 1))});
}

ACTION_ROUTINE(F_ActionSetSprite) {
  SetVar(self, "sprite_index", Nearest(Real(argc, args, 0)));
  const double scale = Real(argc, args, 1);
  // A scale of 0 or less, which includes a missing argument, keeps the instance's current scale.
  if (scale > 0) {
    SetVar(self, "image_xscale", scale);
    SetVar(self, "image_yscale", scale);
  }
}

ACTION_ROUTINE(F_ActionSpriteSet) {
  SetVar(self, "sprite_index", Nearest(Real(argc, args, 0)));
  // A negative index keeps the current image. A missing argument reads as 0 and so sets image 0,
  // and a missing speed likewise sets the speed to 0.
  if (Real(argc, args, 1) >= 0) SetVar(self, "image_index", Real(argc, args, 1));
  SetVar(self, "image_speed", Real(argc, args, 2));
}

// Mirror is compared exactly: 1 flips horizontally, 2 vertically, 3 both.
ACTION_ROUTINE(F_ActionSpriteTransform) {
  SetVar(self, "image_xscale", Real(argc, args, 0));
  SetVar(self, "image_yscale", Real(argc, args, 1));
  SetVar(self, "image_angle", Real(argc, args, 2));
  const double mirror = Real(argc, args, 3);
  // The flip negates the scale stored just above, so the scales must be written first. A
  // horizontal scale of 2 with mirror 1 ends as -2, and a negative scale is turned positive.
  if (mirror == 1 || mirror == 3) SetVar(self, "image_xscale", -Var(self, "image_xscale"));
  if (mirror == 2 || mirror == 3) SetVar(self, "image_yscale", -Var(self, "image_yscale"));
}

ACTION_ROUTINE(F_ActionSpriteColour) {
  SetVar(self, "image_blend", Nearest(Real(argc, args, 0)));
  SetVar(self, "image_alpha", Real(argc, args, 1));
}

// ---- sounds ----

ACTION_ROUTINE(F_ActionSound) {
  const int32_t sound = Nearest(Real(argc, args, 0));
  const bool loop = Flag(Real(argc, args, 1));
  if (NewAudio()) {
    // The type decides which family plays the sound. Any type other than 0 or 1 plays nothing and
    // reports no error, unlike the older path below, which reports a missing sound.
    const double type = ForwardReal("audio_get_type", nullptr, nullptr, {sound});
    if (type == 0) ForwardReal("audio_play_sound", self, other, {sound, 1, loop ? 1 : 0});
    if (type == 1) ForwardReal("audio_play_music", self, other, {sound, loop ? 1 : 0});
    return;
  }
  if (ForwardReal("sound_exists", nullptr, nullptr, {sound}) == 0) {
    Error_ReportRuntime("Trying to play non-existing sound.", false);
    return;
  }
  // Both built-ins take the same single argument, so only the name depends on the loop flag.
  ForwardReal(loop ? "sound_loop" : "sound_play", self, other, {sound});
}

ACTION_ROUTINE(F_ActionEndSound) {
  const int32_t sound = Nearest(Real(argc, args, 0));
  if (NewAudio()) {
    const double type = ForwardReal("audio_get_type", nullptr, nullptr, {sound});
    if (type == 0) ForwardReal("audio_stop_sound", self, other, {sound});
    // Music is stopped without naming a track; the sound argument only serves to find the type.
    if (type == 1) ForwardReal("audio_stop_music", self, other, {});
    return;
  }
  if (ForwardReal("sound_exists", nullptr, nullptr, {sound}) == 0) {
    Error_ReportRuntime("Trying to stop non-existing sound.", false);
    return;
  }
  ForwardReal("sound_stop", self, other, {sound});
}

ACTION_ROUTINE(F_ActionIfSound) {
  const int32_t sound = Nearest(Real(argc, args, 0));
  const char* ask = NewAudio() ? "audio_is_playing" : "sound_isplaying";
  // A query that is not registered reads as 0, so the answer is then no.
  SetReal(result, ForwardReal(ask, self, other, {sound}) != 0 ? 1 : 0);
}

// ---- rooms (transitions are not used) ----

ACTION_ROUTINE(F_ActionAnotherRoom) { ForwardReal("room_goto", self, other, {Nearest(Real(argc, args, 0))}); }
ACTION_ROUTINE(F_ActionCurrentRoom) { ForwardReal("room_restart", self, other, {}); }
ACTION_ROUTINE(F_ActionPreviousRoom) { ForwardReal("room_goto_previous", self, other, {}); }
ACTION_ROUTINE(F_ActionNextRoom) { ForwardReal("room_goto_next", self, other, {}); }
// This compares with the room_first variable, not with the index 0. F_ActionIfNextRoom does the
// same with room_last.
ACTION_ROUTINE(F_ActionIfPreviousRoom) { SetReal(result, Var(self, "room") != Var(self, "room_first") ? 1 : 0); }
ACTION_ROUTINE(F_ActionIfNextRoom) { SetReal(result, Var(self, "room") != Var(self, "room_last") ? 1 : 0); }

// ---- alarms and time lines ----

ACTION_ROUTINE(F_ActionSetAlarm) {
  const int32_t a = Nearest(Real(argc, args, 1)), n = Nearest(Real(argc, args, 0));
  // Valid alarms are 0 to 11; any other index is ignored without an error. The step count comes
  // first in the arguments and the alarm index second.
  if (a < 0 || a >= kAlarmCount) return;
  const double current = Var(self, "alarm", a);
  // A negative alarm counts as not running, so a relative set starts it at n itself: -1 with n =
  // 30 gives 30, while 10 with n = 30 gives 40.
  SetVar(self, "alarm", Relative() && current >= 0 ? current + n : n, a);
}

ACTION_ROUTINE(F_ActionSleep) {
  // The redraw comes before the wait, so that the current state of the room is on screen while the
  // game sleeps.
  if (Flag(Real(argc, args, 1)) && State().ops.redraw != nullptr) State().ops.redraw();
  ForwardReal("sleep", self, other, {Real(argc, args, 0)});
}

ACTION_ROUTINE(F_ActionSetTimeline) {
  SetVar(self, "timeline_index", Nearest(Real(argc, args, 0)));
  SetVar(self, "timeline_position", Nearest(Real(argc, args, 1)));
  // Running is switched on last, when index and position already hold their new values.
  SetVar(self, "timeline_running", 1);
}

ACTION_ROUTINE(F_ActionSetTimelinePosition) {
  // The argument is rounded but the current position is not: 12.5 with a relative 3 gives 15.5.
  SetVar(self, "timeline_position", RelativeTo(Var(self, "timeline_position"), Nearest(Real(argc, args, 0))));
}

ACTION_ROUTINE(F_ActionSetTimelineSpeed) {
  // Unlike the position, the speed is not rounded, so fractional and negative changes pass
  // through.
  SetVar(self, "timeline_speed", RelativeTo(Var(self, "timeline_speed"), Real(argc, args, 0)));
}

// A start of 0 means "start now"; only a loop of exactly 1 loops.
ACTION_ROUTINE(F_ActionTimelineSet) {
  SetVar(self, "timeline_index", Nearest(Real(argc, args, 0)));
  SetVar(self, "timeline_position", Nearest(Real(argc, args, 1)));
  // The start argument is inverted: 0, also when missing, sets running to 1 and any other rounded
  // value sets it to 0.
  SetVar(self, "timeline_running", Nearest(Real(argc, args, 2)) == 0 ? 1 : 0);
  SetVar(self, "timeline_loop", Nearest(Real(argc, args, 3)) == 1 ? 1 : 0);
}

ACTION_ROUTINE(F_ActionTimelineStart) { SetVar(self, "timeline_running", 1); }
ACTION_ROUTINE(F_ActionTimelinePause) { SetVar(self, "timeline_running", 0); }
// Unlike pause, which keeps the position, this also rewinds, so a later start begins at 0.
ACTION_ROUTINE(F_ActionTimelineStop) {
  SetVar(self, "timeline_position", 0);
  SetVar(self, "timeline_running", 0);
}

// ---- messages, video and the game ----

ACTION_ROUTINE(F_ActionMessage) {
  const ScriptValue& message = Arg(argc, args, 0);
  std::string text;
  if (ScriptValue_Kind(message) == VALUE_STRING) {
    text = message.str != nullptr ? message.str : "";
    String_HashToNewline(text.data());
    // The conversion may shorten the text in place, so the string's size is brought back in line
    // with its terminator.
    text.resize(std::strlen(text.c_str()));
  } else {
    char buf[64];
    // A real is shown in exponent form: 3 appears as "3.000000e+00".
    std::snprintf(buf, sizeof buf, "%e", message.real);
    text = buf;
  }
  Dialog_ShowMessage(text.c_str());
  ClearInput();
  SetReal(result, 1);
}

ACTION_ROUTINE(F_ActionShowInfo) { ClearInput(); }

// Videos are not played on this platform: the splash settings change and the play succeeds.
ACTION_ROUTINE(F_ActionShowVideo) {
  const int32_t w = Nearest(Real(argc, args, 1));
  // The two settings are kept opposite, so each call switches one on and the other off. A value of
  // 1 or more selects full screen, while 0, a negative or a missing argument selects the main
  // window.
  ForwardReal("splash_set_fullscreen", self, other, {w > 0 ? 1 : 0});
  ForwardReal("splash_set_main", self, other, {w <= 0 ? 1 : 0});
  ClearInput();
}

ACTION_ROUTINE(F_ActionEndGame) { ForwardReal("game_end", self, other, {}); }
ACTION_ROUTINE(F_ActionRestartGame) { ForwardReal("game_restart", self, other, {}); }
// A file name that is not a string is passed on as empty text rather than as a number.
ACTION_ROUTINE(F_ActionSaveGame) { ForwardReal("game_save", self, other, {Value(TextArg(argc, args, 0))}); }
ACTION_ROUTINE(F_ActionLoadGame) { ForwardReal("game_load", self, other, {Value(TextArg(argc, args, 0))}); }

// ---- replacing resources: the resource, then the file, each with its own message ----

namespace {

// The resource is tested before the file, so when both are wrong only the first message appears.
// On false the caller must stop, since the data lookups that follow rely on an existing resource.
bool ReplaceChecks(bool resourceExists, const char* file) {
  if (!resourceExists) {
    Error_ReportRuntime("Trying to replace non-existing resource.", false);
    return false;
  }
  if (!ReplacementFileExists(file)) {
    Error_ReportRuntime("File does not exist.", false);
    return false;
  }
  return true;
}

}  // namespace

ACTION_ROUTINE(F_ActionReplaceSprite) {
  const int32_t index = Nearest(Real(argc, args, 0));
  const char* file = TextArg(argc, args, 1);
  if (!ReplaceChecks(Sprite_Exists(index), file)) return;
  const CSprite* s = Sprite_Data(index);
  // Only the file and the rounded third argument are new; collision precision, transparency,
  // smoothing and origin carry over from the sprite being replaced. They are read from s before
  // the call begins.
  Sprite_Replace(index, file, Nearest(Real(argc, args, 2)), s->precise, s->transparent, s->smooth, s->xOrigin,
                 s->yOrigin);
}

ACTION_ROUTINE(F_ActionReplaceSound) {
  const int32_t index = Nearest(Real(argc, args, 0));
  const char* file = TextArg(argc, args, 1);
  if (!ReplaceChecks(ForwardReal("sound_exists", nullptr, nullptr, {index}) != 0, file)) return;
  // The kind and preload settings are fetched before the replacement so that the new sound keeps
  // those of the old one.
  const double kind = ForwardReal("sound_get_kind", nullptr, nullptr, {index});
  const double preload = ForwardReal("sound_get_preload", nullptr, nullptr, {index});
  ForwardReal("sound_replace", self, other, {index, Value(file), kind, preload});
}

ACTION_ROUTINE(F_ActionReplaceBackground) {
  const int32_t index = Nearest(Real(argc, args, 0));
  const char* file = TextArg(argc, args, 1);
  if (!ReplaceChecks(Background_Exists(index), file)) return;
  const CBackground* b = Background_Data(index);
  // Transparency, smoothing and preload carry over from the old background; the action offers no
  // arguments for them.
  Background_Replace(index, file, b->transparent, b->smooth, b->preload);
}

}  // namespace action
