// Random sequences of buffer operations on every kind, with two buffers so that copies run
// between buffers and within one.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "core/buffer.h"
#include "core/memory_manager.h"

namespace {

// Decodes the fuzz input one byte at a time. Past the end Byte returns 0, so an operation that
// starts on the last byte still gets defined arguments.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool Empty() const { return p_ >= end_; }
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  // Small offsets and lengths, with a few far ones to reach the clamps.
  int32_t Offset() {
    // Bytes 250 to 254 pick these in order and 255 falls back to the first, so 253 gives the
    // largest int32. Lower bytes map to -8 through 241.
    static const int32_t kFar[] = {-1, -1000, std::numeric_limits<int32_t>::min(),
                                   std::numeric_limits<int32_t>::max(), 1 << 20};
    uint8_t b = Byte();
    if (b >= 250) return kFar[b - 250 < 5 ? b - 250 : 0];
    return static_cast<int32_t>(b) - 8;
  }
  double Real() {
    // A first byte below 16 picks one of these sixteen edge values. Otherwise the next eight bytes
    // become the raw bits of the double, so NaN patterns and denormals can turn up too.
    static const double kReals[] = {0,     0.5,   0.51,  -1,    255,   65536,         1e20, -1e20,
                                    1e300, -0.0,  NAN,   INFINITY, -INFINITY, 4294967295.0, 2147483648.0, 3.75};
    uint8_t b = Byte();
    if (b < 16) return kReals[b];
    double d = 0;
    for (int i = 0; i < 8; ++i) reinterpret_cast<uint8_t*>(&d)[i] = Byte();
    return d;
  }
  // Gives at most 23 characters. Setting the low bit rules out a zero byte, so c_str() spans the
  // whole text; 'B' (0x42) comes out as 'C'.
  std::string Text() {
    size_t n = Byte() % 24;
    std::string s;
    for (size_t i = 0; i < n && !Empty(); ++i) s.push_back(static_cast<char>(Byte() | 1));
    return s;
  }
  int32_t Type() { return static_cast<int32_t>(Byte() % 13); }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Sizes run from 0 to 39 and alignments are powers of two from 1 to 1024. The extra byte that
// picks the default constructor is consumed only when the size is 0.
std::unique_ptr<IBuffer> MakeBuffer(Input& in) {
  int32_t kind = in.Byte() % 5;  // 4: an unknown kind number, which behaves as fixed
  int32_t size = in.Byte() % 40;
  int32_t alignment = 1 << (in.Byte() % 11);
  if (size == 0 && in.Byte() % 2) return std::make_unique<Buffer_Standard>();
  if (kind == BUFFER_FAST) return std::make_unique<Buffer_Fast>(size, kind, alignment);
  return std::make_unique<Buffer_Standard>(size, kind, alignment);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  // A braced list is evaluated left to right, so buffer 0 takes its bytes before buffer 1.
  std::unique_ptr<IBuffer> buffers[2] = {MakeBuffer(in), MakeBuffer(in)};
  for (int step = 0; step < 200 && !in.Empty(); ++step) {
    uint8_t op = in.Byte();
    // Bit 0 picks the target, bit 1 the copy source and the upper six bits the operation. For
    // example, 31 is operation 7, a copy from buffer 1 onto itself.
    IBuffer& b = *buffers[op & 1];
    IBuffer& other = *buffers[(op >> 1) & 1];
    // Read on every step, even for operations that ignore it, so it always takes one or nine bytes
    // ahead of the operation's own arguments.
    ScriptValue v = ScriptValue_Real(in.Real());
    switch ((op >> 2) % 18) {
      case 0: b.Write(in.Type(), &v); break;
      case 1: {
        ScriptValue s = ScriptValue_String(in.Text().c_str());
        b.Write(BUFFER_STRING, &s);
        ScriptValue_Free(&s);
        break;
      }
      case 2: {
        ScriptValue out;
        b.Read(in.Type(), &out);
        ScriptValue_Free(&out);
        break;
      }
      case 3: b.Seek(in.Byte() % 4, in.Offset()); break;
      case 4: {
        ScriptValue out;
        b.Peek(in.Offset(), in.Type(), &out);
        ScriptValue_Free(&out);
        break;
      }
      case 5: b.Poke(in.Offset(), in.Type(), &v); break;
      case 6: b.Resize(in.Offset()); break;
      case 7: b.Copy(in.Offset(), in.Offset(), &other, in.Offset()); break;
      // The remainder keeps its sign and bounds the work: -1000 becomes -100.
      case 8: b.Fill(in.Offset(), in.Offset() % 300, in.Type(), &v); break;
      case 9: {
        ScriptValue out;
        b.Base64Encode(&out, in.Offset(), in.Offset());
        ScriptValue_Free(&out);
        break;
      }
      case 10: b.Base64Decode(in.Text().c_str(), in.Offset(), in.Offset()); break;
      case 11: {
        ScriptValue out = ScriptValue_Real(0);
        if (in.Byte() & 1) b.MD5(&out, in.Offset(), in.Offset() % 200);
        else b.SHA1(&out, in.Offset(), in.Offset() % 200);
        ScriptValue_Free(&out);
        break;
      }
      case 12: {
        uint8_t bytes[32];
        for (uint8_t& x : bytes) x = in.Byte();
        // The length is 0 to 32, never more than the array holds.
        b.CopyIn(bytes, in.Byte() % 33, in.Offset(), in.Offset(), in.Offset());
        break;
      }
      case 13: {
        int32_t n;
        uint8_t* out = b.CopyOut(in.Offset(), in.Offset(), &n);
        if (n > 0) {
          // Volatile stops the compiler from dropping the two reads.
          volatile uint8_t ends = out[0] ^ out[n - 1];  // both ends must be readable
          (void)ends;
        }
        QV_FREE(out);
        break;
      }
      case 14: {
        std::string t = in.Text();
        b.WriteString(in.Byte() & 1 ? nullptr : t.c_str());
        break;
      }
      case 15: QV_FREE(b.ReadString()); break;
      case 16: {
        ScriptValue out;
        b.TryRead(in.Type(), &out);
        ScriptValue_Free(&out);
        break;
      }
      case 17: {
        ScriptValue s = ScriptValue_String(in.Text().c_str());
        b.Poke(in.Offset(), BUFFER_STRING, &s);
        b.Fill(in.Offset(), in.Offset() % 100, BUFFER_STRING, &s);
        ScriptValue_Free(&s);
        break;
      }
    }
    // Growth through this driver stays small; anything larger is a runaway.
    if (b.Size() > (1 << 23)) __builtin_trap();
  }
  return 0;
}
