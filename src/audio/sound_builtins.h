// The sound family of built-ins: legacy sound_*, cd_*, MCI_command and the audio_* functions.
#pragma once

void InitSoundFunctions();
