// The list of asynchronous requests and the asynchronous stage's walk over it.
#include "data/async_request.h"
#include "data/data_hook_fields.h"

#include "data/http_service.h"

namespace {

struct AsyncState {
  HTTP_REQ_CONTEXT* head = nullptr;
  int32_t nextId = 0;
  AsyncMapHooks hooks{};
};

AsyncState& State() {
  static AsyncState s;
  return s;
}

}  // namespace

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(AsyncCompletion completion_, AsyncCleanup cleanup_, IBuffer* buffer_,
                                   const char* url_)
    : completion(completion_), cleanup(cleanup_), buffer(buffer_), url(url_ != nullptr ? url_ : ""),
      id(State().nextId++) {
  // The id is already taken in the initialiser list, so ids rise while the list runs newest to
  // oldest.
  next = State().head;
  State().head = this;
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() {
  if (headerMap != -1) AsyncRequest_DestroyMap(headerMap);
}

int32_t AsyncRequest_PeekNextId() { return State().nextId; }
HTTP_REQ_CONTEXT* AsyncRequest_Head() { return State().head; }

void AsyncRequest_Unlink(HTTP_REQ_CONTEXT* request) {
  // link points at the pointer that leads to the current record, so taking out the head needs no
  // special case. A record that is not in the list changes nothing.
  for (HTTP_REQ_CONTEXT** link = &State().head; *link != nullptr; link = &(*link)->next) {
    if (*link == request) {
      *link = request->next;
      request->next = nullptr;
      return;
    }
  }
}

void AsyncRequest_SetMapHooks(const AsyncMapHooks& hooks) { State().hooks = hooks; }
const AsyncMapHooks& AsyncRequest_MapHooks() { return State().hooks; }

int32_t AsyncRequest_BuildHeaderMap(const char* headerText) {
  return State().hooks.headerMap != nullptr ? State().hooks.headerMap(headerText) : -1;
}

void AsyncRequest_DestroyMap(int32_t id) {
  // A negative id means no map, so callers may pass an untouched -1 without testing it.
  if (id >= 0 && State().hooks.destroyMap != nullptr) State().hooks.destroyMap(id);
}

void AsyncRequest_RunStage(AsyncRaiseEvent raise) {
  HTTP_PollThreads();
  // The walk starts again from the head after each completed request: a completion or an
  // event may add requests or finish others.
  for (;;) {
    HTTP_REQ_CONTEXT* r = State().head;
    while (r != nullptr && !(r->active && r->state == ASYNC_DONE)) r = r->next;
    if (r == nullptr) return;
    // Unlinked before the callbacks run, so a walk from the head during them cannot reach this
    // record, which is deleted below.
    AsyncRequest_Unlink(r);
    int32_t map = -1;
    int32_t subtype = r->completion != nullptr ? r->completion(r, r->buffer, &map) : 0;
    // A subtype of 59 or less skips the event, but the map is still destroyed and the record still
    // deleted.
    if (subtype >= 60 && raise != nullptr) raise(subtype, map);
    AsyncRequest_DestroyMap(map);
    if (r->cleanup != nullptr) r->cleanup(r);
    delete r;
  }
}

void AsyncRequest_FreeAll() {
  HTTP_StopAll();
  while (HTTP_REQ_CONTEXT* r = State().head) {
    // The head moves on first because the destructor does not unlink the record. Completion and
    // clean-up callbacks are not run here.
    State().head = r->next;
    delete r;
  }
  State().nextId = 0;
}
