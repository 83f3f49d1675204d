// The writer's records sit at the offsets the runner's loaders read: each resource chunk is
// written from the model and read back field by field through the checked view.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "data/game_data_view.h"
#include "qvpack/model.h"

namespace {

// Build has to run before any of the readers, which take absolute offsets into the written file. A
// chunk's body starts with a count and then holds one 32-bit offset per entry, so a test gets a
// record's start from Entry and adds the field's place to it. GoogleTest makes a new fixture
// object for each test, so no file is carried over from one to the next.
class Layout : public ::testing::Test {
 protected:
  // Assigning file_ can move its bytes, so the view is made anew straight after it. That lets one
  // test call Build several times, as the loop over versions does.
  void Build(const qvpack::GameData& g) {
    file_ = qvpack::Write(g);
    view_ = GameDataView(file_.data(), static_cast<uint32_t>(file_.size()));
  }
  // Entry i of the list that makes up the chunk's body.
  uint32_t Entry(const char* tag, uint32_t i) { return U32(qvpack::FindChunk(file_, tag)->offset + 4 + 4 * i); }
  // A read the view refuses is recorded as a failure with its offset and yields 0, so the test
  // goes on and reports its other fields too.
  uint32_t U32(uint32_t at) {
    uint32_t v = 0;
    EXPECT_TRUE(view_.U32(at, &v)) << at;
    return v;
  }
  int32_t I32(uint32_t at) { return static_cast<int32_t>(U32(at)); }
  float F32(uint32_t at) {
    float v = 0;
    EXPECT_TRUE(view_.F32(at, &v));
    return v;
  }
  int16_t I16(uint32_t at) {
    int16_t v = 0;
    EXPECT_TRUE(view_.I16(at, &v));
    return v;
  }
  // Takes the place of a field that holds a string's offset, not the string's own place, so two
  // reads are made. The null check is needed because building a std::string from a null pointer is
  // undefined.
  std::string Str(uint32_t at) {
    const char* s = nullptr;
    EXPECT_TRUE(view_.String(U32(at), &s));
    return s != nullptr ? s : "(null)";
  }
  std::vector<uint8_t> file_;
  GameDataView view_;
};

TEST_F(Layout, SpritesBackgroundsAndTexturePages) {
  qvpack::GameData g;
  // The values differ from field to field, so a swapped or shifted one shows. Each entry is eleven
  // 16-bit fields, 22 bytes; the tenth of the second entry, 20, is at 9 * 2 = 18.
  g.texturePageEntries = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 0}};
  g.texturePages = {{1, {0x89, 'P', 'N', 'G'}}};
  qvpack::Sprite s;
  s.name = "spr";
  s.width = 9;
  s.height = 2;
  s.bboxLeft = 1, s.bboxRight = 7, s.bboxBottom = 1, s.bboxTop = 0;
  s.originX = 4, s.originY = 5;
  // The frames are listed in the opposite order to the page entries, so the first frame has to
  // point to entry 1. Writing the entries in their own order would not pass.
  s.frames = {1, 0};
  // A row 9 pixels wide takes 2 bytes at one bit per pixel, so two rows make 4 bytes.
  s.masks = {{0xFF, 0x80, 0x01, 0x00}};
  g.sprites = {s, s};
  // An absent sprite keeps its slot, with 0 for its offset, so the sprite after it still has index
  // 1.
  g.sprites[0].absent = true;
  g.backgrounds = {{false, "bg", true, false, true, 1}};
  Build(g);

  EXPECT_EQ(U32(qvpack::FindChunk(file_, "SPRT")->offset + 4), 0u);  // a hole
  uint32_t r = Entry("SPRT", 1);
  EXPECT_EQ(Str(r), "spr");
  EXPECT_EQ(I32(r + 4), 9);
  EXPECT_EQ(I32(r + 12), 1);  // left
  EXPECT_EQ(I32(r + 16), 7);  // right
  EXPECT_EQ(I32(r + 20), 1);  // bottom
  EXPECT_EQ(I32(r + 48), 4);  // origin
  EXPECT_EQ(I32(r + 56), 2);  // frames
  uint32_t tpag1 = U32(r + 60);
  EXPECT_EQ(tpag1, Entry("TPAG", 1));
  // The two frame offsets fill r + 60 to r + 67, which puts the mask count at r + 68 and the
  // mask's bytes from r + 72 on.
  EXPECT_EQ(I32(r + 60 + 8), 1);  // mask count
  EXPECT_EQ(file_[r + 72 + 1], 0x80);
  EXPECT_EQ(I16(tpag1), 11);
  EXPECT_EQ(I16(tpag1 + 18), 20);
  EXPECT_EQ(Entry("TPAG", 1) - Entry("TPAG", 0), 22u);
  uint32_t bg = Entry("BGND", 0);
  EXPECT_EQ(Str(bg), "bg");
  EXPECT_EQ(U32(bg + 4), 1u);
  EXPECT_EQ(U32(bg + 16), tpag1);
  uint32_t page = Entry("TXTR", 0);
  EXPECT_EQ(U32(page), 1u);
  EXPECT_EQ(U32(page + 4) % 128, 0u);
  EXPECT_EQ(file_[U32(page + 4) + 1], 'P');
}

TEST_F(Layout, ObjectsWithEventsByVersion) {
  // One version on each side of 9, where the object record changes its layout.
  for (uint8_t version : {8, 13}) {
    qvpack::GameData g;
    g.header.version = version;
    qvpack::Object o;
    o.name = "obj";
    o.sprite = 3;
    o.parent = -100;
    o.friction = 0.5f;
    o.shapePoints = {{1, 2}};
    o.events[3] = {{0, {{42, std::nullopt}}}};
    o.events[4] = {{7, {{43, std::string("x = 1")}}}};
    g.objects = {o};
    Build(g);
    uint32_t r = Entry("OBJT", 0);
    EXPECT_EQ(Str(r), "obj");
    EXPECT_EQ(I32(r + 4), 3);
    EXPECT_EQ(I32(r + 24), -100);
    EXPECT_EQ(U32(r + 64), 1u);  // shape point count
    // From version 9 on, 12 more bytes starting with the friction stand between the shape point
    // count and the points, so these begin at 80 instead of 68. Everything behind them moves
    // along, which is why the later offsets are worked out from here.
    uint32_t points = version >= 9 ? r + 80 : r + 68;
    if (version >= 9) EXPECT_EQ(F32(r + 68), 0.5f);
    EXPECT_EQ(F32(points + 4), 2.0f);
    // The single shape point is two floats, 8 bytes, and the event table follows it directly.
    uint32_t table = points + 8;
    EXPECT_EQ(U32(table), 12u);
    // Past the table's count of 12 come the offsets of the event lists; events[4] is the fifth, at
    // 4 + 4 * 4 = 20.
    uint32_t collisionList = U32(table + 4 + 4 * 4);
    EXPECT_EQ(U32(collisionList), 1u);
    uint32_t entry = U32(collisionList + 4);
    EXPECT_EQ(U32(entry), 7u);       // subtype
    EXPECT_EQ(U32(entry + 4), 1u);   // action count
    uint32_t action = U32(entry + 8);
    EXPECT_EQ(I32(action + 32), 43);
    EXPECT_EQ(Str(action + 60), "x = 1");
  }
}

TEST_F(Layout, RoomsTimeLinesAndSounds) {
  qvpack::GameData g;
  qvpack::Room room;
  room.name = "rm";
  room.speed = 60;
  room.creationCode = 5;
  room.physicsWorld = true;
  room.pixelsToMetres = 0.25f;
  room.instances = {{10, 20, 2, 100007, 9, 2, 3, 0xFFFFFFFF, 45}};
  room.tiles = {{1, 2, 3, 4, 5, 6, 7, 8, 10000009, 1, 1, 0xFFFFFFFF}};
  g.rooms = {room};
  g.timeLines = {{false, "tl", {{0, {{11, std::nullopt}}}, {30, {{12, std::nullopt}}}}}};
  g.sounds = {{false, "snd", 101, ".wav", "snd.wav", 0, 0.5f, 0, true, 0}};
  g.audio = {{1, 2, 3}};
  Build(g);

  uint32_t r = Entry("ROOM", 0);
  EXPECT_EQ(Str(r), "rm");
  EXPECT_EQ(I32(r + 16), 60);
  EXPECT_EQ(I32(r + 32), 5);
  EXPECT_EQ(U32(r + 56), 1u);
  EXPECT_EQ(F32(r + 84), 0.25f);
  uint32_t bgs = U32(r + 40), views = U32(r + 44), insts = U32(r + 48), tiles = U32(r + 52);
  // The room above sets no backgrounds, yet its list holds eight records. The difference between
  // the first two offsets then gives the size of one record, here 40 bytes, and the views are
  // measured the same way.
  EXPECT_EQ(U32(bgs), 8u);
  EXPECT_EQ(U32(bgs + 8) - U32(bgs + 4), 40u);
  EXPECT_EQ(U32(views + 8) - U32(views + 4), 56u);
  uint32_t inst = U32(insts + 4);
  EXPECT_EQ(I32(inst + 12), 100007);
  EXPECT_EQ(I32(inst + 16), 9);
  EXPECT_EQ(F32(inst + 32), 45.0f);
  uint32_t tile = U32(tiles + 4);
  EXPECT_EQ(I32(tile + 32), 10000009);

  uint32_t tl = Entry("TMLN", 0);
  EXPECT_EQ(Str(tl), "tl");
  EXPECT_EQ(U32(tl + 4), 2u);
  // Each moment is a pair of step and offset, 8 bytes, starting at tl + 8. The second pair's step
  // is therefore at tl + 16 and its offset at tl + 20.
  EXPECT_EQ(I32(tl + 8 + 8), 30);
  uint32_t moment = U32(tl + 12 + 8);  // an action list
  EXPECT_EQ(U32(moment), 1u);
  // The code index is at + 32 in the action record, the same place as in an object's event.
  EXPECT_EQ(I32(U32(moment + 4) + 32), 12);

  uint32_t snd = Entry("SOND", 0);
  EXPECT_EQ(Str(snd + 8), ".wav");
  EXPECT_EQ(F32(snd + 20), 0.5f);
  EXPECT_EQ(I32(snd + 32), 0);
  uint32_t audio = Entry("AUDO", 0);
  EXPECT_EQ(U32(audio), 3u);
  // The sound's bytes follow its 32-bit length, so the third byte is at 4 + 2 = 6.
  EXPECT_EQ(file_[audio + 6], 3);
}

TEST_F(Layout, FontsShadersScriptsPathsAndExtensions) {
  qvpack::GameData g;
  qvpack::Font f;
  f.name = "fnt";
  f.faceName = "Sans";
  f.glyphs = {{65, 1, 2, 3, 4, 5, 6, {{66, -1}}}};
  g.fonts = {f};
  g.fontCodePage[0x80] = 0x20AC;
  g.shaders = {{false, "sh", 1, {}, {"in_Position"}}};
  g.shaders[0].sources[4] = "void main(){}";
  g.scripts = {{false, "scr", 4}};
  g.paths = {{false, "pth", 1, true, 4, {{1, 2, 100}, {3, 4, 50}}}};
  g.extensions = {{false, "lbl", "ext", {{"lib.so", "fin", "init", 1, {{"fn", 7, 12, 1, "fn_ext", {1, 2}}}}}}};
  Build(g);

  qvpack::ChunkSpan font = *qvpack::FindChunk(file_, "FONT");
  // The code page table is the last 512 bytes of the chunk, 256 entries of 2 bytes, so it is found
  // from the chunk's end. Entry 0x80 lies 256 bytes into it.
  EXPECT_EQ(I16(font.offset + font.length - 512 + 2 * 0x80), static_cast<int16_t>(0x20AC));
  uint32_t fr = Entry("FONT", 0);
  EXPECT_EQ(Str(fr + 4), "Sans");
  EXPECT_EQ(I32(fr + 40), 1);
  uint32_t glyph = U32(fr + 44);
  EXPECT_EQ(I16(glyph + 12), 6);   // offset
  EXPECT_EQ(I16(glyph + 14), 1);   // kerning pairs
  EXPECT_EQ(I16(glyph + 18), -1);
  uint32_t sh = Entry("SHDR", 0);
  EXPECT_EQ(Str(sh + 8 + 16), "void main(){}");
  // A shader source that was left empty is stored as offset 0, while sources[4] has its string
  // offset four places on, at 8 + 4 * 4.
  EXPECT_EQ(U32(sh + 8), 0u);
  EXPECT_EQ(Str(sh + 44), "in_Position");
  EXPECT_EQ(I32(Entry("SCPT", 0) + 4), 4);
  uint32_t p = Entry("PATH", 0);
  EXPECT_EQ(U32(p + 16), 2u);
  // Points are three floats, 12 bytes, from p + 20 on. The second point's last value is at 20 + 12
  // + 8 = 40.
  EXPECT_EQ(F32(p + 20 + 12 + 8), 50.0f);
  uint32_t pk = Entry("EXTN", 0);
  EXPECT_EQ(Str(pk + 4), "ext");
  uint32_t file = U32(pk + 12);
  EXPECT_EQ(Str(file + 4), "fin");
  uint32_t fn = U32(file + 20);
  EXPECT_EQ(I32(fn + 4), 7);
  EXPECT_EQ(Str(fn + 16), "fn_ext");
  EXPECT_EQ(U32(fn + 24 + 4), 2u);
}

// A reference must name an instruction inside its own code entry; one past the end would be
// chained into whatever follows the entry in the file.
TEST(Writer, RefusesReferencesOutsideTheirCodeEntry) {
  qvpack::GameData g;
  // Two entries of 16 bytes. Offset 8 leaves 8 bytes before the end and is accepted; 12 leaves
  // only 4 and is refused, as is 16, the end itself. Entries 2 and -1 do not exist. The pair {0,
  // 16} matters most, since entry 1 could otherwise be taken for its continuation.
  g.code = {{"c0", std::vector<uint8_t>(16, 0)}, {"c1", std::vector<uint8_t>(16, 0)}};
  struct Case {
    qvpack::CodeReference ref;
    bool ok;
  } cases[] = {{{0, 8}, true}, {{1, 8}, true}, {{0, 12}, false}, {{0, 16}, false}, {{2, 0}, false}, {{-1, 0}, false}};
  for (const Case& c : cases) {
    // The list is replaced on each pass, so a refused reference from an earlier case cannot make a
    // later one throw.
    g.functions = {{"f", {c.ref}}};
    if (c.ok)
      EXPECT_NO_THROW(qvpack::Write(g)) << c.ref.code << ":" << c.ref.offset;
    else
      EXPECT_THROW(qvpack::Write(g), std::runtime_error) << c.ref.code << ":" << c.ref.offset;
  }
}

}  // namespace
