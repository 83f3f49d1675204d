// Under the display's OpenGL (llvmpipe on the test machines): the whole frame of the game room
// with ten players, as a client draws it (its own player and nine remote players, blood), once
// as an innocent (the visibility mask built and applied) and once as the traitor (see-all).
// Prints the median frame of each, their ratio (target: masked at most 3 times see-all), and the
// masked frame against the 16.7 ms of a 60 Hz frame (target: well within it).
//
// How the frame target is read: as a player's machine draws, with the software renderer's own
// drawing threads (llvmpipe's default, one per core), by the wall clock from the step to the
// finished draw: the time a player waits for a frame. The same frames on one drawing thread
// (LP_NUM_THREADS=0) are printed beside it, by the wall clock and by that thread's processor
// time: the frame's whole work, which moves least with the load of a shared machine and is the
// figure to compare changes by. The renderer reads the variable when the display's context is
// made, so the benchmark runs itself once for each setting and prints the machine's load.
//
// Frames are taken in turns, so a change of load on a shared machine falls on both alike; each
// frame is the step, the draw and the present, finished (glFinish) before the clocks stop.
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/bench_process.h"
#include "bench/gl_frame_clock.h"
#include "platform/gl_context.h"
#include "tests/support/traitor_house_world.h"

namespace {

namespace g = game;
using qvtest::TraitorHouse;
using bench::Median;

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

struct FrameTime {
  double wallMs, threadMs;
};

double ClockMs(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

FrameTime TimeFrame(bool traitor, int frame) {
  g::G(g::global::traitor) = traitor ? 1 : 0;
  Spurt(frame);
  const double wall = ClockMs(CLOCK_MONOTONIC), thread = ClockMs(CLOCK_THREAD_CPUTIME_ID);
  TraitorHouse::Frames(1, true);
  glFinish();
  return {ClockMs(CLOCK_MONOTONIC) - wall, ClockMs(CLOCK_THREAD_CPUTIME_ID) - thread};
}

// One setting's run, in a process of its own: prints "frames <masked wall> <see-all wall>
// <masked thread> <see-all thread> <renderer>" (milliseconds, medians).
int TimeFrames() {
  if (!TraitorHouse::Open(true)) {
    std::printf("skipped\n");
    return 0;
  }
  platform::GL_SetSwapInterval(0);
  MakeScene();
  for (int k = 0; k < 10; ++k) TimeFrame(k % 2 == 0, k);  // warm up: surfaces, pages, programs
  std::vector<double> maskedWall, seeAllWall, maskedThread, seeAllThread;
  for (int k = 0; k < kTimedFrames; ++k) {
    const FrameTime m = TimeFrame(false, 2 * k), s = TimeFrame(true, 2 * k + 1);
    maskedWall.push_back(m.wallMs);
    maskedThread.push_back(m.threadMs);
    seeAllWall.push_back(s.wallMs);
    seeAllThread.push_back(s.threadMs);
  }
  std::printf("frames %.3f %.3f %.3f %.3f %s\n", Median(maskedWall), Median(seeAllWall), Median(maskedThread),
              Median(seeAllThread), reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  TraitorHouse::Close();
  return 0;
}

struct Run {
  bool ok = false;
  double maskedWall = 0, seeAllWall = 0, maskedThread = 0, seeAllThread = 0;
  std::string renderer;
};

// Runs this program again with LP_NUM_THREADS as given (null: unset) and reads its medians.
Run RunWithThreads(const char* threads) {
  if (threads) setenv("LP_NUM_THREADS", threads, 1);
  else unsetenv("LP_NUM_THREADS");
  Run run;
  bench::Child child;
  if (!bench::StartWithPipe({"/proc/self/exe", "--frames"}, false, &child)) return run;
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(child.out, buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  close(child.out);
  int status = 0;
  waitpid(child.pid, &status, 0);
  const size_t at = out.rfind("\nframes ");
  if (at == std::string::npos) return run;
  char renderer[256] = "";
  run.ok = std::sscanf(out.c_str() + at + 1, "frames %lf %lf %lf %lf %255[^\n]", &run.maskedWall, &run.seeAllWall,
                       &run.maskedThread, &run.seeAllThread, renderer) == 5;
  run.renderer = renderer;
  return run;
}

std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--frames") == 0) return TimeFrames();
  const char* given = std::getenv("LP_NUM_THREADS");
  const std::string loadBefore = Load();
  const Run threaded = RunWithThreads(nullptr), single = RunWithThreads("0");
  if (given) setenv("LP_NUM_THREADS", given, 1);
  if (!threaded.ok || !single.ok) {
    std::printf("visibility renderer under OpenGL: no display or no game data, skipped\n");
    return 0;
  }
  std::printf("\nThe game room's frame with 10 players under %s (%ld processors, load %s before, %s after):\n",
              threaded.renderer.c_str(), sysconf(_SC_NPROCESSORS_ONLN), loadBefore.c_str(), Load().c_str());
  std::printf("  drawing threads   clock                   masked (innocent)   see-all (traitor)   ratio\n");
  const struct {
    const char* threads;
    const char* clock;
    double masked, seeAll;
  } rows[] = {
      {"default", "wall", threaded.maskedWall, threaded.seeAllWall},
      {"1", "wall", single.maskedWall, single.seeAllWall},
      {"1", "the thread's processor", single.maskedThread, single.seeAllThread},
  };
  for (const auto& r : rows)
    std::printf("  %-17s %-23s %8.2f ms %18.2f ms %10.2f\n", r.threads, r.clock, r.masked, r.seeAll,
                r.seeAll > 0 ? r.masked / r.seeAll : 0.0);
  std::printf("masked at most 3 times see-all (target): %.2f with the default threads, %.2f on one\n",
              threaded.maskedWall / threaded.seeAllWall, single.maskedThread / single.seeAllThread);
  std::printf("masked frame against a 60 Hz frame (target well below 1, read with the default threads by the "
              "wall clock): %.2f of %.1f ms, ratio %.2f (one drawing thread: %.2f)\n",
              threaded.maskedWall, kFrameMs, threaded.maskedWall / kFrameMs, single.maskedWall / kFrameMs);
  return 0;
}
