/*
 * Scans, decodes and rewrites NUL-terminated text for the rest of the engine. The character
 * functions share one decoder, which turns one to three bytes into a 16-bit unit and stops on the
 * NUL when a sequence is cut short, so counting, comparing and the in-place "#" rewrite can loop
 * until they meet that NUL. The joining, trimming and width-changing functions return or store
 * blocks from the tracked allocator, which the receiver then has to release. The two functions for
 * outgoing text build a std::string and treat null as empty.
 */
#include "core/text_helpers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/memory_manager.h"
#include "core/text_block.h"
#include "platform/utf8_decode.h"

namespace {

// Reads the next byte of a sequence unless the text has ended there.
uint8_t NextByte(const char** cursor) {
  uint8_t b = static_cast<uint8_t>(**cursor);
  // The cursor stays on the NUL, so a caller looping until '\0' still finds the end after a
  // truncated sequence.
  if (b != 0) ++*cursor;
  return b;
}

}  // namespace

size_t Text_OneByteRun(const char* s, size_t n) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: the mask holds each byte's high bit. The rest is read as the last
  // sixteen bytes, whose bytes shared with blocks read before have none.
  if (n >= 16) {
    size_t at = 0;
    for (; at + 16 <= n; at += 16) {
      const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at)));
      // The lowest set bit is the first byte at or above 0x80: with at = 16 and mask 0b1000 the
      // run is 19.
      if (mask) return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    if (at == n) return n;
    // With n = 20 this loads bytes 4 to 19. Bytes 4 to 15 are already known to be clear, so a set
    // bit can only stand for 16 to 19, and no byte past n is read.
    const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16)));
    return mask ? n - 16 + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))) : n;
  }
#endif
  // Eight at a time without it.
  size_t at = 0;
  for (uint64_t w; at + 8 <= n; at += 8) {
    std::memcpy(&w, s + at, sizeof w);
    // The word only tells that one of the eight bytes is high; the byte loop below finds which,
    // whatever the byte order.
    if (w & 0x8080808080808080u) break;
  }
  while (at < n && static_cast<unsigned char>(s[at]) < 0x80) ++at;
  return at;
}

// A look at a text's first few bytes costs less than finding its block.
size_t String_OneByteRun(const char* s, size_t upTo) {
  constexpr size_t kShort = 16;
  // A block's whole run may be longer than upTo, while the scan below is capped at it.
  if (upTo > kShort)
    if (TextBlock* block = Text_BlockOf(s)) return Text_OneByteRunOf(block);
  return Text_OneByteRun(s, strnlen(s, upTo));
}

uint16_t UTF8_ReadChar(const char** cursor) {
  uint8_t lead = static_cast<uint8_t>(**cursor);
  // Moves on unconditionally, so the caller must not pass a cursor that is already on the NUL.
  ++*cursor;
  if (lead < 0x80) return lead;
  if ((lead & 0x20) == 0) {
    uint8_t b1 = NextByte(cursor);
    // C3 A9 gives (3 << 6) + 0x29 = 0xE9.
    return static_cast<uint16_t>(((lead & 0x1F) << 6) + (b1 & 0x3F));
  }
  uint8_t b1 = NextByte(cursor);
  uint8_t b2 = b1 != 0 ? NextByte(cursor) : 0;
  // E2 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC.
  return static_cast<uint16_t>(((lead & 0x0F) << 12) + ((b1 & 0x3F) << 6) + (b2 & 0x3F));
}

uint16_t UTF8_ReadChar(char** cursor) {
  const char* c = *cursor;
  uint16_t ch = UTF8_ReadChar(&c);
  *cursor = const_cast<char*>(c);
  return ch;
}

int32_t UTF8_CharLength(uint16_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3; }

void UTF8_WriteChar(char** cursor, uint16_t cp) {
  auto* out = reinterpret_cast<uint8_t*>(*cursor);
  if (cp < 0x80) {
    *out++ = static_cast<uint8_t>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<uint8_t>(0xC0 | (cp >> 6));
    *out++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<uint8_t>(0xE0 | (cp >> 12));
    *out++ = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  }
  *cursor = reinterpret_cast<char*>(out);
}

int32_t UTF8_CountChars(const char* text) {
  if (text == nullptr) return 0;
  int32_t n = 0;
  while (*text != '\0') {
    UTF8_ReadChar(&text);
    ++n;
  }
  return n;
}

int32_t UTF8_CompareChars(const char* a, const char* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    // An ended text yields 0 without moving its cursor, so the shorter text is never read past its
    // NUL.
    uint16_t ca = *a != '\0' ? UTF8_ReadChar(&a) : 0;
    uint16_t cb = *b != '\0' ? UTF8_ReadChar(&b) : 0;
    if (ca != cb) return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
    if (ca == 0) return 0;
  }
  return 0;
}

int32_t String_HashToNewline(char* text) {
  if (text == nullptr) return 0;
  const char* in = text;
  char* out = text;
  char* previous = nullptr;  // start of the last character written
  int32_t count = 0;
  while (*in != '\0') {
    const char* from = in;
    uint16_t ch = UTF8_ReadChar(&in);
    int32_t readLength = static_cast<int32_t>(in - from);
    if (ch == '#') {
      if (previous != nullptr && *previous == '\\' && out - previous == 1) {
        *previous = '#';  // "\#" is a literal "#": the backslash becomes it
        // The backslash was counted when it was written, so the count is left alone: "a\#b"
        // returns 3. As previous now points at a "#", the second "#" of "\##" still becomes a line
        // break.
        continue;
      }
      previous = out;
      *out++ = '\r';
    } else if (ch != 0 && UTF8_CharLength(ch) <= readLength) {
      previous = out;
      // An overlong form shrinks here: C1 81 decodes to 0x41 and is written as one byte. The
      // length test keeps out from overtaking in.
      UTF8_WriteChar(&out, ch);
    } else {
      // A sequence cut short by the end of the text (or an overlong NUL): its bytes stay as
      // they were, so the rewrite never outgrows what it read.
      previous = out;
      std::memmove(out, from, static_cast<size_t>(readLength));
      out += readLength;
    }
    ++count;
  }
  *out = '\0';
  return count;
}

char* String_JoinArray(char* block, int32_t count, const char* const* texts) {
  size_t total = 0;
  for (int32_t i = 0; i < count; ++i)
    if (texts[i] != nullptr) total += std::strlen(texts[i]);
  if (total == 0) {
    MemoryManager::Release(block);
    return nullptr;
  }
  // A text may lie inside the block being reused: join into a fresh block first.
  char* joined = static_cast<char*>(QV_ALLOC(total + 1));
  char* out = joined;
  for (int32_t i = 0; i < count; ++i) {
    if (texts[i] == nullptr) continue;
    size_t n = std::strlen(texts[i]);
    std::memcpy(out, texts[i], n);
    out += n;
  }
  *out = '\0';
  // The old block is kept when it can hold the result and its NUL; otherwise it is released, so
  // callers must go on with the returned pointer.
  if (block != nullptr && MemoryManager::BlockSize(block) >= total + 1) {
    std::memcpy(block, joined, total + 1);
    MemoryManager::Release(joined);
    return block;
  }
  MemoryManager::Release(block);
  return joined;
}

void String_AssignTrimmed(char** holder, const char* text) {
  // The old text goes before the new one is read, so text must not point into *holder.
  MemoryManager::Release(*holder);
  *holder = nullptr;
  if (text == nullptr) return;
  // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and
  // UTF-8 letters at either end would be trimmed as blanks.
  auto blank = [](char c) { return static_cast<uint8_t>(c) <= 32; };
  const char* start = text;
  while (*start != '\0' && blank(*start)) ++start;
  const char* end = start + std::strlen(start);
  while (end > start && blank(end[-1])) --end;
  // Text that is all blanks gives n = 0 and so an empty string, not null.
  size_t n = static_cast<size_t>(end - start);
  char* copy = static_cast<char*>(QV_ALLOC(n + 1));
  std::memcpy(copy, start, n);
  copy[n] = '\0';
  *holder = copy;
}

uint16_t* String_WidenAscii(const char* text) {
  if (text == nullptr) text = "";
  size_t n = std::strlen(text);
  auto* wide = static_cast<uint16_t*>(QV_ALLOC((n + 1) * sizeof(uint16_t)));
  for (size_t i = 0; i < n; ++i)
    wide[i] = static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(text[i])));
  wide[n] = 0;
  return wide;
}

char* String_NarrowWide(const uint16_t* text) {
  int32_t n = WideStringLength(text);
  char* narrow = static_cast<char*>(QV_ALLOC(static_cast<size_t>(n) + 1));
  for (int32_t i = 0; i < n; ++i) narrow[i] = static_cast<char>(text[i] & 0xFF);
  narrow[n] = '\0';
  return narrow;
}

int32_t WideStringLength(const uint16_t* text) {
  if (text == nullptr) return 0;
  int32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

float Math_FloorFloat(float x) { return std::floor(x); }

std::string Text_EscapeControls(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* p = text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 32 || c == 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Text_ValidUTF8(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    uint32_t cp = 0;
    const int n = Utf8_Decode(p, &cp);
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};  // by length: below is overlong
    // n > 0 is tested before n indexes kLeast. A two-byte result of 0x2F, for example, is below
    // kLeast[2] = 0x80 and is refused.
    if (n > 0 && cp >= kLeast[n] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
      out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
      p += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Skipping a single byte lets the following one be tried as a new start, so a valid
      // character right after a bad byte is kept.
      ++p;
    }
  }
  return out;
}
