// The audio area's one state record: the audio system, the sound hardware, the legacy sound
// table, the command interpreter and the switches the runner sets.
#pragma once

#include "audio/audio_hooks.h"
#include "audio/audio_system.h"
#include "audio/legacy_sound.h"
#include "audio/mci.h"
#include "audio/sound_hardware.h"

struct SoundArea {
  AudioSystemState audio;
  SoundHardwareState hardware;
  LegacySoundState legacy;
  MciState mci;
  bool noAudio = false;                      // "-noaudio", or no device could be opened
  AudioHooks hooks{};
  // A call of the sound system the game did not choose plays nothing; the log says why, once
  // for each of the two systems.
  bool toldAudioOff = false, toldLegacyOff = false;
};
SoundArea& Sound_Area();
