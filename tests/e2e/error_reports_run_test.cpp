// The errors an author meets in code that does not compile, through the real runner: the
// argument-count error names the function and what it takes, and the error's dialog fits a
// small game window, its OK button on the screen to be clicked.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/own_display.h"
#include "support/run_program.h"
#include "support/window_capture.h"

namespace {

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

// A game of one 320 x 240 room whose one instance runs `code` when created.
void WriteGame(const std::string& path, const std::string& code) {
  qvpack::GameData g = qvtest::ControllerGame("Errors");
  g.header.windowWidth = g.rooms[0].width = 320;
  g.header.windowHeight = g.rooms[0].height = 240;
  qvtest::On(&g.objects[0], 0, 0, code);
  qvtest::WriteGameFile(g, path);
}

TEST(ErrorReportsRun, TheArgumentCountErrorNamesTheFunctionAndWhatItTakes) {
  struct Case {
    const char* code;
    const char* detail;
  } cases[] = {
      {"draw_text(10, 20);", "draw_text takes 3 arguments, not 2."},
      {"x = abs(1, 2);", "abs takes 1 argument, not 2."},
      {"x = get_timer(5);", "get_timer takes no arguments, not 1."},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"", "-oldexec"}) {
      WriteGame("arguments.win", c.code);
      std::vector<std::string> args{kRunner, "-game", "arguments.win", "-noerrors"};
      if (*mode) args.push_back(mode);
      const qvtest::RunResult r = qvtest::RunProgram(args);
      EXPECT_EQ(r.exitCode, 255) << c.code << mode << r.output;  // a fatal error: the game's -1
      EXPECT_NE(r.output.find(std::string("Wrong number of arguments to function or script. ") + c.detail),
                std::string::npos)
          << c.code << mode << r.output;
    }
  }
}

// The box of a push button's colour (normal or under the pointer) no wider than a button; false
// when there is none.
bool FindButton(const qvtest::Capture& c, int* cx, int* cy) {
  auto blue = [&](int x, int y) {
    const uint32_t p = c.At(x, y);
    const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
    return b >= 100 && b > r + 50 && b > g + 30;
  };
  std::vector<uint8_t> seen(c.pixels.size(), 0);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      if (seen[size_t(y) * c.width + x] || !blue(x, y)) continue;
      // One region of that colour: its bounding box.
      int left = x, right = x, top = y, bottom = y;
      std::vector<std::pair<int, int>> todo{{x, y}};
      seen[size_t(y) * c.width + x] = 1;
      while (!todo.empty()) {
        auto [px, py] = todo.back();
        todo.pop_back();
        left = std::min(left, px), right = std::max(right, px), top = std::min(top, py), bottom = std::max(bottom, py);
        const int around[4][2] = {{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}};
        for (const auto& n : around) {
          if (n[0] < 0 || n[1] < 0 || n[0] >= c.width || n[1] >= c.height) continue;
          uint8_t& s = seen[size_t(n[1]) * c.width + n[0]];
          if (s || !blue(n[0], n[1])) continue;
          s = 1;
          todo.push_back({n[0], n[1]});
        }
      }
      // The title bar is as wide as the dialog; a button is small and whole.
      const int w = right - left + 1, h = bottom - top + 1;
      if (w >= 12 && w <= 80 && h >= 12 && h <= 40) {
        *cx = (left + right) / 2;
        *cy = (top + bottom) / 2;
        return true;
      }
    }
  return false;
}

// A syntax error's report is long: in a 320 x 240 window its dialog wraps and scrolls the text
// and keeps the OK button on the screen. A person clicks OK on it, and on the message that the
// game could not be prepared; the run ends as a fatal error does.
TEST(ErrorReportsRun, ASyntaxErrorsDialogFitsASmallWindow) {
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v xwd >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xdotool or xwd is not installed";
  qvtest::StartOwnDisplay("1024x768x24");
  WriteGame("syntax.win", "x = 1;\ny = ;\nz = 2;");
  // No test seam: the dialogs are drawn in the game window for a person to answer.
  setenv("QV_VIRTUAL_CLOCK", "0", 1);
  setenv("QV_STOP_AFTER_FRAMES", "-1", 1);
  std::atomic<bool> ended{false};
  int clicked = 0;
  std::thread person([&] {
    const std::string id = qvtest::Shell("timeout 120 xdotool search --sync --onlyvisible --name . | head -n 1");
    for (int i = 0; i < 240 && !ended && !id.empty(); ++i) {
      qvtest::Shell("sleep 0.5; xwd -silent -id " + id + " > syntax_dialog.xwd 2>/dev/null");
      const qvtest::Capture shot = qvtest::ReadXwd("syntax_dialog.xwd");
      int x = 0, y = 0;
      if (shot.width != 320 || !FindButton(shot, &x, &y)) continue;
      if (clicked == 0) qvtest::Shell("cp syntax_dialog.xwd syntax_dialog_first.xwd");
      qvtest::Shell("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) +
                    " sleep 0.3 mousedown 1 sleep 0.2 mouseup 1");
      ++clicked;
    }
    // Whatever happened, the run is not left waiting for a person.
    if (!ended && !id.empty()) qvtest::Shell("kill -INT $(xdotool getwindowpid " + id + ")");
  });
  const qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "syntax.win"});
  ended = true;
  person.join();
  unsetenv("QV_VIRTUAL_CLOCK");
  unsetenv("QV_STOP_AFTER_FRAMES");
  EXPECT_GE(clicked, 1) << "no OK button on the screen";
  EXPECT_EQ(r.exitCode, 255) << r.output;
  EXPECT_NE(r.output.find("Unexpected symbol in expression."), std::string::npos) << r.output;
}

}  // namespace
