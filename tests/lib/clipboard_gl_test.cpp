/*
 * Checks that text put on the clipboard through the script built-ins comes back unchanged,
 * including a two-byte UTF-8 letter, and that an empty text or a real reads back as empty.
 */
#include <gtest/gtest.h>

#include "lib/misc_builtins.h"
#include "platform/display.h"
#include "support/builtin_call.h"

namespace {

using qvtest::CallBuiltin;

TEST(Clipboard, TextRoundTripsAndTheEmptyTextStaysEmpty) {
  ASSERT_TRUE(platform::Display_EnsureVideo());
  // Registers the family only if no earlier test has.
  if (qvtest::BuiltinId("clipboard_set_text") < 0) InitMiscFunctions();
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
