// The downloads behind sprite_add, sprite_replace, background_add and background_replace with a
// URL. A request's load settings wait here by request id; the completion runs on the main
// thread in the asynchronous stage, so the tables are never touched from a worker.
#include "lib/resource_url_loads.h"

#include <cstring>
#include <map>
#include <utility>

#include "core/console.h"
#include "data/async_request.h"
#include "data/background.h"
#include "data/http_service.h"
#include "data/resource_image.h"
#include "data/sprite.h"
#include "lib/ds_tables.h"

namespace {

constexpr int32_t kImageLoadedEvent = 60;

struct UrlLoad {
  bool sprite = true;
  int32_t index = -1;
  SpriteUrlLoad spriteHow;
  BackgroundUrlLoad backgroundHow;
};

struct UrlLoadState {
  std::map<int32_t, UrlLoad> pending;  // by request id
};
UrlLoadState& State() {
  static UrlLoadState s;
  return s;
}

// Only the three formats a download may carry, known by their first bytes.
bool KnownImage(const std::string& d) {
  auto starts = [&](const char* magic, size_t n) { return d.size() >= n && std::memcmp(d.data(), magic, n) == 0; };
  return starts("\xFF\xD8\xFF", 3) || starts("GIF8", 4) || starts("\x89PNG", 4);
}

bool Decode(const std::string& d, ResourceImage* image) {
  return KnownImage(d) && ResourceImage_Decode(reinterpret_cast<const uint8_t*>(d.data()),
                                               static_cast<uint32_t>(d.size()), image);
}

bool Apply(const UrlLoad& load, const std::string& data) {
  ResourceImage image;
  if (load.sprite) {
    CSprite* s = Sprite_Exists(load.index) ? Sprite_Data(load.index) : nullptr;
    if (s == nullptr) return true;  // deleted meanwhile: nothing to fill
    const SpriteUrlLoad& h = load.spriteHow;
    if (!Decode(data, &image) || !s->LoadFromImage(std::move(image), h.frames, h.precise, h.removeBackground,
                                                    h.smooth, h.xOrigin, h.yOrigin, !h.removeBackground))
      return false;
    s->preload = true;
    return true;
  }
  CBackground* b = Background_Exists(load.index) ? Background_Data(load.index) : nullptr;
  if (b == nullptr) return true;
  const BackgroundUrlLoad& h = load.backgroundHow;
  if (!Decode(data, &image)) return false;
  b->CreateFromImage(std::move(image), h.removeBackground, h.smooth, h.preload, !h.removeBackground);
  return true;
}

int32_t Loaded(HTTP_REQ_CONTEXT* r, IBuffer*, int32_t* asyncMap) {
  auto it = State().pending.find(r->id);
  if (it == State().pending.end()) return kImageLoadedEvent;
  const UrlLoad load = it->second;
  State().pending.erase(it);
  *asyncMap = CreateDsMap(4, "filename", 0.0, r->url.c_str(), "id", static_cast<double>(load.index), nullptr,
                          "http_status", static_cast<double>(r->httpStatus), nullptr, "status",
                          r->data.empty() ? -1.0 : 0.0, nullptr);
  if (r->httpStatus == 200 && !r->data.empty() && !Apply(load, r->data) && Core_GeneralLog() != nullptr)
    Core_GeneralLog()->Output(load.sprite ? "Failed to decode data in Sprite_Add %s\n" : "Failed to decode data in Background_Add %s\n",
                         r->url.c_str());
  return kImageLoadedEvent;
}

// A request dropped without completing forgets its settings.
void Forget(HTTP_REQ_CONTEXT* r) { State().pending.erase(r->id); }

bool Start(const char* url, const UrlLoad& load) {
  const int32_t id = HTTP_Get(url, Loaded, Forget, nullptr);
  if (id < 0) return false;
  State().pending[id] = load;
  return true;
}

}  // namespace

bool ResourceUrl_LoadSprite(int32_t sprite, const char* url, const SpriteUrlLoad& how) {
  UrlLoad load;
  load.sprite = true;
  load.index = sprite;
  load.spriteHow = how;
  return Start(url, load);
}

bool ResourceUrl_LoadBackground(int32_t background, const char* url, const BackgroundUrlLoad& how) {
  UrlLoad load;
  load.sprite = false;
  load.index = background;
  load.backgroundHow = how;
  return Start(url, load);
}
