#include "net/net_framing.h"

#include <algorithm>
#include <cstddef>

namespace netproto {

uint32_t ReadU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void WriteU32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

void WriteHeader(uint8_t* out, uint32_t payloadLength) {
  WriteU32(out, kPacketWord);
  WriteU32(out + 4, kHeaderLength);
  WriteU32(out + 8, payloadLength);
}

void AnswerBytes(uint8_t out[kAnswerLength]) {
  WriteU32(out, kAnswerWord1);
  WriteU32(out + 4, kAnswerWord2);
  WriteU32(out + 8, static_cast<uint32_t>(kAnswerLength));
  WriteU32(out + 12, kAnswerFourthWord);
}

void ConfirmBytes(uint8_t out[kConfirmLength]) {
  WriteU32(out, kConfirmWord1);
  WriteU32(out + 4, kConfirmWord2);
  WriteU32(out + 8, static_cast<uint32_t>(kConfirmLength));
}

}  // namespace netproto

namespace {

using namespace netproto;

// The two leading words of a header, as bytes.
struct Lead {
  uint8_t bytes[8];
};

constexpr Lead MakeLead(uint32_t word, uint32_t length) {
  return Lead{{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
               static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24),
               static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
               static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)}};
}

constexpr Lead kPacketLead = MakeLead(kPacketWord, kHeaderLength);
constexpr Lead kDebugLead = MakeLead(kDebugWord, kDebugHeaderLength);

// True when the bytes agree with the lead as far as they go (all 8 when there are that many).
bool BeginsLike(const uint8_t* p, size_t count, const Lead& lead) {
  size_t n = std::min<size_t>(count, sizeof lead.bytes);
  return std::equal(p, p + n, lead.bytes);
}

bool HasFullHeader(const uint8_t* p, size_t count) {
  return count >= kHeaderLength && BeginsLike(p, count, kPacketLead);
}

// A debugger request's whole length: 44 bytes, or the fourth word for the requests that carry
// data (7, 9 and 11). Needs 16 bytes.
uint64_t DebugRequestLength(const uint8_t* p) {
  uint32_t command = ReadU32(p + 8);
  if (command == 7 || command == 9 || command == 11) return ReadU32(p + 12);
  return kDebugHeaderLength;
}

bool Spent(const size_t* budget) { return budget != nullptr && *budget == 0; }

// Hands one packet to the sink, spending one of the budget.
bool Deliver(PacketSink& sink, const uint8_t* bytes, size_t count, size_t* budget) {
  if (budget != nullptr) --*budget;
  return sink.Packet(bytes, count);
}

// One step of a block split at p (rest bytes, rest > 0): a header whose payload lies inside the
// block gives that payload (nothing when empty), anything else all the rest. Returns the bytes
// the step took, or 0 when the sink stopped.
size_t BlockStep(const uint8_t* p, size_t rest, PacketSink& sink, size_t* budget) {
  if (HasFullHeader(p, rest)) {
    const uint64_t n = ReadU32(p + 8);
    if (n <= rest - kHeaderLength) {
      if (n > 0 && !Deliver(sink, p + kHeaderLength, static_cast<size_t>(n), budget)) return 0;
      return kHeaderLength + static_cast<size_t>(n);
    }
  }
  return Deliver(sink, p, rest, budget) ? rest : 0;
}

// Walks the framed packets of a block, handing each one's payload to body; the first bytes that
// do not start a whole frame go to the sink as one raw packet, with all that follows them.
template <typename Body>
bool SplitFrames(const uint8_t* bytes, size_t count, PacketSink& sink, size_t* budget, Body body) {
  size_t pos = 0;
  while (pos < count && !Spent(budget)) {
    const uint8_t* p = bytes + pos;
    size_t rest = count - pos;
    if (HasFullHeader(p, rest)) {
      uint64_t n = ReadU32(p + 8);
      if (n <= rest - kHeaderLength) {
        if (!body(p + kHeaderLength, static_cast<size_t>(n))) return false;
        pos += kHeaderLength + static_cast<size_t>(n);
        continue;
      }
    }
    return Deliver(sink, p, rest, budget);
  }
  return true;
}

}  // namespace

bool SplitBlock(const uint8_t* bytes, size_t count, PacketSink& sink, size_t* budget) {
  return SplitFrames(bytes, count, sink, budget, [&](const uint8_t* payload, size_t n) {
    return n == 0 || Deliver(sink, payload, n, budget);
  });
}

bool SplitServerBlock(const uint8_t* bytes, size_t count, PacketSink& sink, size_t* budget) {
  return SplitFrames(bytes, count, sink, budget,
                     [&](const uint8_t* payload, size_t n) { return SplitBlock(payload, n, sink, budget); });
}

uint64_t StreamSplitter::HeldUnitLength() const {
  const uint8_t* p = held_.data() + heldAt_;
  const size_t n = HeldBytes();
  if (debugger_ && n >= 16 && BeginsLike(p, n, kDebugLead)) {
    const uint64_t length = DebugRequestLength(p);
    return length >= 16 && length <= kMaxFramePayload ? length : 0;
  }
  if (n >= kHeaderLength && BeginsLike(p, n, kPacketLead)) {
    const uint64_t payload = ReadU32(p + 8);
    return payload <= kMaxFramePayload ? kHeaderLength + payload : 0;
  }
  return 0;
}

bool StreamSplitter::Feed(const uint8_t* bytes, size_t count, PacketSink& sink, size_t* budget) {
  if (HeldBytes() == 0) return Process(bytes, count, sink, budget, nullptr);
  if (heldAt_ > 0) {
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(heldAt_));
    heldAt_ = 0;
  }
  // A large frame comes in many reads: they are only collected until it is whole.
  if (!backlog_ && HeldUnitLength() > held_.size() + count) {
    held_.insert(held_.end(), bytes, bytes + count);
    return true;
  }
  std::vector<uint8_t> work;
  work.swap(held_);
  work.insert(work.end(), bytes, bytes + count);
  return Process(work.data(), work.size(), sink, budget, &work);
}

bool StreamSplitter::Resume(PacketSink& sink, size_t* budget) {
  if (!backlog_) return true;
  std::vector<uint8_t> work;
  work.swap(held_);
  const size_t at = heldAt_;
  heldAt_ = 0;
  return Process(work.data() + at, work.size() - at, sink, budget, &work);
}

void StreamSplitter::Reset() {
  held_.clear();
  heldAt_ = 0;
  backlog_ = false;
  payloadLeft_ = 0;
  ++generation_;
}

bool StreamSplitter::Process(const uint8_t* bytes, size_t count, PacketSink& sink, size_t* budget,
                             std::vector<uint8_t>* source) {
  const uint64_t generation = generation_;
  // The bytes from p on are kept for later: taken over with the block they lie in when that is
  // ours (no copy, however often a budget stops), else copied.
  auto keep = [&](const uint8_t* p, size_t rest) {
    if (source != nullptr) {
      held_.swap(*source);
      heldAt_ = static_cast<size_t>(p - held_.data());
    } else {
      held_.assign(p, p + rest);
      heldAt_ = 0;
    }
  };
  // The rest of a server frame's payload that a spent budget cut, at the start of the bytes.
  size_t payload = payloadLeft_;
  payloadLeft_ = 0;
  backlog_ = false;
  size_t pos = 0;
  // After each delivery: stop when the sink went away, or quietly when the splitter was reset
  // under us (the rest of this read belonged to the old connection).
  while (pos < count) {
    const uint8_t* p = bytes + pos;
    size_t rest = count - pos;
    if (Spent(budget)) {
      keep(p, rest);
      backlog_ = true;
      payloadLeft_ = payload;
      return true;
    }
    if (payload > 0) {
      const size_t step = BlockStep(p, payload, sink, budget);
      if (step == 0) return false;
      if (generation_ != generation) return true;
      pos += step;
      payload -= step;
      continue;
    }
    uint64_t step = 0;
    bool hold = false;
    if (debugger_ && BeginsLike(p, rest, kDebugLead)) {
      if (rest < 16) {
        hold = true;
      } else {
        step = DebugRequestLength(p);
        if (step < 16 || step > kMaxFramePayload) {
          step = 0;  // not a request we can frame: raw data below
        } else if (step > rest) {
          hold = true;
        } else {
          if (budget != nullptr) --*budget;
          if (!sink.DebugRequest(p, static_cast<size_t>(step))) return false;
          if (generation_ != generation) return true;
          pos += static_cast<size_t>(step);
          continue;
        }
      }
    } else if (BeginsLike(p, rest, kPacketLead)) {
      if (rest < kHeaderLength) {
        hold = true;
      } else {
        uint64_t n = ReadU32(p + 8);
        if (n > kMaxFramePayload) {
          sink.OversizedHeader(n);
        } else if (kHeaderLength + n > rest) {
          hold = true;
        } else if (mode_ == Mode::Server) {
          // The payload is split again, step by step, so the budget can stop inside it.
          pos += kHeaderLength;
          payload = static_cast<size_t>(n);
          continue;
        } else {
          if (n > 0) {
            if (!Deliver(sink, p + kHeaderLength, static_cast<size_t>(n), budget)) return false;
            if (generation_ != generation) return true;
          }
          pos += kHeaderLength + static_cast<size_t>(n);
          continue;
        }
      }
    }
    if (hold) {
      keep(p, rest);
      return true;
    }
    // Raw data: everything left in this read.
    return Deliver(sink, p, rest, budget);
  }
  return true;
}

HandshakeReader::Result HandshakeReader::Feed(const uint8_t* bytes, size_t count, size_t* consumed) {
  *consumed = 0;
  if (state_ != Result::NeedMore) return state_;
  size_t take = std::min(count, length_ - collected_);
  for (size_t i = 0; i < take; ++i) {
    size_t at = collected_ + i;
    if (at < checked_ && bytes[i] != expected_[at]) {
      *consumed = i + 1;
      state_ = Result::Mismatch;
      return state_;
    }
  }
  collected_ += take;
  *consumed = take;
  if (collected_ == length_) state_ = Result::Match;
  return state_;
}
