// The one UTF-8 decoder: the input paths (typed text from the window, the keyboard string a
// script sets) keep only characters of the Basic Multilingual Plane, as 16-bit units; the text
// check of the core replaces what does not decode.
#pragma once

#include <cstdint>

// Decodes the sequence at p (not the text's end): its length in bytes, 1 to 4, with its code
// point; 0 when no sequence starts there (a continuation or invalid lead byte, or a
// continuation byte missing). Overlong forms and surrogates are the caller's to judge.
inline int Utf8_Decode(const unsigned char* p, uint32_t* codePoint) {
  const uint32_t c = *p;
  const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0) return 0;
  uint32_t cp = c & (extra == 0 ? 0x7F : extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07);
  for (int i = 1; i <= extra; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  *codePoint = cp;
  return extra + 1;
}

// Decodes the character at *p (not its end) and moves *p past it (past its lead byte alone when
// malformed). False for a malformed sequence, a surrogate code point or one beyond U+FFFF; the
// caller drops those.
inline bool Utf8_NextBmpChar(const unsigned char** p, uint32_t* codePoint) {
  uint32_t c = 0;
  const int n = Utf8_Decode(*p, &c);
  *p += n > 0 ? n : 1;
  if (n == 0 || c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  *codePoint = c;
  return true;
}
