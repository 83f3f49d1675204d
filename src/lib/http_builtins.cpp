// http_get, http_post_string and http_request start requests and return their ids at once; the
// answer arrives as the asynchronous HTTP event (other, 62) with a ds_map in async_load, built by
// the two completions here. The requests themselves are the HTTP service's.
#include <cstring>
#include <map>
#include <string>

#include "core/buffer.h"
#include "data/http_service.h"
#include "lib/ds_tables.h"
#include "lib/file_builtins.h"
#include "lib/file_builtins_common.h"
#include "lib/http_builtins.h"
#include "lib/string_builtins.h"

using namespace file_builtin;

namespace {

constexpr int32_t kHttpEvent = 62;

// The buffer a request writes its answer into, by request id. Kept as a buffer id and looked
// up again at completion, so a buffer the game deleted meanwhile is never written.
struct HttpBuiltinsState {
  std::map<int32_t, std::pair<int32_t, IBuffer*>> targets;
};
HttpBuiltinsState& State() {
  static HttpBuiltinsState s;
  return s;
}

bool UrlAccepted(const char* url) {
  return std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0;
}

int32_t BuildMap(HTTP_REQ_CONTEXT* r, const ScriptValue& result) {
  int32_t id = Ds_NewMapIndex();
  auto* map = new CDS_Map();
  auto add = [&](const char* key, const ScriptValue& v) {
    ScriptValue k = ScriptValue_String(key);
    map->Add(&k, &v);
    Ds_Release(&k);
  };
  ScriptValue url = ScriptValue_String(r->url.c_str());
  add("id", ScriptValue_Real(r->id));
  add("url", url);
  add("result", result);
  add("http_status", ScriptValue_Real(r->httpStatus));
  add("response_headers", ScriptValue_Real(r->headerMap));
  add("status", ScriptValue_Real(r->data.empty() ? -1 : 0));
  Ds_Release(&url);
  Ds_MapTable.Store(id, map);
  return id;
}

FILE_ROUTINE(F_HttpGet) {
  const char* url = Text(argc, args, 0);
  SetReal(result, UrlAccepted(url) ? HTTP_Get(url, HTTP_GetDone, nullptr, nullptr) : -1);
}

FILE_ROUTINE(F_HttpPostString) {
  const char* url = Text(argc, args, 0);
  SetReal(result, UrlAccepted(url) ? HTTP_PostString(url, Text(argc, args, 1), HTTP_GetDone, nullptr, nullptr) : -1);
}

FILE_ROUTINE(F_HttpRequest) {
  SetReal(result, -1);
  std::string headers;
  if (!Http_HeaderText(qv::RoundToInt32(Real(argc, args, 2)), &headers)) {
    FILE_LOG("HttpError:%s\n", "a header name or value holds a line break; the request was not sent");
    return;
  }
  const char* url = Text(argc, args, 0);
  if (!UrlAccepted(url)) return;
  const char* method = Text(argc, args, 1);
  const ScriptValue& body = Arg(argc, args, 3);
  if (ScriptValue_Kind(body) == VALUE_STRING) {
    SetReal(result, HTTP_Request(url, method, headers.c_str(), ScriptValue_Text(body), HTTP_GetDone, nullptr, nullptr));
    return;
  }
  if (ScriptValue_Kind(body) != VALUE_REAL) return;
  int32_t bufferId = qv::RoundToInt32(body.real);
  IBuffer* buffer = Buffer_Get(bufferId);
  if (buffer == nullptr) return;
  if (buffer->Tell() != 0) {
    // The body is the buffer's data from the start, as text: it ends at the first zero byte.
    const char* data = reinterpret_cast<const char*>(buffer->Data());
    std::string text(data, data != nullptr ? strnlen(data, static_cast<size_t>(buffer->Size())) : 0);
    SetReal(result, HTTP_Request(url, method, headers.c_str(), text.c_str(), HTTP_GetDone, nullptr, nullptr));
    return;
  }
  int32_t id = HTTP_Request(url, method, headers.c_str(), "", HTTP_RequestDone, Http_ForgetTarget, nullptr);
  if (id >= 0) State().targets[id] = {bufferId, buffer};
  SetReal(result, id);
}

}  // namespace

bool Http_HeaderText(int32_t mapId, std::string* out) {
  out->clear();
  CDS_Map* map = Ds_MapTable.Get(mapId);
  if (map == nullptr) return true;
  bool safe = true;
  map->ForEach([&](const DsMapEntry& e) {
    // A real key or value is written as its text, as `string` writes it.
    std::string key = String_OfValue(e.key);
    std::string value = String_OfValue(e.value);
    if (key.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) safe = false;
    *out += key + ": " + value + "\r\n";
  });
  if (!safe) out->clear();
  return safe;
}

int32_t Http_HeaderMap(const char* headerText) {
  int32_t id = Ds_NewMapIndex();
  auto* map = new CDS_Map();
  const char* p = headerText != nullptr ? headerText : "";
  while (*p != '\0') {
    size_t n = std::strcspn(p, "\r\n");
    std::string line(p, n);
    p += n;
    while (*p == '\r' || *p == '\n') ++p;
    size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;  // the status line
    ScriptValue key = ScriptValue_String(line.substr(0, colon).c_str());
    ScriptValue value = ScriptValue_String(line.substr(colon + 2).c_str());
    map->Add(&key, &value);  // a repeated name keeps its first value
    Ds_Release(&key);
    Ds_Release(&value);
  }
  Ds_MapTable.Store(id, map);
  return id;
}

void Http_DestroyMap(int32_t id) { Ds_MapTable.Destroy(id); }

int32_t HTTP_GetDone(HTTP_REQ_CONTEXT* r, IBuffer*, int32_t* asyncMap) {
  // Read as text, the body ends at its first zero byte.
  std::string text(r->data.c_str());
  ScriptValue result = ScriptValue_String(text.c_str());
  *asyncMap = BuildMap(r, result);
  Ds_Release(&result);
  return kHttpEvent;
}

int32_t HTTP_RequestDone(HTTP_REQ_CONTEXT* r, IBuffer*, int32_t* asyncMap) {
  int32_t position = 0;
  auto it = State().targets.find(r->id);
  if (it != State().targets.end()) {
    IBuffer* buffer = Buffer_Get(it->second.first);
    if (buffer != nullptr && buffer == it->second.second) {
      position = buffer->Tell();
      int32_t n = static_cast<int32_t>(r->data.size());
      if (n > 0) buffer->CopyIn(r->data.data(), n, 0, n, position);
    }
  }
  *asyncMap = BuildMap(r, ScriptValue_Real(position));
  return kHttpEvent;
}

void Http_ForgetTarget(HTTP_REQ_CONTEXT* r) { State().targets.erase(r->id); }

void File_RegisterHttp() {
  Builtin_RegisterAll({
      {"http_post_string", F_HttpPostString, 2},
      {"http_get", F_HttpGet, 1},
      {"http_request", F_HttpRequest, 4},
  });
}
