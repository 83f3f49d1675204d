// One HTTP or HTTPS exchange, run to its end on the calling thread (libcurl). Redirects are
// followed (http and https only), certificates are checked against the system's store.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PlatformHttpRequest {
  std::string url;
  std::string method;      // "GET", "POST", or any other verb
  std::string headerText;  // extra header lines, each ended by CR LF
  std::string body;        // sent when not empty, or always for "POST"
  size_t bodyLimit = 0;    // the largest response body accepted
  const std::atomic<bool>* cancel = nullptr;  // when it turns true the exchange stops
  // A server that sends nothing for this long fails the exchange, and no exchange lasts longer
  // than the whole limit: a server that accepts and never answers must not hold a worker.
  int32_t stallSeconds = 30;
  int32_t wholeSeconds = 600;
};

struct PlatformHttpResponse {
  // False when no answer came: the address did not resolve, the connection or the request
  // failed. `error` then says why.
  bool answered = false;
  // False when the answer's body could not be read whole (a broken connection, or a body
  // larger than the limit); `body` is then empty and `error` says why.
  bool complete = false;
  int32_t status = 0;
  std::string headerText;  // the final answer's status and header lines, each ended by CR LF
  std::vector<uint8_t> body;
  std::string error;
};

// Once, on the main thread, before any exchange.
void Platform_HttpInit();
void Platform_HttpPerform(const PlatformHttpRequest& request, PlatformHttpResponse* response);
