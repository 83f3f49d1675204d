// Numbered files: binary slots read and written byte by byte, text slots read and written by
// strings, numbers and lines, and the older single-file text interface (text slot 0).
//
// Reads look in the save area first and then in the game folder; writes go to the save area
// only. A file that exists only in the game folder and is opened for changing is first copied
// into the save area, so the shipped file is never changed. Text files are written as the
// Windows runtime's text mode writes them (every LF as CR LF), and the single-file interface
// reads them back the same way (CR LF as LF), so files keep one form on every platform.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "core/memory_manager.h"
#include "data/file_sandbox.h"
#include "data/file_system.h"
#include "data/ini_file.h"
#include "lib/file_builtins.h"
#include "lib/file_builtins_common.h"
#include "platform/file_system.h"

using namespace file_builtin;

namespace {

constexpr char kMaxExceeded[] = "Cannot open another file (maximum exceeded).";
constexpr char kNotOpened[] = "File is not opened.";
constexpr char kNotForReading[] = "File is not opened for reading.";
constexpr char kNotForReadingOld[] = "File not opened for reading.";
constexpr char kNotForWriting[] = "File not opened for writing.";
// Returned by the string reads at the end of the text, so a script can tell the end from an empty
// line. The byte 0xFF never occurs in valid UTF-8.
constexpr char kEndMarker[] = "\xFF";
// The longest line file_text_readln and the single-file reads return.
constexpr int32_t kLineLimit = 1024;

// The save-area path when the name is there, else the game folder's when it is there, else ""
// (or the save-area path with `fallBackToSave`).
std::string ReadPath(const char* name, bool fallBackToSave) {
  if (LoadSave_SaveFileExists(name)) return SavePath(name);
  if (LoadSave_BundleFileExists(name)) return BundlePath(name);
  return fallBackToSave ? SavePath(name) : std::string();
}

// A memory file holding the whole file at `path`; null when it does not read.
MemoryFile* ReadMemoryFile(const std::string& path, bool text) {
  int32_t size = 0;
  uint8_t* data = LoadSave_ReadWholeFile(path.c_str(), &size);
  if (data == nullptr) return nullptr;
  // The memory file takes the buffer over, so it is not freed here.
  return MemoryFile_Adopt(data, size, text);
}

MemoryFile* MemoryFileOfText(const char* text) {
  size_t n = std::strlen(text);
  // Empty text still asks for one byte, because a zero-sized request may give null and would then
  // look like a failure. No terminator is stored; the length travels separately.
  auto* data = static_cast<uint8_t*>(QV_ALLOC(n > 0 ? n : 1));
  if (data == nullptr) return nullptr;
  std::memcpy(data, text, n);
  return MemoryFile_Adopt(data, static_cast<int32_t>(n), false);
}

// Puts the game folder's copy of `name` at the save-area path `savePath` when the save area has
// none yet; true when the save area holds the file afterwards or the game folder has none.
bool CopyShippedFile(const char* name, const std::string& savePath) {
  // An existing save copy is left alone, since it may hold the player's changes.
  if (savePath.empty() || LoadSave_SaveFileExists(name) || !LoadSave_BundleFileExists(name)) return true;
  int32_t size = 0;
  uint8_t* data = LoadSave_ReadWholeFile(BundlePath(name).c_str(), &size);
  if (data == nullptr) return false;
  File_EnsureDirectory(savePath.c_str());
  bool ok = LoadSave_WriteWholeFile(savePath.c_str(), data, size);
  // The buffer stays ours after the write, so it is freed whether or not the write succeeded.
  QV_FREE(data);
  return ok;
}

FILE* OpenStream(const std::string& path, const char* mode) {
  // ReadPath gives an empty path for a file found in neither place, and F_FileOpenRead relies on
  // this check to turn that into a failed open.
  if (path.empty()) return nullptr;
  std::string m = std::string(mode) + "e";  // not inherited by programs the game starts
  return platform::Stream_Open(path.c_str(), m.c_str());
}

// Text-mode output: every LF goes out as CR LF.
void WriteText(FILE* f, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    // The streams are opened in binary mode, so the CR has to be added by hand: "a\nb" goes out as
    // four bytes.
    if (*p == '\n') platform::Stream_PutChar(f, '\r');
    platform::Stream_PutChar(f, *p);
  }
}

// Text-mode input of the single-file interface: CR LF reads as LF.
int GetTextChar(FILE* f) {
  int c = platform::Stream_GetChar(f);
  if (c == '\r') {
    // One character of look-ahead decides the case. A CR followed by anything else is returned as
    // it is and the other character is pushed back, so CR CR LF reads as CR, then LF.
    int d = platform::Stream_GetChar(f);
    if (d == '\n') return '\n';
    if (d != EOF) platform::Stream_UngetChar(f, d);
  }
  return c;
}

// ---- binary slots ----

int32_t FreeSlot(bool binary) {
  FileFamilyState& s = File_State();
  // Starting at 1 keeps slot 0 out of the numbered interface. The lowest free number wins, so a
  // closed number is soon handed out again and a script must not go on using it.
  for (int32_t i = 1; i < FILE_SLOT_COUNT; ++i)
    if (binary ? !s.binary[i].inUse : s.text[i].state == TEXT_FREE) return i;
  return -1;
}

// A free slot for an open; -1 after reporting that every slot is taken.
int32_t ClaimSlot(bool binary) {
  // Nothing is marked as taken here. The slot only becomes occupied when the open succeeds, so
  // callers can return early without releasing it.
  int32_t n = FreeSlot(binary);
  if (n < 0) ReportError(kMaxExceeded);
  return n;
}

// Also works on a slot that was never opened: both pointers are null and only the reset takes
// effect. File_CloseAll relies on this.
void CloseBinary(BinaryFileSlot& slot) {
  if (slot.memory != nullptr) MemoryFile_Close(slot.memory);
  if (slot.stream != nullptr) platform::Stream_Close(slot.stream);
  slot = BinaryFileSlot();
}

// The binary slot named by argument 0 when it is in use; null after reporting `message`.
BinaryFileSlot* OpenBinary(int argc, const ScriptValue* args, const char* message) {
  // A missing argument reads as 0, which the range check refuses along with any other number
  // outside 1 to 31.
  int32_t n = Round(argc, args, 0);
  if (n >= 1 && n < FILE_SLOT_COUNT && File_State().binary[n].inUse) return &File_State().binary[n];
  ReportError(message);
  return nullptr;
}

// Switching a read-write stream between writing and reading needs a positioning call between.
void PrepareStream(BinaryFileSlot& slot, bool write) {
  // Seeking by zero bytes satisfies the C library without moving the position. The flag starts out
  // false, so the first write after an open makes one such seek too.
  if (slot.stream != nullptr && slot.lastWasWrite != write) platform::Stream_Seek(slot.stream, 0, SEEK_CUR);
  slot.lastWasWrite = write;
}

FILE_ROUTINE(F_FileBinOpen) {
  // Set first, so that every early return below hands the script -1.
  SetReal(result, -1);
  int32_t n = ClaimSlot(true);
  if (n < 0) return;
  const char* name = Text(argc, args, 0);
  int32_t mode = Round(argc, args, 1);
  // Filled in locally and moved into the table only at the end, so a failed open leaves slot n
  // free.
  BinaryFileSlot slot;
  if (mode == BIN_READ) {
    slot.path = ReadPath(name, true);
    // The whole file is loaded now; later changes on disk do not show up in this slot.
    slot.memory = ReadMemoryFile(slot.path, false);
  } else {
    slot.path = SavePath(name);
    // Any mode other than 0 or 1 counts as read-write, so a script passing 5 gets mode 2.
    if (mode != BIN_WRITE) mode = BIN_READ_WRITE;
    // Has to run before the stream is opened, because "r+b" needs an existing file to keep its
    // contents.
    if (mode == BIN_READ_WRITE) CopyShippedFile(name, slot.path);
    File_EnsureDirectory(slot.path.c_str());
    if (mode == BIN_WRITE) {
      slot.stream = OpenStream(slot.path, "wb");
    } else {
      slot.stream = OpenStream(slot.path, "r+b");
      // Creates the file when there was none to open. Trying this mode first would empty an
      // existing file.
      if (slot.stream == nullptr) slot.stream = OpenStream(slot.path, "w+b");
    }
  }
  if (slot.memory == nullptr && slot.stream == nullptr) {
    FILE_LOG("Error opening binary file %s\n", name);
    return;
  }
  slot.inUse = true;
  slot.mode = mode;
  slot.name = name;
  File_State().binary[n] = std::move(slot);
  SetReal(result, n);
}

FILE_ROUTINE(F_FileBinRewrite) {
  SetReal(result, 0);
  BinaryFileSlot* slot = OpenBinary(argc, args, "Trying to rewrite unopened file.");
  if (slot == nullptr) return;
  // A slot reading a shipped file is rewritten as the save area's copy.
  std::string path = SavePath(slot->name.c_str());
  File_EnsureDirectory(path.c_str());
  FILE* f = OpenStream(path, "w+b");
  if (f == nullptr) {
    FILE_LOG("Error opening binary file %s\n", slot->name.c_str());
    return;
  }
  if (slot->memory != nullptr) MemoryFile_Close(slot->memory);
  if (slot->stream != nullptr) platform::Stream_Close(slot->stream);
  slot->memory = nullptr;
  slot->stream = f;
  slot->path = path;
  // From here on the slot can only be written: F_FileBinReadByte reads a stream only in
  // BIN_READ_WRITE mode.
  slot->mode = BIN_WRITE;
  slot->lastWasWrite = true;
}

FILE_ROUTINE(F_FileBinClose) {
  SetReal(result, 0);
  if (BinaryFileSlot* slot = OpenBinary(argc, args, "Trying to close unopened file.")) CloseBinary(*slot);
}

FILE_ROUTINE(F_FileBinPosition) {
  SetReal(result, 0);
  BinaryFileSlot* slot = OpenBinary(argc, args, kNotOpened);
  if (slot == nullptr) return;
  // For a memory file this is simply the stored position, which after a seek may be negative or
  // beyond the size.
  SetReal(result, slot->memory != nullptr ? static_cast<double>(slot->memory->position)
                                          : static_cast<double>(platform::Stream_Tell(slot->stream)));
}

FILE_ROUTINE(F_FileBinSize) {
  SetReal(result, 0);
  BinaryFileSlot* slot = OpenBinary(argc, args, kNotOpened);
  if (slot == nullptr) return;
  if (slot->memory != nullptr) {
    SetReal(result, slot->memory->size);
    return;
  }
  // The size of a stream is found by going to its end, so the position is saved and restored to
  // let the script's next read or write carry on where it was.
  int64_t here = platform::Stream_Tell(slot->stream);
  platform::Stream_Seek(slot->stream, 0, SEEK_END);
  int64_t size = platform::Stream_Tell(slot->stream);
  platform::Stream_Seek(slot->stream, here, SEEK_SET);
  SetReal(result, static_cast<double>(size));
}

FILE_ROUTINE(F_FileBinSeek) {
  SetReal(result, 0);
  BinaryFileSlot* slot = OpenBinary(argc, args, kNotOpened);
  if (slot == nullptr) return;
  // Rounded in 64 bits and then clamped for a memory file, whose position is 32 bits wide:
  // 3000000000 becomes 2147483647.
  int64_t pos = qv::RoundToInt64(Real(argc, args, 1));
  if (slot->memory != nullptr) {
    // Any position is kept; reading outside the file fails.
    slot->memory->position = static_cast<int32_t>(pos < INT32_MIN ? INT32_MIN : pos > INT32_MAX ? INT32_MAX : pos);
  } else if (pos >= 0) {
    // Streams skip negative positions altogether and stay where they are.
    platform::Stream_Seek(slot->stream, static_cast<int64_t>(pos), SEEK_SET);
    // The seek just made is itself the positioning call that a switch needs, so a read may follow
    // directly.
    slot->lastWasWrite = false;
  }
}

FILE_ROUTINE(F_FileBinReadByte) {
  SetReal(result, 0);
  BinaryFileSlot* slot = OpenBinary(argc, args, kNotOpened);
  if (slot == nullptr) return;
  // Stays EOF in a write-only slot and outside a memory file, so both end in the error below. Real
  // bytes are 0 to 255 and cannot be mistaken for it.
  int c = EOF;
  if (slot->memory != nullptr) {
    MemoryFile* m = slot->memory;
    if (m->position >= 0 && m->position < m->size) c = m->data[m->position++];
  } else if (slot->mode == BIN_READ_WRITE) {
    PrepareStream(*slot, false);
    c = platform::Stream_GetChar(slot->stream);
  }
  if (c == EOF) {
    ReportError("Error reading byte.");
    return;
  }
  SetReal(result, c);
}

FILE_ROUTINE(F_FileBinWriteByte) {
  SetReal(result, 0);
  BinaryFileSlot* slot = OpenBinary(argc, args, kNotOpened);
  // A slot opened for reading has no stream, so a write to it does nothing and reports nothing.
  if (slot == nullptr || slot->stream == nullptr) return;
  PrepareStream(*slot, true);
  // Only the low eight bits are written: 300 gives 44 and -1 gives 255.
  platform::Stream_PutChar(slot->stream, static_cast<int>(qv::RoundToInt64(Real(argc, args, 1)) & 0xFF));
}

// ---- text slots ----

void CloseText(TextFileSlot& slot) {
  // Either pointer may be null, so closing a free slot just resets it. The single-file opens count
  // on this when they close slot 0 unconditionally.
  if (slot.memory != nullptr) MemoryFile_Close(slot.memory);
  if (slot.stream != nullptr) platform::Stream_Close(slot.stream);
  slot = TextFileSlot();
}

// Gives the numbered slot only when it is in exactly the wanted state. A free slot, one open the
// other way and a number out of range all get the same message. Slot 0 is refused, which keeps the
// single file out of reach of the numbered routines.
TextFileSlot* TextSlot(int argc, const ScriptValue* args, int32_t state, const char* message) {
  int32_t n = Round(argc, args, 0);
  if (n >= 1 && n < FILE_SLOT_COUNT && File_State().text[n].state == state) return &File_State().text[n];
  ReportError(message);
  return nullptr;
}

// A reading slot at or past its end returns the end marker and steps on.
bool ReadEndMarker(MemoryFile* m, ScriptValue& result) {
  // Returns false with the result untouched while there is text left, and the caller then does its
  // own read.
  if (m->position < m->size) return false;
  MemoryFile_GetChar(m);
  SetText(result, kEndMarker);
  return true;
}

// A free text slot for an open for reading whose argument 0 must be text; -1 after reporting.
int32_t ClaimReadingSlot(int argc, const ScriptValue* args) {
  int32_t n = ClaimSlot(false);
  if (n < 0) return -1;
  if (!IsText(argc, args, 0)) {
    FILE_LOG("ERROR!!! :: wrong type for filename\n");
    return -1;
  }
  return n;
}

// Text slot n reads from m (read from path, or from a string when path is empty).
void StartReading(ScriptValue& result, int32_t n, MemoryFile* m, std::string path) {
  // Slot n must be free, as whatever it held would be overwritten unclosed. From here the slot
  // owns m, and CloseText closes it.
  TextFileSlot& slot = File_State().text[n];
  slot.state = TEXT_READING;
  slot.path = std::move(path);
  slot.memory = m;
  SetReal(result, n);
}

FILE_ROUTINE(F_FileTextOpenFromString) {
  SetReal(result, -1);
  int32_t n = ClaimReadingSlot(argc, args);
  if (n < 0) return;
  // The text is copied into a buffer of its own, so the slot does not depend on the script's
  // string staying alive.
  MemoryFile* m = MemoryFileOfText(Text(argc, args, 0));
  if (m == nullptr) return;
  StartReading(result, n, m, std::string());
}

FILE_ROUTINE(F_FileTextOpenRead) {
  SetReal(result, -1);
  int32_t n = ClaimReadingSlot(argc, args);
  if (n < 0) return;
  const char* name = Text(argc, args, 0);
  std::string path = ReadPath(name, false);
  // ReadPath is asked not to fall back, so an empty path means the file is in neither place. The
  // log shows the script's name here, and the resolved path below when the file exists but cannot
  // be read.
  if (path.empty()) {
    FILE_LOG("ERROR!!! :: Failed to open file: %s\n", name);
    return;
  }
  MemoryFile* m = ReadMemoryFile(path, true);
  if (m == nullptr) {
    FILE_LOG("ERROR!!! :: Failed to open file: %s\n", path.c_str());
    return;
  }
  StartReading(result, n, m, path);
}

void OpenTextForWriting(ScriptValue& result, int argc, ScriptValue* args, bool append) {
  SetReal(result, -1);
  int32_t n = ClaimSlot(false);
  if (n < 0) return;
  const char* name = Text(argc, args, 0);
  std::string path = SavePath(name);
  if (path.empty()) return;
  File_EnsureDirectory(path.c_str());
  if (append) {
    // Without the copy, appending would create a save file holding only the new text, and that
    // file would then hide the shipped one from later reads.
    CopyShippedFile(name, path);
  } else {
    FILE_LOG("Output file is %s\n", path.c_str());
  }
  // Binary modes, because WriteText already adds the CR; a Windows text-mode stream would add a
  // second one.
  FILE* f = OpenStream(path, append ? "ab" : "wb");
  if (f == nullptr) return;
  TextFileSlot& slot = File_State().text[n];
  slot.state = TEXT_WRITING;
  slot.path = path;
  slot.stream = f;
  SetReal(result, n);
}

FILE_ROUTINE(F_FileTextOpenWrite) { OpenTextForWriting(result, argc, args, false); }
FILE_ROUTINE(F_FileTextOpenAppend) { OpenTextForWriting(result, argc, args, true); }

FILE_ROUTINE(F_FileTextClose) {
  SetReal(result, 0);
  int32_t n = Round(argc, args, 0);
  if (n < 1 || n >= FILE_SLOT_COUNT) {
    ReportError("Trying to close unexisting text file.");
    return;
  }
  // Only a number out of range is reported; closing a slot that is already free passes silently.
  CloseText(File_State().text[n]);
}

FILE_ROUTINE(F_FileTextEof) {
  SetReal(result, 0);
  if (TextFileSlot* slot = TextSlot(argc, args, TEXT_READING, kNotForReading)) SetReal(result, MemoryFile_Eof(slot->memory));
}

FILE_ROUTINE(F_FileTextEoln) {
  SetReal(result, 0);
  if (TextFileSlot* slot = TextSlot(argc, args, TEXT_READING, kNotForReading)) SetReal(result, MemoryFile_Eoln(slot->memory));
}

FILE_ROUTINE(F_FileTextReadString) {
  SetReal(result, 0);
  TextFileSlot* slot = TextSlot(argc, args, TEXT_READING, kNotForReading);
  if (slot == nullptr) return;
  MemoryFile* m = slot->memory;
  if (ReadEndMarker(m, result)) return;
  // The line end is left unread: the next read_string returns "" until readln passes it.
  int32_t start = m->position < 0 ? 0 : m->position;
  // Stops at CR or LF with no length limit. With "ab\ncd" the first call returns "ab" and leaves
  // the position at 2, on the LF.
  int32_t end = start;
  while (end < m->size && m->data[end] != '\r' && m->data[end] != '\n') ++end;
  m->position = end;
  SetText(result, std::string(reinterpret_cast<const char*>(m->data) + start, static_cast<size_t>(end - start)));
}

FILE_ROUTINE(F_FileTextReadReal) {
  SetReal(result, 0);
  TextFileSlot* slot = TextSlot(argc, args, TEXT_READING, kNotForReading);
  if (slot == nullptr) return;
  // Stays the answer when the read stores no number.
  double value = 0;
  MemoryFile_ReadReal(slot->memory, &value);
  SetReal(result, value);
}

FILE_ROUTINE(F_FileTextReadln) {
  SetReal(result, 0);
  TextFileSlot* slot = TextSlot(argc, args, TEXT_READING, kNotForReading);
  if (slot == nullptr) return;
  MemoryFile* m = slot->memory;
  if (ReadEndMarker(m, result)) return;
  int32_t start = m->position < 0 ? 0 : m->position;
  int32_t end = start;
  // The line end is part of the returned text, and only LF ends a line. At most kLineLimit bytes
  // come back per call, so a line of 1500 bytes including its LF arrives as 1024 and then 476.
  while (end < m->size && end - start < kLineLimit) {
    if (m->data[end++] == '\n') break;
  }
  m->position = end;
  SetText(result, std::string(reinterpret_cast<const char*>(m->data) + start, static_cast<size_t>(end - start)));
}

FILE_ROUTINE(F_FileTextWriteString) {
  SetReal(result, 0);
  TextFileSlot* slot = TextSlot(argc, args, TEXT_WRITING, kNotForWriting);
  // An argument that is not a string writes nothing; numbers go through file_text_write_real.
  if (slot != nullptr && IsText(argc, args, 1)) WriteText(slot->stream, Text(argc, args, 1));
}

FILE_ROUTINE(F_FileTextWriteReal) {
  SetReal(result, 0);
  TextFileSlot* slot = TextSlot(argc, args, TEXT_WRITING, kNotForWriting);
  // Six significant digits, so 1234567 is written as 1.23457e+06. The trailing space keeps
  // consecutive numbers apart for reading back.
  if (slot != nullptr) platform::Stream_Print(slot->stream, "%g ", Real(argc, args, 1));
}

FILE_ROUTINE(F_FileTextWriteln) {
  SetReal(result, 0);
  if (TextFileSlot* slot = TextSlot(argc, args, TEXT_WRITING, kNotForWriting)) WriteText(slot->stream, "\n");
}

// ---- the single-file interface (text slot 0) ----

TextFileSlot& Single() { return File_State().text[0]; }

// The slot 0 counterpart of TextSlot: no number to check, only the state.
TextFileSlot* SingleIn(int32_t state, const char* message) {
  if (Single().state == state) return &Single();
  ReportError(message);
  return nullptr;
}

FILE_ROUTINE(F_FileOpenRead) {
  SetReal(result, 0);
  // There is just one such file, so opening another closes it first. If the new open then fails,
  // slot 0 stays free, and since the result is 0 either way, the script finds out at its next
  // read.
  CloseText(Single());
  std::string path = ReadPath(Text(argc, args, 0), false);
  FILE* f = OpenStream(path, "rb");
  if (f == nullptr) return;
  Single().state = TEXT_READING;
  Single().path = path;
  Single().stream = f;
}

// Shared by the write and append opens, which differ only in the mode: "w+b" empties an existing
// file, "a+b" keeps it and adds at the end.
void OpenSingleForWriting(int argc, ScriptValue* args, const char* mode) {
  CloseText(Single());
  std::string path = SavePath(Text(argc, args, 0));
  File_EnsureDirectory(path.c_str());
  FILE* f = OpenStream(path, mode);
  if (f == nullptr) return;
  Single().state = TEXT_WRITING;
  Single().path = path;
  Single().stream = f;
}

FILE_ROUTINE(F_FileOpenWrite) {
  SetReal(result, 0);
  OpenSingleForWriting(argc, args, "w+b");
}

FILE_ROUTINE(F_FileOpenAppend) {
  SetReal(result, 0);
  OpenSingleForWriting(argc, args, "a+b");
}

FILE_ROUTINE(F_FileClose) {
  SetReal(result, 0);
  CloseText(Single());
}

FILE_ROUTINE(F_FileEof) {
  SetReal(result, 0);
  TextFileSlot* slot = SingleIn(TEXT_READING, kNotForReading);
  if (slot == nullptr) return;
  // Peeks at one character and puts it back, so the end is reported as soon as the last character
  // has been read, without waiting for a read to fail.
  int c = platform::Stream_GetChar(slot->stream);
  if (c != EOF) platform::Stream_UngetChar(slot->stream, c);
  SetReal(result, c == EOF);
}

FILE_ROUTINE(F_FileReadString) {
  SetReal(result, 0);
  TextFileSlot* slot = SingleIn(TEXT_READING, kNotForReadingOld);
  if (slot == nullptr) return;
  std::string text;
  // Unlike file_text_read_string, this consumes the line end. A line of exactly 1024 characters
  // stops the loop before its line end, so the next call returns "".
  while (static_cast<int32_t>(text.size()) < kLineLimit) {
    int c = GetTextChar(slot->stream);
    if (c == EOF) {
      // Appended to what was read so far: a last line "abc" without a line end comes back as those
      // three characters plus the marker.
      text += kEndMarker;
      break;
    }
    if (c == '\r' || c == '\n') break;
    text.push_back(static_cast<char>(c));
  }
  SetText(result, text);
}

FILE_ROUTINE(F_FileReadReal) {
  SetReal(result, 0);
  TextFileSlot* slot = SingleIn(TEXT_READING, kNotForReadingOld);
  if (slot == nullptr) return;
  double value = 0;
  // Text that does not parse as a number gives 0.
  if (!platform::Stream_ReadReal(slot->stream, &value)) value = 0;
  SetReal(result, value);
}

FILE_ROUTINE(F_FileReadln) {
  SetReal(result, 0);
  TextFileSlot* slot = SingleIn(TEXT_READING, kNotForReadingOld);
  if (slot == nullptr) return;
  std::string text;
  // One character fewer than the limit, counting the line end, which is kept as a single LF. At
  // the end of the file no marker is added, so the result is just "".
  while (static_cast<int32_t>(text.size()) < kLineLimit - 1) {
    int c = GetTextChar(slot->stream);
    if (c == EOF) break;
    text.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  SetText(result, text);
}

FILE_ROUTINE(F_FileWriteString) {
  SetReal(result, 0);
  if (TextFileSlot* slot = SingleIn(TEXT_WRITING, kNotForWriting)) WriteText(slot->stream, Text(argc, args, 0));
}

FILE_ROUTINE(F_FileWriteReal) {
  SetReal(result, 0);
  // Right-aligned in ten columns with four decimals: 3.14159 becomes four spaces and 3.1416.
  // Nothing follows the number, and a longer one takes more columns.
  if (TextFileSlot* slot = SingleIn(TEXT_WRITING, kNotForWriting)) platform::Stream_Print(slot->stream, "%10.4f", Real(argc, args, 0));
}

FILE_ROUTINE(F_FileWriteln) {
  SetReal(result, 0);
  if (TextFileSlot* slot = SingleIn(TEXT_WRITING, kNotForWriting)) WriteText(slot->stream, "\n");
}

}  // namespace

FileFamilyState& File_State() {
  // Built on the first call, so it is ready no matter which part of the program asks first.
  static FileFamilyState state;
  return state;
}

void File_EnsureDirectory(const char* path) {
  if (path == nullptr) return;
  // At most 2047 bytes of the path are looked at.
  std::string p(path, strnlen(path, 2047));
  size_t cut = p.find_last_of('\\');
  if (cut == std::string::npos) cut = p.find_last_of('/');
  // A cut at 0 means the only folder is the root, as in "/a.txt", which needs no creating.
  if (cut == std::string::npos || cut == 0) return;
  File_CreateDirectoryPath(p.substr(0, cut).c_str());
}

void File_CloseAll() {
  FileFamilyState& s = File_State();
  // Both loops start at slot 0, so the single file of the older interface is closed as well. The
  // search list, the registry and the open INI are not touched.
  for (BinaryFileSlot& slot : s.binary) CloseBinary(slot);
  for (TextFileSlot& slot : s.text) CloseText(slot);
}

void File_RegisterSlots() {
  // Lets the family be initialised again: files left open are closed and every slot starts out
  // free.
  File_CloseAll();
  // The last number is the script argument count. The numbered routines take their slot first, so
  // file_text_write_string has 2 where file_write_string has 1.
  Builtin_RegisterAll({
      {"file_bin_open", F_FileBinOpen, 2},
      {"file_bin_rewrite", F_FileBinRewrite, 1},
      {"file_bin_close", F_FileBinClose, 1},
      {"file_bin_position", F_FileBinPosition, 1},
      {"file_bin_size", F_FileBinSize, 1},
      {"file_bin_seek", F_FileBinSeek, 2},
      {"file_bin_read_byte", F_FileBinReadByte, 1},
      {"file_bin_write_byte", F_FileBinWriteByte, 2},
      {"file_text_open_from_string", F_FileTextOpenFromString, 1},
      {"file_text_open_read", F_FileTextOpenRead, 1},
      {"file_text_open_write", F_FileTextOpenWrite, 1},
      {"file_text_open_append", F_FileTextOpenAppend, 1},
      {"file_text_close", F_FileTextClose, 1},
      {"file_text_read_string", F_FileTextReadString, 1},
      {"file_text_read_real", F_FileTextReadReal, 1},
      {"file_text_readln", F_FileTextReadln, 1},
      {"file_text_eof", F_FileTextEof, 1},
      {"file_text_eoln", F_FileTextEoln, 1},
      {"file_text_write_string", F_FileTextWriteString, 2},
      {"file_text_write_real", F_FileTextWriteReal, 2},
      {"file_text_writeln", F_FileTextWriteln, 1},
      {"file_open_read", F_FileOpenRead, 1},
      {"file_open_write", F_FileOpenWrite, 1},
      {"file_open_append", F_FileOpenAppend, 1},
      {"file_close", F_FileClose, 0},
      {"file_read_string", F_FileReadString, 0},
      {"file_read_real", F_FileReadReal, 0},
      {"file_readln", F_FileReadln, 0},
      {"file_eof", F_FileEof, 0},
      {"file_write_string", F_FileWriteString, 1},
      {"file_write_real", F_FileWriteReal, 1},
      {"file_writeln", F_FileWriteln, 0},
  });
}

void InitFileFunctions() {
  File_RegisterSlots();
  File_RegisterFileSystem();
  File_RegisterRegistryAndIni();
  File_RegisterHttp();
  File_RegisterJson();
}
