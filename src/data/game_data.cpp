// The chunk walks of the game-data file and the tables they keep.
#include "data/game_data.h"
#include "data/data_hook_fields.h"
#include "data/data_state.h"

#include <cstdarg>
#include <cstring>
#include <map>

#include "core/builtin_table.h"
#include "core/checksums.h"
#include "core/console.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "core/text_helpers.h"
#include "core/variables.h"
#include "data/file_sandbox.h"
#include "data/file_system.h"
#include "data/ini_file.h"
#include "platform/platform_memory.h"
#include "platform/platform_services.h"

namespace {

// Loads a chunked game-data image and keeps the tables read from it. RunnerLoadGame finds the
// image and its side files, Code_Load reads header, code and strings and binds variables, and
// LoadGameData binds functions and passes the list chunks to registered loaders. They must run in
// that order, because function binding writes into the code copy that Code_Load made. Results live
// in one State behind S(), which GameData_Release empties; the wiring behind W() and the handlers
// outlast it. Accessors hand out pointers into this state, valid until the next load or release.
struct Handler {
  ChunkLoader load = nullptr;
  void (*reset)() = nullptr;
};

// The source texts point into `image`, so it must live as long as they do; the line tables are
// copies.
struct DebugInfo {
  uint8_t* image = nullptr;  // owned
  std::string file;          // its name, for the log
  std::vector<std::vector<uint32_t>> lines;  // DBGI, one table per code index
  std::vector<const char*> sources;          // SCPT, one text per code index
  bool haveLines = false, haveSources = false;
  bool haveStamp = false;
  uint32_t stamp = 0;  // CSUM: the code stamp of the game data it was written with
  // Set once the tables are checked against the loaded code; they are handed out only then.
  bool matched = false;

  // A file with just a stamp counts as loaded too, so that the stamp still gets compared.
  bool Loaded() const { return haveLines || haveSources || haveStamp; }
};

// `code` points into codeImage, so codeImage must not be resized without rebuilding `code`.
struct State {
  // Why the game data could not be read, in one plain sentence for a person ("" when it could).
  std::string loadProblem;
  // The image: owned (read from a file) or borrowed (embedded).
  const uint8_t* image = nullptr;
  uint32_t imageSize = 0;
  // Decides whether `image` is freed here: true for a block read from a file, false for embedded
  // or passed-in data.
  bool ownsImage = false;
  GameDataView view;
  std::vector<GameDataChunk> chunks;

  GameHeader header;
  GameOptions options;
  // This flag and the next limit their hooks to one call each until GameData_Release resets the
  // state.
  bool builtinsRegistered = false;
  bool globalsCreated = false;

  bool bytecodeMode = false;
  // A copy is needed because binding overwrites operand words, while the image itself stays
  // unchanged for the debug stamp.
  std::vector<uint8_t> codeImage;  // owned copy of the CODE body, ids bound into it
  uint32_t codeBase = 0;           // file offset of codeImage[0]
  std::vector<CodeEntry> code;
  std::vector<const char*> strings;
  std::vector<uint32_t> stringLengths;

  IniFile* optionsIni = nullptr;
  DebugInfo debug;
};

// Allocated once and not destroyed at exit, so accessors still work while other static objects are
// torn down.
State& S() {
  static State* s = new State;
  return *s;
}

std::map<uint32_t, Handler>& Handlers() {
  static std::map<uint32_t, Handler>* h = new std::map<uint32_t, Handler>;
  return *h;
}

GameDataWiring& W() { return Data_State().gameData; }

void Log(const char* fmt, ...) QV_PRINTF(1, 2);
// Does nothing without a general log. Text beyond 2047 characters is cut, and the finished text
// goes out through "%s" so that a percent sign in a file name is not read as a format.
void Log(const char* fmt, ...) {
  if (Core_GeneralLog() == nullptr) return;
  char text[2048];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  Core_GeneralLog()->Output("%s", text);
}

void LogBad(const std::string& reason) { Log("Bad game data: %s\n", reason.c_str()); }

const uint32_t kHeaderTags[] = {ChunkTag("GEN8"), ChunkTag("GEN7"), ChunkTag("GENL")};
// The resource chunks whose body is one list, in the order their tables are reset.
const uint32_t kListTags[] = {ChunkTag("SOND"), ChunkTag("SPRT"), ChunkTag("BGND"), ChunkTag("PATH"),
                              ChunkTag("SCPT"), ChunkTag("FONT"), ChunkTag("TMLN"), ChunkTag("OBJT"),
                              ChunkTag("ROOM"), ChunkTag("EXTN"), ChunkTag("SHDR"), ChunkTag("DAFL"),
                              ChunkTag("TPAG"), ChunkTag("TXTR"), ChunkTag("AUDO")};

bool IsHeaderTag(uint32_t tag) {
  for (uint32_t t : kHeaderTags)
    if (t == tag) return true;
  return false;
}

bool IsListTag(uint32_t tag) {
  for (uint32_t t : kListTags)
    if (t == tag) return true;
  return false;
}

// Tags the game-data walk knows; the walk stops at any other.
bool IsKnownTag(uint32_t tag) {
  for (uint32_t t : {ChunkTag("OPTN"), ChunkTag("FUNC"), ChunkTag("CODE"), ChunkTag("VARI"), ChunkTag("STRG"),
                     ChunkTag("HELP")})
    if (tag == t) return true;
  return IsHeaderTag(tag) || IsListTag(tag);
}

bool AnyTag(uint32_t) { return true; }

// A game-data file begins with its header chunk: anything else is refused before the rest of the
// file is read or walked. "" when the first tag is a header's.
std::string FirstChunkProblem(uint32_t tag) {
  if (IsHeaderTag(tag)) return std::string();
  return "its first chunk is " + ChunkTag_Text(tag) + ", not the header (GEN8)";
}

// Far more chunks than any game-data file holds (a tag may appear more than once).
constexpr size_t kMaxChunks = 64;

// The container check and the chunk headers. A length word that is not the file size minus 8,
// a cut chunk header or a body past the end fail. The list stays short whatever the file holds:
// the walk ends after the first chunk that `known` refuses (the caller reports it), a further
// "HELP" is passed over, and a file of more chunks than any game holds fails.
bool WalkChunks(const GameDataView& f, bool (*known)(uint32_t tag), std::vector<GameDataChunk>* out,
                std::string* error) {
  out->clear();
  uint32_t length = 0;
  if (f.Size() < 8 || !f.U32(4, &length)) {
    *error = "file too short for a container (" + std::to_string(f.Size()) + " bytes)";
    return false;
  }
  // The length word leaves out the 8 bytes of tag and length in front of it: a file of 108 bytes
  // must say 100.
  if (length != f.Size() - 8) {
    *error = "length word " + std::to_string(length) + " does not match the file size " +
             std::to_string(f.Size()) + " minus 8";
    return false;
  }
  uint32_t pos = 8;
  while (pos < f.Size()) {
    GameDataChunk c{};
    // Subtracting from the size avoids a 32-bit wrap that pos + 8 could have near the top of the
    // range; the loop condition keeps the difference positive.
    if (f.Size() - pos < 8 || !f.U32(pos, &c.tag) || !f.U32(pos + 4, &c.length)) {
      *error = "cut chunk header at offset " + std::to_string(pos);
      return false;
    }
    c.offset = pos + 8;
    // Compared with the bytes that remain, since a length such as 0xFFFFFFF0 added to the offset
    // would wrap and seem to fit.
    if (c.length > f.Size() - c.offset) {
      *error = "chunk " + ChunkTag_Text(c.tag) + " at offset " + std::to_string(pos) + " runs past the end";
      return false;
    }
    // Moves on by at least 8 bytes and stays within the file size, so the walk is sure to end.
    pos = c.offset + c.length;
    if (c.tag == ChunkTag("HELP")) {  // ignored whatever it holds: one stands for all
      bool seen = false;
      for (const GameDataChunk& e : *out) seen = seen || e.tag == c.tag;
      if (seen) continue;
    }
    if (out->size() == kMaxChunks) {
      *error = "more than " + std::to_string(kMaxChunks) + " chunks";
      return false;
    }
    out->push_back(c);
    // The refused chunk is already in the list, which lets the full pass name it in the log;
    // whatever follows it is not looked at.
    if (!known(c.tag)) break;
  }
  return true;
}

// Offsets of the code image for a reference at `offset`: its operand word at offset + 4.
bool OperandIndex(uint32_t offset, uint32_t* index) {
  State& s = S();
  // Held in 64 bits so that an offset near the 32-bit limit cannot wrap back into the code.
  uint64_t at = uint64_t{offset} + 4;
  // All four operand bytes must lie in the copy, because the caller reads and rewrites the whole
  // word.
  if (at < s.codeBase || at + 4 > uint64_t{s.codeBase} + s.codeImage.size()) return false;
  *index = static_cast<uint32_t>(at - s.codeBase);
  return true;
}

// A reference chain can name each instruction (8 bytes with its operand) once at most.
bool ChainCountFits(uint32_t count) { return count <= S().codeImage.size() / 8 + 1; }

// Copies the chunk and builds one CodeEntry per list entry. An entry is a name reference, a byte
// length and then the bytecode itself, and all of it must end inside the chunk.
bool LoadCode(const GameDataView& f, const GameDataChunk& c, std::string* error) {
  State& s = S();
  s.bytecodeMode = true;
  s.codeImage.assign(f.Data() + c.offset, f.Data() + c.offset + c.length);
  s.codeBase = c.offset;
  std::vector<uint32_t> entries;
  if (!f.List(c.offset, c.offset + c.length, &entries)) {
    *error = "CODE list outside the chunk";
    return false;
  }
  // Entries with offset 0 keep this empty form, so code indexes still match the list and
  // GameData_Code returns null for them.
  s.code.assign(entries.size(), CodeEntry{nullptr, nullptr, 0});
  uint64_t end = uint64_t{c.offset} + c.length;
  for (size_t i = 0; i < entries.size(); ++i) {
    uint32_t e = entries[i];
    if (e == 0) continue;
    uint32_t nameRef = 0, length = 0;
    const char* name = nullptr;
    // The tests run left to right: the 8-byte entry head is proved to be inside the chunk before
    // its length is read and used. The sums are 64-bit so a huge length cannot wrap.
    if (e < c.offset || uint64_t{e} + 8 > end || !f.U32(e, &nameRef) || !f.U32(e + 4, &length) ||
        !f.String(nameRef, &name) || uint64_t{e} + 8 + length > end) {
      *error = "code entry " + std::to_string(i) + " lies outside the CODE chunk";
      return false;
    }
    // Turns a file offset into a place in the copy: with the chunk at 1000 and the entry at 1040,
    // the bytecode starts at file offset 1048, which is byte 48 of codeImage.
    s.code[i] = CodeEntry{name, s.codeImage.data() + (e + 8 - c.offset), length};
  }
  return true;
}

// List entries point 4 bytes ahead of their text, hence the + 4. The texts are not copied, so the
// string table depends on the image staying in memory.
bool LoadStrings(const GameDataView& f, const GameDataChunk& c, std::string* error) {
  State& s = S();
  std::vector<uint32_t> entries;
  if (!f.List(c.offset, c.offset + c.length, &entries)) {
    *error = "STRG list outside the chunk";
    return false;
  }
  s.strings.assign(entries.size(), nullptr);
  s.stringLengths.assign(entries.size(), 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    // An unused entry stays null with length 0, which keeps later string numbers in place.
    if (entries[i] == 0) continue;
    // Tested in 64 bits first, because entry + 4 is computed in 32 bits on the next line and could
    // wrap.
    if (uint64_t{entries[i]} + 4 > UINT32_MAX ||
        !f.String(entries[i] + 4, &s.strings[i], &s.stringLengths[i]) || s.strings[i] == nullptr) {
      *error = "string " + std::to_string(i) + " lies outside the file";
      return false;
    }
  }
  return true;
}

// VARI and FUNC: 12-byte records {name, reference count, first reference}; each reference's
// operand word holds the distance to the next one and gets the id.
bool BindReferences(const GameDataView& f, const GameDataChunk& c, bool variables, std::string* error) {
  // Each chain can be followed just once per code copy, since binding replaces the distances with
  // ids. Code_Load must make a fresh copy before the same chunk is bound again.
  const char* what = variables ? "VARI" : "FUNC";
  if (c.length % 12 != 0) {
    *error = std::string(what) + " length " + std::to_string(c.length) + " is not a multiple of 12";
    return false;
  }
  State& s = S();
  for (uint32_t r = 0; r < c.length / 12; ++r) {
    uint32_t at = c.offset + 12 * r;
    uint32_t nameRef = 0, count = 0, offset = 0;
    const char* name = nullptr;
    // These reads need no check: the walk proved the chunk lies in the file, and its length is a
    // whole number of records.
    f.U32(at, &nameRef);
    f.U32(at + 4, &count);
    f.U32(at + 8, &offset);
    if (!f.String(nameRef, &name) || name == nullptr) {
      *error = std::string(what) + " record " + std::to_string(r) + " has no valid name";
      return false;
    }
    int32_t id = -1;
    if (variables) {
      id = Code_Variable_Resolve(name);
    } else if (!Code_Function_Lookup(name, &id)) {
      id = -1;
    }
    // One unresolved name ends the binding. References bound before it keep their ids, so the code
    // copy is not fit to run after a failure.
    if (id < 0) {
      const char* fmt = variables ? "Error on load\nUnable to find variable %s\n" : "Error on load\nUnable to find function %s\n";
      if (Core_ErrorLog() != nullptr) Core_ErrorLog()->Output(fmt, name);
      Log(fmt, name);
      *error = std::string("unresolved ") + (variables ? "variable " : "function ") + name;
      return false;
    }
    // Bounds the loop below even when a chain runs in a circle, such as a distance of 0 that stays
    // on one word. With 800 bytes of code the limit is 101.
    if (!ChainCountFits(count)) {
      *error = std::string(what) + " " + name + " claims " + std::to_string(count) + " references";
      return false;
    }
    for (uint32_t k = 0; k < count; ++k) {
      uint32_t index = 0;
      if (!OperandIndex(offset, &index)) {
        *error = std::string(what) + " " + name + ": reference " + std::to_string(k) +
                 " at offset " + std::to_string(offset) + " lies outside the code";
        return false;
      }
      uint32_t w;
      // The old word is saved before it is overwritten because it also holds the distance to the
      // next reference. Copying by bytes avoids any need for alignment.
      std::memcpy(&w, s.codeImage.data() + index, 4);
      // A variable operand keeps its top 3 bits and takes the id in the low 29: 0xA0000014 with id
      // 5 becomes 0xA0000005. A function operand is replaced whole.
      uint32_t bound = variables ? (w & 0xE0000000u) | (static_cast<uint32_t>(id) & 0x1FFFFFFFu)
                                 : static_cast<uint32_t>(id);
      std::memcpy(s.codeImage.data() + index, &bound, 4);
      // The shift pair drops the top 3 bits and extends the sign of the 29-bit distance:
      // 0x1FFFFFF8 becomes -8, while 0xA0000014 gives 20.
      int32_t step = variables ? static_cast<int32_t>(w << 3) >> 3 : static_cast<int32_t>(w);
      // Added as unsigned so that a negative distance steps back by wrapping. The distance in the
      // last reference is added but not followed.
      offset += static_cast<uint32_t>(step);
    }
  }
  return true;
}

// Gives the cells of both null-terminated tables their ids. A function name that is not found gets
// -1 and does not fail the load.
void BindNameTables() {
  if (W().variableNames != nullptr)
    for (CompiledNameCell* const* p = W().variableNames; *p != nullptr; ++p)
      (*p)->id = Code_Variable_Resolve((*p)->name);
  if (W().functionNames != nullptr)
    for (CompiledNameCell* const* p = W().functionNames; *p != nullptr; ++p) {
      int32_t id = -1;
      if (!Code_Function_Lookup((*p)->name, &id)) id = -1;
      (*p)->id = id;
    }
}

// Drops the debug file's tables, saying why: no part of a debug file that is wrong is used.
void IgnoreDebugInfo(const std::string& why) {
  DebugInfo& d = S().debug;
  Log("Ignoring the debug file%s%s: %s\n", d.file.empty() ? "" : " ", d.file.c_str(), why.c_str());
  // The block and the name are carried across the reset: dropping the pointer would leak the
  // block, and the name is still wanted for the log.
  uint8_t* image = d.image;
  std::string file = std::move(d.file);
  d = DebugInfo();
  d.image = image;
  d.file = std::move(file);
}

// Why the debug file's tables do not fit the loaded code ("" when they do): it was written for
// other game data, its tables count other entries, or a line table is not whole pairs in code
// order inside its code and its source text.
std::string DebugInfoProblem(const GameDataView& f) {
  const State& s = S();
  const DebugInfo& d = s.debug;
  const size_t count = s.code.size();
  // Files without a stamp skip this test and are judged by their tables alone.
  if (d.haveStamp) {
    const GameDataChunk* code = nullptr;
    for (const GameDataChunk& c : s.chunks)
      if (c.tag == ChunkTag("CODE") && code == nullptr) code = &c;
    // The stamp is taken from the image, not from codeImage, whose operands have already been
    // changed by binding when this runs.
    if (code == nullptr || DebugFile_CodeStamp(f.Data() + code->offset, code->length) != d.stamp)
      return "it was written for other game data (the code differs)";
  }
  auto counts = [&](const char* what, size_t n) {
    return std::string(what) + " describe " + std::to_string(n) + " code entries, the game data has " +
           std::to_string(count);
  };
  // Tables are matched to code by index alone, so a differing count would attach lines to the
  // wrong code.
  if (d.haveLines && d.lines.size() != count) return counts("its line tables", d.lines.size());
  if (d.haveSources && d.sources.size() != count) return counts("its source texts", d.sources.size());
  for (size_t i = 0; i < d.lines.size(); ++i) {
    const std::vector<uint32_t>& pairs = d.lines[i];
    if (pairs.empty()) continue;
    const std::string which =
        "the line table of code " + std::to_string(i) + (s.code[i].name ? std::string(" (") + s.code[i].name + ")" : "");
    if (pairs.size() % 2 != 0) return which + " ends in half a pair";
    // An entry without bytecode gets length 0, so any pair given for it is refused.
    const uint32_t length = s.code[i].bytecode != nullptr ? s.code[i].length : 0;
    const char* text = i < d.sources.size() ? d.sources[i] : nullptr;
    // With no source text to measure against, any position that is not negative passes.
    const int64_t textLength = text != nullptr ? static_cast<int64_t>(std::strlen(text)) : INT32_MAX;
    int64_t previous = 0;
    for (size_t k = 0; k < pairs.size(); k += 2) {
      // Read as signed, so a word with its top bit set turns negative and is refused below.
      const int64_t at = static_cast<int32_t>(pairs[k]), position = static_cast<int32_t>(pairs[k + 1]);
      // For 40 bytes of code, offset 39 passes and 40 does not. Offsets may repeat but not fall:
      // 0, 8, 8, 32 is accepted, 0, 16, 8 is not. A position equal to the text length is allowed.
      if (at < 0 || at >= length) return which + " points past its " + std::to_string(length) + " bytes of code";
      if (at < previous) return which + " is not in code order";
      if (position < 0 || position > textLength) return which + " points past its source text";
      previous = at;
    }
  }
  return std::string();
}

// The debug file is used only once it is known to describe the code just loaded.
void MatchDebugInfo(const GameDataView& f) {
  DebugInfo& d = S().debug;
  // Without a debug file there is nothing to match, and no message is logged.
  if (!d.Loaded()) return;
  const std::string problem = DebugInfoProblem(f);
  if (!problem.empty()) {
    IgnoreDebugInfo(problem);
    return;
  }
  // Set as the last step; until then GameData_DebugLineInfo and GameData_DebugSource return null.
  d.matched = true;
}

void SetWorkingDirectoryFrom(const std::string& path) {
  // The first caller wins, so the folder does not move when a load is repeated.
  if (LoadSave_WorkingDirectory() != nullptr) return;
  size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) cut = path.find_last_of('\\');
  // The separator is kept: "games/a/data" gives "games/a/", and a bare name gives "".
  std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  LoadSave_SetWorkingDirectory(folder.c_str());
  std::string line(73, '#');
  Log("%s\n", line.c_str());
  Log("####!!!!$$$$$$ pwd - %s\n", Text_EscapeControls(folder.c_str()).c_str());
  Log("%s\n", line.c_str());
}

}  // namespace

// The lowest byte comes first, so 0x384E4547 reads "GEN8". Bytes outside printable ASCII show as
// '?', which keeps damaged tags harmless in the log.
std::string ChunkTag_Text(uint32_t tag) {
  std::string s(4, '?');
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
    if (c >= 0x20 && c < 0x7F) s[i] = c;
  }
  return s;
}

// Registering a tag again replaces its earlier handler. Handlers are consulted by
// LoadGameData_ProcessChunks for list chunks, so they must be in place before it runs.
void GameData_RegisterChunkLoader(uint32_t tag, ChunkLoader load, void (*reset)()) {
  Handlers()[tag] = Handler{load, reset};
}

// Returns the first chunk with the tag, empty ones included. The pointer goes stale when the next
// pass replaces the chunk list.
const GameDataChunk* GameData_FindChunk(uint32_t tag) {
  for (const GameDataChunk& c : S().chunks)
    if (c.tag == tag) return &c;
  return nullptr;
}

// Entries of 0 mean an unused slot and are let through. Others are checked just for starting
// inside the file; how far a record reaches is left to whoever reads it.
bool GameData_ReadList(const GameDataView& file, const GameDataChunk& chunk, std::vector<uint32_t>* entries) {
  if (!file.List(chunk.offset, chunk.offset + chunk.length, entries)) return false;
  for (uint32_t e : *entries)
    if (e != 0 && e >= file.Size()) return false;
  return true;
}

void GameData_SetHooks(const GameDataHooks& hooks) { W().hooks = hooks; }
const GameDataHooks& GameData_Hooks() { return W().hooks; }
// The table pointers are kept, not copied, so the tables must stay alive; their ids are filled in
// at the end of the full pass.
void GameData_SetCompiledNameTables(CompiledNameCell* const* variables, CompiledNameCell* const* functions) {
  W().variableNames = variables;
  W().functionNames = functions;
}
void GameData_SetSlotCounts(int32_t globalSlots, int32_t instanceSlots) {
  W().globalSlots = globalSlots;
  W().instanceSlots = instanceSlots;
}
int32_t GameData_InstanceSlotCount() { return W().instanceSlots; }
// Borrowed data that takes precedence over a file on disk in RunnerLoadGame. Null turns this off
// and forces the size to 0.
void GameData_SetEmbedded(const uint8_t* data, uint32_t size) {
  W().embedded = data;
  W().embeddedSize = data != nullptr ? size : 0;
}
void GameData_SetInAWindow(bool on) { W().inAWindow = on; }
// The header flag can switch this on as well, but it does not switch it off.
void GameData_SetSteamSwitch(bool on) { W().steamSwitch = on; }
bool GameData_SteamSwitch() { return W().steamSwitch; }

// Swaps the extension: "game/data.win" gives "game/data.zqdebug". A dot in a folder name does not
// count, so "my.dir/data" gives "", which callers take as no debug file.
std::string GameData_DebugFilePath(const std::string& dataPath) {
  size_t cut = dataPath.find_last_of('/');
  if (cut == std::string::npos) cut = dataPath.find_last_of('\\');
  const size_t dot = dataPath.find_last_of('.');
  if (dot == std::string::npos || (cut != std::string::npos && dot < cut)) return std::string();
  return dataPath.substr(0, dot) + ".zqdebug";
}

// Must be fed the CODE body as it stands in the file, before any ids are bound into it.
uint32_t DebugFile_CodeStamp(const uint8_t* codeBody, uint32_t length) {
  return CRC32_HashBytes(codeBody, static_cast<int32_t>(length));
}

// --- Finding the file -----------------------------------------------------------------------

bool RunnerLoadGame() {
  State& s = S();
  s.loadProblem.clear();
  std::string path = LoadSave_GameDataPath();
  Log("RunnerLoadGame: %s\n", Text_EscapeControls(path.c_str()).c_str());
  if (W().embedded != nullptr) {
    // Embedded data has no file of its own, so the executable's path stands in and the side files
    // are looked for beside it.
    path = Platform_ExecutablePath();
    LoadSave_SetGameDataPath(path.c_str());
  } else if (!path.empty()) {
    SetWorkingDirectoryFrom(path);
    Log("RunnerLoadGame() - %s\n", Text_EscapeControls(path.c_str()).c_str());
  } else {
    // No file named, none beside the executable and none chosen in the entry point's dialog.
    Log("FAILED to load File %s\n", "(no game data)");
    return false;
  }
  // Takes effect for embedded data; in the other branch the folder is already set and this returns
  // at once.
  SetWorkingDirectoryFrom(path);

  // options.ini beside the data.
  size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) cut = path.find_last_of('\\');
  if (cut != std::string::npos) {
    std::string ini = path.substr(0, cut) + "/options.ini";
    Log("Checking if INIFile %s Exists\n", Text_EscapeControls(ini.c_str()).c_str());
    if (LoadSave_BundleFileExists(ini.c_str())) {
      // Drops the settings of an earlier load; pointers got from GameData_OptionsIni before this
      // are no longer valid.
      delete s.optionsIni;
      s.optionsIni = new IniFile(ini.c_str(), true);
      if (W().hooks.loadVirtualButtons != nullptr) W().hooks.loadVirtualButtons(s.optionsIni);
      Runner_ReadIniDefaults(s.optionsIni);
    } else {
      Log("!!!!No INI File %s\n", Text_EscapeControls(ini.c_str()).c_str());
    }
  }
  // The debug file; the header pass checks it against the code it describes.
  if (const std::string dbg = GameData_DebugFilePath(path); !dbg.empty() && LoadSave_BundleFileExists(dbg.c_str())) {
    int32_t size = 0;
    uint8_t* data = LoadSave_ReadBundleFile(dbg.c_str(), &size);
    if (data != nullptr) {
      // Releases the block of an earlier load. The new block and its name are stored before
      // LoadDebugInfo runs because it carries both across its reset.
      QV_FREE(s.debug.image);
      s.debug.image = data;  // its texts are used in place for the run
      s.debug.file = Text_EscapeControls(dbg.c_str());
      LoadDebugInfo(data, static_cast<uint32_t>(size));
    }
  }

  Log("Reading File %s\n", Text_EscapeControls(path.c_str()).c_str());
  if (s.ownsImage) QV_FREE(const_cast<uint8_t*>(s.image));
  // Cleared before the read, so that a failure further down leaves a null image and not a pointer
  // to freed memory.
  s.image = nullptr;
  s.imageSize = 0;
  s.ownsImage = false;
  if (W().embedded != nullptr) {
    s.image = W().embedded;
    s.imageSize = W().embeddedSize;
  } else {
    // The container's length word is checked against the file's size before the file is read
    // whole, so a huge or foreign file is refused without reading it.
    char resolved[4096];
    LoadSave_ResolveBundlePath(resolved, sizeof resolved, path.c_str());
    uint8_t head[16] = {};
    // Bytes past the end of a short file come back as zeros, so the words taken from `head` below
    // are defined for any size.
    int64_t fileSize = LoadSave_ReadFileHead(resolved, head, sizeof head);
    const std::string shown = Text_EscapeControls(path.c_str());
    if (fileSize < 0) {
      Log("FAILED to load File %s: not a readable regular file\n", shown.c_str());
      // Order matters: a folder also exists, so it is tested first, and the last wording is left
      // for things like devices or files that cannot be opened.
      s.loadProblem = shown + (File_DirectoryExists(resolved)  ? " is a folder, not a game-data file"
                               : !File_AnyExists(resolved) ? " does not exist"
                                                           : " is not a readable regular file");
      return false;
    }
    uint32_t lengthWord = 0;
    std::memcpy(&lengthWord, head + 4, 4);
    // The sum is made in 64 bits so that a length word near the 32-bit limit cannot wrap to a
    // small size. A file of 1000 bytes must carry 992.
    if (fileSize < 8 || uint64_t{lengthWord} + 8 != static_cast<uint64_t>(fileSize)) {
      // The common cases first, in plain words; then the container's own figures.
      const bool form = std::memcmp(head, "FORM", 4) == 0 || std::memcmp(head, "MROF", 4) == 0;
      s.loadProblem = shown + (fileSize == 0 ? " is empty"
                               : !form       ? " is not a game-data file: it does not start with FORM"
                                             : " is cut short or damaged: its length does not match its container");
      LogBad(s.loadProblem);
      LogBad("the file holds " + std::to_string(fileSize) + " bytes, its container says " +
             std::to_string(uint64_t{lengthWord} + 8));
      return false;
    }
    uint32_t firstTag = 0;
    std::memcpy(&firstTag, head + 8, 4);
    // The first tag lies in bytes 8 to 11 and its chunk header ends at 16. A shorter file has no
    // whole chunk header and is left to the walk in Code_Load.
    if (const std::string problem = FirstChunkProblem(firstTag); fileSize >= 16 && !problem.empty()) {
      s.loadProblem = shown + " is not a game-data file: " + problem;
      LogBad(s.loadProblem);
      return false;
    }
    int32_t size = 0;
    uint8_t* data = LoadSave_ReadWholeFile(resolved, &size);
    if (data == nullptr) {
      Log("FAILED to load File %s\n", Text_EscapeControls(path.c_str()).c_str());
      return false;
    }
    Log("Loaded File %s\n", Text_EscapeControls(path.c_str()).c_str());
    s.image = data;
    s.imageSize = static_cast<uint32_t>(size);
    // From here on the block belongs to the state: it is freed by the next load, by AdoptImage or
    // by GameData_Release.
    s.ownsImage = true;
  }
  s.view = GameDataView(s.image, s.imageSize);
  if (s.imageSize >= 4 && (std::memcmp(s.image, "FORM", 4) == 0 || std::memcmp(s.image, "MROF", 4) == 0))
    Log("IFF wad found\n");
  return true;
}

void Runner_ReadIniDefaults(IniFile* ini) {
  if (ini == nullptr) return;
  // The orientation keys have no effect on this platform; they are read for their log lines only.
  for (const char* key : {"OrientLandscape", "OrientLandscapeFlipped", "OrientPortrait", "OrientPortraitFlipped"})
    (void)ini->ReadInt("DEFAULT", key, 1);
  // The key is looked for first so that a missing one leaves the current mode alone and does not
  // switch it off.
  if (ini->FindKey("DEFAULT", "Debug") != nullptr) {
    bool on = ini->ReadInt("DEFAULT", "Debug", 0) != 0;
    if (W().hooks.setDebugMode != nullptr) W().hooks.setDebugMode(on);
  }
  if (ini->FindKey("DEFAULT", "Trace") != nullptr) {
    bool on = ini->ReadInt("DEFAULT", "Trace", 0) != 0;
    if (W().hooks.setTrace != nullptr) W().hooks.setTrace(on);
  }
}

// --- The header pass ------------------------------------------------------------------------

bool Code_Load() { return Code_Load(S().image, S().imageSize); }

// Makes data the loaded image when a pass is given another block than the one read.
static void AdoptImage(const uint8_t* data, uint32_t size) {
  State& s = S();
  // Passing the current image again keeps its ownership. Another block replaces it as borrowed
  // data, which the caller must keep alive, and an owned old image is freed.
  if (data != s.image) {
    if (s.ownsImage) QV_FREE(const_cast<uint8_t*>(s.image));
    s.image = data;
    s.ownsImage = false;
  }
  s.imageSize = size;
  s.view = GameDataView(data, size);
}

// Runs ahead of the full pass and stops at the first bad chunk. Variables are bound once the loop
// has ended and the debug file is matched last, when the code table is complete.
bool Code_Load(const uint8_t* data, uint32_t size) {
  State& s = S();
  AdoptImage(data, size);
  GameDataView f(data, size);
  std::string error;
  std::vector<GameDataChunk> chunks;
  if (!WalkChunks(f, IsKnownTag, &chunks, &error)) {
    LogBad(error);
    return false;
  }
  // Embedded or passed-in data has not been through the first-tag check in RunnerLoadGame, so it
  // is made here too.
  if (!chunks.empty() && !FirstChunkProblem(chunks[0].tag).empty()) {
    LogBad("the file is no game data: " + FirstChunkProblem(chunks[0].tag));
    return false;
  }
  s.chunks = chunks;
  s.bytecodeMode = false;
  s.code.clear();
  s.codeImage.clear();
  s.strings.clear();
  s.stringLengths.clear();
  bool haveHeader = false;
  // Points into the local chunk list, which stays unchanged for the rest of the function.
  const GameDataChunk* vari = nullptr;
  for (const GameDataChunk& c : chunks) {
    // An empty header chunk is skipped as well and so does not count as a header.
    if (c.length == 0) continue;
    bool ok = true;
    if (IsHeaderTag(c.tag)) {
      Log("Get Header Information\n");
      GameHeader h;
      ok = Header_Read(f, c.offset, c.length, &h, &error);
      if (ok) {
        h.formatLevel = 800;
        s.header = h;
        haveHeader = true;
        // The save area is named after the game, so the name has to be set before anything is read
        // from or written to that area.
        LoadSave_SetGameName(h.gameName.c_str(), (h.infoFlags & INFO_ROAMING_SAVE) != 0);
        if (h.infoFlags & INFO_STEAM) W().steamSwitch = true;
        if (!s.builtinsRegistered) {
          Log("InitQVSFunctions\n");
          // Marked before the hook is called, and done in the header branch so that built-in names
          // exist before VARI and, in the full pass, FUNC are bound.
          s.builtinsRegistered = true;
          if (W().hooks.registerBuiltins != nullptr) W().hooks.registerBuiltins();
        }
      }
    } else if (c.tag == ChunkTag("CODE")) {
      Log("Code_Load()\n");
      ok = LoadCode(f, c, &error);
    } else if (c.tag == ChunkTag("STRG")) {
      Log("ID_STRG\n");
      ok = LoadStrings(f, c, &error);
    } else if (c.tag == ChunkTag("VARI") && vari == nullptr) {
      vari = &c;  // bound once the code is known, wherever CODE lies in the file
    }
    if (!ok) {
      LogBad(error);
      return false;
    }
  }
  if (!haveHeader) {
    LogBad("no header chunk (GEN8)");
    return false;
  }
  if (vari != nullptr) {
    Log("VARI_Load()\n");
    // Needs codeImage to be filled: every reference is looked up in that copy, and with no CODE
    // chunk any reference would be out of range.
    if (!BindReferences(f, *vari, true, &error)) {
      LogBad(error);
      return false;
    }
  }
  MatchDebugInfo(f);
  return true;
}

// --- The full pass --------------------------------------------------------------------------

bool LoadGameData() {
  // Works on the image that RunnerLoadGame or Code_Load left in the state.
  Log("LoadGameData()\n");
  return LoadGameData_ProcessChunks(S().image, S().imageSize);
}

bool LoadGameData_ProcessChunks(const uint8_t* data, uint32_t size) {
  State& s = S();
  Log("initialise everything!\n");
  // Resets run in the fixed order of kListTags and also for chunks the file does not have, so no
  // table survives from an earlier load.
  for (uint32_t tag : kListTags) {
    auto it = Handlers().find(tag);
    if (it != Handlers().end() && it->second.reset != nullptr) it->second.reset();
  }
  // Set ahead of the walk, so that data without an OPTN chunk runs on defaults.
  Option_SetDefaults(&s.options);
  Core_ErrorState().dialogs = true;
  if (!s.globalsCreated && W().globalSlots > 0 && W().hooks.createGlobalSlots != nullptr) {
    W().hooks.createGlobalSlots(W().globalSlots);
    s.globalsCreated = true;
  }
  AdoptImage(data, size);
  GameDataView f(data, size);
  std::string error;
  std::vector<GameDataChunk> chunks;
  if (!WalkChunks(f, IsKnownTag, &chunks, &error)) {
    LogBad(error);
    // The compiled name cells get their ids even when the walk fails, as on the normal way out.
    BindNameTables();
    return false;
  }
  s.chunks = chunks;
  // Unlike the header pass, a bad chunk does not end this one: it is logged, the result turns
  // false and the remaining chunks are still processed.
  bool result = true;
  for (const GameDataChunk& c : chunks) {
    std::string tagText = ChunkTag_Text(c.tag);
    Log("Process Chunk: %s   %d\n", tagText.c_str(), static_cast<int32_t>(c.length));
    if (c.length == 0) continue;
    bool ok = true;
    if (IsHeaderTag(c.tag)) {
      GameHeader h;
      // The level follows the tag, 800 for GEN8 and 700 for the two others, and is set before the
      // read.
      h.formatLevel = c.tag == ChunkTag("GEN8") ? 800 : 700;
      ok = Header_Read(f, c.offset, c.length, &h, &error);
      if (ok) s.header = h;
    } else if (c.tag == ChunkTag("OPTN")) {
      ok = Option_Read(f, c.offset, c.length, W().inAWindow, &s.options, &error);
      if (ok) {
        Core_ErrorState().allFatal = s.options.allErrorsFatal;
        if (W().hooks.optionsLoaded != nullptr) W().hooks.optionsLoaded(s.options);
      }
    } else if (c.tag == ChunkTag("FUNC")) {
      // Writes into the code copy made by Code_Load, which must have run on this data before;
      // without it a reference has no code to land in.
      ok = BindReferences(f, c, false, &error);
    } else if (c.tag == ChunkTag("CODE") || c.tag == ChunkTag("VARI") || c.tag == ChunkTag("STRG") ||
               c.tag == ChunkTag("HELP")) {
      // Handled by the header pass; string operands are resolved by number when pushed.
    } else if (IsListTag(c.tag)) {
      std::vector<uint32_t> entries;
      // The list is checked even if no loader is registered for the tag; in that case the chunk
      // then counts as loaded.
      if (!GameData_ReadList(f, c, &entries)) {
        ok = false;
        error = "chunk " + tagText + ": list outside the chunk or an entry outside the file";
      } else {
        auto it = Handlers().find(c.tag);
        if (it != Handlers().end() && it->second.load != nullptr && !it->second.load(f, c)) {
          ok = false;
          error = "chunk " + tagText + " has a malformed record";
        }
      }
    } else {
      // Can happen for the last chunk alone, because the walk stops after the first tag it does
      // not know.
      Log("unknown Chunk %s:%d\n", tagText.c_str(), static_cast<int32_t>(c.tag));
      result = false;
      continue;
    }
    if (!ok) {
      LogBad(error);
      result = false;
    }
  }
  BindNameTables();
  return result;
}

// --- The debug file -------------------------------------------------------------------------

bool LoadDebugInfo(const uint8_t* data, uint32_t size) {
  State& s = S();
  const std::string file = std::move(s.debug.file);
  // Ownership passes through the reset with this pointer; the block is not freed here even when
  // the tables turn out to be bad.
  uint8_t* image = s.debug.image;
  s.debug = DebugInfo();
  s.debug.image = image;
  s.debug.file = file;
  GameDataView f(data, size);
  std::string error;
  std::vector<GameDataChunk> chunks;
  // Accepts any tag, so chunks this reader has no use for are passed over and do not end the walk.
  bool ok = WalkChunks(f, AnyTag, &chunks, &error);
  for (const GameDataChunk& c : chunks) {
    // A failed walk may leave some chunks in the list; none of them is read.
    if (!ok) break;
    std::string tagText = ChunkTag_Text(c.tag);
    Log("Process Chunk: %s   %d\n", tagText.c_str(), static_cast<int32_t>(c.length));
    if (c.length == 0) continue;
    std::vector<uint32_t> entries;
    if (c.tag == ChunkTag("DBGI")) {
      ok = GameData_ReadList(f, c, &entries);
      s.debug.haveLines = true;
      s.debug.lines.assign(entries.size(), {});
      for (size_t i = 0; ok && i < entries.size(); ++i) {
        uint32_t count = 0;
        if (entries[i] == 0) continue;
        // The count is in 32-bit words, two for each pair. The size is computed in 64 bits because
        // 0x40000000 * 4 would be 0 in 32.
        ok = f.U32(entries[i], &count) && f.Contains(entries[i] + 4, uint64_t{count} * 4);
        if (ok) {
          s.debug.lines[i].resize(count);
          if (count > 0) std::memcpy(s.debug.lines[i].data(), data + entries[i] + 4, uint64_t{count} * 4);
        }
      }
    } else if (c.tag == ChunkTag("SCPT")) {
      ok = GameData_ReadList(f, c, &entries);
      s.debug.haveSources = true;
      s.debug.sources.assign(entries.size(), nullptr);
      for (size_t i = 0; ok && i < entries.size(); ++i) {
        uint32_t ref = 0;
        // The texts stay in the debug file's block, so GameData_DebugSource hands out pointers
        // into it.
        if (entries[i] != 0) ok = f.U32(entries[i], &ref) && f.String(ref, &s.debug.sources[i]);
      }
    } else if (c.tag == ChunkTag("CSUM")) {
      ok = c.length >= 4 && f.U32(c.offset, &s.debug.stamp);
      s.debug.haveStamp = true;
    }
  }
  // `error` is filled by the walk alone; a bad table leaves it empty and gets the general wording.
  if (!ok) IgnoreDebugInfo(error.empty() ? "malformed table" : error);
  // True even after a bad file: the game runs without debug tables, and the log tells why.
  return true;
}

// --- Release and accessors ------------------------------------------------------------------

void GameData_Release() {
  State& s = S();
  if (s.ownsImage) QV_FREE(const_cast<uint8_t*>(s.image));
  QV_FREE(s.debug.image);
  delete s.optionsIni;
  s = State();
}

void GameData_LoadFinished() {
  const State& s = S();
  // Limited to the embedded image; one read from a file lives in an owned block and is left alone.
  if (!s.ownsImage && s.image != nullptr && s.image == W().embedded) Platform_DropFilePages(s.image, s.imageSize);
}

const uint8_t* GameData_Image() { return S().image; }
uint32_t GameData_ImageSize() { return S().imageSize; }
const std::string& GameData_LoadProblem() { return S().loadProblem; }
const GameDataView& GameData_File() { return S().view; }
// Tells whether an address lies in the image. Bytecode got through GameData_Code is in the
// separate copy and gives false.
bool GameData_InFile(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return S().image != nullptr && b >= S().image && b < S().image + S().imageSize;
}
const GameHeader& GameData_Header() { return S().header; }
const GameOptions& GameData_Options() { return S().options; }
IniFile* GameData_OptionsIni() { return S().optionsIni; }
int32_t GameData_FormatLevel() { return S().header.formatLevel; }
bool GameData_BytecodeMode() { return S().bytecodeMode; }

int32_t GameData_CodeCount() { return static_cast<int32_t>(S().code.size()); }
// Null for an index out of range and for an unused entry, so callers need to test the result even
// for a valid index.
const CodeEntry* GameData_Code(int32_t index) {
  if (index < 0 || index >= GameData_CodeCount() || S().code[index].bytecode == nullptr) return nullptr;
  return &S().code[index];
}

int32_t GameData_StringCount() { return static_cast<int32_t>(S().strings.size()); }
// `length` is left untouched for an index out of range; an unused entry returns null with length
// 0.
const char* GameData_String(int32_t index, uint32_t* length) {
  if (index < 0 || index >= GameData_StringCount()) return nullptr;
  if (length != nullptr) *length = S().stringLengths[index];
  return S().strings[index];
}

// `count` must not be null; it is zeroed before any early return. It gives the number of words, so
// 6 means three pairs of code offset and source position.
const uint32_t* GameData_DebugLineInfo(int32_t codeIndex, uint32_t* count) {
  *count = 0;
  if (!S().debug.matched) return nullptr;
  const auto& lines = S().debug.lines;
  if (codeIndex < 0 || codeIndex >= static_cast<int32_t>(lines.size())) return nullptr;
  *count = static_cast<uint32_t>(lines[codeIndex].size());
  return lines[codeIndex].data();
}

// May be null for a valid index too, when that entry has no source text.
const char* GameData_DebugSource(int32_t codeIndex) {
  if (!S().debug.matched) return nullptr;
  const auto& src = S().debug.sources;
  if (codeIndex < 0 || codeIndex >= static_cast<int32_t>(src.size())) return nullptr;
  return src[codeIndex];
}
