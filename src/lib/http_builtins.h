// The HTTP built-ins' share of the request service: the completions that build the HTTP
// event's async_load map, and the ds_map work the service asks of the library.
#pragma once

#include <cstdint>
#include <string>

#include "data/async_request.h"

// Completion of http_get, http_post_string and http_request with a text body: "result" is the
// answer as text. Returns the event subtype 62.
int32_t HTTP_GetDone(HTTP_REQ_CONTEXT* request, IBuffer* buffer, int32_t* asyncMap);
// Completion of http_request into a buffer: the answer is written into the buffer at its
// position, and "result" is that position.
int32_t HTTP_RequestDone(HTTP_REQ_CONTEXT* request, IBuffer* buffer, int32_t* asyncMap);
// Clean-up of a request into a buffer.
void Http_ForgetTarget(HTTP_REQ_CONTEXT* request);

// The request header text of a ds_map ("key: value" CR LF per entry, in the map's order); ""
// for an id without a map. False (and "") when a key or value holds a CR or LF.
bool Http_HeaderText(int32_t mapId, std::string* out);
// A new ds_map of an answer's header lines (name before the first ": ", value after it; lines
// without one are skipped; a repeated name keeps its first value). Returns its id.
int32_t Http_HeaderMap(const char* headerText);
void Http_DestroyMap(int32_t id);
