// The texts of string values: immutable, reference-counted blocks. A value's `str` points at the
// bytes of one, so everything that reads a `const char*` reads it as before; copying a value adds
// a reference, releasing one drops it, and any change makes a new text (a value's string is still
// its own as far as any script can see). Each block knows its length and whether all its bytes
// are one-byte characters, so the string built-ins neither measure nor scan it again.
//
// Counts are plain integers: values, and so texts, live on the main thread only (the HTTP and
// audio workers never hold a value). Text that has to cross to another thread goes as a copy.
//
// What a value's `str` may hold: null, a static text, or the bytes of a text block, and nothing
// else (no plain block, constant, buffer's bytes or room on the stack). So dropping and sharing a
// value's text tell the three apart by its address alone, with no look-up: a block's bytes lie 8
// past a 16-byte boundary, the static texts at odd addresses. Any other pointer becomes a value's
// text only through Text_Share or Text_Make, which ask the allocator's registry whether it is a
// block's (a file's or a buffer's bytes may imitate a header). The machine's stack slots of type
// string hold texts by the same rule. The sanitizer builds the tests run in (QV_DEEP_CHECKS) ask
// the allocator at every drop and share of a value's text that it is a block's; the timed builds,
// whose asserts are on too, would pay the look-up this rule saves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/qv_assert.h"

// In front of the bytes, in a tracked block of its own; the bytes lie 8 bytes past a 16-byte
// boundary, where no tracked block's data begins. (The static one-byte texts lie at odd addresses
// with their headers in a table.)
struct TextBlock {
  int32_t count;        // references; kTextStatic for the static texts, which are never counted
  uint32_t length;      // bytes before the closing NUL
  uint32_t oneByteRun;  // one-byte characters (below 0x80) the text starts with, once known
  uint32_t flags;       // TEXT_RUN_KNOWN, TEXT_ONE_BYTE
  uint32_t room;        // bytes the block holds for the text and its NUL
  uint32_t mark;        // kTextMark: the word the bytes follow
};
static_assert(sizeof(TextBlock) == 24);

enum : uint32_t {
  TEXT_ONE_BYTE = 1,   // every byte below 0x80: a byte offset is a character index
  TEXT_RUN_KNOWN = 2,  // oneByteRun and TEXT_ONE_BYTE hold (else worked out when first asked for)
};
constexpr int32_t kTextStatic = INT32_MAX;
// The word in front of a text's bytes; for the allocator it marks them as a pointer inside a
// block (bit 31 and their distance from its start), which its release and reallocation leave alone.
constexpr uint32_t kTextMark = 0x80000000u | sizeof(TextBlock);

// The block of a text, or null when `text` is not the bytes of one (null, a plain tracked block,
// a constant, a buffer on the stack: safe for any pointer).
TextBlock* Text_BlockOf(const char* text);
inline bool Text_IsBlock(const char* text) { return Text_BlockOf(text) != nullptr; }

// A new text of the n bytes at `bytes` (which may hold no NUL; n bytes are taken). n of 0 or 1
// gives a static text.
char* Text_Make(const char* bytes, size_t n);
// A reference to `text`, any pointer: another reference when it is a text, else a new text of its
// bytes. Null stays null.
char* Text_Share(const char* text);

// Out of line, the rarer ways of Text_ShareHeld and Text_Drop.
char* Text_ShareOther(char* text);
void Text_DropOther(char* text);
void Text_Free(TextBlock* block);
// Stops unless `text` is a text block's bytes (asked of the allocator) and the block is sound.
void Text_CheckHeld(const char* text);
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_DEEP_CHECKS 1
#endif
#endif
#ifndef QV_DEEP_CHECKS
#define QV_DEEP_CHECKS 0
#endif

inline TextBlock* Text_HeldBlock(char* text) {
  return reinterpret_cast<TextBlock*>(text - sizeof(TextBlock));
}
inline bool Text_InBlock(const char* text) { return (reinterpret_cast<uintptr_t>(text) & 15) == 8; }

// Another reference to a value's text (null, static or a block's: see above).
inline char* Text_ShareHeld(char* text) {
  if (!Text_InBlock(text)) return Text_ShareOther(text);
  if (QV_DEEP_CHECKS) Text_CheckHeld(text);
  TextBlock* block = Text_HeldBlock(text);
  QV_ASSERT(block->count > 0, "a text is used only while something holds it");
  ++block->count;
  return text;
}
// Lets go of a value's text (null, static or a block's): the block goes with its last reference.
inline void Text_Drop(char* text) {
  if (!Text_InBlock(text)) return Text_DropOther(text);
  if (QV_DEEP_CHECKS) Text_CheckHeld(text);
  TextBlock* block = Text_HeldBlock(text);
  QV_ASSERT(block->count > 0, "a text is used only while something holds it");
  if (--block->count == 0) Text_Free(block);
}
// A text made in place: room for n bytes and the NUL, count 1, to be written and then sealed.
char* Text_Reserve(size_t n);
// Ends a reserved text at n bytes (at most what was reserved): sets its NUL, length and note of
// one-byte characters. Returns the text.
char* Text_Seal(char* text, size_t n);
// The static text of one byte ("" for 0).
char* Text_OfByte(unsigned char byte);

// The run of one-byte characters a text starts with (worked out the first time it is asked for).
size_t Text_OneByteRunOf(TextBlock* block);
inline bool Text_IsOneByte(TextBlock* block) { return Text_OneByteRunOf(block) == block->length; }

// Bytes before the NUL: the block's length for a text, else measured; 0 for null.
size_t Text_Length(const char* text);

// `a` followed by `b` as a new text (null counts as ""); null when both are null.
char* Text_Join(const char* a, const char* b);
// Appends `tail` (any pointer; null: nothing) to a value's text (null: none yet) and gives back the value's
// text: written in place when the value is its only holder and the block has room, else a new
// text (with room to grow by half again) and the old one dropped.
char* Text_Append(char* text, const char* tail);

// The invariants every use relies on (the count above 0, the length ending at the NUL), checked
// in test builds.
void Text_Check(const TextBlock* block);
