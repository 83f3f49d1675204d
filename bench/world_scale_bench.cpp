// The world at scale, through the real runner: a game (written here with the qvpack writer, run
// by `quorvex`) creates N instances of one kind, runs frames, then destroys them all, and prints
// what each took. Three kinds: "still" (no events, not drawn), "empty" (an empty step event) and
// "mover" (a step event doing x += 1). Beside it, a Lua 5.4 program does the same per-object work
// over a table of N objects (nothing, an empty function call, o.x = o.x + 1), timed the same way.
//
// Printed per N and kind: creation and destruction of N (ms, and ms per 1,000), the whole frame's
// cost per instance (ns: frames are unpaced, so a frame is the runner's whole loop) against Lua's
// per-object loop, and their ratio. A frame of the empty room is measured first: with software
// OpenGL its clear and present alone take most of a millisecond, which whole-frame figures spread
// over the instances, so "over room" gives what each instance adds to a frame.
//
//   bench_world_scale [--counts 1000,10000,100000] [--frames 30] [--keep]
//
// --keep leaves the game and the Lua program in /tmp (their paths are printed) to profile one run:
//   quorvex -noaudio -game GAME n=10000 kind=0 frames=300
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "platform/platform_services.h"
#include "qvpack/model.h"

namespace {

const char* const kKinds[] = {"still", "empty", "mover"};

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

qvpack::GameData ScaleGame() {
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
  g.objects.resize(4);
  g.objects[0].name = "ctl";
  g.objects[0].visible = false;
  on(&g.objects[0], 0, 0, kCreate);
  on(&g.objects[0], 3, 1, kBeginStep);
  for (int k = 0; k < 3; ++k) {
    g.objects[static_cast<size_t>(k + 1)].name = kKinds[k];
    g.objects[static_cast<size_t>(k + 1)].visible = false;
  }
  on(&g.objects[2], 3, 0, "");
  on(&g.objects[3], 3, 0, "x += 1;");
  g.rooms.resize(1);
  g.rooms[0].name = "r";
  g.rooms[0].speed = 100000;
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
local objects = {}
local t = clock()
for i = 1, n do objects[i] = {x = 0, y = 0, step = kind == 1 and step or nil} end
print(string.format("RESULT create_us=%.0f", (clock() - t) * 1e6))
local function frame()
  for i = 1, #objects do
    local o = objects[i]
    if kind == 1 then o.step(o) elseif kind == 2 then o.x = o.x + 1 end
  end
end
for f = 1, 2 do frame() end
t = clock()
for f = 1, frames do frame() end
print(string.format("RESULT frame_us=%.3f", (clock() - t) * 1e6 / frames))
t = clock()
objects = {}
collectgarbage()
print(string.format("RESULT destroy_us=%.0f", (clock() - t) * 1e6))
)";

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
  std::vector<int> counts = {1000, 10000, 100000};
  int frames = 30;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const bool valued = i + 1 < argc;
    if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else if (valued && std::strcmp(argv[i], "--frames") == 0) {
      frames = std::atoi(argv[++i]);
    } else if (valued && std::strcmp(argv[i], "--counts") == 0) {
      counts.clear();
      std::istringstream list(argv[++i]);
      for (std::string c; std::getline(list, c, ',');) counts.push_back(std::atoi(c.c_str()));
    }
  }
  const std::string dir = "/tmp/bench_world_scale_" + std::to_string(getpid());
  const std::string game = dir + ".win", lua = dir + ".lua";
  {
    const std::vector<uint8_t> bytes = qvpack::Write(ScaleGame());
    std::ofstream(game, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(lua) << kLua;
  }
  const std::string runner = Platform_ExecutableFolder() + "/src/main/quorvex";
  std::printf("world at scale: whole frames through quorvex against a Lua 5.4 loop doing the same per-object work\n");
  auto runGame = [&](int n, int kind) {
    return Results({runner, "-noaudio", "-game", game, "n=" + std::to_string(n), "kind=" + std::to_string(kind),
                    "frames=" + std::to_string(frames)});
  };
  std::map<std::string, double> empty = runGame(0, 0);
  const double roomUs = empty.count("frame_us") ? empty["frame_us"] : 0;
  std::printf("empty room: %.1f us per frame\n", roomUs);
  std::printf("%8s %-6s %11s %11s %11s %10s %11s %9s %9s %8s\n", "N", "kind", "create ms", "destroy ms", "ns/inst",
              "over room", "lua ns/obj", "ratio", "over/lua", "lua crt");
  for (int n : counts) {
    for (int kind = 0; kind < 3; ++kind) {
      std::map<std::string, double> ours = runGame(n, kind);
      std::map<std::string, double> peer =
          Results({"lua5.4", lua, std::to_string(n), std::to_string(kind), std::to_string(frames)});
      const double ns = ours.count("frame_us") ? ours["frame_us"] * 1000.0 / n : -1;
      const double luaNs = peer.count("frame_us") ? peer["frame_us"] * 1000.0 / n : -1;
      const double over = ns > 0 ? (ours["frame_us"] - roomUs) * 1000.0 / n : -1;
      std::printf("%8d %-6s %11.1f %11.1f %11.1f %10.1f %11.1f %9.2f %9.2f %8.1f\n", n, kKinds[kind],
                  ours.count("create_us") ? ours["create_us"] / 1000.0 : -1,
                  ours.count("destroy_us") ? ours["destroy_us"] / 1000.0 : -1, ns, over, luaNs,
                  ns > 0 && luaNs > 0 ? ns / luaNs : -1, ns > 0 && luaNs > 0 ? over / luaNs : -1,
                  peer.count("create_us") ? peer["create_us"] / 1000.0 : -1);
      std::fflush(stdout);
    }
  }
  if (keep) {
    std::printf("kept: %s %s\n", game.c_str(), lua.c_str());
  } else {
    std::remove(game.c_str());
    std::remove(lua.c_str());
  }
  return 0;
}
