// The file sandbox: every file name from a script, a resource loader or a service is re-rooted
// into the game folder (reads) or the per-user save area (writes) before it reaches the file
// system. Names outside both places are refused (an empty result) unless the player chose that
// exact file in an open or save dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// --- Places ---------------------------------------------------------------------------------

// The game folder follows the game-data path: its folder, ending in '/'. Before a path is set
// the process's current folder is the game folder.
void LoadSave_SetGameDataPath(const char* path);
const char* LoadSave_GameDataPath();  // "" until set
const char* LoadSave_GameDirectory();

// The save area: $XDG_DATA_HOME/<game name>/ ($XDG_CONFIG_HOME for the roaming flag), the game
// name made into one plain folder name. Computed on first use after each call here.
void LoadSave_SetGameName(const char* gameName, bool roaming);
// Null when no base folder can be found (no XDG variable and no HOME).
const char* LoadSave_SaveDirectory();
// One plain folder name from any text: separators and control characters become '_'; "", "."
// and ".." gain a leading '_'.
std::string LoadSave_FolderNameFor(const char* gameName);

// `working_directory`: the game-data path up to and including its last separator; set once.
void LoadSave_SetWorkingDirectory(const char* folder);
const char* LoadSave_WorkingDirectory();  // null until set

// Paths chosen by the player in the open and save dialogs (never shortened during the run).
void LoadSave_AddToOpenList(const char* path);
void LoadSave_AddToSaveList(const char* path);

// Forgets every cached place and list (between tests; a run sets them once).
void LoadSave_ResetPlaces();

// --- Resolvers ------------------------------------------------------------------------------

// Lexical full path of a name against the current folder: '\' counts as a separator, "." and
// ".." are folded, repeated separators collapse; no trailing separator except for "/".
std::string LoadSave_FullPath(const char* name);
// True when `path` equals `folder` or lies below it, compared by whole components. `rest`
// receives the part after the folder (no leading separator).
bool LoadSave_PathUnder(const std::string& path, const std::string& folder, std::string* rest);

// Both write into `out` (emptied first); false and "" when refused or when the result does not
// fit. A resolved path is refused as well when the real path of its deepest existing ancestor
// leaves the place it was re-rooted into (a symbolic link leading out).
bool LoadSave_ResolveBundlePath(char* out, size_t outSize, const char* name);
bool LoadSave_ResolveSavePath(char* out, size_t outSize, const char* name);

// --- Whole files ----------------------------------------------------------------------------

// A zero-filled tracked block of max(size, 1) bytes holding the regular file at the exact path;
// null when it does not open, is not a regular file or is 2 GiB or larger. Caller frees.
uint8_t* LoadSave_ReadWholeFile(const char* path, int32_t* sizeOut);
uint8_t* LoadSave_ReadBundleFile(const char* name, int32_t* sizeOut);
// Reads the first `length` bytes of the regular file at the exact path (zero-filled past its end)
// and gives the file's size, or -1 when it does not open or is not a regular file.
int64_t LoadSave_ReadFileHead(const char* path, void* head, int32_t length);
uint8_t* LoadSave_ReadSaveFile(const char* name, int32_t* sizeOut);
bool LoadSave_BundleFileExists(const char* name);
bool LoadSave_SaveFileExists(const char* name);
// Into the save area, creating missing folders; true when every byte was written.
bool LoadSave_WriteFile(const char* name, const void* data, int32_t length);
// To the exact path (the caller resolved it); true when every byte was written. Both writes go
// through a temporary file renamed into place: a failure leaves the old file as it was.
bool LoadSave_WriteWholeFile(const char* path, const void* data, int32_t length);
// At start-up: the temporaries of writes that were killed before their rename (any in the save
// area that no writer holds) are removed. The number removed.
int LoadSave_RemoveStaleTemporaries();
