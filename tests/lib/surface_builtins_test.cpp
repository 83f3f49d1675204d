/*
 * Runs the surface, texture and image-saving built-ins as a script would, on a graphics device
 * that records what it is asked to do. Results are checked from four sides: the returned value,
 * the last error text, the device's state and log, and PNG files read back from disk. Surfaces,
 * textures and errors live in global state, so the fixture clears them around every test and the
 * ids start afresh. Texture lookups for sprites and backgrounds go through a table of callbacks,
 * which one test fills with fakes and unsets again at its end.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/error_report.h"
#include "gfx/image_decode.h"
#include "gfx/recording_fixture.h"
#include "gfx/surfaces.h"
#include "gfx/texture_table.h"
#include "lib/graphics_builtins.h"
#include "lib/texture_sources.h"
#include "support/builtin_call.h"

using qvtest::CallBuiltin;
using qvtest::Val;

namespace {

// Reads a whole PNG back from disk and owns the decoded pixels until it goes out of scope. A file
// that is missing or empty leaves pixels null and both sizes at -1, so a test can also use it to
// show that nothing was saved.
struct Image {
  uint32_t* pixels = nullptr;
  int w = -1, h = -1;
  explicit Image(const char* name) {
    std::ifstream f(name, std::ios::binary);
    std::vector<uint8_t> b{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (!b.empty()) pixels = PNG_Decode(b.data(), uint32_t(b.size()), &w, &h, false);
  }
  ~Image() { PNG_FreeDecoded(pixels); }
};

class SurfaceBuiltins : public RecordingGraphics {
 protected:
  static void SetUpTestSuite() {
    // The built-ins are registered once per process; the lookup keeps a second suite in the same
    // program from registering them again.
    if (qvtest::BuiltinId("surface_create") < 0) InitGraphicsFunctions();
  }
  void SetUp() override {
    RecordingGraphics::SetUp();
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    GR_D3D_StartFrame();
  }
  // Undoes SetUp in reverse: the surfaces and textures are freed first, their tables are then
  // replaced with new ones, and the base fixture goes last.
  void TearDown() override {
    GR_Surface_FreeAll();
    Surface_State() = SurfaceState();
    GR_Texture_FreeAll();
    Texture_State() = TextureTableState();
    Error_ResetState();
    RecordingGraphics::TearDown();
  }
  static std::string Error() { return qvtest::LastErrorText(); }
};

// The sign check sees the raw number and rounding follows it. So 0.6 passes as positive and
// becomes 1, and 2.5 becomes 2 because halves go to the even neighbour. The width of -1 in the
// reported rows is not read.
TEST_F(SurfaceBuiltins, CreateChecksTheSizeAsGivenAndRoundsAfter) {
  struct Case {
    double w, h;
    bool reported;
    int width;
  } cases[] = {{0, 10, true, -1}, {10, -1, true, -1}, {0.6, 10, false, 1}, {2.5, 3, false, 2}};
  for (const Case& c : cases) {
    // Clears the message of the case before, which would otherwise count for this one.
    Error_ResetState();
    Val id = CallBuiltin("surface_create", {c.w, c.h});
    EXPECT_EQ(Error().find("Invalid surface dimensions") != std::string::npos, c.reported) << c.w;
    if (c.reported) EXPECT_EQ(id.real(), 0);
    else EXPECT_EQ(CallBuiltin("surface_get_width", {id}).real(), c.width);
  }
}

TEST_F(SurfaceBuiltins, FreedIdsReportOnDrawsAndAnswerQuietlyElsewhere) {
  Val s = CallBuiltin("surface_create", {8, 8});
  CallBuiltin("surface_free", {s});
  EXPECT_EQ(CallBuiltin("surface_exists", {s}).real(), 0);
  EXPECT_EQ(CallBuiltin("surface_get_width", {s}).real(), -1);
  EXPECT_EQ(CallBuiltin("surface_set_target", {s}).real(), 0);
  // The failed set above left no target in place, so there is nothing to reset and the answer is
  // 0.
  EXPECT_EQ(CallBuiltin("surface_reset_target").real(), 0);
  EXPECT_TRUE(Error().empty());
  CallBuiltin("draw_surface", {s, 0, 0});
  EXPECT_NE(Error().find("Trying to use non-existing surface."), std::string::npos);
  Val again = CallBuiltin("surface_create", {4, 4});
  // The id of a freed surface is handed out again, so a stale id can come to name a newer surface.
  EXPECT_EQ(again.real(), s.real());
  CallBuiltin("draw_texture_flush");
  // The flush drops surfaces too, not just textures.
  EXPECT_EQ(CallBuiltin("surface_exists", {again}).real(), 0);
  // An unknown texture reports a width of 1, so the width cannot tell whether a texture exists;
  // texture_exists can.
  EXPECT_EQ(CallBuiltin("texture_get_width", {12345}).real(), 1);
  EXPECT_EQ(CallBuiltin("texture_exists", {12345}).real(), 0);
}

TEST_F(SurfaceBuiltins, TargetsAndPixels) {
  Val a = CallBuiltin("surface_create", {4, 4}), b = CallBuiltin("surface_create", {4, 4});
  EXPECT_EQ(CallBuiltin("surface_set_target", {a}).real(), 1);
  Graphics::Clear(0x80112233, 1, 0, 1);
  EXPECT_EQ(CallBuiltin("surface_set_target", {b}).real(), 1);
  EXPECT_EQ(CallBuiltin("surface_reset_target").real(), 1);
  EXPECT_EQ(dev().renderTargets[0], g_Graphics.screenTexture->colourSurface);  // back to the screen, not a
  // The ext form returns all 32 bits and the plain form drops the top byte: 0x80112233 becomes
  // 0x112233. A position outside the 4 by 4 surface reads as 0.
  EXPECT_EQ(CallBuiltin("surface_getpixel_ext", {a, 1, 1}).real(), double(0x80112233u));
  EXPECT_EQ(CallBuiltin("surface_getpixel", {a, 1, 1}).real(), double(0x112233));
  EXPECT_EQ(CallBuiltin("surface_getpixel", {a, 9, 9}).real(), 0);
  CallBuiltin("surface_copy", {b, 2, 0, a});
  EXPECT_GE(dev().CountLog("StretchRect"), 1u);
}

TEST_F(SurfaceBuiltins, SavesClipAsDescribed) {
  Val s = CallBuiltin("surface_create", {4, 4});
  CallBuiltin("surface_set_target", {s});
  Graphics::Clear(0xFF0000FF, 1, 0, 1);  // opaque red
  CallBuiltin("surface_reset_target");
  Graphics::Clear(0xFF00FF00, 1, 0, 1);  // the screen: opaque green

  // The part keeps its requested 4 by 3 size though just 2 by 2 pixels of it lie on the surface.
  // Pixel 1 * 4 + 1 is surface point (3, 3), the last one covered; pixel 2 is (4, 2) and pixel 2 *
  // 4 is (2, 4), both outside.
  CallBuiltin("surface_save_part", {s, "part.png", 2, 2, 4, 3});
  Image part("part.png");
  ASSERT_NE(part.pixels, nullptr);
  ASSERT_EQ(part.w, 4);
  ASSERT_EQ(part.h, 3);
  EXPECT_EQ(part.pixels[0], 0xFFFF0000u);
  EXPECT_EQ(part.pixels[1 * 4 + 1], 0xFFFF0000u);
  EXPECT_EQ(part.pixels[2], 0u);          // off the surface: transparent black
  EXPECT_EQ(part.pixels[2 * 4 + 0], 0u);

  // The screen form shrinks the picture instead of padding it: from -10 with width 30 it ends at
  // 20, so 20 columns remain.
  CallBuiltin("screen_save_part", {"screen.png", -10, 0, 30, 20});
  Image screen("screen.png");
  ASSERT_NE(screen.pixels, nullptr);
  EXPECT_EQ(screen.w, 20);
  EXPECT_EQ(screen.h, 20);
  EXPECT_EQ(screen.pixels[0], 0xFF00FF00u);

  CallBuiltin("surface_save", {s, "whole.png"});
  Image whole("whole.png");
  EXPECT_EQ(whole.w, 4);

  CallBuiltin("screen_save", {""});
  EXPECT_NE(Error().find("Trying to save screen to empty image file name."), std::string::npos);
  CallBuiltin("surface_save", {s, ""});
  EXPECT_NE(Error().find("Trying to save surface to empty image file name."), std::string::npos);
  // 70000 times 70000 is 4,900,000,000 pixels, more than an unsigned 32-bit count can hold.
  CallBuiltin("surface_save_part", {s, "huge.png", 0, 0, 70000, 70000});
  EXPECT_EQ(Image("huge.png").pixels, nullptr);  // refused, nothing written
}

// Collects up to four array elements. An element that cannot be read is skipped, so a wrong result
// gives a shorter list and the comparison fails. The value starts zeroed, which keeps the free
// defined in that case too.
std::vector<double> Row(const Val& v) {
  std::vector<double> out;
  for (int i = 0; i < 4; ++i) {
    ScriptValue e{};
    if (ScriptValue_GetElement(&e, const_cast<ScriptValue*>(v.ptr()), i)) out.push_back(e.real);
    ScriptValue_Free(&e);
  }
  return out;
}

TEST_F(SurfaceBuiltins, TextureHandlesAndUvsOfResources) {
  // Static, so that the lambda below can write to it without a capture.
  static int32_t lastSubimage;
  TextureSourceOps ops;
  ops.spriteTexture = [](int32_t sprite, int32_t subimage, int32_t* handle) {
    lastSubimage = subimage;
    *handle = 20000;
    return sprite == 3;
  };
  ops.backgroundTexture = [](int32_t back, int32_t* handle) {
    *handle = -1;
    return back == 0;
  };
  // Places handle 20000 at (256, 0), 64 by 32, on a 1024 by 1024 page. The expected coordinates
  // follow: 256/1024 = 0.25, 320/1024 = 0.3125 and 32/1024 = 0.03125. Background 0 has handle -1
  // and no entry here, so it gets the full range 0 to 1.
  ops.pageEntry = [](int32_t handle, int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t* pw, int32_t* ph) {
    if (handle != 20000) return false;
    *x = 256, *y = 0, *w = 64, *h = 32, *pw = 1024, *ph = 1024;
    return true;
  };
  TextureSources_Set(&ops);
  EXPECT_EQ(CallBuiltin("sprite_get_texture", {3, 2.5}).real(), 20000);
  EXPECT_EQ(lastSubimage, 2);  // halves to even
  EXPECT_EQ(Row(CallBuiltin("sprite_get_uvs", {3, 0})), (std::vector<double>{0.25, 0, 0.3125, 0.03125}));
  EXPECT_EQ(Row(CallBuiltin("background_get_uvs", {0, 0})), (std::vector<double>{0, 0, 1, 1}));
  EXPECT_TRUE(Error().empty());
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {{"sprite_get_uvs", "Trying to get texture from non-existing sprite."},
               {"background_get_texture", "Trying to get texture from non-existing background."},
               {"font_get_uvs", "trying to get texture from non-existing font"}};
  for (const Case& c : cases) {
    Error_ResetState();
    // Index 9 is neither the one sprite (3) nor the one background (0) the fakes know, and no font
    // callback was set.
    Val v = CallBuiltin(c.name, {9, 0});
    EXPECT_EQ(Error().find(c.message) != std::string::npos, true) << c.name;
    EXPECT_FALSE(v.v.kind == VALUE_ARRAY);
  }
  TextureSources_Set(nullptr);
}

}  // namespace
