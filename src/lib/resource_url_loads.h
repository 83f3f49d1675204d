// Sprites and backgrounds named by an http or https URL: their slot exists at once and the
// image arrives with the download, as the image-loaded asynchronous event (other, 60) whose
// async_load map holds "filename", "id", "http_status" and "status".
#pragma once

#include <cstdint>

struct SpriteUrlLoad {
  int32_t frames = 1;
  bool precise = false, removeBackground = false, smooth = false;
  int32_t xOrigin = 0, yOrigin = 0;
};
struct BackgroundUrlLoad {
  bool removeBackground = false, smooth = false, preload = false;
};

// Start the download for an existing slot; false when no request could be made (the slot then
// stays empty).
bool ResourceUrl_LoadSprite(int32_t sprite, const char* url, const SpriteUrlLoad& how);
bool ResourceUrl_LoadBackground(int32_t background, const char* url, const BackgroundUrlLoad& how);
