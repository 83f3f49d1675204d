#include "platform/tool_window.h"

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>

#include <cfloat>
#include <cstdint>

#include "platform/imgui_fonts.h"
#include "platform/window.h"

namespace platform {

namespace {

constexpr int kButtons = 3;  // left, right, middle as ImGui numbers them

struct ToolWindowState {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* font = nullptr;
  ImGuiContext* context = nullptr;
  uint32_t windowId = 0;
  bool closeRequested = false;
  ImVec2 pointer{-FLT_MAX, -FLT_MAX};
  bool buttonDown[3] = {};
  bool buttonWentDown[3] = {};
  bool buttonWentUp = false;  // since the last frame
  // Saved by BeginFrame, restored by EndFrame.
  ImGuiContext* previousContext = nullptr;
  SDL_Window* glWindow = nullptr;
  SDL_GLContext glContext = nullptr;
};

ToolWindowState& State() {
  static ToolWindowState state;
  return state;
}

// The window the event belongs to (0: none, as for SDL_QUIT).
uint32_t EventWindow(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_TEXTEDITING: return e.edit.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    default: return 0;
  }
}

// The right of the game window when the tool fits there, else its left, else the screen's
// right edge.
void PlaceBesideGame(int width, int height, int* x, int* y) {
  SDL_Rect screen{0, 0, 1920, 1080};
  SDL_GetDisplayUsableBounds(0, &screen);
  *x = screen.x + screen.w - width;
  *y = screen.y;
  if (!Window_Exists()) return;
  int gx = 0, gy = 0, gw = 0, gh = 0;
  Window_GetPosition(&gx, &gy);
  Window_GetOuterSize(&gw, &gh);
  *y = gy < screen.y ? screen.y : gy;
  if (*y + height > screen.y + screen.h) *y = screen.y + screen.h - height;
  if (gx + gw + 8 + width <= screen.x + screen.w) {
    *x = gx + gw + 8;
  } else if (gx - 8 - width >= screen.x) {
    *x = gx - 8 - width;
  }
}

bool MakeFontTexture(ToolWindowState& s) {
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  // ImGui's RGBA bytes are SDL's ABGR8888 on a little-endian machine.
  s.font = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
  if (s.font == nullptr) return false;
  SDL_UpdateTexture(s.font, nullptr, pixels, w * 4);
  SDL_SetTextureBlendMode(s.font, SDL_BLENDMODE_BLEND);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(s.font));
  return true;
}

// ImGui's number of an SDL button; -1 for the others.
int ButtonIndex(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
  }
}

void TrackPointer(ToolWindowState& s, const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      s.pointer = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      s.pointer = ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
      const int b = ButtonIndex(e.button.button);
      if (b < 0) break;
      s.buttonDown[b] = e.type == SDL_MOUSEBUTTONDOWN;
      if (s.buttonDown[b]) s.buttonWentDown[b] = true;
      s.buttonWentUp = s.buttonWentUp || !s.buttonDown[b];
      break;
    }
    case SDL_WINDOWEVENT:
      // Releasing a button ends the pointer's capture, which reports a leave of the window the
      // pointer is still over: the released button must still find what it was pressed on.
      if (e.window.event == SDL_WINDOWEVENT_LEAVE && !s.buttonWentUp) s.pointer = ImVec2(-FLT_MAX, -FLT_MAX);
      break;
    default:
      break;
  }
}

void Render(ToolWindowState& s) {
  SDL_SetRenderDrawColor(s.renderer, 32, 32, 36, 255);
  SDL_RenderClear(s.renderer);
  const ImDrawData* data = ImGui::GetDrawData();
  const ImVec2 origin = data->DisplayPos;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    const ImDrawVert* vertices = list->VtxBuffer.Data;
    const ImDrawIdx* indices = list->IdxBuffer.Data;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback != nullptr) {
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
        continue;
      }
      const SDL_Rect clip{static_cast<int>(cmd.ClipRect.x - origin.x), static_cast<int>(cmd.ClipRect.y - origin.y),
                          static_cast<int>(cmd.ClipRect.z - cmd.ClipRect.x),
                          static_cast<int>(cmd.ClipRect.w - cmd.ClipRect.y)};
      if (clip.w <= 0 || clip.h <= 0) continue;
      SDL_RenderSetClipRect(s.renderer, &clip);
      const ImDrawVert* v = vertices + cmd.VtxOffset;
      SDL_RenderGeometryRaw(s.renderer, reinterpret_cast<SDL_Texture*>(cmd.GetTexID()), &v->pos.x,
                            sizeof(ImDrawVert), reinterpret_cast<const SDL_Color*>(&v->col), sizeof(ImDrawVert),
                            &v->uv.x, sizeof(ImDrawVert), list->VtxBuffer.Size - static_cast<int>(cmd.VtxOffset),
                            indices + cmd.IdxOffset, static_cast<int>(cmd.ElemCount), sizeof(ImDrawIdx));
    }
  }
  SDL_RenderSetClipRect(s.renderer, nullptr);
  SDL_RenderPresent(s.renderer);
}

}  // namespace

bool ToolWindow_Open(const char* title, int width, int height) {
  ToolWindowState& s = State();
  if (s.window != nullptr) return true;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  // The window's surface must not be served by an accelerated renderer: that would make an
  // OpenGL context of its own current under the game's feet.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  int x = 0, y = 0;
  PlaceBesideGame(width, height, &x, &y);
  s.window = SDL_CreateWindow(title, x, y, width, height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (s.window == nullptr) return false;
  s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
  if (s.renderer == nullptr) {
    SDL_DestroyWindow(s.window);
    s.window = nullptr;
    return false;
  }
  s.windowId = SDL_GetWindowID(s.window);
  s.closeRequested = false;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  s.context = ImGui::CreateContext();
  ImGui::SetCurrentContext(s.context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // placement is the tool's own to keep
  io.LogFilename = nullptr;
  ImGuiFonts_AddLatin(io, 14.0f);
  ImGui::StyleColorsDark();
  ImGui_ImplSDL2_InitForSDLRenderer(s.window);
  const bool fontMade = MakeFontTexture(s);
  ImGui::SetCurrentContext(previous);
  if (!fontMade) {
    ToolWindow_Close();
    return false;
  }
  return true;
}

void ToolWindow_Close() {
  ToolWindowState& s = State();
  if (s.context != nullptr) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(s.context);
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(s.context);
    ImGui::SetCurrentContext(previous == s.context ? nullptr : previous);
  }
  if (s.font != nullptr) SDL_DestroyTexture(s.font);
  if (s.renderer != nullptr) SDL_DestroyRenderer(s.renderer);
  if (s.window != nullptr) SDL_DestroyWindow(s.window);
  s = ToolWindowState{};
}

bool ToolWindow_IsOpen() { return State().window != nullptr; }

bool ToolWindow_BeginFrame() {
  ToolWindowState& s = State();
  if (s.window == nullptr) return false;
  s.previousContext = ImGui::GetCurrentContext();
  s.glWindow = SDL_GL_GetCurrentWindow();
  s.glContext = SDL_GL_GetCurrentContext();
  ImGui::SetCurrentContext(s.context);
  ImGui_ImplSDL2_NewFrame();
  // The pointer as this window's own events left it: the back end reads the pointer only while
  // the window has the keyboard focus, and loses it on the frame a button goes up.
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = s.pointer;
  for (int b = 0; b < kButtons; ++b) {
    io.MouseDown[b] = s.buttonDown[b] || s.buttonWentDown[b];  // a click within one frame counts
    s.buttonWentDown[b] = false;
  }
  s.buttonWentUp = false;
  ImGui::NewFrame();
  return true;
}

void ToolWindow_EndFrame() {
  ToolWindowState& s = State();
  if (s.window == nullptr) return;
  ImGui::Render();
  Render(s);
  ImGui::SetCurrentContext(s.previousContext);
  if (s.glContext != nullptr && SDL_GL_GetCurrentContext() != s.glContext) SDL_GL_MakeCurrent(s.glWindow, s.glContext);
}

bool ToolWindow_FilterEvent(const SDL_Event& event) {
  ToolWindowState& s = State();
  if (s.window == nullptr || EventWindow(event) != s.windowId) return false;
  if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) s.closeRequested = true;
  TrackPointer(s, event);
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(s.context);
  ImGui_ImplSDL2_ProcessEvent(&event);
  ImGui::SetCurrentContext(previous);
  return true;
}

bool ToolWindow_TakeCloseRequest() {
  ToolWindowState& s = State();
  const bool asked = s.closeRequested;
  s.closeRequested = false;
  return asked;
}

void ToolWindow_GetRect(int* x, int* y, int* width, int* height) {
  ToolWindowState& s = State();
  *x = *y = *width = *height = 0;
  if (s.window == nullptr) return;
  SDL_GetWindowPosition(s.window, x, y);
  SDL_GetWindowSize(s.window, width, height);
}

}  // namespace platform
