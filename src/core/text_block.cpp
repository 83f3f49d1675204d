// Immutable, reference-counted texts.
#include "core/text_block.h"

#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"
#include "core/text_helpers.h"
#include "platform/qv_assert.h"

namespace {

// The static texts: their bytes at odd addresses, two bytes a text (the byte and its NUL), which
// no tracked block's data has (code that passes over texts nobody holds tells them by that), and
// their headers in a table beside them.
struct StaticTexts {
  char bytes[1 + 2 * 256];
  TextBlock heads[256];
  constexpr StaticTexts() : bytes{}, heads{} {
    for (int b = 0; b < 256; ++b) {
      const bool empty = b == 0, oneByte = b < 0x80;
      heads[b] = TextBlock{kTextStatic, empty ? 0u : 1u, oneByte ? (empty ? 0u : 1u) : 0u,
                           TEXT_RUN_KNOWN | (oneByte ? TEXT_ONE_BYTE : 0u), 2u, kTextMark};
      bytes[1 + 2 * b] = static_cast<char>(b);
    }
  }
};
constexpr StaticTexts kStatic;

// The allocator's tag of a text's block.
constexpr uint32_t kTextTag = 0x54584554u;

inline const TextBlock* StaticHead(const char* text) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(&kStatic.bytes[1]);
  return at < 2 * 256 && (at & 1) == 0 ? &kStatic.heads[at / 2] : nullptr;
}

inline TextBlock* HeadOf(const char* text) {
  return reinterpret_cast<TextBlock*>(const_cast<char*>(text) - sizeof(TextBlock));
}
inline char* BytesOf(TextBlock* block) { return reinterpret_cast<char*>(block + 1); }

// A new block with room for `room` bytes (text and NUL), count 1 and nothing written yet.
char* Reserve(size_t room) {
  if (room > UINT32_MAX - sizeof(TextBlock)) OutOfMemoryHandler();
  auto* block = static_cast<TextBlock*>(
      MemoryManager::AllocateTagged(sizeof(TextBlock) + room, kTextTag, __FILE__, __LINE__));
  *block = TextBlock{1, 0, 0, 0, static_cast<uint32_t>(room), kTextMark};
  char* bytes = BytesOf(block);
  bytes[0] = '\0';
  return bytes;
}

void SetRun(TextBlock* block, size_t run) {
  block->oneByteRun = static_cast<uint32_t>(run);
  block->flags = TEXT_RUN_KNOWN | (run == block->length ? TEXT_ONE_BYTE : 0u);
}

// Sets the NUL and the length of a text whose first `prefix` bytes came from `from` (null: none
// known). The run of one-byte characters follows from `from`'s when that is known, looking only
// at the bytes after the prefix; otherwise it is worked out when first asked for: many texts are
// made and dropped without a position ever looked up in them.
void Finish(TextBlock* block, size_t length, size_t prefix, const TextBlock* from) {
  BytesOf(block)[length] = '\0';
  const bool known = from && (from->flags & TEXT_RUN_KNOWN);
  const size_t run = known ? from->oneByteRun : 0;  // read before `from` (maybe `block`) changes
  block->length = static_cast<uint32_t>(length);
  if (!known) {
    block->flags = 0;
    return;
  }
  SetRun(block, run < prefix ? run : prefix + Text_OneByteRun(BytesOf(block) + prefix, length - prefix));
}

}  // namespace

void Text_Check(const TextBlock* block) {
  QV_ASSERT(block->count > 0, "a text is used only while something holds it");
  if (block->count == kTextStatic) return;  // constant, its bytes elsewhere
  QV_ASSERT(block->length < block->room && reinterpret_cast<const char*>(block + 1)[block->length] == '\0',
            "a text's length ends at its NUL");
}

TextBlock* Text_BlockOf(const char* text) {
  if ((reinterpret_cast<uintptr_t>(text) & 15) != 8) return const_cast<TextBlock*>(StaticHead(text));
  // Told by the allocator's header, before any byte in front of the text is read: a pointer
  // into some other block (a buffer, a file's bytes) may lie there, next to bytes of any value.
  return MemoryManager::TagOf(text - sizeof(TextBlock)) == kTextTag ? HeadOf(text) : nullptr;
}

char* Text_Make(const char* bytes, size_t n) {
  if (n <= 1) return Text_OfByte(n == 0 ? 0 : static_cast<unsigned char>(bytes[0]));
  char* text = Reserve(n + 1);
  std::memcpy(text, bytes, n);
  Finish(HeadOf(text), n, 0, nullptr);
  return text;
}

char* Text_Share(const char* text) {
  if (!text) return nullptr;
  if (TextBlock* block = Text_BlockOf(text)) {
    Text_Check(block);
    if (block->count != kTextStatic) ++block->count;
    return const_cast<char*>(text);
  }
  return Text_Make(text, std::strlen(text));
}

void Text_CheckHeld(const char* text) {
  QV_ASSERT(MemoryManager::TagOf(text - sizeof(TextBlock)) == kTextTag, "a value's text is a text block's bytes");
  Text_Check(HeadOf(text));
}

// Not a block's bytes: null or a static text, which are never counted. Anything else breaks the
// rule; release builds then take it as the pointer it may be (a copy of its bytes to share, the
// allocator's release, which frees only a tracked block, to drop).
char* Text_ShareOther(char* text) {
  if (!text || StaticHead(text)) return text;
  QV_ASSERT(false, "a value's text is null, a static text or a text block's bytes");
  return Text_Make(text, std::strlen(text));
}

void Text_DropOther(char* text) {
  if (!text || StaticHead(text)) return;
  QV_ASSERT(false, "a value's text is null, a static text or a text block's bytes");
  MemoryManager::Release(text);
}

void Text_Free(TextBlock* block) { MemoryManager::Release(block); }

char* Text_Reserve(size_t n) { return Reserve(n + 1); }

char* Text_Seal(char* text, size_t n) {
  TextBlock* block = HeadOf(text);
  QV_ASSERT(block->mark == kTextMark && block->count == 1 && n < block->room,
            "only a reserved text of that room is sealed");
  Finish(block, n, 0, nullptr);
  return text;
}

size_t Text_OneByteRunOf(TextBlock* block) {
  if (!(block->flags & TEXT_RUN_KNOWN)) SetRun(block, Text_OneByteRun(BytesOf(block), block->length));
  return block->oneByteRun;
}

char* Text_OfByte(unsigned char byte) { return const_cast<char*>(&kStatic.bytes[1 + 2 * byte]); }

size_t Text_Length(const char* text) {
  if (!text) return 0;
  if (const TextBlock* block = Text_BlockOf(text)) {
    Text_Check(block);
    return block->length;
  }
  return std::strlen(text);
}

char* Text_Join(const char* a, const char* b) {
  if (!a && !b) return nullptr;
  const size_t na = Text_Length(a), nb = Text_Length(b);
  if (na + nb <= 1) return Text_Make(na ? a : b ? b : "", na + nb);
  char* text = Reserve(na + nb + 1);
  if (na) std::memcpy(text, a, na);
  if (nb) std::memcpy(text + na, b, nb);
  Finish(HeadOf(text), na + nb, na, na ? Text_BlockOf(a) : nullptr);
  return text;
}

char* Text_Append(char* text, const char* tail) {
  const size_t nb = Text_Length(tail);
  // A value's text: a block's bytes or else null or static (see Text_Drop).
  TextBlock* block = Text_InBlock(text) ? HeadOf(text) : nullptr;
  if (QV_DEEP_CHECKS && block) Text_CheckHeld(text);
  if (block) QV_ASSERT(block->count > 0, "a text is used only while something holds it");
  const size_t na = block ? block->length : Text_Length(text);
  if (block && block->count == 1 && na + nb < block->room) {
    // Held by this value alone: nothing else can see the change.
    if (nb) std::memmove(text + na, tail, nb);
    Finish(block, na + nb, na, block);
    return text;
  }
  if (!text && !tail) return nullptr;
  const size_t length = na + nb;
  const size_t room = std::max(length + 1, std::min((na + 1) + (na + 1) / 2, size_t{0x7FFFFFFF}));
  char* grown = Reserve(room);
  if (na) std::memcpy(grown, text, na);
  if (nb) std::memcpy(grown + na, tail, nb);
  Finish(HeadOf(grown), length, na, block ? block : StaticHead(text));
  Text_Drop(text);
  return grown;
}
