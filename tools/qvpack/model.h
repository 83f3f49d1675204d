// The typed model of a game-data file: one struct per chunk record. Write() lays it out as the
// runner reads it. Indices between records (sprite frames to texture-page entries, sounds to
// audio entries, objects to sprites, ...) are plain numbers; the writer turns the ones that are
// references in the file into offsets. Anything the model cannot express goes in raw chunks and
// post-write patches.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvpack {

struct Header {
  std::string tag = "GEN8";  // GEN7 and GENL carry the same record
  uint8_t debugOff = 1;
  uint8_t version = 13;
  std::string fileName = "game";
  std::string configName = "Default";
  int32_t lastInstanceId = 100000;
  int32_t lastTileId = 10000000;
  int32_t gameId = 0;
  std::array<uint8_t, 16> guid{};
  std::string gameName = "Game";
  std::array<uint32_t, 4> versionNumbers{1, 0, 0, 0};
  int32_t windowWidth = 1024;
  int32_t windowHeight = 640;
  uint32_t infoFlags = 0;
  uint64_t timestamp = 0;
  std::optional<std::string> displayName = std::string("Game");  // v >= 10
  uint64_t unused64 = 0;                                         // v >= 11
  uint64_t optionFlags = 0;                                      // v >= 12
  int32_t steamAppId = 0;                                        // v >= 13
  std::vector<int32_t> roomOrder{0};
};

struct Options {
  // The 35 option words, with the runner's defaults.
  std::array<uint32_t, 35> words{0, 0, 0, 0, 1, 100, 0, 0, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 1, 1, 1,
                                 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::optional<std::string> text104;  // the string reference at offset 104
  // {name, value}; a missing value writes a null reference.
  std::vector<std::pair<std::string, std::optional<std::string>>> constants;
};

struct TexturePageEntry {
  int16_t x = 0, y = 0, width = 0, height = 0;
  int16_t targetX = 0, targetY = 0, targetWidth = 0, targetHeight = 0;
  int16_t boundingWidth = 0, boundingHeight = 0;
  int16_t page = 0;  // index into the texture pages
};

struct TexturePage {
  uint32_t flags = 1;
  std::vector<uint8_t> png;  // placed on a 128-byte boundary of the file
};

struct Sprite {
  bool absent = false;  // a hole in the list (offset 0)
  std::string name;
  int32_t width = 1, height = 1;
  int32_t bboxLeft = 0, bboxRight = 0, bboxBottom = 0, bboxTop = 0;
  bool transparent = true, smooth = false, preload = true;
  int32_t bboxMode = 0;
  bool precise = true;
  int32_t originX = 0, originY = 0;
  std::vector<int32_t> frames;              // texture-page entry indices
  std::vector<std::vector<uint8_t>> masks;  // each height rows of (width + 7) / 8 bytes, MSB first
};

struct Background {
  bool absent = false;
  std::string name;
  bool transparent = false, smooth = false, preload = true;
  int32_t texturePageEntry = -1;  // -1: none
};

struct PathPoint {
  float x = 0, y = 0, speed = 100;
};

struct Path {
  bool absent = false;
  std::string name;
  int32_t kind = 0;
  bool closed = false;
  uint32_t precision = 4;
  std::vector<PathPoint> points;
};

struct Script {
  bool absent = false;
  std::string name;
  int32_t code = -1;  // code index (bytecode or native mode)
  // Source text: written as a string reference in place of the code index. The runner takes it
  // only from a file without a CODE chunk (set writeCode to false).
  std::optional<std::string> source;
};

struct Shader {
  bool absent = false;
  std::string name;
  uint32_t type = 1;
  std::array<std::optional<std::string>, 8> sources;
  std::vector<std::string> attributes;
};

struct FontGlyph {
  uint16_t character = 0;
  int16_t x = 0, y = 0, width = 0, height = 0, shift = 0, offset = 0;
  std::vector<std::pair<uint16_t, int16_t>> kerning;
};

struct Font {
  bool absent = false;
  std::string name;
  std::optional<std::string> faceName;
  uint32_t size = 12;
  bool bold = false, italic = false;
  uint32_t firstWord = 32;  // first character | character set << 16 | (antialias + 1) << 24
  uint32_t last = 127;
  int32_t texturePageEntry = -1;
  float scaleX = 1, scaleY = 1;
  std::vector<FontGlyph> glyphs;
};

// An action record: the runner reads the code index (offset 32) and the code text (offset 60).
struct Action {
  int32_t codeIndex = -1;
  std::optional<std::string> codeText;
};

struct Event {
  uint32_t subtype = 0;
  std::vector<Action> actions;
};

struct Object {
  bool absent = false;
  std::string name;
  int32_t sprite = -1;
  bool visible = true, solid = false;
  int32_t depth = 0;
  bool persistent = false;
  int32_t parent = -100;
  int32_t mask = -1;
  bool physics = false, sensor = false;
  int32_t shape = 1;
  float density = 0.5f, restitution = 0.1f;
  int32_t group = 0;
  float linearDamping = 0.1f, angularDamping = 0.1f;
  float friction = 0.2f;
  bool awake = true, kinematic = false;
  std::vector<std::pair<float, float>> shapePoints;
  std::array<std::vector<Event>, 12> events;  // by event type
};

// A time-line moment points at an action list (count, then action references).
struct Moment {
  int32_t time = 0;
  std::vector<Action> actions;
};

struct TimeLine {
  bool absent = false;
  std::string name;
  std::vector<Moment> moments;
};

struct RoomBackground {
  bool visible = false, foreground = false;
  int32_t background = -1;
  int32_t x = 0, y = 0;
  bool tileH = true, tileV = true;
  int32_t hspeed = 0, vspeed = 0;
  bool stretch = false;
};

struct RoomView {
  bool visible = false;
  int32_t viewX = 0, viewY = 0, viewWidth = 640, viewHeight = 480;
  int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
  int32_t hborder = 32, vborder = 32, hspeed = -1, vspeed = -1, object = -1;
};

struct RoomInstance {
  int32_t x = 0, y = 0, object = 0, id = 100001;
  int32_t creationCode = -1;
  float scaleX = 1, scaleY = 1;
  uint32_t colour = 0xFFFFFFFF;
  float rotation = 0;
  std::optional<std::string> creationCodeText;  // written in place of the index when set
};

struct RoomTile {
  int32_t x = 0, y = 0, background = 0, left = 0, top = 0, width = 16, height = 16, depth = 1000000;
  int32_t id = 10000001;
  float scaleX = 1, scaleY = 1;
  uint32_t colour = 0xFFFFFFFF;
};

struct Room {
  bool absent = false;
  std::string name;
  std::string caption;
  int32_t width = 1024, height = 640, speed = 30;
  bool persistent = false;
  uint32_t colour = 0;
  bool showColour = true;
  int32_t creationCode = -1;
  std::optional<std::string> creationCodeText;  // written in place of the index when set
  uint32_t flags = 2;
  std::vector<RoomBackground> backgrounds = std::vector<RoomBackground>(8);
  std::vector<RoomView> views = std::vector<RoomView>(8);
  std::vector<RoomInstance> instances;
  std::vector<RoomTile> tiles;
  bool physicsWorld = false;
  float gravityX = 0, gravityY = 10, pixelsToMetres = 0.1f;
};

struct Sound {
  bool absent = false;
  std::string name;
  uint32_t kind = 101;
  std::string extension = ".wav";
  std::string fileName;
  uint32_t effects = 0;
  float volume = 1, pan = 0;
  bool preload = true;
  int32_t audio = -1;  // AUDO index
};

struct ExtensionFunction {
  std::string name;
  int32_t id = 0;
  uint32_t callConvention = 12;
  uint32_t returnType = 2;
  std::string externalName;
  std::vector<uint32_t> argumentTypes;
};

struct ExtensionFile {
  std::string fileName;
  std::string finalFunction, initFunction;
  uint32_t kind = 1;
  std::vector<ExtensionFunction> functions;
};

struct ExtensionPackage {
  bool absent = false;
  std::string label, name;
  std::vector<ExtensionFile> files;
};

struct CodeEntry {
  std::string name;
  std::vector<uint8_t> bytecode;
  // push.s operands: {byte offset of the operand word, text}. The writer puts each text in the
  // string table and writes its string number there.
  std::vector<std::pair<uint32_t, std::string>> strings;
  // For the debug file: the text the entry was compiled from, and its line table, pairs of
  // {code offset, byte offset into the text}. Code given as bytecode has neither.
  std::optional<std::string> source;
  std::vector<int32_t> lines;
};

// One reference of VARI or FUNC: an instruction at a byte offset of a code entry's bytecode,
// whose operand word follows it.
struct CodeReference {
  int32_t code = 0;
  uint32_t offset = 0;
};

struct NameReferences {
  std::string name;
  std::vector<CodeReference> references;  // chained in this order
};

struct RawChunk {
  std::string tag;
  std::vector<uint8_t> body;
};

struct GameData {
  Header header;
  std::optional<Options> options = Options();
  std::vector<ExtensionPackage> extensions;
  std::vector<Sound> sounds;
  std::vector<Sprite> sprites;
  std::vector<Background> backgrounds;
  std::vector<Path> paths;
  std::vector<Script> scripts;
  std::vector<Shader> shaders;
  std::vector<Font> fonts;
  std::array<uint16_t, 256> fontCodePage = IdentityCodePage();
  std::vector<TimeLine> timeLines;
  std::vector<Object> objects;
  std::vector<Room> rooms;
  std::vector<TexturePageEntry> texturePageEntries;
  bool writeCode = true;  // a CODE chunk makes the runner take code indices
  std::vector<CodeEntry> code;
  std::vector<NameReferences> variables;
  std::vector<NameReferences> functions;
  std::vector<std::string> extraStrings;  // put in the string table besides the referenced ones
  std::vector<TexturePage> texturePages;
  std::vector<std::vector<uint8_t>> audio;
  std::vector<RawChunk> rawChunks;  // named "raw:<index>" in the chunk order

  static std::array<uint16_t, 256> IdentityCodePage() {
    std::array<uint16_t, 256> page{};
    for (int i = 0; i < 256; ++i) page[i] = static_cast<uint16_t>(i);
    return page;
  }
};

struct WriteOptions {
  // Chunk order by tag; "raw:<n>" places raw chunk n. Empty: the standard order, then every raw
  // chunk at the end.
  std::vector<std::string> order;
  bool reversedMagic = false;
  int64_t lengthWordDelta = 0;  // added to the correct length word
};

// The standard order of the chunks.
const std::vector<std::string>& StandardChunkOrder();

std::vector<uint8_t> Write(const GameData& data, const WriteOptions& options = WriteOptions());

// The debug file of the code entries (docs/game-data.md): a container of CSUM (the code stamp
// of the game data written with them), DBGI (each entry's line table), SCPT (each entry's
// source text) and STRG. `codeStamp` is the runner's DebugFile_CodeStamp of the CODE chunk.
std::vector<uint8_t> WriteDebugFile(const std::vector<CodeEntry>& code, uint32_t codeStamp);

// Helpers for fixtures made by hand.
struct ChunkSpan {
  std::string tag;
  uint32_t offset;  // of the body
  uint32_t length;
};
std::vector<ChunkSpan> ListChunks(const std::vector<uint8_t>& file);
std::optional<ChunkSpan> FindChunk(const std::vector<uint8_t>& file, const std::string& tag);
void PatchU32(std::vector<uint8_t>& file, uint32_t offset, uint32_t value);
uint32_t ReadU32(const std::vector<uint8_t>& file, uint32_t offset);
// A container from raw chunks with a correct length word.
std::vector<uint8_t> Container(const std::vector<RawChunk>& chunks, const char magic[4] = "FORM");

}  // namespace qvpack
