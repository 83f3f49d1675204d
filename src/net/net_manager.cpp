/*
 * Keeps a fixed table of slots that own sockets and servers, polls them in id order, and turns
 * what they report into networking events for the game. An id is taken with Network_AllocSlot,
 * filled by a setter, and given back by the release and destroy functions, which empty the slot
 * before they close the object. NetworkPass counts nested walks, and deletion waits until the
 * count returns to zero. An event is built in a set order: reset the shared map, add its keys,
 * then dispatch, which exposes the map through asyncLoad while handlers run. All of this works on
 * the one NetworkState.
 */
#include "net/net_manager.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/buffer.h"
#include "core/console.h"
#include "core/world_interface.h"
#include "net/net_server.h"
#include "net/net_socket.h"
#include "platform/platform_clock.h"

namespace {

bool ValidId(int32_t id) { return id >= 0 && id < kNetworkSlotCount; }

// Without a hook from the world: every active instance of the room, through its parent chain.
void RaiseOnRoomInstances(int32_t subtype) {
  const WorldInterface& world = World();
  // The list is complete before any event runs, so a handler that adds instances does not change
  // this walk. isActive is asked just before each event, so an instance that an earlier handler
  // deactivated is skipped.
  std::vector<CInstance*> instances;
  for (CInstance* i = world.roomFirst(); i != nullptr; i = world.roomNext(i)) instances.push_back(i);
  for (CInstance* i : instances) {
    if (world.isActive(i)) world.performEvent(i, i, kEventTypeOther, subtype);
  }
}

void FlushDead() {
  NetworkState& net = Network_State();
  // Deleting a server may dispose of more; loop until both lists stay empty.
  while (!net.deadSockets.empty() || !net.deadServers.empty()) {
    // Each list is swapped into a local first: a delete that appends to the member list then
    // cannot invalidate this loop, and a nested flush finds an empty list instead of the same
    // pointers.
    std::vector<zqServer*> servers;
    servers.swap(net.deadServers);
    for (zqServer* s : servers) delete s;
    std::vector<zqSocket*> sockets;
    sockets.swap(net.deadSockets);
    for (zqSocket* s : sockets) delete s;
  }
}

// The networking map, made on first use with 8 buckets and emptied before each event. A map the
// game destroyed (or replaced at the same id) is made anew rather than emptying the game's own.
void ResetAsyncMap() {
  NetworkState& net = Network_State();
  const NetworkHooks& h = net.hooks;
  if (h.mapCreate == nullptr) return;
  // The id alone proves nothing, since ids can be reused. If the game destroyed map 3 and made
  // another at 3, the identities differ and a new map is made below.
  const void* identity = net.asyncMap >= 0 && h.mapIdentity ? h.mapIdentity(net.asyncMap) : nullptr;
  if (net.asyncMap >= 0 && identity != nullptr && identity == net.asyncMapIdentity) {
    if (h.mapClear) h.mapClear(net.asyncMap);
    return;
  }
  net.asyncMap = h.mapCreate(8);
  net.asyncMapIdentity = h.mapIdentity ? h.mapIdentity(net.asyncMap) : nullptr;
}

void AddReal(const char* key, double value) {
  NetworkState& net = Network_State();
  if (net.asyncMap >= 0 && net.hooks.mapAddReal) net.hooks.mapAddReal(net.asyncMap, key, value);
}

void AddString(const char* key, const char* text) {
  NetworkState& net = Network_State();
  if (net.asyncMap >= 0 && net.hooks.mapAddString) net.hooks.mapAddString(net.asyncMap, key, text ? text : "");
}

// Makes the map and peer current, raises the event and restores both. The pass keeps a socket
// destroyed by a handler readable until the callers further up have finished with it.
void Dispatch(const char* ip) {
  NetworkState& net = Network_State();
  NetworkPass pass;
  // An event raised inside another (a connect made in a data event) hands the outer one back
  // its own values afterwards.
  int32_t previous = net.asyncLoad;
  std::string previousPeer = net.eventPeer;
  net.eventPeer = ip ? ip : "";
  net.asyncLoad = net.asyncMap;
  ++net.eventDepth;
  if (net.hooks.raiseOtherEvent) {
    net.hooks.raiseOtherEvent(kNetworkingEvent);
  } else {
    RaiseOnRoomInstances(kNetworkingEvent);
  }
  --net.eventDepth;
  net.asyncLoad = previous;
  net.eventPeer = std::move(previousPeer);
}

// Finds or starts the peer's interval, then either writes the line or counts it. With a limit of
// 50, a peer's 60 refusals give 50 lines and leftOut 10. The interval does not end here:
// Network_FlushRefusalCounts removes the entry, and the next refusal starts a new one.
void LogRefusalV(const std::string& peer, const char* format, va_list args) {
  NetworkState& net = Network_State();
  const uint64_t now = Platform_MonotonicMicroseconds();
  RefusalCount* count = nullptr;
  for (RefusalCount& c : net.refusals)
    if (c.peer == peer) count = &c;
  if (count == nullptr) {
    net.refusals.push_back(RefusalCount{peer, now, 0, 0});
    count = &net.refusals.back();
  }
  if (count->written >= kRefusalLinesPerInterval) {
    ++count->leftOut;
    return;
  }
  ++count->written;
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
  // The finished text goes through "%s" so that a percent sign in it is not read as a format
  // again.
  Core_GeneralLog()->Output("%s", line);
}

}  // namespace

NetworkState& Network_State() {
  static NetworkState state;
  return state;
}

// Replaces the whole set, so a hook left null in the argument switches off one set earlier.
void Network_SetHooks(const NetworkHooks& hooks) { Network_State().hooks = hooks; }

NetworkPass::NetworkPass() { ++Network_State().passDepth; }

NetworkPass::~NetworkPass() {
  NetworkState& net = Network_State();
  // Inner passes only lower the depth; going from 1 to 0 runs the flush. The depth is already 0
  // then, so anything disposed of by a delete is deleted at once.
  if (--net.passDepth == 0) FlushDead();
}

// ---- the table ----------------------------------------------------------------------------------

int32_t Network_AllocSlot() {
  // A free id without a hold wins immediately, lowest first. Otherwise the smallest heldSince
  // wins: with 0 to 61 used, 62 held at 7 and 63 held at 4, the scan picks 62 and then replaces it
  // with 63. Clearing the slot below also ends its hold.
  NetworkState& net = Network_State();
  int32_t held = -1;
  for (int32_t id = 0; id < kNetworkSlotCount; ++id) {
    const NetworkSlot& slot = net.slots[id];
    if (slot.used) continue;
    if (slot.heldSince == 0) {
      held = id;
      break;
    }
    if (held < 0 || slot.heldSince < net.slots[held].heldSince) held = id;
  }
  if (held >= 0) {
    net.slots[held] = NetworkSlot{};
    net.slots[held].used = true;
  }
  return held;
}

void Network_SetSlotSocket(int32_t id, zqSocket* socket) {
  if (ValidId(id)) Network_State().slots[id].socket = socket;
}

void Network_SetSlotServer(int32_t id, zqServer* server) {
  if (ValidId(id)) Network_State().slots[id].server = server;
}

bool Network_SlotUsed(int32_t id) { return ValidId(id) && Network_State().slots[id].used; }

zqSocket* Network_SlotSocket(int32_t id) {
  return Network_SlotUsed(id) ? Network_State().slots[id].socket : nullptr;
}

zqServer* Network_SlotServer(int32_t id) {
  return Network_SlotUsed(id) ? Network_State().slots[id].server : nullptr;
}

void Network_DisposeSocket(zqSocket* socket) {
  if (socket == nullptr || socket->dead) return;
  // Marked before Close, so a call that comes back here for the same socket returns at once and it
  // cannot be queued or deleted twice.
  socket->dead = true;
  socket->Close();
  NetworkState& net = Network_State();
  if (net.passDepth > 0) {
    net.deadSockets.push_back(socket);
  } else {
    delete socket;
  }
}

void Network_DisposeServer(zqServer* server) {
  if (server == nullptr || server->dead) return;
  server->dead = true;
  // Close also disposes of the server's main socket, which joins deadSockets when a pass is open.
  server->Close();
  NetworkState& net = Network_State();
  if (net.passDepth > 0) {
    net.deadServers.push_back(server);
  } else {
    delete server;
  }
}

namespace {

// Frees the socket's slot, or holds it (heldSince > 0), and disposes of the socket.
int32_t ReleaseSocketSlot(zqSocket* socket, uint64_t heldSince) {
  NetworkState& net = Network_State();
  for (int32_t id = 0; id < kNetworkSlotCount; ++id) {
    NetworkSlot& slot = net.slots[id];
    if (slot.used && slot.socket == socket) {
      zqServer* server = slot.server;
      // Emptied before the disposals, so code they reach already finds the id released. When no
      // slot matches, -1 is returned and the socket is not disposed of; zqServer::Drop relies on
      // that and does it itself.
      slot = NetworkSlot{};
      slot.heldSince = heldSince;
      Network_DisposeServer(server);
      Network_DisposeSocket(socket);
      return id;
    }
  }
  return -1;
}

}  // namespace

int32_t Network_FreeSocketSlot(zqSocket* socket) { return ReleaseSocketSlot(socket, 0); }

// The counter is raised before use, so the first departure is 1. Zero has to stay free because it
// means "not held".
int32_t Network_HoldSocketSlot(zqSocket* socket) { return ReleaseSocketSlot(socket, ++Network_State().departures); }

void Network_DestroySlot(int32_t id) {
  if (!Network_SlotUsed(id)) {
    if (ValidId(id)) Network_State().slots[id].heldSince = 0;
    return;
  }
  NetworkSlot& slot = Network_State().slots[id];
  zqServer* server = slot.server;
  zqSocket* socket = slot.socket;
  slot = NetworkSlot{};
  Network_DisposeServer(server);
  // The server must drop its pointer before the socket is disposed of, or its client list would
  // keep the address of a deleted object.
  if (socket != nullptr && socket->server != nullptr) socket->server->ForgetConnection(socket);
  Network_DisposeSocket(socket);
}

void Network_DestroyAll() {
  // Holds back every delete until the whole table has been walked. Destroying a server clears the
  // server pointer of its connections, so their own slots later skip ForgetConnection.
  NetworkPass pass;
  Network_FlushRefusalCounts(true);
  for (int32_t id = 0; id < kNetworkSlotCount; ++id) Network_DestroySlot(id);
}

// ---- polling ------------------------------------------------------------------------------------

size_t Network_HeldFrameBytes() {
  size_t total = 0;
  for (const NetworkSlot& slot : Network_State().slots)
    if (slot.used && slot.socket != nullptr) total += slot.socket->splitter.HeldBytes();
  return total;
}

void Network_Tick() {
  NetworkPass pass;
  NetworkState& net = Network_State();
  Network_FlushRefusalCounts(false);
  for (int32_t id = 0; id < kNetworkSlotCount; ++id) {
    // Looked up afresh for each id, because events raised by a poll can fill or empty slots. One
    // filled at a higher id is still polled in this tick.
    const NetworkSlot& slot = net.slots[id];
    if (!slot.used) continue;
    if (slot.server != nullptr) {
      slot.server->Poll();
    } else if (slot.socket != nullptr) {
      slot.socket->Poll();  // accepted connections are read by their server
    }
  }
}

void Network_PollServers() {
  NetworkPass pass;
  NetworkState& net = Network_State();
  for (int32_t id = 0; id < kNetworkSlotCount; ++id) {
    if (net.slots[id].used && net.slots[id].server != nullptr) net.slots[id].server->Poll();
  }
}

// ---- events -------------------------------------------------------------------------------------

void Network_ConnectEvent(int32_t serverId, int32_t socketId, bool connected) {
  ResetAsyncMap();
  // Handlers tell the events apart by this value: 1 connect, 2 disconnect, and 3 for data.
  AddReal("type", connected ? 1 : 2);
  AddReal("id", serverId);
  AddReal("socket", socketId);
  zqSocket* socket = Network_SlotSocket(socketId);
  const std::string ip = socket ? socket->ipText : "";
  AddString("ip", ip.c_str());
  Dispatch(ip.c_str());
}

void Network_DataEvent(int32_t id, int32_t bufferId, int32_t size, const char* ip) {
  ResetAsyncMap();
  AddReal("type", 3);
  AddReal("id", id);
  AddReal("buffer", bufferId);
  AddReal("size", size);
  AddString("ip", ip);
  Dispatch(ip);
}

// Wraps the bytes in a temporary buffer for one data event. An empty packet, or one above
// BUFFER_MAX_SIZE, raises no event.
void Network_DeliverPacket(int32_t id, const char* ip, const uint8_t* bytes, size_t count) {
  if (count == 0 || count > static_cast<size_t>(BUFFER_MAX_SIZE)) return;
  // The buffer lies over a block of ours, so that afterwards it can be told from a buffer the
  // event code made at the same id after deleting this one.
  std::vector<uint8_t> block(bytes, bytes + count);
  int32_t bufferId = Buffer_Wrap(block.data(), static_cast<int32_t>(count), false);
  if (bufferId < 0) return;
  Network_DataEvent(id, bufferId, static_cast<int32_t>(count), ip);
  IBuffer* buffer = Buffer_Get(bufferId);
  // The block dies when this function returns, so a buffer still lying over it has to be deleted
  // here. A different data address means the id now belongs to the game.
  if (buffer != nullptr && buffer->Data() == block.data()) Buffer_Delete(bufferId);
}

int32_t Network_AsyncLoad() { return Network_State().asyncLoad; }

// ---- refusal lines ------------------------------------------------------------------------------

void Network_LogRefusal(const char* format, ...) {
  NetworkState& net = Network_State();
  va_list args;
  va_start(args, format);
  // Outside an event there is no peer to count against, so the line is written without a limit.
  if (net.eventDepth > 0) {
    LogRefusalV(net.eventPeer, format, args);
  } else {
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    Core_GeneralLog()->Output("%s", line);
  }
  va_end(args);
}

void Network_LogRefusalFrom(const char* peer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogRefusalV(peer ? peer : "", format, args);
  va_end(args);
}

void Network_FlushRefusalCounts(bool all) {
  NetworkState& net = Network_State();
  if (net.refusals.empty()) return;
  const uint64_t now = Platform_MonotonicMicroseconds();
  std::vector<RefusalCount> kept;
  for (const RefusalCount& c : net.refusals) {
    const uint64_t age = now - c.since;
    // An age equal to the limit ends the interval: started at 2,000,000 and checked at 12,000,000,
    // the entry leaves the list. Its peer then has its full number of lines again. An entry with
    // nothing left out goes silently.
    if (!all && age < kRefusalIntervalMicroseconds) {
      kept.push_back(c);
      continue;
    }
    if (c.leftOut > 0)
      Core_GeneralLog()->Output("Network: %llu more refusals from %s left out of the log in %.0f s\n",
                           static_cast<unsigned long long>(c.leftOut), c.peer.empty() ? "no peer" : c.peer.c_str(),
                           static_cast<double>(age) / 1e6);
  }
  net.refusals.swap(kept);
}
