// The SHDR chunk: records handed over in order (an empty entry makes none), and malformed records
// that fail the load before any shader is made.
// qv-test-link-target: qvpack_writer
#include "data/data_hooks.h"
#include "data/shader_chunk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/resource_fixture.h"

namespace {

// Owned copies of a record's texts, so the checks after a load don't depend on how long the
// record's pointers stay valid.
struct Made {
  std::string name;
  uint32_t type;
  std::vector<std::string> sources;  // "-" for a missing text
  std::vector<std::string> attributes;
};
std::vector<Made> g_made;

void Record(const ShaderChunkRecord& r) {
  Made m{r.name, r.type, {}, {}};
  // A null source becomes "-", which keeps a missing text distinct from an empty one.
  for (const char* s : r.sources) m.sources.push_back(s ? s : "-");
  for (const char* a : r.attributes) m.attributes.push_back(a);
  g_made.push_back(m);
}

class ShaderChunkTest : public ResourceLoadTest {
 protected:
  // The base set-up releases the game data and registers the resource loaders first; the SHDR
  // loader and the recording hook are then added on top.
  void SetUp() override {
    ResourceLoadTest::SetUp();
    g_made.clear();
    Data_SetHook(&DataHooks::createShader, Record);
    GameData_RegisterChunkLoader(ChunkTag("SHDR"), Shader_Load, nullptr);
  }
  // Undoes the set-up in reverse, taking out the loader and the hook before the base class
  // releases the data.
  void TearDown() override {
    GameData_RegisterChunkLoader(ChunkTag("SHDR"), nullptr, nullptr);
    Data_SetHook(&DataHooks::createShader, nullptr);
    ResourceLoadTest::TearDown();
  }
  // Three table entries but two shaders: the absent one in the middle shows that "hlsl", third in
  // the table, is handed over second.
  static qvpack::GameData TwoShaders() {
    qvpack::GameData g;
    qvpack::Shader a;
    a.name = "invert";
    a.type = 3;
    a.sources[SHADER_SLOT_GLSL_VERTEX] = "vs";
    a.sources[SHADER_SLOT_GLSL_FRAGMENT] = "fs";
    a.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
    qvpack::Shader b;
    b.name = "hlsl";
    b.sources[4] = "hv";
    b.sources[5] = "hf";
    g.shaders = {a, qvpack::Shader{.absent = true}, b};
    return g;
  }
  static constexpr int SHADER_SLOT_GLSL_VERTEX = 2, SHADER_SLOT_GLSL_FRAGMENT = 3;
};

TEST_F(ShaderChunkTest, RecordsAreHandedOverInOrderAndEmptyEntriesTakeNoIndex) {
  ASSERT_TRUE(Load(TwoShaders())) << log_;
  ASSERT_EQ(g_made.size(), 2u);
  EXPECT_EQ(g_made[0].name, "invert");
  EXPECT_EQ(g_made[0].type, 3u);
  // Slots the model left unset arrive as null, so only 2 and 3 hold text here.
  EXPECT_EQ(g_made[0].sources, (std::vector<std::string>{"-", "-", "vs", "fs", "-", "-", "-", "-"}));
  EXPECT_EQ(g_made[0].attributes, (std::vector<std::string>{"in_Position", "in_Colour", "in_TextureCoord"}));
  EXPECT_EQ(g_made[1].name, "hlsl");
  EXPECT_EQ(g_made[1].sources[4], "hv");
  EXPECT_TRUE(g_made[1].attributes.empty());
}

TEST_F(ShaderChunkTest, MalformedRecordsFailTheLoadAndMakeNothing) {
  const std::vector<uint8_t> good = qvpack::Write(TwoShaders());
  const auto chunk = qvpack::FindChunk(good, "SHDR");
  ASSERT_TRUE(chunk.has_value());
  // The last record (the HLSL one): fields at +0 name, +8.. sources, +40 attribute count.
  const uint32_t last = qvpack::ReadU32(good, chunk->offset + 4 + 2 * 4);
  const uint32_t first = qvpack::ReadU32(good, chunk->offset + 4);
  struct Case {
    const char* what;
    uint32_t offset, value;
  } cases[] = {
      {"negative attribute count", last + 40, 0xFFFFFFFFu},
      {"attribute count past the chunk", last + 40, 0x10000000u},
      {"attribute names past the chunk", first + 40, 1000},
      {"name outside the file", last, 0x7FFFFFF0u},
      {"source outside the file", last + 8 + 4 * 4, uint32_t(good.size()) + 4},
      {"record before the chunk", chunk->offset + 4, 8},
      {"record cut by the chunk end", chunk->offset + 4 + 2 * 4, chunk->offset + chunk->length - 8},
  };
  for (const Case& c : cases) {
    // Each case patches a fresh copy, so one fault never carries over into the next.
    std::vector<uint8_t> file = good;
    qvpack::PatchU32(file, c.offset, c.value);
    g_made.clear();
    EXPECT_FALSE(Load(file)) << c.what;
    // Several cases damage only the last record, so an empty list means the sound first record was
    // not handed over either.
    EXPECT_TRUE(g_made.empty()) << c.what;
  }
  // A missing name (0) reads as empty; missing sources are simply absent.
  std::vector<uint8_t> file = good;
  qvpack::PatchU32(file, last, 0);
  ASSERT_TRUE(Load(file)) << log_;
  ASSERT_EQ(g_made.size(), 2u);
  EXPECT_EQ(g_made[1].name, "");
}

}  // namespace
