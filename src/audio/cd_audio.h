// Audio CD commands over the command interpreter's "cdaudio" device. There is no drive here:
// the built-in device answers every command with an error, so every query gives 0 or false and
// every command stops after its presence test.
#pragma once

#include <cstdint>

void CD_Init();
bool CD_Present();
int32_t CD_TrackCount();
bool CD_Playing();
bool CD_Paused();
int32_t CD_Track();
int32_t CD_Length();
int32_t CD_TrackLength(int32_t track);
int32_t CD_Position();
int32_t CD_TrackPosition();
void CD_Play(int32_t first, int32_t last);
void CD_Stop();
void CD_Pause();
void CD_Resume();
void CD_SetPosition(int32_t milliseconds);
void CD_SetTrackPosition(int32_t milliseconds);
void CD_OpenDoor();
void CD_CloseDoor();
