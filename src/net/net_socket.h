// One network endpoint of the script networking layer: a script socket (TCP or UDP), a server's
// own listening or receiving socket, or a connection a server accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/buffer.h"
#include "net/net_framing.h"
#include "platform/platform_socket.h"

class zqServer;

enum SocketType : int32_t { SOCKET_TCP = 0, SOCKET_UDP = 1, SOCKET_BLUETOOTH = 2 };

// Server-side handshake states of a connection.
enum SocketState : int32_t {
  SOCKET_NEW = 0,
  SOCKET_GREETED = 1,    // accepted, greeting sent, awaiting the answer
  SOCKET_CONNECTED = 2,  // handshake done
  SOCKET_CLOSED = 3,
};

// Bytes one socket or connection reads in one poll at most; the rest waits for the next.
constexpr size_t kMaxBytesPerPoll = 4u * 1024u * 1024u;
// How long a connect and each handshake wait may take.
constexpr int32_t kConnectWaitMs = 5000;
// Bytes a TCP socket keeps for a peer that is slow to read. A peer that leaves more unread is
// not reading at all: its connection is closed rather than grow without end or stall the frame.
constexpr size_t kMaxQueuedSendBytes = 16u * 1024u * 1024u;

class zqSocket {
 public:
  explicit zqSocket(int32_t type);
  ~zqSocket();
  zqSocket(const zqSocket&) = delete;
  zqSocket& operator=(const zqSocket&) = delete;

  // A connection built around an accepted handle.
  void InitAccepted(PlatformSocket handle, int32_t type);
  int32_t PlatformInit() { return 0; }

  // A server's own handle with its options (TCP_NODELAY, linger off, non-blocking, address
  // reuse, the stored timeouts). 0 or the failing call's result.
  int32_t Create();
  int32_t ApplyTimeouts(int32_t readMs, int32_t writeMs);
  // A bare handle of the socket's type (UDP script sockets).
  int32_t CreateHandle();
  void AllocReceiveBuffer(size_t size);
  int32_t Bind(int32_t port);
  // 127.0.0.1 only (the remote debugger's server).
  int32_t BindLoopback(int32_t port);
  int32_t Listen(int32_t backlog);
  PlatformSocket Accept(uint32_t* peer);

  // Sends on the main handle: the count sent, or -1. A TCP send never waits: what the handle
  // cannot take now is queued and goes out first at the next chance (FlushQueue).
  int64_t Send(const void* bytes, size_t count);
  // Sends queued bytes as far as the handle takes them; false once the connection failed or its
  // queue overflowed (the owner then closes it).
  bool FlushQueue();
  size_t QueuedBytes() const { return sendQueue_.size() - sendQueueHead_; }
  bool SendFailed() const { return sendFailed_; }
  // One datagram: 0, -2 failed, -3 short, or the resolve error.
  int32_t SendTo(const char* host, int32_t port, const void* bytes, size_t count);
  // To the broadcast address: 0, -1 no broadcast handle, -2 failed, -3 short.
  int32_t SendBroadcast(int32_t port, const void* bytes, size_t count);
  // Framed: the bytes sent including the header, or -1.
  int64_t SendPacket(const void* bytes, size_t count);
  int32_t SendPacketTo(const char* host, int32_t port, const void* bytes, size_t count);

  // A TCP connection (an existing handle is closed first): 0, -1, or the resolve error.
  int32_t Connect(const char* host, int32_t port);
  // Connect, then the client side of the handshake: 0, -1 failed, or Connect's error.
  int32_t ConnectWithHandshake(const char* host, int32_t port);

  // The step's read of a script socket: what waits (up to kMaxBytesPerPoll and
  // kMaxPacketsPerPoll packets), split into packets that raise data events.
  void Poll();

  int32_t CloseMain();
  void Close();

  bool IsConnection() const { return accepted_; }

  PlatformSocket mainHandle = kNoSocket;
  PlatformSocket broadcastHandle = kNoSocket;
  int32_t type;
  int32_t state = SOCKET_NEW;
  bool debugger = false;
  std::unique_ptr<IBuffer> packetBuffer;  // connections: where replies are built
  std::vector<uint8_t> receiveBlock;      // script sockets only
  std::vector<uint8_t> sendScratch;
  int32_t slotId = -1;
  char ipText[16] = {};
  int32_t readTimeout = 120;
  int32_t writeTimeout = 120;

  // Connections: the server watching it (null once it stopped), when it was accepted (engine
  // clock, microseconds) and the handshake answer collected so far.
  zqServer* server = nullptr;
  uint64_t acceptedAt = 0;
  HandshakeReader answer;
  StreamSplitter splitter;
  // Bytes that came with the handshake's confirmation; split at the next poll.
  std::vector<uint8_t> carry;
  // Destroyed: closed, waiting for deletion after the current pass.
  bool dead = false;
  // Its bytes are being handed out: event code that polls its server again (a connect) must
  // not read it in the middle, or its packets would come out of order.
  bool reading = false;

 private:
  // Collects one handshake message, polling this process's servers while nothing comes.
  bool WaitForMessage(HandshakeReader& reader, std::vector<uint8_t>& leftover);

  bool accepted_ = false;
  // What the peer has not taken yet, from sendQueueHead_ on.
  std::vector<uint8_t> sendQueue_;
  size_t sendQueueHead_ = 0;
  bool sendFailed_ = false;
};

// Delivers split packets as data events of one slot.
class SlotPacketSink : public PacketSink {
 public:
  // ip: read at each event (it may change, a UDP server's last sender).
  SlotPacketSink(zqSocket* owner, int32_t id, const char* ip) : owner_(owner), id_(id), ip_(ip) {}
  bool Packet(const uint8_t* bytes, size_t count) override;
  bool DebugRequest(const uint8_t* bytes, size_t count) override;
  void OversizedHeader(uint64_t announced) override;

 private:
  zqSocket* owner_;
  int32_t id_;
  const char* ip_;
};

// "localhost" exactly is 127.0.0.1; dotted text is used as it is; anything else goes to the
// resolver. False when it cannot be resolved (the resolver's error is the last network error).
bool Network_ResolveAddress(const char* host, uint32_t* address);
// "%d.%d.%d.%d" into out (16 bytes).
void Network_FormatAddress(uint32_t address, char out[16]);
// Logs the text of the last socket error ("Error (WSAEINTR): interrupted system call\r\n");
// errors outside the table log nothing.
void Network_ReportSocketError();
// The Windows name and description of a socket error; false when it is not in the table.
bool Network_SocketErrorText(int32_t code, const char** name, const char** description);
