/*
 * Hooks sound loading and preparation into the game data start-up; the step's result is that of
 * Audio_Prepare alone.
 */
#include "audio/sound_runtime.h"

#include "audio/audio_system.h"
#include "audio/legacy_sound.h"
#include "audio/sound_hardware.h"
#include "data/game_prepare.h"

void Sound_Connect() {
  Sound_RegisterChunkLoaders();
  GameData_SetPrepareStep(PrepareStep::Sounds, Sound_PrepareAll);
}

bool Sound_PrepareAll() {
  Sound_StartHardware();
  Sound_Prepare();
  return Audio_Prepare();
}
