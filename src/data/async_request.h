// Asynchronous requests: HTTP requests, asynchronous dialogs and the platform services' calls.
// Each is a record in one list (newest first) with an id from one process-wide counter. When a
// record's work is done (state ASYNC_DONE) the asynchronous stage of the game step takes it out
// of the list, calls its completion (which builds the map the event sees in `async_load`),
// raises the event, destroys the map, runs the clean-up and deletes the record.
#pragma once

#include <cstdint>
#include <string>

class IBuffer;
struct HTTP_REQ_CONTEXT;

enum AsyncRequestState : int32_t {
  ASYNC_CREATED = 1,
  ASYNC_SENT = 5,
  ASYNC_DONE = 7,
  ASYNC_WAITING = 9,  // an HTTP request waiting for a worker
};

// Returns the event subtype to raise (60 or more; anything less raises nothing) and writes the
// id of the map it made into *asyncMap (left at -1 when it made none).
using AsyncCompletion = int32_t (*)(HTTP_REQ_CONTEXT* request, IBuffer* buffer, int32_t* asyncMap);
using AsyncCleanup = void (*)(HTTP_REQ_CONTEXT* request);

struct HTTP_REQ_CONTEXT {
  // Takes the next id and joins the list, newest first.
  HTTP_REQ_CONTEXT(AsyncCompletion completion, AsyncCleanup cleanup, IBuffer* buffer, const char* url);
  virtual ~HTTP_REQ_CONTEXT();  // destroys the response-header map
  HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
  HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

  HTTP_REQ_CONTEXT* next = nullptr;
  bool active = true;
  int32_t state = ASYNC_CREATED;
  AsyncCompletion completion;
  AsyncCleanup cleanup;
  IBuffer* buffer;
  std::string url;
  int32_t id;
  int32_t httpStatus = 200;
  int32_t headerMap = -1;  // ds_map of the response headers
  std::string data;        // the response body
};

// The id the next record will take (the platform services answer with it).
int32_t AsyncRequest_PeekNextId();
// The head of the list (newest first).
HTTP_REQ_CONTEXT* AsyncRequest_Head();
// Takes a record out of the list (it stays allocated).
void AsyncRequest_Unlink(HTTP_REQ_CONTEXT* request);

// The ds_map routines of the library, which this layer cannot reach itself: the map of a
// response's header text, and destroying a map. Registered by the runner's wiring.
struct AsyncMapHooks {
  int32_t (*headerMap)(const char* headerText);
  void (*destroyMap)(int32_t id);
};
void AsyncRequest_SetMapHooks(const AsyncMapHooks& hooks);
int32_t AsyncRequest_BuildHeaderMap(const char* headerText);  // -1 without the hook
void AsyncRequest_DestroyMap(int32_t id);

// The asynchronous stage's share of the step: polls the HTTP workers, then completes every
// finished request. `raise` gets each completion's subtype and map: it sets `async_load` to
// the map, raises other event `subtype` and sets `async_load` back to -1; the map is destroyed
// after it returns.
using AsyncRaiseEvent = void (*)(int32_t subtype, int32_t asyncMap);
void AsyncRequest_RunStage(AsyncRaiseEvent raise);

// Deletes every record (shutdown and tests); HTTP workers are stopped first. The id counter
// starts again at 0.
void AsyncRequest_FreeAll();
