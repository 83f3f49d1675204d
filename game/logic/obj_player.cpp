// objPlayer: the player, its movement, weapons, attacks, input and drawing.
//
// The house's collision mask is the world's physics: every floor, wall and ceiling test is a
// point probe against objHouse (House below). The user events are the player's actions,
// numbered like the game's key codes: 0 jump, 1 left, 2 nothing, 3 right, 4 attack, 5 next
// weapon, 6 previous weapon, 7 interact. The host raises them for every player; a client only
// for its own mouse input.
//
// Choices of this code:
// - A dead player cannot attack: the attack does nothing while mHealth <= 0, so neither a
//   dead host player's click nor a dead client's local swing hits or sounds.
// - A door without partners leaves the player where it is.
// - A dead player's wheel still switches weapons: a corpse cannot attack, so the switch shows
//   nowhere but in the weapon byte the host sends, and the key handling stays one rule.
// - Falling speed and a dead player's camera pan have no limit; the level check guards the
//   house against falls that pass through a floor.
#include <iterator>

#include "core/buffer.h"
#include "game/logic/frame.h"
#include "game/logic/handlers.h"
#include "game/logic/hud.h"
#include "game/logic/lan_protocol.h"
#include "game/logic/surfaces.h"

namespace game {
namespace {

constexpr double kNoone = -4;
constexpr double kScale = 0.25;

// position_meeting of the point with the house: the point lies in the house's mask.
bool House(CInstance* self, CInstance* other, double px, double py) {
  return Truth(Call(self, other, fn::position_meeting, px, py, objHouse));
}

double Real(CInstance* self, var::Variable v) { return Get(self, v).Real(); }
double Real(CInstance* self, inst::Slot s) { return I(self, s).Real(); }

bool Alive(CInstance* self) { return Gt(I(self, inst::mHealth), 0); }
bool SpriteIs(CInstance* self, double sprite) { return Eq(Get(self, var::sprite_index), sprite); }
bool Attacking(CInstance* self) { return Eq(Get(self, var::sprite_index), I(self, inst::mWeaponSprite)); }
bool OnLastFrame(CInstance* self, CInstance* other) {
  const Value frames = Call(self, other, fn::sprite_get_number, Get(self, var::sprite_index));
  return Eq(Get(self, var::image_index), frames.Real() - 1);
}

// The own player is the first objPlayer of the room: the host's player 0, or a client's only one.
bool IsOwnPlayer(CInstance* self, CInstance* other) {
  return Eq(Get(self, var::id), Call(self, other, fn::instance_find, objPlayer, 0));
}

// The colour of each colour number, as image_blend (red + 256 green + 65536 blue).
constexpr double kColours[] = {16776960, 16711680, 16711935, 65280, 255, 4235519, 128, 8421376, 65535};

// Sends the trap packet (a chandelier or the fire axe with that id was set off) to every player,
// from the network controller's packet buffer.
void SendTrapActivation(CInstance* self, CInstance* other, double id) {
  const double ntwk = G(global::ntwk).Real();
  const Value buff = Get(ntwk, inst::buff);
  IBuffer* buffer = Buffer_Get(static_cast<int32_t>(buff.Real()));
  if (buffer == nullptr) return;  // no controller: nobody to tell
  const int32_t size = lan::WriteTrap(buffer, id);
  const Value sockets = Get(ntwk, inst::socketlist);
  for (double i = 0; i < G(global::playerTotal).Real(); ++i)
    Call(self, other, fn::network_send_packet, Call(self, other, fn::ds_list_find_value, sockets, i), buff, size);
}

// The weapon at the list pointer becomes the equipped one.
void EquipFromList(CInstance* self, CInstance* other) {
  I(self, inst::mCurrentWeapon) = Call(self, other, fn::ds_list_find_value, I(self, inst::mWeaponList), I(self, inst::mListPointer));
  if (Eq(I(self, inst::mCurrentWeapon), KNIFE))
    I(self, inst::mWeaponSprite) = sprPlayerKnifeAttack;
  else if (Eq(I(self, inst::mCurrentWeapon), AXE))
    I(self, inst::mWeaponSprite) = sprPlayerAxeAttack;
}

// User events 5 and 6: the pointer moves by step inside the list, never wrapping, and only while
// an attack may start.
void SwitchWeapon(CInstance* self, CInstance* other, int step) {
  if (static_cast<int64_t>(Real(self, inst::mCanAttack)) == 0) return;
  const double last = Call(self, other, fn::ds_list_size, I(self, inst::mWeaponList)).Real() - 1;
  if (step > 0 ? !Lt(I(self, inst::mListPointer), last) : !Gt(I(self, inst::mListPointer), 0)) return;
  I(self, inst::mListPointer) = Real(self, inst::mListPointer) + step;
  EquipFromList(self, other);
}

// User events 1 and 3: d is -1 for left, +1 for right.
void Move(CInstance* self, CInstance* other, int d) {
  if (Attacking(self) || !Alive(self)) return;
  if (!SpriteIs(self, sprPlayerJump) && !SpriteIs(self, sprPlayerCrouch)) Set(self, var::sprite_index, sprPlayerRunning);
  const bool right = Truth(I(self, inst::mFacingRight));
  if (d < 0 && right) {
    I(self, inst::mFacingRight) = 0;
    Set(self, var::image_xscale, -kScale);
  } else if (d > 0 && !right) {
    I(self, inst::mFacingRight) = 1;
    Set(self, var::image_xscale, kScale);
  }
  const double x = Real(self, var::x), y = Real(self, var::y);
  const double h = Real(self, var::sprite_height);
  // The probe column lies ahead of the body, taken after the turn; +10 in both directions.
  const double ahead = x + Real(self, var::sprite_width) * 0.25 + 10;
  const bool wall = House(self, other, ahead, y) || House(self, other, ahead, y - h * 0.5) ||
                    House(self, other, ahead, y + h * 0.5 - CONST_SLOPE);
  // A live player at the probe point blocks; a corpse does not.
  double blocker = kNoone;
  for (double i = 0; i < G(global::playerTotal).Real(); ++i) {
    const Value p = Call(self, other, fn::instance_find, objPlayer, i);
    if (Eq(p, Get(self, var::id))) continue;
    blocker = Call(self, other, fn::instance_position, ahead, y, p).Real();
    if (blocker != kNoone && Le(Get(blocker, inst::mHealth), 0)) blocker = kNoone;
    if (blocker != kNoone) break;
  }
  if (wall || blocker != kNoone) return;
  const double speed = Truth(I(self, inst::mPlayerRunning)) ? PlayerSpeedRunning : PlayerSpeed;
  Set(self, var::x, x + d * speed);
}

// A hit by an attacker facing the same way lands from behind.
struct Damage {
  double taken;
  Sprite hurt, fatal;
};
constexpr Damage kFromBehind = {2, sprDamageBack, sprFatalBack};
constexpr Damage kFromFront = {1, sprDamageFront, sprFatalFront};

void TakeHit(CInstance* victim, CInstance* attacker) {
  const Damage& d = Eq(I(victim, inst::mFacingRight), I(attacker, inst::mFacingRight)) ? kFromBehind : kFromFront;
  I(victim, inst::mHealth) -= d.taken;
  if (Gt(I(victim, inst::mHealth), 0)) {
    Set(victim, var::sprite_index, d.hurt);
  } else {
    Set(victim, var::sprite_index, d.fatal);
    I(victim, inst::mHealth) = 0;
  }
  Set(victim, var::image_index, 0);
}

// Movement keys (W, A, S, D): held on the host in its row of Keys, sent by a client; a dead own
// player's keys pan view 0 instead.
struct MoveKey {
  int32_t code;
  double dx, dy;  // the dead player's camera pan
};
constexpr MoveKey kKeyW = {KEY_W, 0, -10};
constexpr MoveKey kKeyA = {KEY_A, -10, 0};
constexpr MoveKey kKeyS = {KEY_S, 0, 10};
constexpr MoveKey kKeyD = {KEY_D, 10, 0};

bool Hosting() { return Truth(G(global::haveServer)); }

void SendKey(CInstance* self, CInstance* other, int32_t code, bool pressed) {
  RunScript(self, other, qvs_Script_clientSendKey, code, pressed ? 1 : 0);
}

// A held key changes: the host writes its own row of Keys, a client tells the host.
void HeldKey(CInstance* self, CInstance* other, int32_t code, bool pressed) {
  if (Hosting()) {
    if (IsOwnPlayer(self, other)) G(global::Keys).SetAt(0, code, pressed ? 1 : 0);
  } else {
    SendKey(self, other, code, pressed);
  }
}

void MoveKeyPressed(CInstance* self, CInstance* other, const MoveKey& k) {
  if (Alive(self)) {
    HeldKey(self, other, k.code, true);
    return;
  }
  if (!Eq(Get(self, var::id), GetOn(objPlayer, var::id))) return;
  Set(self, var::view_object, 0, kNoone);
  if (k.dx != 0) Set(self, var::view_xview, 0, Get(self, var::view_xview, 0).Real() + k.dx);
  if (k.dy != 0) Set(self, var::view_yview, 0, Get(self, var::view_yview, 0).Real() + k.dy);
}

// One-shot actions: the host's own player acts at once; a client sends the key (and for the
// mouse also acts on its own player at once, the host's answer following in its packet).
void OneShot(CInstance* self, CInstance* other, int32_t code, bool alsoLocally) {
  if (Hosting()) {
    if (IsOwnPlayer(self, other)) Call(self, other, fn::event_user, code);
    return;
  }
  SendKey(self, other, code, true);
  if (alsoLocally) Call(self, other, fn::event_user, code);
}

// Floor, ceiling and gravity: three foot probes (centre and a fifth of the width to each side).
void FollowFloor(CInstance* self, CInstance* other) {
  const auto foot = [&] { return Real(self, var::y) + Real(self, var::sprite_height) * 0.5; };
  const double x = Real(self, var::x);
  const double side = Real(self, var::sprite_width) / 5;
  const double f = foot();
  const bool onFloor = House(self, other, x, f) || House(self, other, x + side, f) || House(self, other, x - side, f);
  if (onFloor && Ge(I(self, inst::mJumpSpeed), 0)) {
    if (SpriteIs(self, sprPlayerJump)) Set(self, var::sprite_index, sprPlayerIdle);
    I(self, inst::mJumpSpeed) = 0;
    // Snapped onto the surface only when the floor lies within 40 pixels below the centre.
    if (House(self, other, x, f + 10) || House(self, other, x, f + 20) || House(self, other, x, f + 40)) {
      while (!House(self, other, x, foot() + CONST_INCREMENT)) Set(self, var::y, Real(self, var::y) + CONST_INCREMENT);
      while (House(self, other, x, foot() - CONST_INCREMENT)) Set(self, var::y, Real(self, var::y) - CONST_INCREMENT);
    }
  } else if (House(self, other, x, Real(self, var::y) - Real(self, var::sprite_height) * 0.5) &&
             Lt(I(self, inst::mJumpSpeed), 0)) {
    I(self, inst::mJumpSpeed) = 0;  // the head stops rising; gravity resumes next step
  } else {
    I(self, inst::mJumpSpeed) += 1;
  }
}

}  // namespace

GAME_EVENT(qvs_Object_objPlayer_Create_0) {
  I(self, inst::mJumpSpeed) = 0;
  I(self, inst::mFacingRight) = 1;
  I(self, inst::mCanAttack) = 1;
  I(self, inst::mHealth) = 4;
  I(self, inst::mPlayerRunning) = 0;
  Set(self, var::image_speed, 0.5);

  I(self, inst::mWeaponList) = Call(self, other, fn::ds_list_create);
  Call(self, other, fn::ds_list_add, I(self, inst::mWeaponList), KNIFE);
  I(self, inst::mListPointer) = 0;
  I(self, inst::mCurrentWeapon) = KNIFE;
  I(self, inst::mWeaponSprite) = sprPlayerKnifeAttack;

  // The first player made on this machine puts up the role announcement and the round timer.
  const double portW = Get(self, var::view_wport, 0).Real(), portH = Get(self, var::view_hport, 0).Real();
  if (!InstanceExists(self, other, objMessage)) {
    const double message = InstanceCreate(portW * 0.5, portH, objMessage);
    SetOn(message, var::image_yscale, 0.4);
    SetOn(message, var::image_xscale, 0.5);
    SetOn(message, var::sprite_index, Truth(G(global::traitor)) ? sprTraitor : sprInnocent);
  }
  if (!InstanceExists(self, other, objTimer)) {
    const double timer = InstanceCreate(portW * 0.5, 0, objTimer);
    SetOn(timer, var::image_yscale, 0.4);
    SetOn(timer, var::image_xscale, 0.5);
  }

  // The colour: the first entry of the controller's shuffled list, taken out of it.
  I(self, inst::mColour) = -1;
  With(self, other, objController, [&](CInstance* controller, CInstance* player) {
    I(player, inst::mColour) = Call(controller, player, fn::ds_list_find_value, I(controller, inst::mColourList), 0);
    Call(controller, player, fn::ds_list_delete, I(controller, inst::mColourList), 0);
  });
  for (int32_t c = 0; c < static_cast<int32_t>(std::size(kColours)); ++c)
    if (Eq(I(self, inst::mColour), c)) Set(self, var::image_blend, kColours[c]);
}

GAME_EVENT(qvs_Object_objPlayer_Alarm_0) { I(self, inst::mCanAttack) = 1; }

// The host alone moves players: a client's own player stands where the host's last data put it
// (a fall of its own would draw it off the host's place), and only its pictures change here.
GAME_EVENT(qvs_Object_objPlayer_Step_0) {
  if (Hosting()) Set(self, var::y, Real(self, var::y) + Real(self, inst::mJumpSpeed));

  // Death pose: a body still animating falls from the first frame of sprFatalBack; a corpse
  // (image_speed 0) that something gave another sprite lies on its last frame again.
  const auto fatal = [&] { return SpriteIs(self, sprFatalFront) || SpriteIs(self, sprFatalBack); };
  if (!Alive(self) && Gt(Get(self, var::image_speed), 0) && !fatal()) {
    Set(self, var::sprite_index, sprFatalBack);
    Set(self, var::image_index, 0);
  }
  if (!Alive(self) && !fatal()) {
    Set(self, var::sprite_index, sprFatalBack);
    Set(self, var::image_index, Call(self, other, fn::sprite_get_number, sprFatalBack).Real() - 1);
  }
  if ((SpriteIs(self, sprDamageFront) || SpriteIs(self, sprDamageBack)) && OnLastFrame(self, other))
    Set(self, var::sprite_index, sprPlayerIdle);
  if (fatal() && OnLastFrame(self, other)) Set(self, var::image_speed, 0);

  if (Hosting()) FollowFloor(self, other);

  if (!Truth(I(self, inst::mCanAttack)) && Attacking(self) &&
      Eq(Get(self, var::image_index), Real(self, var::image_number) - 1))
    Set(self, var::sprite_index, sprPlayerIdle);
}

// Jump: only standing, with the floor within 2 pixels below the centre of the feet.
GAME_EVENT(qvs_Object_objPlayer_Other_10) {
  if (Attacking(self) || !Alive(self)) return;
  const double feet = Real(self, var::y) + Real(self, var::sprite_height) * 0.5;
  if (!House(self, other, Real(self, var::x), feet + 2)) return;
  Set(self, var::sprite_index, sprPlayerJump);
  I(self, inst::mJumpSpeed) = MaxJumpSpeed;
}

GAME_EVENT(qvs_Object_objPlayer_Other_11) { Move(self, other, -1); }
GAME_EVENT(qvs_Object_objPlayer_Other_12) {}
GAME_EVENT(qvs_Object_objPlayer_Other_13) { Move(self, other, 1); }

// Attack: one per second at most, standing, alive. Only the first player in reach is hit.
GAME_EVENT(qvs_Object_objPlayer_Other_14) {
  if (static_cast<int64_t>(Real(self, inst::mCanAttack)) == 0 || !Alive(self)) return;
  const double x = Real(self, var::x), y = Real(self, var::y);
  if (!House(self, other, x, y + Real(self, var::sprite_height) * 0.5 + 2)) return;
  Set(self, var::sprite_index, I(self, inst::mWeaponSprite));
  Set(self, var::image_index, 0);
  I(self, inst::mCanAttack) = 0;
  Set(self, var::alarm, 0, Get(self, var::room_speed));

  // The reach, from the attack sprite just set: the knife reaches further, the axe lower.
  const bool right = Truth(I(self, inst::mFacingRight));
  const double reach = Eq(I(self, inst::mCurrentWeapon), KNIFE) ? 20 : 40;
  const double x2 = x + Real(self, var::sprite_width) * 0.5 + (right ? -reach : reach);
  const double y2 = y + Real(self, var::sprite_height) * 0.5;
  const double victim = Call(self, other, fn::collision_rectangle, x, y, x2, y2, objPlayer, false, true).Real();
  if (victim != kNoone && Gt(Get(victim, inst::mHealth), 0)) {
    With(self, other, victim, [&](CInstance* v, CInstance* attacker) { TakeHit(v, attacker); });
    RunScript(self, other, qvs_Script_spurtBlood, GetOn(victim, var::x), GetOn(victim, var::y));
    RunScript(self, other, qvs_Script_play_sound, Choose(sndScream1, sndScream2, sndScream3), 10, 0);
  } else if (IsOwnPlayer(self, other)) {
    RunScript(self, other, qvs_Script_play_sound, Choose(sndAxe1, sndAxe2, sndAxe3, sndAxe4, sndAxe5), 10, 0);
  }
}

GAME_EVENT(qvs_Object_objPlayer_Other_15) { SwitchWeapon(self, other, 1); }
GAME_EVENT(qvs_Object_objPlayer_Other_16) { SwitchWeapon(self, other, -1); }

// Interact: a door takes the player to one of its partners and nothing else happens; otherwise
// the traitor sets off every chandelier it stands under, and anyone takes a fire axe it touches.
GAME_EVENT(qvs_Object_objPlayer_Other_17) {
  const double door = Call(self, other, fn::instance_position, Get(self, var::x), Get(self, var::y), objDoor).Real();
  if (door != kNoone) {
    With(self, other, door, [&](CInstance* d, CInstance* player) {
      const double partners = Call(d, player, fn::ds_list_size, I(d, inst::Partner)).Real();
      if (partners <= 0) return;
      const double to = Call(d, player, fn::ds_list_find_value, I(d, inst::Partner), IRandom(partners - 1)).Real();
      Set(player, var::x, GetOn(to, var::x));
      Set(player, var::y, GetOn(to, var::y));
    });
    return;
  }
  const double px = Real(self, var::x), py = Real(self, var::y);
  if (Truth(I(self, inst::mAmITheTraitor))) {
    With(self, other, objChandTrap, [&](CInstance* c, CInstance* player) {
      const double cx = Real(c, var::x), cy = Real(c, var::y);
      const double halfW = Real(c, var::sprite_width) * 0.5, h = Real(c, var::sprite_height);
      if (cx - halfW < px && px < cx + halfW && cy - h < py && py < cy && !Truth(I(c, inst::beenActivated))) {
        SendTrapActivation(c, player, Real(c, var::id));
        Call(c, player, fn::event_user, 10);
      }
    });
  }
  const double axe = Call(self, other, fn::instance_place, px, py, objFireAxe).Real();
  if (axe != kNoone && !Truth(Get(axe, inst::used))) {
    Call(self, other, fn::ds_list_add, I(self, inst::mWeaponList), AXE);
    SendTrapActivation(self, other, axe);
    With(self, other, axe, [&](CInstance* a, CInstance* player) { Call(a, player, fn::event_user, 10); });
  }
}

// The own player draws itself; every other player (on the host) goes into SurfaceActive, which
// the renderer shows only where the own player can see.
GAME_EVENT(qvs_Object_objPlayer_Draw_0) {
  if (Eq(Get(self, var::id), GetOn(objPlayer, var::id))) {
    DrawSelf(self);
    return;
  }
  EnsureViewSurface(self, other, global::SurfaceActive);
  Call(self, other, fn::surface_set_target, G(global::SurfaceActive));
  DrawSpriteExt(self, Real(self, var::sprite_index), static_cast<int64_t>(Real(self, var::image_index)),
                Real(self, var::x) - Get(self, var::view_xview, 0).Real(), Real(self, var::y) - Get(self, var::view_yview, 0).Real(),
                Real(self, var::image_xscale), Real(self, var::image_yscale), 0, Real(self, var::image_blend), 1);
  Call(self, other, fn::surface_reset_target);
}

// A click on a mute button is the button's alone.
GAME_EVENT(qvs_Object_objPlayer_Mouse_53) {
  if (!PointerOnHudButton(self, other)) OneShot(self, other, KEY_GLOB_LEFT_PRESSED, true);
}
GAME_EVENT(qvs_Object_objPlayer_Mouse_60) { OneShot(self, other, KEY_MOUSEWHEEL_UP, true); }
GAME_EVENT(qvs_Object_objPlayer_Mouse_61) { OneShot(self, other, KEY_MOUSEWHEEL_DOWN, true); }

GAME_EVENT(qvs_Object_objPlayer_KeyPress_87) { MoveKeyPressed(self, other, kKeyW); }
GAME_EVENT(qvs_Object_objPlayer_KeyPress_83) { MoveKeyPressed(self, other, kKeyS); }
GAME_EVENT(qvs_Object_objPlayer_KeyPress_68) { MoveKeyPressed(self, other, kKeyD); }
GAME_EVENT(qvs_Object_objPlayer_KeyPress_65) { MoveKeyPressed(self, other, kKeyA); }
GAME_EVENT(qvs_Object_objPlayer_KeyPress_32) {
  if (Alive(self)) OneShot(self, other, KEY_SPACEBAR, false);
}
GAME_EVENT(qvs_Object_objPlayer_KeyPress_16) {
  if (Truth(G(global::traitor)) && Alive(self)) HeldKey(self, other, KEY_SHIFT, true);
}
GAME_EVENT(qvs_Object_objPlayer_KeyRelease_87) { HeldKey(self, other, KEY_W, false); }
GAME_EVENT(qvs_Object_objPlayer_KeyRelease_83) { HeldKey(self, other, KEY_S, false); }
GAME_EVENT(qvs_Object_objPlayer_KeyRelease_68) { HeldKey(self, other, KEY_D, false); }
GAME_EVENT(qvs_Object_objPlayer_KeyRelease_65) { HeldKey(self, other, KEY_A, false); }
GAME_EVENT(qvs_Object_objPlayer_KeyRelease_16) {
  if (Truth(G(global::traitor))) HeldKey(self, other, KEY_SHIFT, false);
}

}  // namespace game
