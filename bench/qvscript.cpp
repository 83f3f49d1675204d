// qvscript: runs one script program as a whole process, the way `lua5.4 FILE` runs a Lua one,
// so the benchmark times both sides alike. The real built-in table and built-in variables are
// registered as the runner registers them; the program's answer (the main code's return value)
// is printed on the last line of output (the general log may write lines before it).
//
//   qvscript [-oldexec] [-dump] FILE
//
// FILE holds the main code, then any scripts, each opened by a line "#define NAME".
// Programs may make instances: the world has a current room and one object (index 0) without
// events, so `instance_create(x, y, 0)`, `with` and `id.name` work as in a game.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/core_startup.h"
#include "core/error_report.h"
#include "core/variables.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/script_table.h"
#include "script/vm.h"
#include "script/bytecode.h"
#include "script/vm_fused.h"
#include "script/vm_translated.h"
#include "core/world_interface.h"
#include "world/builtin_variables.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_state.h"

void InitQVSFunctions();  // src/main/register_builtins.cpp

namespace {

struct Script {
  std::string name;
  std::string text;
};

// The main code and the scripts after it.
std::vector<Script> Split(const std::string& file) {
  std::vector<Script> parts{{"main", ""}};
  for (size_t at = 0, end; at < file.size(); at = end + 1) {
    end = file.find('\n', at);
    if (end == std::string::npos) end = file.size();
    const std::string line = file.substr(at, end - at);
    if (line.rfind("#define ", 0) == 0) {
      parts.push_back({line.substr(8), ""});
      while (!parts.back().name.empty() && std::isspace(static_cast<unsigned char>(parts.back().name.back())))
        parts.back().name.pop_back();
      continue;
    }
    parts.back().text += line + "\n";
  }
  return parts;
}

std::vector<std::string> g_names;

int32_t FindScript(const char* name) {
  for (size_t i = 0; i < g_names.size(); ++i)
    if (g_names[i] == name) return static_cast<int32_t>(i);
  return -1;
}

// A script chunk as the game data holds it: a count, offsets to records of {name, text}.
bool LoadScripts(const std::vector<Script>& parts) {
  if (parts.size() < 2) return true;
  std::vector<uint8_t> form;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) form.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&form[at], &v, 4); };
  const size_t count = parts.size() - 1;
  u32(static_cast<uint32_t>(count));
  const size_t offsets = form.size();
  for (size_t i = 0; i < count; ++i) u32(0);
  for (size_t i = 0; i < count; ++i) {
    put(offsets + 4 * i, static_cast<uint32_t>(form.size()));
    const size_t record = form.size();
    u32(0);
    u32(0);
    for (int field = 0; field < 2; ++field) {
      const std::string& s = field ? parts[i + 1].text : parts[i + 1].name;
      u32(static_cast<uint32_t>(s.size()));
      put(record + 4 * field, static_cast<uint32_t>(form.size()));
      form.insert(form.end(), s.begin(), s.end());
      form.push_back(0);
    }
    g_names.push_back(parts[i + 1].name);
  }
  static FunctionLookupHooks hooks{};
  hooks.findScript = FindScript;
  Code_Function_SetLookupHooks(&hooks);
  return Script_Load(form.data(), form.size(), 0, form.size(), false) && Script_Prepare();
}

// The bytecode, then the translated form the machine runs its loops in.
void DumpCode(VMBuffer* buffer) {
  VM_Disassemble(buffer, Core_GeneralLog());
  char error[256];
  if (!buffer->verified && !VM_Verify(buffer, error, sizeof error)) {
    std::printf("does not verify: %s\n", error);
    return;
  }
  VM_FuseCode(buffer);
  std::printf("translated:\n%s\n", VM_DisassembleTranslated(buffer->verified->translated).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool tree = false, dump = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-oldexec") == 0) tree = true;
    else if (std::strcmp(argv[i], "-dump") == 0) dump = true;  // the bytecode, to stdout
    else path = argv[i];
  }
  if (!path) {
    std::fprintf(stderr, "usage: qvscript [-oldexec] FILE\n");
    return 2;
  }
  // Read with C streams: a C++ file stream's locale costs a script program a tenth of its start.
  std::string text;
  if (std::FILE* in = std::fopen(path, "rb")) {
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, n);
    std::fclose(in);
  } else {
    std::fprintf(stderr, "qvscript: cannot read %s\n", path);
    return 2;
  }

  Core_Init();
  Core_ErrorState().dialogs = false;
  Variable_RegisterAllBuiltIns();
  InitQVSFunctions();
  Variable_CreateGlobals();
  VM_Init();
  Code_SetBytecodeMode(!tree);
  Code_Constant_RegisterBuiltIns();  // self, other, all, ...
  World_RegisterCoreInterface();
  static CRoom room;
  Room_SetCurrent(&room);
  Object_Add();

  const std::vector<Script> parts = Split(text);
  if (!LoadScripts(parts)) {
    const char* e = Error_LastCompile();
    std::fprintf(stderr, "qvscript: the scripts do not compile: %s\n", e ? e : "");
    return 1;
  }
  CCode code(parts[0].text.c_str(), false);
  if (!code.Compile("main")) {
    const char* e = Error_LastCompile();
    std::fprintf(stderr, "qvscript: %s does not compile: %s\n", path, e ? e : "");
    return 1;
  }
  // After the run, so that each code object is shown as it ran: the machine resolves the
  // argument variables when it first runs, and code prepared before shows their reads as
  // hand-overs.
  const auto dumpAll = [&] {
    if (!dump) return;
    for (int32_t i = 0; i < static_cast<int32_t>(g_names.size()); ++i)
      if (CScript* s = Script_Data(i); s && s->m_pCode && s->m_pCode->m_pVM) DumpCode(s->m_pCode->m_pVM);
    if (code.m_pVM) DumpCode(code.m_pVM);
  };
  // Code runs for an instance, as a game's does (the tree interpreter needs one).
  CInstance self(0, 0, 100001, 0, false);
  ScriptValue result{};
  const bool ran = Code_Run(&self, &self, &code, &result);
  dumpAll();
  if (!ran) {
    const char* e = Error_LastCompile();
    std::fprintf(stderr, "qvscript: %s failed: %s\n", path, e ? e : "");
    std::fflush(stdout);
    std::_Exit(1);
  }
  if (ScriptValue_Kind(result) == VALUE_STRING) std::printf("%s\n", ScriptValue_Text(result));
  else std::printf("%.17g\n", result.real);
  ScriptValue_Free(&result);
  std::fflush(stdout);
  // The process ends here, as a script interpreter's does: the tables are the system's to free.
  std::_Exit(0);
}
