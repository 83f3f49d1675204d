// The world at scale, through the real runner: a game (written here with the qvpack writer, run
// by `quorvex`) creates N instances of one kind, runs frames, then destroys them all, and prints
// what each took. Five kinds: "still" (no events, not drawn), "empty" (an empty step event),
// "mover" (a step event doing x += 1), "depth" (each step a new y and depth = -y: the room's depth
// order re-filed in a new order every frame) and "byid" (x += 1 through the instance's id, a
// look-up by id per access). Beside it, a Lua 5.4 program does the same per-object work over a
// table of N objects (nothing, an empty function call, o.x = o.x + 1, new depths and a sort by
// them, o.x = o.x + 1 through a table by id), timed the same way.
//
// Printed per N and kind: creation and destruction of N (ms, and ms per 1,000), the whole frame's
// cost per instance (ns: frames are unpaced, so a frame is the runner's whole loop) against Lua's
// per-object loop, and their ratio. A frame of the empty room is measured first: with software
// OpenGL its clear and present alone take most of a millisecond, which whole-frame figures spread
// over the instances, so "over room" gives what each instance adds to a frame.
//
//   bench_world_scale [--counts 1000,10000,100000] [--kinds 0,1,2,3,4] [--frames 30] [--keep]
//                     [--runner PATH]...
//
// The same whole frames are also run in a small room (320 x 240) and printed beside, labelled so:
// the default room's window costs most of a frame at small counts, and the small room shows how
// much of a whole frame per instance is the window's and how much the instances'.
//
// Creation is set against the floor of this machine's memory: a child of the bench allocates the
// instances' bytes (N x sizeof(CInstance)) in blocks of the instance slabs' size, with the
// runner's memory settings, and writes every line once, as creation first touches them ("touch
// ms"). On this kind of virtual machine new memory is dear and its price swings (the first large
// process after start-up pays the most): creation beyond that floor is the runner's own.
//
// The empty room is set against the floor of this machine's OpenGL, a minimal program in a window
// of the room's size, unpaced: "swap" only shows the window, "clear+swap" clears it first (on the
// software renderer a clear of the window costs more than the runner's copy of its application
// surface over it, which is why the runner clears that surface, not the window).
//
// Each --runner adds a runner binary to compare (default: the quorvex built beside the bench); with
// several, each N and kind runs them in turn, so before and after share one run's machine load.
// --keep leaves the game and the Lua program in /tmp (their paths are printed) to profile one run:
//   quorvex -noaudio -game GAME n=10000 kind=0 frames=300
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <GL/gl.h>
#include <SDL.h>

#include "bench/bench_process.h"
#include "platform/gl_context.h"
#include "platform/platform_memory.h"
#include "platform/platform_services.h"
#include "qvpack/model.h"
#include "world/instance.h"

namespace {

const char* const kKinds[] = {"still", "empty", "mover", "depth", "byid"};
constexpr int kKindCount = 5;

// Parameters arrive as key=value words on the runner's command line. The controller times the
// creation in its create event, then the gap between its begin steps over `frames` frames (the
// room's speed is far above what any frame reaches, so nothing waits), then the destruction from
// the destroy calls to the step after, when the instances are gone.
const char kCreate[] = R"(
n = 1000; kind = 0; frames = 30;
var i, p, k;
for (i = 1; i < parameter_count(); i += 1) {
  p = parameter_string(i);
  k = string_pos("=", p);
  if (k > 1) {
    v = real(string_delete(p, 1, k));
    switch (string_copy(p, 1, k - 1)) {
      case "n": n = v; break;
      case "kind": kind = v; break;
      case "frames": frames = v; break;
    }
  }
}
obj = kind + 1;
var t; t = get_timer();
repeat (n) instance_create(0, 0, obj);
show_debug_message("RESULT create_us=" + string(get_timer() - t));
frame = 0; t_frames = 0; t_destroy = 0;
)";

const char kBeginStep[] = R"(
frame += 1;
if (frame == 3) t_frames = get_timer();
if (frame == 3 + frames) {
  show_debug_message("RESULT frame_us=" + string((get_timer() - t_frames) / frames));
  t_destroy = get_timer();
  with (obj) instance_destroy();
}
if (frame == 4 + frames) {
  show_debug_message("RESULT destroy_us=" + string(get_timer() - t_destroy) + " left=" + string(instance_number(obj)));
  game_end();
}
)";

qvpack::GameData ScaleGame(int width, int height) {
  qvpack::GameData g;
  g.header.gameName = "WorldScale";
  g.header.roomOrder = {0};
  g.header.lastInstanceId = 100100;
  g.writeCode = false;
  auto on = [](qvpack::Object* o, int type, int subtype, const std::string& code) {
    qvpack::Action a;
    a.codeText = code;
    o->events[static_cast<size_t>(type)].push_back({static_cast<uint32_t>(subtype), {a}});
  };
  g.objects.resize(1 + kKindCount);
  g.objects[0].name = "ctl";
  g.objects[0].visible = false;
  on(&g.objects[0], 0, 0, kCreate);
  on(&g.objects[0], 3, 1, kBeginStep);
  for (int k = 0; k < kKindCount; ++k) {
    g.objects[static_cast<size_t>(k + 1)].name = std::string("obj_") + kKinds[k];  // not a variable's name
    g.objects[static_cast<size_t>(k + 1)].visible = false;
  }
  on(&g.objects[2], 3, 0, "");
  on(&g.objects[3], 3, 0, "x += 1;");
  on(&g.objects[4], 0, 0, "y = (id * 7919) mod 1000;");
  on(&g.objects[4], 3, 0, "y = (y * 7 + 13) mod 1000; depth = -y;");
  on(&g.objects[5], 3, 0, "var o; o = id; o.x += 1;");
  g.rooms.resize(1);
  g.rooms[0].name = "r";
  g.rooms[0].speed = 100000;
  g.rooms[0].width = width;
  g.rooms[0].height = height;
  g.header.windowWidth = width;  // the window takes the room's size
  g.header.windowHeight = height;
  qvpack::RoomInstance c;
  c.object = 0;
  c.id = 100001;
  g.rooms[0].instances = {c};
  return g;
}

// The same work in Lua 5.4: objects in a table, each frame a loop over them.
const char kLua[] = R"(
local n, kind, frames = tonumber(arg[1]), tonumber(arg[2]), tonumber(arg[3])
local clock = os.clock
local function step(o) end
local function deeper(a, b) return a.depth < b.depth end
local objects, byid = {}, {}
local t = clock()
for i = 1, n do
  local o = {id = 100100 + i, x = 0, y = ((100100 + i) * 7919) % 1000, depth = 0, step = kind == 1 and step or nil}
  objects[i] = o
  byid[o.id] = o
end
print(string.format("RESULT create_us=%.0f", (clock() - t) * 1e6))
local function frame()
  for i = 1, #objects do
    local o = objects[i]
    if kind == 1 then o.step(o) elseif kind == 2 then o.x = o.x + 1
    elseif kind == 3 then o.y = (o.y * 7 + 13) % 1000; o.depth = -o.y
    elseif kind == 4 then local p = byid[o.id]; p.x = p.x + 1 end
  end
  if kind == 3 then table.sort(objects, deeper) end
end
for f = 1, 2 do frame() end
t = clock()
for f = 1, frames do frame() end
print(string.format("RESULT frame_us=%.3f", (clock() - t) * 1e6 / frames))
t = clock()
objects, byid = {}, {}
collectgarbage()
print(string.format("RESULT destroy_us=%.0f", (clock() - t) * 1e6))
)";

// The floor: what the OpenGL of this display costs for a frame that only shows, or clears and
// shows, a window of the room's size, measured as the game measures its frames. Runs in a child (`--floor`) so the
// bench's own process never holds a window.
int Floor(int frames) {
  constexpr int kW = 1024, kH = 640;  // the room's size
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  platform::GL_PrepareWindowAttributes();  // the runner's own
  SDL_Window* window = SDL_CreateWindow("floor", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!context) return 1;
  SDL_GL_SetSwapInterval(0);
  // 0: swap only; 1: clear the window, then swap.
  auto frame = [&](int what) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    glClearColor(0.75f, 0.75f, 0.75f, 1);
    if (what == 1) glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
  };
  const char* const names[] = {"swap_us", "clear_us"};
  for (int what = 0; what < 2; ++what) {
    for (int f = 0; f < 3; ++f) frame(what);
    const uint64_t start = SDL_GetPerformanceCounter();
    for (int f = 0; f < frames; ++f) frame(what);
    const double us = double(SDL_GetPerformanceCounter() - start) * 1e6 / double(SDL_GetPerformanceFrequency());
    std::printf("RESULT %s=%.1f\n", names[what], us / frames);
  }
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}

// The memory floor of creation: `bytes` in blocks of an instance slab's size, each line written
// once, under the runner's own memory settings (the child re-runs itself with them first).
int Touch(char** argv, long bytes) {
  Platform_UseHugePagesForLargeBlocks(argv);
  constexpr size_t kSlab = 256 * sizeof(CInstance);  // as SlabPool<CInstance, 256> takes them
  std::vector<char*> blocks;
  const uint64_t start = SDL_GetPerformanceCounter();
  for (long done = 0; done < bytes; done += long(kSlab)) {
    auto* block = static_cast<char*>(std::aligned_alloc(alignof(CInstance), kSlab));
    if (!block) return 1;
    for (size_t k = 0; k < kSlab; k += 64) block[k] = 1;
    blocks.push_back(block);
  }
  const double us = double(SDL_GetPerformanceCounter() - start) * 1e6 / double(SDL_GetPerformanceFrequency());
  std::printf("RESULT touch_us=%.0f\n", us);
  for (char* b : blocks) std::free(b);
  return 0;
}

// Runs a program and collects its "RESULT key=value" words.
std::map<std::string, double> Results(const std::vector<std::string>& args) {
  std::map<std::string, double> out;
  bench::Child child;
  if (!bench::StartWithPipe(args, true, &child)) return out;
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(child.out, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(child.out);
  int status = 0;
  waitpid(child.pid, &status, 0);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("RESULT ", 0) != 0) continue;
    std::istringstream words(line.substr(7));
    for (std::string w; words >> w;) {
      const size_t eq = w.find('=');
      if (eq != std::string::npos) out[w.substr(0, eq)] = std::atof(w.c_str() + eq + 1);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) return Floor(std::atoi(argv[2]));
  if (argc == 3 && std::strcmp(argv[1], "--touch") == 0) return Touch(argv, std::atol(argv[2]));
  std::vector<int> counts = {1000, 10000, 100000};
  std::vector<int> kinds = {0, 1, 2, 3, 4};
  std::vector<std::string> runners;
  int frames = 30;
  bool keep = false;
  auto numbers = [](const char* text) {
    std::vector<int> out;
    std::istringstream list(text);
    for (std::string c; std::getline(list, c, ',');) out.push_back(std::atoi(c.c_str()));
    return out;
  };
  for (int i = 1; i < argc; ++i) {
    const bool valued = i + 1 < argc;
    if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else if (valued && std::strcmp(argv[i], "--frames") == 0) {
      frames = std::atoi(argv[++i]);
    } else if (valued && std::strcmp(argv[i], "--counts") == 0) {
      counts = numbers(argv[++i]);
    } else if (valued && std::strcmp(argv[i], "--kinds") == 0) {
      kinds.clear();
      for (int k : numbers(argv[++i]))
        if (k >= 0 && k < kKindCount) kinds.push_back(k);
    } else if (valued && std::strcmp(argv[i], "--runner") == 0) {
      runners.push_back(argv[++i]);
    }
  }
  const std::string dir = "/tmp/bench_world_scale_" + std::to_string(getpid());
  const std::string game = dir + ".win", small = dir + "_small.win", lua = dir + ".lua";
  {
    for (const auto& [path, w, h] : {std::tuple{game, 1024, 640}, std::tuple{small, 320, 240}}) {
      const std::vector<uint8_t> bytes = qvpack::Write(ScaleGame(w, h));
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::ofstream(lua) << kLua;
  }
  if (runners.empty()) runners.push_back(Platform_ExecutableFolder() + "/src/main/quorvex");
  std::printf("world at scale: whole frames through quorvex against a Lua 5.4 loop doing the same per-object work\n");
  auto runGame = [&](const std::string& runner, const std::string& which, int n, int kind, int frameCount) {
    return Results({runner, "-noaudio", "-game", which, "n=" + std::to_string(n), "kind=" + std::to_string(kind),
                    "frames=" + std::to_string(frameCount)});
  };
  std::vector<double> roomUs, smallUs;
  for (size_t r = 0; r < runners.size(); ++r) {
    // Every "over room" figure leans on these: more frames than the others, as they cost little.
    std::map<std::string, double> empty = runGame(runners[r], game, 0, 0, std::max(frames, 30) * 10);
    std::map<std::string, double> emptySmall = runGame(runners[r], small, 0, 0, std::max(frames, 30) * 10);
    roomUs.push_back(empty.count("frame_us") ? empty["frame_us"] : 0);
    smallUs.push_back(emptySmall.count("frame_us") ? emptySmall["frame_us"] : 0);
    std::printf("runner %zu: %s; empty room: %.1f us per frame (320 x 240 room: %.1f us)\n", r, runners[r].c_str(),
                roomUs.back(), smallUs.back());
  }
  {
    std::map<std::string, double> floor = Results({argv[0], "--floor", std::to_string(std::max(frames, 100))});
    auto us = [&](const char* key) { return floor.count(key) ? floor[key] : -1.0; };
    std::printf("OpenGL floor, a window of the room's size: swap %.1f us, clear+swap %.1f us per frame\n",
                us("swap_us"), us("clear_us"));
  }
  std::printf("%8s %-6s %2s %11s %9s %11s %11s %10s %11s %9s %9s %8s %12s %11s\n", "N", "kind", "r", "create ms",
              "touch ms", "destroy ms", "ns/inst", "over room", "lua ns/obj", "ratio", "over/lua", "lua crt",
              "320x240 ns", "320x240 ovr");
  for (int n : counts) {
    std::map<std::string, double> touch =
        Results({argv[0], "--touch", std::to_string(static_cast<long>(n) * static_cast<long>(sizeof(CInstance)))});
    const double touchMs = touch.count("touch_us") ? touch["touch_us"] / 1000.0 : -1;
    for (int kind : kinds) {
      std::map<std::string, double> peer =
          Results({"lua5.4", lua, std::to_string(n), std::to_string(kind), std::to_string(frames)});
      for (size_t r = 0; r < runners.size(); ++r) {
        std::map<std::string, double> ours = runGame(runners[r], game, n, kind, frames);
        std::map<std::string, double> oursSmall = runGame(runners[r], small, n, kind, frames);
        const double ns = ours.count("frame_us") ? ours["frame_us"] * 1000.0 / n : -1;
        const double smallNs = oursSmall.count("frame_us") ? oursSmall["frame_us"] * 1000.0 / n : -1;
        const double smallOver = smallNs > 0 ? (oursSmall["frame_us"] - smallUs[r]) * 1000.0 / n : -1;
        const double luaNs = peer.count("frame_us") ? peer["frame_us"] * 1000.0 / n : -1;
        const double over = ns > 0 ? (ours["frame_us"] - roomUs[r]) * 1000.0 / n : -1;
        std::printf("%8d %-6s %2zu %11.1f %9.1f %11.1f %11.1f %10.1f %11.1f %9.2f %9.2f %8.1f %12.1f %11.1f\n", n,
                    kKinds[kind], r, ours.count("create_us") ? ours["create_us"] / 1000.0 : -1, touchMs,
                    ours.count("destroy_us") ? ours["destroy_us"] / 1000.0 : -1, ns, over, luaNs,
                    ns > 0 && luaNs > 0 ? ns / luaNs : -1, ns > 0 && luaNs > 0 ? over / luaNs : -1,
                    peer.count("create_us") ? peer["create_us"] / 1000.0 : -1, smallNs, smallOver);
        std::fflush(stdout);
      }
    }
  }
  if (keep) {
    std::printf("kept: %s %s %s\n", game.c_str(), small.c_str(), lua.c_str());
  } else {
    std::remove(game.c_str());
    std::remove(small.c_str());
    std::remove(lua.c_str());
  }
  return 0;
}
