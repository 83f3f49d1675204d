// A small interpreter of multimedia command strings, standing in for the system's own: the
// "mpegvideo" device type plays MP3 files into OpenAL (decoded as they play), and the
// "cdaudio" device reports that there is no drive unless a test installs a device of its own.
// Error numbers and their texts are this interpreter's own (docs/audio.md).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

enum MciError : uint32_t {
  MCI_OK = 0,
  MCIERR_UNRECOGNIZED_COMMAND = 261,
  MCIERR_INVALID_DEVICE_NAME = 263,
  MCIERR_DEVICE_NOT_READY = 276,
  MCIERR_MISSING_PARAMETER = 273,
  MCIERR_FILE_NOT_FOUND = 275,
  MCIERR_DUPLICATE_ALIAS = 289,
  MCIERR_BAD_INTEGER = 278,
  MCIERR_UNSUPPORTED_FUNCTION = 274,
  MCIERR_CANNOT_LOAD_DRIVER = 266,
};

// Runs one command; the reply text (may be empty) goes to reply, cut to replySize - 1
// characters. Returns 0 or an error number.
uint32_t MCI_SendString(const char* command, char* reply, uint32_t replySize);
// The text of an error number; false for an unknown number (the text then says so).
bool MCI_GetErrorString(uint32_t error, char* text, uint32_t size);
// Feeds the playing MP3 devices; once per frame.
void MCI_Tick();
// Closes every device.
void MCI_CloseAll();

// The "cdaudio" device: every command addressed to it, with the reply buffer. Null restores the
// built-in device, which has no drive.
using MciCdDevice = uint32_t (*)(const char* command, char* reply, uint32_t replySize);
void MCI_SetCdDevice(MciCdDevice device);

// Sees every command before it runs (tests follow the command sequences); null for none.
using MciObserver = void (*)(const char* command);
void MCI_SetObserver(MciObserver observer);

struct Mp3Device;
// The interpreter's state: the open files by alias (lower case) and the installed seams.
struct MciState {
  MciState();
  ~MciState();
  std::map<std::string, std::unique_ptr<Mp3Device>> devices;
  MciCdDevice cd = nullptr;
  MciObserver observer = nullptr;
};
