// HTTP request records, their workers and the queue of waiting requests.
//
// A worker touches only its record's exchange (request, response, finished flag). The main
// thread starts workers, reads a record's exchange only after its finished flag is set and the
// worker joined, and alone changes the list and the worker table.
#include "data/http_service.h"

#include <atomic>
#include <cstring>
#include <string>

#include "core/console.h"
#include "platform/platform_http.h"
#include "platform/platform_thread.h"

namespace {

struct HttpRecord : HTTP_REQ_CONTEXT {
  HttpRecord(const char* u, AsyncCompletion c, AsyncCleanup cl, IBuffer* b) : HTTP_REQ_CONTEXT(c, cl, b, u) {}
  PlatformHttpRequest request;
  PlatformHttpResponse response;
  PlatformThread thread;
  std::atomic<bool> finished{false};
};

struct HttpState {
  HttpRecord* workers[HTTP_MAX_WORKERS] = {};
  int32_t count = 0;
  std::atomic<bool> stopping{false};
};

HttpState& State() {
  static HttpState s;
  return s;
}

void LogGeneral(const char* format, const char* text) {
  if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output(format, text);
}

void* Worker(void* argument) {
  auto* r = static_cast<HttpRecord*>(argument);
  Platform_HttpPerform(r->request, &r->response);
  r->finished.store(true, std::memory_order_release);
  return nullptr;
}

// False when 8 workers run; the record then waits.
bool StartThread(HttpRecord* r) {
  HttpState& s = State();
  if (s.count >= HTTP_MAX_WORKERS) return false;
  r->state = ASYNC_SENT;
  r->finished.store(false);
  int32_t error = 0;
  if (!Platform_ThreadStart(&r->thread, Worker, r, &error)) {
    LogGeneral("HttpError:%s\n", ("Create Http Thread: error " + std::to_string(error)).c_str());
    AsyncRequest_Unlink(r);
    delete r;
    return true;
  }
  s.workers[s.count++] = r;
  return true;
}

// Starts the oldest waiting request (the one nearest the end of the list).
void StartPending() {
  HttpRecord* oldest = nullptr;
  for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next)
    if (r->active && r->state == ASYNC_WAITING)
      if (auto* h = dynamic_cast<HttpRecord*>(r)) oldest = h;  // other kinds never wait for a worker
  if (oldest != nullptr) {
    oldest->state = ASYNC_CREATED;
    StartThread(oldest);
  }
}

// A header line may end only in its CR LF: any other CR or LF would begin a line of its own.
bool HeaderTextIsSafe(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') return false;
    if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return false;
    if (text[i] == '\r') ++i;
  }
  return true;
}

// A method is one token of visible characters.
bool MethodIsSafe(const char* method) {
  if (method == nullptr || method[0] == '\0') return false;
  for (const char* p = method; *p != '\0'; ++p)
    if (*p <= ' ' || *p == 0x7F) return false;
  return true;
}

int32_t Start(const char* url, const char* method, const char* headerText, const char* body,
              AsyncCompletion completion, AsyncCleanup cleanup, IBuffer* buffer) {
  std::string headers = headerText != nullptr ? headerText : "";
  if (!HeaderTextIsSafe(headers) || !MethodIsSafe(method)) {
    LogGeneral("HttpError:%s\n", "a header or method holds a line break; the request was not sent");
    return -1;
  }
  Platform_HttpInit();
  auto* r = new HttpRecord(url, completion, cleanup, buffer);
  r->request.url = r->url;
  r->request.method = method;
  r->request.headerText = headers;
  r->request.body = body != nullptr ? body : "";
  r->request.bodyLimit = HTTP_MAX_BODY;
  r->request.cancel = &State().stopping;
  int32_t id = r->id;
  if (!StartThread(r)) r->state = ASYNC_WAITING;
  return id;
}

}  // namespace

int32_t HTTP_Get(const char* url, AsyncCompletion completion, AsyncCleanup cleanup, IBuffer* buffer) {
  return Start(url, "GET", nullptr, nullptr, completion, cleanup, buffer);
}

int32_t HTTP_PostString(const char* url, const char* body, AsyncCompletion completion, AsyncCleanup cleanup,
                        IBuffer* buffer) {
  return Start(url, "POST", "Content-Type: application/x-www-form-urlencoded\r\n", body,
               completion, cleanup, buffer);
}

int32_t HTTP_Request(const char* url, const char* method, const char* headerText, const char* body,
                     AsyncCompletion completion, AsyncCleanup cleanup, IBuffer* buffer) {
  return Start(url, method, headerText, body, completion, cleanup, buffer);
}

void HTTP_PollThreads() {
  HttpState& s = State();
  for (int32_t i = 0; i < s.count;) {
    HttpRecord* r = s.workers[i];
    if (!r->finished.load(std::memory_order_acquire)) {
      ++i;
      continue;
    }
    Platform_ThreadJoin(&r->thread);
    s.workers[i] = s.workers[--s.count];
    s.workers[s.count] = nullptr;
    PlatformHttpResponse& resp = r->response;
    if (!resp.error.empty()) LogGeneral("HttpError:%s\n", resp.error.c_str());
    if (!resp.answered) {
      AsyncRequest_Unlink(r);  // no answer: no event
      delete r;
    } else {
      r->httpStatus = resp.status;
      r->data.assign(resp.body.begin(), resp.body.end());
      resp.body = std::vector<uint8_t>();
      if (!resp.headerText.empty()) r->headerMap = AsyncRequest_BuildHeaderMap(resp.headerText.c_str());
      r->state = ASYNC_DONE;
    }
    if (s.count == HTTP_MAX_WORKERS - 1) StartPending();
  }
}

int32_t HTTP_RunningCount() { return State().count; }

void HTTP_StopAll() {
  HttpState& s = State();
  s.stopping.store(true);
  for (int32_t i = 0; i < s.count; ++i) {
    Platform_ThreadJoin(&s.workers[i]->thread);
    s.workers[i]->state = ASYNC_CREATED;  // not done: the records are deleted unanswered
    s.workers[i] = nullptr;
  }
  s.count = 0;
  s.stopping.store(false);
}
