// The game's LAN protocol: the payloads that host and clients exchange over TCP on PORT_PLAY
// (the runner frames them) and the host's raw UDP announcement to PORT_BROADCAST.
//
// Writers put one payload into a buffer from offset 0 and return its length, as the game sends
// the first buffer_tell bytes of `buff`. Integers are truncated toward zero and cut to the
// field's low bits, bools are 1 above 0.5, strings end with a zero byte (the runner's buffer
// rules). Names are written whole: a long name grows the grow buffer.
//
// Decoders turn received bytes into a checked record or a rejection, and nothing is applied
// from a rejected packet. Every check a receiver can make from the bytes alone is made here: the
// exact length of the kind, bools 0 or 1, key codes 0..8, player counts 1..10 with the receiver
// number below the count, sprites 0..9, a finite x scale, and names (server and player) that end
// with a zero byte inside the packet. A name is cleaned before anyone keeps it: invalid UTF-8
// (stray continuation or lead bytes, overlong forms, surrogates) is repaired, each bad byte
// becoming U+FFFD; control characters (C0 with ESC, BEL, CR and LF; DEL; C1) and the marks that
// reorder or hide text (U+061C, U+200E/F, U+2028..U+202E, U+2066..U+2069) are removed; what is
// left is cut to 64 bytes or fewer at the start of a character. Checks that need the game's
// state (the round's count, the trap instances) are the handlers'.
//
// Layouts (offsets in bytes; u8, u16, u32 little-endian, f32, bool as one byte, string + NUL):
//   announcement   string serverName                                   (UDP, no command byte)
//   lobby          u8 0, bool ready, string name                       client -> host
//   lobby-state    u8 0, u8 count, u8 receiver, count x {bool ready, string name}
//   start          u8 1, u8 2, u8 count, u8 receiver, u32 seed, bool traitor           9 bytes
//   game-data      u8 1, u8 3, u8 count, u8 receiver, count x 15-byte record:
//                  u16 x, u16 y, u8 sprite, f32 xscale, u32 blend, u8 health, u8 weapon
//   key            u8 1, u8 4, u8 key, bool pressed                    client -> host, 4 bytes
//   trap           u8 1, u8 5, u32 instance id                                          6 bytes
//   game-over      u8 1, u8 6, bool traitor won                                         3 bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

class IBuffer;

namespace game::lan {

constexpr size_t kNameLimit = 64;          // bytes a received name keeps at most
constexpr int32_t kLobbyStateReceiverAt = 2;  // offset of the receiver number
constexpr int32_t kGameReceiverAt = 3;        // start and game-data packets
constexpr size_t kStartSize = 9;
constexpr size_t kGameDataHeaderSize = 4;
constexpr size_t kRecordSize = 15;
constexpr size_t kKeySize = 4;
constexpr size_t kTrapSize = 6;
constexpr size_t kGameOverSize = 3;
constexpr int32_t kHighestKey = 8;     // KEY_SHIFT
constexpr int32_t kHighestSprite = 9;  // the player sprites, sprFatalFront..sprPlayerJump

// ---- writers -----------------------------------------------------------------------------------

struct LobbyEntry {
  double ready = 0;
  std::string name;
};

// One player as the host holds it (the fields of the k-th objPlayer).
struct PlayerState {
  double x = 0, y = 0, sprite = 0, xscale = 1, blend = 0, health = 0, weapon = 0;
};

int32_t WriteAnnouncement(IBuffer* buff, const std::string& serverName);
int32_t WriteLobby(IBuffer* buff, double ready, const std::string& name);
// The receiver number is written as 0: PatchReceiver fills it per socket.
int32_t WriteLobbyState(IBuffer* buff, const std::vector<LobbyEntry>& players);
int32_t WriteStart(IBuffer* buff, double count, double receiver, double seed, double traitor);
int32_t WriteGameData(IBuffer* buff, const std::vector<PlayerState>& players);
int32_t WriteKey(IBuffer* buff, double key, double pressed);
int32_t WriteTrap(IBuffer* buff, double instanceId);
int32_t WriteGameOver(IBuffer* buff, double traitorWon);
// Overwrites the receiver number at `at` (kLobbyStateReceiverAt or kGameReceiverAt).
void PatchReceiver(IBuffer* buff, int32_t at, double receiver);

// ---- decoders ----------------------------------------------------------------------------------

struct Rejection {
  const char* kind;  // "lobby", "key", "game-data"... or "unknown"
  std::string why;
};

struct LobbyPacket {
  bool ready = false;
  std::string name;
};
struct KeyPacket {
  int32_t key = 0;
  bool pressed = false;
};
struct LobbyStatePacket {
  int32_t count = 0, receiver = 0;
  std::vector<LobbyPacket> players;  // count entries
};
struct StartPacket {
  int32_t count = 0, receiver = 0;
  uint32_t seed = 0;
  bool traitor = false;
};
struct PlayerRecord {
  uint16_t x = 0, y = 0;
  uint8_t sprite = 0;
  float xscale = 1;
  uint32_t blend = 0;
  uint8_t health = 0, weapon = 0;
};
struct GameDataPacket {
  int32_t count = 0, receiver = 0;
  std::vector<PlayerRecord> players;  // count records
};
struct TrapPacket {
  uint32_t instanceId = 0;
};
struct GameOverPacket {
  bool traitorWon = false;
};

using FromClient = std::variant<Rejection, LobbyPacket, KeyPacket>;
using FromHost = std::variant<Rejection, LobbyStatePacket, StartPacket, GameDataPacket, TrapPacket, GameOverPacket>;

// What the host's server receives on a connection.
FromClient DecodeFromClient(std::span<const uint8_t> bytes);
// What a client receives from its host.
FromHost DecodeFromHost(std::span<const uint8_t> bytes);
// An announcement datagram: the server name, or a rejection.
std::variant<Rejection, std::string> DecodeAnnouncement(std::span<const uint8_t> bytes);

}  // namespace game::lan
