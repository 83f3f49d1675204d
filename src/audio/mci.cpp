/*
 * Runs text commands against a table of open MP3 files, each decoded piece by piece into a queue
 * of OpenAL buffers on a source of its own. MCI_SendString splits the text into words, passes
 * whatever names cdaudio to the installed CD device, opens and closes files itself and leaves the
 * other verbs to DeviceCommand. Playback depends on regular MCI_Tick calls, because a running
 * queue is topped up only in Feed. Commands and tick share the state held in Sound_Area, and an
 * OpenAL context must be current while files are opened, played or closed.
 */
#include "audio/mci.h"

#include <AL/al.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/sound_area.h"
#include "platform/mp3_decoder.h"

namespace {

// Four buffers of 16384 bytes hold 65536 bytes: 16384 frames of 16-bit stereo, or about 0.37 s at
// 44100 Hz. Ticks further apart than that let the source run dry.
constexpr int kBuffers = 4;
constexpr int32_t kBufferBytes = 16384;

}  // namespace

// One open MP3 file on its own source.
struct Mp3Device {
  Mp3Decoder decoder;
  ALuint source = 0;
  ALuint buffers[kBuffers] = {};
  bool playing = false;  // a play was asked and has not finished or been stopped
  bool paused = false;
  bool repeat = false;
  bool ended = false;  // the decoder ran out (without repeat)

  ~Mp3Device() {
    // The source goes before its buffers, since OpenAL refuses to delete a buffer still attached
    // to a source. The zero tests let a device that Open gave up on halfway be destroyed too.
    if (source != 0) {
      alSourceStop(source);
      alSourcei(source, AL_BUFFER, 0);
      alDeleteSources(1, &source);
    }
    if (buffers[0] != 0) alDeleteBuffers(kBuffers, buffers);
  }

  // Decodes at most one buffer's worth into b. False means there was no data, so the caller must
  // leave b off the queue. A repeating file is rewound and read once more, not in a loop, so a
  // file without audio still ends.
  bool Fill(ALuint b) {
    std::vector<uint8_t> pcm(kBufferBytes);
    int32_t n = decoder.Read(pcm.data(), kBufferBytes);
    if (n == 0 && repeat && decoder.Rewind()) n = decoder.Read(pcm.data(), kBufferBytes);
    if (n == 0) {
      ended = true;
      return false;
    }
    alBufferData(b, decoder.Channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm.data(), n, decoder.Rate());
    return true;
  }

  // Plays from wherever the decoder stands; only a seek, or the end of a repeating file, rewinds
  // it. The source is stopped first because its queue can be emptied only then. A short file may
  // queue fewer than four buffers, and none at all leaves playing false.
  void Start() {
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    ended = false;
    int queued = 0;
    for (ALuint b : buffers) {
      if (!Fill(b)) break;
      alSourceQueueBuffers(source, 1, &b);
      ++queued;
    }
    playing = queued > 0;
    paused = false;
    if (playing) alSourcePlay(source);
  }

  void Feed() {
    if (!playing || paused) return;
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    // Played buffers are refilled and go to the back of the queue. Once the decoder has ended they
    // stay off it, so the queue shrinks from four to none while the tail is still heard.
    for (ALint i = 0; i < processed; ++i) {
      ALuint b = 0;
      alSourceUnqueueBuffers(source, 1, &b);
      if (!ended && Fill(b)) alSourceQueueBuffers(source, 1, &b);
    }
    ALint state = 0, queued = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    if (state == AL_STOPPED) {
      if (queued > 0)
        alSourcePlay(source);  // it ran dry between two frames
      else
        playing = false;
    }
  }

  const char* Mode() {
    // Feeding first lets a file that has just run out report "stopped" without waiting for the
    // next tick.
    Feed();
    if (playing) return paused ? "paused" : "playing";
    return "stopped";
  }
};

// Defined here because the header only declares Mp3Device, and unique_ptr needs the complete type
// to delete it.
MciState::MciState() = default;
MciState::~MciState() = default;

namespace {

MciState& State() { return Sound_Area().mci; }

struct ErrorText {
  uint32_t code;
  const char* text;
};
constexpr ErrorText kErrors[] = {
    {MCIERR_UNRECOGNIZED_COMMAND, "The command is not recognised."},
    {MCIERR_INVALID_DEVICE_NAME, "The device is not open or is not known."},
    {MCIERR_DEVICE_NOT_READY, "The device is not ready: there is no CD drive."},
    {MCIERR_MISSING_PARAMETER, "The command needs a parameter that is missing."},
    {MCIERR_FILE_NOT_FOUND, "The file could not be opened as MPEG audio."},
    {MCIERR_DUPLICATE_ALIAS, "The alias is already in use."},
    {MCIERR_BAD_INTEGER, "A number in the command is not valid."},
    {MCIERR_UNSUPPORTED_FUNCTION, "The device does not support this command."},
    {MCIERR_CANNOT_LOAD_DRIVER, "The audio output could not be used."},
};

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Words separated by blanks; a double-quoted word keeps its blanks.
std::vector<std::string> Words(const char* command) {
  std::vector<std::string> words;
  const char* p = command;
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') break;
    std::string w;
    if (*p == '"') {
      // The quotes are dropped; an unclosed one runs to the end of the text, and a pair with
      // nothing between gives an empty word.
      ++p;
      while (*p != '\0' && *p != '"') w += *p++;
      if (*p == '"') ++p;
    } else {
      while (*p != '\0' && *p != ' ' && *p != '\t') w += *p++;
    }
    words.push_back(w);
  }
  return words;
}

void Reply(char* reply, uint32_t size, const char* text) {
  if (reply == nullptr || size == 0) return;
  std::snprintf(reply, size, "%s", text);
}

bool Has(const std::vector<std::string>& w, const char* word) {
  // Starts after the verb and the alias, so an alias that happens to be called "repeat" does not
  // count.
  for (size_t i = 2; i < w.size(); ++i)
    if (Lower(w[i]) == word) return true;
  return false;
}

uint32_t Open(const std::vector<std::string>& w) {
  // open "<file>" type mpegvideo alias <name>
  std::string alias, type;
  for (size_t i = 2; i + 1 < w.size(); ++i) {
    std::string k = Lower(w[i]);
    if (k == "alias") alias = Lower(w[i + 1]);
    if (k == "type") type = Lower(w[i + 1]);
  }
  // Without an alias the lower-cased file name becomes the key that later commands must use.
  if (alias.empty()) alias = Lower(w[1]);
  if (type != "mpegvideo") return MCIERR_UNSUPPORTED_FUNCTION;
  MciState& s = State();
  if (s.devices.count(alias) != 0) return MCIERR_DUPLICATE_ALIAS;
  auto d = std::make_unique<Mp3Device>();
  if (!d->decoder.Open(w[1].c_str())) return MCIERR_FILE_NOT_FOUND;
  // Clears older errors, so that the check below sees only the two calls between. On failure d
  // still owns what was created and frees it.
  alGetError();
  alGenSources(1, &d->source);
  alGenBuffers(kBuffers, d->buffers);
  if (alGetError() != AL_NO_ERROR) return MCIERR_CANNOT_LOAD_DRIVER;
  // The position then counts from the listener, so moving the listener does not change the music.
  alSourcei(d->source, AL_SOURCE_RELATIVE, 1);
  s.devices[alias] = std::move(d);
  return MCI_OK;
}

uint32_t DeviceCommand(Mp3Device* d, const std::string& verb, const std::vector<std::string>& w, char* reply,
                       uint32_t size) {
  if (verb == "play") {
    d->repeat = Has(w, "repeat");
    // A paused file continues with its queued buffers; anything else gets a fresh queue through
    // Start.
    if (d->paused && !d->ended) {
      d->paused = false;
      alSourcePlay(d->source);
    } else {
      d->Start();
    }
    return MCI_OK;
  }
  if (verb == "stop") {
    alSourceStop(d->source);
    d->playing = d->paused = false;
    return MCI_OK;
  }
  if (verb == "pause") {
    if (d->playing) {
      alSourcePause(d->source);
      d->paused = true;
    }
    return MCI_OK;
  }
  if (verb == "resume") {
    if (d->playing && d->paused) {
      alSourcePlay(d->source);
      d->paused = false;
    }
    return MCI_OK;
  }
  if (verb == "seek") {
    // "seek <alias> to start": back to the beginning, stopped.
    alSourceStop(d->source);
    alSourcei(d->source, AL_BUFFER, 0);
    d->playing = d->paused = false;
    d->decoder.Rewind();
    return MCI_OK;
  }
  if (verb == "set") return MCI_OK;  // time format and seek mode change nothing here
  if (verb == "setaudio") {
    // setaudio <alias> volume to <n>, n from 0 to 1000
    if (w.size() < 5 || Lower(w[2]) != "volume") return MCIERR_MISSING_PARAMETER;
    char* end = nullptr;
    long n = std::strtol(w.back().c_str(), &end, 10);
    // The whole last word must be a number: "50x" is refused. 500 becomes a gain of 0.5, and -20
    // becomes 0.
    if (end == w.back().c_str() || *end != '\0') return MCIERR_BAD_INTEGER;
    alSourcef(d->source, AL_GAIN, static_cast<float>(n < 0 ? 0 : n) / 1000.0f);
    return MCI_OK;
  }
  if (verb == "status") {
    if (w.size() < 3) return MCIERR_MISSING_PARAMETER;
    if (Lower(w[2]) == "mode") {
      Reply(reply, size, d->Mode());
      return MCI_OK;
    }
    return MCIERR_UNSUPPORTED_FUNCTION;
  }
  return MCIERR_UNRECOGNIZED_COMMAND;
}

}  // namespace

uint32_t MCI_SendString(const char* command, char* reply, uint32_t replySize) {
  Reply(reply, replySize, "");
  if (command == nullptr) return MCIERR_UNRECOGNIZED_COMMAND;
  if (State().observer != nullptr) State().observer(command);
  std::vector<std::string> w = Words(command);
  if (w.empty()) return MCIERR_UNRECOGNIZED_COMMAND;
  if (w.size() < 2) return MCIERR_MISSING_PARAMETER;
  std::string verb = Lower(w[0]);
  std::string name = Lower(w[1]);
  MciState& s = State();
  // Tested before the verb, so "open cdaudio" also reaches the CD device and never the file table.
  if (name == "cdaudio") {
    if (s.cd != nullptr) return s.cd(command, reply, replySize);
    return MCIERR_DEVICE_NOT_READY;
  }
  if (verb == "open") return Open(w);
  auto it = s.devices.find(name);
  if (it == s.devices.end()) return MCIERR_INVALID_DEVICE_NAME;
  if (verb == "close") {
    s.devices.erase(it);
    return MCI_OK;
  }
  return DeviceCommand(it->second.get(), verb, w, reply, replySize);
}

bool MCI_GetErrorString(uint32_t error, char* text, uint32_t size) {
  for (const ErrorText& e : kErrors) {
    if (e.code == error) {
      Reply(text, size, e.text);
      return true;
    }
  }
  Reply(text, size, "Unknown error.");
  return false;
}

void MCI_Tick() {
  for (auto& [alias, d] : State().devices) d->Feed();
}

void MCI_CloseAll() { State().devices.clear(); }

void MCI_SetCdDevice(MciCdDevice device) { State().cd = device; }

void MCI_SetObserver(MciObserver observer) { State().observer = observer; }
