// The packet splitters fed arbitrary bytes in reads of arbitrary sizes, with and without a packet
// budget per poll: they never read past what they were given, never hand out an empty packet or
// more than the budget, and a stream made only of frames comes out as exactly its payloads
// wherever the reads and the budgets cut it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/net_framing.h"

namespace {

struct Collect : PacketSink {
  std::vector<std::vector<uint8_t>> packets;
  size_t bytes = 0;
  bool Packet(const uint8_t* b, size_t n) override {
    if (n == 0) __builtin_trap();
    packets.emplace_back(b, b + n);
    bytes += n;
    return true;
  }
  bool DebugRequest(const uint8_t* b, size_t n) override {
    bytes += n;
    return true;
  }
};

// Feeds `stream` in reads whose sizes come from `cuts` (cycled), as the polls do: with a budget
// (0: none) each poll first resumes a backlog and reads nothing while one remains.
void FeedInPieces(StreamSplitter& s, const std::vector<uint8_t>& stream, const uint8_t* cuts, size_t cutCount,
                  size_t budgetPerPoll, Collect& sink) {
  size_t pos = 0, c = 0;
  for (;;) {
    size_t budget = budgetPerPoll;
    size_t* b = budgetPerPoll ? &budget : nullptr;
    const size_t before = sink.packets.size();
    s.Resume(sink, b);
    if (!s.HasBacklog() && pos < stream.size()) {
      size_t n = cutCount ? 1 + cuts[c++ % cutCount] % 64 : stream.size();
      if (n > stream.size() - pos) n = stream.size() - pos;
      s.Feed(stream.data() + pos, n, sink, b);
      pos += n;
    }
    if (budgetPerPoll && sink.packets.size() - before > budgetPerPoll) __builtin_trap();
    if (pos == stream.size() && !s.HasBacklog()) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t control = data[0];
  const size_t cutCount = data[1] % 16;
  if (size < 2 + cutCount) return 0;
  const uint8_t* cuts = data + 2;
  std::vector<uint8_t> body(data + 2 + cutCount, data + size);

  // Arbitrary bytes through every splitter.
  {
    Collect a, b, c;
    SplitBlock(body.data(), body.size(), a);
    SplitServerBlock(body.data(), body.size(), b);
    auto mode = (control & 1) ? StreamSplitter::Mode::Server : StreamSplitter::Mode::Client;
    StreamSplitter s(mode, (control & 2) != 0);
    FeedInPieces(s, body, cuts, cutCount, control >> 4, c);
    if (a.bytes > body.size() || b.bytes > body.size() || c.bytes + s.HeldBytes() > body.size()) __builtin_trap();
  }

  // The body as payloads (each led by its length byte) framed into one stream.
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<uint8_t> stream;
  for (size_t i = 0; i < body.size();) {
    size_t n = body[i++];
    if (n > body.size() - i) n = body.size() - i;
    std::vector<uint8_t> payload(body.begin() + i, body.begin() + i + n);
    i += n;
    uint8_t header[12];
    netproto::WriteHeader(header, static_cast<uint32_t>(payload.size()));
    stream.insert(stream.end(), header, header + 12);
    stream.insert(stream.end(), payload.begin(), payload.end());
    if (!payload.empty()) payloads.push_back(payload);
  }
  // A server splits each payload again, as a block of its own.
  std::vector<std::vector<uint8_t>> resplit;
  for (const std::vector<uint8_t>& p : payloads) {
    Collect one;
    SplitBlock(p.data(), p.size(), one);
    resplit.insert(resplit.end(), one.packets.begin(), one.packets.end());
  }
  for (auto mode : {StreamSplitter::Mode::Client, StreamSplitter::Mode::Server}) {
    StreamSplitter s(mode);
    Collect got;
    FeedInPieces(s, stream, cuts, cutCount, control >> 4, got);
    if (got.packets != (mode == StreamSplitter::Mode::Client ? payloads : resplit) || s.HeldBytes() != 0)
      __builtin_trap();
  }
  return 0;
}
