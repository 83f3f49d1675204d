/*
 * Runs one TCP or UDP endpoint: it accepts connections, takes them through a handshake and passes
 * their packets to a sink, or does the last step for datagrams. Start must succeed before Poll
 * does anything. Bytes go from Poll through ReadConnection or ReadDatagrams to HandleData, which
 * checks the handshake answer first and splits what follows. Event code can run in the middle of
 * this and may close connections or poll the server again, so loops walk copies of the client
 * list, test Watches, and leave alone a socket marked as reading.
 */
#include "net/net_server.h"

#include <algorithm>
#include <memory>

#include "core/console.h"
#include "net/net_manager.h"
#include "net/net_socket.h"
#include "platform/platform_clock.h"

namespace {

// One read of a connection or one datagram at most.
constexpr size_t kInitialBlock = 65536;

}  // namespace

zqServer::zqServer() : receiveBlock_(kInitialBlock, 0) {}

// Close has usually run already through Network_DisposeServer; a second call finds no clients and
// no main socket and has nothing left to close.
zqServer::~zqServer() { Close(); }

int32_t zqServer::Start(int32_t startType, int32_t port, int32_t clients, bool asDebugger) {
  maxClients = clients;
  type = startType;
  debugger = asDebugger;
  if (type != 0 && type != 1) return -1;
  auto* socket = new zqSocket(type);
  socket->PlatformInit();
  socket->debugger = asDebugger;
  socket->Create();
  // Shared exit for every failure after the socket exists: mainSocket is not set yet, so the
  // socket is still this function's to close and delete. The failing call's own result is passed
  // on.
  auto fail = [&](const char* message, int32_t result) {
    Core_GeneralLog()->Output("%s", message);
    socket->Close();
    delete socket;
    return result;
  };
  if (socket->mainHandle == kNoSocket) return fail("Error: Can't open main server socket\n", -1);
  // The debugger's link gives whoever reaches it the game's state and code to run: loopback only.
  const int32_t bound = asDebugger ? socket->BindLoopback(port) : socket->Bind(port);
  if (bound < 0) return fail("cannot bind port ", bound);
  if (type == 0) {
    if (int32_t r = socket->Listen(5); r < 0) return fail("cannot listen on selected port", r);
  } else {
    // Only a UDP server's main socket needs a packet buffer, since it receives data itself. TCP
    // connections get theirs in AcceptOne.
    socket->packetBuffer = std::make_unique<Buffer_Standard>(packetBufferSize, BUFFER_GROW, 1);
  }
  // Set only once every step has worked, so after a failed first start it is still null and Poll
  // returns at once.
  mainSocket = socket;
  clients_.clear();
  return 0;
}

// Call after Start: an id set earlier is kept by the server but does not reach the main socket.
void zqServer::SetSlot(int32_t id) {
  slotId = id;
  if (mainSocket) mainSocket->slotId = id;
}

int32_t zqServer::Port() const { return mainSocket ? Platform_SocketLocalPort(mainSocket->mainHandle) : 0; }

// Asked again after anything that can run event code. It reads the connection, so the pointer must
// not have been deleted yet, which an open NetworkPass ensures.
bool zqServer::Watches(const zqSocket* connection) const {
  return !connection->dead && connection->server == this;
}

// Adding twice leaves one entry. Neither this nor RemoveClient touches clientCount; their callers
// change it alongside.
void zqServer::AddClient(zqSocket* connection) {
  if (std::find(clients_.begin(), clients_.end(), connection) == clients_.end()) {
    clients_.push_back(connection);
  }
  connection->server = this;
}

void zqServer::RemoveClient(zqSocket* connection) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), connection), clients_.end());
  if (connection->server == this) connection->server = nullptr;
}

void zqServer::ForgetConnection(zqSocket* connection) {
  // Without this test, a connection that had already left would lower clientCount a second time.
  if (connection->server != this) return;
  RemoveClient(connection);
  --clientCount;
}

// ---- polling ------------------------------------------------------------------------------------

void zqServer::Poll() {
  if (mainSocket == nullptr || dead) return;
  NetworkPass pass;
  if (type == 0) {
    DropSilentPeers();
    FlushConnections();
  }
  // The main socket first, then the connections in acceptance order.
  std::vector<zqSocket*> watched = clients_;
  std::vector<PlatformSocket> handles;
  handles.reserve(watched.size() + 1);
  handles.push_back(mainSocket->mainHandle);
  // Bytes the splitter already holds do not make a socket readable, so a backlog must keep the
  // poll going even when no handle reports anything.
  bool backlog = false;
  for (zqSocket* c : watched) {
    handles.push_back(c->mainHandle);
    backlog = backlog || c->splitter.HasBacklog();
  }
  std::unique_ptr<bool[]> readable(new bool[handles.size()]());
  if (Platform_SocketPollReadable(handles.data(), readable.get(), handles.size(), 0) < 1 && !backlog) return;
  if (readable[0] && !mainSocket->reading) {
    if (type == 0) {
      AcceptOne();
    } else {
      ReadDatagrams();
    }
  }
  // Flags are shifted by one because the main socket is at 0: watched[0] goes with readable[1]. A
  // connection accepted just above is not in the copy and is first read in a later poll.
  for (size_t i = 0; i < watched.size(); ++i) {
    if (dead) return;
    zqSocket* c = watched[i];
    if ((readable[i + 1] || c->splitter.HasBacklog()) && Watches(c) && !c->reading) ReadConnection(c);
  }
}

void zqServer::DropSilentPeers() {
  const uint64_t now = Platform_MonotonicMicroseconds();
  std::vector<zqSocket*> watched = clients_;
  for (zqSocket* c : watched) {
    // The age must exceed the limit: accepted at 3,000,000, a connection survives a check at
    // 13,000,000 and is dropped at 13,000,001. The loop uses a copy because Drop removes from
    // clients_.
    if (Watches(c) && c->state == SOCKET_GREETED && now - c->acceptedAt > kHandshakeTimeoutMicroseconds) Drop(c);
  }
}

// Queued bytes go out before anything is read; a connection whose peer stopped reading (its
// queue overflowed) or that failed is closed like one the peer closed.
void zqServer::FlushConnections() {
  std::vector<zqSocket*> watched = clients_;
  for (zqSocket* c : watched)
    if (Watches(c) && !c->reading && !c->FlushQueue()) {
      // The game has been told of a connected one and must hear that it left; one still in the
      // handshake was not announced, so it goes quietly.
      if (c->state == SOCKET_CONNECTED)
        Disconnect(c);
      else
        Drop(c);
    }
}

int32_t zqServer::ConnectedCount() const {
  int32_t n = 0;
  for (const zqSocket* c : clients_) n += Watches(c) && c->state == SOCKET_CONNECTED;
  return n;
}

zqSocket* zqServer::OldestGreeted(int32_t* greeted) const {
  zqSocket* oldest = nullptr;
  *greeted = 0;
  for (zqSocket* c : clients_) {
    if (!Watches(c) || c->state != SOCKET_GREETED) continue;
    ++*greeted;
    if (oldest == nullptr) oldest = c;  // clients_ is in acceptance order
  }
  return oldest;
}

// Takes at most one waiting connection per poll. A refused one is deleted directly, since it is in
// neither the table nor the client list yet.
void zqServer::AcceptOne() {
  uint32_t peer = 0;
  PlatformSocket handle = mainSocket->Accept(&peer);
  if (handle == kNoSocket) return;
  auto* connection = new zqSocket(type);
  connection->InitAccepted(handle, type);
  connection->PlatformInit();
  Network_FormatAddress(peer, connection->ipText);
  // Only connections past the handshake fill the server: peers that never answer cannot close it.
  if (ConnectedCount() >= maxClients) {
    Network_LogRefusalFrom(connection->ipText, "Client Refused: %s\n", connection->ipText);
    if (connection->Send(netproto::kRefusal, netproto::kRefusalLength) != static_cast<int64_t>(netproto::kRefusalLength)) {
      Core_GeneralLog()->Output("send error");
    }
    delete connection;
    return;
  }
  int32_t greeted = 0;
  if (zqSocket* oldest = OldestGreeted(&greeted); greeted >= kMaxGreetedConnections) {
    Core_GeneralLog()->Output("Client(%d) %s: %d connections await the handshake; closing the oldest\n", oldest->slotId,
                         oldest->ipText, greeted);
    // With 16 waiting, this makes 15 and the newcomer brings it back to 16. Dropping before
    // Network_AllocSlot also frees the old connection's id for use.
    Drop(oldest);
  }
  if (debugger) {
    connection->debugger = true;
    // An id of -1 marks a connection without a slot; Disconnect, Drop and Close then dispose of it
    // themselves.
    connection->slotId = -1;
  } else {
    int32_t id = Network_AllocSlot();
    if (id < 0) {
      delete connection;
      return;
    }
    Network_SetSlotSocket(id, connection);
    connection->slotId = id;
  }
  // Count and list change together from here on, so a later failure must go through Drop, which
  // undoes both. Failures above had nothing to undo.
  ++clientCount;
  AddClient(connection);
  Core_GeneralLog()->Output("Client(%d) Conected: %s\n", connection->slotId, connection->ipText);
  connection->state = SOCKET_GREETED;
  connection->acceptedAt = Platform_MonotonicMicroseconds();
  connection->answer.Reset();
  connection->splitter.SetMode(StreamSplitter::Mode::Server, debugger);
  if (connection->Send(netproto::kGreeting, netproto::kGreetingLength) != static_cast<int64_t>(netproto::kGreetingLength)) {
    // A connection that could not be greeted would never be read again: close it.
    Core_GeneralLog()->Output("send error");
    Drop(connection);
    return;
  }
  // Must exist before the first read, because HandleData writes the handshake confirmation into
  // it.
  connection->packetBuffer = std::make_unique<Buffer_Standard>(packetBufferSize, BUFFER_GROW, 1);
}

void zqServer::ReadConnection(zqSocket* connection) {
  // The block is taken out while its bytes are handled: event code may poll this server again
  // (a connect to it), which then reads into a block of its own.
  std::vector<uint8_t> block = std::move(receiveBlock_);
  // Empty here when an outer read has taken the block, so the nested read allocates its own.
  if (block.size() < kInitialBlock) block.assign(kInitialBlock, 0);
  size_t budget = kMaxPacketsPerPoll;
  bool gone = false;
  // Keeps a nested poll from reading or flushing this connection while its earlier bytes are still
  // being handled, which would mix up their order.
  connection->reading = true;
  SlotPacketSink sink(connection, connection->slotId, connection->ipText);
  if (connection->splitter.Resume(sink, &budget)) {
    // Read on while the budget lasts; once it is spent the rest waits in the kernel.
    for (size_t total = 0; budget > 0 && total < kMaxBytesPerPoll && Watches(connection);) {
      int64_t r = Platform_SocketReceive(connection->mainHandle, block.data(), block.size());
      if (r == kSocketWouldBlock) break;
      // Zero means the peer closed its side and other negative results are failures; both end the
      // connection, but only after the reading mark is cleared.
      if (r <= 0) {
        gone = true;
        break;
      }
      total += static_cast<size_t>(r);
      HandleData(connection, block.data(), static_cast<size_t>(r), &budget);
      // The splitter has stopped with bytes left over. Reading more now would only pile up behind
      // them, so the next poll resumes there.
      if (connection->splitter.HasBacklog()) break;
    }
  }
  connection->reading = false;
  // The limit is on all slots together, but the connection closed is the one just read, and only
  // if it holds part of a frame itself.
  if (!gone && Watches(connection) && connection->splitter.HeldBytes() > 0 &&
      Network_HeldFrameBytes() > kMaxHeldFrameBytes) {
    Core_GeneralLog()->Output("Client(%d) %s: unfinished frames hold more than %zu bytes; closing it\n",
                         connection->slotId, connection->ipText, kMaxHeldFrameBytes);
    gone = true;
  }
  if (gone && Watches(connection)) Disconnect(connection);
  receiveBlock_ = std::move(block);
}

void zqServer::ReadDatagrams() {
  std::vector<uint8_t> block = std::move(receiveBlock_);
  if (block.size() < kInitialBlock) block.assign(kInitialBlock, 0);
  size_t total = 0;
  size_t budget = kMaxPacketsPerPoll;
  while (total < kMaxBytesPerPoll && budget > 0 && !dead) {
    uint32_t from = 0;
    int64_t r = Platform_SocketReceiveFrom(mainSocket->mainHandle, block.data(), block.size(), &from);
    if (r < 0) break;
    // An empty datagram counts as one byte, so an endless run of them still reaches the limit and
    // ends the loop.
    total += r > 0 ? static_cast<size_t>(r) : 1;
    if (r == 0) continue;  // an empty datagram; more may wait behind it
    // The main socket serves every sender, so its address text is rewritten for each datagram
    // before the packets are handed on.
    Network_FormatAddress(from, mainSocket->ipText);
    mainSocket->reading = true;
    HandleData(mainSocket, block.data(), static_cast<size_t>(r), &budget);
    // An event may have destroyed this server, and Close then sets mainSocket to null.
    if (!dead) mainSocket->reading = false;
  }
  receiveBlock_ = std::move(block);
}

// ---- the handshake and the split ------------------------------------------------------------------

void zqServer::HandleData(zqSocket* connection, const uint8_t* bytes, size_t count, size_t* budget) {
  // Rewound so the confirmation below starts at offset 0, where Data() is sent from.
  if (connection->packetBuffer) connection->packetBuffer->Seek(BUFFER_SEEK_START, 0);
  if (connection->state == SOCKET_GREETED) {
    size_t used = 0;
    HandshakeReader::Result answer = connection->answer.Feed(bytes, count, &used);
    if (answer == HandshakeReader::Result::NeedMore) return;
    if (answer == HandshakeReader::Result::Mismatch) {
      Drop(connection);
      return;
    }
    // Others may have completed theirs since this one was greeted.
    if (ConnectedCount() >= maxClients) {
      Core_GeneralLog()->Output("Client Refused: %s\n", connection->ipText);
      Drop(connection);
      return;
    }
    IBuffer* reply = connection->packetBuffer.get();
    reply->WriteU32(netproto::kConfirmWord1);
    reply->WriteU32(netproto::kConfirmWord2);
    reply->WriteU32(static_cast<uint32_t>(netproto::kConfirmLength));
    // Sent before the connect event, so the client has its confirmation ahead of anything a
    // handler sends.
    connection->Send(reply->Data(), netproto::kConfirmLength);
    connection->state = SOCKET_CONNECTED;
    if (debugger) {
      if (auto hook = Network_State().hooks.debugConnected) hook(connection);
    } else {
      Network_ConnectEvent(slotId, connection->slotId, true);
    }
    // The event or hook may have closed the connection, and its remaining bytes are then
    // discarded.
    if (!Watches(connection)) return;
    // What came after the answer is the client's first data.
    bytes += used;
    count -= used;
    if (count == 0) return;
  }
  // A datagram's packets carry the server's own id. A stream goes through the connection's
  // splitter, which can hold an unfinished frame until the next read.
  if (connection == mainSocket) {
    SlotPacketSink sink(connection, slotId, connection->ipText);
    SplitServerBlock(bytes, count, sink, budget);
  } else {
    SlotPacketSink sink(connection, connection->slotId, connection->ipText);
    connection->splitter.Feed(bytes, count, sink, budget);
  }
}

// ---- leaving ------------------------------------------------------------------------------------

void zqServer::Disconnect(zqSocket* connection) {
  Core_GeneralLog()->Output("Client(%d) Disconnected: %s\n", connection->slotId, connection->ipText);
  // Read now because the state is overwritten below, and the choice between holding and freeing
  // the id depends on it.
  const bool announced = connection->state == SOCKET_CONNECTED;
  if (debugger) {
    if (auto hook = Network_State().hooks.debugDisconnected) hook();
  }
  --clientCount;
  RemoveClient(connection);
  connection->CloseMain();
  connection->state = SOCKET_CLOSED;
  if (connection->slotId < 0) {
    Network_DisposeSocket(connection);
    return;
  }
  // A game may go on listing a connection it was told of; its id must not name a newcomer then.
  int32_t id = announced ? Network_HoldSocketSlot(connection) : Network_FreeSocketSlot(connection);
  // With no pass open the connection is already deleted at this point, so the event uses the
  // returned id instead of reading it from the object.
  Network_ConnectEvent(slotId, id, false);
}

void zqServer::CloseConnection(zqSocket* connection) {
  if (Watches(connection)) Disconnect(connection);
}

void zqServer::Drop(zqSocket* connection) {
  --clientCount;
  RemoveClient(connection);
  connection->CloseMain();
  connection->state = SOCKET_CLOSED;
  // Freeing the slot also disposes of the socket. Only when there is no slot, by id or by search,
  // is it disposed of here, so it happens once either way.
  if (connection->slotId < 0 || Network_FreeSocketSlot(connection) < 0) Network_DisposeSocket(connection);
}

void zqServer::Close() {
  for (zqSocket* c : clients_) {
    // Connections in slots outlive the server, so their pointer to it must be cleared;
    // Network_DestroySlot would otherwise follow it later.
    c->server = nullptr;
    if (c->slotId < 0) Network_DisposeSocket(c);  // debugger connections have no slot to keep them
  }
  clients_.clear();
  if (mainSocket) {
    Network_DisposeSocket(mainSocket);
    mainSocket = nullptr;
  }
  receiveBlock_.clear();
  receiveBlock_.shrink_to_fit();
}
