// Dialogs drawn with Dear ImGui inside the game window. A modeless dialog is drawn over each
// finished frame just before the swap and takes the keyboard and mouse while it is up; a modal
// one runs its own loop that pumps the window's events and repaints until it is answered.
#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog_backend.h"
#include "platform/test_seams.h"
#include "platform/file_filter.h"
#include "platform/gl_context.h"
#include "platform/imgui_fonts.h"
#include "platform/platform_process.h"
#include "platform/window.h"

namespace {

constexpr size_t kAnswerBytes = 8194;

bool IsInputEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      return true;
    default:
      return false;
  }
}

struct OpenDialog {
  DialogSpec spec;
  std::vector<char> text = std::vector<char>(kAnswerBytes);
  std::vector<char> password = std::vector<char>(kAnswerBytes);
  bool focusSet = false;
  bool answered = false;
  DialogAnswer answer;
  // File dialogs.
  std::filesystem::path folder;
  std::vector<FileFilterChoice> filters;
  int filterIndex = 0;
  bool confirmOverwrite = false;
  bool enter = false;   // Enter went down since the last frame
  bool escape = false;  // Escape went down since the last frame

  explicit OpenDialog(const DialogSpec& s) : spec(s) {
    std::strncpy(text.data(), s.initial.c_str(), kAnswerBytes - 1);
    std::strncpy(password.data(), s.password.c_str(), kAnswerBytes - 1);
    std::error_code ec;
    folder = s.folder.empty() ? std::filesystem::current_path(ec) : std::filesystem::path(s.folder);
    filters = FileFilter_Parse(s.filter);
  }
  // A saved name without an extension takes the filter's first one.
  std::string ChosenName() const {
    std::string name = text.data();
    const std::string ext = FileFilter_DefaultExtension(spec.filter);
    if (spec.kind == DialogKind::SaveFile && !ext.empty() && name.find('.') == std::string::npos) name += "." + ext;
    return name;
  }
  void Answer(bool ok) {
    answered = true;
    answer.confirmed = ok;
    if (!ok) return;
    answer.text = text.data();
    answer.password = password.data();
    if (spec.kind == DialogKind::OpenFile || spec.kind == DialogKind::SaveFile) answer.text = (folder / ChosenName()).string();
  }
};

// Enter and Escape are taken from the events, not from ImGui's key state: an active text field
// keeps Escape for itself, and a key that goes up before the next frame (focus changes release
// every key) would never show as pressed there.
void NoteKeys(const SDL_Event& e, bool* enter, bool* escape) {
  if (e.type != SDL_KEYDOWN || e.key.repeat != 0) return;
  const SDL_Keycode k = e.key.keysym.sym;
  if (k == SDLK_RETURN || k == SDLK_KP_ENTER) *enter = true;
  if (k == SDLK_ESCAPE) *escape = true;
}

void FileBrowser(OpenDialog& d) {
  const bool save = d.spec.kind == DialogKind::SaveFile;
  ImGui::TextUnformatted(d.folder.string().c_str());
  if (!d.filters.empty()) {
    const char* current = d.filters[static_cast<size_t>(d.filterIndex)].description.c_str();
    if (ImGui::BeginCombo("Type", current)) {
      for (size_t i = 0; i < d.filters.size(); ++i)
        if (ImGui::Selectable(d.filters[i].description.c_str(), static_cast<int>(i) == d.filterIndex))
          d.filterIndex = static_cast<int>(i);
      ImGui::EndCombo();
    }
  }
  const std::vector<std::string>* patterns = d.filters.empty() ? nullptr : &d.filters[static_cast<size_t>(d.filterIndex)].patterns;
  ImGui::BeginChild("files", ImVec2(0, 220), true);
  if (ImGui::Selectable("..")) d.folder = d.folder.parent_path();
  std::error_code ec;
  std::vector<std::filesystem::directory_entry> entries;
  for (auto it = std::filesystem::directory_iterator(d.folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    entries.push_back(*it);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
  for (const auto& e : entries) {
    const std::string name = e.path().filename().string();
    if (e.is_directory(ec)) {
      if (ImGui::Selectable((name + "/").c_str())) d.folder = e.path();
      continue;
    }
    bool shown = patterns == nullptr || patterns->empty();
    for (size_t i = 0; patterns != nullptr && i < patterns->size() && !shown; ++i) shown = FileFilter_Matches((*patterns)[i].c_str(), name.c_str());
    if (shown && ImGui::Selectable(name.c_str(), name == d.text.data()))
      std::strncpy(d.text.data(), name.c_str(), kAnswerBytes - 1);
  }
  ImGui::EndChild();
  ImGui::InputText("File", d.text.data(), d.text.size());
  const bool ok = ImGui::Button(save ? "Save" : "Open") || d.enter;
  ImGui::SameLine();
  if (ImGui::Button("Cancel") || d.escape) d.Answer(false);
  if (ok && d.text[0] != '\0') {
    const std::filesystem::path chosen = d.folder / d.ChosenName();
    if (!save && !std::filesystem::is_regular_file(chosen, ec)) return;  // the file must exist
    if (save && std::filesystem::exists(chosen, ec) && !d.confirmOverwrite) {
      d.confirmOverwrite = true;
      return;
    }
    d.Answer(true);
  }
  if (d.confirmOverwrite) {
    ImGui::TextUnformatted("The file exists. Save again to replace it.");
  }
}

// The dialog's text, fitted to the screen with `rows` rows of fields and buttons below it: lines
// too long are wrapped, and a text too tall scrolls, so the buttons stay on the screen.
void DialogText(const std::string& text, int rows) {
  const ImGuiIO& io = ImGui::GetIO();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float maxWidth = std::max(40.0f, io.DisplaySize.x - 2 * style.WindowPadding.x - style.ScrollbarSize - 2);
  const float width = std::min(ImGui::CalcTextSize(text.c_str()).x + 1, maxWidth);
  const float height = ImGui::CalcTextSize(text.c_str(), nullptr, false, width).y;
  // The title bar, the window's padding and the rows below take their share of the screen.
  const float row = ImGui::GetFrameHeight() + style.ItemSpacing.y;
  const float below = ImGui::GetFrameHeight() + 2 * style.WindowPadding.y + static_cast<float>(rows) * row +
                      style.ItemSpacing.y + 2;
  const float room = std::max(ImGui::GetTextLineHeight(), io.DisplaySize.y - below);
  const bool scrolls = height > room;
  ImGui::BeginChild("##text", ImVec2(width + (scrolls ? style.ScrollbarSize : 0), std::min(height, room)));
  ImGui::PushTextWrapPos(width);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
}

// One dialog window in the centre of the screen; true once it has its answer.
void DrawDialog(OpenDialog& d) {
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(320.0f, io.DisplaySize.x), 0),
                                      ImVec2(io.DisplaySize.x, io.DisplaySize.y));
  const char* title = d.spec.caption.empty() ? "Quorvex" : d.spec.caption.c_str();
  ImGui::Begin((std::string(title) + "###dialog").c_str(), nullptr,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  switch (d.spec.kind) {
    case DialogKind::Input: {
      DialogText(d.spec.text, 2);
      if (!d.focusSet) ImGui::SetKeyboardFocusHere();
      d.focusSet = true;
      ImGui::InputText("##answer", d.text.data(), d.text.size());
      if (ImGui::Button("OK") || d.enter) d.Answer(true);
      ImGui::SameLine();
      if (ImGui::Button("Cancel") || d.escape) d.Answer(false);
      break;
    }
    case DialogKind::Question:
      DialogText(d.spec.text, 1);
      if (ImGui::Button("Yes") || d.enter) d.Answer(true);
      ImGui::SameLine();
      if (ImGui::Button("No") || d.escape) d.Answer(false);
      break;
    case DialogKind::Message:
      DialogText(d.spec.text, 1);
      if (ImGui::Button("OK") || d.enter) d.Answer(true);
      break;
    case DialogKind::Login: {
      if (!d.focusSet) ImGui::SetKeyboardFocusHere();
      d.focusSet = true;
      ImGui::InputText("Username", d.text.data(), d.text.size());
      ImGui::InputText("Password", d.password.data(), d.password.size(), ImGuiInputTextFlags_Password);
      if (ImGui::Button("OK") || d.enter) d.Answer(true);
      ImGui::SameLine();
      if (ImGui::Button("Cancel") || d.escape) d.Answer(false);
      break;
    }
    case DialogKind::OpenFile:
    case DialogKind::SaveFile:
      FileBrowser(d);
      break;
  }
  ImGui::End();
  d.enter = false;
  d.escape = false;
}

// The picture on screen when a modal dialog opens, kept in a texture so that the dialog's own
// loop can draw it again under the dialog. Without the OpenGL entry points it keeps nothing and
// the dialog is drawn on a plain background.
class ShownFrame {
 public:
  ShownFrame() {
    auto get = [](const char* name) { return SDL_GL_GetProcAddress(name); };
    getIntegerv_ = reinterpret_cast<GetIntegerv>(get("glGetIntegerv"));
    bindFramebuffer_ = reinterpret_cast<BindFramebuffer>(get("glBindFramebuffer"));
    readBuffer_ = reinterpret_cast<Enum1>(get("glReadBuffer"));
    genTextures_ = reinterpret_cast<Names>(get("glGenTextures"));
    deleteTextures_ = reinterpret_cast<ConstNames>(get("glDeleteTextures"));
    bindTexture_ = reinterpret_cast<Bind>(get("glBindTexture"));
    texParameteri_ = reinterpret_cast<TexParameteri>(get("glTexParameteri"));
    copyTexImage2D_ = reinterpret_cast<CopyTexImage2D>(get("glCopyTexImage2D"));
    if (!getIntegerv_ || !bindFramebuffer_ || !readBuffer_ || !genTextures_ || !deleteTextures_ || !bindTexture_ ||
        !texParameteri_ || !copyTexImage2D_)
      return;
    platform::GL_GetDrawableSize(&width_, &height_);
    if (width_ <= 0 || height_ <= 0) return;
    int readFramebuffer = 0, texture = 0, readBuffer = 0;
    getIntegerv_(kReadFramebufferBinding, &readFramebuffer);
    getIntegerv_(kTextureBinding2D, &texture);
    bindFramebuffer_(kReadFramebuffer, 0);
    getIntegerv_(kReadBufferState, &readBuffer);
    readBuffer_(kFront);
    genTextures_(1, &texture_);
    bindTexture_(kTexture2D, texture_);
    texParameteri_(kTexture2D, kMinFilter, kLinear);
    texParameteri_(kTexture2D, kMagFilter, kLinear);
    copyTexImage2D_(kTexture2D, 0, kRgba8, 0, 0, width_, height_, 0);
    readBuffer_(static_cast<unsigned>(readBuffer));
    bindFramebuffer_(kReadFramebuffer, static_cast<unsigned>(readFramebuffer));
    bindTexture_(kTexture2D, static_cast<unsigned>(texture));
  }
  ~ShownFrame() {
    if (texture_ != 0) deleteTextures_(1, &texture_);
  }
  ShownFrame(const ShownFrame&) = delete;
  ShownFrame& operator=(const ShownFrame&) = delete;

  // The kept picture (rows bottom-up in the texture), dimmed; a plain background without one.
  void Draw(ImDrawList* list, ImVec2 size) const {
    if (texture_ != 0) {
      list->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture_)), ImVec2(0, 0), size,
                     ImVec2(0, 1), ImVec2(1, 0));
      list->AddRectFilled(ImVec2(0, 0), size, IM_COL32(0, 0, 0, 96));
    } else {
      list->AddRectFilled(ImVec2(0, 0), size, IM_COL32(24, 24, 28, 255));
    }
  }

 private:
  using GetIntegerv = void (*)(unsigned, int*);
  using BindFramebuffer = void (*)(unsigned, unsigned);
  using Enum1 = void (*)(unsigned);
  using Names = void (*)(int, unsigned*);
  using ConstNames = void (*)(int, const unsigned*);
  using Bind = void (*)(unsigned, unsigned);
  using TexParameteri = void (*)(unsigned, unsigned, int);
  using CopyTexImage2D = void (*)(unsigned, int, unsigned, int, int, int, int, int);
  static constexpr unsigned kReadFramebuffer = 0x8CA8, kReadFramebufferBinding = 0x8CAA;
  static constexpr unsigned kReadBufferState = 0x0C02, kFront = 0x0404;
  static constexpr unsigned kTexture2D = 0x0DE1, kTextureBinding2D = 0x8069;
  static constexpr unsigned kMinFilter = 0x2801, kMagFilter = 0x2800, kRgba8 = 0x8058;
  static constexpr int kLinear = 0x2601;

  GetIntegerv getIntegerv_ = nullptr;
  BindFramebuffer bindFramebuffer_ = nullptr;
  Enum1 readBuffer_ = nullptr;
  Names genTextures_ = nullptr;
  ConstNames deleteTextures_ = nullptr;
  Bind bindTexture_ = nullptr;
  TexParameteri texParameteri_ = nullptr;
  CopyTexImage2D copyTexImage2D_ = nullptr;
  unsigned texture_ = 0;
  int width_ = 0, height_ = 0;
};

class WindowBackend : public DialogBackend {
 public:
  WindowBackend() : fallback_(Dialog_MakeMessageBoxBackend()) {}
  ~WindowBackend() override {
    if (!ready_) return;
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
  }

  DialogAnswer RunModal(const DialogSpec& spec) override {
    // A run driven by test seams has nobody to answer: it takes the default, as message boxes do.
    if (TestSeams_Get().AnySet() || !EnsureContext()) return fallback_->RunModal(spec);
    std::optional<OpenDialog> saved = std::move(modeless_);  // a modal dialog hides the modeless one
    modeless_.reset();
    OpenDialog d(spec);
    modal_ = &d;
    const ShownFrame under;
    bool quit = false;
    while (!d.answered) {
      SDL_Event e;
      while (SDL_PollEvent(&e) != 0) {
        ImGui_ImplSDL2_ProcessEvent(&e);
        NoteKeys(e, &d.enter, &d.escape);
        if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) quit = true;
      }
      if (Platform_TakeTerminationRequest()) quit = true;
      if (quit) d.Answer(false);
      Frame(&d, &under);
      platform::GL_SwapBuffers();
      SDL_Delay(10);
    }
    modal_ = nullptr;
    modeless_ = std::move(saved);
    if (quit) {
      // The close request is the game's to act on once the dialog is gone.
      SDL_Event q{};
      q.type = SDL_QUIT;
      SDL_PushEvent(&q);
    }
    return d.answer;
  }

  void Open(const DialogSpec& spec) override {
    if (!EnsureContext()) {
      fallback_->Open(spec);
      return;
    }
    modeless_.emplace(spec);
  }

  bool Poll(DialogAnswer* out) override {
    if (fallback_->Poll(out)) return true;
    if (!modeless_ || !modeless_->answered) return false;
    *out = std::move(modeless_->answer);
    modeless_.reset();
    return true;
  }

  bool IsOpen() const override { return fallback_->IsOpen() || (modeless_ && !modeless_->answered); }

  // ImGui sees every event, so that a key released after its dialog closed is not held down
  // for the next one; the game loses only those that came while a dialog was up.
  bool FilterEvent(const SDL_Event& event) override {
    if (!ready_ || modal_ != nullptr) return false;
    ImGui_ImplSDL2_ProcessEvent(&event);
    const bool up = modeless_ && !modeless_->answered;
    if (up) NoteKeys(event, &modeless_->enter, &modeless_->escape);
    return up && IsInputEvent(event);
  }

  void DrawOverlay() override {
    if (!ready_ || modal_ != nullptr || !modeless_ || modeless_->answered) return;
    Frame(&*modeless_, nullptr);
  }

 private:
  bool EnsureContext() {
    if (ready_) return true;
    if (!platform::Window_Exists() || !platform::GL_HasContext()) return false;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;  // the game owns the cursor
    platform::ImGuiFonts_AddLatin(io, 15.0f);
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForOpenGL(platform::Window_Handle(), SDL_GL_GetCurrentContext());
    ImGui_ImplOpenGL3_Init("#version 330 core");
    ready_ = true;
    return true;
  }

  // One ImGui frame of the dialog; a modal one first draws the picture it opened over.
  void Frame(OpenDialog* d, const ShownFrame* under) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    if (under != nullptr) under->Draw(ImGui::GetBackgroundDrawList(), ImGui::GetIO().DisplaySize);
    DrawDialog(*d);
    ImGui::Render();
    // Drawn onto the window itself, whatever target the game had bound.
    using GetIntegerv = void (*)(unsigned, int*);
    using BindFramebuffer = void (*)(unsigned, unsigned);
    static auto getIntegerv = reinterpret_cast<GetIntegerv>(SDL_GL_GetProcAddress("glGetIntegerv"));
    static auto bindFramebuffer = reinterpret_cast<BindFramebuffer>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    constexpr unsigned kFramebuffer = 0x8D40, kFramebufferBinding = 0x8CA6;
    int bound = 0;
    if (getIntegerv != nullptr) getIntegerv(kFramebufferBinding, &bound);
    if (bindFramebuffer != nullptr) bindFramebuffer(kFramebuffer, 0);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (bindFramebuffer != nullptr) bindFramebuffer(kFramebuffer, static_cast<unsigned>(bound));
  }

  std::unique_ptr<DialogBackend> fallback_;
  std::optional<OpenDialog> modeless_;
  OpenDialog* modal_ = nullptr;
  bool ready_ = false;
};

}  // namespace

std::unique_ptr<DialogBackend> Dialog_MakeWindowBackend() { return std::make_unique<WindowBackend>(); }
