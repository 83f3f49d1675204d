/*
 * Builds the LAN game's packets in a caller's buffer and turns received bytes back into typed
 * packets, or into a Rejection that says why not. A writer rewinds the buffer, writes its fields
 * in wire order and returns the length; the matching decoder reads the same fields in the same
 * order, so the two must change together. Received bytes go through a Reader, whose first failure
 * sticks, and a packet is handed out only if nothing failed and no byte is left over. Lobby-state
 * and game-data packets are written with receiver 0, which PatchReceiver can overwrite without
 * rebuilding the rest.
 */
#include "game/logic/lan_protocol.h"

#include <cmath>
#include <cstring>

#include "core/buffer.h"
#include "core/text_helpers.h"
#include "game/logic/constants.h"

namespace game::lan {
namespace {

// Characters a name never keeps: C0 and C1 controls, DEL, and the marks that reorder or hide text
// (bidi marks, embeddings, overrides and isolates; line and paragraph separators).
bool Unprintable(uint16_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// A received name as the game keeps it: invalid UTF-8 repaired (each bad byte becomes U+FFFD),
// unprintable characters removed, cut to kNameLimit bytes at the start of a character.
std::string CleanName(const char* raw) {
  // Repair comes first because the loop takes a character's length from its lead byte alone, which
  // works only in valid UTF-8.
  const std::string valid = Text_ValidUTF8(raw);
  std::string out;
  for (const char* p = valid.c_str(); *p != 0;) {
    const auto lead = static_cast<unsigned char>(*p);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const char* next = p;
    // Four-byte characters lie beyond every character removed here.
    if (length == 4 || !Unprintable(UTF8_ReadChar(&next))) {
      // The limit counts kept bytes, so removed characters use none of it. With one byte left, a
      // two-byte character is not split: the loop ends, and shorter characters after it are
      // dropped too.
      if (out.size() + length > kNameLimit) break;
      out.append(p, length);
    }
    p += length;
  }
  return out;
}

// ---- writing -----------------------------------------------------------------------------------

void Begin(IBuffer* b) { b->Seek(BUFFER_SEEK_START, 0); }
void U8(IBuffer* b, double v) { b->WriteReal(BUFFER_U8, v); }
void U16(IBuffer* b, double v) { b->WriteReal(BUFFER_U16, v); }
void U32(IBuffer* b, double v) { b->WriteReal(BUFFER_U32, v); }
void F32(IBuffer* b, double v) { b->WriteReal(BUFFER_F32, v); }
void Bool(IBuffer* b, double v) { b->WriteReal(BUFFER_BOOL, v); }
// The name ends at its first zero byte, the terminator that Reader::Name looks for.
void Text(IBuffer* b, const std::string& s) { b->WriteString(s.c_str()); }

// ---- reading -----------------------------------------------------------------------------------

// A cursor over received bytes; each read fails once the bytes run out or a value is not what
// the field may hold, and the first failure's reason is kept.
class Reader {
 public:
  // The Reader only views the bytes, so they must outlive it; names are copied out.
  Reader(std::span<const uint8_t> bytes, const char* kind) : bytes_(bytes), kind_(kind) {}

  bool U8(uint8_t* out) { return Take(1, out); }
  bool U16(uint16_t* out) { return Take(2, out); }
  bool U32(uint32_t* out) { return Take(4, out); }
  bool F32(float* out) { return Take(4, out); }
  bool Bool(bool* out, const char* field) {
    uint8_t b = 0;
    if (!U8(&b)) return false;
    if (b > 1) return Fail(std::string(field) + " is " + std::to_string(b) + ", not 0 or 1");
    *out = b == 1;
    return true;
  }
  // A name: its bytes up to a zero byte inside the packet, cleaned (CleanName).
  bool Name(std::string* out) {
    if (failed_) return false;
    const uint8_t* start = bytes_.data() + at_;
    // The search is bounded by the packet's end, so a name without a terminator fails instead of
    // running on into other memory.
    const void* nul = at_ < bytes_.size() ? std::memchr(start, 0, bytes_.size() - at_) : nullptr;
    if (!nul) return Fail("a name has no terminating zero byte");
    // Steps over the zero byte as well: "Bob" read at offset 2 leaves the cursor at 2 + 3 + 1 = 6.
    at_ += static_cast<size_t>(static_cast<const uint8_t*>(nul) - start) + 1;
    *out = CleanName(reinterpret_cast<const char*>(start));
    return true;
  }
  bool Fail(std::string why) {
    // Only the first reason is kept, so reads attempted after a failure cannot hide its cause.
    if (!failed_) why_ = std::move(why);
    failed_ = true;
    return false;
  }
  // The whole packet was read, and nothing failed.
  bool Done() {
    if (failed_) return false;
    if (at_ != bytes_.size())
      return Fail(std::to_string(bytes_.size() - at_) + " bytes past the end of the packet");
    return true;
  }
  Rejection Reject() const { return Rejection{kind_, why_}; }

 private:
  template <typename T>
  bool Take(size_t n, T* out) {
    if (failed_) return false;
    // The cursor never passes the end, so the subtraction cannot wrap. With 5 bytes and the cursor
    // at 3, a four-byte read finds 2 and fails without moving. The size n must equal that of T, as
    // it does in the four readers above.
    if (bytes_.size() - at_ < n) return Fail("cut short: " + std::to_string(bytes_.size()) + " bytes");
    std::memcpy(out, bytes_.data() + at_, n);  // the machine is little-endian, as the wire
    at_ += n;
    return true;
  }

  std::span<const uint8_t> bytes_;
  const char* kind_;
  size_t at_ = 0;
  bool failed_ = false;
  std::string why_;
};

// The count and receiver number of the host's per-receiver packets.
bool Players(Reader& r, int32_t* count, int32_t* receiver) {
  uint8_t c = 0, n = 0;
  if (!r.U8(&c) || !r.U8(&n)) return false;
  // Checked before a decoder sizes its player list by the count. Receivers are numbered from zero,
  // so a count of 3 admits 0 to 2.
  if (c < 1 || c > MAX_PLAYERS) return r.Fail("count " + std::to_string(c) + " outside 1..10");
  if (n >= c) return r.Fail("receiver " + std::to_string(n) + " not below count " + std::to_string(c));
  *count = c;
  *receiver = n;
  return true;
}

// Result is named by the caller because it cannot be deduced. A half-filled packet is dropped
// here, which lets the decoders fill theirs without checking each read.
template <typename Packet, typename Result>
Result Finish(Reader& r, Packet&& p) {
  if (!r.Done()) return r.Reject();
  return std::forward<Packet>(p);
}

FromClient DecodeLobby(std::span<const uint8_t> bytes) {
  Reader r(bytes, "lobby");
  uint8_t command = 0;
  LobbyPacket p;
  // The command was already matched by the dispatcher; reading it again just moves the cursor on.
  // Ignoring the result is fine, as a failure stays in the Reader until Finish.
  r.U8(&command);
  r.Bool(&p.ready, "ready") && r.Name(&p.name);
  return Finish<LobbyPacket, FromClient>(r, std::move(p));
}

FromClient DecodeKey(std::span<const uint8_t> bytes) {
  Reader r(bytes, "key");
  uint8_t command = 0, sub = 0, key = 0;
  KeyPacket p;
  // A key out of range marks the Reader as failed, so the read of the pressed flag below does
  // nothing and this reason is the one reported.
  if (r.U8(&command) && r.U8(&sub) && r.U8(&key) && key > kHighestKey)
    r.Fail("key " + std::to_string(key) + " outside 0..8");
  p.key = key;
  r.Bool(&p.pressed, "pressed");
  return Finish<KeyPacket, FromClient>(r, std::move(p));
}

FromHost DecodeLobbyState(std::span<const uint8_t> bytes) {
  Reader r(bytes, "lobby-state");
  uint8_t command = 0;
  LobbyStatePacket p;
  if (r.U8(&command) && Players(r, &p.count, &p.receiver)) {
    p.players.resize(static_cast<size_t>(p.count));
    for (LobbyPacket& player : p.players)
      if (!r.Bool(&player.ready, "ready") || !r.Name(&player.name)) break;
  }
  return Finish<LobbyStatePacket, FromHost>(r, std::move(p));
}

FromHost DecodeStart(std::span<const uint8_t> bytes) {
  Reader r(bytes, "start");
  uint8_t command = 0, sub = 0;
  StartPacket p;
  r.U8(&command) && r.U8(&sub) && Players(r, &p.count, &p.receiver) && r.U32(&p.seed) &&
      r.Bool(&p.traitor, "traitor");
  return Finish<StartPacket, FromHost>(r, std::move(p));
}

bool Record(Reader& r, PlayerRecord* rec) {
  // A record takes 2 + 2 + 1 + 4 + 4 + 1 + 1 = 15 bytes, so game data for two players must be
  // exactly 4 + 2 * 15 = 34 bytes long.
  if (!r.U16(&rec->x) || !r.U16(&rec->y) || !r.U8(&rec->sprite) || !r.F32(&rec->xscale) ||
      !r.U32(&rec->blend) || !r.U8(&rec->health) || !r.U8(&rec->weapon))
    return false;
  if (rec->sprite > kHighestSprite)
    return r.Fail("sprite " + std::to_string(rec->sprite) + " is not a player sprite");
  // The four bytes can also spell an infinity or a NaN, which must not get into drawing or
  // arithmetic as a scale.
  if (!std::isfinite(rec->xscale)) return r.Fail("x scale is not finite");
  return true;
}

FromHost DecodeGameData(std::span<const uint8_t> bytes) {
  Reader r(bytes, "game-data");
  uint8_t command = 0, sub = 0;
  GameDataPacket p;
  if (r.U8(&command) && r.U8(&sub) && Players(r, &p.count, &p.receiver)) {
    p.players.resize(static_cast<size_t>(p.count));
    for (PlayerRecord& rec : p.players)
      if (!Record(r, &rec)) break;
  }
  return Finish<GameDataPacket, FromHost>(r, std::move(p));
}

FromHost DecodeTrap(std::span<const uint8_t> bytes) {
  Reader r(bytes, "trap");
  uint8_t command = 0, sub = 0;
  TrapPacket p;
  r.U8(&command) && r.U8(&sub) && r.U32(&p.instanceId);
  return Finish<TrapPacket, FromHost>(r, std::move(p));
}

FromHost DecodeGameOver(std::span<const uint8_t> bytes) {
  Reader r(bytes, "game-over");
  uint8_t command = 0, sub = 0;
  GameOverPacket p;
  r.U8(&command) && r.U8(&sub) && r.Bool(&p.traitorWon, "traitor won");
  return Finish<GameOverPacket, FromHost>(r, std::move(p));
}

Rejection Unknown(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return Rejection{"unknown", "empty packet"};
  std::string why = "command " + std::to_string(bytes[0]);
  if (bytes[0] == CMD_GAME) why += bytes.size() > 1 ? ", sub-command " + std::to_string(bytes[1]) : ", no sub-command";
  return Rejection{"unknown", why};
}

}  // namespace

// ---- writers -----------------------------------------------------------------------------------

int32_t WriteAnnouncement(IBuffer* buff, const std::string& serverName) {
  Begin(buff);
  Text(buff, serverName);
  return buff->Tell();
}

int32_t WriteLobby(IBuffer* buff, double ready, const std::string& name) {
  Begin(buff);
  U8(buff, CMD_LOBBY);
  Bool(buff, ready);
  Text(buff, name);
  return buff->Tell();
}

int32_t WriteLobbyState(IBuffer* buff, const std::vector<LobbyEntry>& players) {
  Begin(buff);
  U8(buff, CMD_LOBBY);
  U8(buff, static_cast<double>(players.size()));
  // Receiver placeholder at offset 2, after the command and the count.
  U8(buff, 0);
  for (const LobbyEntry& p : players) {
    Bool(buff, p.ready);
    Text(buff, p.name);
  }
  return buff->Tell();
}

int32_t WriteStart(IBuffer* buff, double count, double receiver, double seed, double traitor) {
  Begin(buff);
  U8(buff, CMD_GAME);
  U8(buff, CMD_GAME_START);
  U8(buff, count);
  U8(buff, receiver);
  U32(buff, seed);
  Bool(buff, traitor);
  return buff->Tell();
}

int32_t WriteGameData(IBuffer* buff, const std::vector<PlayerState>& players) {
  Begin(buff);
  U8(buff, CMD_GAME);
  U8(buff, CMD_GAME_DATA);
  U8(buff, static_cast<double>(players.size()));
  // Receiver placeholder at offset 3, one further than in the lobby state because of the
  // sub-command byte.
  U8(buff, 0);
  for (const PlayerState& p : players) {
    U16(buff, p.x);
    U16(buff, p.y);
    U8(buff, p.sprite);
    F32(buff, p.xscale);
    U32(buff, p.blend);
    U8(buff, p.health);
    U8(buff, p.weapon);
  }
  return buff->Tell();
}

int32_t WriteKey(IBuffer* buff, double key, double pressed) {
  Begin(buff);
  U8(buff, CMD_GAME);
  U8(buff, CMD_KEY);
  U8(buff, key);
  Bool(buff, pressed);
  return buff->Tell();
}

int32_t WriteTrap(IBuffer* buff, double instanceId) {
  Begin(buff);
  U8(buff, CMD_GAME);
  U8(buff, CMD_TRAP_ACTIVATION);
  U32(buff, instanceId);
  return buff->Tell();
}

int32_t WriteGameOver(IBuffer* buff, double traitorWon) {
  Begin(buff);
  U8(buff, CMD_GAME);
  U8(buff, CMD_GAME_OVER);
  Bool(buff, traitorWon);
  return buff->Tell();
}

// Changes one byte and leaves the cursor right after it, so the length to send is the one the
// writer returned, not a later Tell.
void PatchReceiver(IBuffer* buff, int32_t at, double receiver) {
  buff->Seek(BUFFER_SEEK_START, at);
  U8(buff, receiver);
}

// ---- decoders ----------------------------------------------------------------------------------

FromClient DecodeFromClient(std::span<const uint8_t> bytes) {
  // CMD_LOBBY has a different layout in each direction, so the caller must pick the decoder by who
  // sent the bytes.
  if (!bytes.empty() && bytes[0] == CMD_LOBBY) return DecodeLobby(bytes);
  if (bytes.size() >= 2 && bytes[0] == CMD_GAME && bytes[1] == CMD_KEY) return DecodeKey(bytes);
  return Unknown(bytes);
}

FromHost DecodeFromHost(std::span<const uint8_t> bytes) {
  if (!bytes.empty() && bytes[0] == CMD_LOBBY) return DecodeLobbyState(bytes);
  // The size is tested first, so a lone CMD_GAME byte falls through to Unknown, which reports "no
  // sub-command".
  if (bytes.size() >= 2 && bytes[0] == CMD_GAME) {
    switch (bytes[1]) {
      case CMD_GAME_START: return DecodeStart(bytes);
      case CMD_GAME_DATA: return DecodeGameData(bytes);
      case CMD_TRAP_ACTIVATION: return DecodeTrap(bytes);
      case CMD_GAME_OVER: return DecodeGameOver(bytes);
      default: break;
    }
  }
  return Unknown(bytes);
}

std::variant<Rejection, std::string> DecodeAnnouncement(std::span<const uint8_t> bytes) {
  Reader r(bytes, "announcement");
  std::string name;
  r.Name(&name);
  if (!r.Done()) return r.Reject();
  return name;
}

}  // namespace game::lan
