// The start-up benchmark: how soon `traitor-house` (the build's own, as `make run` starts it)
// shows its main menu, how much memory it holds there and what an idle menu frame costs, beside
// the peer engine (LÖVE 11.4, Debian package `love`) starting an empty window on the same display.
//
// Both sides are watched from outside, as a player sees them, so the release build needs no
// test seam: the time to the first presented frame runs from the start of the process until the
// middle of the screen (where both windows open) first shows a colour that is neither the
// screen's own nor black (ours opens black and shows black until its first drawn frame; the
// peer's program, bench/peers/love-empty, clears its window to a blue). After that ours idles in
// its main menu at the room's speed, 30 frames a second: after 300 frames its peak resident
// memory (VmHWM of /proc/PID/status) is read, and its processor time (user and system, from
// /proc/PID/stat) over the next `--idle` seconds is divided by the frames of that time.
// Targets: start-up at most 1.5 times the peer's; peak memory at most 400 MB.
//
// Usage: bench_startup [--runs N] [--idle SECONDS] [--no-peer] [--game PATH] [--peer DIR]
// Each start-up figure is the median of --runs runs a side (3 unless given), taken in turn.
// Run under scripts/with-display: it needs an X display, and the machine may be shared.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kMenuFramesPerSecond = 30;  // the main menu's room speed
constexpr int kFramesBeforeMemory = 300;
constexpr double kStartTimeout = 120;

using Clock = std::chrono::steady_clock;

struct Settings {
  int runs = 3;
  double idleSeconds = 5;
  bool peer = true;
  std::string game = QV_BINARY_DIR "/traitor-house";
  std::string peerFolder = QV_SOURCE_DIR "/bench/peers/love-empty";
};

// A line across and a line down the middle of the screen, where both windows open.
class ScreenMiddle {
 public:
  explicit ScreenMiddle(Display* d) : d_(d), root_(DefaultRootWindow(d)) {
    const int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
    across_ = {w / 2 - 300, h / 2, 600, 1};
    down_ = {w / 2, h / 2 - 200, 1, 400};
    Snapshot(&before_);
  }
  // True once some pixel is neither what the screen showed before nor black.
  bool Drawn() {
    std::vector<unsigned long> now;
    Snapshot(&now);
    for (size_t i = 0; i < now.size() && i < before_.size(); ++i)
      if (now[i] != before_[i] && (now[i] & 0xFFFFFF) != 0) return true;
    return false;
  }

 private:
  struct Area {
    int x, y, w, h;
  };
  void Snapshot(std::vector<unsigned long>* out) {
    out->clear();
    for (const Area& a : {across_, down_}) {
      XImage* im = XGetImage(d_, root_, a.x, a.y, unsigned(a.w), unsigned(a.h), AllPlanes, ZPixmap);
      if (im == nullptr) continue;
      for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) out->push_back(XGetPixel(im, x, y));
      XDestroyImage(im);
    }
  }
  Display* d_;
  Window root_;
  Area across_{}, down_{};
  std::vector<unsigned long> before_;
};

pid_t Start(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Seconds from the start until the first drawn frame; -1 when the process ends or times out.
double UntilDrawn(pid_t pid, ScreenMiddle* screen, Clock::time_point start) {
  while (Seconds(start) < kStartTimeout) {
    if (screen->Drawn()) return Seconds(start);
    if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -1;
}

// VmHWM of the process, in megabytes (0 when unreadable).
double PeakMegabytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return 0;
}

// User and system processor time of the process, in seconds.
double ProcessorSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = all.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  double ticks = 0;
  // Fields 14 (utime) and 15 (stime), counted from the state (field 3).
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i >= 14) ticks += std::strtod(field.c_str(), nullptr);
  return ticks / double(sysconf(_SC_CLK_TCK));
}

struct Startup {
  std::vector<double> seconds;
  double Median() const {
    if (seconds.empty()) return -1;
    std::vector<double> s = seconds;
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
  }
};

void Usage() {
  std::fprintf(stderr, "usage: bench_startup [--runs N] [--idle SECONDS] [--no-peer] [--game PATH] [--peer DIR]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (a == "--runs") s.runs = std::max(1, std::atoi(value().c_str()));
    else if (a == "--idle") s.idleSeconds = std::max(1.0, std::atof(value().c_str()));
    else if (a == "--no-peer") s.peer = false;
    else if (a == "--game") s.game = value();
    else if (a == "--peer") s.peerFolder = value();
    else Usage();
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "bench_startup: no X display (run it under scripts/with-display)\n");
    return 1;
  }
  if (s.peer && access(s.peerFolder.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "bench_startup: no peer program in %s\n", s.peerFolder.c_str());
    return 1;
  }

  Startup ours, peer;
  double peakMb = 0, cpuPerFrameMs = -1, peerPeakMb = 0;
  for (int run = 0; run < s.runs; ++run) {
    for (bool isPeer : {false, true}) {
      if (isPeer && !s.peer) continue;
      ScreenMiddle screen(display);
      const Clock::time_point start = Clock::now();
      pid_t pid = isPeer ? Start({"love", s.peerFolder}) : Start({s.game});
      if (pid < 0) {
        std::fprintf(stderr, "bench_startup: cannot start %s\n", isPeer ? "love" : s.game.c_str());
        return 1;
      }
      const double drawn = UntilDrawn(pid, &screen, start);
      if (drawn < 0) {
        std::fprintf(stderr, "bench_startup: %s showed no frame\n", isPeer ? "the peer" : "the game");
        Stop(pid);
        return 1;
      }
      (isPeer ? peer : ours).seconds.push_back(drawn);
      // Memory and idle frames: once a side, on its first run.
      if (run == 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(double(kFramesBeforeMemory) / kMenuFramesPerSecond));
        (isPeer ? peerPeakMb : peakMb) = PeakMegabytes(pid);
        if (!isPeer) {
          const double cpu0 = ProcessorSeconds(pid);
          const Clock::time_point idle = Clock::now();
          std::this_thread::sleep_for(std::chrono::duration<double>(s.idleSeconds));
          const double frames = Seconds(idle) * kMenuFramesPerSecond;
          cpuPerFrameMs = (ProcessorSeconds(pid) - cpu0) * 1000.0 / frames;
        }
      }
      Stop(pid);
    }
  }
  XCloseDisplay(display);

  std::printf("start-up (median of %d)           ours %8.3f s", s.runs, ours.Median());
  if (s.peer)
    std::printf("   peer's empty window %8.3f s   ratio %.2f (target <= 1.5)", peer.Median(),
                ours.Median() / peer.Median());
  std::printf("\npeak resident memory, main menu  ours %8.1f MB  (target <= 400)", peakMb);
  if (s.peer) std::printf("   peer's empty window %.1f MB", peerPeakMb);
  std::printf("\nprocessor time per idle menu frame %7.2f ms (%d frames a second, over %.0f s)\n", cpuPerFrameMs,
              kMenuFramesPerSecond, s.idleSeconds);
  return 0;
}
