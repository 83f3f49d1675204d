// The debug form drawn with Dear ImGui in its own window beside the game: the form (menu,
// toolbar, watches, counters) and the info windows over the model's lines. It only shows the
// model and collects the user's commands; they run once the frame is shown, since a command
// may restart the game and make a new form.
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/run_globals.h"
#include "main/debug_form_wiring.h"
#include "platform/file_system.h"
#include "platform/test_seams.h"
#include "platform/tool_window.h"
#include "services/debug_form.h"

namespace {


// What the user did in one frame, collected while drawing. DebugFormView_DrawFrame makes a fresh
// one each time, so nothing carries over to the next frame.
struct FrameActions {
  std::vector<int32_t> commands;
  std::vector<std::pair<int32_t, int32_t>> doubleClicks;  // window, line
  // answered alone means the question was cancelled; together with answerOk it means answer holds
  // the accepted text.
  bool answered = false, answerOk = false;
  std::string answer;
  bool copyMessages = false;
};

// What must outlive a frame, unlike FrameActions: ImGui edits the text in place, so its buffer has
// to stay the same between frames.
struct ViewState {
  char input[512] = {};
  int32_t inputFor = 0;  // the request the text field was filled for
  std::string shownText;  // last written for QV_DEBUG_FORM_TEXT
};

ViewState& View() {
  static ViewState view;
  return view;
}

struct CommandEntry {
  int32_t command;
  const char* menu;
  const char* toolbar;  // null: not on the toolbar
};

constexpr CommandEntry kRunMenu[] = {{DEBUG_CMD_RUN, "Run", "Run"},
                                     {DEBUG_CMD_PAUSE, "Pause", "Pause"},
                                     {DEBUG_CMD_STEP, "Step", "Step"},
                                     {DEBUG_CMD_RESTART, "Restart", "Restart"},
                                     {DEBUG_CMD_STOP, "Stop", "Stop"}};
constexpr CommandEntry kWatchMenu[] = {{DEBUG_CMD_ADD_WATCH, "Add", "Add Watch"},
                                       {DEBUG_CMD_CHANGE_WATCH, "Change", "Change Watch"},
                                       {DEBUG_CMD_DELETE_WATCH, "Delete", "Delete Watch"},
                                       {DEBUG_CMD_CLEAR_WATCHES, "Clear", "Clear Watches"}};
constexpr CommandEntry kToolsMenu[] = {{DEBUG_CMD_SHOW_GLOBALS, "Show Global Variables", nullptr},
                                       {DEBUG_CMD_SHOW_LOCALS, "Show Instance Variables", nullptr},
                                       {DEBUG_CMD_SHOW_INSTANCES, "Show Instances", nullptr},
                                       {DEBUG_CMD_SHOW_MESSAGES, "Show Messages", nullptr}};

// BeginMenu returns false while the menu is closed, and EndMenu may be called only after it
// returned true.
template <size_t N>
void Menu(const char* title, const CommandEntry (&entries)[N], FrameActions* out) {
  if (!ImGui::BeginMenu(title)) return;
  for (const CommandEntry& e : entries)
    if (ImGui::MenuItem(e.menu)) out->commands.push_back(e.command);
  ImGui::EndMenu();
}

// Each button is followed by SameLine, the last one too, so the row is still open on return and
// the caller has to end it with NewLine.
template <size_t N>
void Toolbar(const CommandEntry (&entries)[N], FrameActions* out) {
  for (const CommandEntry& e : entries) {
    if (e.toolbar == nullptr) continue;
    if (ImGui::Button(e.toolbar)) out->commands.push_back(e.command);
    ImGui::SameLine();
  }
}

// The false turns key repeat off: holding the keys down counts as one press.
bool CtrlPressed(ImGuiKey key) {
  return ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false);
}

// The wheel over a list moves its selection instead of scrolling it (turns > 0: away from the
// user); true when it turned.
bool TakeWheel(int32_t* turns) {
  ImGuiIO& io = ImGui::GetIO();
  // Tests the window being built, so it must be called between that window's begin and end. The
  // amount is reduced to its sign: 0.25 and 3 both give 1, -2 gives -1. On false, turns is left
  // untouched.
  if (io.MouseWheel == 0 || !ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) return false;
  *turns = io.MouseWheel > 0 ? 1 : -1;
  return true;
}

void DrawWatches(DebugFormState& f, FrameActions* out) {
  // Without NoScrollWithMouse, ImGui would scroll the list as well as the selection moving.
  // EndChild is due whatever BeginChild returns.
  ImGui::BeginChild("watchlist", ImVec2(0, 150), false, ImGuiWindowFlags_NoScrollWithMouse);
  int32_t turns = 0;
  // The wheel is handled before the rows are built, so the new selection is highlighted and
  // scrolled to in this same frame.
  const bool wheel = TakeWheel(&turns);
  if (wheel) DebugForm_WheelWatches(turns);
  const ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_Resizable;
  if (!ImGui::BeginTable("watches", 2, flags)) {
    ImGui::EndChild();
    return;
  }
  ImGui::TableSetupColumn("Expressions");
  ImGui::TableSetupColumn("Values");
  ImGui::TableHeadersRow();
  for (size_t i = 0; i < f.watches.size(); ++i) {
    // The row number keeps the ImGui IDs apart; two watches with the same expression would
    // otherwise share one.
    ImGui::PushID(static_cast<int>(i));
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    if (ImGui::Selectable(f.watches[i].expression.c_str(), f.watchSelected == static_cast<int32_t>(i),
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick)) {
      // The selection changes at once, while the command of a double click waits in the list until
      // the frame is over.
      f.watchSelected = static_cast<int32_t>(i);
      if (ImGui::IsMouseDoubleClicked(0)) out->commands.push_back(DEBUG_CMD_CHANGE_WATCH);
    }
    // Centres the selected row, but only in a frame where the wheel turned; doing it every frame
    // would pull the list back whenever the user dragged the scroll bar.
    if (wheel && f.watchSelected == static_cast<int32_t>(i)) ImGui::SetScrollHereY(0.5f);
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(f.watches[i].value.c_str());
    ImGui::PopID();
  }
  // Delete removes the selected watch while the list has the focus.
  if (ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows) &&
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete), false))
    out->commands.push_back(DEBUG_CMD_DELETE_WATCH);
  ImGui::EndTable();
  ImGui::EndChild();
}

void DrawForm(DebugFormState& f, FrameActions* out) {
  ImGuiIO& io = ImGui::GetIO();
  // ImGuiCond_Once applies position and size a single time, so the user can move and resize the
  // form afterwards.
  ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Once);
  ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x, static_cast<float>(kDebugFormPanelHeight)), ImGuiCond_Once);
  ImGui::Begin("Quorvex Debugger###form", nullptr,
               ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoScrollWithMouse);
  if (ImGui::BeginMenuBar()) {
    Menu("Run", kRunMenu, out);
    Menu("Watch", kWatchMenu, out);
    Menu("Tools", kToolsMenu, out);
    ImGui::EndMenuBar();
  }
  Toolbar(kRunMenu, out);
  // Ends the row that Toolbar left open, so that the next buttons start below it.
  ImGui::NewLine();
  Toolbar(kWatchMenu, out);
  ImGui::NewLine();
  DrawWatches(f, out);
  const DebugFormLabels& l = f.labels;
  ImGui::TextUnformatted(l.roomSpeed.c_str());
  ImGui::SameLine(200);
  ImGui::TextUnformatted(l.fps.c_str());
  ImGui::SameLine(340);
  // The checkbox edits this copy. The flags are written only when it is toggled, and only the one
  // bit changes, so the other overlay flags survive.
  bool fps = (g_RunGlobals.overlayFlags & kOverlayFrameRateBars) != 0;
  if (ImGui::Checkbox("Display FPS", &fps))
    g_RunGlobals.overlayFlags = fps ? (g_RunGlobals.overlayFlags | kOverlayFrameRateBars)
                                    : (g_RunGlobals.overlayFlags & ~kOverlayFrameRateBars);
  ImGui::TextUnformatted(l.instances.c_str());
  ImGui::SameLine(200);
  ImGui::TextUnformatted(l.mouseId.c_str());
  ImGui::TextUnformatted(l.textureSwaps.c_str());
  ImGui::SameLine(200);
  ImGui::TextUnformatted(l.batches.c_str());
  ImGui::TextUnformatted(g_RunGlobals.debugPaused ? "Paused" : "Running");
  // Info windows cascade from here: below the form, so that they leave its toolbar free.
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  f.formLeft = static_cast<int32_t>(pos.x);
  // This is the bottom edge of the form, not its top: a form at y 20 with height 300 stores 320.
  f.formTop = static_cast<int32_t>(pos.y + size.y);
  ImGui::End();
}

// One info window: its lists side by side as table columns, a row per line.
void DrawInfoWindow(DebugFormState& f, int32_t index, FrameActions* out) {
  DebugWindow& w = f.windows[index];
  // A rectangle set by the model is applied for one frame only; if placed stayed set, the user
  // could not move the window. rect holds left, top, right, bottom: {100, 50, 400, 250} gives a
  // size of 300 by 200.
  if (w.placed) {
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(w.rect[0]), static_cast<float>(w.rect[1])));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(w.rect[2] - w.rect[0]), static_cast<float>(w.rect[3] - w.rect[1])));
    w.placed = false;
  }
  bool open = true;
  // ImGui derives the window's ID from the part starting at ###, so the title may change while the
  // window keeps its identity. The sections must therefore differ between windows.
  const std::string name = w.title + "###" + w.section;
  // Begin returns false when the contents need no drawing, as for a collapsed window. The
  // rectangle is still read back and End is still called.
  if (ImGui::Begin(name.c_str(), &open, ImGuiWindowFlags_NoScrollWithMouse)) {
    const bool messages = index == DEBUG_WINDOW_MESSAGES;
    const int columns = index == DEBUG_WINDOW_INSTANCES ? 3 : messages ? 1 : 2;
    int32_t turns = 0;
    const bool wheel = TakeWheel(&turns);
    // Runs before the selection is read below, so current is already the line the wheel moved to.
    if (wheel) DebugForm_WheelWindow(index, turns);
    // The line the wheel moved to is brought into view.
    int32_t current = w.selected;
    if (messages) {
      const auto first = std::find(f.messageSelected.begin(), f.messageSelected.end(), 1);
      // Messages can have several lines selected; the first one stands for them all, and -1 means
      // none is.
      current = first == f.messageSelected.end() ? -1 : static_cast<int32_t>(first - f.messageSelected.begin());
    }
    const ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_Resizable;
    if (ImGui::BeginTable("lines", columns, flags)) {
      if (index == DEBUG_WINDOW_INSTANCES) {
        for (const char* heading : {"ID", "Object Name", "Sprite Name"}) ImGui::TableSetupColumn(heading);
        ImGui::TableHeadersRow();
      }
      // The first list decides the number of rows: a shorter list beside it gets empty cells, and
      // extra lines of a longer one are not shown.
      const int rows = static_cast<int>(w.lists[0].lines.size());
      // Only the rows in view are submitted, which keeps a long message list cheap to draw.
      ImGuiListClipper clipper;
      clipper.Begin(rows);
      if (wheel && current >= 0 && current < rows) clipper.ForceDisplayRangeByIndices(current, current + 1);
      while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
          ImGui::PushID(row);
          ImGui::TableNextRow();
          if (wheel && row == current) ImGui::SetScrollHereY(0.5f);
          for (int c = 0; c < columns; ++c) {
            ImGui::TableNextColumn();
            const std::vector<std::string>& lines = w.lists[c].lines;
            const char* text = static_cast<size_t>(row) < lines.size() ? lines[static_cast<size_t>(row)].c_str() : "";
            // Only the first cell is selectable; it spans all columns, so a click anywhere in the
            // row counts as a click on it.
            if (c != 0) {
              ImGui::TextUnformatted(text);
              continue;
            }
            const bool selected = messages ? (static_cast<size_t>(row) < f.messageSelected.size() &&
                                              f.messageSelected[static_cast<size_t>(row)] != 0)
                                           : w.selected == row;
            if (!ImGui::Selectable(text, selected,
                                   ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick))
              continue;
            if (messages) {
              // Ctrl+click adds or removes a line; a plain click selects it alone.
              if (!ImGui::GetIO().KeyCtrl) std::fill(f.messageSelected.begin(), f.messageSelected.end(), 0);
              // Flipping serves both kinds of click. After a plain click every entry was just
              // cleared, so 0 becomes 1; with Ctrl, a selected line goes from 1 to 0. The size
              // test covers a line that has no selection entry.
              if (static_cast<size_t>(row) < f.messageSelected.size())
                f.messageSelected[static_cast<size_t>(row)] ^= 1;
            } else {
              w.selected = row;
              if (ImGui::IsMouseDoubleClicked(0)) out->doubleClicks.push_back({index, row});
            }
          }
          ImGui::PopID();
        }
      }
      ImGui::EndTable();
    }
    // Must stay before End, since the focus test is about the window being built.
    if (messages && ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows) && CtrlPressed(ImGuiKey_C))
      out->copyMessages = true;
  }
  // Read back each frame so that the model follows the user's moves and resizes. These calls refer
  // to the current window and so must come before End.
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  w.rect[0] = static_cast<int32_t>(pos.x);
  w.rect[1] = static_cast<int32_t>(pos.y);
  w.rect[2] = static_cast<int32_t>(pos.x + size.x);
  w.rect[3] = static_cast<int32_t>(pos.y + size.y);
  ImGui::End();
  // ImGui clears open when the close button is clicked. Hiding waits until End has completed the
  // window.
  if (!open) DebugForm_HideWindow(index);
}

// The pending question of the form, as a modal popup of the tool window.
void DrawInput(DebugFormState& f, FrameActions* out) {
  ViewState& v = View();
  // Command 0 means no question is pending. Forgetting the last one here lets the same command ask
  // again later with a freshly filled field.
  if (f.input.command == 0) {
    v.inputFor = 0;
    return;
  }
  const std::string id = f.input.caption + "###input";
  // Runs once per question. Filling the field in every frame would overwrite what the user is
  // typing.
  if (v.inputFor != f.input.command) {
    v.inputFor = f.input.command;
    std::strncpy(v.input, f.input.initial.c_str(), sizeof v.input - 1);
    // strncpy writes no terminator when the text fills the space it is given; an initial text
    // longer than 511 bytes is cut there.
    v.input[sizeof v.input - 1] = '\0';
    ImGui::OpenPopup(id.c_str());
  }
  if (!ImGui::BeginPopupModal(id.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted(f.input.prompt.c_str());
  // Focus goes to the next item, the text field, and only in the popup's first frame; later the
  // user can tab to the buttons.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  const bool enter = ImGui::InputText("##text", v.input, sizeof v.input, ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::Button("OK") || enter) {
    out->answered = out->answerOk = true;
    out->answer = v.input;
  }
  ImGui::SameLine();
  // answerOk stays false and answer stays empty, which is how a cancel is told from an accepted
  // empty text.
  if (ImGui::Button("Cancel")) out->answered = true;
  if (out->answered) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// The text of the info windows shown, for tests (QV_DEBUG_FORM_TEXT): each window's title in
// brackets, then its lines with their columns separated by tabs. Written when it changes.
void WriteShownText(const DebugFormState& f) {
  const std::string& path = TestSeams_Get().debugFormText;
  if (path.empty()) return;
  std::string text;
  for (const DebugWindow& w : f.windows) {
    if (!w.visible) continue;
    text += "[" + w.title + "]\n";
    for (size_t row = 0; row < w.lists[0].lines.size(); ++row) {
      // The columns of a row stop at the first list too short to have it. With lists {a, b} and
      // {1}, the rows are "a", tab, "1" and then "b" alone.
      for (size_t c = 0; c < std::size(w.lists) && row < w.lists[c].lines.size(); ++c)
        text += (c ? "\t" : "") + w.lists[c].lines[row];
      text += "\n";
    }
  }
  std::string& written = View().shownText;
  if (text == written) return;
  // The text is remembered only after a successful write, so a failed one is tried again in the
  // next frame.
  if (platform::File_WriteWhole(path.c_str(), text.data(), text.size())) written = std::move(text);
}

}  // namespace

void DebugFormView_DrawFrame() {
  DebugFormState& f = DebugForm_State();
  // BeginFrame is tested last so that no frame is begun for a missing or hidden form. When it
  // returns false, EndFrame is not called.
  if (!f.exists || !f.shown || !platform::ToolWindow_BeginFrame()) return;
  FrameActions actions;
  DrawForm(f, &actions);
  for (int32_t i = 0; i < DEBUG_WINDOW_COUNT; ++i)
    if (f.windows[i].visible) DrawInfoWindow(f, i, &actions);
  DrawInput(f, &actions);
  platform::ToolWindow_EndFrame();
  // Comes before the user's actions, so the file holds the lines this frame has shown.
  WriteShownText(f);

  // The model may be replaced by a command (a restart makes a new form): act on it last.
  if (actions.copyMessages) DebugForm_CopySelectedMessages();
  for (const auto& [window, line] : actions.doubleClicks) DebugForm_DoubleClick(window, line);
  if (actions.answered) DebugForm_AnswerInput(actions.answerOk, actions.answer);
  for (int32_t command : actions.commands) {
    // Checked before each command, since the one before may have closed the form. The state is
    // fetched anew instead of through f.
    if (!DebugForm_State().exists) break;
    DebugForm_Command(command);
  }
}
