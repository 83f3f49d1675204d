// The path, sound, font, time-line, object and room families of the resource built-ins, and
// their registration in the order of the function-id contract.
#include <algorithm>

#include "core/builtin_table.h"
#include "core/console.h"
#include "core/real_convert.h"
#include "core/registration_table.h"
#include "data/background.h"
#include "data/game_data.h"
#include "data/path.h"
#include "data/sprite.h"
#include "gfx/font_table.h"
#include "lib/resource_builtins_common.h"

using namespace resource_builtins;

namespace {

// Expands to the header of a built-in and nothing more, so it can follow a template line and be
// used inside other macros. The parameter names matter: the getter and mutator macros below refer
// to result, argc and args by name, and renaming one here breaks them.
#define ROUTINE(fn) void fn(ScriptValue& result, CInstance* self, CInstance* other, int argc, ScriptValue* args)

// ---- paths ------------------------------------------------------------------------------------

CPath* PathArg(int argc, ScriptValue* args, int i = 0) {
  // The existence test comes first, so Path_Data is asked only for an index known to be there, and
  // callers get null for a missing path. A missing argument reads as index 0, not as an error.
  return Path_Exists(Int(argc, args, i)) ? Path_Data(Int(argc, args, i)) : nullptr;
}
// Narrows the argument from double to float, which is the precision the path, room and tile calls
// below work with. A missing argument becomes 0.
float F(int argc, ScriptValue* args, int i) { return static_cast<float>(Real(argc, args, i)); }

ROUTINE(F_PathName) { SetText(result, Path_Name(Int(argc, args, 0))); }
ROUTINE(F_PathExists) { result = ScriptValue_Real(Path_Exists(Int(argc, args, 0)) ? 1 : 0); }

// The answer starts as -1 and expr runs only when argument 0 names an existing path, so expr may
// use p without a null test. Only result.real is replaced afterwards; the value is already a real
// from the first line.
#define PATH_GETTER(fn, expr)                                    \
  ROUTINE(fn) {                                                  \
    result = ScriptValue_Real(-1);                               \
    if (const CPath* p = PathArg(argc, args)) result.real = (expr); \
  }
// The name p inside each expression is the variable declared by the macro. The getters that take a
// second value read it from argument 1, since argument 0 is the path itself.
PATH_GETTER(F_PathGetLength, p->GetLength())
PATH_GETTER(F_PathGetKind, p->Kind())
PATH_GETTER(F_PathGetClosed, p->Closed())
PATH_GETTER(F_PathGetPrecision, p->Precision())
PATH_GETTER(F_PathGetNumber, p->PointCount())
PATH_GETTER(F_PathGetX, p->GetX(F(argc, args, 1)))
PATH_GETTER(F_PathGetY, p->GetY(F(argc, args, 1)))
PATH_GETTER(F_PathGetSpeed, p->GetSpeed(F(argc, args, 1)))

// A point outside the path reads as x 0, y 0, speed 1.
PathPoint PointArg(const CPath* p, int32_t n) {
  // The index is tested against both ends before GetPoint sees it. With 3 points, 0 to 2 are read
  // from the path, while -1 and 3 give the default point.
  return n >= 0 && n < p->PointCount() ? p->GetPoint(n) : PathPoint{0, 0, 1};
}
// Two kinds of missing give different answers here: a missing path leaves the macro's -1, while a
// bad point number on an existing path gives the default from PointArg. So a speed of 1 may come
// from a point that isn't there.
PATH_GETTER(F_PathGetPointX, PointArg(p, Int(argc, args, 1)).x)
PATH_GETTER(F_PathGetPointY, PointArg(p, Int(argc, args, 1)).y)
PATH_GETTER(F_PathGetPointSpeed, PointArg(p, Int(argc, args, 1)).speed)

#define PATH_MUTATOR(fn, stmt)                       \
  ROUTINE(fn) {                                      \
    if (CPath* p = PathArg(argc, args)) { stmt; }    \
  }
PATH_MUTATOR(F_PathSetKind, p->SetKind(Int(argc, args, 1)))
PATH_MUTATOR(F_PathSetClosed, p->SetClosed(Flag(argc, args, 1)))
PATH_MUTATOR(F_PathSetPrecision, p->SetPrecision(Int(argc, args, 1)))
PATH_MUTATOR(F_PathAddPoint, p->AddPoint(F(argc, args, 1), F(argc, args, 2), F(argc, args, 3)))
PATH_MUTATOR(F_PathInsertPoint, p->InsertPoint(Int(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4)))
PATH_MUTATOR(F_PathChangePoint, p->ChangePoint(Int(argc, args, 1), F(argc, args, 2), F(argc, args, 3), F(argc, args, 4)))
PATH_MUTATOR(F_PathDeletePoint, p->DeletePoint(Int(argc, args, 1)))
PATH_MUTATOR(F_PathClearPoints, p->Clear())
PATH_MUTATOR(F_PathReverse, p->Reverse())
PATH_MUTATOR(F_PathMirror, p->Mirror())
PATH_MUTATOR(F_PathFlip, p->Flip())
PATH_MUTATOR(F_PathRotate, p->Rotate(F(argc, args, 1)))
PATH_MUTATOR(F_PathRescale, p->Scale(F(argc, args, 1), F(argc, args, 2)))
PATH_MUTATOR(F_PathShift, p->Shift(F(argc, args, 1), F(argc, args, 2)))

ROUTINE(F_PathAdd) { result = ScriptValue_Real(Path_Add()); }

// The result is set to 0 before the check, so a script gets a number even when the call is
// refused.
ROUTINE(F_PathDuplicate) {
  result = ScriptValue_Real(0);
  if (!Path_Exists(Int(argc, args, 0))) return Fail("Trying to duplicate non-existing path.");
  result.real = Path_Duplicate(Int(argc, args, 0));
}

// No existence test is made here; Path_Assign judges both indices, and its false becomes the one
// error text whatever the cause. The result isn't written.
ROUTINE(F_PathAssign) {
  if (!Path_Assign(Int(argc, args, 0), Int(argc, args, 1))) Fail("Error assigning a path.");
}

// The target is checked before the source, so when both are missing only the first message is
// reported. Nothing is changed unless both paths exist.
ROUTINE(F_PathAppend) {
  CPath* to = PathArg(argc, args, 0);
  if (to == nullptr) return Fail("Appending to non-existing path.");
  const CPath* from = PathArg(argc, args, 1);
  if (from == nullptr) return Fail("Appending a non-existing path.");
  to->Append(from);
}

// Gives 1 when Path_Delete succeeds, and 0 both when it fails and when the path is missing; only
// the missing path is reported through Fail.
ROUTINE(F_PathDelete) {
  result = ScriptValue_Real(0);
  if (!Path_Exists(Int(argc, args, 0))) return Fail("Trying to delete non-existing path.");
  result.real = Path_Delete(Int(argc, args, 0)) ? 1 : 0;
}

// ---- tables of other areas: names and existence -----------------------------------------------

template <ResourceTableHooks ResourceBuiltinHooks::*Table>
ROUTINE(F_TableName) {
  // Table is a compile-time choice of member, giving one routine per resource table, but Hooks()
  // is read on each call. The registered function therefore sees the hooks as they stand when the
  // script runs, not when it was registered.
  SetText(result, TableName(Hooks().*Table, Int(argc, args, 0)));
}
// The counterpart of F_TableName for existence. Sounds have their own routine instead, because
// their table depends on the audio system in use.
template <ResourceTableHooks ResourceBuiltinHooks::*Table>
ROUTINE(F_TableExists) {
  result = ScriptValue_Real(TableExists(Hooks().*Table, Int(argc, args, 0)) ? 1 : 0);
}
// A fixed answer with no side effect; it is registered for timeline_add, so a script asking for a
// new time line gets -1.
ROUTINE(F_MinusOne) { result = ScriptValue_Real(-1); }
// Accepts the call and leaves the result as the caller passed it in. It is registered for
// object_event_clear.
ROUTINE(F_Nothing) {}

// ---- sounds (the audio area's tables) ---------------------------------------------------------

// The game's choice of audio system (an option of the game data).
bool NewAudio() { return GameData_Options().newAudio; }
const SoundResourceHooks& SoundEdits() { return Hooks().soundEdits; }

// The one sound routine that switches tables: with newAudio set the index is looked up in audio,
// otherwise in sounds. The replace and delete routines can check sounds directly because they
// return early under the new system.
ROUTINE(F_SoundExists) {
  const ResourceBuiltinHooks& h = Hooks();
  result = ScriptValue_Real(TableExists(NewAudio() ? h.audio : h.sounds, Int(argc, args, 0)) ? 1 : 0);
}
// The getters read the legacy table under either system: its sounds are missing under the new one.
ROUTINE(F_SoundGetKind) {
  // The hook is optional. Here -1 stands for a hook that isn't installed; the index is passed on
  // without an existence test, so the answer for a missing sound is whatever the hook gives.
  const auto kind = SoundEdits().kind;
  result = ScriptValue_Real(kind != nullptr ? kind(Int(argc, args, 0)) : -1);
}
ROUTINE(F_SoundGetPreload) {
  const auto preload = SoundEdits().preload;
  result = ScriptValue_Real(preload != nullptr ? preload(Int(argc, args, 0)) : -1);
}
// Does nothing under the new audio system or without a hook, and reports neither case.
// F_SoundRestore follows the same rule.
ROUTINE(F_SoundDiscard) {
  if (!NewAudio() && SoundEdits().discard != nullptr) SoundEdits().discard(Int(argc, args, 0));
}
ROUTINE(F_SoundRestore) {
  if (!NewAudio() && SoundEdits().restore != nullptr) SoundEdits().restore(Int(argc, args, 0));
}
ROUTINE(F_SoundAdd) {
  // Leaves before the result is written, so under the new audio system the result keeps the value
  // it came in with, not -1. The replace and delete routines below do the same.
  if (NewAudio()) return;
  // This -1 remains when no add hook is installed; otherwise the hook's return value takes its
  // place.
  result = ScriptValue_Real(-1);
  if (SoundEdits().add != nullptr)
    result.real = SoundEdits().add(Text(argc, args, 0), Int(argc, args, 1), Flag(argc, args, 2));
}
ROUTINE(F_SoundReplace) {
  if (NewAudio()) return;
  result = ScriptValue_Real(0);
  const int32_t index = Int(argc, args, 0);
  // The sound is looked up before the hook is tested, so a wrong index is reported even when
  // replacing isn't available. Without the hook, an existing sound gives 0 with no message.
  if (!TableExists(Hooks().sounds, index)) return Fail("Trying to replace non-existing sound.");
  if (SoundEdits().replace != nullptr)
    result.real = SoundEdits().replace(index, Text(argc, args, 1), Int(argc, args, 2), Flag(argc, args, 3)) ? 1 : 0;
}
// The same order as F_SoundReplace: audio system, default result, existence, then the optional
// hook.
ROUTINE(F_SoundDelete) {
  if (NewAudio()) return;
  result = ScriptValue_Real(0);
  const int32_t index = Int(argc, args, 0);
  if (!TableExists(Hooks().sounds, index)) return Fail("Trying to delete non-existing sound.");
  if (SoundEdits().remove != nullptr) result.real = SoundEdits().remove(index) ? 1 : 0;
}

// ---- fonts ------------------------------------------------------------------------------------

// A missing font answers -1 from the getters and empty text for its face name.
const CFontQV* FontArg(int argc, ScriptValue* args) { return Font_Data(Int(argc, args, 0)); }
ROUTINE(F_FontGetFontName) {
  const CFontQV* f = FontArg(argc, args);
  // The face name comes from the font itself, unlike font_name and font_get_name, which read the
  // name in the resource table.
  SetText(result, f != nullptr ? f->Name() : "");
}
// The conditional evaluates expr only when f isn't null, so the expressions may use f directly.
// The conversion to double gives both branches one type, whether a getter returns an integer or a
// floating value.
#define FONT_GETTER(fn, expr)                                     \
  ROUTINE(fn) {                                                   \
    const CFontQV* f = FontArg(argc, args);                       \
    result = ScriptValue_Real(f != nullptr ? double(expr) : -1.0); \
  }
FONT_GETTER(F_FontGetSize, f->GetSize())
FONT_GETTER(F_FontGetBold, f->GetBold() ? 1 : 0)
FONT_GETTER(F_FontGetItalic, f->GetItalic() ? 1 : 0)
FONT_GETTER(F_FontGetFirst, f->GetFirst())
FONT_GETTER(F_FontGetLast, f->GetLast())

ROUTINE(F_FontAdd) {
  // All arguments go straight to Font_Add, whose return value is the answer. The first one is null
  // when the script passes something other than a string.
  result = ScriptValue_Real(Font_Add(Text(argc, args, 0), Int(argc, args, 1), Flag(argc, args, 2), Flag(argc, args, 3),
                                     Int(argc, args, 4), Int(argc, args, 5)));
}
// The sprite is checked here so that a missing one is reported and answers -1 without
// Font_AddSprite being called.
ROUTINE(F_FontAddSprite) {
  result = ScriptValue_Real(-1);
  const int32_t sprite = Int(argc, args, 0);
  if (!Sprite_Exists(sprite)) return Fail("Trying to create font from non-existing sprite.");
  result.real = Font_AddSprite(sprite, Int(argc, args, 1), Flag(argc, args, 2), Int(argc, args, 3));
}
ROUTINE(F_FontAddSpriteExt) {
  result = ScriptValue_Real(-1);
  const int32_t sprite = Int(argc, args, 0);
  if (!Sprite_Exists(sprite)) return Fail("Trying to create font from non-existing sprite.");
  // Differs from F_FontAddSprite only in argument 1, which is read as the text of characters here
  // and as an integer there.
  result.real = Font_AddSpriteExt(sprite, Text(argc, args, 1), Flag(argc, args, 2), Int(argc, args, 3));
}
ROUTINE(F_FontReplace) {
  result = ScriptValue_Real(0);
  const int32_t index = Int(argc, args, 0);
  // Only an existing font can be replaced; a missing one is reported and the result stays 0, the
  // same value as a replacement that fails.
  if (!Font_Exists(index)) return Fail("Trying to replace non-existing font.");
  result.real = Font_Replace(index, Text(argc, args, 1), Int(argc, args, 2), Flag(argc, args, 3), Flag(argc, args, 4),
                             Int(argc, args, 5), Int(argc, args, 6))
                    ? 1
                    : 0;
}
// Both sprite forms: the third argument is the first code or the text of characters.
template <bool Ext>
ROUTINE(F_FontReplaceSprite) {
  result = ScriptValue_Real(0);
  const int32_t index = Int(argc, args, 0), sprite = Int(argc, args, 1);
  // The font is checked before the sprite, so with both missing the message is about the font.
  if (!Font_Exists(index)) return Fail("Trying to replace non-existing font.");
  if (!Sprite_Exists(sprite)) return Fail("Trying to replace font from non-existing sprite.");
  const bool proportional = Flag(argc, args, 3);
  const int32_t separation = Int(argc, args, 4);
  // Ext is fixed for each instance and only the chosen branch is evaluated, so argument 2 is read
  // in the one form that applies. The other arguments have the same positions in both forms, which
  // is why they are read once above.
  const bool done = Ext ? Font_ReplaceSpriteExt(index, sprite, Text(argc, args, 2), proportional, separation)
                        : Font_ReplaceSprite(index, sprite, Int(argc, args, 2), proportional, separation);
  result.real = done ? 1 : 0;
}
ROUTINE(F_FontDelete) {
  result = ScriptValue_Real(0);
  const int32_t index = Int(argc, args, 0);
  // Reports a missing font with result 0; a failed delete also gives 0, but without a message.
  if (!Font_Exists(index)) return Fail("Trying to delete non-existing font.");
  result.real = Font_Delete(index) ? 1 : 0;
}

// ---- objects ----------------------------------------------------------------------------------

bool ObjectExists(int32_t index) { return TableExists(Hooks().objects, index); }
// Without a get hook every field reads as -1. For the parent field that is also the value
// F_ObjectSetParent stores for no parent.
int32_t ObjectGet(int32_t index, ObjectField f) {
  const ObjectResourceHooks& o = Hooks().objectFields;
  return o.get != nullptr ? o.get(index, f) : -1;
}
// A write is dropped silently when the hook isn't installed. Neither accessor checks the index, so
// the callers test ObjectExists first.
void ObjectSet(int32_t index, ObjectField f, int32_t value) {
  const ObjectResourceHooks& o = Hooks().objectFields;
  if (o.set != nullptr) o.set(index, f, value);
}
void RebuildObjectLists() {
  if (Hooks().objectFields.rebuildLists != nullptr) Hooks().objectFields.rebuildLists();
}
// True when `ancestor` lies on the parent chain above `index` (bounded against a broken chain).
bool HasAncestor(int32_t index, int32_t ancestor) {
  // The walk starts at the parent, so an object isn't its own ancestor unless the chain loops.
  // With 5 under 3 and 3 under 1, asking for 1 above 5 visits 3, then 1, and answers true. A
  // parent that doesn't exist ends the walk, and so does the step limit, both with false.
  int32_t at = ObjectGet(index, ObjectField::Parent);
  for (int32_t steps = 0; steps < 100000 && ObjectExists(at); ++steps) {
    if (at == ancestor) return true;
    at = ObjectGet(at, ObjectField::Parent);
  }
  return false;
}

// One instance per field. A missing object gives -1, so for object_get_parent a script can't tell
// a missing object from one without a parent.
template <ObjectField Field>
ROUTINE(F_ObjectGet) {
  result = ScriptValue_Real(-1);
  const int32_t index = Int(argc, args, 0);
  if (ObjectExists(index)) result.real = ObjectGet(index, Field);
}

// For fields holding an index, where a fraction is rounded: 2.6 is stored as 3 and 2.5 as 2, since
// halves go to the even number. A missing object is ignored without a message.
template <ObjectField Field>
ROUTINE(F_ObjectSetRounded) {
  const int32_t index = Int(argc, args, 0);
  if (ObjectExists(index)) ObjectSet(index, Field, Int(argc, args, 1));
}

// Stores exactly 0 or 1, whatever number the script passes: 0.5 and 7 both become 1, while 0.4 and
// -1 become 0.
template <ObjectField Field>
ROUTINE(F_ObjectSetFlag) {
  const int32_t index = Int(argc, args, 0);
  if (ObjectExists(index)) ObjectSet(index, Field, Flag(argc, args, 1) ? 1 : 0);
}

// Depth is truncated, unlike the rounded fields: 2.7 is stored as 2, where Int would give 3. Using
// F_ObjectSetRounded here would change the depths scripts get.
ROUTINE(F_ObjectSetDepth) {
  const int32_t index = Int(argc, args, 0);
  if (ObjectExists(index)) ObjectSet(index, ObjectField::Depth, qv::TruncToInt32(Real(argc, args, 1)));
}

// Three answers: -1 when the object itself is missing, otherwise 1 or 0. The ancestor isn't
// checked separately, because the walk compares only existing objects and a missing one simply
// isn't found.
ROUTINE(F_ObjectIsAncestor) {
  result = ScriptValue_Real(-1);
  const int32_t index = Int(argc, args, 0);
  if (ObjectExists(index)) result.real = HasAncestor(index, Int(argc, args, 1)) ? 1 : 0;
}

ROUTINE(F_ObjectSetParent) {
  // Both indices are truncated here, while the other object routines except for the depth value
  // round theirs. An index of 3.7 means object 3 in this call.
  const int32_t index = qv::TruncToInt32(Real(argc, args, 0));
  const int32_t parent = qv::TruncToInt32(Real(argc, args, 1));
  if (!ObjectExists(index)) return;
  if (parent >= 0) {
    if (!ObjectExists(parent)) return Fail("Setting a non-existing parent.");
    // The new link would close a loop if index already lies above parent. With 5 under 3, making 5
    // the parent of 3 finds 3 above 5 and is refused. The first test is needed separately, because
    // HasAncestor starts one step above its object.
    if (parent == index || HasAncestor(parent, index)) return Fail("Creating a cycle in the parent relation.");
  }
  // Any negative parent means none and is stored as -1, so -4 and -1 have the same effect. Such a
  // value skips both checks above.
  ObjectSet(index, ObjectField::Parent, parent < 0 ? -1 : parent);
  // Must come after the write, so that the rebuild can see the new parent. The refused cases
  // return earlier and leave the lists alone.
  RebuildObjectLists();
}

// Gives the add hook's return value, or -1 when the hook isn't installed.
ROUTINE(F_ObjectAdd) {
  const ObjectResourceHooks& o = Hooks().objectFields;
  result = ScriptValue_Real(o.add != nullptr ? o.add() : -1);
}

ROUTINE(F_ObjectDelete) {
  result = ScriptValue_Real(0);
  const int32_t index = Int(argc, args, 0);
  if (!ObjectExists(index)) return Fail("Trying to delete non-existing object.");
  const ObjectResourceHooks& o = Hooks().objectFields;
  // The && binds tighter than the conditional, so this is 1 only when the hook exists and reports
  // success. A missing hook gives 0 without a message.
  result.real = o.remove != nullptr && o.remove(index) ? 1 : 0;
}

// Writes a line to the log and does nothing else: no argument is read and the result isn't
// written. The name stays registered, so a script can still call it.
ROUTINE(F_ObjectEventAdd) { Core_GeneralLog()->Output("object_event_add :: deprecated function\n"); }

// ---- time lines -------------------------------------------------------------------------------

bool TimeLineExists(int32_t index) { return TableExists(Hooks().timeLines, index); }
// Returns a reference into the shared hooks, where any single member may be null; each routine
// below tests the one it calls.
const TimeLineResourceHooks& TimeLineEdits() { return Hooks().timeLineEdits; }

// Deleting is the one time-line edit here that reports a missing index; the clear and script
// routines ignore it silently.
ROUTINE(F_TimeLineDelete) {
  result = ScriptValue_Real(0);
  const int32_t index = Int(argc, args, 0);
  if (!TimeLineExists(index)) return Fail("Trying to delete non-existing timeline.");
  result.real = TimeLineEdits().remove != nullptr && TimeLineEdits().remove(index) ? 1 : 0;
}
// Clears the single moment given by argument 1, while F_TimeLineClear passes no moment and
// addresses the whole time line.
ROUTINE(F_TimeLineMomentClear) {
  const int32_t index = Int(argc, args, 0);
  if (TimeLineExists(index) && TimeLineEdits().momentClear != nullptr)
    TimeLineEdits().momentClear(index, Int(argc, args, 1));
}
ROUTINE(F_TimeLineClear) {
  const int32_t index = Int(argc, args, 0);
  if (TimeLineExists(index) && TimeLineEdits().clear != nullptr) TimeLineEdits().clear(index);
}
ROUTINE(F_TimeLineMomentAdd) { Core_GeneralLog()->Output("timeline_moment_add :: deprecated function\n"); }
ROUTINE(F_TimeLineMomentAddScript) {
  const int32_t index = Int(argc, args, 0);
  // Argument 1 is the moment and argument 2 the script, both rounded. Neither is checked here, so
  // the hook receives them as given, negative values included.
  if (TimeLineExists(index) && TimeLineEdits().momentSetScript != nullptr)
    TimeLineEdits().momentSetScript(index, Int(argc, args, 1), Int(argc, args, 2));
}

// ---- rooms ------------------------------------------------------------------------------------

const RoomResourceHooks& RoomEdits() { return Hooks().roomEdits; }
// The room named by argument 0 when it exists and the world offers the operation.
bool RoomArg(int argc, ScriptValue* args, int32_t* room) {
  *room = Int(argc, args, 0);
  // Only the room's existence is tested here. Each caller must still test the hook it wants before
  // calling it. The index is written to *room even when the answer is false.
  return TableExists(Hooks().rooms, *room);
}

// Used for the width and the height. A missing room or hook makes the call do nothing, with no
// message; the flag, caption and code setters share this rule.
template <RoomField Field>
ROUTINE(F_RoomSetRounded) {
  int32_t room = 0;
  if (RoomArg(argc, args, &room) && RoomEdits().setField != nullptr) RoomEdits().setField(room, Field, Int(argc, args, 1));
}
template <RoomField Field>
ROUTINE(F_RoomSetFlag) {
  int32_t room = 0;
  if (RoomArg(argc, args, &room) && RoomEdits().setField != nullptr)
    RoomEdits().setField(room, Field, Flag(argc, args, 1) ? 1 : 0);
}
ROUTINE(F_RoomSetCaption) {
  int32_t room = 0;
  // The text is null when argument 1 isn't a string, and it is passed to the hook in that form.
  // F_RoomSetCode does the same.
  if (RoomArg(argc, args, &room) && RoomEdits().setCaption != nullptr) RoomEdits().setCaption(room, Text(argc, args, 1));
}
ROUTINE(F_RoomSetCode) {
  int32_t room = 0;
  if (RoomArg(argc, args, &room) && RoomEdits().setCode != nullptr) RoomEdits().setCode(room, Text(argc, args, 1));
}
ROUTINE(F_RoomSetBackgroundColour) {
  int32_t room = 0;
  if (!RoomArg(argc, args, &room) || RoomEdits().setField == nullptr) return;
  // The colour goes through an unsigned conversion so that values above the signed range keep
  // their bits: 4278190080 is stored as -16777216, which has the same 32 bits. Rounding it with
  // Int would not promise that.
  RoomEdits().setField(room, RoomField::Colour, static_cast<int32_t>(qv::TruncToUint32Wrap(Real(argc, args, 1))));
  RoomEdits().setField(room, RoomField::ShowColour, Flag(argc, args, 2) ? 1 : 0);
}
ROUTINE(F_RoomSetBackground) {
  int32_t room = 0;
  const int32_t layer = Int(argc, args, 1);
  // A room has layers 0 to 7 here; any other layer, a missing room or a missing hook ends the call
  // silently before a setting is built.
  if (!RoomArg(argc, args, &room) || layer < 0 || layer > 7 || RoomEdits().setBackground == nullptr) return;
  RoomBackgroundSetting b;
  b.visible = Flag(argc, args, 2);
  b.foreground = Flag(argc, args, 3);
  b.background = Int(argc, args, 4);
  b.x = F(argc, args, 5);
  b.y = F(argc, args, 6);
  b.htiled = Flag(argc, args, 7);
  b.vtiled = Flag(argc, args, 8);
  b.hspeed = F(argc, args, 9);
  b.vspeed = F(argc, args, 10);
  // Argument 11 is the last of the 12 registered. An argument that is missing reads as 0, so
  // leaving this one out would mean alpha 0, not 1.
  b.alpha = F(argc, args, 11);
  RoomEdits().setBackground(room, layer, b);
}
ROUTINE(F_RoomSetView) {
  int32_t room = 0;
  const int32_t view = Int(argc, args, 1);
  // Views are numbered 0 to 7, like the background layers, and a number outside that range is
  // ignored.
  if (!RoomArg(argc, args, &room) || view < 0 || view > 7 || RoomEdits().setView == nullptr) return;
  RoomViewSetting v;
  v.visible = Flag(argc, args, 2);
  // The order of these pointers is the order of the script's arguments: xview takes argument 3,
  // xport argument 7 and object argument 15. Moving an entry gives the fields each other's values.
  int32_t* fields[] = {&v.xview, &v.yview,   &v.wview,   &v.hview,  &v.xport,  &v.yport, &v.wport,
                       &v.hport, &v.hborder, &v.vborder, &v.hspeed, &v.vspeed, &v.object};
  // The bound must equal the number of pointers above. With 13 fields starting at argument 3 the
  // last index is 15, matching the 16 arguments registered for room_set_view.
  for (int i = 0; i < 13; ++i) *fields[i] = Int(argc, args, 3 + i);
  RoomEdits().setView(room, view, v);
}
ROUTINE(F_RoomAdd) { result = ScriptValue_Real(RoomEdits().add != nullptr ? RoomEdits().add() : -1); }
ROUTINE(F_RoomDuplicate) {
  result = ScriptValue_Real(0);
  int32_t room = 0;
  // A missing room is reported and gives 0; a missing hook also gives 0, but silently.
  if (!RoomArg(argc, args, &room)) return Fail("Trying to duplicate non-existing room.");
  if (RoomEdits().duplicate != nullptr) result.real = RoomEdits().duplicate(room);
}
ROUTINE(F_RoomAssign) {
  const int32_t to = Int(argc, args, 0), from = Int(argc, args, 1);
  // The tests run left to right and stop at the first failure, so the hook is called only with two
  // existing rooms. Every failure, including a missing hook, ends in the same message.
  const bool ok = TableExists(Hooks().rooms, to) && TableExists(Hooks().rooms, from) &&
                  RoomEdits().assign != nullptr && RoomEdits().assign(to, from);
  if (!ok) Fail("Error assigning a room.");
}
ROUTINE(F_RoomInstanceAdd) {
  result = ScriptValue_Real(-1);
  int32_t room = 0;
  // Arguments 1 and 2 are kept as floats while argument 3 is rounded. The -1 set above remains
  // when the room or the hook is missing.
  if (RoomArg(argc, args, &room) && RoomEdits().instanceAdd != nullptr)
    result.real = RoomEdits().instanceAdd(room, F(argc, args, 1), F(argc, args, 2), Int(argc, args, 3));
}
ROUTINE(F_RoomInstanceClear) {
  int32_t room = 0;
  if (RoomArg(argc, args, &room) && RoomEdits().instanceClear != nullptr) RoomEdits().instanceClear(room);
}
// Arguments 1..8 of both tile forms: background, left, top, width, height, x, y, depth.
RoomTileRecord TileArgs(int argc, ScriptValue* args) {
  RoomTileRecord t;
  t.background = Int(argc, args, 1);
  t.left = Int(argc, args, 2);
  t.top = Int(argc, args, 3);
  t.width = Int(argc, args, 4);
  t.height = Int(argc, args, 5);
  // The position and depth are rounded to whole numbers before they become floats, so an x of 10.6
  // is stored as 11.
  t.x = static_cast<float>(Int(argc, args, 6));
  t.y = static_cast<float>(Int(argc, args, 7));
  t.depth = static_cast<float>(Int(argc, args, 8));
  // Neither tile form has an argument for the blend, so both get this value. The scales and alpha
  // aren't set here; F_RoomTileAddExt fills them in afterwards.
  t.blend = 0xFFFFFF;
  return t;
}
ROUTINE(F_RoomTileAdd) {
  // The background is checked before the result is written, so this failure leaves the result as
  // it came in. A missing room, by contrast, gives -1 without a message.
  if (!Background_Exists(Int(argc, args, 1))) return Fail("Background does not exist.");
  result = ScriptValue_Real(-1);
  int32_t room = 0;
  if (RoomArg(argc, args, &room) && RoomEdits().storedTileAdd != nullptr)
    result.real = RoomEdits().storedTileAdd(room, TileArgs(argc, args));
}
ROUTINE(F_RoomTileAddExt) {
  if (!Background_Exists(Int(argc, args, 1))) return Fail("Background does not exist.");
  int32_t room = 0;
  // Unlike F_RoomTileAdd, this form writes the result only when the tile call is made, and it uses
  // the tileAdd hook instead of storedTileAdd. A missing room or hook leaves the result untouched.
  if (!RoomArg(argc, args, &room) || RoomEdits().tileAdd == nullptr) return;
  RoomTileRecord t = TileArgs(argc, args);
  // Arguments 9 to 11 are the part the short form lacks, kept as floats with no rounding.
  t.xscale = F(argc, args, 9);
  t.yscale = F(argc, args, 10);
  t.alpha = F(argc, args, 11);
  result = ScriptValue_Real(RoomEdits().tileAdd(room, t));
}
ROUTINE(F_RoomTileClear) {
  int32_t room = 0;
  if (RoomArg(argc, args, &room) && RoomEdits().tileClear != nullptr) RoomEdits().tileClear(room);
}

#undef ROUTINE

using H = ResourceBuiltinHooks;

// The number in each row is the argument count and must cover the highest index its routine reads:
// F_FontReplace reads up to argument 6, so it has 7. Two names may share one routine, as
// sound_name and sound_get_name do.
QV_REGISTRATION_TABLE const BuiltinEntry kSoundAndFontEntries[] = {
    {"sound_name", F_TableName<&H::sounds>, 1},
    {"sound_exists", F_SoundExists, 1},
    {"sound_get_name", F_TableName<&H::sounds>, 1},
    {"sound_get_kind", F_SoundGetKind, 1},
    {"sound_get_preload", F_SoundGetPreload, 1},
    {"sound_discard", F_SoundDiscard, 1},
    {"sound_restore", F_SoundRestore, 1},
    {"sound_add", F_SoundAdd, 3},
    {"sound_replace", F_SoundReplace, 4},
    {"sound_delete", F_SoundDelete, 1},
    {"font_name", F_TableName<&H::fonts>, 1},
    {"font_exists", F_TableExists<&H::fonts>, 1},
    {"font_get_name", F_TableName<&H::fonts>, 1},
    {"font_get_fontname", F_FontGetFontName, 1},
    {"font_get_size", F_FontGetSize, 1},
    {"font_get_bold", F_FontGetBold, 1},
    {"font_get_italic", F_FontGetItalic, 1},
    {"font_get_first", F_FontGetFirst, 1},
    {"font_get_last", F_FontGetLast, 1},
    {"font_add", F_FontAdd, 6},
    {"font_replace", F_FontReplace, 7},
    {"font_add_sprite", F_FontAddSprite, 4},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4},
    {"font_replace_sprite", F_FontReplaceSprite<false>, 5},
    {"font_replace_sprite_ext", F_FontReplaceSprite<true>, 5},
    {"font_delete", F_FontDelete, 1},
};

// Counts include the path index itself, so path_insert_point has 5: the path, the position, and
// three values for the point.
QV_REGISTRATION_TABLE const BuiltinEntry kPathEntries[] = {
    {"path_name", F_PathName, 1},
    {"path_exists", F_PathExists, 1},
    {"path_get_name", F_PathName, 1},
    {"path_get_length", F_PathGetLength, 1},
    {"path_get_kind", F_PathGetKind, 1},
    {"path_get_closed", F_PathGetClosed, 1},
    {"path_get_precision", F_PathGetPrecision, 1},
    {"path_get_number", F_PathGetNumber, 1},
    {"path_get_point_x", F_PathGetPointX, 2},
    {"path_get_point_y", F_PathGetPointY, 2},
    {"path_get_point_speed", F_PathGetPointSpeed, 2},
    {"path_get_x", F_PathGetX, 2},
    {"path_get_y", F_PathGetY, 2},
    {"path_get_speed", F_PathGetSpeed, 2},
    {"path_set_kind", F_PathSetKind, 2},
    {"path_set_closed", F_PathSetClosed, 2},
    {"path_set_precision", F_PathSetPrecision, 2},
    {"path_add", F_PathAdd, 0},
    {"path_duplicate", F_PathDuplicate, 1},
    {"path_assign", F_PathAssign, 2},
    {"path_append", F_PathAppend, 2},
    {"path_delete", F_PathDelete, 1},
    {"path_add_point", F_PathAddPoint, 4},
    {"path_insert_point", F_PathInsertPoint, 5},
    {"path_change_point", F_PathChangePoint, 5},
    {"path_delete_point", F_PathDeletePoint, 2},
    {"path_clear_points", F_PathClearPoints, 1},
    {"path_reverse", F_PathReverse, 1},
    {"path_mirror", F_PathMirror, 1},
    {"path_flip", F_PathFlip, 1},
    {"path_rotate", F_PathRotate, 2},
    {"path_rescale", F_PathRescale, 3},
    {"path_shift", F_PathShift, 3},
};

// Time lines, objects and rooms belong to the world, which offers them through the hooks.
QV_REGISTRATION_TABLE const BuiltinEntry kWorldEntries[] = {
    {"timeline_name", F_TableName<&H::timeLines>, 1},
    {"timeline_exists", F_TableExists<&H::timeLines>, 1},
    {"timeline_get_name", F_TableName<&H::timeLines>, 1},
    {"timeline_add", F_MinusOne, 0},
    {"timeline_delete", F_TimeLineDelete, 1},
    {"timeline_moment_clear", F_TimeLineMomentClear, 2},
    {"timeline_clear", F_TimeLineClear, 1},
    {"timeline_moment_add", F_TimeLineMomentAdd, 3},
    {"timeline_moment_add_script", F_TimeLineMomentAddScript, 3},
    {"object_name", F_TableName<&H::objects>, 1},
    {"object_exists", F_TableExists<&H::objects>, 1},
    {"object_get_name", F_TableName<&H::objects>, 1},
    {"object_get_sprite", F_ObjectGet<ObjectField::Sprite>, 1},
    {"object_get_solid", F_ObjectGet<ObjectField::Solid>, 1},
    {"object_get_visible", F_ObjectGet<ObjectField::Visible>, 1},
    {"object_get_depth", F_ObjectGet<ObjectField::Depth>, 1},
    {"object_get_persistent", F_ObjectGet<ObjectField::Persistent>, 1},
    {"object_get_mask", F_ObjectGet<ObjectField::Mask>, 1},
    {"object_get_parent", F_ObjectGet<ObjectField::Parent>, 1},
    {"object_get_physics", F_ObjectGet<ObjectField::Physics>, 1},
    {"object_is_ancestor", F_ObjectIsAncestor, 2},
    {"object_set_sprite", F_ObjectSetRounded<ObjectField::Sprite>, 2},
    {"object_set_solid", F_ObjectSetFlag<ObjectField::Solid>, 2},
    {"object_set_visible", F_ObjectSetFlag<ObjectField::Visible>, 2},
    {"object_set_depth", F_ObjectSetDepth, 2},
    {"object_set_persistent", F_ObjectSetFlag<ObjectField::Persistent>, 2},
    {"object_set_mask", F_ObjectSetRounded<ObjectField::Mask>, 2},
    {"object_set_parent", F_ObjectSetParent, 2},
    {"object_add", F_ObjectAdd, 0},
    {"object_delete", F_ObjectDelete, 1},
    {"object_event_clear", F_Nothing, 3},
    {"object_event_add", F_ObjectEventAdd, 4},
    {"room_name", F_TableName<&H::rooms>, 1},
    {"room_exists", F_TableExists<&H::rooms>, 1},
    {"room_get_name", F_TableName<&H::rooms>, 1},
    {"room_set_width", F_RoomSetRounded<RoomField::Width>, 2},
    {"room_set_height", F_RoomSetRounded<RoomField::Height>, 2},
    {"room_set_caption", F_RoomSetCaption, 2},
    {"room_set_persistent", F_RoomSetFlag<RoomField::Persistent>, 2},
    {"room_set_code", F_RoomSetCode, 2},
    {"room_set_background_color", F_RoomSetBackgroundColour, 3},
    {"room_set_background", F_RoomSetBackground, 12},
    {"room_set_view", F_RoomSetView, 16},
    {"room_set_view_enabled", F_RoomSetFlag<RoomField::ViewsEnabled>, 2},
    {"room_add", F_RoomAdd, 0},
    {"room_duplicate", F_RoomDuplicate, 1},
    {"room_assign", F_RoomAssign, 2},
    {"room_instance_add", F_RoomInstanceAdd, 4},
    {"room_instance_clear", F_RoomInstanceClear, 1},
    {"room_tile_add", F_RoomTileAdd, 9},
    {"room_tile_add_ext", F_RoomTileAddExt, 12},
    {"room_tile_clear", F_RoomTileClear, 1},
};

}  // namespace

// The order of these calls is part of the function-id contract, just as the order of rows within a
// table is, so a new table can't be put between them freely. The three tables from other units are
// declared without a size, which is why their counts are passed along; the local arrays carry
// their own.
void Function_Resource_Init() {
  Builtin_RegisterAll({kSpriteAndBackgroundEntries, kSpriteAndBackgroundCount});
  Builtin_RegisterAll(kSoundAndFontEntries);
  Builtin_RegisterAll({kScriptEntries, kScriptCount});
  Builtin_RegisterAll(kPathEntries);
  Builtin_RegisterAll(kWorldEntries);
  Builtin_RegisterAll({kAssetEntries, kAssetCount});
}
