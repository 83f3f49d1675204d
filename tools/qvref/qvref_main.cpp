// qvref: writes the reference of every built-in the runner registers (functions by family with
// their argument counts, variables, constants) as Markdown, from the registration tables
// themselves. docs/guide/builtins.md is its output; a test fails when the two part.
//
//   qvref > docs/guide/builtins.md
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/core_startup.h"
#include "core/variables.h"
#include "main/runner_wiring.h"

void InitQVSFunctions();  // src/main/register_builtins.cpp

namespace {

// The families in registration order with a line on each. The registration log names each
// family ("Math..") just before its built-ins are added.
struct FamilyText {
  const char* label;
  const char* title;
  const char* about;
};
const FamilyText kFamilies[] = {
    {"HighScore..", "Highscores", "the highscore table and its form"},
    {"Game..", "Game", "instances, placement and collisions, motion and motion planning, rooms, transitions and the game's run"},
    {"Math..", "Maths and text", "numbers, random numbers, angles and vectors, strings and dates"},
    {"Graphic..", "Drawing and the window", "shapes, colours, blending, surfaces, tiles, sprites, text, views and the window"},
    {"Action..", "Action library", "the actions of the drag-and-drop library"},
    {"File..", "Files", "text and binary files, folders, INI files, the registry, the environment, programs, JSON, HTTP and the command line"},
    {"Resource..", "Resources", "adding, replacing, duplicating and deleting sprites, sounds, backgrounds, paths, scripts, fonts, time lines, objects and rooms"},
    {"Interaction..", "Dialogs and input", "messages, questions, splash screens, highscores, keyboard, mouse and joystick"},
    {"3D..", "3-D", "3-D drawing, models, lights, fog and the projection"},
    {"Particle..", "Particles", "particle systems, types, emitters, attractors, destroyers, deflectors and changers"},
    {"Misc..", "Miscellaneous", "dates, the clipboard, events raised from code, variables by name and outside-library calls"},
    {"DS..", "Data structures", "stacks, queues, lists, maps, priority queues and grids"},
    {"Sound..", "Sound", "the audio system (sounds, voices, emitters, listener, music), legacy sounds and CD audio"},
    {"DPlay..", "Legacy multiplayer", "stubs that answer 0 or an empty text"},
    {"Physics..", "Physics", "rigid-body worlds, fixtures, joints and forces"},
    {"Gamepad..", "Gamepads", "gamepads and their buttons, axes and vibration"},
    {"Buffers..", "Buffers", "binary buffers and vertex buffers"},
    {"Networking..", "Networking", "sockets, servers, packets and the network event"},
    {"Shaders..", "Shaders and the store", "shaders and their uniforms, vertex formats, and the store platform's services"},
    {"Nimbic..", "Platform services", "virtual keys, achievements, advertising, analytics and the platform's own services"},
};

// Family boundaries: the function count when each label was logged.
struct Boundary {
  std::string label;
  int32_t first;
};

class FamilyLog : public tagIConsole {
 public:
  std::vector<Boundary> boundaries;
  void Output(const char* format, ...) override {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    for (const FamilyText& f : kFamilies)
      if (std::strcmp(text, f.label) == 0) boundaries.push_back({f.label, Code_Function_Count()});
  }
};

class Quiet : public tagIConsole {
 public:
  void Output(const char*, ...) override {}
};

const FamilyText* Family(const std::string& label) {
  for (const FamilyText& f : kFamilies)
    if (label == f.label) return &f;
  return nullptr;
}

std::string Arguments(int32_t count) { return count < 0 ? "any number" : std::to_string(count); }

}  // namespace

int main() {
  static Quiet quiet;
  Core_Init();
  g_GeneralLog = g_ErrorLog = &quiet;
  RunnerOptions options;
  Runner_Connect(options);
  Run_EarlyInitWiring();
  static FamilyLog log;
  g_GeneralLog = &log;
  InitQVSFunctions();
  g_GeneralLog = &quiet;

  std::printf("# Built-in reference\n\n");
  std::printf("Every built-in function, variable and constant the runner registers, in registration order.\n");
  std::printf("Written by `qvref` from the registration tables (`build/test/tools/qvref > docs/guide/builtins.md`);\n");
  std::printf("a test fails when this page and the tables part. A function's position in its table is its id.\n\n");
  const int32_t total = Code_Function_Count();
  std::printf("## Functions (%d)\n\n", total);
  const std::vector<Boundary>& families = log.boundaries;
  for (size_t k = 0; k < families.size(); ++k) {
    const int32_t first = families[k].first;
    const int32_t end = k + 1 < families.size() ? families[k + 1].first : total;
    const FamilyText* f = Family(families[k].label);
    if (f == nullptr || end <= first) continue;
    std::printf("### %s (%d)\n\n%c%s.\n\n| function | arguments |\n|---|---|\n", f->title, end - first,
                f->about[0] - 32, f->about + 1);
    for (int32_t id = first; id < end; ++id) {
      const BuiltinFunction* b = Code_Function_Get(id);
      std::printf("| `%s` | %s |\n", b->name, Arguments(b->argCount).c_str());
    }
    std::printf("\n");
  }
  std::printf("## Variables (%d)\n\nBuilt-in variables of instances and of the game; those marked read-only cannot be assigned.\n\n",
              Variable_BuiltInCount());
  std::printf("| variable | |\n|---|---|\n");
  for (int32_t i = 0; i < Variable_BuiltInCount(); ++i) {
    const BuiltinVariable* v = Variable_BuiltIn(i);
    std::printf("| `%s` | %s |\n", v->name, v->settable ? "" : "read-only");
  }
  std::printf("\n## Constants (%d)\n\n", Code_Constant_Count());
  std::printf("Names that scripts read as fixed values (colours, keys, event kinds, blend modes...). A game's own\n");
  std::printf("resources and constants are found by name as well.\n\n");
  for (int32_t i = 0; i < Code_Constant_Count(); ++i) std::printf("`%s`%s", Code_Constant_Name(i), (i + 1) % 6 ? " " : "\n");
  std::printf("\n");
  return 0;
}
