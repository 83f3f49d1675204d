// Folder and program routines of the file layer (no sandbox: callers pass paths they resolved)
// and the game's temporary folder.
#pragma once

#include <cstdint>

// Texts returned as char* are new tracked blocks (QV_FREE them).
char* File_GetCurrentDirectory();
bool File_Exists(const char* path);           // a regular file (links followed)
bool File_DirectoryExists(const char* path);  // a folder (links followed)
bool File_AnyExists(const char* path);        // anything at all, a dangling link included
char* File_GetDirectory(const char* path);    // before the last '\', else the last '/'; "" when none
char* File_GetName(const char* path);         // after the last '\', else the last '/'
char* File_GetDrive(const char* path);        // always "": there are no drives here
char* File_GetExtension(const char* path);    // from the last '.' of the name part, with the dot

// Creates the folder and every missing parent; true when it exists afterwards.
bool File_CreateDirectoryPath(const char* path);
// Deletes a folder with everything in it. Symbolic links are removed, never followed. True when
// the folder itself was removed.
bool File_DeleteDirectoryTree(const char* path);

// Starts `program` without a shell, its arguments split from `arguments` the way a command line
// is (white space, double quotes), in `directory` when given. With `wait` it returns after the
// program ended, pumping window messages through the hook meanwhile.
bool File_RunProgram(const char* program, const char* arguments, const char* directory, bool wait);
// Collects the programs started without waiting that have ended; returns how many still run.
// Starting a program does this too.
int32_t File_ReapPrograms();
// Opens http, https and mailto addresses with xdg-open; an executable file is started as by
// File_RunProgram; anything else fails.
bool File_ShellOpen(const char* file, const char* parameters, const char* directory);
// While waiting for a program, window messages are pumped through DataHooks.pumpMessages.

// The temporary folder: made with mkdtemp under $TMPDIR (else /tmp) as "qv_ttt_XXXXXX" at
// start-up, deleted with its contents at shutdown.
bool File_CreateTempDirectory();
void File_DeleteTempDirectory();
char* File_GetTempDirectory();  // null when there is none
