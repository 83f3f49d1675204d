// Whole files and folders, searches, file names, starting programs, and the process's command
// line and environment. Names go through the sandbox: reads accept the save area and the game
// folder, changes happen only in the save area.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/file_find.h"
#include "data/file_sandbox.h"
#include "data/file_system.h"
#include "lib/file_builtins.h"
#include "lib/file_builtins_common.h"
#include "platform/file_system.h"
#include "platform/platform_command_line.h"

using namespace file_builtin;

namespace {

// ---- files and folders ----

FILE_ROUTINE(F_FileExists) {
  const char* name = Text(argc, args, 0);
  SetReal(result, LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name));
}

FILE_ROUTINE(F_FileDelete) {
  const char* name = Text(argc, args, 0);
  bool ok = LoadSave_SaveFileExists(name) && platform::File_Remove(SavePath(name).c_str());
  SetReal(result, ok);
}

FILE_ROUTINE(F_FileRename) {
  const char* from = Text(argc, args, 0);
  const char* to = Text(argc, args, 1);
  bool ok = false;
  if (LoadSave_SaveFileExists(from)) {
    std::string target = SavePath(to);
    // without replacing: an existing target is never lost (the rename fails instead)
    ok = !target.empty() && platform::File_RenameNoReplace(SavePath(from).c_str(), target.c_str());
  }
  SetReal(result, ok);
}

// Copies through a temporary file beside the target, renamed over it once every byte is
// written, so the target is either its old self or a whole copy.
FILE_ROUTINE(F_FileCopy) {
  SetReal(result, -1);
  const char* source = Text(argc, args, 0);
  const char* destination = Text(argc, args, 1);
  std::string from = LoadSave_SaveFileExists(source) ? SavePath(source)
                     : LoadSave_BundleFileExists(source) ? BundlePath(source)
                                                         : std::string();
  FILE* in = from.empty() ? nullptr : platform::Stream_Open(from.c_str(), "rbe");
  if (in == nullptr) {
    FILE_LOG("Unable to open source file %s\n", source);
    return;
  }
  std::string to = SavePath(destination);
  // The save area itself may not exist yet; folders inside it are not made.
  if (const char* root = LoadSave_SaveDirectory(); root != nullptr && !to.empty()) File_CreateDirectoryPath(root);
  platform::TempFile out;
  if (to.empty() || !out.Open(to.c_str())) {
    platform::Stream_Close(in);
    FILE_LOG("Unable to open destination file %s\n", destination);
    return;
  }
  char block[4096];
  bool ok = true;
  size_t n;
  while (ok && (n = platform::Stream_Read(in, block, sizeof block)) > 0) ok = out.Write(block, n);
  ok = ok && !platform::Stream_Failed(in);
  platform::Stream_Close(in);
  if (ok && out.Commit()) {
    SetReal(result, 0);
    return;
  }
  FILE_LOG("Unable to open destination file %s\n", destination);
}

FILE_ROUTINE(F_DirectoryExists) {
  const char* name = Text(argc, args, 0);
  std::string save = SavePath(name);
  std::string bundle = BundlePath(name);
  SetReal(result, (!save.empty() && File_DirectoryExists(save.c_str())) ||
                      (!bundle.empty() && File_DirectoryExists(bundle.c_str())));
}

FILE_ROUTINE(F_DirectoryCreate) {
  std::string path = SavePath(Text(argc, args, 0));
  if (!path.empty()) File_CreateDirectoryPath(path.c_str());
  SetReal(result, 0);
}

// ---- searching ----

void AddFound(FileFamilyState& s, const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    bool seen = false;
    for (const std::string& have : s.findList) seen = seen || have == n;
    if (!seen) s.findList.push_back(n);
  }
}

FILE_ROUTINE(F_FileFindFirst) {
  FileFamilyState& s = File_State();
  s.findList.clear();
  s.findActive = false;
  s.findCursor = 0;
  const char* mask = Text(argc, args, 0);
  int32_t attributes = qv::TruncToInt32(Real(argc, args, 1));
  for (const std::string& folder : {SavePath(mask), BundlePath(mask)}) {
    if (folder.empty()) continue;
    std::vector<std::string> names;
    File_FindCollect(folder, attributes, &names);
    AddFound(s, names);
  }
  s.findActive = !s.findList.empty();
  SetText(result, s.findActive ? s.findList[0] : std::string());
}

FILE_ROUTINE(F_FileFindNext) {
  FileFamilyState& s = File_State();
  if (!s.findActive) {
    SetText(result, "");
    return;
  }
  if (s.findCursor < s.findList.size()) ++s.findCursor;
  SetText(result, s.findCursor < s.findList.size() ? s.findList[s.findCursor] : std::string());
}

FILE_ROUTINE(F_FileFindClose) {
  FileFamilyState& s = File_State();
  s.findList.clear();
  s.findCursor = 0;
  s.findActive = false;
  SetReal(result, 0);
}

// 1 when the named file (the save area's first, else the game folder's) has one of the given
// attribute bits.
FILE_ROUTINE(F_FileAttributes) {
  const char* name = Text(argc, args, 0);
  std::string path = LoadSave_SaveFileExists(name) ? SavePath(name) : BundlePath(name);
  int32_t bits = File_Attributes(path.c_str());
  int32_t wanted = qv::TruncToInt32(Real(argc, args, 1));
  SetReal(result, bits >= 0 && (bits & 0x37 & wanted) != 0);
}

// ---- file names (Windows-style paths; no sandbox) ----

// The last backslash, or the last slash when the path has no backslash.
size_t LastSeparator(const std::string& p) {
  size_t cut = p.find_last_of('\\');
  return cut != std::string::npos ? cut : p.find_last_of('/');
}

std::string PathPart(const std::string& p) {
  size_t cut = LastSeparator(p);
  return cut == std::string::npos ? std::string() : p.substr(0, cut);
}

// Where the name part starts: after the last separator of either kind.
size_t NameStart(const std::string& p) {
  size_t cut = p.find_last_of("/\\");
  return cut == std::string::npos ? 0 : cut + 1;
}

FILE_ROUTINE(F_FilenameName) {
  std::string p = Text(argc, args, 0);
  size_t cut = LastSeparator(p);
  SetText(result, cut == std::string::npos ? p : p.substr(cut + 1));
}

FILE_ROUTINE(F_FilenamePath) { SetText(result, PathPart(Text(argc, args, 0))); }

FILE_ROUTINE(F_FilenameDir) {
  std::string dir = PathPart(Text(argc, args, 0));
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  SetText(result, dir);
}

FILE_ROUTINE(F_FilenameDrive) {
  std::string p = Text(argc, args, 0);
  SetText(result, p.size() >= 2 && p[1] == ':' ? p.substr(0, 2) : std::string());
}

FILE_ROUTINE(F_FilenameExt) {
  std::string p = Text(argc, args, 0);
  size_t dot = p.find_last_of('.');
  SetText(result, dot != std::string::npos && dot >= NameStart(p) ? p.substr(dot) : std::string());
}

// Only a dot in the name part starts the extension, and an extension given with its dot
// gains no second one.
FILE_ROUTINE(F_FilenameChangeExt) {
  if (!IsText(argc, args, 0) || !IsText(argc, args, 1)) {
    SetText(result, "");
    return;
  }
  std::string p = Text(argc, args, 0);
  std::string ext = Text(argc, args, 1);
  size_t dot = p.find_last_of('.');
  if (dot != std::string::npos && dot >= NameStart(p)) p.resize(dot);
  if (!ext.empty() && ext[0] != '.') p += '.';
  SetText(result, p + ext);
}

// ---- programs ----

FILE_ROUTINE(F_ExecuteProgram) {
  const char* program = Text(argc, args, 0);
  bool wait = Real(argc, args, 2) >= 0.5;
  bool ok = File_RunProgram(program, Text(argc, args, 1), nullptr, wait);
  if (!ok) FILE_LOG("Cannot execute %s\n", program);
  SetReal(result, ok ? 0 : -1);
}

FILE_ROUTINE(F_ExecuteShell) {
  const char* file = Text(argc, args, 0);
  bool ok = File_ShellOpen(file, Text(argc, args, 1), nullptr);
  if (!ok) FILE_LOG("Cannot execute %s\n", file);
  SetReal(result, ok ? 0 : -1);
}

// ---- command line and environment ----

FILE_ROUTINE(F_ParameterCount) { SetReal(result, static_cast<double>(Platform_CommandLine().size())); }

FILE_ROUTINE(F_ParameterString) {
  std::vector<std::string> parts = Platform_CommandLine();
  int32_t n = Round(argc, args, 0);
  std::string text = n >= 0 && static_cast<size_t>(n) < parts.size() ? parts[static_cast<size_t>(n)] : std::string();
  if (text.size() > 1023) text.resize(1023);
  SetText(result, text);
}

FILE_ROUTINE(F_EnvironmentGetVariable) {
  std::string value;
  if (!Platform_GetEnvironment(Text(argc, args, 0), &value)) value.clear();
  SetText(result, value);
}

}  // namespace

void File_RegisterFileSystem() {
  Builtin_RegisterAll({
      {"file_exists", F_FileExists, 1},
      {"file_delete", F_FileDelete, 1},
      {"file_rename", F_FileRename, 2},
      {"file_copy", F_FileCopy, 2},
      {"directory_exists", F_DirectoryExists, 1},
      {"directory_create", F_DirectoryCreate, 1},
      {"file_find_first", F_FileFindFirst, 2},
      {"file_find_next", F_FileFindNext, 0},
      {"file_find_close", F_FileFindClose, 0},
      {"file_attributes", F_FileAttributes, 2},
      {"filename_name", F_FilenameName, 1},
      {"filename_path", F_FilenamePath, 1},
      {"filename_dir", F_FilenameDir, 1},
      {"filename_drive", F_FilenameDrive, 1},
      {"filename_ext", F_FilenameExt, 1},
      {"filename_change_ext", F_FilenameChangeExt, 2},
      {"execute_program", F_ExecuteProgram, 3},
      {"execute_shell", F_ExecuteShell, 2},
      {"parameter_count", F_ParameterCount, 0},
      {"parameter_string", F_ParameterString, 1},
      {"environment_get_variable", F_EnvironmentGetVariable, 1},
  });
}
