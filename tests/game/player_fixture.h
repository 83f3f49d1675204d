// A small house with a drawn mask for the player's tests.
#pragma once

#include "level.h"

namespace qvtest {

// The house, in room pixels (the picture is the room's size, so the mask is unscaled):
// ground at 560 from wall to wall but for a gap at 1450..1550; a block at 200..300 rising to
// 400 (a ledge); a 60-pixel rise at 500..600 and a 70-pixel one at 800..900; a low step of 20
// at 1000..1050; a ceiling down to 380 over 1100..1300.
inline constexpr int kW = 1600, kH = 700, kGround = 560;

inline bool Solid(int x, int y) {
  if (x < 20 || x >= kW - 20) return true;
  if (x >= 1100 && x < 1300 && y < 380) return true;
  if (x >= 200 && x < 300 && y >= 400) return true;
  if (x >= 500 && x < 600 && y >= kGround - 60) return true;
  if (x >= 800 && x < 900 && y >= kGround - 70) return true;
  if (x >= 1000 && x < 1050 && y >= kGround - 20) return true;
  return y >= kGround && !(x >= 1450 && x < 1550);
}

inline th_assets::Level FixtureLevel() {
  th_assets::Level l;
  l.roomWidth = l.pictureWidth = kW;
  l.roomHeight = l.pictureHeight = kH;
  l.house = {0, 0, kW, kH};
  l.doors = {{350, 496, 0.25}, {1250, 496, 0.25}};
  l.chandeliers = {{700, 300, 0.5}};
  l.fireAxe = {1350, 496, 0.25};
  l.spawns = {{100, 496, 1}};
  return l;
}

inline th_assets::LevelMask FixtureMask() {
  th_assets::LevelMask m;
  m.width = kW;
  m.height = kH;
  m.solid.resize(size_t(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) m.solid[size_t(y) * kW + x] = Solid(x, y) ? 1 : 0;
  return m;
}

}  // namespace qvtest
