// Under the display's OpenGL (llvmpipe on the test machines): the whole frame of the game room
// with ten players, as a client draws it (its own player and nine remote players, blood), once
// as an innocent (the visibility mask built and applied) and once as the traitor (see-all).
// Prints the median frame of each, their ratio (target: masked at most 3 times see-all), and the
// masked frame against the 16.7 ms of a 60 Hz frame (target: well within it).
//
// Frames are taken in turns, so a change of load on a shared machine falls on both alike; each
// frame is the step, the draw and the present, finished (glFinish) before the clock stops
// (bench/gl_frame_clock.h says which clock).
#include <epoxy/gl.h>

#include <cstdio>
#include <vector>

#include "bench/gl_frame_clock.h"
#include "platform/gl_context.h"
#include "tests/support/traitor_house_world.h"

namespace {

namespace g = game;
using qvtest::TraitorHouse;
using bench::Median;
using bench::NowMs;

constexpr double kFrameMs = 1000.0 / 60.0;
constexpr int kTimedFrames = 41;

// A client's round: its own player in the ballroom and nine others about the house, some in
// its room and cone, most not; blood in both.
void MakeScene() {
  g::G(g::global::haveServer) = 0;
  g::G(g::global::seed) = 7;
  g::G(g::global::playerTotal) = 10;
  TraitorHouse::Enter(g::rmGame);
  TraitorHouse::RemovePlayers();
  CInstance* own = TraitorHouse::Find(g::InstanceCreate(800, 800, g::objPlayer));
  g::Set(own, g::var::image_xscale, 0.25);
  g::Set(own, g::var::image_yscale, 0.25);
  g::I(own, g::inst::mHealth) = 4;
  g::I(own, g::inst::mCurrentWeapon) = g::KNIFE;
  const double spots[9][2] = {{1150, 800}, {700, 800},  {1250, 700},  {400, 800}, {1150, 1180},
                              {300, 1100}, {1500, 900}, {1700, 1100}, {900, 1200}};
  for (const auto& s : spots) {
    CInstance* p = TraitorHouse::Find(g::InstanceCreate(s[0], s[1], g::objOtherPlayer));
    g::Set(p, g::var::image_xscale, 0.25);
    g::Set(p, g::var::image_yscale, 0.25);
    g::Set(p, g::var::image_blend, 0x3050E0);
  }
}

// Keeps blood in the air: a spurt now and then, as hits make it.
void Spurt(int frame) {
  if (frame % 20 != 0) return;
  CInstance* self = Room_Current()->active.first;
  const double ps = g::Get(g::objBlood, g::inst::blood_ps).Real(), pt = g::Get(g::objBlood, g::inst::blood_p).Real();
  g::Call(self, self, g::fn::part_particles_create, ps, 1150, 760, pt, 50);
  g::Call(self, self, g::fn::part_particles_create, ps, 1150, 1150, pt, 50);
}

double TimeFrame(bool traitor, int frame) {
  g::G(g::global::traitor) = traitor ? 1 : 0;
  Spurt(frame);
  const double start = NowMs();
  TraitorHouse::Frames(1, true);
  glFinish();
  return NowMs() - start;
}

}  // namespace

int main() {
  if (!TraitorHouse::Open(true)) {
    std::printf("visibility renderer under OpenGL: no display or no game data, skipped\n");
    return 0;
  }
  platform::GL_SetSwapInterval(0);
  MakeScene();
  for (int k = 0; k < 10; ++k) TimeFrame(k % 2 == 0, k);  // warm up: surfaces, pages, programs
  std::vector<double> masked, seeAll;
  for (int k = 0; k < kTimedFrames; ++k) {
    masked.push_back(TimeFrame(false, 2 * k));
    seeAll.push_back(TimeFrame(true, 2 * k + 1));
  }
  const double m = Median(masked), s = Median(seeAll);
  std::printf("\nThe game room's frame with 10 players (%s) under %s:\n"
              "masked (innocent) %.2f ms, see-all (traitor) %.2f ms: ratio %.2f (target at most 3)\n"
              "masked frame against a 60 Hz frame: %.2f of %.1f ms, ratio %.2f (target well below 1)\n",
              bench::FrameClockName(),
              reinterpret_cast<const char*>(glGetString(GL_RENDERER)), m, s, s > 0 ? m / s : 0.0, m, kFrameMs,
              m / kFrameMs);
  TraitorHouse::Close();
  return 0;
}
