/*
 * Controls an audio CD by sending text commands to the "cdaudio" device and reading its short text
 * replies. Queries turn a reply into a number or compare it with a fixed word, so an empty reply
 * becomes 0 or false. The time format is state held by the device and shared by these functions:
 * those that need milliseconds switch to them and put tmsf (track, minute, second, frame) back
 * afterwards. Many functions open the device first, so they don't depend on CD_Init having run.
 */
#include "audio/cd_audio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/mci.h"

namespace {

struct CdReply {
  char text[20];
};

// Sends a command; the reply text (20 bytes at most, like the device's own buffer).
std::string Send(const char* command) {
  // Zeroed first, so a command that writes no reply yields an empty string.
  CdReply r{};
  MCI_SendString(command, r.text, sizeof r.text);
  return r.text;
}

// The format must hold exactly one %d, as a single integer is passed.
std::string SendF(const char* format, int32_t a) {
  char command[256];
  std::snprintf(command, sizeof command, format, a);
  return Send(command);
}

int32_t Number(const std::string& s) { return std::atoi(s.c_str()); }

int32_t Number(const std::string& s, size_t from, size_t count) {
  // substr throws when the start lies beyond the end, so a short reply is caught here and gives 0.
  if (from >= s.size()) return 0;
  return std::atoi(s.substr(from, count).c_str());
}

}  // namespace

void CD_Init() {
  Send("close cdaudio");
  Send("open cdaudio");
}

bool CD_Present() {
  Send("open cdaudio");
  return Send("status cdaudio media present") == "true";
}

int32_t CD_TrackCount() {
  Send("open cdaudio");
  if (!CD_Present()) return 0;
  return Number(Send("status cdaudio number of tracks"));
}

bool CD_Playing() {
  Send("open cdaudio");
  if (!CD_Present()) return false;
  return Send("status cdaudio mode") == "playing";
}

bool CD_Paused() {
  Send("open cdaudio");
  if (!CD_Present()) return false;
  std::string mode = Send("status cdaudio mode");
  // A stopped disc counts as paused too.
  return mode == "paused" || mode == "stopped";
}

int32_t CD_Track() {
  Send("open cdaudio");
  Send("set cdaudio time format tmsf wait");
  if (!CD_Present()) return 0;
  // The track is the first two characters in tmsf: "02:01:30:00" gives 2.
  return Number(Send("status cdaudio position"), 0, 2);
}

int32_t CD_Length() {
  Send("open cdaudio");
  Send("set cdaudio time format ms wait");
  int32_t length = CD_Present() ? Number(Send("status cdaudio length wait")) : 0;
  Send("set cdaudio time format tmsf wait");
  return length;
}

int32_t CD_TrackLength(int32_t track) {
  Send("open cdaudio");
  // Without a disc the count is 0, so any track number is refused here.
  if (track <= 0 || track > CD_TrackCount()) return 0;
  Send("set cdaudio time format milliseconds wait");
  int32_t length = CD_Present() ? Number(SendF("status cdaudio length track %d", track)) : 0;
  Send("set cdaudio time format tmsf wait");
  return length;
}

int32_t CD_Position() {
  Send("open cdaudio");
  Send("set cdaudio time format milliseconds wait");
  int32_t position = CD_Present() ? Number(Send("status cdaudio position")) : 0;
  Send("set cdaudio time format tmsf wait");
  return position;
}

int32_t CD_TrackPosition() {
  Send("open cdaudio");
  Send("set cdaudio time format tmsf wait");
  if (!CD_Present()) return 0;
  std::string r = Send("status cdaudio position");
  // In "02:01:30:00" the minutes start at 3 and the seconds at 6, which gives (1 * 60 + 30) * 1000
  // = 90000. Frames are dropped, so the result is in whole seconds.
  int32_t minutes = r.size() >= 5 ? Number(r, 3, 2) : 0;
  int32_t seconds = r.size() >= 8 ? Number(r, 6, 2) : 0;
  return (minutes * 60 + seconds) * 1000;
}

void CD_Play(int32_t first, int32_t last) {
  if (!CD_Present()) return;
  Send("set cdaudio time format tmsf wait");
  if (last < first) return;
  if (first <= 0) first = 1;
  if (last < CD_TrackCount()) {
    char command[256];
    // The end position is where play stops, so it names the track after the last one wanted: 2 to
    // 3 becomes "from 2 to 4". The disc's final track has no successor, so that case leaves the
    // end out.
    std::snprintf(command, sizeof command, "play cdaudio from %d to %d", first, last + 1);
    Send(command);
  } else {
    SendF("play cdaudio from %d", first);
  }
}

void CD_Stop() {
  if (CD_Present()) Send("stop cdaudio");
}

void CD_Pause() {
  if (CD_Present()) Send("pause cdaudio");
}

void CD_Resume() {
  // A play without a start position goes on from the current one.
  if (CD_Present()) Send("play cdaudio");
}

void CD_SetPosition(int32_t milliseconds) {
  if (!CD_Present()) return;
  Send("set cdaudio time format milliseconds wait");
  // A seek leaves the disc stopped, so a playing disc is told to play from the new place instead.
  if (CD_Playing())
    SendF("play cdaudio from %d", milliseconds);
  else
    SendF("seek cdaudio to %d", milliseconds);
  Send("set cdaudio time format tmsf");
}

void CD_SetTrackPosition(int32_t milliseconds) {
  if (!CD_Present()) return;
  int32_t track = CD_Track();
  if (track < 1) return;
  char position[64];
  // On track 3, 90500 ms becomes "3:1:30"; the remaining half second is dropped.
  std::snprintf(position, sizeof position, "%d:%d:%d", track, milliseconds / 60000, (milliseconds % 60000) / 1000);
  Send("set cdaudio time format tmsf wait");
  std::string command = (CD_Playing() ? "play cdaudio from " : "seek cdaudio to ") + std::string(position);
  Send(command.c_str());
  Send("set cdaudio time format tmsf");
}

void CD_OpenDoor() {
  Send("open cdaudio");
  Send("set cdaudio door open");
}

void CD_CloseDoor() {
  Send("open cdaudio");
  Send("set cdaudio door closed");
}
