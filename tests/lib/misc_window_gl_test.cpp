// The clipboard and window built-ins against a real display.
#include <SDL.h>
#include <gtest/gtest.h>

#include "lib/misc_builtins.h"
#include "platform/display.h"
#include "platform/window.h"
#include "support/builtin_call.h"

namespace {

using qvtest::CallBuiltin;

TEST(Clipboard, TextRoundTripsAndTheEmptyTextStaysEmpty) {
  // The SDL clipboard belongs to the video subsystem, which has to be up before the first text is
  // set.
  ASSERT_TRUE(platform::Display_EnsureVideo());
  if (qvtest::BuiltinId("clipboard_set_text") < 0) InitMiscFunctions();
  // The last two bytes are one accented letter in UTF-8; the text must come back with the same
  // bytes.
  CallBuiltin("clipboard_set_text", {"Traitor House \xC3\xA9"});
  EXPECT_EQ(CallBuiltin("clipboard_has_text").real(), 1);
  qvtest::Val text = CallBuiltin("clipboard_get_text");
  EXPECT_TRUE(text.isString());
  EXPECT_EQ(text.text(), "Traitor House \xC3\xA9");

  CallBuiltin("clipboard_set_text", {""});
  EXPECT_EQ(CallBuiltin("clipboard_get_text").text(), "");
  CallBuiltin("clipboard_set_text", {7});  // a real has no text: empty
  EXPECT_EQ(CallBuiltin("clipboard_get_text").text(), "");
}

}  // namespace

namespace {

TEST(WindowBuiltins, TitleAndHandleReachTheGameWindow) {
  // The clipboard test may have registered the family already in this process.
  if (qvtest::BuiltinId("window_handle") < 0) InitMiscFunctions();
  ASSERT_TRUE(platform::Window_Create(64, 48, platform::WINDOW_FIXED, "start")) << SDL_GetError();
  CallBuiltin("set_application_title", {"Traitor House"});
  EXPECT_STREQ(SDL_GetWindowTitle(platform::Window_Handle()), "Traitor House");
  CallBuiltin("set_application_title", {5});  // a real changes nothing
  EXPECT_STREQ(SDL_GetWindowTitle(platform::Window_Handle()), "Traitor House");
  // The handle a script sees is SDL's window id and not a pointer.
  EXPECT_EQ(CallBuiltin("window_handle").real(), SDL_GetWindowID(platform::Window_Handle()));
  // SDL gives id 0 for no window, so without this line the comparison above could pass as 0
  // against 0.
  EXPECT_NE(CallBuiltin("window_handle").real(), 0);
  // Leaves no window to later tests and lets the last check see the answer without one.
  platform::Window_Destroy();
  EXPECT_EQ(CallBuiltin("window_handle").real(), 0);
}

}  // namespace
