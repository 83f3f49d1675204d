// The remote debugger's requests and replies, over fake game state: every reply field by field,
// the handling order inside one block, malformed requests, output collection and disconnects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/debug_records.h"
#include "core/run_globals.h"
#include "services/debugger.h"

namespace {

// Feeds hand-built request blocks to Debug_HandleRequests and compares the bytes that come back
// through the send hook. The same Bytes builder makes the requests and the expected replies, so
// both sides are spelled out word by word. The other hooks stand in for the game and record what
// they are asked in the globals here. SetUp clears all of this, and tests that loop over a table
// call it again for each case, so that one case's pause or replies don't reach the next.
std::vector<std::string> g_sent;
int g_breakpointsCleared, g_stepsCancelled, g_linesCancelled;
// The address and whether it was set or cleared, in the order the requests arrived.
std::vector<std::pair<uint32_t, bool>> g_breakpoints;
// True for a step by line, false for a step by instruction.
std::vector<bool> g_steps;

// Little-endian request and reply bytes.
struct Bytes {
  std::string s;
  // Puts the low byte first by shifting, whatever the host's own byte order: 0x10008 becomes 08 00
  // 01 00.
  Bytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
  // Copies the number as the host keeps it in memory, so the bytes are little-endian only on a
  // little-endian host.
  Bytes& F64(double d) {
    s.append(reinterpret_cast<const char*>(&d), 8);
    return *this;
  }
  // The length word counts the closing NUL: the text 1+2 is written as 4 and then four bytes.
  Bytes& Str(const std::string& t) {
    U32(static_cast<uint32_t>(t.size() + 1));
    s += t;
    s.push_back('\0');
    return *this;
  }
  Bytes& Pad(size_t n) {
    s.append(n, '\0');
    return *this;
  }
};

// The two words that open requests and replies alike.
Bytes Header() { return Bytes().U32(kDebugRequestWord).U32(kDebugHeaderWords); }
// A 44-byte request without items.
std::string Simple(uint32_t command, uint32_t word3 = 0, uint8_t byte16 = 0) {
  // The command is at byte 8, the extra word at 12 and the extra byte at 16; zeros fill the other
  // 27 bytes up to 44.
  Bytes b = Header().U32(command).U32(word3);
  b.s.push_back(static_cast<char>(byte16));
  b.Pad(44 - b.s.size());
  return b.s;
}
// A list request: its length word counts everything.
std::string List(uint32_t command, uint32_t n, const std::string& items) {
  // The 20 is five words: the two of the header, the command, this length and the count. Two ids
  // thus make a length of 28.
  return Header().U32(command).U32(static_cast<uint32_t>(20 + items.size())).U32(n).s + items;
}

// The connection is just a pointer that isn't null; the fake send ignores it.
bool Handle(const std::string& block) {
  return Debug_HandleRequests(reinterpret_cast<void*>(1), reinterpret_cast<const uint8_t*>(block.data()),
                              block.size());
}

class DebuggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_sent.clear();
    g_breakpoints.clear();
    g_steps.clear();
    g_breakpointsCleared = g_stepsCancelled = g_linesCancelled = 0;
    g_RunGlobals.debugPaused = false;
    g_RunGlobals.running = true;
    DebuggerHooks h;
    // Keeps a copy of each call's bytes as one string, so the size of g_sent is the number of
    // replies.
    h.send = [](void*, const uint8_t* b, size_t n) { g_sent.emplace_back(reinterpret_cast<const char*>(b), n); };
    // Only one instance exists. For any other id nothing is written, and the reply carries
    // 0xFFFFFFFF in the record's place.
    h.writeInstance = [](IBuffer* r, int32_t id) {
      if (id != 100001) return false;
      r->WriteU32(0xAAAAAAAAu);  // stands for the record
      return true;
    };
    h.evaluate = [](const char* text, ScriptValue* result) {
      if (std::strcmp(text, "1+2") == 0) {
        *result = ScriptValue_Real(3);
        return true;
      }
      return false;
    };
    h.setBreakpoint = [](uint32_t a, bool set) {
      g_breakpoints.emplace_back(a, set);
      return true;
    };
    h.clearBreakpoints = [] { ++g_breakpointsCleared; };
    h.cancelSteps = [] { ++g_stepsCancelled; };
    h.cancelLineStep = [] { ++g_linesCancelled; };
    h.requestStep = [](bool byLine) { g_steps.push_back(byLine); };
    Debugger_SetHooks(h);
    Debugger_Reset();
    // Set last, so that the reset just before cannot undo it.
    Debugger_State().remoteOutput = true;
  }
  void TearDown() override {
    Debugger_Reset();
    g_RunGlobals.debugPaused = false;
  }
};

TEST_F(DebuggerTest, RepliesFieldByField) {
  // The length words in the expected replies are worked out by hand. For the watches it is 20,
  // plus 16 for the value (id, kind and an eight-byte number), plus 31 for the failure (id, kind,
  // length and 19 bytes of text), which makes 67.
  struct Case {
    const char* what;
    std::string request;
    std::string reply;
  } cases[] = {
      {"status, no output", Simple(DEBUG_STATUS), Header().U32(0).U32(1).Pad(1).s},
      {"VM state while running is the header alone", Simple(DEBUG_VM_STATE), Header().s},
      {"instances, n = 0", List(DEBUG_INSTANCES, 0, ""), Header().U32(7).U32(20).U32(0).s},
      {"instances, known and unknown ids", List(DEBUG_INSTANCES, 2, Bytes().U32(100001).U32(5).s),
       Header().U32(7).U32(32).U32(2).U32(100001).U32(0xAAAAAAAAu).U32(0xFFFFFFFFu).s},
      {"watches: a value and a failure",
       List(DEBUG_WATCHES, 2, Bytes().U32(4).Str("1+2").U32(9).Str("1+").s),
       Header().U32(9).U32(67).U32(2).U32(4).U32(0).F64(3).U32(9).U32(1).Str("Unable to evaluate").s},
      {"arrays: an identity that names no array has no rows", List(DEBUG_ARRAYS, 1, Bytes().U32(0x12345).s),
       Header().U32(11).U32(28).U32(1).U32(0x12345).U32(0).s},
      {"unknown command: no reply", Simple(77), ""},
      {"pause: no reply", Simple(DEBUG_PAUSE), ""},
  };
  for (const Case& c : cases) {
    // Empties g_sent and resumes the game; the VM state case needs the game running.
    SetUp();
    ASSERT_TRUE(Handle(c.request)) << c.what;
    EXPECT_EQ(c.reply.empty() ? 0u : 1u, g_sent.size()) << c.what;
    if (!c.reply.empty() && !g_sent.empty()) EXPECT_EQ(g_sent[0], c.reply) << c.what;
  }
}

TEST_F(DebuggerTest, TwoRequestsInOneBlockEachGetTheirReply) {
  // The list request ends at its own length, 24 bytes, so the second request must be looked for
  // there and not at 44, the size of a request without items.
  ASSERT_TRUE(Handle(List(DEBUG_INSTANCES, 1, Bytes().U32(100001).s) + Simple(DEBUG_STATUS)));
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[0], Header().U32(7).U32(28).U32(1).U32(100001).U32(0xAAAAAAAAu).s);
  EXPECT_EQ(g_sent[1], Header().U32(0).U32(1).Pad(1).s);
}

TEST_F(DebuggerTest, LiveArraysAreSentRowByRow) {
  // Turned on before the array is made, so that the array is tracked from its start; the last line
  // turns it off again because the fixture does not.
  ScriptArray_TrackLive(true);
  ScriptValue a{};
  ScriptArray_ElementForWrite(&a, 0)->real = 7;                       // a[0, 0]
  *ScriptArray_ElementForWrite(&a, ARRAY_ROW_STRIDE + 1) = ScriptValue_String("x");  // a[1, 1]
  const uint32_t id = Debug_Identity(a.arr, 1);
  ASSERT_TRUE(Handle(List(DEBUG_ARRAYS, 1, Bytes().U32(id).s)));
  // The identity, then two rows. Row 0 has one element, the number 7. Row 1 has two, since writing
  // a[1, 1] also brings a[1, 0] into being, sent as the number 0. That is 50 bytes, so the reply's
  // length word is 70.
  Bytes rows = Bytes().U32(id).U32(2).U32(1).U32(0).F64(7).U32(2).U32(0).F64(0).U32(1).Str("x");
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0], Header().U32(11).U32(static_cast<uint32_t>(20 + rows.s.size())).U32(1).s + rows.s);
  // Once freed the same identity names nothing.
  ScriptValue_Free(&a);
  g_sent.clear();
  ASSERT_TRUE(Handle(List(DEBUG_ARRAYS, 1, Bytes().U32(id).s)));
  // An identity that no longer names an array is still echoed, with a row count of 0.
  EXPECT_EQ(g_sent[0], Header().U32(11).U32(28).U32(1).U32(id).U32(0).s);
  ScriptArray_TrackLive(false);
}

TEST_F(DebuggerTest, GameDataBeginsWithItsCommandAndReversedTags) {
  ASSERT_TRUE(Handle(Simple(DEBUG_GAME_DATA)));
  ASSERT_EQ(g_sent.size(), 1u);
  const std::string& r = g_sent[0];
  EXPECT_EQ(r.substr(0, 12), Header().U32(2).s);
  // No length word follows the command here: the first tag starts at byte 12. The explicit 4 is
  // needed because a string built from the literal alone would end at its first zero byte.
  EXPECT_EQ(r.substr(12, 8), std::string("_REV") + std::string("\x01\0\0\0", 4));
  EXPECT_EQ(r.substr(20, 4), "EDOC");
}

TEST_F(DebuggerTest, MalformedRequestsAreRefusedWithoutAReply) {
  std::string longCount = Header().U32(DEBUG_INSTANCES).U32(24).U32(3).U32(100001).s;  // 3 ids, room for 1
  // The length of 3 covers the characters only, so the text fits in the request but its last byte
  // is no NUL.
  std::string noNul = List(DEBUG_WATCHES, 1, Bytes().U32(1).U32(3).s + "1+2");
  std::string stringPast = List(DEBUG_WATCHES, 1, Bytes().U32(1).U32(400).s + "1+2");
  // Each block should be refused for the reason it names. The huge length is so near the top of 32
  // bits that adding an offset of 16 to it in 32 bits would wrap round to 0.
  struct Case {
    const char* what;
    std::string block;
  } cases[] = {
      {"bad request word", Bytes().U32(0xDEADBEEF).U32(44).U32(1).Pad(32).s},
      {"bad header length", Bytes().U32(kDebugRequestWord).U32(12).U32(1).Pad(32).s},
      {"cut short", Simple(DEBUG_STATUS).substr(0, 30)},
      {"fewer than 16 bytes", Simple(DEBUG_STATUS).substr(0, 10)},
      {"list length below its header", Header().U32(DEBUG_ARRAYS).U32(0).U32(0).Pad(24).s},
      {"huge length", Header().U32(DEBUG_ARRAYS).U32(0xFFFFFFF0u).U32(0).s},
      {"length past the block", Header().U32(DEBUG_ARRAYS).U32(100).U32(0).s},
      {"count past the length", longCount},
      {"string without NUL", noNul},
      {"string past the length", stringPast},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_FALSE(Handle(c.block)) << c.what;
    EXPECT_TRUE(g_sent.empty()) << c.what;
  }
  // The requests before a malformed one were answered; nothing after it runs.
  SetUp();
  // The result is false for the whole block although its first request was answered; the good
  // request after the bad one gets no reply.
  EXPECT_FALSE(Handle(Simple(DEBUG_STATUS) + Bytes().U32(1).Pad(40).s + Simple(DEBUG_STATUS)));
  EXPECT_EQ(g_sent.size(), 1u);
  SetUp();
  EXPECT_FALSE(Handle(Simple(DEBUG_STATUS) + Simple(DEBUG_STATUS).substr(0, 30)));
  EXPECT_EQ(g_sent.size(), 1u);
}

TEST_F(DebuggerTest, PauseRunStepAndBreakpointRequests) {
  ASSERT_TRUE(Handle(Simple(DEBUG_PAUSE)));
  EXPECT_TRUE(g_RunGlobals.debugPaused);
  // Set and clear travel in one block, so the record also proves that requests are handled in
  // order.
  ASSERT_TRUE(Handle(Simple(DEBUG_BREAKPOINT, 0x10008, 1) + Simple(DEBUG_BREAKPOINT, 0x10008, 0)));
  EXPECT_EQ(g_breakpoints, (std::vector<std::pair<uint32_t, bool>>{{0x10008, true}, {0x10008, false}}));
  // A step by instruction leaves the game paused; a step by line resumes it.
  ASSERT_TRUE(Handle(Simple(DEBUG_STEP)));
  EXPECT_TRUE(g_RunGlobals.debugPaused);
  // A step by instruction is kept as a pending flag as well as passed to the hook.
  EXPECT_TRUE(Debugger_State().stepRequested);
  ASSERT_TRUE(Handle(Simple(DEBUG_STEP_LINE)));
  EXPECT_FALSE(g_RunGlobals.debugPaused);
  EXPECT_EQ(g_steps, (std::vector<bool>{false, true}));
  ASSERT_TRUE(Handle(Simple(DEBUG_PAUSE) + Simple(DEBUG_RUN)));
  EXPECT_FALSE(g_RunGlobals.debugPaused);
}

TEST_F(DebuggerTest, VMStateWhilePausedBetweenFrames) {
  Debug_AppendOutput("log\n");
  // The pause takes effect before the next request in the same block is handled, so the VM state
  // reply is the full one and not the header alone.
  ASSERT_TRUE(Handle(Simple(DEBUG_PAUSE) + Simple(DEBUG_VM_STATE)));
  ASSERT_EQ(g_sent.size(), 1u);
  // No call, the globals (none were made here), the output, six empty ds families.
  Bytes expect = Header().U32(0xFFFFFFFFu).U32(0).Str("log\n");
  for (int i = 0; i < 6; ++i) expect.U32(0);
  EXPECT_EQ(g_sent[0], expect.s);
  // The output was taken.
  g_sent.clear();
  ASSERT_TRUE(Handle(Simple(DEBUG_STATUS)));
  // The first word is now 1 because the game is paused; it is 0 while running. The 1 and the zero
  // byte after it are an empty string, its length counting the NUL.
  EXPECT_EQ(g_sent[0], Header().U32(1).U32(1).Pad(1).s);
}

TEST_F(DebuggerTest, OutputBeyondTheLimitIsDroppedWhole) {
  const std::string big(kDebugOutputLimit - 10, 'a');
  Debug_AppendOutput(big.c_str());
  Debug_AppendOutput("this message is too long");  // 24 > 10 left
  // Five characters still fit in the ten left, so a dropped message does not close the output to
  // shorter ones.
  Debug_AppendOutput("short");
  EXPECT_EQ(Debugger_State().output, big + "short");
}

TEST_F(DebuggerTest, DisconnectClearsBreakpointsDropsStepsAndResumes) {
  // Leaves both a pause and a pending step behind for the disconnect to undo.
  ASSERT_TRUE(Handle(Simple(DEBUG_PAUSE) + Simple(DEBUG_STEP)));
  Debug_Connected(reinterpret_cast<void*>(1));
  Debug_Disconnected();
  EXPECT_EQ(Debugger_State().connection, nullptr);
  EXPECT_EQ(g_breakpointsCleared, 1);
  EXPECT_EQ(g_stepsCancelled, 1);
  EXPECT_FALSE(Debugger_State().stepRequested);
  EXPECT_FALSE(g_RunGlobals.debugPaused);
}

TEST_F(DebuggerTest, PauseLoopServesUntilRunOrStep) {
  // The poll stands for the debugger: first a step, then a run.
  static int polls;
  // The counter is static, so that the hook can reach it without a capture, and would keep its old
  // value if the test ran again in the same process.
  polls = 0;
  DebuggerHooks h = Debugger_State().hooks;
  h.pollServer = [] {
    ++polls;
    Handle(Simple(polls == 2 ? DEBUG_STEP : DEBUG_STATUS));
  };
  Debugger_SetHooks(h);
  // The first poll only asks for the status, which does not end the loop; the second asks for a
  // step, which ends it with 1. A run ends it with 0.
  EXPECT_EQ(Debug_PauseLoop(), 1);
  EXPECT_EQ(polls, 2);
  h.pollServer = [] { Handle(Simple(DEBUG_RUN)); };
  Debugger_SetHooks(h);
  EXPECT_EQ(Debug_PauseLoop(), 0);
  EXPECT_FALSE(g_RunGlobals.debugPaused);
  // A closed window lets the game go even with a debugger that says nothing.
  h.pollServer = nullptr;
  // With no poll hook no request can arrive, so this answer alone ends the loop, with the same
  // result as a run.
  h.runEnding = [] { return true; };
  Debugger_SetHooks(h);
  EXPECT_EQ(Debug_PauseLoop(), 0);
  EXPECT_FALSE(g_RunGlobals.debugPaused);
}

}  // namespace
