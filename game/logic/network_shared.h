// What the network controller and the network scripts share: the networking event's entries,
// the packet buffers, the host's connection bookkeeping and the log of dropped input.
//
// The host keeps one invariant: the sockets of `socketlist` in connection order, and `clients`
// maps each to its position, which is its player number (0 is the host's own loop-back
// connection). Lobby-state, start, the game room and the round loop all take position for
// number. So:
// - a connection that arrives during a round (whose `Keys` rows and players cover only those
//   present at its start), or beyond MAX_PLAYERS, is closed at once with a line in the log and
//   never listed; the refused joiner's own connect succeeds, but no lobby-state packet ever
//   reaches it, so its lobby stays empty;
// - a connect event for a socket id still listed replaces the stale entry;
// - a departure in the lobby removes the socket and renumbers the later ones to their new
//   positions, moving their `ready` and `name` entries along; the next lobby-state packet tells
//   each client its new number;
// - a departure during a round changes nothing until the round ends (its player stands with
//   the keys it last held); it is applied when the host is back in the lobby state.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "game/logic/frame.h"

class IBuffer;

namespace game {

constexpr double kNoone = -4;  // what instance_find answers when there is no such instance

// A value's text, or "" for a value that is not a string.
inline std::string TextOf(const Value& v) { return v.IsString() ? v.Text() : ""; }

// An entry of the current networking event's map (`async_load`).
Value AsyncValue(CInstance* self, CInstance* other, const char* key);
// The bytes of the packet of the current data event (empty when it carries none).
std::span<const uint8_t> ReceivedBytes(CInstance* self, CInstance* other);
// The buffer whose id an instance slot holds (`buff`, `broadcast_buffer`), or null.
IBuffer* BufferIn(CInstance* inst, inst::Slot slot);

// Sends the first `size` bytes of the controller's `buff` to every listed connection, with the
// receiver number at `receiverAt` set to each connection's number.
void SendToEveryConnection(CInstance* self, CInstance* other, int32_t receiverAt, int32_t size);

// Removes a listed socket from `socketlist` and `clients` and renumbers the later ones to their
// new positions, moving their `ready` and `name` entries along.
void RemoveConnection(CInstance* self, CInstance* other, double socket);
// The host's departures held back during a round: applied (removed and renumbered) by the next
// ApplyDepartures in the lobby state, forgotten when a controller is made.
void HoldDeparture(double socket);
void ApplyDepartures(CInstance* self, CInstance* other);
void ForgetDepartures();

// Whether the round's held-key table `Keys` has a row for player n, and the held value of a key
// (0 when the table lacks that cell: a missing cell is never read).
bool HasKeysRow(double n);
double HeldKey(double n, int32_t key);

// One line in the general log for input the game refused (a few per peer and interval, then a
// count: Network_LogRefusal).
void LogRefused(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace game
