// qvref: writes the reference of every built-in the runner registers (functions by family with
// their arguments and results, variables, constants) as Markdown, from the registration tables
// themselves and the table of argument names beside them. docs/guide/builtins.md is its output;
// a test fails when the two part. It writes nothing and fails when the names table and the
// registrations disagree (a function without a line, a count that differs, a line for no function).
//
//   qvref [names table] > docs/guide/builtins.md
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/core_startup.h"
#include "core/variables.h"
#include "main/runner_wiring.h"
#include "qvref/signatures.h"

void InitQVSFunctions();  // src/main/register_builtins.cpp

namespace {

// The families in registration order with a line on each. The registration log names each
// family ("Math..") just before its built-ins are added.
struct FamilyText {
  // Must equal the logged line character for character, trailing dots included, because both
  // FamilyLog and Family compare whole strings.
  const char* label;
  const char* title;
  const char* about;
};
// Rows are found by label, so the page follows the order in the log rather than the order here. A
// registration label with no row leaves no boundary, and its functions would be printed under the
// family logged before it.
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
  // Id of the family's first function. If 40 functions exist when "Math.." is logged, this is 40,
  // and the family runs up to the `first` of the next boundary.
  int32_t first;
};

// Listens on the general log while the built-ins are being registered and picks out the family
// labels; any other message is ignored. It is useful only during InitQVSFunctions, since it reads
// the function count at the moment a label arrives.
class FamilyLog : public tagIConsole {
 public:
  std::vector<Boundary> boundaries;
  void Output(const char* format, ...) override {
    char text[256];
    va_list args;
    va_start(args, format);
    // A message longer than 255 characters is cut, which does no harm: every label is far shorter,
    // so a cut text cannot equal one.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The label arrives before its functions are added, so the current count is the id the next
    // function will get.
    for (const FamilyText& f : kFamilies)
      if (std::strcmp(text, f.label) == 0) boundaries.push_back({f.label, Code_Function_Count()});
  }
};

// Discards what the core logs during startup and after registration, so that FamilyLog sees only
// the stretch in between.
class Quiet : public tagIConsole {
 public:
  void Output(const char*, ...) override {}
};

const FamilyText* Family(const std::string& label) {
  for (const FamilyText& f : kFamilies)
    if (label == f.label) return &f;
  return nullptr;
}

// The names table's complaints about itself and about the registrations, one a line.
std::vector<std::string> Disagreements(const qvref::SignatureTable& table) {
  // Starting from the faults found while reading puts malformed lines and registration mismatches
  // in one list, and either kind stops the page.
  std::vector<std::string> out = table.faults;
  std::set<std::string> registered;
  for (int32_t id = 0; id < Code_Function_Count(); ++id) {
    const BuiltinFunction* b = Code_Function_Get(id);
    registered.insert(b->name);
    const qvref::Signature* s = qvref::Resolve(table, b->name);
    // Resolve also gives null for an alias whose target is missing or is itself an alias, so such
    // a function is reported here as well as among the faults.
    if (s == nullptr) {
      out.push_back(std::string(b->name) + " is registered but has no line");
      continue;
    }
    const std::string mismatch = qvref::CountMismatch(*s, b->argCount);
    if (!mismatch.empty()) out.push_back(std::string(b->name) + " " + mismatch);
  }
  // The reverse check, for which the loop above gathered the names. It goes by the name written on
  // the line, so an alias must be a registered function in its own right.
  for (const auto& [name, s] : table.byName)
    if (registered.count(name) == 0)
      out.push_back("line " + std::to_string(s.line) + ": " + name + " is no registered function");
  return out;
}

// `name(a, b, ...)`, and the result or "nothing".
std::string Call(const char* name, const qvref::Signature& s) {
  // With the argument `value` and anyNumber set, max becomes `max(value, ...)`. The ", ..." ending
  // relies on at least one named argument, which ReadLine ensures by refusing a bare "...".
  std::string call = std::string("`") + name + "(";
  for (size_t i = 0; i < s.arguments.size(); ++i) call += (i ? ", " : "") + s.arguments[i];
  return call + (s.anyNumber ? ", ...)`" : ")`");
}

// Escapes the bar that would otherwise end a Markdown table cell: "a|b" becomes "a\|b". Only
// results need it, because function and argument names have passed IsName and cannot hold a bar.
std::string Cell(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const char* tablePath = argc > 1 ? argv[1] : QV_BUILTIN_SIGNATURES;
  std::ifstream tableFile(tablePath);
  if (!tableFile) {
    std::fprintf(stderr, "qvref: cannot read the names table %s\n", tablePath);
    return 1;
  }
  std::stringstream tableText;
  tableText << tableFile.rdbuf();
  // Reading never stops at a bad line; the faults travel inside the table and come out through
  // Disagreements.
  const qvref::SignatureTable table = qvref::ReadSignatures(tableText.str());

  // Static because the core's logs are left pointing at it when main returns.
  static Quiet quiet;
  Core_Init();
  Core_GeneralLog() = Core_ErrorLog() = &quiet;
  RunnerOptions options;
  Runner_Connect(options);
  Run_EarlyInitWiring();
  static FamilyLog log;
  // Has to be in place before InitQVSFunctions, since the labels are logged only while it runs.
  // Without them there are no boundaries, and the page would list no functions.
  Core_GeneralLog() = &log;
  InitQVSFunctions();
  // Closes the list of boundaries, so a later message that happened to equal a label could not add
  // another.
  Core_GeneralLog() = &quiet;

  // Runs before the first printf to standard output, so a failed run leaves no partial page there.
  // An empty list also guarantees that every registered function resolves, which the printing loop
  // depends on.
  const std::vector<std::string> disagreements = Disagreements(table);
  for (const std::string& d : disagreements) std::fprintf(stderr, "%s: %s\n", tablePath, d.c_str());
  if (!disagreements.empty()) {
    std::fprintf(stderr, "qvref: the names table and the registrations disagree (%zu); mend %s first\n",
                 disagreements.size(), tablePath);
    return 1;
  }

  std::printf("# Built-in reference\n\n");
  std::printf("Every built-in function, variable and constant the runner registers, in registration order.\n");
  std::printf("Written by `qvref` from the registration tables and the names of arguments and results beside them\n");
  std::printf("(src/main/builtin_signatures.txt): `build/test/tools/qvref > docs/guide/builtins.md`. A test fails when\n");
  std::printf("this page and the tables part. A function's position in its table is its id. `...` means any number\n");
  std::printf("of arguments; \"nothing\" means the call gives no value worth reading. True is 1 and false is 0.\n");
  std::printf("Ids of instances, resources and data structures are reals.\n\n");
  const int32_t total = Code_Function_Count();
  std::printf("## Functions (%d)\n\n", total);
  const std::vector<Boundary>& families = log.boundaries;
  for (size_t k = 0; k < families.size(); ++k) {
    const int32_t first = families[k].first;
    // Each family ends where the next begins, and the last one ends at the total. With starts 0,
    // 12, 12 and a total of 30 the ranges are 0 to 12, an empty one, and 12 to 30.
    const int32_t end = k + 1 < families.size() ? families[k + 1].first : total;
    const FamilyText* f = Family(families[k].label);
    // Two labels logged with nothing registered between them give an empty range, which gets no
    // heading.
    if (f == nullptr || end <= first) continue;
    std::printf("### %s (%d)\n\n%c%s.\n\n| function | gives |\n|---|---|\n", f->title, end - first,
                f->about[0] - 32, f->about + 1);
    for (int32_t id = first; id < end; ++id) {
      const BuiltinFunction* b = Code_Function_Get(id);
      // Dereferenced without a test because Disagreements has already reported any name that does
      // not resolve, and main has returned in that case.
      const qvref::Signature& s = *qvref::Resolve(table, b->name);
      // An alias prints under its own registered name with the arguments and result of the line it
      // points to. The temporary strings behind c_str() live until the printf call is complete.
      std::printf("| %s | %s |\n", Call(b->name, s).c_str(), s.result.empty() ? "nothing" : Cell(s.result).c_str());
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
  // Six names a line: index 5 gives 6 % 6 = 0 and so a line break, the others a space. The printf
  // after the loop ends a last line that is not full.
  for (int32_t i = 0; i < Code_Constant_Count(); ++i) std::printf("`%s`%s", Code_Constant_Name(i), (i + 1) % 6 ? " " : "\n");
  std::printf("\n");
  return 0;
}
