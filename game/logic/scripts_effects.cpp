// The blood and sound scripts: a burst of blood where a player was hurt, and a sound effect that
// keeps to the player's sound toggle.
#include "game/logic/frame.h"
#include "game/logic/handlers.h"

namespace game {

// 50 particles of the blood object's own type and system; nothing without a blood object (before
// the game room, or after a round removed it).
GAME_SCRIPT(qvs_Script_spurtBlood) {
  const Value x = Argument(argc, args, 0), y = Argument(argc, args, 1);
  With(self, other, objBlood, [&](CInstance* s, CInstance* o) {
    Call(s, o, fn::part_particles_create, I(s, inst::blood_ps), x, y, I(s, inst::blood_p), 50);
  });
  return ReturnValue(result, 0);
}

// (sound, priority, loop) on to the audio system unless the sound is muted.
GAME_SCRIPT(qvs_Script_play_sound) {
  if (!Truth(G(global::soundMute)))
    Call(self, other, fn::audio_play_sound, Argument(argc, args, 0), Argument(argc, args, 1), Argument(argc, args, 2));
  return ReturnValue(result, 0);
}

}  // namespace game
