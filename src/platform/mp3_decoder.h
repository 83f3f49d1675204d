// MP3 files decoded to 16-bit signed interleaved PCM, a piece at a time.
#pragma once

#include <cstdint>

class Mp3Decoder {
 public:
  Mp3Decoder() = default;
  ~Mp3Decoder();
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;

  // False when the file cannot be opened or is not MPEG audio of one or two channels.
  bool Open(const char* path);
  void Close();
  // Bytes of PCM written (whole frames), 0 at the end of the stream or on an error.
  int32_t Read(uint8_t* out, int32_t bytes);
  bool Rewind();
  int32_t Channels() const { return channels_; }
  int32_t Rate() const { return rate_; }

 private:
  void* handle_ = nullptr;
  int32_t channels_ = 0;
  int32_t rate_ = 0;
};
