// Peers of the runner's TCP protocol written by hand, for process tests against traitor-house on
// loopback: a player (the handshake, then framed packets) and a host (it accepts one client).
// They speak the bytes of net/net_framing.h, so a test that uses them links the net area.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/net_framing.h"
#include "platform/platform_socket.h"

namespace qvtest {

using Bytes = std::vector<uint8_t>;

// Reads n bytes, waiting at most `seconds` for them.
inline bool ReceiveExactly(PlatformSocket s, uint8_t* out, size_t n, double seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (size_t got = 0; got < n;) {
    if (std::chrono::steady_clock::now() > end) return false;
    bool readable = false;
    Platform_SocketPollReadable(&s, &readable, 1, 100);
    const int64_t r = Platform_SocketReceive(s, out + got, n - got);
    if (r == kSocketWouldBlock) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// A payload behind the runner's packet header.
inline Bytes Framed(const Bytes& payload) {
  Bytes frame(netproto::kHeaderLength);
  netproto::WriteHeader(frame.data(), static_cast<uint32_t>(payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

inline bool SendAll(PlatformSocket s, const Bytes& bytes) {
  return Platform_SocketSend(s, bytes.data(), bytes.size(), 5000) == static_cast<int64_t>(bytes.size());
}

// Collects what arrives on a socket and cuts it into the payloads of whole frames.
class FrameCollector {
 public:
  // Everything waiting now; the payloads of the frames completed by it.
  std::vector<Bytes> Take(PlatformSocket s) {
    uint8_t block[65536];
    for (;;) {
      const int64_t r = Platform_SocketReceive(s, block, sizeof block);
      if (r <= 0) break;
      held_.insert(held_.end(), block, block + r);
    }
    std::vector<Bytes> out;
    size_t at = 0;
    while (held_.size() - at >= netproto::kHeaderLength) {
      uint32_t length = 0;
      std::memcpy(&length, held_.data() + at + 8, 4);
      if (held_.size() - at - netproto::kHeaderLength < length) break;
      const auto* payload = held_.data() + at + netproto::kHeaderLength;
      out.emplace_back(payload, payload + length);
      at += netproto::kHeaderLength + length;
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
  }

 private:
  Bytes held_;
};

// A player of the LAN protocol written by hand: the runner's handshake, then framed packets.
class RawPeer {
 public:
  RawPeer() = default;
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;
  ~RawPeer() { Close(); }

  // The TCP connection and the greeting read whole (false for a refusal or anything else).
  bool Open(int port) {
    uint32_t loopback = 0;
    Platform_ParseDottedIPv4("127.0.0.1", &loopback);
    s_ = Platform_SocketOpen(false);
    if (Platform_SocketConnect(s_, loopback, port, 5000) != 0) return false;
    uint8_t greeting[netproto::kGreetingLength];
    return ReceiveExactly(s_, greeting, sizeof greeting) && std::memcmp(greeting, netproto::kGreeting, sizeof greeting) == 0;
  }
  // The answer; true when the next 12 bytes are the confirmation.
  bool Answer() {
    uint8_t answer[netproto::kAnswerLength];
    netproto::AnswerBytes(answer);
    uint8_t confirm[netproto::kConfirmLength], expected[netproto::kConfirmLength];
    netproto::ConfirmBytes(expected);
    return SendRaw(answer, sizeof answer) && ReceiveExactly(s_, confirm, sizeof confirm) &&
           std::memcmp(confirm, expected, sizeof confirm) == 0;
  }
  bool Connect(int port) { return Open(port) && Answer(); }
  bool Send(const Bytes& payload) { return SendAll(s_, Framed(payload)); }
  bool SendRaw(const void* bytes, size_t n) { return Platform_SocketSend(s_, bytes, n, 5000) == static_cast<int64_t>(n); }
  std::vector<Bytes> Received() { return frames_.Take(s_); }
  void Close() {
    if (s_ != kNoSocket) Platform_SocketClose(s_);
    s_ = kNoSocket;
  }

 private:
  PlatformSocket s_ = kNoSocket;
  FrameCollector frames_;
};

// A host of the LAN protocol written by hand: it accepts one client and feeds it packets.
class FakeHost {
 public:
  FakeHost() = default;
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;
  ~FakeHost() {
    if (client_ != kNoSocket) Platform_SocketClose(client_);
    if (server_ != kNoSocket) Platform_SocketClose(server_);
  }
  bool Listen(int port) {
    server_ = Platform_SocketOpen(false);
    Platform_SocketSetReuseAddress(server_);
    return Platform_SocketBindLoopback(server_, port) == 0 && Platform_SocketListen(server_, 4) == 0;
  }
  // Accepts the client and completes the handshake.
  bool Accept(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    uint32_t from = 0;
    Platform_SocketSetNonBlocking(server_, true);
    while ((client_ = Platform_SocketAccept(server_, &from)) == kNoSocket) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (Platform_SocketSend(client_, netproto::kGreeting, netproto::kGreetingLength, 5000) !=
        static_cast<int64_t>(netproto::kGreetingLength))
      return false;
    uint8_t answer[netproto::kAnswerLength];
    if (!ReceiveExactly(client_, answer, sizeof answer)) return false;
    uint8_t confirm[netproto::kConfirmLength];
    netproto::ConfirmBytes(confirm);
    return Platform_SocketSend(client_, confirm, sizeof confirm, 5000) == static_cast<int64_t>(sizeof confirm);
  }
  bool Send(const Bytes& payload) { return SendAll(client_, Framed(payload)); }
  // Several frames in one send, so the client reads them together.
  bool SendTogether(const std::vector<Bytes>& payloads) {
    Bytes all;
    for (const Bytes& p : payloads) {
      const Bytes f = Framed(p);
      all.insert(all.end(), f.begin(), f.end());
    }
    return SendAll(client_, all);
  }

 private:
  PlatformSocket server_ = kNoSocket;
  PlatformSocket client_ = kNoSocket;
};

}  // namespace qvtest
