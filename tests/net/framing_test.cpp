/*
 * Feeds hand-built byte sequences to the block splitters, the stream splitter and the handshake
 * reader, and checks exactly which packets come out. Small helpers build the input from framed and
 * raw pieces, and a recording sink collects what the splitters deliver. The sink also steers them:
 * its return value can stop a split, and it can reset the splitter from inside a delivery. Block
 * splits handle a complete piece of input at once, while the stream splitter holds an unfinished
 * frame, or a backlog left by a spent budget, between calls.
 */
#include "net/net_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The announced length is separate from the payload so that a header can claim something untrue:
// Frame(five, 6) gives 17 bytes, 12 of header and 5 of payload, under a header that promises 6.
Bytes Frame(const Bytes& payload, uint32_t announced) {
  Bytes out(12);
  netproto::WriteHeader(out.data(), announced);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}
Bytes Frame(const Bytes& payload) { return Frame(payload, static_cast<uint32_t>(payload.size())); }
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Copies the bytes of each callback into its own vectors, so the checks do not depend on the
// splitter's memory after the call. Packet() returns true to go on and false to stop the split.
struct Recorder : PacketSink {
  std::vector<Bytes> packets;
  std::vector<Bytes> requests;
  std::vector<uint64_t> oversized;
  int stopAfter = -1;  // return false after this many packets
  // When set, this splitter is reset from within Packet(), as a handler that reconnects its socket
  // would do.
  StreamSplitter* resetOnFirst = nullptr;
  bool Packet(const uint8_t* b, size_t n) override {
    // Runs on each delivery, so every test that uses this sink also checks that an empty payload
    // is not handed out as a packet.
    EXPECT_GT(n, 0u);
    packets.emplace_back(b, b + n);
    if (resetOnFirst) resetOnFirst->Reset();
    // With the default of -1 the split is never stopped; with 1 the first packet already returns
    // false.
    return stopAfter < 0 || static_cast<int>(packets.size()) < stopAfter;
  }
  bool DebugRequest(const uint8_t* b, size_t n) override {
    requests.emplace_back(b, b + n);
    return true;
  }
  void OversizedHeader(uint64_t announced) override { oversized.push_back(announced); }
};

struct SplitCase {
  const char* name;
  Bytes input;
  std::vector<Bytes> expected;
};

// A block is split only while complete frames follow each other from its start. At the first
// position without a valid, complete frame, the whole rest goes out as one raw packet, headers
// included.
TEST(Framing, BlockSplitFollowsTheHeaders) {
  Bytes five = Text("aaaaa"), seven = Text("bbbbbbb");
  Bytes framed = Frame(Text("xxxx"));
  // Ten bytes cannot hold the 12-byte header, so the leading word alone must not make them a
  // frame.
  Bytes tenWithWord(framed.begin(), framed.begin() + 10);
  // The wrapping case announces 0xFFFFFFF4, and adding the 12 header bytes gives exactly 2^32. A
  // 32-bit sum would become 0 and the frame would seem to fit, so the expected result is the whole
  // input as raw bytes.
  const SplitCase cases[] = {
      {"two frames", Cat({Frame(five), Frame(seven)}), {five, seven}},
      {"ten bytes beginning with the word are raw", tenWithWord, {tenWithWord}},
      {"empty payload gives nothing", Cat({Frame({}), Frame(five)}), {five}},
      {"frame then other bytes", Cat({Frame(five), Text("raw!")}), {five, Text("raw!")}},
      {"raw swallows later headers", Cat({Text("raw"), Frame(five)}), {Cat({Text("raw"), Frame(five)})}},
      {"header announcing more than there is", Cat({Frame(five, 6)}), {Frame(five, 6)}},
      {"length that would wrap 32 bits", Frame(five, 0xFFFFFFF4u), {Frame(five, 0xFFFFFFF4u)}},
  };
  for (const SplitCase& c : cases) {
    Recorder r;
    EXPECT_TRUE(SplitBlock(c.input.data(), c.input.size(), r)) << c.name;
    EXPECT_EQ(r.packets, c.expected) << c.name;
  }
}

// The server split also looks inside a frame's payload: Frame(Frame(a)) is an outer header
// announcing 19 bytes, made of an inner header and the 7 bytes of a, and only those 7 come out.
// Payloads without an inner frame, and datagrams without a header, pass through unchanged.
TEST(Framing, ServerSplitOpensNestedFrames) {
  Bytes a = Text("inner-a"), b = Text("inner-b");
  const SplitCase cases[] = {
      {"nested frame gives the inner payload", Frame(Frame(a)), {a}},
      {"two nested frames", Frame(Cat({Frame(a), Frame(b)})), {a, b}},
      {"plain frame", Frame(a), {a}},
      {"raw datagram", Text("hello"), {Text("hello")}},
  };
  for (const SplitCase& c : cases) {
    Recorder r;
    SplitServerBlock(c.input.data(), c.input.size(), r);
    EXPECT_EQ(r.packets, c.expected) << c.name;
  }
}

TEST(Framing, FrameCutAtAnyByteGivesOneEvent) {
  Bytes payload = Text("the payload of a frame");
  Bytes stream = Cat({Frame(payload), Frame(Text("next"))});
  for (auto mode : {StreamSplitter::Mode::Client, StreamSplitter::Mode::Server}) {
    // The stream is 34 + 16 = 50 bytes, so the cuts run from 1 to 49. They fall inside both
    // headers, inside both payloads, and at 34, exactly between the two frames.
    for (size_t cut = 1; cut < stream.size(); ++cut) {
      StreamSplitter s(mode);
      Recorder r;
      s.Feed(stream.data(), cut, r);
      s.Feed(stream.data() + cut, stream.size() - cut, r);
      ASSERT_EQ(r.packets.size(), 2u) << "cut at " << cut;
      EXPECT_EQ(r.packets[0], payload);
      EXPECT_EQ(r.packets[1], Text("next"));
      // Bytes still held here would be put in front of the next read and shift every later header.
      EXPECT_EQ(s.HeldBytes(), 0u);
    }
  }
}

TEST(Framing, StreamByteByByte) {
  Bytes stream = Cat({Frame(Text("one")), Frame({}), Frame(Text("three"))});
  StreamSplitter s;
  Recorder r;
  // Each call adds a single byte, so even the header has to be gathered over 12 calls. The empty
  // frame in the middle must be consumed without an event and without disturbing the frame after
  // it.
  for (uint8_t b : stream) s.Feed(&b, 1, r);
  EXPECT_EQ(r.packets, (std::vector<Bytes>{Text("one"), Text("three")}));
}

TEST(Framing, OverCapHeaderGoesOutRaw) {
  // One length is so large that adding the header would wrap 32 bits, the other is just one byte
  // past the cap. Holding such a frame would mean waiting for a payload that may never come, so
  // the bytes are delivered raw at once and the announced length is reported to the sink.
  for (uint32_t announced : {0xFFFFFFF4u, static_cast<uint32_t>(netproto::kMaxFramePayload + 1)}) {
    Bytes stream = Frame(Text("abc"), announced);
    StreamSplitter s;
    Recorder r;
    EXPECT_TRUE(s.Feed(stream.data(), stream.size(), r));
    EXPECT_EQ(r.packets, std::vector<Bytes>{stream});
    EXPECT_EQ(r.oversized, std::vector<uint64_t>{announced});
    EXPECT_EQ(s.HeldBytes(), 0u);
  }
}

TEST(Framing, DebuggerWordsOnlyOnDebuggerConnections) {
  Bytes request(44, 0);
  netproto::WriteU32(request.data(), netproto::kDebugWord);
  netproto::WriteU32(request.data() + 4, netproto::kDebugHeaderLength);
  netproto::WriteU32(request.data() + 8, 3);
  // The frame behind the request shows where the splitter resumes: it must be recognised after a
  // consumed request, and stay part of the raw bytes otherwise.
  Bytes stream = Cat({request, Frame(Text("after"))});

  StreamSplitter script(StreamSplitter::Mode::Server, false);
  Recorder r1;
  script.Feed(stream.data(), stream.size(), r1);
  EXPECT_TRUE(r1.requests.empty());
  // Without the debugger flag the request's first word means nothing, so the input counts as raw
  // from its first byte and takes the later frame with it.
  EXPECT_EQ(r1.packets, std::vector<Bytes>{stream});

  StreamSplitter debug(StreamSplitter::Mode::Server, true);
  Recorder r2;
  // The cut at 30 falls inside the 44-byte request, which must therefore be held and completed by
  // the second read.
  debug.Feed(stream.data(), 30, r2);
  debug.Feed(stream.data() + 30, stream.size() - 30, r2);
  EXPECT_EQ(r2.requests, std::vector<Bytes>{request});
  EXPECT_EQ(r2.packets, std::vector<Bytes>{Text("after")});
}

TEST(Framing, SplitStopsWhenTheReceiverGoesAway) {
  Bytes stream = Cat({Frame(Text("a")), Frame(Text("b")), Frame(Text("c"))});
  StreamSplitter s;
  Recorder stopping;
  stopping.stopAfter = 1;
  // Feed passes the sink's refusal on as false, which tells the caller that the receiver is gone;
  // b and c are not delivered.
  EXPECT_FALSE(s.Feed(stream.data(), stream.size(), stopping));
  EXPECT_EQ(stopping.packets.size(), 1u);

  // A reset inside a delivery (the socket reconnected) drops the rest of the old read.
  StreamSplitter t;
  Recorder resetting;
  resetting.resetOnFirst = &t;
  Bytes d = Frame(Text("d"));
  // Three whole frames and 5 bytes of a fourth header. If the reset did not end the running split,
  // b and c would still arrive and those 5 bytes would be held for the new connection.
  Bytes withTail = Cat({stream, Bytes(d.begin(), d.begin() + 5)});
  // A reset is not a refusal: the receiver still exists, so Feed returns true.
  EXPECT_TRUE(t.Feed(withTail.data(), withTail.size(), resetting));
  EXPECT_EQ(resetting.packets.size(), 1u);
  EXPECT_EQ(t.HeldBytes(), 0u);
}

// A spent budget keeps the rest as a backlog that later polls split in order, in both modes,
// also when it stops inside a server frame whose payload holds further frames; an unfinished
// frame after the backlog is held as before and completed by the next read.
TEST(Framing, BudgetLeavesABacklogThatResumesInOrder) {
  Bytes inner;
  // Five frames with the one-byte payloads v to z, later wrapped together as the payload of one
  // server frame.
  for (int i = 0; i < 5; ++i) inner = Cat({inner, Frame(Bytes{uint8_t('v' + i)})});
  Bytes stream;
  for (int i = 0; i < 7; ++i) stream = Cat({stream, Frame(Bytes{uint8_t('a' + i)})});
  const Bytes tail = Frame(Text("tail"));
  struct Case {
    const char* name;
    StreamSplitter::Mode mode;
    Bytes input;
    std::vector<Bytes> expected;
  };
  std::vector<Bytes> seven, sevenAndNested;
  for (int i = 0; i < 7; ++i) seven.push_back(Bytes{uint8_t('a' + i)});
  sevenAndNested = seven;
  for (int i = 0; i < 5; ++i) sevenAndNested.push_back(Bytes{uint8_t('v' + i)});
  sevenAndNested.push_back(Text("raw"));
  seven.push_back(Text("tail"));
  const Case cases[] = {
      {"client", StreamSplitter::Mode::Client, Cat({stream, tail}), seven},
      {"server, nested frames and raw bytes", StreamSplitter::Mode::Server, Cat({stream, Frame(Cat({inner, Text("raw")}))}),
       sevenAndNested},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamSplitter s(c.mode);
    Recorder r;
    // In the client case the input is 91 + 16 = 107 bytes, so the first read ends at 104 with 13
    // bytes of the last frame. The missing 3 bytes come only after the backlog is used up.
    const size_t cut = c.input.size() - 3;  // the last frame comes in two reads
    size_t budget = 3;
    EXPECT_TRUE(s.Feed(c.input.data(), cut, r, &budget));
    EXPECT_EQ(budget, 0u);
    EXPECT_EQ(r.packets.size(), 3u);
    EXPECT_TRUE(s.HasBacklog());
    for (int poll = 0; poll < 10 && s.HasBacklog(); ++poll) {
      budget = 2;
      EXPECT_TRUE(s.Resume(r, &budget));
      // The budget is a ceiling for each call: 3 packets from Feed, then at most 5 after the first
      // poll and 7 after the second.
      EXPECT_LE(r.packets.size(), 3u + 2u * (poll + 1));
    }
    EXPECT_FALSE(s.HasBacklog());
    EXPECT_GT(s.HeldBytes(), 0u) << "the unfinished frame";
    // Without a budget pointer the number of packets is not limited, so everything left comes out
    // in this call.
    EXPECT_TRUE(s.Feed(c.input.data() + cut, 3, r));
    EXPECT_EQ(r.packets, c.expected);
    EXPECT_EQ(s.HeldBytes(), 0u);
  }
}

// A datagram is not kept: past the budget its rest is dropped.
TEST(Framing, BudgetCutsADatagram) {
  Bytes datagram = Cat({Frame(Text("a")), Frame(Text("b")), Frame(Text("c"))});
  Recorder r;
  size_t budget = 2;
  EXPECT_TRUE(SplitServerBlock(datagram.data(), datagram.size(), r, &budget));
  EXPECT_EQ(r.packets, (std::vector<Bytes>{Text("a"), Text("b")}));
}

TEST(Framing, HandshakeReaderCollectsPieces) {
  const uint8_t* greeting = reinterpret_cast<const uint8_t*>(netproto::kGreeting);
  HandshakeReader r(greeting, netproto::kGreetingLength, netproto::kGreetingLength);
  size_t used = 0;
  // Stops one byte short of the greeting, so every call in the loop must ask for more while
  // reporting its byte as taken.
  for (size_t i = 0; i + 1 < netproto::kGreetingLength; ++i) {
    EXPECT_EQ(r.Feed(greeting + i, 1, &used), HandshakeReader::Result::NeedMore);
    EXPECT_EQ(used, 1u);
  }
  // The last byte and what follows: only the message's own byte is taken.
  uint8_t tail[3] = {0, 'x', 'y'};
  // The greeting's last byte is the 0 at the front of this tail. The count of 1 tells the caller
  // that x and y belong to whatever follows the message.
  EXPECT_EQ(r.Feed(tail, 3, &used), HandshakeReader::Result::Match);
  EXPECT_EQ(used, 1u);

  // A refusal fails at its first differing byte, without waiting for 18 bytes.
  HandshakeReader refused(greeting, netproto::kGreetingLength, netproto::kGreetingLength);
  EXPECT_EQ(refused.Feed(reinterpret_cast<const uint8_t*>(netproto::kRefusal), netproto::kRefusalLength, &used),
            HandshakeReader::Result::Mismatch);

  // The answer's fourth word is not compared.
  uint8_t answer[netproto::kAnswerLength];
  netproto::AnswerBytes(answer);
  uint8_t expected[netproto::kAnswerLength];
  netproto::AnswerBytes(expected);
  // Byte 13 lies in the fourth word, bytes 12 to 15. It is past the compared length given to the
  // reader, so the altered answer still matches.
  answer[13] = 0x55;
  HandshakeReader a(expected, netproto::kAnswerLength, netproto::kAnswerCheckedLength);
  EXPECT_EQ(a.Feed(answer, sizeof answer, &used), HandshakeReader::Result::Match);
}

}  // namespace
