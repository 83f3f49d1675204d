// Dialogs drawn in the game window: each kind shows a window over the frame while the frame
// around it keeps changing, keys given to the dialog answer it and never reach the game, and a
// modal dialog answers from keys already waiting.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>

#include "gfx/graphics_device.h"
#include "gfx/graphics_startup.h"
#include "platform/dialog_backend.h"
#include "platform/window.h"

using namespace gfx;

namespace {

uint32_t BackPixel(int x, int y) {
  ISurface* back = nullptr;
  g_Graphics.device->GetBackBuffer(&back);
  uint32_t p = 0;
  EXPECT_EQ(g_Graphics.device->ReadSurface(back, Rect{x, y, x + 1, y + 1}, &p, 4), kOk);
  back->Release();
  return p & 0xFFFFFF;
}

// A key goes down; it goes up again on the next call with `down` false. The dialog reads keys
// once per frame, so the two belong in different frames.
void PushKey(SDL_Keycode key, SDL_Scancode code, bool down = true) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = code;
  e.key.windowID = SDL_GetWindowID(platform::Window_Handle());
  SDL_PushEvent(&e);
}

// One game frame cleared to `colour`, the dialog drawn over it; returns (corner, centre).
std::pair<uint32_t, uint32_t> Frame(uint32_t colour) {
  EXPECT_TRUE(GR_D3D_StartFrame());
  Graphics::Clear(colour, 1.0f, 0, 7);
  GR_D3D_EndScene();
  Dialog_DrawOverlay();
  std::pair<uint32_t, uint32_t> seen{BackPixel(2, 2), BackPixel(320, 240)};
  GR_D3D_Present();
  return seen;
}

class DialogWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(GR_Startup_OpenWindow(640, 480, 0, "Quorvex")); }
  static void TearDownTestSuite() { GR_Startup_Close(); }
  void SetUp() override { Dialog_SetBackend(Dialog_MakeWindowBackend()); }
  void TearDown() override { Dialog_SetBackend(nullptr); }
};

TEST_F(DialogWindow, EachKindIsDrawnOverAFrameThatKeepsChanging) {
  const DialogKind kinds[] = {DialogKind::Message, DialogKind::Question, DialogKind::Input, DialogKind::Login,
                              DialogKind::OpenFile};
  for (DialogKind kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    DialogSpec spec;
    spec.kind = kind;
    spec.caption = "Caption";
    spec.text = "A question with some words";
    Dialog_Backend().Open(spec);
    auto [corner1, centre1] = Frame(0x102030);
    auto [corner2, centre2] = Frame(0x304050);
    EXPECT_EQ(corner1, 0x302010u);
    EXPECT_EQ(corner2, 0x504030u);
    EXPECT_NE(centre2, 0x504030u) << "the dialog covers the centre";
    // A message closes only with OK (Enter); the others cancel with Escape.
    const bool message = kind == DialogKind::Message;
    const SDL_Keycode key = message ? SDLK_RETURN : SDLK_ESCAPE;
    const SDL_Scancode code = message ? SDL_SCANCODE_RETURN : SDL_SCANCODE_ESCAPE;
    PushKey(key, code);
    for (int i = 0; i < 4 && Dialog_Backend().IsOpen(); ++i) {
      EXPECT_FALSE(platform::Window_PollCloseRequest());
      Frame(0x304050);
    }
    PushKey(key, code, false);
    platform::Window_PollCloseRequest();
    DialogAnswer a;
    ASSERT_TRUE(Dialog_Backend().Poll(&a));
    EXPECT_EQ(a.confirmed, message);
  }
}

TEST_F(DialogWindow, TypedTextAnswersTheInputDialog) {
  DialogSpec spec;
  spec.kind = DialogKind::Input;
  spec.initial = "ab";
  Dialog_Backend().Open(spec);
  Frame(0);
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  t.text.windowID = SDL_GetWindowID(platform::Window_Handle());
  SDL_strlcpy(t.text.text, "cd", sizeof t.text.text);
  SDL_PushEvent(&t);
  platform::Window_PollCloseRequest();
  Frame(0);
  PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
  DialogAnswer a;
  for (int i = 0; i < 4 && !Dialog_Backend().Poll(&a); ++i) {
    platform::Window_PollCloseRequest();
    Frame(0);
  }
  PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN, false);
  platform::Window_PollCloseRequest();
  EXPECT_TRUE(a.confirmed);
  EXPECT_EQ(a.text, "cd") << "the initial text is selected when the dialog opens; typing replaces it";
}

TEST_F(DialogWindow, ModalQuestionAnswersFromWaitingKeys) {
  Frame(0x336699);  // the picture the dialog opens over
  PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN);  // goes up after the dialog has closed
  DialogSpec spec;
  spec.kind = DialogKind::Question;
  spec.text = "Yes?";
  EXPECT_TRUE(Dialog_Backend().RunModal(spec).confirmed);
}

}  // namespace
