// HTTP requests on worker threads: at most 8 run at a time, further requests wait (oldest
// first) and start as workers finish. A finished request is marked done for the asynchronous
// stage (with its response-header map); one whose exchange failed before any answer is dropped
// with "HttpError:" in the general log.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/async_request.h"

constexpr int32_t HTTP_MAX_WORKERS = 8;
// The largest response body kept; a larger one is not handed over (the request completes with
// an empty body and the error is logged).
constexpr size_t HTTP_MAX_BODY = size_t(64) << 20;

// Each starts a request (or queues it when 8 run) and returns its id, or -1 when none was made.
// Header text and bodies are copied. A header text whose lines hold a CR or LF other than their
// CR LF end (which would smuggle in further headers) is refused with a log line.
int32_t HTTP_Get(const char* url, AsyncCompletion completion, AsyncCleanup cleanup, IBuffer* buffer);
int32_t HTTP_PostString(const char* url, const char* body, AsyncCompletion completion, AsyncCleanup cleanup,
                        IBuffer* buffer);
int32_t HTTP_Request(const char* url, const char* method, const char* headerText, const char* body,
                     AsyncCompletion completion, AsyncCleanup cleanup, IBuffer* buffer);

// Main thread, once a step: collects finished workers and starts waiting requests.
void HTTP_PollThreads();
int32_t HTTP_RunningCount();
// Stops every running exchange and waits for its worker (shutdown).
void HTTP_StopAll();
