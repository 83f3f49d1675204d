// The handshake reader fed arbitrary bytes in arbitrary pieces: it matches exactly when the
// compared part of the message is right, takes no byte past the message, and stops at the first
// wrong byte.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/net_framing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint8_t answer[netproto::kAnswerLength];
  netproto::AnswerBytes(answer);
  struct Message {
    const uint8_t* bytes;
    size_t length;
    size_t checked;
  };
  const Message messages[] = {
      {reinterpret_cast<const uint8_t*>(netproto::kGreeting), netproto::kGreetingLength, netproto::kGreetingLength},
      {answer, netproto::kAnswerLength, netproto::kAnswerCheckedLength},
  };
  const Message& m = messages[data[0] & 1];
  const size_t step = 1 + data[1] % 8;
  const uint8_t* input = data + 2;
  const size_t count = size - 2;

  HandshakeReader reader(m.bytes, m.length, m.checked);
  size_t pos = 0;
  while (pos < count && reader.State() == HandshakeReader::Result::NeedMore) {
    size_t n = step < count - pos ? step : count - pos;
    size_t used = 0;
    reader.Feed(input + pos, n, &used);
    if (used > n) __builtin_trap();
    pos += used;
  }
  // What the reader decided against what the bytes say.
  size_t wrong = 0;
  while (wrong < count && wrong < m.checked && input[wrong] == m.bytes[wrong]) ++wrong;
  bool matches = count >= m.length && wrong >= m.checked;
  bool mismatch = wrong < m.checked && wrong < count;
  switch (reader.State()) {
    case HandshakeReader::Result::Match:
      if (!matches || pos != m.length) __builtin_trap();
      break;
    case HandshakeReader::Result::Mismatch:
      if (!mismatch || pos != wrong + 1) __builtin_trap();
      break;
    case HandshakeReader::Result::NeedMore:
      if (matches || mismatch || pos != count) __builtin_trap();
      break;
  }
  return 0;
}
