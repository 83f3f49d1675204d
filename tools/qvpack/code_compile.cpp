// Code text to CODE entries through the runner's compiler (code_compile.h).
#include "qvpack/code_compile.h"

#include <cstdarg>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/core_hooks.h"
#include "core/core_startup.h"
#include "core/error_report.h"
#include "core/variables.h"
#include "main/runner_wiring.h"
#include "script/bytecode.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/codegen.h"
#include "script/script_table.h"

namespace qvpack {

namespace {

// Runs the runner's compiler over a game's code texts and stores the results in the GameData.
// StartCompiler must come first: it silences the logs and installs the lookup hooks. CompileCode
// then fills the process-wide name lists and script table, defines the game's constants, and
// passes objects, time lines, scripts and rooms, in that order, through one Collector. The
// Collector appends a code entry per text and notes where its bytecode uses variables, functions
// and strings. Errors travel as exceptions inside and leave as a message.
class Quiet : public tagIConsole {
 public:
  // Dropping the output loses no compile error, because Collector::Add fetches the message from
  // Error_LastCompile.
  void Output(const char*, ...) override {}
};

// The names code may use for the game's resources, in the order the runner looks them up (its
// resource finder): the first kind holding a name gives its index.
struct PackNames {
  // Points at the vectors below in the same object, in lookup order, so a copy of this struct
  // would still point into the original.
  std::vector<const std::vector<std::string>*> kinds;
  std::vector<std::string> objects, sprites, sounds, backgrounds, paths, fonts, timeLines, scripts, rooms;
};
// One shared object, because the resource hook is a plain function that receives only a name.
PackNames& Names() {
  static PackNames names;
  return names;
}

int32_t IndexIn(const std::vector<std::string>& names, const char* name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int32_t>(i);
  return -1;
}

// Kinds are tried in order: a name held by object 3 and sprite 0 gives 3. Both null and unknown
// names give -1.
int32_t FindResource(const char* name) {
  if (name == nullptr) return -1;
  for (const std::vector<std::string>* kind : Names().kinds)
    if (int32_t i = IndexIn(*kind, name); i >= 0) return i;
  return -1;
}


// Absent items keep a slot, because the position is the resource index: with the second of three
// items absent, the third is still 2.
template <typename T>
std::vector<std::string> NamesOf(const std::vector<T>& items) {
  std::vector<std::string> out;
  for (const T& item : items) out.push_back(item.absent ? std::string() : item.name);
  return out;
}

void SetNames(const GameData& g) {
  PackNames& n = Names();
  n.objects = NamesOf(g.objects);
  n.sprites = NamesOf(g.sprites);
  n.sounds = NamesOf(g.sounds);
  n.backgrounds = NamesOf(g.backgrounds);
  n.paths = NamesOf(g.paths);
  n.fonts = NamesOf(g.fonts);
  n.timeLines = NamesOf(g.timeLines);
  n.scripts = NamesOf(g.scripts);
  n.rooms = NamesOf(g.rooms);
  n.kinds = {&n.objects, &n.sprites, &n.sounds, &n.backgrounds, &n.paths, &n.fonts, &n.timeLines, &n.scripts, &n.rooms};
  // The runner's script table holds the scripts' names (without code), as the compiler and the
  // code's verifier look scripts up there.
  GameData names;
  // The absent flag is carried over so that positions here match those in g.scripts. The names are
  // then written as a small game-data file in memory, which lets the runner's own loader fill its
  // table.
  for (const Script& script : g.scripts) names.scripts.push_back({script.absent, script.name, -1, std::nullopt});
  const std::vector<uint8_t> file = Write(names);
  const std::optional<ChunkSpan> scpt = FindChunk(file, "SCPT");
  if (!scpt || !Script_Load(file.data(), file.size(), scpt->offset, scpt->length, true))
    throw std::runtime_error("the scripts' names cannot be loaded");
}

// Gathers the compiled code into entries and name references.
class Collector {
 public:
  // Names already in the game data are indexed first, so new references join their records instead
  // of creating duplicates.
  explicit Collector(GameData* g) : g_(g) {
    for (size_t i = 0; i < g->variables.size(); ++i) variables_[g->variables[i].name] = i;
    for (size_t i = 0; i < g->functions.size(); ++i) functions_[g->functions[i].name] = i;
  }

  // Compiles `text` under `name`; the code index of its entry, or -1 when it has nothing to run.
  // Throws the compiler's error.
  int32_t Add(const std::string& name, const std::string& text) {
    // Error_LastCompile is read below as this text's message, so the state is reset before each
    // compile.
    Error_ResetState();
    CCode code(text.c_str(), false);
    if (!code.Compile(name.c_str())) {
      const char* why = Error_LastCompile();
      throw std::runtime_error(why != nullptr && *why ? why : "does not compile");
    }
    if (code.m_pVM == nullptr || code.m_pVM->length == 0) return -1;
    const VMBuffer& vm = *code.m_pVM;
    // Nothing is appended to the code list until the end of this method, so this remains the
    // entry's position.
    const int32_t index = static_cast<int32_t>(g_->code.size());
    CodeEntry entry;
    entry.name = name;
    entry.bytecode.assign(vm.data, vm.data + vm.length);
    entry.source = text;
    if (const VMBuffer* lines = code.m_pVMDebugInfo; lines != nullptr && lines->length > 0) {
      entry.lines.resize(static_cast<size_t>(lines->length) / 4);
      std::memcpy(entry.lines.data(), lines->data, entry.lines.size() * 4);
    }
    // Each instruction is one word, followed by an operand when bit 0x40 of the opcode is set; its
    // type gives the operand's size. An instruction at 8 with a 4-byte operand has that operand at
    // 12 and its successor at 16.
    for (int32_t at = 0; at + 4 <= vm.length;) {
      const uint32_t word = vm.Word(at);
      const uint8_t op = VM_WordOpcode(word);
      const uint8_t type = VM_WordLowType(word);
      const int32_t size = (op & 0x40) ? VM_OperandSize(static_cast<uint8_t>(word >> 16)) : 0;
      // The operands that need a name or a string take 4 bytes; the others are only stepped over.
      if (size == 4) {
        int32_t operand = 0;
        std::memcpy(&operand, vm.data + at + 4, 4);
        const uint32_t offset = static_cast<uint32_t>(at);
        if (type == VM_TYPE_VAR) {
          // The mask leaves just the variable id, which is turned into a name because references
          // are grouped by name. The offset noted is the instruction's, while a string is noted at
          // its operand, 4 bytes further.
          Reference(variables_, g_->variables, Code_Variable_NameOf(operand & static_cast<int32_t>(VARREF_ID_MASK)), index, offset);
        } else if (op == OP_CALL) {
          Reference(functions_, g_->functions, FunctionName(operand), index, offset);
        } else if (type == VM_TYPE_STRING) {
          if (operand < 0 || operand >= vm.stringCount) throw std::runtime_error("a string operand outside the code's strings");
          entry.strings.emplace_back(offset + 4, vm.strings[operand]);
        }
      }
      at += 4 + size;
    }
    g_->code.push_back(std::move(entry));
    return index;
  }

 private:
  // Ids are split into ranges, tested from the top down. The script base plus 2 gives the third
  // script's name, and an index past the list throws from at().
  std::string FunctionName(int32_t id) {
    if (id >= FUNCTION_ID_EXTENSION_BASE) throw std::runtime_error("calls an extension function, which qvpack cannot bind");
    if (id >= FUNCTION_ID_SCRIPT_BASE) return Names().scripts.at(static_cast<size_t>(id - FUNCTION_ID_SCRIPT_BASE));
    const BuiltinFunction* f = Code_Function_Get(id);
    if (f == nullptr) throw std::runtime_error("calls an unknown function id " + std::to_string(id));
    return f->name;
  }

  static void Reference(std::map<std::string, size_t>& index, std::vector<NameReferences>& list, const std::string& name,
                        int32_t code, uint32_t offset) {
    // The new index is the list's current size, so the push_back below must follow directly to
    // keep map and list in step.
    auto [it, added] = index.emplace(name, list.size());
    if (added) list.push_back({name, {}});
    list[it->second].references.push_back({code, offset});
  }

  GameData* g_;
  std::map<std::string, size_t> variables_, functions_;
};

std::string Kind(uint32_t type) {
  static const char* const kKinds[] = {"Create", "Destroy", "Alarm", "Step", "Collision", "Keyboard",
                                       "Mouse",  "Other",   "Draw",  "KeyPress", "KeyRelease", "Trigger"};
  return type < 12 ? kKinds[type] : "Event";
}

// An action's text becomes its code index.
void CompileAction(Collector& c, Action& a, const std::string& name, const std::string& where) {
  // An action that already has a code index keeps it, and its text is not compiled.
  if (!a.codeText || a.codeIndex >= 0) return;
  try {
    a.codeIndex = c.Add(name, *a.codeText);
  } catch (const std::exception& e) {
    // Puts the place in front, giving for instance "rooms[0] name, creation code: message".
    throw std::runtime_error(where + ": " + e.what());
  }
  // Also reached when Add returned -1: the action then has neither text nor code.
  a.codeText.reset();
}

void CompileCreation(Collector& c, int32_t* index, std::optional<std::string>* text, const std::string& name,
                     const std::string& where) {
  // A temporary Action lets scripts and creation code share CompileAction. The results are copied
  // back afterwards, so a throw leaves the caller's index and text unchanged.
  Action a{*index, *text};
  CompileAction(c, a, name, where);
  *index = a.codeIndex;
  *text = a.codeText;
}

}  // namespace

void StartCompiler() {
  // Static, like the hooks below, because the core is given its address and uses it after this
  // function returns.
  static Quiet quiet;
  Core_Init();
  Core_GeneralLog() = Core_ErrorLog() = &quiet;
  Run_EarlyInitWiring();
  InitQVSFunctions();
  static const FunctionLookupHooks hooks{Script_Find, nullptr, nullptr};
  Code_Function_SetLookupHooks(&hooks);
  Core_SetHook(&CoreHooks::findResource, FindResource);
  Code_SetBytecodeMode(true);
  // Every compiled entry keeps its line table for the debug file.
  CodeGen_SetLineInfo(true);
}

bool CompileCode(GameData* g, std::string* error) {
  if (!g->writeCode) return true;
  // Frees the script table on every way out. It is declared before SetNames runs so that a failed
  // load is covered too.
  struct Release {
    ~Release() { Script_ReleaseAll(); }
  } release;
  try {
    SetNames(*g);
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
  // Constants must be defined before any code is compiled, since the code may use them.
  if (g->options)
    for (const auto& [name, value] : g->options->constants)
      if (!Code_Constant_DefineUser(name.c_str(), value ? value->c_str() : "")) {
        *error = "options.constants." + name + ": not a valid constant";
        return false;
      }
  Collector c(g);
  try {
    for (size_t i = 0; i < g->objects.size(); ++i) {
      Object& o = g->objects[i];
      // The outer position is the event type: type 3 with subtype 0 yields a name ending in
      // "_Step_0". Actions of the same event share that name.
      for (uint32_t t = 0; t < o.events.size(); ++t)
        for (Event& e : o.events[t])
          for (Action& a : e.actions)
            CompileAction(c, a, "qvs_Object_" + o.name + "_" + Kind(t) + "_" + std::to_string(e.subtype),
                          "objects[" + std::to_string(i) + "] " + o.name + ", event " + Kind(t) + " " + std::to_string(e.subtype));
    }
    for (size_t i = 0; i < g->timeLines.size(); ++i)
      for (Moment& m : g->timeLines[i].moments)
        for (Action& a : m.actions)
          CompileAction(c, a, "qvs_Timeline_" + g->timeLines[i].name + "_" + std::to_string(m.time),
                        "timelines[" + std::to_string(i) + "] " + g->timeLines[i].name + ", moment " + std::to_string(m.time));
    for (size_t i = 0; i < g->scripts.size(); ++i) {
      Script& s = g->scripts[i];
      if (!s.source) continue;
      // Works on a copy, so the script keeps its source if the compile throws.
      std::optional<std::string> text = s.source;
      CompileCreation(c, &s.code, &text, "qvs_Script_" + s.name, "scripts[" + std::to_string(i) + "] " + s.name);
      s.source.reset();
    }
    for (size_t i = 0; i < g->rooms.size(); ++i) {
      Room& r = g->rooms[i];
      const std::string where = "rooms[" + std::to_string(i) + "] " + r.name;
      CompileCreation(c, &r.creationCode, &r.creationCodeText, "qvs_Room_" + r.name + "_Create", where + ", creation code");
      for (size_t k = 0; k < r.instances.size(); ++k) {
        RoomInstance& n = r.instances[k];
        CompileCreation(c, &n.creationCode, &n.creationCodeText,
                        "qvs_RoomCC_" + r.name + "_" + std::to_string(n.id) + "_Create",
                        where + ", instances[" + std::to_string(k) + "] creation code");
      }
    }
  } catch (const std::exception& e) {
    *error = e.what();
    // The first failing text ends the pass; entries compiled before it stay in g.
    return false;
  }
  return true;
}

}  // namespace qvpack
