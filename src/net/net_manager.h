// The network table that scripts see as ids 0..63 (script sockets, servers and the connections
// servers accept share it), the once-per-step poll, and the networking event (other, 68) with its
// one reused map in `async_load`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class zqSocket;
class zqServer;

constexpr int32_t kNetworkSlotCount = 64;
constexpr int32_t kNetworkingEvent = 68;  // subtype of the event type "other"
constexpr int32_t kEventTypeOther = 7;

// What the net area needs of the areas beside and above it, filled by the runner's wiring.
struct NetworkHooks {
  // Raises (other, subtype) on every instance whose object has or inherits it. Null: every
  // active instance of the room gets World().performEvent(inst, inst, 7, subtype).
  void (*raiseOtherEvent)(int32_t subtype) = nullptr;
  // The networking map (the ds_map built-ins). Null entries: events carry no map (-1).
  int32_t (*mapCreate)(int32_t buckets) = nullptr;
  void (*mapClear)(int32_t map) = nullptr;
  // Something that tells one map from another at the same id (its object), null when none.
  const void* (*mapIdentity)(int32_t map) = nullptr;
  void (*mapAddReal)(int32_t map, const char* key, double value) = nullptr;
  void (*mapAddString)(int32_t map, const char* key, const char* text) = nullptr;
  // The remote debugger's side of a debugger server's connections.
  void (*debugConnected)(zqSocket* connection) = nullptr;
  // False for a malformed request: the connection is then closed.
  bool (*debugRequest)(zqSocket* connection, const uint8_t* bytes, size_t count) = nullptr;
  void (*debugDisconnected)() = nullptr;
};

struct NetworkSlot {
  bool used = false;
  // > 0 on a free slot: the id of a connection that left after its connect event, held back
  // from new connections until a script destroys it (the order of its departure).
  uint64_t heldSince = 0;
  zqSocket* socket = nullptr;  // owned: a script socket or an accepted connection
  zqServer* server = nullptr;  // owned
};

// Lines about what a peer sent that was refused, written during its networking events: per peer
// (its address text) the first kRefusalLinesPerInterval of each interval are written, the rest
// only counted, and one line gives the count when the interval ends. A flood of bad packets then
// costs the log a few lines; a burst of different ones is still logged whole.
constexpr uint32_t kRefusalLinesPerInterval = 50;
constexpr uint64_t kRefusalIntervalMicroseconds = 10'000'000;

struct RefusalCount {
  std::string peer;
  uint64_t since = 0;     // engine clock, microseconds
  uint32_t written = 0;
  uint64_t leftOut = 0;
};

struct NetworkState {
  NetworkSlot slots[kNetworkSlotCount];
  NetworkHooks hooks;
  int32_t asyncMap = -1;                    // the networking map, -1 until the first event
  const void* asyncMapIdentity = nullptr;   // to notice a map the game destroyed
  int32_t asyncLoad = -1;                   // what `async_load` reads
  int32_t lastError = 0;                    // last resolve or connect result
  int32_t passDepth = 0;                    // > 0 while network code walks sockets
  uint64_t departures = 0;                  // connections that left after their connect event
  std::vector<zqSocket*> deadSockets;       // destroyed during a pass, deleted after it
  std::vector<zqServer*> deadServers;
  std::string eventPeer;                    // the "ip" of the networking event running
  int32_t eventDepth = 0;                   // > 0 while a networking event runs
  std::vector<RefusalCount> refusals;       // peers with refusal lines in their interval
};
NetworkState& Network_State();

void Network_SetHooks(const NetworkHooks& hooks);

// While a pass object lives, destroyed sockets and servers are closed at once but deleted only
// when the outermost pass ends, so the code walking them never meets freed memory.
class NetworkPass {
 public:
  NetworkPass();
  ~NetworkPass();
  NetworkPass(const NetworkPass&) = delete;
  NetworkPass& operator=(const NetworkPass&) = delete;
};

// The table.
// The first free id, marked used and empty; -1 when full. Ids held for departed connections
// come last, the longest held first.
int32_t Network_AllocSlot();
void Network_SetSlotSocket(int32_t id, zqSocket* socket);  // the slot takes it
void Network_SetSlotServer(int32_t id, zqServer* server);
zqSocket* Network_SlotSocket(int32_t id);  // null for a bad, free or server id
// Bytes every socket and connection holds of frames not yet whole. Each holds at most one frame
// (kMaxFramePayload and its header); all together at most kMaxHeldFrameBytes, past which the
// connection that went over is closed.
size_t Network_HeldFrameBytes();
constexpr size_t kMaxHeldFrameBytes = 64u * 1024u * 1024u;
zqServer* Network_SlotServer(int32_t id);
bool Network_SlotUsed(int32_t id);
// Frees the slot that holds the socket, closes and deletes it; its id, or -1.
int32_t Network_FreeSocketSlot(zqSocket* socket);
// The same for a connection whose connect event ran: the game may still list its id, so the id
// is held back from new connections until a script destroys it (Network_DestroySlot).
int32_t Network_HoldSocketSlot(zqSocket* socket);
// Frees a used slot, or ends the hold on a departed connection's id.
void Network_DestroySlot(int32_t id);
// Every slot (at shutdown; sockets and servers survive a game restart).
void Network_DestroyAll();
// Deletes now, or after the current pass. The object is closed and marked dead first.
void Network_DisposeSocket(zqSocket* socket);
void Network_DisposeServer(zqServer* server);

// The step's network stage: every used slot in id order; servers polled, script sockets read.
void Network_Tick();
// Every server, in id order (the connect waits use it so a server of this process answers).
void Network_PollServers();

// The events. ip: the text the map's "ip" carries.
void Network_ConnectEvent(int32_t serverId, int32_t socketId, bool connected);
void Network_DataEvent(int32_t id, int32_t bufferId, int32_t size, const char* ip);
// A packet for scripts: a fixed buffer holding its bytes for the length of one data event.
void Network_DeliverPacket(int32_t id, const char* ip, const uint8_t* bytes, size_t count);

// The map id while a networking event runs, -1 otherwise.
int32_t Network_AsyncLoad();

// A refusal line (see kRefusalLinesPerInterval) about the peer of the networking event that is
// running (outside events the line is written as it is), or about `peer`.
void Network_LogRefusal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Network_LogRefusalFrom(const char* peer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes the counts of the intervals that have ended (every step), or of all (at shutdown).
void Network_FlushRefusalCounts(bool all);
