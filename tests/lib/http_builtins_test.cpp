// HTTP requests against a small HTTP/1.1 server of the test's own on 127.0.0.1: the event maps,
// methods, headers and bodies, answers into buffers, redirects, long bodies without a length,
// the limit of 8 running requests, and the requests that are refused.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/buffer.h"
#include "data/async_request.h"
#include "data/http_service.h"
#include "lib/file_fixture.h"
#include "lib/http_builtins.h"
#include "platform/platform_http.h"
#include "support/http_test_server.h"

namespace {

// What one HTTP event carried, read from its map while the event ran.
struct Event {
  int32_t subtype = 0;
  double id = -2;
  std::string url;
  qvtest::Val result;
  double httpStatus = 0;
  double status = 0;
  std::map<std::string, std::string> headers;
};

std::vector<Event> g_events;

void Raise(int32_t subtype, int32_t map) {
  using qvtest::CallBuiltin;
  Event e;
  e.subtype = subtype;
  e.id = CallBuiltin("ds_map_find_value", {map, "id"}).real();
  e.url = CallBuiltin("ds_map_find_value", {map, "url"}).text();
  e.result = CallBuiltin("ds_map_find_value", {map, "result"});
  e.httpStatus = CallBuiltin("ds_map_find_value", {map, "http_status"}).real();
  e.status = CallBuiltin("ds_map_find_value", {map, "status"}).real();
  double headers = CallBuiltin("ds_map_find_value", {map, "response_headers"}).real();
  for (std::string k = CallBuiltin("ds_map_find_first", {headers}).text(); !k.empty();
       k = CallBuiltin("ds_map_find_next", {headers, k.c_str()}).text())
    e.headers[k] = CallBuiltin("ds_map_find_value", {headers, k.c_str()}).text();
  g_events.push_back(e);
}

class HttpBuiltins : public FileBuiltins {
 protected:
  void SetUp() override {
    FileBuiltins::SetUp();
    AsyncRequest_SetMapHooks({Http_HeaderMap, Http_DestroyMap});
    g_events.clear();
  }
  void TearDown() override {
    AsyncRequest_FreeAll();
    Buffer_DeleteAll();
    g_events.clear();
    FileBuiltins::TearDown();
  }
  // Runs the asynchronous stage until `count` events came (or a generous while passed).
  void RunUntil(size_t count) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_events.size() < count && std::chrono::steady_clock::now() < end) {
      AsyncRequest_RunStage(Raise);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(g_events.size(), count);
  }
  qvtest::HttpTestServer server_;
};

TEST_F(HttpBuiltins, GetAnswersWithTheEventMap) {
  std::string url = server_.Url("/hello");
  double id = Call("http_get", {url.c_str()}).real();
  ASSERT_GE(id, 0);
  RunUntil(1);
  Event& e = g_events[0];
  EXPECT_EQ(e.subtype, 62);
  EXPECT_EQ(e.id, id);
  EXPECT_EQ(e.url, url);
  EXPECT_EQ(e.result.text(), "hello");
  EXPECT_EQ(e.httpStatus, 200);
  EXPECT_EQ(e.status, 0);
  // A repeated header keeps its first value; the status line is no header.
  EXPECT_EQ(e.headers["Set-Cookie"], "first=1");
  EXPECT_EQ(e.headers["X-Kind"], "greeting");
  EXPECT_EQ(e.headers.count("HTTP/1.1 200 OK"), 0u);
  EXPECT_NE(server_.LastRequest().find("User-Agent: Quorvex HTTP\r\n"), std::string::npos);
  // The header map lived only for the event.
  int32_t live = 0;
  for (int32_t i = 0; i < Ds_MapTable.Length(); ++i) live += Ds_MapTable.Get(i) != nullptr;
  EXPECT_EQ(live, 0);
}

TEST_F(HttpBuiltins, PostAndRequestSendMethodHeadersAndBody) {
  Call("http_post_string", {server_.Url("/echo").c_str(), "a=1&b=2"});
  RunUntil(1);
  EXPECT_EQ(g_events[0].result.text(), "POST a=1&b=2");
  EXPECT_EQ(g_events[0].httpStatus, 201);
  EXPECT_NE(server_.LastRequest().find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);

  double headers = Call("ds_map_create").real();
  Call("ds_map_add", {headers, "X-Token", "abc"});
  Call("ds_map_add", {headers, "X-Count", 3});
  Call("http_request", {server_.Url("/echo").c_str(), "PUT", headers, "payload"});
  RunUntil(2);
  EXPECT_EQ(g_events[1].result.text(), "PUT payload");
  std::string sent = server_.LastRequest();
  EXPECT_NE(sent.find("X-Token: abc\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("X-Count: 3\r\n"), std::string::npos) << sent;
}

TEST_F(HttpBuiltins, BuffersSendTheirTextOrReceiveTheAnswer) {
  int32_t into = Buffer_Create(4, BUFFER_GROW, 1);
  Call("http_request", {server_.Url("/hello").c_str(), "GET", -1, into});
  RunUntil(1);
  EXPECT_EQ(g_events[0].result.real(), 0);
  IBuffer* b = Buffer_Get(into);
  ASSERT_GE(b->Size(), 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->Data()), 5), "hello");

  int32_t body = Buffer_Create(64, BUFFER_FIXED, 1);
  Buffer_Get(body)->WriteString("from buffer");
  ASSERT_NE(Buffer_Get(body)->Tell(), 0);
  Call("http_request", {server_.Url("/echo").c_str(), "POST", -1, body});
  RunUntil(2);
  EXPECT_EQ(g_events[1].result.text(), "POST from buffer");

  // A buffer deleted before the answer arrives is left alone.
  int32_t gone = Buffer_Create(4, BUFFER_GROW, 1);
  Call("http_request", {server_.Url("/hello").c_str(), "GET", -1, gone});
  Buffer_Delete(gone);
  RunUntil(3);
  EXPECT_EQ(g_events[2].result.real(), 0);
}

TEST_F(HttpBuiltins, RedirectsLongBodiesAndEmptyAnswers) {
  Call("http_get", {server_.Url("/redirect").c_str()});
  RunUntil(1);
  EXPECT_EQ(g_events[0].result.text(), "hello");
  EXPECT_EQ(g_events[0].httpStatus, 200);
  EXPECT_EQ(g_events[0].headers["X-Kind"], "greeting");

  Call("http_get", {server_.Url("/big").c_str()});
  RunUntil(2);
  EXPECT_EQ(g_events[1].result.text().size(), 1024u * 1024u);

  Call("http_get", {server_.Url("/empty").c_str()});
  RunUntil(3);
  EXPECT_EQ(g_events[2].status, -1);
  EXPECT_EQ(g_events[2].result.text(), "");

  Call("http_get", {server_.Url("/missing").c_str()});
  RunUntil(4);
  EXPECT_EQ(g_events[3].httpStatus, 404);
  EXPECT_EQ(g_events[3].result.text(), "nothing here");

  // Redirects lead only to http and https.
  Call("http_get", {server_.Url("/to-file").c_str()});
  RunUntil(5);
  EXPECT_EQ(g_events[4].httpStatus, 302);
  EXPECT_EQ(g_events[4].result.text(), "");
  EXPECT_EQ(g_events[4].status, -1);
}

TEST_F(HttpBuiltins, EightRunAtATimeAndTheNinthWaits) {
  std::vector<double> ids;
  for (int i = 0; i < 8; ++i) ids.push_back(Call("http_get", {server_.Url("/slow").c_str()}).real());
  // The waiting ninth keeps its method, headers and body until it starts.
  double headers = Call("ds_map_create").real();
  Call("ds_map_add", {headers, "X-Late", "yes"});
  ids.push_back(Call("http_request", {server_.Url("/echo").c_str(), "PUT", headers, "late body"}).real());
  for (int i = 1; i < 9; ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1);
  EXPECT_EQ(HTTP_RunningCount(), 8);
  // The oldest request is last in the list; the ninth is the newest, at its head.
  ASSERT_NE(AsyncRequest_Head(), nullptr);
  EXPECT_EQ(AsyncRequest_Head()->id, ids[8]);
  EXPECT_EQ(AsyncRequest_Head()->state, ASYNC_WAITING);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server_.Waiting() < 8 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(server_.Waiting(), 8);

  server_.Release(1);
  RunUntil(1);
  EXPECT_EQ(g_events[0].result.text(), "slow");
  // The ninth started when the first was collected; it answers at once.
  RunUntil(2);
  EXPECT_EQ(g_events[1].id, ids[8]);
  EXPECT_EQ(g_events[1].result.text(), "PUT late body");
  EXPECT_NE(server_.LastRequest().find("X-Late: yes\r\n"), std::string::npos);
  server_.Release(7);
  RunUntil(9);
  for (size_t i = 2; i < g_events.size(); ++i) EXPECT_EQ(g_events[i].result.text(), "slow");
}

TEST_F(HttpBuiltins, RefusedRequestsReturnMinusOne) {
  struct Case {
    const char* url;
  } refused[] = {{"HTTP://127.0.0.1/"}, {"ftp://127.0.0.1/"}, {"127.0.0.1/"}, {""}};
  for (const Case& c : refused) EXPECT_EQ(Call("http_get", {c.url}).real(), -1) << c.url;
  EXPECT_EQ(Call("http_post_string", {"file:///etc/passwd", "x"}).real(), -1);

  qvtest::CaptureConsole log(&Core_GeneralLog());
  double headers = Call("ds_map_create").real();
  Call("ds_map_add", {headers, "X-Evil", "1\r\nX-Injected: 2"});
  EXPECT_EQ(Call("http_request", {server_.Url("/echo").c_str(), "GET", headers, ""}).real(), -1);
  EXPECT_EQ(Call("http_request", {server_.Url("/echo").c_str(), "GET /x HTTP/1.1\r\nA: b", -1, ""}).real(), -1);
  EXPECT_NE(log.text.find("HttpError:"), std::string::npos);
  // A body that is neither text nor a buffer starts nothing.
  EXPECT_EQ(Call("http_request", {server_.Url("/echo").c_str(), "GET", -1, 12345}).real(), -1);

  // A refused connection raises no event.
  std::string closed = "http://127.0.0.1:1/";
  EXPECT_GE(Call("http_get", {closed.c_str()}).real(), 0);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (HTTP_RunningCount() > 0 && std::chrono::steady_clock::now() < end) {
    AsyncRequest_RunStage(Raise);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(AsyncRequest_Head(), nullptr);
  EXPECT_NE(log.text.find("HttpError:"), std::string::npos);
}

// A server that accepts and never answers fails the exchange once it has been silent for the
// stall limit, so it cannot hold a worker for ever.
TEST_F(HttpBuiltins, ASilentServerFailsTheExchangeAfterTheStallLimit) {
  PlatformHttpRequest request;
  request.url = server_.Url("/slow");
  request.method = "GET";
  request.bodyLimit = 1000;
  request.stallSeconds = 1;
  PlatformHttpResponse response;
  Platform_HttpInit();
  const auto start = std::chrono::steady_clock::now();
  Platform_HttpPerform(request, &response);
  EXPECT_FALSE(response.answered);
  EXPECT_FALSE(response.error.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  server_.Release(1);
}

// A body beyond the limit is never handed over cut as if it were whole.
TEST_F(HttpBuiltins, BodiesBeyondTheLimitAreNotHandedOver) {
  PlatformHttpRequest request;
  request.url = server_.Url("/big");
  request.method = "GET";
  request.bodyLimit = 100000;
  PlatformHttpResponse response;
  Platform_HttpInit();
  Platform_HttpPerform(request, &response);
  EXPECT_TRUE(response.answered);
  EXPECT_FALSE(response.complete);
  EXPECT_TRUE(response.body.empty());
  EXPECT_NE(response.error.find("larger than 100000 bytes"), std::string::npos) << response.error;
}

TEST_F(HttpBuiltins, HeaderTextSplitsIntoAMap) {
  int32_t map = Http_HeaderMap("HTTP/1.1 200 OK\r\nA: 1\r\nB: x: y\r\nA: 2\rNoSeparator\n\nC: \r\n");
  EXPECT_EQ(Call("ds_map_size", {map}).real(), 3);
  EXPECT_EQ(Call("ds_map_find_value", {map, "A"}).text(), "1");
  EXPECT_EQ(Call("ds_map_find_value", {map, "B"}).text(), "x: y");
  EXPECT_EQ(Call("ds_map_find_value", {map, "C"}).text(), "");
}

}  // namespace
