// The input recording file: no header, one block of 2939 bytes per step, little-endian, written
// as soon as the step's input is final.
#include <cstring>

#include "platform/file_system.h"
#include "world/io_input.h"

namespace {

// Appends fields at a running offset without any bounds check, so the caller's fields must add up
// to no more than the block size.
class BlockWriter {
 public:
  explicit BlockWriter(uint8_t* out) : out_(out) {}
  void U8(const uint8_t* v, int32_t n) {
    std::memcpy(out_ + at_, v, size_t(n));
    at_ += n;
  }
  void U16(uint16_t v) {
    out_[at_++] = uint8_t(v);
    out_[at_++] = uint8_t(v >> 8);
  }
  void S32(int32_t v) {
    // Shifting the unsigned form gives the two's complement bytes low first: -2 is written as FE
    // FF FF FF.
    uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) out_[at_++] = uint8_t(u >> (8 * i));
  }
  int32_t At() const { return at_; }

 private:
  uint8_t* out_;
  int32_t at_ = 0;
};

class BlockReader {
 public:
  explicit BlockReader(const uint8_t* in) : in_(in) {}
  void U8(uint8_t* v, int32_t n) {
    std::memcpy(v, in_ + at_, size_t(n));
    at_ += n;
  }
  uint16_t U16() {
    // Low byte first, whatever the machine's own order: bytes 34 12 read as 0x1234.
    uint16_t v = uint16_t(in_[at_] | (in_[at_ + 1] << 8));
    at_ += 2;
    return v;
  }
  int32_t S32() {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(in_[at_ + i]) << (8 * i);
    at_ += 4;
    return int32_t(u);
  }
  int32_t At() const { return at_; }

 private:
  const uint8_t* in_;
  int32_t at_ = 0;
};

}  // namespace

// The order of these calls is the file format, and IO_DecodeBlock must read in the same order. The
// sizes add up to the block: 2 + 2050 for the characters, 8 for the keys, 768 for the key flags,
// 40 for the buttons, 45 + 10 for the button and wheel flags, and 16 for the positions, 2939 in
// all.
void IO_EncodeBlock(const InputStepState& t, uint8_t out[IO_RECORD_BLOCK_SIZE]) {
  BlockWriter w(out);
  w.U16(t.lastChar);
  for (uint16_t u : t.keyboardString) w.U16(u);
  w.S32(t.lastKey);
  w.S32(t.currentKey);
  w.U8(t.keysHeld, IO_KEY_COUNT);
  w.U8(t.keysReleased, IO_KEY_COUNT);
  w.U8(t.keysPressed, IO_KEY_COUNT);
  for (int32_t v : t.lastButton) w.S32(v);
  for (int32_t v : t.currentButton) w.S32(v);
  w.U8(t.buttonsHeld, sizeof t.buttonsHeld);
  w.U8(t.buttonsReleased, sizeof t.buttonsReleased);
  w.U8(t.buttonsPressed, sizeof t.buttonsPressed);
  w.U8(t.wheelUp, IO_MOUSE_DEVICES);
  w.U8(t.wheelDown, IO_MOUSE_DEVICES);
  w.S32(t.cursorScreenX);
  w.S32(t.cursorScreenY);
  w.S32(t.mouseX);
  w.S32(t.mouseY);
}

void IO_DecodeBlock(const uint8_t in[IO_RECORD_BLOCK_SIZE], InputStepState* t) {
  BlockReader r(in);
  t->lastChar = r.U16();
  // The string keeps its terminator and only units that make valid text.
  int32_t n = 0;
  bool ended = false;
  for (int32_t i = 0; i < IO_STRING_UNITS; ++i) {
    // Every unit is read even after the terminator, because the fields that follow sit at fixed
    // offsets.
    uint16_t u = r.U16();
    if (u == 0) ended = true;
    // Kept units close up over dropped ones: A, 0xD800, B, 0, C becomes AB. The limit on n leaves
    // room for the final 0.
    if (ended || n >= IO_STRING_MAX || (u >= 0xD800 && u <= 0xDFFF)) continue;
    t->keyboardString[n++] = u;
  }
  // Clears what an earlier step left behind the new text, and writes the terminator.
  for (int32_t i = n; i < IO_STRING_UNITS; ++i) t->keyboardString[i] = 0;
  t->lastKey = r.S32();
  t->currentKey = r.S32();
  r.U8(t->keysHeld, IO_KEY_COUNT);
  r.U8(t->keysReleased, IO_KEY_COUNT);
  r.U8(t->keysPressed, IO_KEY_COUNT);
  for (int32_t& v : t->lastButton) v = r.S32();
  for (int32_t& v : t->currentButton) v = r.S32();
  r.U8(t->buttonsHeld, sizeof t->buttonsHeld);
  r.U8(t->buttonsReleased, sizeof t->buttonsReleased);
  r.U8(t->buttonsPressed, sizeof t->buttonsPressed);
  r.U8(t->wheelUp, IO_MOUSE_DEVICES);
  r.U8(t->wheelDown, IO_MOUSE_DEVICES);
  t->cursorScreenX = r.S32();
  t->cursorScreenY = r.S32();
  t->mouseX = r.S32();
  t->mouseY = r.S32();
}

void IO_RecordFrame() {
  InputState& s = IO_State();
  if (s.recordFile == nullptr) return;
  uint8_t block[IO_RECORD_BLOCK_SIZE];
  IO_EncodeBlock(s.step, block);
  platform::Stream_Write(s.recordFile, block, sizeof block);
  // Flushed after each block, so the steps recorded so far do not wait in the stream's buffer
  // until the file is closed.
  platform::Stream_Flush(s.recordFile);
}

void IO_PlaybackFrame() {
  InputState& s = IO_State();
  // Once the end is reached, later calls return here and leave the step state alone.
  if (s.recordFile == nullptr || s.playbackEnded) return;
  uint8_t block[IO_RECORD_BLOCK_SIZE];
  // Only whole blocks are played; a short tail counts as the end of the file.
  if (platform::Stream_Read(s.recordFile, block, sizeof block) != sizeof block) {
    // The step state has not been touched yet, so a short tail never leaves it half decoded.
    s.playbackEnded = true;
    return;
  }
  IO_DecodeBlock(block, &s.step);
  // The played pointer drives device 0 as the live one would, so room mouse positions replay.
  s.pointerX[0] = s.step.mouseX;
  s.pointerY[0] = s.step.mouseY;
}
