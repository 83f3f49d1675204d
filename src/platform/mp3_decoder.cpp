/*
 * Decodes through libmpg123 behind an opaque handle. Open settles one output format for the stream
 * and stores the handle, channel count and rate only once everything has succeeded; Read then
 * pulls PCM from that handle and Rewind seeks it back to the start. A null handle marks the closed
 * state, in which Read gives 0 and Rewind gives false.
 */
#include "platform/mp3_decoder.h"

#include <mpg123.h>

#include <cstdio>
#include <mutex>

namespace {

mpg123_handle* H(void* p) { return static_cast<mpg123_handle*>(p); }

}  // namespace

Mp3Decoder::~Mp3Decoder() { Close(); }

bool Mp3Decoder::Open(const char* path) {
  Close();
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  int error = 0;
  mpg123_handle* h = mpg123_new(nullptr, &error);
  if (h == nullptr) return false;
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // Only 16-bit signed output, at any rate the file has.
  mpg123_format_none(h);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_open(h, path) != MPG123_OK || mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK ||
      channels < 1 || channels > 2 || rate <= 0) {
    mpg123_delete(h);
    return false;
  }
  // The format stays fixed for the whole stream.
  mpg123_format_none(h);
  mpg123_format(h, rate, channels, MPG123_ENC_SIGNED_16);
  handle_ = h;
  channels_ = channels;
  rate_ = static_cast<int32_t>(rate);
  return true;
}

void Mp3Decoder::Close() {
  if (handle_ == nullptr) return;
  mpg123_close(H(handle_));
  mpg123_delete(H(handle_));
  handle_ = nullptr;
}

int32_t Mp3Decoder::Read(uint8_t* out, int32_t bytes) {
  if (handle_ == nullptr || bytes <= 0) return 0;
  int32_t frame = channels_ * 2;
  // Cuts the request to whole frames: a stereo frame is 4 bytes, so a request for 10 asks for 8.
  bytes -= bytes % frame;
  int32_t total = 0;
  while (total < bytes) {
    size_t done = 0;
    int r = mpg123_read(H(handle_), out + total, static_cast<size_t>(bytes - total), &done);
    total += static_cast<int32_t>(done);
    // A format notice can come without data, so it is handled before the done == 0 test, which
    // would end the read early.
    if (r == MPG123_NEW_FORMAT) continue;
    if (r != MPG123_OK || done == 0) break;
  }
  return total - total % frame;
}

bool Mp3Decoder::Rewind() { return handle_ != nullptr && mpg123_seek(H(handle_), 0, SEEK_SET) >= 0; }
