// Folders, path pieces, programs and the temporary folder.
#include "data/file_system.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "core/memory_manager.h"

extern char** environ;

namespace {

char* Copy(const std::string& s) {
  auto* out = static_cast<char*>(QV_ALLOC(s.size() + 1));
  if (out != nullptr) std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

size_t LastSeparator(const std::string& s) {
  size_t cut = s.find_last_of('\\');
  if (cut == std::string::npos) cut = s.find_last_of('/');
  return cut;
}

void (*g_messagePump)() = nullptr;
std::string g_tempDirectory;
// Programs started without waiting. They are collected once they end, so that none lingers as a
// zombie for the rest of the run.
std::vector<pid_t> g_detached;

void Detach(pid_t pid) {
  File_ReapPrograms();
  g_detached.push_back(pid);
}

// Splits a command line: white space separates, double quotes group, \" is a quote.
std::vector<std::string> SplitArguments(const char* text) {
  std::vector<std::string> out;
  if (text == nullptr) return out;
  std::string cur;
  bool inArg = false, quoted = false;
  for (const char* p = text; *p != '\0'; ++p) {
    char c = *p;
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
  if (inArg) out.push_back(cur);
  return out;
}

bool Spawn(const std::string& program, const std::vector<std::string>& args, const char* directory,
           bool searchPath, pid_t* pidOut) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (directory != nullptr && directory[0] != '\0') {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
    posix_spawn_file_actions_addchdir_np(&actions, directory);
#endif
  }
  pid_t pid = 0;
  int rc = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                      : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  *pidOut = pid;
  return true;
}

// The exit status of a started program; with no pump installed the wait simply blocks.
void WaitFor(pid_t pid) {
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, g_messagePump != nullptr ? WNOHANG : 0);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    if (r == 0) {
      g_messagePump();
      struct timespec ts = {0, 50 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
  }
}

bool RemoveTree(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  bool ok = true;
  while (struct dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    std::string child = path + "/" + e->d_name;
    struct stat st;
    if (lstat(child.c_str(), &st) != 0) {
      ok = false;
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      // A folder without write permission cannot be emptied: make it writable first.
      if ((st.st_mode & S_IWUSR) == 0) chmod(child.c_str(), st.st_mode | S_IWUSR | S_IXUSR);
      if (!RemoveTree(child)) {
        ok = false;
        break;
      }
    } else if (unlink(child.c_str()) != 0) {
      ok = false;
      break;
    }
  }
  closedir(dir);
  return ok && rmdir(path.c_str()) == 0;
}

}  // namespace

char* File_GetCurrentDirectory() {
  char buf[PATH_MAX];
  return Copy(getcwd(buf, sizeof buf) != nullptr ? buf : "");
}

bool File_Exists(const char* path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool File_AnyExists(const char* path) {
  struct stat st;
  return path != nullptr && lstat(path, &st) == 0;
}

bool File_DirectoryExists(const char* path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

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

char* File_GetExtension(const char* path) {
  std::string s = path != nullptr ? path : "";
  size_t sep = s.find_last_of("/\\");
  std::string name = sep == std::string::npos ? s : s.substr(sep + 1);
  size_t dot = name.find_last_of('.');
  return Copy(dot == std::string::npos ? std::string() : name.substr(dot));
}

bool File_CreateDirectoryPath(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  std::string p = path;
  while (p.size() >= 2 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  if (p == "/" || p == "\\") return true;
  if (File_DirectoryExists(p.c_str())) return true;
  size_t cut = p.find_last_of("/\\");
  if (cut == std::string::npos) return mkdir(p.c_str(), 0777) == 0 || File_DirectoryExists(p.c_str());
  std::string parent = cut == 0 ? p.substr(0, 1) : p.substr(0, cut);
  if (parent != p && !File_CreateDirectoryPath(parent.c_str())) return false;
  return mkdir(p.c_str(), 0777) == 0 || File_DirectoryExists(p.c_str());
}

bool File_DeleteDirectoryTree(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  struct stat st;
  // The folder named itself must be a real folder; a link to one is not followed.
  if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return RemoveTree(path);
}

bool File_RunProgram(const char* program, const char* arguments, const char* directory, bool wait) {
  if (program == nullptr || program[0] == '\0') return false;
  pid_t pid = 0;
  bool hasSlash = std::strchr(program, '/') != nullptr;
  if (!Spawn(program, SplitArguments(arguments), directory, !hasSlash, &pid)) return false;
  if (wait) WaitFor(pid);
  else Detach(pid);
  return true;
}

int32_t File_ReapPrograms() {
  std::erase_if(g_detached, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
  return static_cast<int32_t>(g_detached.size());
}

bool File_ShellOpen(const char* file, const char* parameters, const char* directory) {
  if (file == nullptr) return false;
  static const char* const kSchemes[] = {"http://", "https://", "mailto:"};
  for (const char* scheme : kSchemes) {
    if (strncasecmp(file, scheme, std::strlen(scheme)) == 0) {
      pid_t pid = 0;
      if (!Spawn("xdg-open", {file}, directory, true, &pid)) return false;
      Detach(pid);
      return true;
    }
  }
  if (access(file, X_OK) == 0 && File_Exists(file)) return File_RunProgram(file, parameters, directory, false);
  return false;
}

void File_SetMessagePump(void (*pump)()) { g_messagePump = pump; }

bool File_CreateTempDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string b = base != nullptr && base[0] == '/' ? base : "/tmp";
  while (b.size() > 1 && b.back() == '/') b.pop_back();
  std::string tmpl = b + "/qv_ttt_XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) return false;
  g_tempDirectory = buf.data();
  return true;
}

void File_DeleteTempDirectory() {
  if (g_tempDirectory.empty()) return;
  File_DeleteDirectoryTree(g_tempDirectory.c_str());
  g_tempDirectory.clear();
}

char* File_GetTempDirectory() { return g_tempDirectory.empty() ? nullptr : Copy(g_tempDirectory); }
