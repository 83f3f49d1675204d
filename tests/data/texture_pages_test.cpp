// TPAG entries as an owned table and TXTR pages made into textures through the graphics hook.
// qv-test-link-target: qvpack_writer
#include "data/texture_pages.h"

#include <gtest/gtest.h>

#include "data/background.h"
#include "data/resource_fixture.h"
#include "data/sprite.h"

namespace {

struct Created {
  uint32_t offset;  // of the image inside the file
  uint32_t size;
  bool flag;
};
std::vector<Created> g_created;
const uint8_t* g_base = nullptr;

void FakeCreate(const TexturePageImage* pages, int32_t count, int32_t* ids) {
  for (int32_t i = 0; i < count; ++i) {
    g_created.push_back({static_cast<uint32_t>(pages[i].data - g_base), pages[i].size, pages[i].flag});
    ids[i] = 40 + static_cast<int32_t>(g_created.size());
  }
}

class TexturePagesTest : public ResourceLoadTest {
 protected:
  void SetUp() override {
    ResourceLoadTest::SetUp();
    g_created.clear();
    TexturePages_SetHooks(TexturePageHooks());
  }
  void TearDown() override {
    TexturePages_SetHooks(TexturePageHooks());
    ResourceLoadTest::TearDown();
  }
  // Entries on pages 0, 1 and 2 (one past the end with two pages); a sprite and a background
  // show entries 0 and 1.
  qvpack::GameData Pages(size_t pageCount) {
    qvpack::GameData g;
    for (int16_t page : {0, 1, 2}) {
      qvpack::TexturePageEntry e;
      e.page = page;
      e.boundingWidth = 16;
      e.boundingHeight = 8;
      g.texturePageEntries.push_back(e);
    }
    for (size_t i = 0; i < pageCount; ++i) {
      qvpack::TexturePage p;
      p.flags = i == 0 ? 1 : 0;
      p.png = std::vector<uint8_t>(10 + i, 0xAB);
      g.texturePages.push_back(p);
    }
    qvpack::Sprite s;
    s.name = "spr";
    s.frames = {0};
    g.sprites = {s};
    qvpack::Background b;
    b.name = "bg";
    b.texturePageEntry = 1;
    g.backgrounds = {b};
    return g;
  }
  static size_t Count(const std::string& log, const std::string& what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(TexturePagesTest, PagesBecomeTexturesAndEntriesTheirIds) {
  qvpack::GameData g = Pages(2);
  std::vector<uint8_t> file = qvpack::Write(g);
  TexturePageHooks hooks;
  hooks.createFromChunks = FakeCreate;
  TexturePages_SetHooks(hooks);
  file_ = file;
  g_base = file_.data();
  testing::internal::CaptureStdout();
  bool ok = Code_Load(file_.data(), static_cast<uint32_t>(file_.size())) && LoadGameData();
  log_ = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok) << log_;
  ASSERT_EQ(g_created.size(), 2u);
  auto txtr = qvpack::FindChunk(file_, "TXTR");
  // Page 0 ends where page 1 starts; page 1 at the chunk's end. Both on 128-byte boundaries.
  EXPECT_EQ(g_created[0].offset % 128, 0u);
  EXPECT_EQ(g_created[0].offset + g_created[0].size, g_created[1].offset);
  EXPECT_EQ(g_created[1].offset + g_created[1].size, txtr->offset + txtr->length);
  EXPECT_TRUE(g_created[0].flag);
  EXPECT_FALSE(g_created[1].flag);
  EXPECT_EQ(TexturePages_PageTexture(0), 41);
  EXPECT_EQ(TexturePages_PageTexture(1), 42);
  // Resources see the rewritten ids through their entries; the page past the end keeps its
  // index and is logged once.
  EXPECT_EQ(Sprite_Data(0)->FrameEntry(0)->texture, 41);
  EXPECT_EQ(Background_Data(0)->entry->texture, 42);
  EXPECT_EQ(Background_Data(0)->width, 16);
  EXPECT_EQ(Count(log_, "what!!!!\n"), 1u);
  EXPECT_EQ(TexturePages_EntryCount(), 3);
}

TEST_F(TexturePagesTest, NoPagesLeaveEveryEntryAndLogEach) {
  ASSERT_TRUE(Load(Pages(0))) << log_;
  EXPECT_EQ(Count(log_, "what!!!!\n"), 3u);
  EXPECT_EQ(Sprite_Data(0)->FrameEntry(0)->texture, 0);
}

TEST_F(TexturePagesTest, AnImageOutsideTheChunkFailsTheLoad) {
  std::vector<uint8_t> file = qvpack::Write(Pages(2));
  auto txtr = qvpack::FindChunk(file, "TXTR");
  uint32_t page1 = qvpack::ReadU32(file, txtr->offset + 8);
  qvpack::PatchU32(file, page1 + 4, 8);  // the image reference points at the file's start
  EXPECT_FALSE(Load(file));
  EXPECT_NE(log_.find("texture page 1 image outside the TXTR chunk"), std::string::npos) << log_;
}

TEST_F(TexturePagesTest, NullEntriesAreSkippedAndEntriesOutsideTheFileFail) {
  std::vector<uint8_t> file = qvpack::Write(Pages(2));
  auto tpag = qvpack::FindChunk(file, "TPAG");
  qvpack::PatchU32(file, tpag->offset + 12, 0);  // the entry on the missing page
  EXPECT_TRUE(Load(file)) << log_;
  EXPECT_EQ(TexturePages_EntryCount(), 2);  // the sprite's and the background's
  EXPECT_EQ(Count(log_, "what!!!!\n"), 0u);

  file = qvpack::Write(Pages(2));
  auto sprt = qvpack::FindChunk(file, "SPRT");
  uint32_t record = qvpack::ReadU32(file, sprt->offset + 4);
  qvpack::PatchU32(file, record + 60, static_cast<uint32_t>(file.size() - 10));
  EXPECT_FALSE(Load(file));
}

}  // namespace
