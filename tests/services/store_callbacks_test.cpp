// The callback records on their own: registration through the bound exports, a call result that
// answers only to the handle it waits for, re-arming and cancelling; and the escaping of names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/store_binding.h"
#include "services/store_callbacks.h"

namespace {

// What the records asked of the library.
std::vector<std::string>& Requests() {
  static std::vector<std::string> r;
  return r;
}

void Register(CCallbackBase* record, int32_t id) {
  record->callbackFlags |= kCallbackFlagRegistered;
  Requests().push_back("register " + std::to_string(id));
}
void Unregister(CCallbackBase* record) {
  record->callbackFlags &= static_cast<uint8_t>(~kCallbackFlagRegistered);
  Requests().push_back("unregister");
}
void RegisterResult(CCallbackBase*, SteamAPICall_t call) { Requests().push_back("result " + std::to_string(call)); }
void UnregisterResult(CCallbackBase*, SteamAPICall_t call) { Requests().push_back("cancel " + std::to_string(call)); }

struct Handler {
  void OnOverlay(GameOverlayActivated_t* p) { seen.push_back(p->active); }
  void OnFound(LeaderboardFindResult_t* p, bool io) { seen.push_back(static_cast<int>(p->board) + (io ? 100 : 0)); }
  std::vector<int> seen;
};

class StoreRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    Steam_ResetForTests();
    Requests().clear();
    void** e = Steam_State().exports;
    e[kExport_SteamAPI_RegisterCallback] = reinterpret_cast<void*>(&Register);
    e[kExport_SteamAPI_UnregisterCallback] = reinterpret_cast<void*>(&Unregister);
    e[kExport_SteamAPI_RegisterCallResult] = reinterpret_cast<void*>(&RegisterResult);
    e[kExport_SteamAPI_UnregisterCallResult] = reinterpret_cast<void*>(&UnregisterResult);
  }
  void TearDown() override { Steam_ResetForTests(); }
};

TEST_F(StoreRecords, CallbackIsRegisteredForItsLifetime) {
  Handler h;
  {
    CCallback<Handler, GameOverlayActivated_t> cb(&h, &Handler::OnOverlay);
    EXPECT_EQ(cb.GetCallbackSizeBytes(), 1);
    GameOverlayActivated_t p{1};
    CCallbackBase& base = cb;
    base.Run(&p);
    base.Run(&p, true, 99);  // a broadcast ignores the handle
    cb.Register(&h, &Handler::OnOverlay);  // again: the old registration goes first
    CCallback<Handler, GameOverlayActivated_t> none(nullptr, &Handler::OnOverlay);
  }
  EXPECT_EQ(h.seen, (std::vector<int>{1, 1}));
  EXPECT_EQ(Requests(), (std::vector<std::string>{"register 331", "unregister", "register 331", "unregister"}));
}

TEST_F(StoreRecords, CallResultAnswersOnlyItsHandle) {
  Handler h;
  LeaderboardFindResult_t p{};
  p.board = 7;
  {
    CCallResult<Handler, LeaderboardFindResult_t> r;
    EXPECT_EQ(r.callbackId, 1104);
    CCallbackBase& base = r;
    r.Set(5, &h, &Handler::OnFound);
    base.Run(&p, false, 6);  // not the awaited call
    EXPECT_TRUE(h.seen.empty());
    base.Run(&p, true, 5);
    EXPECT_FALSE(r.IsActive());
    base.Run(&p, false, 5);  // delivered once only
    r.Set(8, &h, &Handler::OnFound);
    r.Set(9, &h, &Handler::OnFound);  // re-armed: the waiting call is cancelled first
    r.Set(0, &h, &Handler::OnFound);
    r.Set(10, &h, &Handler::OnFound);
  }  // still waiting: cancelled on destruction
  EXPECT_EQ(h.seen, (std::vector<int>{107}));
  EXPECT_EQ(Requests(), (std::vector<std::string>{"result 5", "result 8", "cancel 8", "result 9", "cancel 9",
                                                  "result 10", "cancel 10"}));
  Requests().clear();
  {
    CCallResult<Handler, LeaderboardFindResult_t> r;
    r.Set(11, &h, &Handler::OnFound);
    r.Abandon();  // after the library's shutdown nothing is called
  }
  EXPECT_EQ(Requests(), (std::vector<std::string>{"result 11"}));
}

TEST(StoreEscape, QuotesBackslashesAndControlCharacters) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"plain name", "plain name"},
               {"say \"hi\"", "say \\\"hi\\\""},
               {"C:\\dir", "C:\\\\dir"},
               {"a\tb\nc\x01\x1f\x7f", "a\\u0009b\\u000ac\\u0001\\u001f\\u007f"},
               {"caf\xc3\xa9", "caf\xc3\xa9"}};
  for (const Case& c : cases) EXPECT_EQ(Leaderboard_EscapeJson(c.in), c.out) << c.in;
}

}  // namespace
