/*
 * Holds what the network event handlers share: the host's connection bookkeeping, what must wait
 * for a later moment, and the way out of a round. A connection's place in the socket list is also
 * its player number, so removing one renumbers those behind it; departures can therefore be held
 * and applied together. On a client, traps, the round's start and its verdict are held the same
 * way until a later call uses them. The held state is one static record that outlives rooms and
 * restarts, so it has to be cleared explicitly.
 */
#include "game/logic/network_shared.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/buffer.h"
#include "core/console.h"
#include "game/logic/lan_protocol.h"
#include "game/logic/round_teardown.h"
#include "world/run_state.h"
#include "net/net_manager.h"

namespace game {
namespace {

// The room holds four traps; a host that names more ids is not kept to.
constexpr size_t kMaxKeptTraps = 8;

struct NetworkScriptState {
  std::vector<double> departed;  // sockets that left during the round, in order of leaving
  std::vector<double> keptTraps;  // a client's trap ids from before the round's room, in order
  bool entryHeld = false;         // a client's start, waiting for its next begin step
  bool verdictHeld = false;       // a client's game-over, the same
  bool traitorWon = false;
  bool startTaken = false;       // this controller's round has begun (a client's start packet)
  std::array<int64_t, MAX_PLAYERS> hurtAt{};  // the step of each player's last blood, + 1
};

NetworkScriptState& State() {
  static NetworkScriptState state;
  return state;
}

// Anything that is not a number becomes -1, and a fraction is dropped.
int32_t Id(const Value& v) { return v.IsReal() ? static_cast<int32_t>(v.Real()) : -1; }

}  // namespace

Value AsyncValue(CInstance* self, CInstance* other, const char* key) {
  return Call(self, other, fn::ds_map_find_value, Get(self, var::async_load), key);
}

// The span views the buffer's own memory without copying, so it must not be kept longer than the
// buffer. A missing or empty buffer gives an empty span.
std::span<const uint8_t> ReceivedBytes(CInstance* self, CInstance* other) {
  IBuffer* b = Buffer_Get(Id(AsyncValue(self, other, "buffer")));
  if (!b || b->Size() <= 0) return {};
  return {b->Data(), static_cast<size_t>(b->Size())};
}

IBuffer* BufferIn(CInstance* inst, inst::Slot slot) { return Buffer_Get(Id(I(inst, slot))); }

// The payload must already stand in `buff`, with `size` its length. Only the receiver number
// changes between sends, rewritten in place from the socket's entry in the map.
void SendToEveryConnection(CInstance* self, CInstance* other, int32_t receiverAt, int32_t size) {
  IBuffer* buff = BufferIn(self, inst::buff);
  if (!buff) return;
  const Value list = I(self, inst::socketlist), map = I(self, inst::clients), buffId = I(self, inst::buff);
  for (double k = 0; k < Call(self, other, fn::ds_list_size, list).Real(); ++k) {
    const Value socket = Call(self, other, fn::ds_list_find_value, list, k);
    lan::PatchReceiver(buff, receiverAt, Call(self, other, fn::ds_map_find_value, map, socket).Real());
    Call(self, other, fn::network_send_packet, socket, buffId, size);
  }
}

// Closes the gap a connection leaves. With three connections, removing number 1 leaves size 2: the
// socket at 2 becomes 1, taking its ready flag and name along, and slot 2 is blanked. Removing the
// last one moves nothing and only blanks its slot. An unknown socket changes nothing.
void RemoveConnection(CInstance* self, CInstance* other, double socket) {
  const Value list = I(self, inst::socketlist), map = I(self, inst::clients);
  const double at = Call(self, other, fn::ds_list_find_index, list, socket).Real();
  if (at < 0) return;
  Call(self, other, fn::ds_list_delete, list, at);
  Call(self, other, fn::ds_map_delete, map, socket);
  const double size = Call(self, other, fn::ds_list_size, list).Real();
  for (double k = at; k < size; ++k) {
    const Value moved = Call(self, other, fn::ds_list_find_value, list, k);
    // The old entry goes first because ds_map_add does not replace the value of an existing key.
    Call(self, other, fn::ds_map_delete, map, moved);
    Call(self, other, fn::ds_map_add, map, moved, k);
    I(self, inst::ready).SetAt(k, I(self, inst::ready).At(k + 1));
    I(self, inst::name).SetAt(k, I(self, inst::name).At(k + 1));
  }
  I(self, inst::ready).SetAt(size, false);
  I(self, inst::name).SetAt(size, "");
}

void HoldDeparture(double socket) {
  std::vector<double>& departed = State().departed;
  if (std::find(departed.begin(), departed.end(), socket) == departed.end()) departed.push_back(socket);
}

void RemoveDeparted(CInstance* self, CInstance* other, double socket) {
  RemoveConnection(self, other, socket);
  Call(self, other, fn::network_destroy, socket);
}

void ApplyDepartures(CInstance* self, CInstance* other, double arriving) {
  std::vector<double> departed;
  departed.swap(State().departed);
  for (double socket : departed) {
    // A departed id equal to the arriving one now belongs to the new connection, so only the old
    // bookkeeping goes; destroying the socket would cut off the newcomer.
    if (socket == arriving)
      RemoveConnection(self, other, socket);
    else
      RemoveDeparted(self, other, socket);
  }
}

void ResetControllerState() { State() = NetworkScriptState{}; }

// True for the first call only; later calls get false until ResetControllerState.
bool TakeRoundStart() { return !std::exchange(State().startTaken, true); }

bool FirstHurtThisStep(int32_t player) {
  if (player < 0 || player >= MAX_PLAYERS) return false;
  int64_t& at = State().hurtAt[static_cast<size_t>(player)];
  // The added 1 keeps step 0 apart from the initial 0, which means never hurt. At step 41 the
  // first call stores 42 and returns true, a second finds 42 and returns false.
  const int64_t now = g_RunState.step_counter + 1;
  return std::exchange(at, now) != now;
}

void KeepTrap(double id) {
  std::vector<double>& kept = State().keptTraps;
  if (kept.size() >= kMaxKeptTraps || std::find(kept.begin(), kept.end(), id) != kept.end()) return;
  kept.push_back(id);
}

void FireKeptTraps(CInstance* self, CInstance* other) {
  std::vector<double> kept;
  // The list is emptied before firing, so each kept id is tried once.
  kept.swap(State().keptTraps);
  for (double id : kept)
    if (!FireTrap(self, other, id)) LogRefused("dropped trap packet from the host: %.0f is no trap", id);
}

// The id is first matched against the living trap instances, because With on an unchecked number
// could reach some other instance or a whole object. Without a match nothing runs.
bool FireTrap(CInstance* self, CInstance* other, double id) {
  bool found = false;
  for (Object trap : {objChandTrap, objFireAxe})
    With(self, other, trap, [&](CInstance* s, CInstance*) { found = found || Eq(Get(s, var::id), id); });
  if (found) With(self, other, id, [](CInstance* s, CInstance* o) { Call(s, o, fn::event_user, 10); });
  return found;
}

void HoldRoundEntry() { State().entryHeld = true; }

void HoldVerdict(bool traitorWon) {
  State().verdictHeld = true;
  State().traitorWon = traitorWon;
}

bool VerdictHeld() { return State().verdictHeld; }

// One room change a step: the round's room first, its end at the next step.
void ApplyHeldRoomChange(CInstance* self, CInstance* other) {
  NetworkScriptState& held = State();
  if (held.entryHeld) {
    held.entryHeld = false;
    Call(self, other, fn::room_goto, rmGame);
  } else if (held.verdictHeld) {
    held.verdictHeld = false;
    LeaveRound(self, other, held.traitorWon);
  }
}

// Held departures, the taken start and the hurt steps stay as they are.
void ForgetRoundHeld() {
  State().keptTraps.clear();
  State().entryHeld = false;
  State().verdictHeld = false;
}

// Held entries are dropped so that none changes the room after the restart. The sockets are read
// from this instance's slots, so it is destroyed only after they are closed.
void ReturnToMainMenu(CInstance* self, CInstance* other, const char* message) {
  TearDownRound(self, other);
  FreeLeftRound(self, other);
  ForgetRoundHeld();
  Call(self, other, fn::audio_stop_music);
  G(global::gameState) = CMD_LOBBY;
  Call(self, other, fn::show_message, message);
  Call(self, other, fn::network_destroy, I(self, inst::client));
  if (Truth(G(global::haveServer))) Call(self, other, fn::network_destroy, I(self, inst::server));
  InstanceDestroy(self);
  GameRestart();
}

bool HasKeysRow(double n) {
  const ScriptValue& keys = G(global::Keys).Raw();
  return ScriptValue_Kind(keys) == VALUE_ARRAY && keys.arr && n >= 0 && n < keys.arr->rowCount;
}

// A missing row or one too short for the key counts as not pressed.
double HeldKey(double n, int32_t key) {
  if (!HasKeysRow(n)) return 0;
  const ScriptValue& keys = G(global::Keys).Raw();
  if (key >= keys.arr->rows[static_cast<int32_t>(n)].length) return 0;
  return G(global::Keys).At(n, key).Real();
}

void LogRefused(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The finished text is passed as an argument, so percent signs in it are not read as formatting.
  // Longer text is cut to 511 characters.
  Network_LogRefusal("LAN: %s\n", line);  // a flooding peer gets a few lines and a count
}

}  // namespace game
