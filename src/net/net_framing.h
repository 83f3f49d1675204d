// What script sockets put on the wire and how received bytes become packets: the 12-byte packet
// header, the handshake messages, and the splitters. Pure byte handling, no sockets; see
// docs/networking.md for the protocol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace netproto {

constexpr uint32_t kPacketWord = 0xDEADC0DEu;
constexpr uint32_t kHeaderLength = 12;
constexpr uint32_t kDebugWord = 0xBE11C0DEu;
constexpr uint32_t kDebugHeaderLength = 44;

// The handshake: greeting (server to client), answer (client to server), confirmation (server
// to client); and the refusal a full server sends instead of the greeting.
constexpr size_t kGreetingLength = 18;
constexpr char kGreeting[kGreetingLength] = "QUORVEX-NET-HELLO";  // 17 characters and the NUL
constexpr size_t kRefusalLength = 6;
constexpr char kRefusal[kRefusalLength] = {'Q', 'V', 'F', 'U', 'L', 'L'};
constexpr uint32_t kAnswerWord1 = 0x5156414Eu;   // "NAVQ" as little-endian bytes
constexpr uint32_t kAnswerWord2 = 0x0001C0DEu;
constexpr uint32_t kAnswerFourthWord = 0;         // not examined by the server
constexpr size_t kAnswerLength = 16;
constexpr size_t kAnswerCheckedLength = 12;      // the fourth word is not compared
constexpr uint32_t kConfirmWord1 = 0x51564F4Bu;  // "KOVQ"
constexpr uint32_t kConfirmWord2 = 0x0002C0DEu;
constexpr size_t kConfirmLength = 12;

// The largest payload a header may announce on a stream; a larger one is not a frame of ours,
// and its bytes are delivered as raw data.
constexpr uint64_t kMaxFramePayload = 16u * 1024u * 1024u;

uint32_t ReadU32(const uint8_t* p);
void WriteU32(uint8_t* p, uint32_t value);
// The 12 header bytes for a payload of n bytes.
void WriteHeader(uint8_t* out, uint32_t payloadLength);
void AnswerBytes(uint8_t out[kAnswerLength]);
void ConfirmBytes(uint8_t out[kConfirmLength]);

}  // namespace netproto

// Receives what a split finds. Each call returns false when the receiver went away (its socket
// was destroyed by the event code); the split then stops at once.
class PacketSink {
 public:
  virtual ~PacketSink() = default;
  // One packet for scripts (never empty).
  virtual bool Packet(const uint8_t* bytes, size_t count) = 0;
  // A whole remote-debugger request (only on debugger connections).
  virtual bool DebugRequest(const uint8_t* bytes, size_t count) { return true; }
  // A header announced more than kMaxFramePayload; its bytes follow as raw data.
  virtual void OversizedHeader(uint64_t announced) {}
};

// How many packets one socket or connection hands out in one poll at most (each data event and
// each debugger request spends one). What is left stays where it is: read but unsplit bytes wait
// in the splitter, unread bytes in the kernel, whose full buffer then holds the sender back, so a
// peer that floods slows only itself.
constexpr size_t kMaxPacketsPerPoll = 32;

// The split of one block that is never joined with others (a datagram, a frame's payload): while
// bytes are left, a header whose payload lies wholly inside the block gives that payload (an
// empty one gives nothing), anything else gives all bytes left as one packet. Returns false when
// the sink stopped it. With a budget, each packet spends one, and once it is spent the rest of
// the block is dropped (a datagram is not kept for later).
bool SplitBlock(const uint8_t* bytes, size_t count, PacketSink& sink, size_t* budget = nullptr);
// A server's split of one datagram: framed payloads are split again by SplitBlock.
bool SplitServerBlock(const uint8_t* bytes, size_t count, PacketSink& sink, size_t* budget = nullptr);

// The split of one TCP connection's byte stream. A frame cut across reads is reassembled: bytes
// that begin like a header are held until the frame is whole. Bytes that do not begin with a
// header are raw data and take the rest of the read with them.
class StreamSplitter {
 public:
  enum class Mode {
    Client,  // a frame's payload is one packet
    Server,  // a frame's payload is split again (SplitBlock)
  };
  explicit StreamSplitter(Mode mode = Mode::Client, bool debugger = false)
      : mode_(mode), debugger_(debugger) {}

  void SetMode(Mode mode, bool debugger) {
    mode_ = mode;
    debugger_ = debugger;
  }
  // Takes one read's bytes. Returns false when the sink stopped it (held bytes are then dropped).
  // With a budget, each packet handed out spends one; once it is spent the bytes not yet split
  // are kept as a backlog (HasBacklog) for Resume.
  bool Feed(const uint8_t* bytes, size_t count, PacketSink& sink, size_t* budget = nullptr);
  // Splits the backlog a spent budget left, within the new budget. Read nothing more from the
  // connection while a backlog remains: it is what holds a flooding peer back.
  bool Resume(PacketSink& sink, size_t* budget);
  bool HasBacklog() const { return backlog_; }
  // Forgets held bytes (a new connection on the same socket). Safe inside a sink call: the feed
  // in progress then stops keeping its leftovers.
  void Reset();
  // Bytes held: an unfinished frame, or a backlog.
  size_t HeldBytes() const { return held_.size() - heldAt_; }

 private:
  // The length of the frame or request that held_ begins, once its header tells; else 0.
  uint64_t HeldUnitLength() const;
  // Works through `count` bytes; the unfinished tail, if any, is kept in held_. `source`, when
  // given, is the block the bytes lie in, which may then become held_.
  bool Process(const uint8_t* bytes, size_t count, PacketSink& sink, size_t* budget, std::vector<uint8_t>* source);

  Mode mode_;
  bool debugger_;
  std::vector<uint8_t> held_;  // the bytes kept are held_[heldAt_..]
  size_t heldAt_ = 0;
  // held_ holds split-ready bytes (a spent budget), not an unfinished frame.
  bool backlog_ = false;
  // Bytes at the start of held_ that are the rest of a frame's payload being split again (a
  // server's frame stopped half-way by the budget).
  size_t payloadLeft_ = 0;
  uint64_t generation_ = 0;
};

// Collects one fixed-length handshake message from a byte stream that may bring it in pieces,
// comparing as it goes so that a wrong message fails at its first wrong byte.
class HandshakeReader {
 public:
  enum class Result { NeedMore, Match, Mismatch };
  // `expected` must outlive the reader; the first `checked` bytes are compared.
  HandshakeReader(const uint8_t* expected, size_t length, size_t checked)
      : expected_(expected), length_(length), checked_(checked) {}
  // Takes bytes up to the end of the message; *consumed says how many of `count` it took.
  Result Feed(const uint8_t* bytes, size_t count, size_t* consumed);
  Result State() const { return state_; }
  size_t Collected() const { return collected_; }
  void Reset() {
    collected_ = 0;
    state_ = Result::NeedMore;
  }

 private:
  const uint8_t* expected_;
  size_t length_;
  size_t checked_;
  size_t collected_ = 0;
  Result state_ = Result::NeedMore;
};
