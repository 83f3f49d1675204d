// The one checked UTF-8 decoder of the input paths (typed text from the window, the keyboard
// string a script sets): both keep only characters of the Basic Multilingual Plane, as 16-bit
// units.
#pragma once

#include <cstdint>

// Decodes the character at *p (not its end) and moves *p past what it read. False for a
// malformed sequence (the lead byte is skipped), a surrogate code point or one beyond U+FFFF;
// the caller drops those.
inline bool Utf8_NextBmpChar(const unsigned char** p, uint32_t* codePoint) {
  uint32_t c = *(*p)++;
  const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0) return false;
  c &= extra == 0 ? 0x7F : extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07;
  for (int i = 0; i < extra; ++i) {
    if ((**p & 0xC0) != 0x80) return false;
    c = (c << 6) | (*(*p)++ & 0x3F);
  }
  if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  *codePoint = c;
  return true;
}
