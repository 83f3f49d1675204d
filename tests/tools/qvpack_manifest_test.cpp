// The qvpack manifest: images packed onto power-of-two pages, masks and bounding boxes from
// alpha, sounds into audio entries, and a result the runner's reader accepts.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data/game_data.h"
#include "qvpack/image_pack.h"
#include "qvpack/manifest.h"
#include "qvpack/model.h"
#include "script/script_table.h"

namespace {

// A w x h image, opaque inside [x0, x1] x [y0, y1] in colour (r, g, b), transparent elsewhere.
qvpack::Image Box(int w, int h, int x0, int y0, int x1, int y1, uint8_t r) {
  qvpack::Image im;
  im.width = w;
  im.height = h;
  // The zero fill leaves the whole image transparent, so only the box drawn below has alpha. The
  // bounds are inclusive and unchecked: x1 must stay below w and y1 below h, or the writes leave
  // the buffer.
  im.rgba.assign(size_t(w) * h * 4, 0);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      // Four bytes to a pixel, row after row: in an image 20 wide, pixel (2, 1) starts at byte (1
      // * 20 + 2) * 4 = 88. Green and blue stay 0; the tests tell pictures apart by red alone.
      uint8_t* p = &im.rgba[(size_t(y) * w + x) * 4];
      p[0] = r;
      p[3] = 255;
    }
  return im;
}

// The stream is a temporary, so it is flushed and closed by the end of the statement and the
// caller can read the file back at once. An existing file is replaced.
void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// v & (v - 1) clears the lowest set bit: 128 & 127 is 0, while 96 & 95 leaves 64. Zero would pass
// that test too, hence v > 0.
bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

TEST(QvpackManifest, PacksImagesMasksAndSounds) {
  Save("a0.png", qvpack::EncodePng(Box(20, 10, 2, 1, 5, 3, 10)));
  // This frame's box shares no row or column with the first one's, so neither frame alone could
  // give the mask and bounding box expected below.
  Save("a1.png", qvpack::EncodePng(Box(20, 10, 10, 6, 12, 8, 20)));
  Save("bg.png", qvpack::EncodePng(Box(100, 60, 0, 0, 99, 59, 30)));
  Save("beep.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0});
  std::ofstream("game.json") << R"({
    "header": {"game_name": "Packed", "room_order": [0]},
    "texture_page_size": 128,
    "sprites": [{"name": "spr_a", "images": ["a0.png", "a1.png"], "origin": [3, 4]}],
    "backgrounds": [{"name": "bg_a", "image": "bg.png"}],
    "sounds": [{"name": "snd_beep", "file": "beep.wav"}],
    "objects": [{"name": "obj_a", "sprite": 0, "events": [{"type": 3, "subtype": 0, "code": 0}]}],
    "code": [{"name": "qvs_Object_obj_a_Step_0", "bytecode_hex": ""}],
    "rooms": [{"name": "room0", "instances": [{"x": 5, "y": 6, "object": 0}]}]
  })";
  qvpack::GameData g;
  std::string error;
  // Fatal on failure, because the checks below index straight into the vectors that the load
  // fills.
  ASSERT_TRUE(qvpack::LoadManifest("game.json", &g, &error)) << error;

  ASSERT_EQ(g.sprites.size(), 1u);
  const qvpack::Sprite& s = g.sprites[0];
  EXPECT_EQ(s.width, 20);
  EXPECT_EQ(s.originX, 3);
  // One mask, the union of both frames; the box spans both solid areas.
  ASSERT_EQ(s.masks.size(), 1u);
  // Mask rows are padded to whole bytes: 20 pixels take 3 bytes, and 10 rows make 30.
  EXPECT_EQ(s.masks[0].size(), 3u * 10u);
  // Row 1 starts at byte 3. Pixels 2..5 are the bits 0x20, 0x10, 0x08 and 0x04 of its first byte,
  // together 0x3C.
  EXPECT_EQ(s.masks[0][1 * 3 + 0], 0x3C);  // row 1: pixels 2..5, most significant bit first
  // Pixels 10..12 are bits 2..4 of the row's second byte, counted from the top: 0x20 + 0x10 + 0x08
  // = 0x38. Only the second frame sets them.
  EXPECT_EQ(s.masks[0][6 * 3 + 1], 0x38);  // row 6: pixels 10..12
  // Left and top come from the first frame, right and bottom from the second; all four are
  // inclusive pixel positions.
  EXPECT_EQ(s.bboxLeft, 2);
  EXPECT_EQ(s.bboxTop, 1);
  EXPECT_EQ(s.bboxRight, 12);
  EXPECT_EQ(s.bboxBottom, 8);

  // Every page is a power of two no larger than asked; each entry shows its image's pixels.
  ASSERT_EQ(g.texturePageEntries.size(), 3u);
  ASSERT_FALSE(g.texturePages.empty());
  std::vector<qvpack::Image> pages;
  for (size_t i = 0; i < g.texturePages.size(); ++i) {
    // The same file name serves every page, so each page has to be decoded before the next round
    // overwrites it.
    Save("page.png", g.texturePages[i].png);
    qvpack::Image page;
    ASSERT_TRUE(qvpack::LoadPng("page.png", &page, &error)) << error;
    EXPECT_TRUE(IsPowerOfTwo(page.width) && IsPowerOfTwo(page.height));
    EXPECT_LE(page.width, 128);
    // Kept in the order of g.texturePages, because an entry's page number is used as an index into
    // this vector.
    pages.push_back(page);
  }
  // Entries are trimmed: (x, y) of the image lies at (x - target x, y - target y) of the rectangle.
  auto red = [&](int entry, int x, int y) {
    // The pixel asked for must lie inside the entry's trimmed rectangle; outside it the sum below
    // would land on a gutter or a neighbour.
    const qvpack::TexturePageEntry& e = g.texturePageEntries[entry];
    const qvpack::Image& p = pages[e.page];
    // With a target of (1, 0), for example, image pixel (2, 1) is found at (e.x + 1, e.y + 1) on
    // the page.
    return p.rgba[(size_t(e.y + y - e.targetY) * p.width + e.x + x - e.targetX) * 4];
  };
  // Each picture has its own red value (10, 20, 30), so an entry that pointed at another picture's
  // place would show here.
  EXPECT_EQ(red(s.frames[0], 2, 1), 10);
  EXPECT_EQ(red(s.frames[1], 10, 6), 20);
  // The last pixel of the background, so the far corner has to have been stored as well.
  EXPECT_EQ(red(g.backgrounds[0].texturePageEntry, 99, 59), 30);

  ASSERT_EQ(g.audio.size(), 1u);
  // The sound refers to its data by index into g.audio.
  EXPECT_EQ(g.sounds[0].audio, 0);
  EXPECT_EQ(g.sounds[0].extension, ".wav");

  // The runner reads the result.
  std::vector<uint8_t> file = qvpack::Write(g);
  // The runner's game data is process-wide, so whatever an earlier test loaded has to go before
  // this file is read.
  GameData_Release();
  EXPECT_TRUE(Code_Load(file.data(), static_cast<uint32_t>(file.size())));
  EXPECT_TRUE(LoadGameData_ProcessChunks(file.data(), static_cast<uint32_t>(file.size())));
  EXPECT_EQ(GameData_Header().gameName, "Packed");
  // Texture pages start on 128-byte boundaries of the file.
  const qvpack::ChunkSpan txtr = *qvpack::FindChunk(file, "TXTR");
  // The word after the chunk's first one holds the file offset of the first page's record, and the
  // second word of that record holds the offset of its picture. Both count from the start of the
  // file, not of the chunk.
  uint32_t firstPage = qvpack::ReadU32(file, txtr.offset + 4);
  EXPECT_EQ(qvpack::ReadU32(file, firstPage + 4) % 128, 0u);
  GameData_Release();
}

// A script is either source text (a file without CODE) or a code index into CODE; the runner's
// script loader reads both forms from what the manifest makes.
TEST(QvpackManifest, ScriptsAsSourceTextOrCodeIndices) {
  // The flag says what both the runner's mode and the presence of a CODE chunk must be for the
  // manifest beside it. The second manifest crosses its indices (scr_a uses code 1, scr_b code 0),
  // so a loader that took a script's own position for its code index would fail.
  struct Case {
    const char* manifest;
    bool bytecode;
  } cases[] = {
      {R"({"write_code": false, "scripts": [{"name": "scr_inline", "source": "return argument0 + 1;"},
                                            {"name": "scr_file", "source_file": "scr_file.txt"}]})", false},
      {R"({"code": [{"name": "qvs_Script_a", "bytecode_hex": "0102030405060708"},
                    {"name": "qvs_Script_b", "bytecode_hex": "a0B0c0d0"}],
          "scripts": [{"name": "scr_a", "code": 1}, {"name": "scr_b", "code": 0}]})", true},
  };
  // Binary mode keeps the line ends exactly as written, since the source text is later compared
  // with its \r\n intact.
  std::ofstream("scr_file.txt", std::ios::binary) << "var x;\r\nx = 2;\r\nreturn x;";
  for (const Case& c : cases) {
    std::ofstream("scripts.json") << c.manifest;
    // A new GameData for each case, so no script or code of the first manifest can reach the
    // second file.
    qvpack::GameData g;
    std::string error;
    ASSERT_TRUE(qvpack::LoadManifest("scripts.json", &g, &error)) << error;
    std::vector<uint8_t> file = qvpack::Write(g);
    GameData_Release();
    // A file without CODE must load as well. Nothing but Code_Load has run since the release, so
    // the mode checked next is the one it took from this file.
    ASSERT_TRUE(Code_Load(file.data(), static_cast<uint32_t>(file.size()))) << c.manifest;
    EXPECT_EQ(GameData_BytecodeMode(), c.bytecode);
    EXPECT_EQ(qvpack::FindChunk(file, "CODE").has_value(), c.bytecode);
    // Dereferenced without a check: both forms have to write an SCPT chunk.
    const qvpack::ChunkSpan scpt = *qvpack::FindChunk(file, "SCPT");
    ASSERT_TRUE(Script_Load(file.data(), file.size(), scpt.offset, scpt.length, GameData_BytecodeMode()));
    ASSERT_EQ(Script_Count(), 2);
    if (c.bytecode) {
      EXPECT_STREQ(Script_Name(0), "scr_a");
      ASSERT_EQ(Script_Data(0)->m_codeIndex, 1);
      ASSERT_EQ(Script_Data(1)->m_codeIndex, 0);
      // Index 1 is what scr_a refers to, so this must be the second code entry and not the first.
      const CodeEntry* e = GameData_Code(1);
      ASSERT_NE(e, nullptr);
      EXPECT_STREQ(e->name, "qvs_Script_b");
      // Building the vector from pointer and length compares both at once. The manifest spells the
      // digits as a0B0c0d0, so upper and lower case must read alike.
      EXPECT_EQ(std::vector<uint8_t>(e->bytecode, e->bytecode + e->length), (std::vector<uint8_t>{0xA0, 0xB0, 0xC0, 0xD0}));
    } else {
      EXPECT_STREQ(Script_Data(0)->GetSourceText(), "return argument0 + 1;");
      EXPECT_STREQ(Script_Data(1)->GetSourceText(), "var x;\r\nx = 2;\r\nreturn x;");
      EXPECT_STREQ(Script_Name(1), "scr_file");
    }
    // Scripts and game data are both process-wide; dropping them here lets the next case start
    // from nothing.
    Script_ReleaseAll();
    GameData_Release();
  }
}

TEST(QvpackManifest, ReportsBadManifests) {
  qvpack::GameData g;
  std::string error;
  // No test writes this file, so the load fails on the manifest itself.
  EXPECT_FALSE(qvpack::LoadManifest("missing.json", &g, &error));
  // The manifest is well formed; what is missing is the picture it names, and the message has to
  // say which one.
  std::ofstream("bad.json") << R"({"sprites": [{"name": "s", "images": ["nope.png"]}]})";
  EXPECT_FALSE(qvpack::LoadManifest("bad.json", &g, &error));
  EXPECT_NE(error.find("nope.png"), std::string::npos) << error;
  std::ofstream("big.json") << R"({"texture_page_size": 16, "backgrounds": [{"name": "b", "image": "huge.png"}]})";
  // 40 pixels a side against a page limit of 16. A mostly transparent picture could be trimmed
  // until it fitted, which would hide the error.
  Save("huge.png", qvpack::EncodePng(Box(40, 40, 0, 0, 39, 39, 1)));  // opaque: trimming keeps it whole
  EXPECT_FALSE(qvpack::LoadManifest("big.json", &g, &error));
  EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
  // Two characters make a whole byte, so it is the letter g that has to be refused and not an odd
  // length.
  std::ofstream("hex.json") << R"({"code": [{"name": "c", "bytecode_hex": "0g"}]})";
  EXPECT_FALSE(qvpack::LoadManifest("hex.json", &g, &error));
  EXPECT_NE(error.find("bytecode_hex"), std::string::npos) << error;
}

TEST(QvpackManifest, ExplicitBoxesAndViewPorts) {
  Save("box.png", qvpack::EncodePng(Box(20, 10, 2, 1, 5, 3, 10)));
  // The stated box differs from the alpha box (2, 1, 5, 3) on every side, so the two sources
  // cannot be confused. The four objects are there so that follow 3 names an existing one.
  std::ofstream("box.json") << R"({
    "sprites": [{"name": "boxed", "images": ["box.png"], "bbox": [1, 0, 18, 9], "bbox_mode": 2},
                {"name": "alpha", "images": ["box.png"]}],
    "objects": [{"name": "o0"}, {"name": "o1"}, {"name": "o2"}, {"name": "o3"}],
    "rooms": [{"name": "r", "views": [{"x": 256, "y": 10, "width": 1536, "height": 1024, "port": [0, 0, 1024, 640],
                                        "border": [512, 400], "speed": [30, 20], "follow": 3}]}]
  })";
  qvpack::GameData g;
  std::string error;
  ASSERT_TRUE(qvpack::LoadManifest("box.json", &g, &error)) << error;
  const qvpack::Sprite& boxed = g.sprites[0];
  EXPECT_EQ(std::vector<int>({boxed.bboxLeft, boxed.bboxTop, boxed.bboxRight, boxed.bboxBottom}), std::vector<int>({1, 0, 18, 9}));
  EXPECT_EQ(boxed.bboxMode, 2);
  EXPECT_EQ(boxed.masks.size(), 1u);  // the mask still comes from alpha
  const qvpack::Sprite& alpha = g.sprites[1];
  EXPECT_EQ(std::vector<int>({alpha.bboxLeft, alpha.bboxTop, alpha.bboxRight, alpha.bboxBottom}), std::vector<int>({2, 1, 5, 3}));
  const qvpack::RoomView& v = g.rooms[0].views[0];
  EXPECT_EQ(std::vector<int>({v.viewX, v.viewY, v.viewWidth, v.viewHeight}), std::vector<int>({256, 10, 1536, 1024}));
  EXPECT_EQ(std::vector<int>({v.portX, v.portY, v.portWidth, v.portHeight}), std::vector<int>({0, 0, 1024, 640}));
  // The followed object is kept as its index, 3 for o3.
  EXPECT_EQ(std::vector<int>({v.hborder, v.vborder, v.hspeed, v.vspeed, v.object}), std::vector<int>({512, 400, 30, 20, 3}));

  // In turn: right edge 20 in a sprite whose last column is 19, left 5 beyond right 4, and three
  // numbers in place of four.
  for (const char* bad : {R"([1, 0, 20, 9])", R"([5, 0, 4, 9])", R"([1, 2, 3])"}) {
    std::ofstream("badbox.json") << R"({"sprites": [{"name": "s", "images": ["box.png"], "bbox": )" << bad << "}]}";
    // g is loaded into again from here on, so the references taken from it above should not be
    // read any more.
    EXPECT_FALSE(qvpack::LoadManifest("badbox.json", &g, &error)) << bad;
    EXPECT_NE(error.find("sprites[0].bbox: must be [left, top, right, bottom] inside the sprite"), std::string::npos) << error;
  }
  std::ofstream("badport.json") << R"({"rooms": [{"name": "r", "views": [{"port": [0, 0, 10]}]}]})";
  EXPECT_FALSE(qvpack::LoadManifest("badport.json", &g, &error));
  EXPECT_NE(error.find("port: must be [x, y, width, height]"), std::string::npos) << error;
}

// Text read without its pictures and sounds: the files need not exist, sprites take their stated
// size and collide by their boxes, and nothing lands on a page or in the audio.
TEST(QvpackManifest, ParsesTextWithoutMedia) {
  const std::string text = R"({
    "sprites": [{"name": "whole", "size": [20, 10], "images": ["gone0.png", "gone1.png"], "precise": true},
                {"name": "boxed", "size": [8, 6], "images": ["gone.png"], "bbox": [1, 2, 3, 4], "bbox_mode": 2}],
    "backgrounds": [{"name": "bg", "image": "gone.png"}],
    "sounds": [{"name": "snd", "file": "sounds/gone.wav", "volume": 0.5}]
  })";
  qvpack::GameData g;
  std::string error;
  // The empty folder is accepted because nothing in this text has to be opened when media are
  // skipped.
  ASSERT_TRUE(qvpack::ParseManifest(text, "", qvpack::Media::Skip, &g, &error)) << error;
  const qvpack::Sprite& whole = g.sprites[0];
  EXPECT_EQ(std::vector<int>({whole.width, whole.height}), std::vector<int>({20, 10}));
  // One -1 for each picture named, so the number of frames survives although none has a page
  // entry.
  EXPECT_EQ(whole.frames, std::vector<int32_t>({-1, -1}));
  EXPECT_TRUE(whole.masks.empty());
  // The text asks for precise collision, but without pixels there is no mask to collide with, so
  // the flag is dropped.
  EXPECT_FALSE(whole.precise);
  // With no box stated and no alpha to measure, the box is the whole sprite: 20 x 10 gives the
  // inclusive corners (0, 0) and (19, 9).
  EXPECT_EQ(std::vector<int>({whole.bboxLeft, whole.bboxTop, whole.bboxRight, whole.bboxBottom}), std::vector<int>({0, 0, 19, 9}));
  const qvpack::Sprite& boxed = g.sprites[1];
  EXPECT_EQ(std::vector<int>({boxed.bboxLeft, boxed.bboxTop, boxed.bboxRight, boxed.bboxBottom}), std::vector<int>({1, 2, 3, 4}));
  EXPECT_EQ(g.backgrounds[0].texturePageEntry, -1);
  EXPECT_EQ(g.sounds[0].audio, -1);
  // Only the last part of the path is kept as the file name.
  EXPECT_EQ(g.sounds[0].fileName, "gone.wav");
  EXPECT_TRUE(g.texturePages.empty() && g.audio.empty());

  // Each text is paired with the mode in which its error arises. The wrong size can only be
  // noticed when the picture is read, while a script's source file is wanted even when media are
  // skipped, so there the empty folder is an error.
  struct Bad {
    const char* text;
    qvpack::Media media;
    const char* message;
  } bad[] = {
      {R"({"sprites": [{"name": "s", "images": ["box.png"]}]})", qvpack::Media::Skip,
       "sprite s has no size, and its pictures are not read"},
      {R"({"sprites": [{"name": "s", "size": [0, 5], "images": ["box.png"]}]})", qvpack::Media::Skip,
       "sprites[0].size: must be [width, height] of at least one pixel each"},
      {R"({"sprites": [{"name": "s", "size": [20, 11], "images": ["box.png"]}]})", qvpack::Media::Read,
       "sprites[0].size: is not the size of its pictures (20 x 10)"},
      {R"({"scripts": [{"name": "s", "source_file": "s.txt"}]})", qvpack::Media::Skip,
       "\"s.txt\": the manifest has no folder to read files from"},
  };
  Save("box.png", qvpack::EncodePng(Box(20, 10, 2, 1, 5, 3, 10)));
  const std::string here = std::filesystem::current_path().string();
  for (const Bad& b : bad) {
    EXPECT_FALSE(qvpack::ParseManifest(b.text, b.media == qvpack::Media::Read ? here : "", b.media, &g, &error)) << b.text;
    EXPECT_NE(error.find(b.message), std::string::npos) << error;
  }
}

}  // namespace

namespace {

TEST(QvpackManifest, RoomGravityScaleAndObjectBodies) {
  std::ofstream("phys.json") << R"({
    "objects": [{"name": "crate", "physics": {"shape": 1, "density": 0.5, "friction": 0.3, "group": -2,
                 "sensor": true, "kinematic": true, "points": [[0, 0], [20, 0], [20, 20], [0, 20]]}},
                {"name": "plain"}],
    "rooms": [{"name": "r", "physics": true, "gravity": [0, 20], "pixels_to_metres": 0.05}]})";
  qvpack::GameData g;
  std::string error;
  ASSERT_TRUE(qvpack::LoadManifest("phys.json", &g, &error)) << error;
  const qvpack::Object& crate = g.objects[0];
  EXPECT_TRUE(crate.physics);
  EXPECT_EQ(crate.shape, 1);
  EXPECT_FLOAT_EQ(crate.density, 0.5f);
  EXPECT_FLOAT_EQ(crate.friction, 0.3f);
  EXPECT_EQ(crate.group, -2);
  EXPECT_TRUE(crate.sensor && crate.kinematic);
  ASSERT_EQ(crate.shapePoints.size(), 4u);
  // The third point is (20, 20); second is its y.
  EXPECT_FLOAT_EQ(crate.shapePoints[2].second, 20);
  // An object without a physics block gets no body.
  EXPECT_FALSE(g.objects[1].physics);
  EXPECT_TRUE(g.rooms[0].physicsWorld);
  EXPECT_FLOAT_EQ(g.rooms[0].gravityY, 20);
  EXPECT_FLOAT_EQ(g.rooms[0].pixelsToMetres, 0.05f);
  // In turn: gravity with one number, a scale that is a valid double but beyond the range of a
  // float, a point with three numbers, and a shape number that is refused. Only the refusal is
  // checked, not the message.
  for (const char* bad : {R"({"rooms": [{"name": "r", "gravity": [1]}]})",
                          R"({"rooms": [{"name": "r", "pixels_to_metres": 1e300}]})",
                          R"({"objects": [{"name": "o", "physics": {"points": [[1, 2, 3]]}}]})",
                          R"({"objects": [{"name": "o", "physics": {"shape": 3}}]})"}) {
    std::ofstream("physbad.json") << bad;
    EXPECT_FALSE(qvpack::LoadManifest("physbad.json", &g, &error)) << bad;
  }
}

}  // namespace
