// Header and option records.
#include "data/game_header.h"

#include <cstdlib>
#include <cstring>

namespace {

// Reads a u32 field of a record at [body, body + length); fails outside the record.
struct RecordReader {
  const GameDataView& file;
  uint32_t body;
  uint32_t length;
  // Sticky: after one failed read every later one returns 0 or an empty string, so callers can
  // read many fields in a row and test this once.
  bool ok = true;

  uint32_t U32(uint32_t at) {
    uint32_t v = 0;
    // The offset is widened to 64 bits so the sum cannot wrap past the length test. The view then
    // checks the same bytes against the file itself.
    if (!ok || uint64_t{at} + 4 > length || !file.U32(body + at, &v)) ok = false;
    return ok ? v : 0;
  }
  uint64_t U64(uint32_t at) {
    uint64_t v = 0;
    if (!ok || uint64_t{at} + 8 > length || !file.U64(body + at, &v)) ok = false;
    return ok ? v : 0;
  }
  // A null reference and an empty string both come back as empty text; `present` is what tells
  // them apart.
  std::string Str(uint32_t at, bool* present = nullptr) {
    const char* text = nullptr;
    uint32_t ref = U32(at);
    if (ok && !file.String(ref, &text)) ok = false;
    if (present != nullptr) *present = ok && text != nullptr;
    return ok && text != nullptr ? std::string(text) : std::string();
  }
};

}  // namespace

// The count moves back as versions add fields before it: version 10 puts the display name at 100,
// so the count goes to 104; version 12 has eight bytes of flags at 112, so it goes to 120.
int32_t Header_RoomOrderOffset(int32_t version) {
  switch (version) {
    case 8:
    case 9: return 100;
    case 10: return 104;
    case 11: return 112;
    case 12: return 120;
    case 13: return 124;
    default: return -1;
  }
}

bool Header_Read(const GameDataView& file, uint32_t body, uint32_t length, GameHeader* out,
                 std::string* error) {
  // Filled locally and moved to `out` only at the end, so a failed read leaves the caller's header
  // as it was.
  GameHeader h;
  // The format level is not in the record; the caller sets it beforehand, and the final move would
  // otherwise put back 800.
  h.formatLevel = out->formatLevel;
  RecordReader r{file, body, length};
  uint8_t bytes[2] = {};
  if (length < 2 || !file.U8(body, &bytes[0]) || !file.U8(body + 1, &bytes[1])) {
    *error = "header too short";
    return false;
  }
  h.debugOff = bytes[0];
  h.version = bytes[1];
  int32_t orderAt = Header_RoomOrderOffset(h.version);
  if (orderAt < 0) {
    *error = "unsupported header version " + std::to_string(h.version) + " (supported: 8 to 13)";
    return false;
  }
  h.fileName = r.Str(4);
  h.configName = r.Str(8);
  h.lastInstanceId = static_cast<int32_t>(r.U32(12));
  h.lastTileId = static_cast<int32_t>(r.U32(16));
  h.gameId = static_cast<int32_t>(r.U32(20));
  for (int i = 0; i < 4; ++i) {
    uint32_t w = r.U32(24 + 4 * i);
    std::memcpy(h.guid + 4 * i, &w, 4);
  }
  h.gameName = r.Str(40);
  // A stored value above 0x7FFFFFFF turns negative here and is refused by the lower bound below.
  h.windowWidth = static_cast<int32_t>(r.U32(60));
  h.windowHeight = static_cast<int32_t>(r.U32(64));
  h.infoFlags = r.U32(68);
  // The window and the screen texture are made at this size: refuse what no device can hold.
  if (r.ok && (h.windowWidth < 1 || h.windowHeight < 1 || h.windowWidth > HEADER_WINDOW_SIDE_MAX ||
               h.windowHeight > HEADER_WINDOW_SIDE_MAX)) {
    *error = "window size " + std::to_string(static_cast<uint32_t>(h.windowWidth)) + " x " +
             std::to_string(static_cast<uint32_t>(h.windowHeight)) + " outside 1 to " +
             std::to_string(HEADER_WINDOW_SIDE_MAX);
    return false;
  }
  if (h.version >= 10) h.displayName = r.Str(100, &h.hasDisplayName);
  if (h.version >= 12) h.optionFlags = r.U64(112);
  if (h.version >= 13) h.steamAppId = static_cast<int32_t>(r.U32(120));
  uint32_t count = r.U32(static_cast<uint32_t>(orderAt));
  // A successful count read proves length is at least orderAt + 4, so the subtraction cannot wrap.
  // For version 8 with length 112, 112 - 100 - 4 leaves 8 bytes, at most two rooms.
  if (r.ok && uint64_t{count} * 4 > uint64_t{length} - orderAt - 4) r.ok = false;
  if (!r.ok) {
    *error = "header field outside the chunk or the file";
    return false;
  }
  if (count == 0) {
    *error = "the room order is empty";
    return false;
  }
  h.roomOrder.resize(count);
  for (uint32_t i = 0; i < count; ++i) h.roomOrder[i] = static_cast<int32_t>(r.U32(orderAt + 4 + 4 * i));
  h.present = true;
  *out = std::move(h);
  return true;
}

const char* Header_Caption(const GameHeader& header) {
  return header.hasDisplayName ? header.displayName.c_str() : "Quorvex:Vantil";
}

void Option_SetDefaults(GameOptions* options) {
  // Saved across the reset, then mirrored into word 2, the word Option_Read takes the choice from.
  bool newAudio = options->newAudio;
  *options = GameOptions();
  options->newAudio = newAudio;
  // Only the first 22 words are listed; the rest become 0. Words 4, 8 and 15 agree with the field
  // defaults for the cursor, window colour and alt-enter.
  static const uint32_t kDefaults[OPTION_WORD_COUNT] = {
      0, 0, 0, 0, 1, 100, 0, 0, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0,
  };
  std::memcpy(options->words, kDefaults, sizeof kDefaults);
  options->words[2] = newAudio ? 1 : 0;
}

bool Option_Read(const GameDataView& file, uint32_t body, uint32_t length, bool inAWindow,
                 GameOptions* out, std::string* error) {
  // Starts from the current options, so every field set from the record must be overwritten below;
  // a failure leaves `out` unchanged.
  GameOptions o = *out;
  RecordReader r{file, body, length};
  for (int i = 0; i < OPTION_WORD_COUNT; ++i) o.words[i] = r.U32(4 * i);
  const char* ignored = nullptr;
  // Only the reference's validity matters here; the text is dropped.
  if (r.ok && !file.String(o.words[26], &ignored)) r.ok = false;  // the reference at 104
  uint32_t count = r.U32(140);
  // Each constant takes 8 bytes, a name and a value reference, from offset 144. A length of 160
  // therefore allows two.
  if (r.ok && uint64_t{count} * 8 > uint64_t{length} - 144) r.ok = false;
  if (!r.ok) {
    *error = "option field outside the chunk or the file";
    return false;
  }
  o.fullScreen = o.words[0] != 0 && !inAWindow;
  // The raw word is cleared too, so it agrees with `fullScreen`.
  if (inAWindow) o.words[0] = 0;
  o.newAudio = o.words[2] != 0;
  o.showCursor = o.words[4] != 0;
  o.windowColour = o.words[8];
  o.setDisplayMode = o.words[9] != 0;
  o.colourDepth = static_cast<int32_t>(o.words[10]);
  o.resolution = static_cast<int32_t>(o.words[11]);
  o.frequency = static_cast<int32_t>(o.words[12]);
  o.altEnter = o.words[15] != 0;
  o.freezeOnLostFocus = o.words[22] != 0;
  o.allErrorsFatal = o.words[32] != 0;
  o.unsetVariableError = o.words[33] != 0;
  o.constantNames.assign(count, std::string());
  o.constantValues.assign(count, std::string());
  o.constantHasValue.assign(count, false);
  // Reset because the copy may hold numbers from an earlier read, and the constants below may not
  // name a version.
  o.versionMajor = o.versionMinor = 0;
  for (uint32_t i = 0; i < count; ++i) {
    bool hasName = false, hasValue = false;
    std::string name = r.Str(144 + 8 * i, &hasName);
    std::string value = r.Str(148 + 8 * i, &hasValue);
    if (!r.ok) {
      *error = "constant " + std::to_string(i) + " names a string outside the file";
      return false;
    }
    o.constantNames[i] = name;
    o.constantValues[i] = value;
    o.constantHasValue[i] = hasValue;
    // If a name occurs twice the last one wins; a value without leading digits gives 0.
    if (name == "VersionMajor") o.versionMajor = std::atoi(value.c_str());
    if (name == "VersionMinor") o.versionMinor = std::atoi(value.c_str());
  }
  *out = std::move(o);
  return true;
}
