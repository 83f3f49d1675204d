// Virtual keys: screen rectangles that act as keys or mouse buttons of device 0 when a touch point
// lies inside them. Slots come from the options file, the platform-service built-ins and saved
// games; only slots 0..31 respond, as their state is one 32-bit word.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/buffer.h"
#include "core/constants.h"
#include "core/script_value.h"
#include "data/ini_file.h"
#include "gfx/graphics_device.h"
#include "gfx/vertex_batcher.h"
#include "world/io_input.h"

namespace {

constexpr int32_t kRespondingSlots = 32;
constexpr int16_t kActive = 1;
constexpr int16_t kVisible = 2;

// A text shorter than the prefix fails at its terminating 0, which differs from the prefix
// character there, so the loop never reads past the end of the text.
bool StartsWithIgnoreCase(const char* text, const char* prefix) {
  for (; *prefix != 0; ++text, ++prefix)
    if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
      return false;
  return true;
}

// The value of a built-in constant named by text, compared without regard to case; 0 when none.
int32_t ConstantValue(const char* text) {
  const ScriptValue* v = Code_Constant_LookupIgnoreCase(text);
  // A constant that is not a real number also counts as 0.
  return v != nullptr && ScriptValue_Kind(*v) == VALUE_REAL ? int32_t(v->real) : 0;
}

// Gives 0 for a mouse button, for leading white space and for empty text, whose first character is
// the terminator. Other text yields the code of its first character alone, so "A" gives 65.
int32_t KeyFromText(const char* text) {
  if (StartsWithIgnoreCase(text, "VK_")) return ConstantValue(text);
  if (StartsWithIgnoreCase(text, "MB_") || std::isspace(static_cast<unsigned char>(text[0]))) return 0;
  return static_cast<unsigned char>(text[0]);
}

// Turns this step's touch and whether it changed into one of three flags. A touch lasting three
// steps gives pressed, held, held, then released on the fourth. Flags are only set here, never
// cleared, so input from the real keyboard or mouse stays in place.
void SetFlag(uint8_t* flags, int32_t index, bool now, bool changed, uint8_t* held, uint8_t* released) {
  if (now && changed) flags[index] = 1;
  if (now && !changed) held[index] = 1;
  if (!now && changed) released[index] = 1;
}

}  // namespace

int32_t IO_FindFreeVirtualKey() {
  InputState& s = IO_State();
  // A slot is free only when all its flags are 0, so one that is visible but inactive is still
  // taken. The search ends at virtualKeyCount, not at the size of the array.
  for (int32_t i = 0; i < s.virtualKeyCount; ++i)
    if (s.virtualKeys[i].flags == 0) return i;
  return -1;
}

void IO_DeleteVirtualKey(int32_t index) {
  // Clearing the flags is enough to free the slot; its rectangle and key stay until it is filled
  // again.
  if (index >= 0 && index < IO_VIRTUAL_KEY_SLOTS) IO_State().virtualKeys[index].flags = 0;
}

void IO_DeleteAllVirtualKeys() {
  // Covers the whole array, including slots beyond virtualKeyCount.
  for (VirtualKeySlot& k : IO_State().virtualKeys) k.flags = 0;
}

// Fills free slots from the numbered sections and returns how many buttons became active. Slots
// already in use are kept, and loading stops early when none is free.
int32_t IO_LoadVirtualButtons(IniFile* ini) {
  if (ini == nullptr) return 0;
  InputState& s = IO_State();
  const char* kSection = "IO_VIRTUAL_BUTTONS";
  int32_t count = ini->ReadInt(kSection, "NUM_BUTTONS", 0);
  s.virtualKeyTexture = ini->ReadString(kSection, "TEXTURE", "");
  int32_t loaded = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t slot = IO_FindFreeVirtualKey();
    if (slot < 0) break;
    char name[32];
    std::snprintf(name, sizeof name, "IO_BUTTON_%d", i);
    VirtualKeySlot& k = s.virtualKeys[slot];
    k.x = ini->ReadInt(name, "X", 0);
    k.y = ini->ReadInt(name, "Y", 0);
    k.width = ini->ReadInt(name, "W", 0);
    k.height = ini->ReadInt(name, "H", 0);
    k.u = ini->ReadInt(name, "U", 0);
    k.v = ini->ReadInt(name, "V", 0);
    // The right and bottom edges lie just outside the rectangle: x 10 with width 20 gives 30, and
    // the touch test accepts 10 to 29.
    k.right = k.x + k.width;
    k.bottom = k.y + k.height;
    k.key = KeyFromText(ini->ReadString(name, "KEY", ""));
    const char* button = ini->ReadString(name, "BUTTON", "");
    k.button = StartsWithIgnoreCase(button, "MB_") ? ConstantValue(button) : 0;
    k.index = int16_t(slot);
    // A key code out of range or a button that is no single button (MB_ANY) would index past
    // the input arrays: such a button stays inactive.
    bool valid = k.key >= 0 && k.key < IO_KEY_COUNT && (k.key != 0 || (k.button >= 1 && k.button <= IO_MOUSE_BUTTONS));
    // With flags 0 a refused button leaves its slot free, so the next one in the file reuses it.
    k.flags = valid ? kActive : 0;
    if (valid) ++loaded;
  }
  return loaded;
}

// Works in two passes: the touches are first gathered into one bit per slot, then each active
// slot's bit is compared with that of the previous step to set pressed, held or released. Several
// touches on one slot count as one, and a touch where slots overlap triggers all of them.
void IO_UpdateVirtualKeys() {
  InputState& s = IO_State();
  // The client size as the last frame found it.
  const int32_t ww = g_Graphics.clientWidth, wh = g_Graphics.clientHeight;
  int32_t gw, gh;
  IO_GuiSize(ww, wh, &gw, &gh);
  uint32_t bits = 0;
  const int32_t slots = s.virtualKeyCount < kRespondingSlots ? s.virtualKeyCount : kRespondingSlots;
  for (TouchPoint& t : s.touch) {
    if ((t.flags & 0x80000000u) == 0) continue;
    // A minimised window has no size to map from: the touch is dropped.
    if (ww > 0 && wh > 0) {
      // Scales from window to GUI pixels: x 400 in a window 800 wide with a GUI 320 wide gives
      // 160. The 64-bit product cannot overflow before the division.
      int64_t gx = int64_t(gw) * t.x / ww, gy = int64_t(gh) * t.y / wh;
      for (int32_t i = 0; i < slots; ++i) {
        const VirtualKeySlot& k = s.virtualKeys[i];
        if ((k.flags & kActive) && k.x <= gx && gx < k.right && k.y <= gy && gy < k.bottom) bits |= 1u << i;
      }
    }
    // Each touch is used up here, so a slot stays held only if touches are entered again for the
    // next step.
    t = TouchPoint{};
  }
  InputStepState& st = s.step;
  for (int32_t i = 0; i < slots; ++i) {
    const VirtualKeySlot& k = s.virtualKeys[i];
    if ((k.flags & kActive) == 0) continue;
    bool now = (bits >> i) & 1u;
    // With previous bits 01 and new bits 10, slot 0 is released and slot 1 is pressed, both as
    // changes.
    bool changed = now != bool((s.virtualKeyBits >> i) & 1u);
    if (k.key > 0 && k.key < IO_KEY_COUNT) {
      SetFlag(st.keysPressed, k.key, now, changed, st.keysHeld, st.keysReleased);
    } else if (k.key == 0 && k.button >= 1 && k.button <= IO_MOUSE_BUTTONS) {
      // Device 0 comes first in the button arrays, so button - 1 is already the right entry.
      SetFlag(st.buttonsPressed, k.button - 1, now, changed, st.buttonsHeld, st.buttonsReleased);
    }
  }
  s.virtualKeyBits = bits;
}

void IO_DrawVirtualKeys() {
  InputState& s = IO_State();
  // Counted first because the vertices are allocated as one block of six per visible slot. The
  // drawing loop must test the same flag over the same slots, or it would write past that block.
  int32_t visible = 0;
  for (int32_t i = 0; i < s.virtualKeyCount; ++i)
    if (s.virtualKeys[i].flags & kVisible) ++visible;
  if (visible == 0) return;
  const int32_t ww = g_Graphics.clientWidth, wh = g_Graphics.clientHeight;
  int32_t gw, gh;
  IO_GuiSize(ww, wh, &gw, &gh);
  // Both sizes are divisors below.
  if (gw <= 0 || gh <= 0) return;
  auto* v = static_cast<VertexPosColourTex*>(
      GR_D3D_AllocVerts(gfx::PT_TRIANGLELIST, nullptr, sizeof(VertexPosColourTex), visible * 6));
  if (v == nullptr) return;
  for (int32_t i = 0; i < s.virtualKeyCount; ++i) {
    const VirtualKeySlot& k = s.virtualKeys[i];
    if ((k.flags & kVisible) == 0) continue;
    // Corners from GUI to window pixels: top-left, top-right, bottom-right twice, bottom-left,
    // top-left; white, depth 0.5.
    float l = float(k.x) * ww / gw, t = float(k.y) * wh / gh;
    float r = float(k.right) * ww / gw, b = float(k.bottom) * wh / gh;
    const float xs[6] = {l, r, r, r, l, l}, ys[6] = {t, t, b, b, b, t};
    for (int c = 0; c < 6; ++c) *v++ = {xs[c], ys[c], 0.5f, 0xFFFFFFFFu, 0.0f, 0.0f};
  }
}

// Writes the tag, the slot count, then two 16-bit and ten 32-bit values per slot, 44 bytes of data
// each. IO_ParseVirtualKeys reads the same order, so the two must change together.
void IO_WriteVirtualKeys(IBuffer* buffer) {
  InputState& s = IO_State();
  buffer->WriteReal(BUFFER_S32, IO_VIRTUAL_KEY_SAVE_TAG);
  buffer->WriteReal(BUFFER_S32, s.virtualKeyCount);
  for (int32_t i = 0; i < s.virtualKeyCount; ++i) {
    const VirtualKeySlot& k = s.virtualKeys[i];
    buffer->WriteReal(BUFFER_S16, k.flags);
    buffer->WriteReal(BUFFER_S16, k.index);
    for (int32_t v : {k.x, k.y, k.right, k.bottom, k.width, k.height, k.u, k.v, k.key, k.button})
      buffer->WriteReal(BUFFER_S32, v);
  }
}

// Builds the table in a local copy and hands it over only at the end, so a failure leaves *out as
// it was. The buffer's read position has still moved on by then.
bool IO_ParseVirtualKeys(IBuffer* buffer, VirtualKeyTable* out) {
  ScriptValue v{};
  auto next = [&](int32_t type, int32_t* value) {
    if (!buffer->TryRead(type, &v)) return false;
    *value = int32_t(v.real);
    return true;
  };
  int32_t tag = 0, count = 0;
  if (!next(BUFFER_S32, &tag) || tag != IO_VIRTUAL_KEY_SAVE_TAG) return false;
  // The table holds 128 slots; a record claiming more (or fewer than none) is refused whole.
  if (!next(BUFFER_S32, &count) || count < 0 || count > IO_VIRTUAL_KEY_SLOTS) return false;
  VirtualKeyTable table;
  table.count = count;
  for (int32_t i = 0; i < count; ++i) {
    VirtualKeySlot& k = table.slots[i];
    int32_t flags = 0, index = 0;
    if (!next(BUFFER_S16, &flags) || !next(BUFFER_S16, &index)) return false;
    k.flags = int16_t(flags);
    k.index = int16_t(index);
    for (int32_t* field : {&k.x, &k.y, &k.right, &k.bottom, &k.width, &k.height, &k.u, &k.v, &k.key, &k.button})
      if (!next(BUFFER_S32, field)) return false;
    // Key and button later serve as array indexes, so one bad slot refuses the whole record. Key 0
    // with button 0 is accepted, as an empty slot holds just that.
    if (k.key < 0 || k.key >= IO_KEY_COUNT || k.button < 0 || k.button > IO_MOUSE_BUTTONS) return false;
  }
  *out = table;
  return true;
}

// Takes the count as given; IO_ParseVirtualKeys has already limited it to 0 to 128.
void IO_ApplyVirtualKeys(const VirtualKeyTable& table) {
  InputState& s = IO_State();
  s.virtualKeyCount = table.count;
  // Copies all 128 slots, so old keys beyond the new count are overwritten as well.
  std::memcpy(s.virtualKeys, table.slots, sizeof table.slots);
  // A parsed table has index 0 in its unused slots; this gives each its own number again.
  for (int32_t i = table.count; i < IO_VIRTUAL_KEY_SLOTS; ++i) s.virtualKeys[i].index = int16_t(i);
}

bool IO_ReadVirtualKeys(IBuffer* buffer) {
  VirtualKeyTable table;
  if (!IO_ParseVirtualKeys(buffer, &table)) return false;
  IO_ApplyVirtualKeys(table);
  return true;
}
