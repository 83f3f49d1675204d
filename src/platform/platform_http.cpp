/*
 * Runs one blocking libcurl transfer per call on a fresh easy handle. Platform_HttpPerform turns
 * the request into curl options and starts the transfer; meanwhile curl calls OnBody, OnHeader and
 * OnProgress, which reach the request and response through the Exchange they are handed. The
 * result is then pieced together from curl's return code, the HTTP status and the tooLarge flag.
 */
#include "platform/platform_http.h"

#include <curl/curl.h>

#include <mutex>

namespace {

struct Exchange {
  const PlatformHttpRequest* request;
  PlatformHttpResponse* response;
  bool tooLarge = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  size_t n = size * count;
  std::vector<uint8_t>& body = x->response->body;
  // Tested before appending, so the body stays within the limit: with a limit of 100 and 90 bytes
  // held, a chunk of 10 is kept and one of 11 ends the transfer.
  if (body.size() + n > x->request->bodyLimit) {
    x->tooLarge = true;
    return 0;  // ends the transfer
  }
  body.insert(body.end(), data, data + n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  size_t n = size * count;
  std::string line(data, n);
  // Each answer of a redirect chain starts with its status line: keep only the last answer.
  if (line.compare(0, 5, "HTTP/") == 0) x->response->headerText.clear();
  x->response->headerText += line;
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<Exchange*>(user);
  // A nonzero return makes curl abort; without a cancel flag the transfer goes on.
  return x->request->cancel != nullptr && x->request->cancel->load() ? 1 : 0;
}

}  // namespace

void Platform_HttpInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void Platform_HttpPerform(const PlatformHttpRequest& request, PlatformHttpResponse* response) {
  *response = PlatformHttpResponse();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    response->error = "the HTTP library could not start";
    return;
  }
  Exchange x{&request, response};
  char errorText[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  // Lines of the header text; "Expect:" keeps large bodies from waiting for a 100 answer.
  size_t start = 0;
  const std::string& h = request.headerText;
  while (start < h.size()) {
    size_t end = h.find("\r\n", start);
    if (end == std::string::npos) end = h.size();
    // Empty lines are skipped. curl copies the string, so the temporary may go.
    if (end > start) headers = curl_slist_append(headers, h.substr(start, end - start).c_str());
    start = end + 2;
  }
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quorvex HTTP");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
  // Less than 1 byte a second over stallSeconds counts as a stall.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stallSeconds));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.wholeSeconds));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &x);
  // Progress calls are off by default, and cancelling depends on them.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  bool sendBody = !request.body.empty() || request.method == "POST";
  if (sendBody) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // curl does not copy this data, so request.body must stay unchanged until the transfer ends.
    // Setting it also turns the request into a POST.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  }
  if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (request.method != (sendBody ? "POST" : "GET")) {
    // Replaces just the verb when it differs from the one curl would use: a GET with a body needs
    // this, as the body made it a POST.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  response->status = static_cast<int32_t>(status);
  // The status stays 0 when no answer came; one broken off midway is answered but not complete.
  response->answered = status != 0;
  response->complete = rc == CURLE_OK;
  if (rc != CURLE_OK) {
    response->body.clear();
    // The limit is tested first, as curl itself would only report a failed write.
    response->error = x.tooLarge ? "the answer is larger than " + std::to_string(request.bodyLimit) + " bytes"
                      : errorText[0] != '\0' ? errorText
                                             : curl_easy_strerror(rc);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}
