// The sprite benchmark: how many sprites a game keeps moving and drawing at 60 frames a second,
// side by side with a peer engine's program doing the same work, in one run on one display.
//
// Ours is a game as one would write it for this engine: a game-data file (made here with the
// qvpack writer, its one 26 x 37 image drawn by this code) run by the real runner, `quorvex`,
// whose one controller object runs script code on the virtual machine:
//   - the sprites live in four instance arrays (x, y, horizontal and vertical speed): the
//     language has no records, and parallel arrays are its nearest to the peer's table of
//     tables, walked by one loop just as the peer's Lua loop walks its table;
//   - loop bounds and constants are copied into locals first (`var`), as the peer's Lua keeps
//     them in locals and upvalues;
//   - its step event moves every sprite (gravity 0.5, a floor bounce of 0.85 with a random kick
//     half of the time, walls that reflect), the peer's update line for line;
//   - its draw event draws each sprite with one `draw_sprite` call through the built-in table,
//     then a caption in the built-in font over a black rectangle, as the peer does;
//   - clipped mode draws the sprites into a 1 x 1 surface instead of the screen: full-size
//     quads of which only one pixel can be covered, the nearest the language comes to the peer's
//     1 x 1 scissor, so that what is measured is the script, the built-in and the submission;
//   - timing is the game's own: `get_timer` at the top of each step, so a frame is the whole
//     loop (step, room draw, frame end, present). After each count it skips 10 frames, takes the
//     mean of the next 120 and stops at the first count whose mean is over 1/60 s. Counts grow
//     as the peer's do: max(step, count x growth).
// The window is 1024 x 640 without vsync; the room's speed is too high for the runner ever to
// wait, as the peer's loop never sleeps.
//
// The peer (../shared/peers/love-bunnymark, Debian package `love`) runs three ways: one draw
// call per sprite, one sprite batch, and one call per sprite under a 1 x 1 scissor.
// Targets: our clipped count at least twice the peer's clipped count, and our count with the
// fill at least the peer's batched count.
//
// Usage: bench_sprites [--start N] [--step N] [--growth F] [--peers DIR] [--no-peer] [--repeat N]
//                      [--only fill|clip] [--probe-fill N] [--probe-clip N] [--write FILE]
// Each count is the median of --repeat runs (3 unless given), the peer's runs taken in turn with
// ours, as the peer's own runner takes the median of three: one run of either side can move
// by a sixth with the machine's load.
// Besides the counts it splits each side's cost: the mean frame with one sprite and the cost of
// each further sprite (from a run at 1 and one at N sprites: 1000 filled, where more swamps the
// rasteriser, and 20000 clipped; 0: none), so the per-sprite path can be judged apart from what
// every frame costs.
// --write only writes the game-data file, to run or profile by hand:
//   quorvex -game FILE clip=1 start=20000 max=20000 [frames=N warmup=N] [move=0: no update loop]
// Run under scripts/with-display; frame times are wall-clock times and the machine is shared.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "platform/platform_services.h"
#include "qvpack/image_pack.h"
#include "qvpack/model.h"

namespace {

constexpr int kImageWidth = 26, kImageHeight = 37;

struct Settings {
  int start = 1000, step = 500;
  double growth = 0.02;
  std::string peers;
  bool peer = true;
  std::string only;
  std::string write;
  int probeFill = 1000, probeClip = 20000;
  int repeat = 3;
};

// The peer's image: a white rabbit head with pink inner ears and black eyes.
qvpack::Image SpriteImage() {
  auto inside = [](int x, int y, double cx, double cy, double rx, double ry) {
    const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
    return dx * dx + dy * dy <= 1;
  };
  qvpack::Image image;
  image.width = kImageWidth;
  image.height = kImageHeight;
  image.rgba.assign(kImageWidth * kImageHeight * 4, 0);
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      const bool ear = inside(x, y, 8, 9, 3.5, 9) || inside(x, y, 18, 9, 3.5, 9);
      if (!inside(x, y, 13, 25, 12, 11.5) && !ear) continue;
      uint8_t r = 255, g = 255, b = 255;
      if (inside(x, y, 9.5, 22, 1.4, 1.7) || inside(x, y, 16.5, 22, 1.4, 1.7)) r = g = b = 0;
      else if (inside(x, y, 8, 9.5, 1.6, 6) || inside(x, y, 18, 9.5, 1.6, 6)) g = 178, b = 191;
      uint8_t* p = &image.rgba[(y * kImageWidth + x) * 4];
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  }
  return image;
}

// The controller's events. Parameters arrive as key=value words on the runner's command line.
const char kCreate[] = R"(
clip = 0; move = 1; start = 1000; step = 500; growth = 0.02; frames = 120; warmup = 10;
max_count = 500000; max_time = 900;
var i, p, k;
for (i = 1; i < parameter_count(); i += 1) {
  p = parameter_string(i);
  k = string_pos("=", p);
  if (k > 1) {
    v = real(string_delete(p, 1, k));
    switch (string_copy(p, 1, k - 1)) {
      case "clip": clip = v; break;
      case "start": start = v; break;
      case "step": step = v; break;
      case "growth": growth = v; break;
      case "max": max_count = v; break;
      case "maxtime": max_time = v; break;
      case "frames": frames = v; break;
      case "warmup": warmup = v; break;
      case "move": move = v; break;
    }
  }
}
random_set_seed(42);
spr = 0;
max_x = 1024 - 26; max_y = 640 - 37;
n = 0; best = 0; first_over = -1; last_mean = 0; frame_no = 0; t_first = 0;
t_begin = get_timer();
caption = "";
target = -1;
if (clip) target = surface_create(1, 1);
show_debug_message("# sprites clip=" + string(clip) + " start=" + string(start) + " growth=" + string(growth));
show_debug_message("count  mean_frame_ms");
repeat (start) {
  bx[n] = random(1) * max_x; by[n] = random(1) * max_y * 0.5;
  bvx[n] = random(1) * 10; bvy[n] = random(1) * 10 - 5;
  n += 1;
}
)";

const char kStep[] = R"(
var now, mean, add, i, count, right, bottom, x1, y1, vx1, vy1;
now = get_timer();
if (frame_no == warmup) t_first = now;
else if (frame_no == warmup + frames) {
  mean = (now - t_first) / frames / 1000;
  last_mean = mean;
  show_debug_message(string(n) + "  " + string_format(mean, 1, 3));
  caption = string(n) + " sprites  " + string_format(mean, 1, 2) + " ms/frame";
  if (mean > 1000 / 60) {
    first_over = n;
  } else {
    best = n;
    if (n >= max_count || (now - t_begin) / 1000000 > max_time) first_over = 0;
  }
  if (first_over >= 0) {
    show_debug_message("RESULT clip=" + string(clip) + " max_count_at_60fps=" + string(best)
                       + " first_count_over=" + string(first_over));
    game_end();
    exit;
  }
  add = max(step, floor(n * growth));
  repeat (min(add, max_count - n)) {
    bx[n] = random(1) * max_x; by[n] = random(1) * max_y * 0.5;
    bvx[n] = random(1) * 10; bvy[n] = random(1) * 10 - 5;
    n += 1;
  }
  frame_no = 0;
}
frame_no += 1;
count = n; right = max_x; bottom = max_y;
if (move) for (i = 0; i < count; i += 1) {
  vx1 = bvx[i]; vy1 = bvy[i];
  x1 = bx[i] + vx1; y1 = by[i] + vy1; vy1 += 0.5;
  if (x1 > right) { vx1 = -vx1; x1 = right; }
  else if (x1 < 0) { vx1 = -vx1; x1 = 0; }
  if (y1 > bottom) {
    vy1 *= -0.85; y1 = bottom;
    if (random(1) > 0.5) vy1 -= random(1) * 6;
  } else if (y1 < 0) { vy1 = 0; y1 = 0; }
  bx[i] = x1; by[i] = y1; bvx[i] = vx1; bvy[i] = vy1;
}
)";

const char kDraw[] = R"(
var i, count, image;
count = n; image = spr;
if (clip) {
  if (!surface_exists(target)) target = surface_create(1, 1);
  surface_set_target(target);
}
for (i = 0; i < count; i += 1) draw_sprite(image, 0, bx[i], by[i]);
if (clip) surface_reset_target();
draw_set_colour(c_black);
draw_rectangle(0, 0, 330, 20, false);
draw_set_colour(c_white);
draw_text(4, 3, caption);
)";

qvpack::GameData SpriteGame() {
  qvpack::GameData g;
  g.header.gameName = "Sprites";
  g.header.windowWidth = 1024;
  g.header.windowHeight = 640;
  g.writeCode = false;  // the runner compiles the events to bytecode at load
  std::string error;
  const qvpack::Image image = SpriteImage();
  qvpack::Sprite s;
  s.name = "spr_rabbit";
  s.width = kImageWidth;
  s.height = kImageHeight;
  s.frames = qvpack::PackImages({image}, 256, &g, &error);
  s.precise = false;
  s.masks = {qvpack::MaskFromAlpha({&image}, kImageWidth, kImageHeight, &s.bboxLeft, &s.bboxTop, &s.bboxRight,
                                   &s.bboxBottom)};
  g.sprites.push_back(s);

  qvpack::Object o;
  o.name = "obj_sprites";
  for (auto [type, code] : {std::pair{0, kCreate}, {3, kStep}, {8, kDraw}}) {
    qvpack::Action a;
    a.codeText = code;
    o.events[static_cast<size_t>(type)].push_back({0, {a}});
  }
  g.objects.push_back(o);

  qvpack::Room r;
  r.name = "rm_sprites";
  r.width = 1024;
  r.height = 640;
  r.speed = 1000000;                   // never waits
  r.colour = 166u << 16 | 115u << 8 | 64;  // the peer's background (0.25, 0.45, 0.65)
  qvpack::RoomInstance controller;
  controller.object = 0;
  r.instances = {controller};
  g.rooms.push_back(r);
  g.header.roomOrder = {0};
  g.header.lastInstanceId = 100001;
  return g;
}

struct Outcome {
  int count = -1;         // -1: no result line
  double lastMean = -1;   // ms, of the last count measured
};

// Runs a program (looked up in PATH), echoes its count lines to stderr as they come, and takes
// the largest count from its RESULT line.
Outcome RunCounting(const std::vector<std::string>& args, const char* label) {
  Outcome outcome;
  bench::Child child;
  if (!bench::StartWithPipe(args, true, &child)) {
    std::fprintf(stderr, "%s: cannot start %s\n", label, args[0].c_str());
    return outcome;
  }
  std::string pending;
  char buffer[4096];
  for (ssize_t n; (n = read(child.out, buffer, sizeof buffer)) > 0;) {
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
      const std::string line = pending.substr(0, eol);
      // Count lines: "count  mean_ms ..." from both programs.
      int count = 0;
      double mean = 0;
      if (std::sscanf(line.c_str(), "%d %lf", &count, &mean) == 2) outcome.lastMean = mean;
      if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) || line.rfind("RESULT", 0) == 0))
        std::fprintf(stderr, "  %s: %s\n", label, line.c_str());
      const size_t at = line.find("max_count_at_60fps=");
      if (line.rfind("RESULT", 0) == 0 && at != std::string::npos)
        outcome.count = std::atoi(line.c_str() + at + std::strlen("max_count_at_60fps="));
    }
  }
  close(child.out);
  int status = 0;
  waitpid(child.pid, &status, 0);
  return outcome;
}

bool IsFolder(const std::string& path) { return access((path + "/main.lua").c_str(), R_OK) == 0; }

// The peer's program: --peers, else the shared peers folder beside the source tree's checkout.
std::string PeerFolder(const Settings& s) {
  if (!s.peers.empty()) return s.peers + "/love-bunnymark";
  for (const char* up : {"/../shared/peers", "/../../shared/peers"}) {
    const std::string candidate = std::string(QV_SOURCE_DIR) + up + "/love-bunnymark";
    if (IsFolder(candidate)) return candidate;
  }
  return {};
}

std::string Figure(int count) { return count < 0 ? "-" : std::to_string(count); }

enum Mode { kOursFill, kPeerDraw, kPeerBatch, kOursClip, kPeerClip, kModeCount };
struct ModeInfo {
  const char* label;
  bool ours, clip;
  const char* peerMode;
};
constexpr ModeInfo kModes[kModeCount] = {{"ours fill", true, false, ""},
                                         {"peer draw", false, false, "draw"},
                                         {"peer batch", false, false, "batch"},
                                         {"ours clip", true, true, ""},
                                         {"peer draw clip", false, true, "draw"}};

struct Figures {
  std::vector<int> counts;  // one a run; -1: no result
  int probe = 0;
  double oneMs = 0, perSpriteUs = 0;
  // The median of the runs that gave a count (the mean of the middle two for an even number), or -1.
  int Median() const {
    std::vector<int> c;
    for (int n : counts)
      if (n >= 0) c.push_back(n);
    if (c.empty()) return -1;
    std::sort(c.begin(), c.end());
    const size_t mid = c.size() / 2;
    return c.size() % 2 ? c[mid] : (c[mid - 1] + c[mid]) / 2;
  }
  std::string Runs() const {
    std::string out;
    for (int n : counts) out += (out.empty() ? "" : " ") + (n < 0 ? std::string("-") : std::to_string(n));
    return out;
  }
};

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const bool more = i + 1 < argc;
    if (std::strcmp(argv[i], "--start") == 0 && more) s.start = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--step") == 0 && more) s.step = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--growth") == 0 && more) s.growth = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--peers") == 0 && more) s.peers = argv[++i];
    else if (std::strcmp(argv[i], "--only") == 0 && more) s.only = argv[++i];
    else if (std::strcmp(argv[i], "--no-peer") == 0) s.peer = false;
    else if (std::strcmp(argv[i], "--write") == 0 && more) s.write = argv[++i];
    else if (std::strcmp(argv[i], "--probe-fill") == 0 && more) s.probeFill = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--probe-clip") == 0 && more) s.probeClip = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--repeat") == 0 && more) s.repeat = std::max(1, std::atoi(argv[++i]));
  }
  const std::string game = s.write.empty() ? "/tmp/bench_sprites_" + std::to_string(getpid()) + ".win" : s.write;
  {
    const std::vector<uint8_t> bytes = qvpack::Write(SpriteGame());
    std::ofstream(game, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  if (!s.write.empty()) return 0;
  const std::string runner = Platform_ExecutableFolder() + "/src/main/quorvex";
  char growth[32];
  std::snprintf(growth, sizeof growth, "growth=%g", s.growth);
  const std::vector<std::string> ramp = {"start=" + std::to_string(s.start), "step=" + std::to_string(s.step),
                                         growth};
  // A fixed count: one measurement, then the program stops.
  auto fixed = [](int count) {
    return std::vector<std::string>{"start=" + std::to_string(count), "max=" + std::to_string(count)};
  };
  auto ours = [&](bool clip, const std::vector<std::string>& counts) {
    // Without audio, as the peer's configuration has it.
    std::vector<std::string> args = {runner, "-noaudio", "-game", game, clip ? "clip=1" : "clip=0"};
    args.insert(args.end(), counts.begin(), counts.end());
    return RunCounting(args, clip ? "ours clip" : "ours fill");
  };
  const std::string peerFolder = s.peer ? PeerFolder(s) : std::string();
  if (s.peer && peerFolder.empty()) std::fprintf(stderr, "bench_sprites: the peer's program was not found\n");
  // The peer on the same display, with the same software renderer.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  auto peer = [&](Mode m, const std::vector<std::string>& counts) {
    if (peerFolder.empty()) return Outcome{};
    std::vector<std::string> args = {"love", peerFolder, std::string("mode=") + kModes[m].peerMode,
                                     kModes[m].clip ? "clip=1" : "clip=0"};
    args.insert(args.end(), counts.begin(), counts.end());
    return RunCounting(args, kModes[m].label);
  };
  auto run = [&](Mode m, const std::vector<std::string>& counts) {
    return kModes[m].ours ? ours(kModes[m].clip, counts) : peer(m, counts);
  };

  // Each figure of ours runs right beside the peer's, so both sides see the same load.
  std::vector<Mode> modes;
  if (s.only != "clip") modes.insert(modes.end(), {kOursFill, kPeerDraw, kPeerBatch});
  if (s.only != "fill") modes.insert(modes.end(), {kOursClip, kPeerClip});
  Figures f[kModeCount];
  for (int round = 0; round < s.repeat; ++round)
    for (Mode m : modes) f[m].counts.push_back(run(m, ramp).count);
  for (Mode m : modes) {
    // The cost split: a frame with one sprite, and the cost of each further one.
    const int probe = kModes[m].clip ? s.probeClip : s.probeFill;
    if (probe > 1) {
      f[m].probe = probe;
      f[m].oneMs = run(m, fixed(1)).lastMean;
      const double manyMs = run(m, fixed(probe)).lastMean;
      if (f[m].oneMs > 0 && manyMs > 0) f[m].perSpriteUs = (manyMs - f[m].oneMs) * 1000 / (probe - 1);
    }
  }
  std::remove(game.c_str());

  std::printf("\nSprites at 60 frames a second (1024 x 640, no vsync; the most sprites whose mean frame over 120 "
              "frames stays within 1/60 s; median of %d runs)\n",
              s.repeat);
  std::printf("%-34s %10s %10s %8s  %s\n", "mode", "ours", "peer", "ratio", "target");
  auto row = [](const char* mode, int a, int b, const char* target) {
    const std::string ratio = a > 0 && b > 0 ? std::to_string(double(a) / b).substr(0, 4) : "-";
    std::printf("%-34s %10s %10s %8s  %s\n", mode, Figure(a).c_str(), Figure(b).c_str(), ratio.c_str(), target);
  };
  row("one call per sprite, filled", f[kOursFill].Median(), f[kPeerDraw].Median(), "");
  row("filled: ours vs peer's batch", f[kOursFill].Median(), f[kPeerBatch].Median(), ">= 1");
  row("one call per sprite, 1x1 clip", f[kOursClip].Median(), f[kPeerClip].Median(), ">= 2");
  std::printf("\nEach run's count\n");
  for (Mode m : modes) std::printf("%-22s %s\n", kModes[m].label, f[m].Runs().c_str());
  std::printf("\nCost split: mean frame with 1 sprite, and each further sprite (from 1 and N sprites)\n");
  std::printf("%-22s %8s %14s %14s\n", "program", "N", "1 sprite, ms", "per sprite, us");
  for (Mode m : modes)
    if (f[m].probe > 1)
      std::printf("%-22s %8d %14.2f %14.3f\n", kModes[m].label, f[m].probe, f[m].oneMs, f[m].perSpriteUs);
  return f[kOursFill].Median() < 0 && f[kOursClip].Median() < 0 ? 1 : 0;
}
