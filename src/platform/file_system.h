// The file system as the rest of the runner sees it: what is at a path, folders, whole-file
// writes, reads of regular files that never wait on a FIFO or a device, log files, and buffered
// streams.
// Paths are used as given; the sandbox of the save area is the data layer's business.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

enum class PathKind { Missing, File, Folder, Other };

struct PathInfo {
  PathKind kind = PathKind::Missing;
  bool ownerWritable = false;  // the owner's write permission bit
  int64_t size = 0;
};

// What is at `path` (links followed unless `followLinks` is false; an unfollowed link is Other).
// False, with errno set and the kind Missing, when nothing can be found there.
bool Path_Info(const char* path, bool followLinks, PathInfo* info);
inline bool Path_IsFile(const char* path) {
  PathInfo i;
  return path != nullptr && Path_Info(path, true, &i) && i.kind == PathKind::File;
}
inline bool Path_IsFolder(const char* path) {
  PathInfo i;
  return path != nullptr && Path_Info(path, true, &i) && i.kind == PathKind::Folder;
}
// The process's current folder; "" when it cannot be told.
std::string Path_CurrentFolder();
// The path with links, "." and ".." resolved; false when a component is missing or a link
// dangles.
bool Path_Real(const char* path, std::string* real);
// Whether this process may run, or write into, what is at `path`.
bool Path_CanExecute(const char* path);
bool Path_CanWrite(const char* path);

// Makes one folder (mode 0777 less the umask); false when it was not made, errno says why.
bool Folder_Make(const char* path);
// The names in a folder other than "." and ".."; false when it cannot be read.
bool Folder_List(const char* path, std::vector<std::string>* names);
// Deletes a real folder (not a link to one) with everything in it; links inside are removed, never
// followed, and folders without write permission are made writable to be emptied. True when the
// folder itself is gone.
bool Folder_RemoveTree(const char* path);
// Makes a new folder named `prefix` plus six unique characters, private to the user.
bool Folder_MakeUnique(const std::string& prefix, std::string* made);

bool File_Remove(const char* path);
// Renames over an existing target.
bool File_Rename(const char* from, const char* to);
// Renames only when the target does not exist: an existing file is never lost.
bool File_RenameNoReplace(const char* from, const char* to);

// Whole files written so that a reader never sees half of one: the bytes go to a temporary file
// beside the target, which is renamed over it only once every byte is written and the file is
// closed. True when every byte reached the file; otherwise false with errno set, the old file (if
// any) untouched and no temporary file left behind. A target that is a link is replaced by the
// new file, not followed.
bool File_WriteWhole(const char* path, const void* data, size_t length);

// The temporary of a whole-file write: "<target>.qvtmp.XXXXXX", locked by its writer until it is
// renamed over the target. Opening removes the stale temporaries of the target first: those no
// writer holds any more (one killed mid-write). Destroyed uncommitted, it is removed.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { Discard(); }
  bool Open(const char* target);
  bool Write(const void* data, size_t length);
  // Flushed to the disk and renamed over the target; false (and removed) when any step failed.
  bool Commit();
  void Discard();

 private:
  std::string target_;
  std::string path_;
  int fd_ = -1;
};

// Removes the temporaries that no writer holds: those of one target, or every one under a
// folder (its subfolders included, links not followed). The number removed.
int File_RemoveStaleTemporaries(const char* target);
int File_RemoveStaleTemporariesUnder(const char* folder);
#ifdef QV_TEST_SEAMS
// Fault injection for tests: the Nth operation of the whole-file writes from now (1 = the next;
// opens, writes, flushes and renames each count) fails with errnoValue. 0 turns it off. Gives
// back how many operations have been counted since the last call.
int File_InjectFault(int failAt, int errnoValue);
#endif

// A regular file open for reading. Opening refuses FIFOs, devices and folders at once.
class FileReader {
 public:
  FileReader() = default;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();
  bool Open(const char* path);
  int64_t Size() const { return size_; }  // when opened
  // Up to `length` bytes; fewer only at the end of the file or on an error.
  size_t Read(void* into, size_t length);

 private:
  int fd_ = -1;
  int64_t size_ = 0;
};

// Log files: each message opens, appends and closes, so the file is whole even if the process
// dies next. Only a regular file is written (made when missing); the open never waits.
bool File_OpenForAppend(const char* path);  // the check alone: false with errno when it cannot be
bool File_Append(const char* path, const char* text, size_t length);

// Buffered streams over the C library's FILE.
FILE* Stream_Open(const char* path, const char* mode);
// True when every buffered byte reached the file.
bool Stream_Close(FILE* stream);
size_t Stream_Read(FILE* stream, void* into, size_t length);
size_t Stream_Write(FILE* stream, const void* from, size_t length);
bool Stream_Flush(FILE* stream);
bool Stream_Failed(FILE* stream);
bool Stream_Seek(FILE* stream, int64_t offset, int whence);
int64_t Stream_Tell(FILE* stream);
int Stream_GetChar(FILE* stream);  // EOF at the end
void Stream_UngetChar(FILE* stream, int c);
void Stream_PutChar(FILE* stream, int c);
void Stream_Print(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A number in text (white space skipped first); false when none could be read.
bool Stream_ReadReal(FILE* stream, double* value);
// Every write goes straight to the file (no buffering).
void Stream_SetUnbuffered(FILE* stream);

// The process's standard output and error.
void Console_Output(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Console_OutputV(const char* format, va_list args);
void Console_FlushOutput();
// To standard error, flushed at once.
void Console_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
