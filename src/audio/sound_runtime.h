// What the runner calls of the audio area, in start-up order:
//   Audio_SetNoAudio (audio_system.h)  when "-noaudio" is on the command line;
//   Sound_Connect                      before the game data is read (chunk loaders, preparation);
//   Audio_SetHooks (audio_hooks.h)     once the world can tell the current room's speed;
//   (the Sounds preparation step then starts the hardware and prepares both sound tables)
//   Sound_Tick (sound_hardware.h)      once per frame, before the step;
//   Sound_Quit (sound_hardware.h)      after the main loop, with the other devices;
//   Sound_End (legacy_sound.h)         when the tables are freed at the end.
#pragma once

void Sound_Connect();
// The Sounds step of resource preparation: the hardware and the audio system start, then the
// legacy sounds marked for preloading and every audio sound are prepared.
bool Sound_PrepareAll();
