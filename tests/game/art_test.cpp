// The game's drawn art and synthesised sounds: every sprite the art owns draws every frame at the
// game's sizes, animations change from frame to frame, the player's solid pixels fill exactly the
// bounding boxes that collisions use, sounds are audible, unclipped and of a sensible length, and
// the same sources give the same bytes.
#include "art.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using th_assets::Pcm;
using th_assets::SpriteSpec;

// Every sprite the art draws, at the size and frame count the game uses (the house, its mask
// and the room pieces come from the level, not from here).
const SpriteSpec kSprites[] = {
    {"sprFatalFront", 601, 567, 32},      {"sprPlayerKnifeAttack", 512, 512, 20},
    {"sprPlayerAxeAttack", 490, 670, 16}, {"sprPlayerIdle", 512, 512, 19},
    {"sprPlayerRunning", 512, 512, 20},   {"sprDamageFront", 512, 512, 12},
    {"sprFatalBack", 732, 535, 23},       {"sprDamageBack", 512, 512, 21},
    {"sprPlayerCrouch", 540, 589, 12},    {"sprPlayerJump", 540, 589, 14},
    {"sprTraitor", 477, 283, 1},          {"sprInnocent", 477, 283, 1},
    {"sprTimer", 256, 256, 1},            {"sprAxe", 512, 243, 1},
    {"sprKnife", 512, 202, 1},            {"sprHolder", 512, 256, 1},
    {"sprView", 3072, 1920, 1},           {"sprDoor", 512, 600, 4},
    {"sprServerTable", 640, 576, 1},      {"sprRefreshLobby", 128, 32, 1},
    {"sprDirectConnect", 128, 32, 1},     {"sprUnready", 128, 32, 1},
    {"sprStartGame", 128, 32, 1},         {"sprShowIP", 128, 32, 1},
    {"sprReadyUp", 128, 32, 1},           {"sprInfo", 512, 128, 1},
    {"sprStartServer", 804, 320, 1},      {"sprBrowseServer", 804, 320, 1},
    {"sprBackground", 2048, 2560, 1},     {"sprhelp", 624, 211, 1},
    {"sprChand", 512, 512, 11},           {"sprhelpnext", 323, 89, 1},
    {"sprhelpscreen", 2048, 2048, 2},     {"sprhelpback", 323, 89, 1},
    {"sprhelpmainmenu", 761, 91, 1},      {"sprLogo", 511, 190, 1},
    {"sprFireAxe", 512, 512, 2},          {"sprSound", 256, 256, 2},
    {"sprMusic", 256, 256, 2},
};

// Finds a sprite's row by its exact name. A name that is not in the table aborts the whole test
// program instead of failing one test, so whatever is passed here or to Drawn must stand in
// kSprites.
const SpriteSpec& Spec(const std::string& name) {
  for (const SpriteSpec& s : kSprites)
    if (name == s.name) return s;
  std::abort();
}

// Pixel bounds with all four edges inclusive. The defaults make an empty box: the left and top
// start so high, and the right and bottom so low, that the first Grow with a real box takes over
// its edges exactly.
struct Box {
  int l = 1 << 30, t = 1 << 30, r = -1, b = -1;
  // Growing by an empty box changes nothing, because its edges lose every min and max. Blank
  // frames can therefore be added without a check.
  void Grow(const Box& o) {
    l = std::min(l, o.l);
    t = std::min(t, o.t);
    r = std::max(r, o.r);
    b = std::max(b, o.b);
  }
  // Looking at the right edge is enough: it stays at -1 until a box with real pixels, whose right
  // edge is at least 0, is added.
  bool Empty() const { return r < 0; }
};

// What is kept of a drawn frame: a hash and a box instead of the pixels. One sprView frame alone
// is 3072 x 1920 x 4 bytes, about 23 MB, so caching images would be costly.
struct Frame {
  bool drawn = false;
  uint64_t hash = 0;
  Box solid;  // pixels with alpha above 0
};

// Owns a cairo image and the context that draws on it. The order of the two members matters: the
// surface is initialised first because the context is created from it. Measure takes it by
// reference, since the destructor releases both handles.
struct Surface {
  cairo_surface_t* s;
  cairo_t* cr;
  // A new cairo image surface starts fully transparent, so a solid pixel found later was put there
  // by the drawing code.
  Surface(int w, int h) : s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(s)) {}
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
};

// Takes the hash and the solid box in one pass over the pixels. The drawn flag is only stored in
// the result and does not affect the measuring, so a refused drawing can be measured too.
Frame Measure(Surface& sf, bool drawn) {
  Frame f;
  f.drawn = drawn;
  // Cairo may still hold pending drawing; it has to be flushed before the pixels are read directly
  // from memory.
  cairo_surface_flush(sf.s);
  const unsigned char* d = cairo_image_surface_get_data(sf.s);
  const int stride = cairo_image_surface_get_stride(sf.s);
  const int w = cairo_image_surface_get_width(sf.s), h = cairo_image_surface_get_height(sf.s);
  uint64_t hash = 1469598103934665603ULL;
  for (int y = 0; y < h; ++y) {
    // Rows are found by cairo's stride, which is the distance in bytes between row starts and is
    // not assumed to be four times the width.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(d + static_cast<size_t>(y) * stride);
    int first = -1, last = -1;
    for (int x = 0; x < w; ++x) {
      const uint32_t px = row[x];  // premultiplied ARGB, alpha in the top byte
      // An alpha of 1 already counts as solid, so the faint pixels of a smoothed edge widen the
      // box as much as opaque ones do.
      if (px >> 24) {
        if (first < 0) first = x;
        last = x;
      }
      // Transparent pixels go into the hash as well, and each step depends on the one before, so
      // moving a shape changes the hash and not just recolouring it. The unsigned multiplication
      // wraps around by design of the type.
      hash = (hash ^ px) * 1099511628211ULL;
    }
    // A row adds a box one pixel high, from its first to its last solid pixel. Blank rows add
    // nothing, so a fully transparent image leaves the box empty.
    if (first >= 0) f.solid.Grow({first, y, last, y});
  }
  f.hash = hash;
  return f;
}

// Each frame gets a new surface, so nothing of an earlier frame can show through in the hash or
// the box.
Frame DrawFrame(const SpriteSpec& spec, int frame) {
  Surface sf(spec.width, spec.height);
  bool ok = th_assets::Art_DrawSpriteFrame(spec, frame, sf.cr);
  return Measure(sf, ok);
}

std::vector<Frame> DrawAll(const SpriteSpec& spec) {
  std::vector<Frame> out;
  for (int i = 0; i < spec.frames; ++i) out.push_back(DrawFrame(spec, i));
  return out;
}

// Drawing is the slow part, so each sprite is drawn once and shared by the tests.
const std::vector<Frame>& Drawn(const std::string& name) {
  // The map lives as long as the test program, and std::map does not move its elements when others
  // are added. A caller may therefore hold the returned reference while further sprites are drawn.
  static std::map<std::string, std::vector<Frame>> drawn;
  auto it = drawn.find(name);
  // The key is the name alone, so the cache holds only the sizes in kSprites. Tests that want
  // another size call DrawAll or DrawFrame directly.
  if (it == drawn.end()) it = drawn.emplace(name, DrawAll(Spec(name))).first;
  return it->second;
}

TEST(GameArt, EverySpriteDrawsEveryFrameWithSomethingSolid) {
  for (const SpriteSpec& s : kSprites) {
    const auto& frames = Drawn(s.name);
    for (int i = 0; i < s.frames; ++i) {
      EXPECT_TRUE(frames[i].drawn) << s.name << " frame " << i;
      EXPECT_FALSE(frames[i].solid.Empty()) << s.name << " frame " << i << " is empty";
    }
  }
}

TEST(GameArt, AnimatedSpritesChangeFromFrameToFrame) {
  for (const SpriteSpec& s : kSprites) {
    if (s.frames < 2) continue;
    const auto& frames = Drawn(s.name);
    // Only neighbours are compared. An animation may come back to an earlier picture, and its last
    // frame may equal its first.
    for (int i = 1; i < s.frames; ++i)
      EXPECT_NE(frames[i].hash, frames[i - 1].hash) << s.name << " frame " << i << " repeats frame " << i - 1;
  }
}

TEST(GameArt, ButtonsAndPanelsAreSolidToTheirEdges) {
  // Clicks on buttons are tested against the sprite's box, so a button fills its sprite.
  for (const char* name : {"sprRefreshLobby", "sprDirectConnect", "sprUnready", "sprStartGame",
                           "sprShowIP", "sprReadyUp", "sprStartServer", "sprBrowseServer", "sprhelp",
                           "sprhelpnext", "sprhelpback", "sprhelpmainmenu", "sprServerTable"}) {
    const SpriteSpec& s = Spec(name);
    Box b = Drawn(name)[0].solid;
    EXPECT_EQ(b.l, 0) << name;
    EXPECT_EQ(b.t, 0) << name;
    // The box is inclusive, so the last column is width - 1: a 128 x 32 button must give 0, 0,
    // 127, 31. This checks how far the solid pixels reach, not that every pixel between is filled.
    EXPECT_EQ(b.r, s.width - 1) << name;
    EXPECT_EQ(b.b, s.height - 1) << name;
  }
}

TEST(GameArt, PlayerFramesFillExactlyTheCollisionBox) {
  // left, top, right, bottom (inclusive) of the solid pixels over all frames.
  struct Case {
    const char* name;
    Box box;
  } cases[] = {
      {"sprFatalFront", {15, 21, 600, 499}},      {"sprPlayerKnifeAttack", {175, 27, 451, 503}},
      {"sprPlayerAxeAttack", {37, 23, 479, 668}}, {"sprPlayerIdle", {152, 34, 331, 503}},
      {"sprPlayerRunning", {8, 37, 450, 510}},    {"sprDamageFront", {71, 27, 376, 509}},
      {"sprFatalBack", {23, 15, 717, 510}},       {"sprDamageBack", {123, 26, 438, 510}},
      {"sprPlayerCrouch", {98, 246, 391, 588}},   {"sprPlayerJump", {22, 9, 524, 588}},
  };
  for (const Case& c : cases) {
    // The boxes of all frames are joined before comparing, so no single frame has to reach all
    // four edges. The match is exact: one faint pixel outside the box in any frame fails the test.
    Box all;
    for (const Frame& f : Drawn(c.name)) all.Grow(f.solid);
    EXPECT_EQ(all.l, c.box.l) << c.name;
    EXPECT_EQ(all.t, c.box.t) << c.name;
    EXPECT_EQ(all.r, c.box.r) << c.name;
    EXPECT_EQ(all.b, c.box.b) << c.name;
  }
}

TEST(GameArt, DrawsToTheSizeItIsGiven) {
  // A catalogue that asks for another size gets the drawing scaled, and the player's box with it.
  Box all;
  // Half of the usual 512 x 512, so the box halves too. Left and top are 152 / 2 = 76 and 34 / 2 =
  // 17. The inclusive right edge 331 ends at 332, which halves to 166 and gives 165; the bottom
  // goes from 503 to 251 in the same way.
  for (const Frame& f : DrawAll({"sprPlayerIdle", 256, 256, 19})) all.Grow(f.solid);
  EXPECT_EQ(all.l, 76);
  EXPECT_EQ(all.t, 17);
  EXPECT_EQ(all.r, 165);
  EXPECT_EQ(all.b, 251);

  // Width and height are scaled by different factors here, 200 / 128 and 40 / 32, and the button
  // must still reach both far edges.
  Box b = DrawFrame({"sprReadyUp", 200, 40, 1}, 0).solid;
  EXPECT_EQ(b.r, 199);
  EXPECT_EQ(b.b, 39);
}

TEST(GameArt, RefusesWhatItCannotDraw) {
  // All refused drawings share this surface, so the one measurement at the end shows whether any
  // of them left a mark.
  Surface sf(16, 16);
  EXPECT_FALSE(th_assets::Art_DrawSpriteFrame({"sprNoSuchThing", 16, 16, 1}, 0, sf.cr));
  EXPECT_FALSE(th_assets::Art_DrawSpriteFrame({nullptr, 16, 16, 1}, 0, sf.cr));
  // The door has four frames, 0 to 3, so 4 is the first index past the end.
  EXPECT_FALSE(th_assets::Art_DrawSpriteFrame({"sprDoor", 16, 16, 4}, 4, sf.cr));
  EXPECT_FALSE(th_assets::Art_DrawSpriteFrame({"sprDoor", 16, 16, 4}, -1, sf.cr));
  EXPECT_FALSE(th_assets::Art_DrawSpriteFrame({"sprDoor", 0, 16, 4}, 0, sf.cr));
  EXPECT_FALSE(th_assets::Art_DrawBackground("background9", 16, 16, sf.cr));
  EXPECT_FALSE(th_assets::Art_DrawBackground(nullptr, 16, 16, sf.cr));
  Pcm pcm;
  EXPECT_FALSE(th_assets::Art_SynthesizeSound("sndNoSuchThing", pcm));
  EXPECT_TRUE(Measure(sf, false).solid.Empty()) << "a refusal drew something";
}

TEST(GameArt, BackgroundsCoverTheirWholeImage) {
  struct Case {
    const char* name;
    int w, h;
  } cases[] = {{"background0", 614, 512}, {"background1", 1024, 1024}, {"background2", 1024, 1024}};
  for (const Case& c : cases) {
    Surface sf(c.w, c.h);
    ASSERT_TRUE(th_assets::Art_DrawBackground(c.name, c.w, c.h, sf.cr)) << c.name;
    cairo_surface_flush(sf.s);
    const unsigned char* d = cairo_image_surface_get_data(sf.s);
    const int stride = cairo_image_surface_get_stride(sf.s);
    // Counts pixels that are not fully opaque. Cairo keeps a pixel as a 32-bit number in the
    // machine's byte order, so on a little-endian machine the alpha is byte 3 of each four.
    int transparent = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) transparent += d[y * stride + x * 4 + 3] != 255;
    EXPECT_EQ(transparent, 0) << c.name;
  }
}

struct SoundCase {
  const char* name;
  double minSeconds, maxSeconds;
  bool loops;
};

const SoundCase kSounds[] = {
    {"sndAxe1", 0.15, 0.8, false},   {"sndAxe2", 0.15, 0.8, false},   {"sndAxe3", 0.15, 0.8, false},
    {"sndAxe4", 0.15, 0.8, false},   {"sndAxe5", 0.15, 0.8, false},   {"sndScream1", 0.5, 2.0, false},
    {"sndScream2", 0.5, 2.0, false}, {"sndScream3", 0.5, 2.0, false}, {"sndMusic1", 4.0, 32.0, true},
    {"sndMusic2", 4.0, 32.0, true},  {"sndMusic3", 4.0, 32.0, true},
};

TEST(GameSounds, EverySoundIsAudibleUnclippedAndOfItsLength) {
  for (const SoundCase& c : kSounds) {
    Pcm pcm;
    ASSERT_TRUE(th_assets::Art_SynthesizeSound(c.name, pcm)) << c.name;
    // These checks stop the test at once because the length below divides by both the rate and the
    // channel count.
    ASSERT_GT(pcm.sampleRate, 0) << c.name;
    ASSERT_TRUE(pcm.channels == 1 || pcm.channels == 2) << c.name;
    ASSERT_EQ(pcm.samples.size() % pcm.channels, 0u) << c.name;
    // The sample count covers all channels together: 44100 samples in two channels at a rate of
    // 44100 last half a second.
    const double seconds = double(pcm.samples.size()) / pcm.channels / pcm.sampleRate;
    EXPECT_GE(seconds, c.minSeconds) << c.name;
    EXPECT_LE(seconds, c.maxSeconds) << c.name;
    double sum = 0;
    int peak = 0, atRail = 0;
    for (int16_t v : pcm.samples) {
      sum += double(v) * v;
      // The sample is widened to int first, since the absolute value of -32768 does not fit in 16
      // bits.
      peak = std::max(peak, std::abs(int(v)));
      atRail += v == 32767 || v == -32768;
    }
    // The root mean square stands for loudness over the whole sound, so a single loud click in
    // silence does not pass as audible; the peak is checked separately.
    EXPECT_GT(std::sqrt(sum / pcm.samples.size()), 1000) << c.name << " is nearly silent";
    EXPECT_GT(peak, 16000) << c.name;
    EXPECT_EQ(atRail, 0) << c.name << " clips";
  }
}

TEST(GameSounds, OneShotsStartAndEndQuietlyAndLoopsJoinWithoutAClick) {
  for (const SoundCase& c : kSounds) {
    Pcm pcm;
    ASSERT_TRUE(th_assets::Art_SynthesizeSound(c.name, pcm)) << c.name;
    const auto& s = pcm.samples;
    if (c.loops) {
      // The step from the last sample back to the first is no bigger than the steps inside.
      int biggestStep = 0;
      // The subtraction is done in int, so even a jump from -32768 to 32767 is measured correctly.
      for (size_t i = 1; i < s.size(); ++i) biggestStep = std::max(biggestStep, std::abs(s[i] - s[i - 1]));
      EXPECT_LE(std::abs(s.front() - s.back()), biggestStep) << c.name;
    } else {
      EXPECT_LT(std::abs(int(s.front())), 200) << c.name;
      EXPECT_LT(std::abs(int(s.back())), 200) << c.name;
    }
  }
}

TEST(GameArtDeterminism, TheSameSourcesGiveTheSameBytes) {
  // The cached frames may have been drawn long before by another test, so this also catches
  // drawing that depends on what was drawn in between.
  for (const SpriteSpec& s : kSprites) {
    const auto& first = Drawn(s.name);
    for (int i = 0; i < s.frames; ++i)
      EXPECT_EQ(DrawFrame(s, i).hash, first[i].hash) << s.name << " frame " << i;
  }
  for (const char* bg : {"background0", "background1", "background2"}) {
    uint64_t hashes[2];
    // Two passes, each on a new surface, fill the two hashes through the reference.
    for (uint64_t& h : hashes) {
      Surface sf(300, 200);
      ASSERT_TRUE(th_assets::Art_DrawBackground(bg, 300, 200, sf.cr));
      h = Measure(sf, true).hash;
    }
    EXPECT_EQ(hashes[0], hashes[1]) << bg;
  }
  for (const SoundCase& c : kSounds) {
    Pcm a, b;
    ASSERT_TRUE(th_assets::Art_SynthesizeSound(c.name, a));
    ASSERT_TRUE(th_assets::Art_SynthesizeSound(c.name, b));
    EXPECT_EQ(a.samples, b.samples) << c.name;
  }
}

}  // namespace
