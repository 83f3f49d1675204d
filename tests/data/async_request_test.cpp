// The list of asynchronous requests and the asynchronous stage's walk: ids from one counter,
// completion, the event, the map destroyed after it, clean-up and deletion, each request once.
#include <gtest/gtest.h>

#include <vector>

#include "data/async_request.h"

namespace {

std::vector<int> g_log;  // what happened, in order: +map raised, -map destroyed, 1000+id cleaned

int32_t Complete(HTTP_REQ_CONTEXT* r, IBuffer*, int32_t* map) {
  *map = 100 + r->id;
  return r->httpStatus;  // the tests put the subtype to raise here
}
void Cleanup(HTTP_REQ_CONTEXT* r) { g_log.push_back(1000 + r->id); }
void Raise(int32_t subtype, int32_t map) { g_log.push_back(subtype * 10000 + map); }
void Destroy(int32_t map) { g_log.push_back(-map); }

class AsyncRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AsyncRequest_FreeAll();
    AsyncRequest_SetMapHooks({nullptr, Destroy});
    g_log.clear();
  }
  void TearDown() override {
    AsyncRequest_FreeAll();
    AsyncRequest_SetMapHooks({});
  }
  static HTTP_REQ_CONTEXT* Make(int32_t subtype) {
    auto* r = new HTTP_REQ_CONTEXT(Complete, Cleanup, nullptr, "x");
    r->httpStatus = subtype;
    return r;
  }
};

TEST_F(AsyncRequestTest, FinishedRequestsAreCompletedOnceNewestFirst) {
  EXPECT_EQ(AsyncRequest_PeekNextId(), 0);
  HTTP_REQ_CONTEXT* a = Make(63);
  HTTP_REQ_CONTEXT* b = Make(62);
  HTTP_REQ_CONTEXT* c = Make(62);
  EXPECT_EQ(a->id, 0);
  EXPECT_EQ(c->id, 2);
  EXPECT_EQ(AsyncRequest_PeekNextId(), 3);
  a->state = ASYNC_DONE;
  c->state = ASYNC_DONE;
  AsyncRequest_RunStage(Raise);
  // c then a; b is not done and stays.
  EXPECT_EQ(g_log, (std::vector<int>{620102, -102, 1002, 630100, -100, 1000}));
  EXPECT_EQ(AsyncRequest_Head(), b);
  EXPECT_EQ(b->next, nullptr);
  g_log.clear();
  AsyncRequest_RunStage(Raise);
  EXPECT_TRUE(g_log.empty());

  // A subtype below 60 raises nothing; the map is destroyed all the same.
  b->httpStatus = 5;
  b->state = ASYNC_DONE;
  AsyncRequest_RunStage(Raise);
  EXPECT_EQ(g_log, (std::vector<int>{-101, 1001}));
  EXPECT_EQ(AsyncRequest_Head(), nullptr);
}

TEST_F(AsyncRequestTest, InactiveRequestsAreNotCompleted) {
  HTTP_REQ_CONTEXT* r = Make(62);
  r->state = ASYNC_DONE;
  r->active = false;
  AsyncRequest_RunStage(Raise);
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(AsyncRequest_Head(), r);
}

}  // namespace
