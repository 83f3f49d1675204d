// The action particle system with its 16 type and 16 emitter slots, the CD actions, the
// cursor, web page, full screen, snapshot and effect actions, and the drawing actions.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "core/real_convert.h"
#include "core/error_report.h"
#include "data/background.h"
#include "data/sprite.h"
#include "gfx/draw_primitives.h"
#include "gfx/graphics_window.h"
#include "gfx/picture_draw.h"
#include "lib/action_common.h"
#include "lib/action_units.h"

namespace action {

// Runs the particle, CD, window and drawing actions, mostly by rounding arguments and forwarding
// them to built-ins. The particle actions share one system and two slot tables in
// State().particles, where -1 marks something not made yet. Scripts use slot numbers, and the
// Ensure helpers turn them into real ids, creating the system or type on first use, while an
// emitter has to be created by its own action before it can burst or stream. Drawing actions place
// their points through PointX and PointY, then call the graphics layer directly or forward to a
// draw built-in.
ACTION_ROUTINE(F_ActionNothing) {}

// ---- the action particle system ----

void ResetParticleSlots(bool forgetSystem) {
  // Only forgets numbers and destroys nothing, so a caller that wants the objects gone must
  // destroy them first. With forgetSystem false the current system stays in use and just the slots
  // start empty.
  ActionParticleState& p = State().particles;
  if (forgetSystem) p.system = -1;
  for (int32_t i = 0; i < ACTION_PARTICLE_SLOTS; ++i) p.types[i] = p.emitters[i] = -1;
}

namespace {

// Returned by reference, so an assignment through P() changes the shared state that later actions
// read.
ActionParticleState& P() { return State().particles; }

// Must hold before a slot number is used as an index into either table.
bool InSlots(int32_t n) { return n >= 0 && n < ACTION_PARTICLE_SLOTS; }

// Creates the system on the first call and returns the same number afterwards, until the destroy
// action or ResetParticleSlots(true) sets it back to -1.
int32_t EnsureSystem() {
  if (P().system == -1) P().system = static_cast<int32_t>(ForwardReal("part_system_create", nullptr, nullptr, {}));
  return P().system;
}

// The system, then type slot t; -1 for a type number outside the slots (nothing is made).
int32_t EnsureType(double type) {
  // Runs before the range check, so a system exists afterwards even when the type number is
  // refused.
  EnsureSystem();
  const int32_t t = Nearest(type);
  if (!InSlots(t)) return -1;
  // A filled slot is reused, so several type actions with the same number add settings to one
  // type.
  if (P().types[t] < 0) P().types[t] = static_cast<int32_t>(ForwardReal("part_type_create", nullptr, nullptr, {}));
  return P().types[t];
}

// The type a secondary, burst or stream names by its action number; -1 outside the slots.
int32_t SlotType(double type) {
  const int32_t t = Nearest(type);
  // Unlike EnsureType this creates nothing: a slot that is in range but still empty also gives -1,
  // which callers pass on as it is.
  return InSlots(t) ? P().types[t] : -1;
}

// For calls whose return value is not needed. The create calls use ForwardReal directly because
// they must keep the new id.
void Part(const char* name, std::initializer_list<Value> args) { ForwardReal(name, nullptr, nullptr, args); }

}  // namespace

ACTION_ROUTINE(F_ActionPartsystCreate) {
  // An existing system is reused: it is cleared and given the new depth, and its number stays the
  // same.
  const int32_t system = EnsureSystem();
  Part("part_system_clear", {system});
  Part("part_system_depth", {system, Nearest(Real(argc, args, 0))});
  ResetParticleSlots(false);  // earlier types are not destroyed
}

ACTION_ROUTINE(F_ActionPartsystDestroy) {
  // Does nothing when no system was made. Setting the number to -1 afterwards lets the next
  // EnsureSystem create a new one.
  if (P().system != -1) Part("part_system_destroy", {P().system});
  P().system = -1;
}

ACTION_ROUTINE(F_ActionPartsystClear) {
  // Tests the number instead of calling EnsureSystem, so clearing never creates a system.
  if (P().system != -1) Part("part_particles_clear", {P().system});
}

ACTION_ROUTINE(F_ActionParttypeCreateOld) {
  const int32_t t = EnsureType(Real(argc, args, 0));
  if (t < 0) return;
  Part("part_type_shape", {t, Nearest(Real(argc, args, 1))});
  // The two zeros are the size change per step and the wiggle, so these particles keep the size
  // they start with.
  Part("part_type_size", {t, Real(argc, args, 2), Real(argc, args, 3), 0, 0});
  Part("part_type_color2", {t, Nearest(Real(argc, args, 4)), Nearest(Real(argc, args, 5))});
}

ACTION_ROUTINE(F_ActionParttypeCreate) {
  const int32_t t = EnsureType(Real(argc, args, 0));
  if (t < 0) return;
  Part("part_type_shape", {t, Nearest(Real(argc, args, 1))});
  // The 1, 0, 0 animate the sprite, without stretching the animation over the particle's life and
  // without a random first subimage.
  Part("part_type_sprite", {t, Nearest(Real(argc, args, 2)), 1, 0, 0});
  Part("part_type_size", {t, Real(argc, args, 3), Real(argc, args, 4), Real(argc, args, 5), 0});
}

ACTION_ROUTINE(F_ActionParttypeColour) {
  const int32_t t = EnsureType(Real(argc, args, 0));
  if (t < 0) return;
  const int32_t c1 = Nearest(Real(argc, args, 2)), c2 = Nearest(Real(argc, args, 3));
  // Argument 1 picks how the two colours are used: nonzero changes from one to the other over the
  // particle's life, zero gives each particle a mix of them.
  Part(Nearest(Real(argc, args, 1)) != 0 ? "part_type_color2" : "part_type_color_mix", {t, c1, c2});
  Part("part_type_alpha2", {t, Real(argc, args, 4), Real(argc, args, 5)});
}

ACTION_ROUTINE(F_ActionParttypeLife) {
  const int32_t t = EnsureType(Real(argc, args, 0));
  if (t >= 0) Part("part_type_life", {t, Nearest(Real(argc, args, 1)), Nearest(Real(argc, args, 2))});
}

ACTION_ROUTINE(F_ActionParttypeSpeed) {
  const int32_t t = EnsureType(Real(argc, args, 0));
  if (t < 0) return;
  // Argument 5 is a friction, so it is negated into the speed change per step: 0.1 slows a
  // particle by 0.1 each step. The direction limits sit before it, in arguments 3 and 4.
  Part("part_type_speed", {t, Real(argc, args, 1), Real(argc, args, 2), -Real(argc, args, 5), 0});
  Part("part_type_direction", {t, Real(argc, args, 3), Real(argc, args, 4), 0, 0});
}

ACTION_ROUTINE(F_ActionParttypeGravity) {
  const int32_t t = EnsureType(Real(argc, args, 0));
  if (t >= 0) Part("part_type_gravity", {t, Real(argc, args, 1), Real(argc, args, 2)});
}

ACTION_ROUTINE(F_ActionParttypeSecondary) {
  const int32_t t = EnsureType(Real(argc, args, 0));
  if (t < 0) return;
  // The action gives the type before the count, while the built-in takes the count first, so each
  // pair is swapped. The secondary type should already have been created, because SlotType does
  // not make it.
  Part("part_type_step", {t, Nearest(Real(argc, args, 2)), SlotType(Real(argc, args, 1))});
  Part("part_type_death", {t, Nearest(Real(argc, args, 4)), SlotType(Real(argc, args, 3))});
}

ACTION_ROUTINE(F_ActionPartemitCreate) {
  const int32_t system = EnsureSystem();
  const int32_t e = Nearest(Real(argc, args, 0));
  if (!InSlots(e)) return;
  // Creating an emitter again in a filled slot keeps the emitter and only sets its region anew.
  if (P().emitters[e] < 0) P().emitters[e] = static_cast<int32_t>(ForwardReal("part_emitter_create", nullptr, nullptr, {system}));
  // The shape comes from argument 1 but follows the four bounds in the built-in's order.
  Part("part_emitter_region", {system, P().emitters[e], Real(argc, args, 2), Real(argc, args, 3), Real(argc, args, 4),
                               Real(argc, args, 5), Nearest(Real(argc, args, 1)), 0});
}

// The slot keeps the destroyed emitter's number.
ACTION_ROUTINE(F_ActionPartemitDestroy) {
  const int32_t system = EnsureSystem();
  const int32_t e = Nearest(Real(argc, args, 0));
  if (InSlots(e) && P().emitters[e] >= 0) Part("part_emitter_destroy", {system, P().emitters[e]});
}

namespace {

// Shared by burst and stream, which differ only in the built-in named by how.
void Emit(const char* how, int argc, const ScriptValue* args) {
  const int32_t system = EnsureSystem();
  const int32_t e = Nearest(Real(argc, args, 0));
  if (!InSlots(e)) return;
  // An emitter is not made on demand as a type is: an empty slot reports the error and nothing is
  // emitted.
  if (P().emitters[e] < 0) {
    Error_ReportRuntime("The particle emitter must first be created.", false);
    return;
  }
  Part(how, {system, P().emitters[e], SlotType(Real(argc, args, 1)), Nearest(Real(argc, args, 2))});
}

}  // namespace

ACTION_ROUTINE(F_ActionPartemitBurst) { Emit("part_emitter_burst", argc, args); }
ACTION_ROUTINE(F_ActionPartemitStream) { Emit("part_emitter_stream", argc, args); }

// ---- CD ----

ACTION_ROUTINE(F_ActionCdPlay) { ForwardReal("cd_play", self, other, {Nearest(Real(argc, args, 0)), Nearest(Real(argc, args, 1))}); }
ACTION_ROUTINE(F_ActionCdStop) { ForwardReal("cd_stop", self, other, {}); }
ACTION_ROUTINE(F_ActionCdPause) { ForwardReal("cd_pause", self, other, {}); }
ACTION_ROUTINE(F_ActionCdResume) { ForwardReal("cd_resume", self, other, {}); }
// Any nonzero answer is turned into exactly 1.
ACTION_ROUTINE(F_ActionCdPresent) { SetReal(result, ForwardReal("cd_present", self, other, {}) != 0 ? 1 : 0); }
ACTION_ROUTINE(F_ActionCdPlaying) { SetReal(result, ForwardReal("cd_playing", self, other, {}) != 0 ? 1 : 0); }

// ---- cursor, web page, full screen, snapshot, effects ----

ACTION_ROUTINE(F_ActionSetCursor) {
  SetVar(self, "cursor_sprite", Nearest(Real(argc, args, 0)));
  const bool show = Flag(Real(argc, args, 1));
  // The choice is recorded in the window state as well as passed to window_set_cursor, so both
  // must change together. There 0 is the default cursor and -1 is none.
  GR_WindowState().showCursor = show;
  ForwardReal("window_set_cursor", self, other, {show ? 0 : -1});
}

}  // namespace action

bool Action_IsWebAddress(const char* address) {
  if (address == nullptr) return false;
  for (const char* scheme : {"http://", "https://", "mailto:"}) {
    const size_t n = std::strlen(scheme);
    // The scheme matches in any letter case and something must follow it: "MAILTO:a" passes, while
    // a bare "mailto:" or an address without a scheme does not.
    if (strncasecmp(address, scheme, n) == 0 && address[n] != '\0') return true;
  }
  return false;
}

namespace action {

// Only web and mail addresses are opened: the shell opener would also start a program.
ACTION_ROUTINE(F_ActionWebpage) {
  const ScriptValue& a = Arg(argc, args, 0);
  // A non-string becomes null, which the address test refuses. Since || stops at the first
  // failure, the opener is never called with a refused address.
  const char* address = ScriptValue_Kind(a) == VALUE_STRING ? a.str : nullptr;
  if (!Action_IsWebAddress(address) || !UrlOpener()(address))
    Error_ReportRuntime("Failed to open the webpage.", false);
}

// 1 windowed, 2 full screen, anything else toggles.
ACTION_ROUTINE(F_ActionFullscreen) {
  const int32_t type = Nearest(Real(argc, args, 0));
  // The current state is read only for a toggle, which switches to full screen when the window
  // reports 0.
  const bool on = type == 1 ? false : type == 2 ? true : ForwardReal("window_get_fullscreen", self, other, {}) == 0;
  ForwardReal("window_set_fullscreen", self, other, {on ? 1 : 0});
}

ACTION_ROUTINE(F_ActionSnapshot) {
  const ScriptValue& a = Arg(argc, args, 0);
  // A non-string or null name becomes empty, so one test below covers every missing name.
  const char* name = ScriptValue_Kind(a) == VALUE_STRING && a.str != nullptr ? a.str : "";
  if (*name == '\0') {
    Error_ReportRuntime("Trying to save screen to empty image file name.", false);
    return;
  }
  ForwardReal("screen_save", self, other, {Value(name)});
}

ACTION_ROUTINE(F_ActionEffect) {
  const char* where = Flag(Real(argc, args, 5)) ? "effect_create_above" : "effect_create_below";
  ForwardReal(where, self, other,
              {Nearest(Real(argc, args, 0)), PointX(self, Real(argc, args, 1)), PointY(self, Real(argc, args, 2)),
               Nearest(Real(argc, args, 3)), Nearest(Real(argc, args, 4))});
}

ACTION_ROUTINE(F_ActionColour) { ForwardReal("draw_set_colour", self, other, {Nearest(Real(argc, args, 0))}); }

ACTION_ROUTINE(F_ActionFont) {
  ForwardReal("draw_set_font", self, other, {Nearest(Real(argc, args, 0))});
  ForwardReal("draw_set_halign", self, other, {Nearest(Real(argc, args, 1))});
}

// ---- drawing, every point relative to self ----

namespace {

struct Box {
  float x1, y1, x2, y2;
};

// Reads arguments 0 to 3 as two corners, each relative to self. Shapes take their own extra
// arguments from index 4 on.
Box BoxArgs(CInstance* self, int argc, const ScriptValue* args) {
  return {PointX(self, Real(argc, args, 0)), PointY(self, Real(argc, args, 1)), PointX(self, Real(argc, args, 2)),
          PointY(self, Real(argc, args, 3))};
}

// Rounds to a signed 32-bit number first and then keeps the same bits as unsigned.
uint32_t Colour(int argc, const ScriptValue* args, int i) { return static_cast<uint32_t>(Nearest(Real(argc, args, i))); }

}  // namespace

ACTION_ROUTINE(F_ActionDrawSprite) {
  const int32_t sprite = Nearest(Real(argc, args, 0));
  // Has to pass before Sprite_Data is dereferenced below.
  if (!Sprite_Exists(sprite)) {
    Error_ReportRuntime("Trying to draw a non-existing sprite.", false);
    return;
  }
  double subimage = Real(argc, args, 3);
  // A negative subimage means the one self is showing. The value is floored later, so 2.9 draws
  // frame 2.
  if (subimage < 0) subimage = Var(self, "image_index");
  // Scale 1, angle 0, a white blend and alpha 1 draw the frame unchanged.
  Picture_Draw(Sprite_Data(sprite)->FramePicture(qv::FloorToInt32(subimage)),
               PointX(self, Real(argc, args, 1)), PointY(self, Real(argc, args, 2)), 1, 1, 0, 0xFFFFFF, 1);
}

ACTION_ROUTINE(F_ActionDrawBackground) {
  const int32_t background = Nearest(Real(argc, args, 0));
  if (!Background_Exists(background)) {
    Error_ReportRuntime("Trying to draw a non-existing background.", false);
    return;
  }
  const Picture p = Background_Data(background)->WholePicture();
  const float x = PointX(self, Real(argc, args, 1)), y = PointY(self, Real(argc, args, 2));
  // Tiling repeats the picture in both directions, with x and y setting where the pattern is
  // anchored; otherwise it is drawn once.
  if (Flag(Real(argc, args, 3)))
    Picture_DrawTiled(p, x, y, 1, 1, true, true, 0xFFFFFF, 1);
  else
    Picture_Draw(p, x, y, 1, 1, 0, 0xFFFFFF, 1);
}

ACTION_ROUTINE(F_ActionDrawText) {
  Value text;
  // Copies the argument with its kind, so a number is passed to draw_text as a number and not
  // refused here.
  ScriptValue_Copy(&text.v, &Arg(argc, args, 0));
  ForwardReal("draw_text", self, other, {PointX(self, Real(argc, args, 1)), PointY(self, Real(argc, args, 2)), text});
}

ACTION_ROUTINE(F_ActionDrawTextTransformed) {
  Value text;
  ScriptValue_Copy(&text.v, &Arg(argc, args, 0));
  // Arguments 3 to 5 are the two scales and the angle, which follow the text in the built-in as
  // well.
  ForwardReal("draw_text_transformed", self, other,
              {PointX(self, Real(argc, args, 1)), PointY(self, Real(argc, args, 2)), text, Real(argc, args, 3),
               Real(argc, args, 4), Real(argc, args, 5)});
}

ACTION_ROUTINE(F_ActionDrawRectangle) {
  const Box b = BoxArgs(self, argc, args);
  GR_Draw_Rectangle(b.x1, b.y1, b.x2, b.y2, Flag(Real(argc, args, 4)));
}

// Corners: top-left, top-right, bottom-right, bottom-left.
ACTION_ROUTINE(F_ActionDrawGradientHor) {
  const Box b = BoxArgs(self, argc, args);
  const uint32_t c1 = Colour(argc, args, 4), c2 = Colour(argc, args, 5);
  // In the corner order above, c1, c2, c2, c1 puts the first colour along the left edge and the
  // second along the right.
  GR_Draw_RectangleColour(b.x1, b.y1, b.x2, b.y2, c1, c2, c2, c1, false);
}

ACTION_ROUTINE(F_ActionDrawGradientVert) {
  const Box b = BoxArgs(self, argc, args);
  const uint32_t c1 = Colour(argc, args, 4), c2 = Colour(argc, args, 5);
  // Here c1 fills both top corners and c2 both bottom ones, so the colour changes from top to
  // bottom.
  GR_Draw_RectangleColour(b.x1, b.y1, b.x2, b.y2, c1, c1, c2, c2, false);
}

ACTION_ROUTINE(F_ActionDrawEllipse) {
  const Box b = BoxArgs(self, argc, args);
  GR_Draw_Ellipse(b.x1, b.y1, b.x2, b.y2, Flag(Real(argc, args, 4)));
}

ACTION_ROUTINE(F_ActionDrawEllipseGradient) {
  const Box b = BoxArgs(self, argc, args);
  GR_Draw_EllipseColour(b.x1, b.y1, b.x2, b.y2, Colour(argc, args, 4), Colour(argc, args, 5), false);
}

ACTION_ROUTINE(F_ActionDrawLine) {
  const Box b = BoxArgs(self, argc, args);
  GR_Draw_Line(b.x1, b.y1, b.x2, b.y2);
}

ACTION_ROUTINE(F_ActionDrawArrow) {
  const Box b = BoxArgs(self, argc, args);
  GR_Draw_Arrow(b.x1, b.y1, b.x2, b.y2, static_cast<float>(Real(argc, args, 4)));
}

}  // namespace action
