// The round HUD: timer, sound and music toggles, the role message, and the restart of an end
// room.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"
#include "game/logic/hud.h"
#include "game/logic/menus.h"
#include "game/logic/round_teardown.h"
#include "platform/test_seams.h"

namespace game {

namespace {

constexpr double kRoundSeconds = 300;
constexpr double kBannerHoldSteps = 150;
constexpr double kBannerFadeSteps = 3;

// Whether the pointer lies strictly inside the button, in the GUI coordinates of view 0 (the
// buttons are drawn in the GUI layer, the pointer is read in the room).
bool PointerOnButton(CInstance* self) {
  const double gx = (Get(self, var::mouse_x).Real() - Get(self, var::view_xview, 0).Real()) /
                    (Get(self, var::view_wview, 0).Real() / Get(self, var::view_wport, 0).Real());
  const double gy = (Get(self, var::mouse_y).Real() - Get(self, var::view_yview, 0).Real()) /
                    (Get(self, var::view_hview, 0).Real() / Get(self, var::view_hport, 0).Real());
  const double x = Get(self, var::x).Real(), y = Get(self, var::y).Real();
  const double halfW = Get(self, var::sprite_width).Real() / 2;
  const double halfH = Get(self, var::sprite_height).Real() / 2;
  return x - halfW < gx && gx < x + halfW && y - halfH < gy && gy < y + halfH;
}

// Flips a mute flag and shows it as the button's frame (0 on, 1 muted); the new flag.
bool Toggle(CInstance* self, global::Slot flag) {
  const bool muted = !Truth(G(flag));
  G(flag) = muted;
  Set(self, var::image_index, G(flag));
  return muted;
}

}  // namespace

bool PointerOnHudButton(CInstance* self, CInstance* other) {
  bool on = false;
  for (Object button : {objSound, objMusic})
    With(self, other, button, [&](CInstance* s, CInstance*) { on = on || PointerOnButton(s); });
  return on;
}

Value TimerText(CInstance* self, CInstance* other, const Value& mins, const Value& secs) {
  return Add(Add(Call(self, other, fn::string, mins), Gt(secs, 9) ? ":" : ":0"), Call(self, other, fn::string, secs));
}

// Tests shorten the round with QV_ROUND_SECONDS, so that a round ended by its timer takes seconds.
GAME_EVENT(qvs_Object_objTimer_Create_0) {
  const int32_t seam = TestSeams_Get().roundSeconds;
  const double seconds = seam > 0 ? seam : kRoundSeconds;
  I(self, inst::mTimer) = seconds;
  I(self, inst::secs) = Mod(seconds, 60);
  I(self, inst::mins) = Div(seconds, 60);
  Set(self, var::alarm, 0, Get(self, var::room_speed));
}

// One second of the round; at 0 the round ends and the alarm stops (a client shows 0:00 until
// the host's verdict comes).
GAME_EVENT(qvs_Object_objTimer_Alarm_0) {
  I(self, inst::mTimer) -= 1;
  I(self, inst::mins) = Div(I(self, inst::mTimer).Real(), 60);
  I(self, inst::secs) = Mod(I(self, inst::mTimer).Real(), 60);
  if (Eq(I(self, inst::mTimer), 0)) {
    Call(self, other, fn::event_user, 0);
    return;
  }
  Set(self, var::alarm, 0, Get(self, var::room_speed));
}

// Time ran out: the traitor has lost. The host's verdict decides the round on every screen, so
// only the host's timer ends it, for all: a client's waits for the host's game-over (a host that
// has gone is noticed by its closed connection).
GAME_EVENT(qvs_Object_objTimer_Other_10) {
  if (!Truth(G(global::haveServer))) return;
  With(self, other, G(global::ntwk).Real(),
       [](CInstance* s, CInstance* o) { RunScript(s, o, qvs_Script_SendGameOver, false); });
  LeaveRound(self, other, false);
}

GAME_EVENT(qvs_Object_objTimer_Draw_64) {
  DrawSelf(self);
  const Value time = TimerText(self, other, Value(I(self, inst::mins)), Value(I(self, inst::secs)));
  const double x = Get(self, var::x).Real(), y = Get(self, var::y).Real();
  Call(self, other, fn::draw_text, x - 17, y, time);
  Call(self, other, fn::draw_text, x - 50, y + 15, "until escape");
}

GAME_EVENT(qvs_Object_objTimer_Draw_0) {}

GAME_EVENT(qvs_Object_objSound_Create_0) {
  Set(self, var::image_speed, 0);
  Set(self, var::image_index, G(global::soundMute));
}

GAME_EVENT(qvs_Object_objSound_Mouse_53) {
  if (PointerOnButton(self)) Toggle(self, global::soundMute);
}

GAME_EVENT(qvs_Object_objSound_Draw_64) { DrawSelf(self); }
GAME_EVENT(qvs_Object_objSound_Draw_0) {}

GAME_EVENT(qvs_Object_objMusic_Create_0) {
  Set(self, var::image_speed, 0);
  Set(self, var::image_index, G(global::musicMute));
}

// Unmuting starts the round's music again from its beginning.
GAME_EVENT(qvs_Object_objMusic_Mouse_53) {
  if (!PointerOnButton(self)) return;
  if (Toggle(self, global::musicMute))
    Call(self, other, fn::audio_stop_music);
  else
    Call(self, other, fn::audio_play_music, sndMusic2, true);
}

GAME_EVENT(qvs_Object_objMusic_Draw_64) { DrawSelf(self); }
GAME_EVENT(qvs_Object_objMusic_Draw_0) {}

// The role banner: full for 150 steps, then 0.01 fainter every 3 steps.
GAME_EVENT(qvs_Object_objMessage_Create_0) { Set(self, var::alarm, 0, kBannerHoldSteps); }

GAME_EVENT(qvs_Object_objMessage_Alarm_0) {
  const double alpha = Get(self, var::image_alpha).Real();
  if (alpha > 0) Set(self, var::image_alpha, alpha - 0.01);
  Set(self, var::alarm, 0, kBannerFadeSteps);
}

GAME_EVENT(qvs_Object_objMessage_Draw_64) { DrawSelf(self); }
GAME_EVENT(qvs_Object_objMessage_Draw_0) {}

// The end rooms: the left round's lists go, the music stops, and clicks count only after two
// seconds.
GAME_EVENT(qvs_Object_objRestart_Create_0) {
  FreeLeftRound(self, other);
  I(self, inst::canContinue) = 0;
  Set(self, var::alarm, 0, Get(self, var::room_speed).Real() * 2);
  Call(self, other, fn::audio_stop_music);
}

GAME_EVENT(qvs_Object_objRestart_Alarm_0) { I(self, inst::canContinue) = 1; }

// Closes every socket of the round before the game starts again: sockets outlive a restart. A
// host closes its accepted connections, then its server and the discovery listener; everyone
// closes the own connection.
GAME_EVENT(qvs_Object_objRestart_Mouse_53) {
  if (!Truth(I(self, inst::canContinue))) return;
  With(self, other, objNetworkController, [](CInstance* s, CInstance* o) {
    if (Truth(G(global::haveServer))) {
      const Value sockets = I(s, inst::socketlist);
      for (double k = 0; k < Call(s, o, fn::ds_list_size, sockets).Real(); ++k)
        Call(s, o, fn::network_destroy, Call(s, o, fn::ds_list_find_value, sockets, k));
      Call(s, o, fn::network_destroy, I(s, inst::server));
      CloseDiscoveryListener(s, o);
    }
    Call(s, o, fn::network_destroy, I(s, inst::client));
    InstanceDestroy(s);
  });
  GameRestart();
}

}  // namespace game
