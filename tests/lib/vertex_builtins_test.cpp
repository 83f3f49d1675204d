// Vertex formats and vertex buffers through their built-ins, drawn on the recording device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/error_report.h"
#include "gfx/recording_fixture.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"
#include "lib/vertex_builtins.h"
#include "support/builtin_call.h"
#include "support/capture_console.h"

using qvtest::CallBuiltin;
using qvtest::Val;
using ::testing::HasSubstr;

namespace {

// Ties the graphics layer to the vertex formats for each test and empties the buffer and format
// tables afterwards. Ids therefore start over, which lets tests expect exact numbers such as 0 or
// 16777216.
class VertexBuiltins : public RecordingGraphics {
 protected:
  static void SetUpTestSuite() {
    // One name stands for both groups, as they are registered together here.
    if (qvtest::BuiltinId("vertex_format_begin") < 0) {
      InitVertexFormatFunctions();
      InitVertexBufferFunctions();
    }
  }
  void SetUp() override {
    RecordingGraphics::SetUp();
    // The graphics layer asks for a format's stride and selects its declaration through these two
    // hooks, so submits need them in place.
    g_GraphicsHooks.vertexFormatStride = VertexFormat_Stride;
    g_GraphicsHooks.setVertexFormat = VertexFormat_SetCurrent;
    Error_ResetState();
    Core_ErrorState().dialogs = false;
  }
  void TearDown() override {
    // Restored for every test, because one of them turns checking off and the setting is global.
    VertexBuilder_SetChecked(true);
    VertexBuffer_Reset();
    VertexFormat_Reset();
    Error_ResetState();
    RecordingGraphics::TearDown();
  }
  // The text of the error reported since the last call ("" when none).
  static std::string TakeError() {
    // Copies the text before the reset clears it. Taking the error also means that a later check
    // cannot pass on an old message.
    std::string t = qvtest::LastErrorText();
    Error_ResetState();
    return t;
  }
  // Position (three floats), colour, texture coordinates: 24 bytes.
  static double Format24() {
    CallBuiltin("vertex_format_begin");
    CallBuiltin("vertex_format_add_position_3d");
    CallBuiltin("vertex_format_add_colour");
    CallBuiltin("vertex_format_add_textcoord");
    return CallBuiltin("vertex_format_end").real();
  }
  // Writes the elements in the order Format24 declares them. The unchecked writers need that
  // order, since they place data by call and not by kind. The buffer must be between vertex_begin
  // and vertex_end.
  static void Vertex24(double buffer, float x, float y, uint32_t colour) {
    CallBuiltin("vertex_position_3d", {buffer, x, y, 0.0});
    CallBuiltin("vertex_colour", {buffer, double(colour), 1.0});
    CallBuiltin("vertex_texcoord", {buffer, 0.5, 0.25});
  }
};

TEST_F(VertexBuiltins, FormatOffsetsStrideAndDeclarationUsageIndices) {
  EXPECT_EQ(CallBuiltin("vertex_format_end").real(), -1);
  EXPECT_THAT(TakeError(), HasSubstr("vertex_format_end(): Can't end format, you haven't started one yet."));

  CallBuiltin("vertex_format_begin");
  CallBuiltin("vertex_format_add_position_3d");
  CallBuiltin("vertex_format_add_colour");
  CallBuiltin("vertex_format_add_textcoord");
  CallBuiltin("vertex_format_add_textcoord");
  // Usages 5 and 6 both end up as BLENDWEIGHT with index 0, as the table below expects, while the
  // repeated texture coordinate moves on to index 1.
  CallBuiltin("vertex_format_add_custom", {1.0, 5.0});
  CallBuiltin("vertex_format_add_custom", {1.0, 6.0});
  double id = CallBuiltin("vertex_format_end").real();
  // Format ids start at 2 to the power 24, so a small number such as 5 names no format.
  EXPECT_EQ(id, 16777216.0);
  const VertexFormat* f = VertexFormat_Get(int64_t(id));
  ASSERT_NE(f, nullptr);
  // 12 for the position, 4 for the colour, 8 for each of two texture coordinates and 4 for each
  // custom float make 40.
  EXPECT_EQ(f->stride, 40u);
  std::vector<gfx::VertexElement> d = VertexFormat_DeclarationElements(*f);
  // Six elements and the end marker. It is an ASSERT because the loop below indexes into the list.
  ASSERT_EQ(d.size(), 7u);
  struct Want {
    uint16_t offset;
    uint8_t type, usage, index;
  };
  const Want want[6] = {{0, gfx::DECLTYPE_FLOAT3, gfx::DECLUSAGE_POSITION, 0},
                        {12, gfx::DECLTYPE_D3DCOLOR, gfx::DECLUSAGE_COLOR, 0},
                        {16, gfx::DECLTYPE_FLOAT2, gfx::DECLUSAGE_TEXCOORD, 0},
                        {24, gfx::DECLTYPE_FLOAT2, gfx::DECLUSAGE_TEXCOORD, 1},
                        {32, gfx::DECLTYPE_FLOAT1, gfx::DECLUSAGE_BLENDWEIGHT, 0},
                        {36, gfx::DECLTYPE_FLOAT1, gfx::DECLUSAGE_BLENDWEIGHT, 0}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(d[i].offset, want[i].offset) << i;
    EXPECT_EQ(d[i].type, want[i].type) << i;
    EXPECT_EQ(d[i].usage, want[i].usage) << i;
    EXPECT_EQ(d[i].usageIndex, want[i].index) << i;
  }
  EXPECT_TRUE(gfx::IsDeclEnd(d[6]));
  EXPECT_NE(f->declaration, nullptr);

  // An empty format: an id, stride 0, only the end marker.
  CallBuiltin("vertex_format_begin");
  const VertexFormat* empty = VertexFormat_Get(int64_t(CallBuiltin("vertex_format_end").real()));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->stride, 0u);
  EXPECT_EQ(VertexFormat_DeclarationElements(*empty).size(), 1u);
  EXPECT_EQ(VertexFormat_Get(5), nullptr);
  // Two formats exist by now, at offsets 0 and 1 from the first id, so offset 2 is the first one
  // past the end.
  EXPECT_EQ(VertexFormat_Get(16777216 + 2), nullptr);
  EXPECT_EQ(VertexFormat_Get(-1), nullptr);
}

TEST_F(VertexBuiltins, FormatRefusesThe33rdElementAndBadCustomKinds) {
  CallBuiltin("vertex_format_begin");
  // The refused second begin leaves the first format open, and the normals below go into it.
  EXPECT_EQ(CallBuiltin("vertex_format_begin").real(), -1);
  EXPECT_THAT(TakeError(), HasSubstr("still creating another one."));
  for (int i = 0; i < 32; ++i) CallBuiltin("vertex_format_add_normal");
  EXPECT_EQ(TakeError(), "");
  CallBuiltin("vertex_format_add_normal");
  EXPECT_THAT(TakeError(), HasSubstr("vertex_format_add_normal(): Too many elements"));
  // The refused 33rd element does not spoil the format: it still ends normally, with the 32 that
  // fitted.
  const VertexFormat* f = VertexFormat_Get(int64_t(CallBuiltin("vertex_format_end").real()));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->elements.size(), 32u);
  // All 32 elements are normals, yet every bit is set, so the bits stand for elements and not for
  // kinds. A 33rd would have no bit left.
  EXPECT_EQ(f->usageMask, 0xFFFFFFFFu);

  CallBuiltin("vertex_format_add_colour");
  EXPECT_THAT(TakeError(), HasSubstr("vertex_format_add_colour(): haven't started a new format."));
  CallBuiltin("vertex_format_begin");
  // Type 7 is refused first; the next call has a valid type, 1, so its error comes from usage 15.
  // Neither call closes the open format.
  CallBuiltin("vertex_format_add_custom", {7.0, 1.0});
  EXPECT_THAT(TakeError(), HasSubstr("illegal types"));
  CallBuiltin("vertex_format_add_custom", {1.0, 15.0});
  EXPECT_THAT(TakeError(), HasSubstr("illegal usage"));
  // Strings are reported but the call goes on with their number fields (0: an illegal type).
  qvtest::CaptureConsole errors(&Core_ErrorLog());
  CallBuiltin("vertex_format_add_custom", {"a", "b"});
  // Two reports come from one call: the complaint about the strings goes to the error log, and the
  // illegal type becomes the last error.
  EXPECT_THAT(errors.text, HasSubstr("incorrect formats."));
  EXPECT_THAT(TakeError(), HasSubstr("illegal types"));
}

TEST_F(VertexBuiltins, ElementsInAnyOrderAndTheirErrors) {
  CallBuiltin("vertex_format_begin");
  CallBuiltin("vertex_format_add_position_3d");
  CallBuiltin("vertex_format_add_colour");
  double fmt = CallBuiltin("vertex_format_end").real();
  double b = CallBuiltin("vertex_create_buffer").real();
  // A buffer without vertex_begin has no format yet, so the write has no layout to follow.
  CallBuiltin("vertex_position_3d", {b, 1.0, 2.0, 3.0});
  EXPECT_THAT(TakeError(), HasSubstr("VERTEX BUILDER: Must use vertex_begin() before writing to buffer"));
  CallBuiltin("vertex_begin", {b, fmt});
  // The colour comes first although the format puts the position first. In checked mode it is
  // placed by its kind, at offset 12, and the position fills offset 0 later.
  CallBuiltin("vertex_colour", {b, 255.0, 1.0});
  CallBuiltin("vertex_colour", {b, 255.0, 1.0});
  EXPECT_THAT(TakeError(), HasSubstr("element already written, must write the whole vertex first"));
  CallBuiltin("vertex_texcoord", {b, 0.0, 0.0});
  EXPECT_THAT(TakeError(), HasSubstr("Vertex format does not contain selected type."));
  // The colour is written but the position is not, so the end is refused. The builder stays open,
  // and the script can still complete the vertex and end again.
  CallBuiltin("vertex_end", {b});
  EXPECT_THAT(TakeError(), HasSubstr("vertex_end: Must finish writing vertex before end."));
  EXPECT_NE(VertexBuffer_Get(int64_t(b))->building, nullptr);
  CallBuiltin("vertex_position_3d", {b, 1.0, 2.0, 3.0});
  EXPECT_EQ(TakeError(), "");
  const VertexBuffer* vb = VertexBuffer_Get(int64_t(b));
  EXPECT_EQ(vb->vertexCount, 1u);
  // The count rises once the last missing element arrives: 12 bytes of position and 4 of colour
  // make one vertex of 16.
  EXPECT_EQ(vb->writeOffset, 16u);
  float xyz[3];
  uint32_t colour;
  std::memcpy(xyz, vb->data.data(), 12);
  std::memcpy(&colour, vb->data.data() + 12, 4);
  EXPECT_EQ(xyz[2], 3.0f);
  EXPECT_EQ(colour, 0xFFFF0000u);  // red in BGR becomes 0xAARRGGBB
  CallBuiltin("vertex_end", {b});
  // Primitive type 6 is refused, while 1 and 4 are accepted in the tests below.
  CallBuiltin("vertex_submit", {b, 6.0, -1.0});
  EXPECT_THAT(TakeError(), HasSubstr("vertex_submit: Primitive type error."));
  CallBuiltin("vertex_submit", {b, 1.0});
  EXPECT_THAT(TakeError(), HasSubstr("vertex_submit: Illegal argument count"));
  CallBuiltin("vertex_submit", {99.0, 1.0, -1.0});
  EXPECT_THAT(TakeError(), HasSubstr("vertex_submit: Illegal vertex buffer specified."));
}

TEST_F(VertexBuiltins, BlockGrowsByHalfPlusStrideWhenAVertexStarts) {
  double fmt = Format24();
  double b = CallBuiltin("vertex_create_buffer_ext", {10.0}).real();
  // A request for 10 bytes is raised to 256.
  EXPECT_EQ(VertexBuffer_Get(int64_t(b))->Capacity(), 256u);
  CallBuiltin("vertex_begin", {b, fmt});
  // Ten vertices take 240 bytes and still fit in 256, so the block must not have grown yet.
  for (int i = 0; i < 10; ++i) Vertex24(b, 0, 0, 0);
  EXPECT_EQ(VertexBuffer_Get(int64_t(b))->Capacity(), 256u);
  // The eleventh vertex would end at byte 264. Its first element triggers the growth, to 256 + 128
  // + 24 = 408, before the vertex is complete.
  CallBuiltin("vertex_position_3d", {b, 0.0, 0.0, 0.0});
  EXPECT_EQ(VertexBuffer_Get(int64_t(b))->Capacity(), 408u);
}

TEST_F(VertexBuiltins, SubmitDrawsTheBytesUnderTheFormatsDeclaration) {
  double fmt = Format24();
  double b = CallBuiltin("vertex_create_buffer").real();
  CallBuiltin("vertex_begin", {b, fmt});
  Vertex24(b, 1, 2, 0x0000FF);
  Vertex24(b, 3, 4, 0x00FF00);
  Vertex24(b, 5, 6, 0xFF0000);
  CallBuiltin("vertex_end", {b});
  dev().ClearRecords();
  // Type 4 is a triangle list, so three vertices make one primitive.
  CallBuiltin("vertex_submit", {b, 4.0, -1.0});
  // Sends out what is still batched; the draw is expected in the records after this.
  GR_D3D_Flush();
  ASSERT_EQ(dev().draws.size(), 1u);
  const auto& d = dev().draws[0];
  EXPECT_EQ(d.kind, uint32_t(gfx::PT_TRIANGLELIST));
  EXPECT_EQ(d.primitiveCount, 1u);
  EXPECT_EQ(d.stride, 24u);
  // The layout comes from the declaration, so no fixed vertex format code may be set.
  EXPECT_EQ(d.fvf, 0u);
  ASSERT_EQ(d.declaration.size(), 3u);
  EXPECT_EQ(d.declaration[2].usage, gfx::DECLUSAGE_TEXCOORD);
  ASSERT_EQ(d.vertices.size(), 72u);
  EXPECT_EQ(0, std::memcmp(d.vertices.data(), VertexBuffer_Get(int64_t(b))->data.data(), 72));

  // Frozen: the block is released and the same bytes are drawn from the device buffer.
  CallBuiltin("vertex_freeze", {b});
  EXPECT_TRUE(VertexBuffer_Get(int64_t(b))->frozen);
  EXPECT_TRUE(VertexBuffer_Get(int64_t(b))->data.empty());
  // A copy is needed, because d refers into the list of draws that the next line clears.
  std::vector<uint8_t> before = d.vertices;
  dev().ClearRecords();
  CallBuiltin("vertex_submit", {b, 4.0, -1.0});
  // No flush comes before this check: a frozen buffer is drawn at once and not batched.
  ASSERT_EQ(dev().draws.size(), 1u);
  EXPECT_EQ(dev().draws[0].vertices, before);
  EXPECT_EQ(dev().draws[0].declaration.size(), 3u);

  // Freezing is final: the buffer can be neither written again nor frozen twice.
  CallBuiltin("vertex_begin", {b, fmt});
  EXPECT_THAT(TakeError(), HasSubstr("vertex_begin: Illegal vertex buffer specified."));
  CallBuiltin("vertex_freeze", {b});
  EXPECT_THAT(TakeError(), HasSubstr("vertex_freeze: Illegal vertex buffer specified."));
}

TEST_F(VertexBuiltins, FreezeRefusalsLeaveTheBufferIntact) {
  double fmt = Format24();
  double b = CallBuiltin("vertex_create_buffer").real();
  // A buffer that was never begun gets the same message as one still being built.
  CallBuiltin("vertex_freeze", {b});
  EXPECT_THAT(TakeError(), HasSubstr("vertex_freeze: must end the vertex builder first"));
  CallBuiltin("vertex_begin", {b, fmt});
  Vertex24(b, 1, 2, 0xFF);
  Vertex24(b, 3, 4, 0xFF);
  Vertex24(b, 5, 6, 0xFF);
  CallBuiltin("vertex_freeze", {b});
  EXPECT_THAT(TakeError(), HasSubstr("vertex_freeze: must end the vertex builder first"));
  CallBuiltin("vertex_end", {b});

  // The device cannot make the buffer: reported, and the buffer stays unfrozen and drawable.
  dev().failVertexBufferCreation = true;
  CallBuiltin("vertex_freeze", {b});
  EXPECT_THAT(TakeError(), HasSubstr("vertex_freeze"));
  const VertexBuffer* vb = VertexBuffer_Get(int64_t(b));
  EXPECT_FALSE(vb->frozen);
  EXPECT_EQ(vb->vertexCount, 3u);
  // The block keeps the full 32768 bytes that a buffer made without a size has here. A successful
  // freeze would have released it.
  EXPECT_EQ(vb->Capacity(), 32768u);
  dev().failVertexBufferCreation = false;
  dev().ClearRecords();
  CallBuiltin("vertex_submit", {b, 4.0, -1.0});
  GR_D3D_Flush();
  ASSERT_EQ(dev().draws.size(), 1u);
  EXPECT_EQ(dev().draws[0].primitiveCount, 1u);
}

TEST_F(VertexBuiltins, SlotsAreReusedLowestFirst) {
  EXPECT_EQ(CallBuiltin("vertex_create_buffer").real(), 0);
  EXPECT_EQ(CallBuiltin("vertex_create_buffer").real(), 1);
  // Returns -1 even though the delete works, as the reuse of slot 0 below shows. The result
  // therefore says nothing about failure.
  EXPECT_EQ(CallBuiltin("vertex_delete_buffer", {0.0}).real(), -1);
  EXPECT_EQ(CallBuiltin("vertex_create_buffer").real(), 0);
  CallBuiltin("vertex_delete_buffer", {7.0});
  EXPECT_THAT(TakeError(), HasSubstr("vertex_delete_buffer: Invalid vertex buffer specified"));
  // The table already has 32 slots with two buffers in use, so id 7 above was inside the table but
  // empty.
  EXPECT_EQ(VertexBuffer_State().slots.size(), 32u);
}

TEST_F(VertexBuiltins, FastFormsWriteInCallOrderAndStayInsideTheBlock) {
  double fmt = Format24();
  double b = CallBuiltin("vertex_create_buffer_ext", {256.0}).real();
  CallBuiltin("vertex_begin", {b, fmt});
  // Switched after vertex_begin; from here on the writes take the fast path.
  VertexBuilder_SetChecked(false);
  // 40 vertices of 24 bytes need 960, far more than the 256 asked for, so the fast path has to
  // grow the block as well.
  for (int i = 0; i < 40; ++i) Vertex24(b, float(i), 0, 0xFF);
  // Ids that name nothing and missing arguments are ignored.
  CallBuiltin("vertex_position_3d", {99.0, 0.0, 0.0, 0.0});
  // Had this call written anything, the count and offset checked below would be off.
  CallBuiltin("vertex_position_3d", {b});
  CallBuiltin("vertex_end", {b});
  const VertexBuffer* vb = VertexBuffer_Get(int64_t(b));
  EXPECT_EQ(vb->vertexCount, 40u);
  EXPECT_EQ(vb->writeOffset, 960u);
  EXPECT_GE(vb->Capacity(), 960u);
  float x;
  // The last vertex starts at 39 * 24 = 936, and its x is the loop counter, 39. A skipped or
  // doubled write would shift it.
  std::memcpy(&x, vb->data.data() + 39 * 24, 4);
  EXPECT_EQ(x, 39.0f);
  dev().ClearRecords();
  // Type 1 draws points, so there is one primitive per vertex.
  CallBuiltin("vertex_submit", {b, 1.0, -1.0});
  GR_D3D_Flush();
  ASSERT_EQ(dev().draws.size(), 1u);
  EXPECT_EQ(dev().draws[0].primitiveCount, 40u);
  EXPECT_EQ(TakeError(), "");
}

}  // namespace
