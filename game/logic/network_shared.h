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
// - a connect event for a socket id still listed replaces the stale entry (the runner holds a
//   departed connection's id back until the game destroys it, so this needs a full table);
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
// A departed socket leaves the lists (RemoveConnection), and the runner, which holds a departed
// connection's id back from newcomers while the game may still list it, is told it is free.
void RemoveDeparted(CInstance* self, CInstance* other, double socket);
// The host's departures held back during a round: applied (RemoveDeparted) by the next
// ApplyDepartures in the lobby state, forgotten when a controller is made (ResetControllerState).
// `arriving`, a connection that came with a departed one's id (the runner gives one out again
// only when its table is full), is only removed from the lists.
void HoldDeparture(double socket);
void ApplyDepartures(CInstance* self, CInstance* other, double arriving = -1);

// A new controller's: no departures held, no start taken.
void ResetControllerState();
// A client takes one start packet per controller (one controller sees one round: the end rooms
// restart the game); true the first time. A start during or after the round would enter the game
// room again and leave the round's lists, blood system and type behind.
bool TakeRoundStart();
// Blood and a scream for a player's changed health come at most once per player per step, however
// many game-data packets a step brings; true for the first in this step.
bool FirstHurtThisStep(int32_t player);

// A client's round as the host rules it. The room changes that packets call for wait for the
// client's next begin step (ApplyHeldRoomChange): a room change ends the step, and the packets
// still waiting in the same read would raise no event after it.
// - The start: the trap packets that come with it, before the round's room is entered, are kept
//   and fired on entering it (FireKeptTraps), so the trap falls everywhere.
// - The host's game-over: the step in which it arrived, with the last state of the players, is
//   drawn before the end room.
// All of it is forgotten when a round is left and when a controller is made.
void HoldRoundEntry();
void HoldVerdict(bool traitorWon);
bool VerdictHeld();
void ApplyHeldRoomChange(CInstance* self, CInstance* other);
void KeepTrap(double id);
void FireKeptTraps(CInstance* self, CInstance* other);
void ForgetRoundHeld();
// Fires the chandelier or fire axe with that id (its user event 10); false when the id names
// neither (an object index would reach every chandelier).
bool FireTrap(CInstance* self, CInstance* other, double id);

// The message, then back to the main menu with nothing of the game left: the round's lists and
// blood, the music, the controller's sockets (its server on the host) and the controller itself.
// A failed connect and a host that has gone both end so.
void ReturnToMainMenu(CInstance* self, CInstance* other, const char* message);

// Whether the round's held-key table `Keys` has a row for player n, and the held value of a key
// (0 when the table lacks that cell: a missing cell is never read).
bool HasKeysRow(double n);
double HeldKey(double n, int32_t key);

// One line in the general log for input the game refused (a few per peer and interval, then a
// count: Network_LogRefusal).
void LogRefused(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace game
