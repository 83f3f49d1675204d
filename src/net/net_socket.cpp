/*
 * Opens, feeds, reads and closes the TCP and UDP handles of the networking layer. Outgoing TCP
 * bytes pass through Send, which writes what the handle takes and queues the rest for FlushQueue;
 * a failed send is remembered in sendFailed_ until CloseMain clears it. Incoming bytes pass from
 * Poll into the splitter, which calls a SlotPacketSink, which raises script events or passes on
 * debugger requests. Those events can destroy or reconnect the very socket being read, so dead and
 * mainHandle are checked again after code that may run them. Resolve and connect errors are shared
 * through Network_State().lastError.
 */
#include "net/net_socket.h"
#include "net/net_server.h"

#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "net/net_manager.h"
#include "platform/test_seams.h"

namespace {

// The bytes are built once, on first use, and kept in a static, so the returned pointer stays
// valid after the call and readers can refer to it.
const uint8_t* ExpectedAnswer() {
  static const auto bytes = [] {
    std::vector<uint8_t> b(netproto::kAnswerLength);
    netproto::AnswerBytes(b.data());
    return b;
  }();
  return bytes.data();
}

const uint8_t* ExpectedConfirmation() {
  static const auto bytes = [] {
    std::vector<uint8_t> b(netproto::kConfirmLength);
    netproto::ConfirmBytes(b.data());
    return b;
  }();
  return bytes.data();
}

const uint8_t* ExpectedGreeting() { return reinterpret_cast<const uint8_t*>(netproto::kGreeting); }

struct SocketErrorEntry {
  int32_t code;
  const char* name;
  const char* description;
};

// Searched by code from the top, so the order of rows does not matter as long as no code appears
// twice. The names are the Windows ones on whatever platform the code runs.
constexpr SocketErrorEntry kSocketErrors[] = {
    {SOCKERR_EINTR, "WSAEINTR", "interrupted system call"},
    {SOCKERR_EBADF, "WSAEBADF", "bad file number"},
    {SOCKERR_EACCES, "WSAEACCES", "permission denied"},
    {SOCKERR_EFAULT, "WSAEFAULT", "bad address"},
    {SOCKERR_EINVAL, "WSAEINVAL", "invalid argument"},
    {SOCKERR_EMFILE, "WSAEMFILE", "too many open files"},
    {SOCKERR_EWOULDBLOCK, "WSAEWOULDBLOCK", "operation would block"},
    {SOCKERR_EINPROGRESS, "WSAEINPROGRESS", "operation now in progress"},
    {SOCKERR_EALREADY, "WSAEALREADY", "operation already in progress"},
    {SOCKERR_ENOTSOCK, "WSAENOTSOCK", "socket operation on non-socket"},
    {SOCKERR_EDESTADDRREQ, "WSAEDESTADDRREQ", "destination address required"},
    {SOCKERR_EMSGSIZE, "WSAEMSGSIZE", "message too long"},
    {SOCKERR_EPROTOTYPE, "WSAEPROTOTYPE", "protocol wrong type for socket"},
    {SOCKERR_ENOPROTOOPT, "WSAENOPROTOOPT", "bad protocol option / protocol not available"},
    {SOCKERR_EPROTONOSUPPORT, "WSAEPROTONOSUPPORT", "protocol not suppported"},
    {SOCKERR_EOPNOTSUPP, "WSAEOPNOTSUPP", "operation not supported on socket"},
    {SOCKERR_ETIMEDOUT, "WSAETIMEDOUT", "Connection timed out."},
    {SOCKERR_ECONNREFUSED, "WSAECONNREFUSED", "Connection refused."},
    {SOCKERR_SERVICE_NOT_FOUND, "WSASERVICE_NOT_FOUND", "(Winsock2)"},
};

// Where broadcasts go: the test seam's address when set, else the limited broadcast address.
// A seam that is not a dotted address sends nothing rather than falling back to the LAN.
bool BroadcastAddress(uint32_t* address) {
  const std::string& seam = TestSeams_Get().broadcastAddress;
  if (seam.empty()) {
    *address = 0xFFFFFFFFu;
    return true;
  }
  return Platform_ParseDottedIPv4(seam.c_str(), address);
}

// Turns a byte count into the result codes of SendTo and SendBroadcast: with 120 bytes to send, -1
// gives -2, 100 gives -3 and 120 gives 0. The sign is tested first because a negative value cast
// to size_t becomes huge and would pass as a complete send.
int32_t ResultOfSendTo(int64_t sent, size_t count) {
  if (sent < 0) return -2;
  if (static_cast<size_t>(sent) < count) return -3;
  return 0;
}

}  // namespace

// On false neither output is written, so callers must not use them then.
bool Network_SocketErrorText(int32_t code, const char** name, const char** description) {
  for (const SocketErrorEntry& e : kSocketErrors) {
    if (e.code == code) {
      *name = e.name;
      *description = e.description;
      return true;
    }
  }
  return false;
}

void Network_ReportSocketError() {
  const char* name = nullptr;
  const char* description = nullptr;
  if (Network_SocketErrorText(Platform_SocketLastError(), &name, &description)) {
    Core_GeneralLog()->Output("Error (%s): %s\r\n", name, description);
  }
}

void Network_FormatAddress(uint32_t address, char out[16]) {
  std::snprintf(out, 16, "%d.%d.%d.%d", static_cast<int>(address >> 24), static_cast<int>((address >> 16) & 255),
                static_cast<int>((address >> 8) & 255), static_cast<int>(address & 255));
}

bool Network_ResolveAddress(const char* host, uint32_t* address) {
  // The comparison is case-sensitive, so "Localhost" goes on to the platform call like another
  // name. The null test only protects strcmp; a null host is still passed on.
  if (host != nullptr && std::strcmp(host, "localhost") == 0) host = "127.0.0.1";
  int32_t error = Platform_ResolveIPv4(host, address);
  if (error != 0) {
    // SendTo and Connect return this stored value right after a failed resolve. Success leaves an
    // older error in place.
    Network_State().lastError = error;
    return false;
  }
  return true;
}

// ---- construction and handles ------------------------------------------------------------------

zqSocket::zqSocket(int32_t type) : type(type), answer(ExpectedAnswer(), netproto::kAnswerLength, netproto::kAnswerCheckedLength) {
  // The last error is shared by all sockets, so making a new one wipes it; read an earlier error
  // before constructing another socket.
  Network_State().lastError = 0;
}

zqSocket::~zqSocket() { Close(); }

// Takes over the handle, which Close or the destructor later releases. It overwrites mainHandle
// without closing it, so call it on a socket that has none yet. Setting accepted_ makes Poll
// return at once for this socket.
void zqSocket::InitAccepted(PlatformSocket handle, int32_t acceptedType) {
  mainHandle = handle;
  type = acceptedType;
  accepted_ = true;
}

int32_t zqSocket::Create() {
  bool udp = type == SOCKET_UDP;
  // SOCKET_BLUETOOTH and unknown types end here, before a handle is opened.
  if (type != SOCKET_TCP && !udp) return -1;
  mainHandle = Platform_SocketOpen(udp);
  if (mainHandle == kNoSocket) {
    Core_GeneralLog()->Output("Error: Can't create socket\n");
    return -1;
  }
  // TCP_NODELAY is a TCP option and does not apply to a UDP handle. When this or the linger call
  // fails, the handle stays in mainHandle until Close or the destructor releases it.
  if (!udp) {
    if (int32_t r = Platform_SocketSetNoDelay(mainHandle, true); r != 0) return r;
  }
  if (int32_t r = Platform_SocketSetLingerOff(mainHandle); r != 0) return r;
  // A failure here is only logged and setup goes on, unlike the option calls above, which end
  // Create with their result.
  if (Platform_SocketSetNonBlocking(mainHandle, true) != 0) {
    Core_GeneralLog()->Output("Error: Can't put sopcket into ASYNC mode\n");
  }
  // A restarted host rebinds its port at once; several copies on one machine hear one
  // announcement.
  Platform_SocketSetReuseAddress(mainHandle);
  return ApplyTimeouts(readTimeout, writeTimeout);
}

// The values are stored before the handle is checked, so a call made before Create returns -1 but
// still decides the timeouts that Create applies at its end.
int32_t zqSocket::ApplyTimeouts(int32_t readMs, int32_t writeMs) {
  readTimeout = readMs;
  writeTimeout = writeMs;
  if (mainHandle == kNoSocket) return -1;
  if (int32_t r = Platform_SocketSetReceiveTimeout(mainHandle, readMs); r != 0) return r;
  return Platform_SocketSetSendTimeout(mainHandle, writeMs);
}

// Sets none of the options that Create sets; it only opens the handle.
int32_t zqSocket::CreateHandle() {
  mainHandle = Platform_SocketOpen(type == SOCKET_UDP);
  return mainHandle == kNoSocket ? -1 : 0;
}

// Poll does nothing while this block is empty, so a script socket must have one before it can
// receive. The size also limits how much a single read can return.
void zqSocket::AllocReceiveBuffer(size_t size) { receiveBlock.assign(size, 0); }

int32_t zqSocket::Bind(int32_t port) {
  int32_t r = Platform_SocketBindAny(mainHandle, port);
  if (r < 0) Core_GeneralLog()->Output("Error: Can't bind port\n");
  return r;
}

int32_t zqSocket::BindLoopback(int32_t port) {
  int32_t r = Platform_SocketBindLoopback(mainHandle, port);
  if (r < 0) Core_GeneralLog()->Output("Error: Can't bind port\n");
  return r;
}

int32_t zqSocket::Listen(int32_t backlog) {
  int32_t r = Platform_SocketListen(mainHandle, backlog);
  if (r < 0) Core_GeneralLog()->Output("Error: Can't listen to socket\n");
  return r;
}

// SOCKERR_EWOULDBLOCK only means that nobody is waiting to be accepted, so it is not logged.
// Either way the caller gets kNoSocket.
PlatformSocket zqSocket::Accept(uint32_t* peer) {
  PlatformSocket s = Platform_SocketAccept(mainHandle, peer);
  if (s == kNoSocket && Platform_SocketLastError() != SOCKERR_EWOULDBLOCK) Network_ReportSocketError();
  return s;
}

// ---- sending ------------------------------------------------------------------------------------

int64_t zqSocket::Send(const void* bytes, size_t count) {
  // After a failure every later send is refused until CloseMain resets the flag; otherwise new
  // bytes could follow a gap in the stream.
  if (mainHandle == kNoSocket || sendFailed_) return -1;
  // UDP is sent directly and is not queued here.
  if (type != SOCKET_TCP) return Platform_SocketSend(mainHandle, bytes, count, writeTimeout);
  // Older queued bytes must leave before the new ones, or the peer would receive the stream out of
  // order.
  if (!FlushQueue()) return -1;
  size_t sent = 0;
  // A direct write is tried only when nothing is queued; otherwise all the new bytes line up
  // behind the queue.
  if (QueuedBytes() == 0) {
    const int64_t r = Platform_SocketSendNow(mainHandle, bytes, count);
    if (r < 0) {
      sendFailed_ = true;
      return -1;
    }
    sent = static_cast<size_t>(r);
  }
  if (sent == count) return static_cast<int64_t>(count);
  // With 10 MiB queued and 7 MiB still unsent, the sum of 17 MiB is over the 16 MiB limit and the
  // connection counts as failed. Queuing just a part would cut a frame in the middle. The handle
  // stays open here; the owner closes it after seeing the failure.
  if (QueuedBytes() + (count - sent) > kMaxQueuedSendBytes) {
    Core_GeneralLog()->Output("Connection %s: more than %zu bytes wait for a peer that does not read; closing it\n",
                         ipText, kMaxQueuedSendBytes);
    sendFailed_ = true;
    sendQueue_.clear();
    sendQueueHead_ = 0;
    return -1;
  }
  const auto* p = static_cast<const uint8_t*>(bytes);
  sendQueue_.insert(sendQueue_.end(), p + sent, p + count);
  // Queued bytes count as sent, so callers compare the result with the full length and need not
  // handle a partial send.
  return static_cast<int64_t>(count);
}

bool zqSocket::FlushQueue() {
  if (sendFailed_) return false;
  // A missing handle is not a failure here, so callers do not treat a socket that was never
  // connected as broken.
  if (QueuedBytes() == 0 || mainHandle == kNoSocket) return true;
  // One attempt per call: what the handle does not take stays queued for the next flush.
  const int64_t r = Platform_SocketSendNow(mainHandle, sendQueue_.data() + sendQueueHead_, QueuedBytes());
  if (r < 0) {
    sendFailed_ = true;
    return false;
  }
  sendQueueHead_ += static_cast<size_t>(r);
  if (sendQueueHead_ == sendQueue_.size()) {
    sendQueue_.clear();
    sendQueueHead_ = 0;
  } else if (sendQueueHead_ > sendQueue_.size() / 2) {  // keep the queue from creeping forward for ever
    // Runs only when more than half is already sent. With 600 of 1000 bytes gone, the remaining
    // 400 move to the front; at 400 of 1000 nothing moves. The bytes moved are thus fewer than the
    // bytes already sent, which keeps the copying cheap.
    sendQueue_.erase(sendQueue_.begin(), sendQueue_.begin() + static_cast<std::ptrdiff_t>(sendQueueHead_));
    sendQueueHead_ = 0;
  }
  return true;
}

int32_t zqSocket::SendTo(const char* host, int32_t port, const void* bytes, size_t count) {
  uint32_t address = 0;
  // Resolving comes first, so a bad host name is reported even when the socket has no handle.
  if (!Network_ResolveAddress(host, &address)) return Network_State().lastError;
  if (mainHandle == kNoSocket) return -2;
  return ResultOfSendTo(Platform_SocketSendTo(mainHandle, address, port, bytes, count), count);
}

int32_t zqSocket::SendBroadcast(int32_t port, const void* bytes, size_t count) {
  // The broadcast handle is a separate UDP one, opened at first use and kept until Close, so a TCP
  // socket can broadcast without disturbing its connection.
  if (broadcastHandle == kNoSocket) {
    broadcastHandle = Platform_SocketOpen(true);
    if (broadcastHandle == kNoSocket) return -1;
    Platform_SocketSetBroadcast(broadcastHandle);
  }
  uint32_t address = 0;
  if (!BroadcastAddress(&address)) return -2;
  return ResultOfSendTo(Platform_SocketSendTo(broadcastHandle, address, port, bytes, count), count);
}

int64_t zqSocket::SendPacket(const void* bytes, size_t count) {
  // The header carries the length as 32 bits. This limit keeps the cast below lossless, with room
  // for the header in the total.
  if (count > UINT32_MAX - netproto::kHeaderLength) return -1;
  size_t total = count + netproto::kHeaderLength;
  // The scratch buffer only grows, so it may be longer than this frame; total, not its size, says
  // how much to send.
  if (sendScratch.size() < total) sendScratch.resize(total);
  netproto::WriteHeader(sendScratch.data(), static_cast<uint32_t>(count));
  // An empty packet may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (count > 0) std::memcpy(sendScratch.data() + netproto::kHeaderLength, bytes, count);
  // Header and payload go out in one call. Send copies whatever it queues, so the scratch buffer
  // can be reused at once.
  return Send(sendScratch.data(), total);
}

// Builds the same frame as SendPacket but sends it as one datagram. An oversized count returns -2,
// the same code as a failed send.
int32_t zqSocket::SendPacketTo(const char* host, int32_t port, const void* bytes, size_t count) {
  if (count > UINT32_MAX - netproto::kHeaderLength) return -2;
  size_t total = count + netproto::kHeaderLength;
  if (sendScratch.size() < total) sendScratch.resize(total);
  netproto::WriteHeader(sendScratch.data(), static_cast<uint32_t>(count));
  if (count > 0) std::memcpy(sendScratch.data() + netproto::kHeaderLength, bytes, count);
  return SendTo(host, port, sendScratch.data(), total);
}

// ---- connecting ---------------------------------------------------------------------------------

int32_t zqSocket::Connect(const char* host, int32_t port) {
  NetworkState& net = Network_State();
  uint32_t address = 0;
  // Done before CloseMain, so a name that does not resolve leaves an existing connection
  // untouched.
  if (!Network_ResolveAddress(host, &address)) return net.lastError;
  Network_FormatAddress(address, ipText);
  // A socket that already has a handle (a UDP socket, or one connected before) starts afresh.
  CloseMain();
  // Half a frame left from the old connection would otherwise be joined to the first bytes of the
  // new one.
  splitter.Reset();
  carry.clear();
  mainHandle = Platform_SocketOpen(false);
  if (mainHandle == kNoSocket) {
    net.lastError = -1;
    return net.lastError;
  }
  Platform_SocketSetNoDelay(mainHandle, true);
  net.lastError = Platform_SocketConnect(mainHandle, address, port, kConnectWaitMs);
  if (net.lastError != 0) {
    Platform_SocketClose(mainHandle);
    mainHandle = kNoSocket;
  }
  return net.lastError;
}

// Feeds the reader until its message matches, differs, or the wait ends. Bytes beyond the message
// are left in leftover, so the next wait or the first poll can use them.
bool zqSocket::WaitForMessage(HandshakeReader& reader, std::vector<uint8_t>& leftover) {
  auto take = [&](const uint8_t* bytes, size_t count) {
    size_t used = 0;
    reader.Feed(bytes, count, &used);
    leftover.assign(bytes + used, bytes + count);
  };
  if (!leftover.empty()) {
    std::vector<uint8_t> pending;
    // take overwrites leftover, so the bytes to feed are first moved out of it; otherwise it would
    // overwrite its own source.
    pending.swap(leftover);
    take(pending.data(), pending.size());
  }
  const uint64_t deadline = Platform_SocketRealMilliseconds() + kConnectWaitMs;
  uint8_t block[4096];
  while (reader.State() == HandshakeReader::Result::NeedMore) {
    // Checked on every round because polling the servers below can run event code that destroys or
    // closes this socket.
    if (dead || mainHandle == kNoSocket) return false;
    int64_t r = Platform_SocketReceive(mainHandle, block, sizeof block);
    if (r > 0) {
      take(block, static_cast<size_t>(r));
      continue;
    }
    if (r != kSocketWouldBlock) return false;  // closed or failed
    // The deadline is looked at only when nothing is waiting, so bytes that have already arrived
    // are still read.
    if (Platform_SocketRealMilliseconds() >= deadline) return false;
    // A server of this process may be the one to answer.
    Network_PollServers();
    bool readable = false;
    // Pauses briefly so the loop does not spin. The result is ignored because the next receive
    // shows whether data came.
    if (!dead && mainHandle != kNoSocket) Platform_SocketPollReadable(&mainHandle, &readable, 1, 1);
  }
  return reader.State() == HandshakeReader::Result::Match;
}

int32_t zqSocket::ConnectWithHandshake(const char* host, int32_t port) {
  // A destroyed socket is only marked dead and is deleted after the current pass, so dead can
  // still be read after the waits below.
  NetworkPass pass;
  int32_t r = Connect(host, port);
  if (r != 0) return r;
  // Shared by both waits: bytes that arrive together with the greeting are fed to the confirmation
  // reader first.
  std::vector<uint8_t> leftover;
  HandshakeReader greeting(ExpectedGreeting(), netproto::kGreetingLength, netproto::kGreetingLength);
  bool ok = WaitForMessage(greeting, leftover);
  if (ok) {
    uint8_t reply[netproto::kAnswerLength];
    netproto::AnswerBytes(reply);
    ok = Send(reply, sizeof reply) == static_cast<int64_t>(sizeof reply);
  }
  if (ok) {
    HandshakeReader confirmation(ExpectedConfirmation(), netproto::kConfirmLength, netproto::kConfirmLength);
    ok = WaitForMessage(confirmation, leftover);
  }
  // Event code may have destroyed the socket even though the handshake matched, so dead is tested
  // separately.
  if (!ok || dead) {
    CloseMain();
    return -1;
  }
  // The host's first packet can share the confirmation's read.
  carry = std::move(leftover);
  return 0;
}

// ---- reading ------------------------------------------------------------------------------------

void zqSocket::Poll() {
  if (mainHandle == kNoSocket || receiveBlock.empty() || dead || accepted_) return;
  if (!FlushQueue()) {  // the peer stopped reading or the connection failed
    CloseMain();
    return;
  }
  SlotPacketSink sink(this, slotId, ipText);
  // One packet budget covers the backlog, the carried bytes and the new reads together, so a busy
  // peer cannot hold up the step.
  size_t budget = kMaxPacketsPerPoll;
  // Packets left over from an earlier poll go out before anything new is read, which keeps them in
  // order.
  if (!splitter.Resume(sink, &budget)) return;
  if (!carry.empty()) {
    std::vector<uint8_t> bytes;
    // Emptied before its packets are handed out, since event code may reconnect this socket and so
    // clear or refill carry while the bytes are still being split.
    bytes.swap(carry);
    if (!splitter.Feed(bytes.data(), bytes.size(), sink, &budget)) return;
  }
  // Event code may reconnect this very socket; its new connection waits for the next poll. Once
  // the budget is spent the rest waits in the kernel.
  const PlatformSocket handle = mainHandle;
  // An empty datagram adds 1 to this total, so a long run of them still reaches the limit.
  size_t total = 0;
  // Becomes true only through a read, and the loop reads only while the splitter has no backlog. A
  // close is therefore noticed after the complete packets before it were handed out.
  bool peerLeft = false;
  while (total < kMaxBytesPerPoll && budget > 0 && !splitter.HasBacklog() && !dead && mainHandle == handle) {
    if (type == SOCKET_UDP) {
      uint32_t from = 0;
      int64_t r = Platform_SocketReceiveFrom(mainHandle, receiveBlock.data(), receiveBlock.size(), &from);
      if (r < 0) break;  // nothing more waits, or an error
      // Each datagram is split on its own; an empty one says nothing but more may follow.
      total += r > 0 ? static_cast<size_t>(r) : 1;
      if (r > 0 && !SplitBlock(receiveBlock.data(), static_cast<size_t>(r), sink, &budget)) return;
    } else {
      int64_t r = Platform_SocketReceive(mainHandle, receiveBlock.data(), receiveBlock.size());
      // On a TCP stream a result of 0 means the peer closed its side; would-block only means
      // nothing is waiting now.
      peerLeft = r == 0 || (r < 0 && r != kSocketWouldBlock);
      if (r <= 0) break;  // nothing waits, the peer closed, or an error
      total += static_cast<size_t>(r);
      if (!splitter.Feed(receiveBlock.data(), static_cast<size_t>(r), sink, &budget)) return;
    }
  }
  // Only a socket that holds part of an unfinished frame itself is closed for exceeding the limit.
  // CloseMain then clears mainHandle, so the disconnect branch below does not run.
  if (!dead && mainHandle == handle && splitter.HeldBytes() > 0 && Network_HeldFrameBytes() > kMaxHeldFrameBytes) {
    Core_GeneralLog()->Output("Connection %s: unfinished frames hold more than %zu bytes; closing it\n", ipText,
                         kMaxHeldFrameBytes);
    splitter.Reset();
    CloseMain();
  }
  // The peer closed the connection (or it failed) after everything it sent was handed out: the
  // socket is closed and says so with a disconnect event on its own id, so that a game learns
  // its host has gone. The id stays the script's until it destroys it.
  if (peerLeft && !dead && mainHandle == handle) {
    CloseMain();
    // Raised last, after the handle is closed, because its event code may reconnect or destroy
    // this socket; nothing after it touches a member.
    Network_ConnectEvent(slotId, slotId, false);
  }
}

// ---- closing ------------------------------------------------------------------------------------

int32_t zqSocket::CloseMain() {
  // Unsent bytes are dropped, not flushed. The queue and the failure flag are reset even without a
  // handle, so a later connection starts clean. The splitter and carry are left alone; Connect
  // resets those.
  sendQueue_.clear();
  sendQueueHead_ = 0;
  sendFailed_ = false;
  if (mainHandle == kNoSocket) return -1;
  int32_t r = Platform_SocketClose(mainHandle);
  mainHandle = kNoSocket;
  return r;
}

// Can be called repeatedly, as each handle is cleared once closed. CloseMain alone keeps the
// broadcast handle.
void zqSocket::Close() {
  CloseMain();
  if (broadcastHandle != kNoSocket) {
    Platform_SocketClose(broadcastHandle);
    broadcastHandle = kNoSocket;
  }
}

// ---- delivery -----------------------------------------------------------------------------------

bool SlotPacketSink::Packet(const uint8_t* bytes, size_t count) {
  // A debugger connection raises no script events: bytes that are not a request end it.
  if (owner_->debugger) {
    // Without a server there is nobody to close the link through, so this only tells the splitter
    // to stop.
    if (owner_->server == nullptr) return false;
    Core_GeneralLog()->Output("Debugger: %zu bytes that are no request; the link is closed\n", count);
    owner_->server->CloseConnection(owner_);
    return false;
  }
  Network_DeliverPacket(id_, ip_, bytes, count);
  // Read after the event, whose code may have destroyed the socket.
  return !owner_->dead;
}

bool SlotPacketSink::DebugRequest(const uint8_t* bytes, size_t count) {
  auto hook = Network_State().hooks.debugRequest;
  // Without a hook the request is dropped and the link stays up. The hook may itself have ended
  // the connection, so dead is tested before closing.
  if (hook && !hook(owner_, bytes, count) && owner_->server != nullptr && !owner_->dead) {
    owner_->server->CloseConnection(owner_);  // a malformed request ends the link
  }
  return !owner_->dead;
}

void SlotPacketSink::OversizedHeader(uint64_t announced) {
  // The cast matches %llu on platforms where uint64_t is a different type from unsigned long long.
  Network_LogRefusalFrom(ip_, "Network: packet header announces %llu bytes, delivered as raw data\n",
                         static_cast<unsigned long long>(announced));
}
