// Folders, path pieces, programs and the temporary folder.
#include "data/file_system.h"

#include "data/data_hooks.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "core/memory_manager.h"
#include "platform/file_system.h"
#include "platform/platform_clock.h"
#include "platform/platform_command_line.h"
#include "platform/platform_process.h"

namespace {

// Wraps the platform layer's folder, process and clock calls in plain path and program routines.
// Texts go back through Copy as blocks the caller must free, while the one lasting state sits
// behind State(): the temporary folder's path and the ids of programs nobody waits for. Program
// starts run from File_ShellOpen or File_RunProgram into Spawn, then either WaitFor or Detach.
// Paths are used as given, so callers resolve them first. The temporary folder has to be created
// before its path can be asked for, and deleting it clears the path.
char* Copy(const std::string& s) {
  auto* out = static_cast<char*>(QV_ALLOC(s.size() + 1));
  if (out != nullptr) std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

// A backslash anywhere beats a later slash: "a\b/c" is cut at the backslash, which makes the name
// "b/c".
size_t LastSeparator(const std::string& s) {
  size_t cut = s.find_last_of('\\');
  if (cut == std::string::npos) cut = s.find_last_of('/');
  return cut;
}

struct FileSystemState {
  std::string tempDirectory;
  // Programs started without waiting. They are collected once they end, so that none lingers as
  // a zombie for the rest of the run.
  std::vector<int64_t> detached;
};
FileSystemState& State() {
  static FileSystemState state;
  return state;
}

// Reaping first keeps the list down to programs still running plus the new one.
void Detach(int64_t pid) {
  File_ReapPrograms();
  State().detached.push_back(pid);
}

// Splits a command line: white space separates, double quotes group, \" is a quote.
std::vector<std::string> SplitArguments(const char* text) {
  std::vector<std::string> out;
  if (text == nullptr) return out;
  std::string cur;
  // inArg is kept apart from cur so that an empty quoted pair still yields an empty argument.
  bool inArg = false, quoted = false;
  for (const char* p = text; *p != '\0'; ++p) {
    char c = *p;
    // Just the pair \" is special; a backslash before another character stays as typed.
    if (c == '\\' && p[1] == '"') {
      cur.push_back('"');
      ++p;
      inArg = true;
    } else if (c == '"') {
      quoted = !quoted;
      inArg = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      if (inArg) out.push_back(cur);
      cur.clear();
      inArg = false;
    } else {
      cur.push_back(c);
      inArg = true;
    }
  }
  // Text that ends without white space leaves its last argument pending here.
  if (inArg) out.push_back(cur);
  return out;
}

bool Spawn(const std::string& program, const std::vector<std::string>& args, const char* directory,
           bool searchPath, int64_t* pidOut) {
  *pidOut = Platform_StartProgram(program, args, directory, searchPath);
  return *pidOut != 0;
}

// Waits for a started program; with no pump installed the wait simply blocks.
void WaitFor(int64_t pid) {
  // With a pump the check returns at once and messages are served about every 50 ms until the
  // program ends.
  while (!Platform_ProgramEnded(pid, Data_Hooks().pumpMessages == nullptr)) {
    Data_Hooks().pumpMessages();
    Platform_SleepMillisecondsReal(50);
  }
}

}  // namespace

char* File_GetCurrentDirectory() { return Copy(platform::Path_CurrentFolder()); }

bool File_Exists(const char* path) { return platform::Path_IsFile(path); }

bool File_AnyExists(const char* path) {
  platform::PathInfo info;
  return path != nullptr && platform::Path_Info(path, false, &info);
}

bool File_DirectoryExists(const char* path) { return platform::Path_IsFolder(path); }

char* File_GetDirectory(const char* path) {
  std::string s = path != nullptr ? path : "";
  size_t cut = LastSeparator(s);
  return Copy(cut == std::string::npos ? std::string() : s.substr(0, cut));
}

char* File_GetName(const char* path) {
  std::string s = path != nullptr ? path : "";
  size_t cut = LastSeparator(s);
  return Copy(cut == std::string::npos ? s : s.substr(cut + 1));
}

char* File_GetDrive(const char*) { return Copy(""); }

// Cuts at whichever separator comes last, unlike LastSeparator, so a dot in a folder name is not
// taken: "v1.2/readme" gives "".
char* File_GetExtension(const char* path) {
  std::string s = path != nullptr ? path : "";
  size_t sep = s.find_last_of("/\\");
  std::string name = sep == std::string::npos ? s : s.substr(sep + 1);
  size_t dot = name.find_last_of('.');
  return Copy(dot == std::string::npos ? std::string() : name.substr(dot));
}

// Works from the top down by recursion: for "a/b/c" it makes "a", then "a/b", then "a/b/c".
bool File_CreateDirectoryPath(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  std::string p = path;
  while (p.size() >= 2 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  if (p == "/" || p == "\\") return true;
  if (File_DirectoryExists(p.c_str())) return true;
  size_t cut = p.find_last_of("/\\");
  if (cut == std::string::npos) return platform::Folder_Make(p.c_str()) || File_DirectoryExists(p.c_str());
  // For "/x" the parent is "/" itself, not an empty text, which would be refused.
  std::string parent = cut == 0 ? p.substr(0, 1) : p.substr(0, cut);
  if (parent != p && !File_CreateDirectoryPath(parent.c_str())) return false;
  // The second test accepts a folder that appeared between the check above and this call.
  return platform::Folder_Make(p.c_str()) || File_DirectoryExists(p.c_str());
}

bool File_DeleteDirectoryTree(const char* path) { return platform::Folder_RemoveTree(path); }

bool File_RunProgram(const char* program, const char* arguments, const char* directory, bool wait) {
  if (program == nullptr || program[0] == '\0') return false;
  int64_t pid = 0;
  // A program name without a slash is looked up on the search path; one with a slash is taken as a
  // path.
  bool hasSlash = std::strchr(program, '/') != nullptr;
  if (!Spawn(program, SplitArguments(arguments), directory, !hasSlash, &pid)) return false;
  if (wait) WaitFor(pid);
  else Detach(pid);
  return true;
}

int32_t File_ReapPrograms() {
  std::erase_if(State().detached, [](int64_t pid) { return Platform_ProgramEnded(pid, false); });
  return static_cast<int32_t>(State().detached.size());
}

bool File_ShellOpen(const char* file, const char* parameters, const char* directory) {
  if (file == nullptr) return false;
  static const char* const kSchemes[] = {"http://", "https://", "mailto:"};
  for (const char* scheme : kSchemes) {
    // The scheme is compared without regard to case, and the address is passed on as one argument,
    // never split at spaces.
    if (strncasecmp(file, scheme, std::strlen(scheme)) == 0) {
      int64_t pid = 0;
      if (!Spawn("xdg-open", {file}, directory, true, &pid)) return false;
      Detach(pid);
      return true;
    }
  }
  // Folders can carry the execute permission too, so a regular file is asked for as well.
  if (platform::Path_CanExecute(file) && File_Exists(file)) return File_RunProgram(file, parameters, directory, false);
  return false;
}


bool File_CreateTempDirectory() {
  std::string b;
  // A relative TMPDIR is ignored, because its meaning would shift with the current folder.
  if (!Platform_GetEnvironment("TMPDIR", &b) || b.empty() || b[0] != '/') b = "/tmp";
  while (b.size() > 1 && b.back() == '/') b.pop_back();
  return platform::Folder_MakeUnique(b + "/qv_ttt_", &State().tempDirectory);
}

void File_DeleteTempDirectory() {
  if (State().tempDirectory.empty()) return;
  File_DeleteDirectoryTree(State().tempDirectory.c_str());
  // Clearing the path makes a second call do nothing and File_GetTempDirectory return null.
  State().tempDirectory.clear();
}

char* File_GetTempDirectory() { return State().tempDirectory.empty() ? nullptr : Copy(State().tempDirectory); }
