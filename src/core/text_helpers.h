// Text helpers shared by the engine: UTF-8 in its 1-, 2- and 3-byte forms (16-bit code points),
// the "#" line-break rule, joining and trimming, byte/UTF-16 conversion. Texts made here are
// tracked blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Decodes one character and advances *cursor. A sequence cut short by the terminating NUL stops
// on that NUL (the missing bytes count as 0); continuation bytes are not checked.
uint16_t UTF8_ReadChar(const char** cursor);
uint16_t UTF8_ReadChar(char** cursor);
// Encodes one code point as 1 to 3 bytes at *cursor and advances it.
void UTF8_WriteChar(char** cursor, uint16_t codePoint);
// The number of bytes UTF8_WriteChar uses for a code point.
int32_t UTF8_CharLength(uint16_t codePoint);
// Characters of a NUL-terminated text (null: 0).
int32_t UTF8_CountChars(const char* text);
// Compares at most n characters: 0 when they agree, else the first difference of code points
// (a ended text contributes 0).
int32_t UTF8_CompareChars(const char* a, const char* b, int32_t n);

// The length of the run of one-byte characters the text starts with, looking at its first n
// bytes only (none of them its end). Within that run a character's index is its byte offset.
size_t Text_OneByteRun(const char* text, size_t n);
// A run of one-byte characters the text starts with (none of them its end) at least `upTo` long
// or, when shorter, the whole run: a text (core/text_block.h) knows its whole run; any other text
// (a constant, a buffer) is looked at up to `upTo`.
size_t String_OneByteRun(const char* text, size_t upTo);

// Rewrites text in place: "#" becomes a carriage return and "\#" a literal "#". Returns the
// number of characters written. Never writes more bytes than it has read.
int32_t String_HashToNewline(char* text);

// The non-empty texts joined, in `block` grown to fit (a new block when null); null (and `block`
// released) when every text is empty or null.
char* String_JoinArray(char* block, int32_t count, const char* const* texts);
template <typename... Texts>
char* String_JoinMany(char* block, Texts... texts) {
  static_assert(sizeof...(Texts) <= 10, "at most ten texts");
  const char* list[] = {static_cast<const char*>(texts)...};
  return String_JoinArray(block, static_cast<int32_t>(sizeof...(Texts)), list);
}

// Texts from files on their way to a log line or to the platform.
// Control bytes (below 32, and 127) written as "\xNN", so a file name cannot forge log lines.
std::string Text_EscapeControls(const char* text);
// The text as valid UTF-8: every byte that does not start a well-formed sequence (overlong,
// surrogate, beyond U+10FFFF, cut short) becomes U+FFFD.
std::string Text_ValidUTF8(const char* text);

// Replaces the text held in *holder (released first) with a copy of text without leading and
// trailing control bytes and spaces (bytes 0 to 32). Null text leaves the holder null.
void String_AssignTrimmed(char** holder, const char* text);

// One 16-bit unit per byte, each byte sign-extended (0x80..0xFF become 0xFF80..0xFFFF).
uint16_t* String_WidenAscii(const char* text);
// The low byte of every unit.
char* String_NarrowWide(const uint16_t* text);
// Units before the terminating 0.
int32_t WideStringLength(const uint16_t* text);

float Math_FloorFloat(float x);
