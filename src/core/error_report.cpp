/*
 * Turns compile errors, run-time errors and event numbers into text, and carries out what follows
 * when an error is shown. A run-time error is built from the world's current event and the VM
 * hooks into one framed report, which goes through Error_Display (dialog, last text, log, quit
 * when fatal) before the variable stores are dumped. A compile error is only recorded, for
 * Error_LastCompile to return. All of it shares Core_ErrorState(), whose text fields own their
 * copies, and a hook that is not set is skipped. Event names are partly built in shared buffers,
 * so a caller uses or copies one before asking for the next.
 */
#include "core/error_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/core_state.h"
#include "core/memory_manager.h"
#include "core/script_value.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "core/world_interface.h"

namespace {

constexpr size_t kHeaderLimit = 32767;  // the report header holds at most this many bytes
const std::string kDashes(92, '-');
const std::string kHashes(92, '#');

// Formats in two passes: the first only measures, the second writes into a string of exactly that
// size, so reports have no fixed length limit here. A format that fails or gives nothing returns
// an empty string.
std::string Format(const char* format, ...) QV_PRINTF(1, 2);
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Measuring uses up a va_list, so it works on a copy and leaves args fresh for the second pass.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The size passed includes the terminator, which lands on the string's own closing null.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
  va_end(args);
  return out;
}

void LeaveFullScreen() {
  if (Core_ErrorState().hooks.leaveFullScreen) Core_ErrorState().hooks.leaveFullScreen();
}

// Replaces null only; an empty text is returned as it is.
const char* Or(const char* text, const char* fallback) { return text ? text : fallback; }

// The digits that end a compiled object event's name are its action number.
bool ActionFromName(const char* name, int32_t* action) {
  // The prefix is 10 characters long. For a name that does not match, or has no digits at its end,
  // *action keeps the value the caller gave it, which lets ActionFromName be tried on frame after
  // frame.
  if (!name || std::strncmp(name, "qvs_Object", 10) != 0) return false;
  size_t end = std::strlen(name), start = end;
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  if (start == end) return false;
  // strtoll saturates on overflow, so a run of digits of whatever length ends up clamped to
  // 0x7fffffff. For example "qvs_Object_2_15" gives 15, as only the last run of digits counts.
  long long n = std::strtoll(name + start, nullptr, 10);
  *action = n > 0x7fffffff ? 0x7fffffff : static_cast<int32_t>(n);
  return true;
}

// The directive's name wins over the code's name. The result is never null, which the std::string
// made from it in Error_ReportRuntime relies on.
const char* FrameName(const ErrorVmFrame& f) {
  return f.directiveName ? f.directiveName : Or(f.codeName, "");
}

// The copy is taken before the old text goes: callers may pass the field's own text.
void ReplaceOwned(char** field, const char* text) {
  // An empty text is stored as null, so null is the one form of "none" in these fields.
  char* copy = (text && *text) ? String_Duplicate(text) : nullptr;
  QV_FREE(*field);
  *field = copy;
}

// Writes nothing, not even the title, for a missing or empty store or when there is no error log.
void DumpStore(const char* title, CVariableList* store) {
  if (!store || store->Count() < 1 || !Core_ErrorLog()) return;
  Core_ErrorLog()->Output("%s\n", kDashes.c_str());
  Core_ErrorLog()->Output("%s", title);
  store->Dump(Core_ErrorLog());
}

}  // namespace

// Both pointers belong to the error state and are freed when the text is next replaced or the
// state is reset; a caller that needs the text longer copies it.
const char* Error_LastCompile() { return Core_ErrorState().lastCompile; }
const char* Error_LastText() { return Core_ErrorState().lastText; }

void Error_SetLastText(const char* text) { ReplaceOwned(&Core_ErrorState().lastText, text); }

// The owned texts are released first, because the assignment at the end overwrites the pointers to
// them.
void Error_ResetState() {
  QV_FREE(Core_ErrorState().lastCompile);
  QV_FREE(Core_ErrorState().lastText);
  QV_FREE(Core_ErrorState().shaderName);
  ErrorForm_Clear();
  // The display count never goes back, and the hooks stay connected.
  Core_ErrorState() = ErrorState{.displays = Core_ErrorState().displays, .hooks = Core_ErrorState().hooks};
}

// The table is copied, so the caller's need not outlive the call. Null disconnects every hook.
void Error_SetHooks(const ErrorHooks* hooks) { Core_ErrorState().hooks = hooks ? *hooks : ErrorHooks{}; }

void Error_SetShaderContext(const char* shaderName, bool fragment) {
  ReplaceOwned(&Core_ErrorState().shaderName, shaderName);
  Core_ErrorState().shaderFragment = fragment;
}

void Error_ReportCompile(const char* sourceText, bool isExpression, int32_t position,
                         const char* message) {
  LeaveFullScreen();
  // Until the flag is cleared, later errors are dropped and lastCompile keeps the first. Full
  // screen is left before this test, so that happens for dropped errors too.
  if (Core_ErrorState().pending) return;
  Core_ErrorState().pending = true;
  const char* text = sourceText ? sourceText : "";
  int32_t length = static_cast<int32_t>(std::strlen(text));
  // The position is forced into 0 .. length, so the scan below cannot run past the text; a
  // position equal to length points just after the last character.
  if (position < 0) position = 0;
  if (position > length) position = length;
  int32_t line = 1, column = 0, lineStart = 0;
  for (int32_t i = 0; i < position; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
      lineStart = i + 1;
    } else if (text[i] != '\r') {
      ++column;
    }
  }
  const char* lineEnd = std::strchr(text + lineStart, '\n');
  std::string sourceLine(text + lineStart, lineEnd ? static_cast<size_t>(lineEnd - (text + lineStart))
                                                   : std::strlen(text + lineStart));
  std::string report =
      isExpression
          ? Format("Error in expression: %s\n position %d: %s", text, column + 1, Or(message, ""))
          : Format("Error in code at line %d:\n   %s\n\nat position %d: %s", line,
                   sourceLine.c_str(), column + 1, Or(message, ""));
  ReplaceOwned(&Core_ErrorState().lastCompile, report.c_str());
}

void Error_ReportRuntime(const char* message, bool fatal) {
  const char* prefix = fatal ? "FATAL " : "";
  WorldEventInfo event;
  World().currentEvent(&event);
  // The event's action plus one is only the starting value: a numbered directive name in the VM
  // frames replaces it, and is used without adding one.
  int32_t action = event.action + 1;

  ErrorVmState vm;
  // With no hook, or when it returns false, vm is not read and the report has neither code
  // location nor stack.
  bool vmRunning = Core_ErrorState().hooks.vmState && Core_ErrorState().hooks.vmState(&vm);
  if (vmRunning && vm.current.hasLineInfo) ActionFromName(vm.current.directiveName, &action);
  // The line text and directive name are the machine's scratch, which each frame asked for
  // below overwrites: the current code's are kept first.
  const std::string currentName = vmRunning ? FrameName(vm.current) : "";
  const std::string currentLine = vmRunning ? Or(vm.current.lineText, "") : "";

  std::string stack;
  // An error in code that was not called from other code has depth 0 and gets no stack section.
  if (vmRunning && vm.callDepth > 0) {
    stack += kDashes + "\n";
    stack += Format("stack frame is\n%s (line %d)\n", currentName.c_str(), vm.current.line);
    ErrorVmFrame frame;
    // Walks outward from the innermost caller until the hook returns false or a frame has no code.
    for (int32_t i = 0; Core_ErrorState().hooks.vmFrame && Core_ErrorState().hooks.vmFrame(i, &frame) && frame.hasCode; ++i) {
      if (frame.hasLineInfo)
        stack += Format("called from - %s (line %d) - %s\n", FrameName(frame), frame.line,
                        Or(frame.lineText, ""));
      else
        stack += Format("%s\n", Or(frame.codeName, ""));
      // Each matching frame overwrites the number, so the outermost one decides: with 2 in the
      // current code and 5 in its outermost caller, the report says action 5.
      ActionFromName(frame.directiveName, &action);
      // Back to defaults, so that a field the hook does not fill cannot show the previous frame's
      // value.
      frame = ErrorVmFrame{};
    }
  }

  const char* msg = Or(message, "");
  std::string header;
  // Type -1 means a shader is being compiled, so the text comes from Error_SetShaderContext and
  // not from an object or action.
  if (event.type == -1) {
    header = std::string(Core_ErrorState().shaderFragment ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                          : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ") +
             Or(Core_ErrorState().shaderName, "") + "\n\n\n" + msg + "\n";
  } else if (event.type == 100000) {
    // For this type objectIndex is a time line's index and number is the time step.
    header = Format("%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", prefix,
                    action, event.number, Or(World().timelineName(event.objectIndex), "<undefined>"), msg);
  } else {
    header = Format("%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", prefix, action,
                    Event_Describe(event.type, event.number),
                    Or(World().objectName(event.objectIndex), "<undefined>"), msg);
  }
  // Only the header is cut; the frame, the code location and the stack are added afterwards and do
  // not count towards the limit.
  if (header.size() > kHeaderLimit) header.resize(kHeaderLimit);

  std::string report = kHashes + "\n" + header + "\n";
  if (vmRunning) {
    if (vm.current.hasLineInfo)
      report += Format(" at %s (line %d) - %s\n", currentName.c_str(), vm.current.line, currentLine.c_str());
    else
      report += Format("at %s\n", Or(vm.current.codeName, ""));
  }
  report += kHashes + "\n" + stack;

  // The dumps below run even when Error_Display returns early because an earlier error was fatal.
  Error_Display(report.c_str(), fatal);

  if (vmRunning) {
    DumpStore("Local Variables : \n", vm.locals);
    DumpStore("Self Variables : \n", vm.selfVariables);
  }
  DumpStore("Global Variables : \n", Variable_GlobalStore());
}

void Error_Display(const char* message, bool fatal) {
  // Counted before the abort test, so calls that show nothing count too.
  ++Core_ErrorState().displays;
  if (Core_ErrorState().abort) return;
  // A private copy: the message may be the last error text, which this replaces.
  const std::string copy = message ? message : "";
  // Null stays null here, so a null message clears lastText.
  const char* text = message ? copy.c_str() : nullptr;
  fatal = fatal || Core_ErrorState().allFatal;
  LeaveFullScreen();
  if (Core_ErrorState().hooks.debuggerRefresh) Core_ErrorState().hooks.debuggerRefresh();
  // A fatal error offers no Ignore and its answer is not used; for other errors, choosing Abort
  // makes the error fatal from here on. With dialogs off, a non-fatal error stays non-fatal.
  if (Core_ErrorState().dialogs) {
    if (fatal)
      Error_ShowDialog(text, false);
    else if (Error_ShowDialog(text, true))
      fatal = true;
  }
  World().clearInput();
  ReplaceOwned(&Core_ErrorState().lastText, text);
  // While capture is set only this log line is left out; the dialog, lastText and occurred work as
  // usual.
  if (!Core_ErrorState().capture && Core_ErrorLog()) Core_ErrorLog()->Output("ERROR!!! :: %s\n", Or(text, ""));
  Core_ErrorState().occurred = true;
  if (fatal) {
    // Stays set until the state is reset, so later calls of Error_Display only raise the count.
    Core_ErrorState().abort = true;
    World().setRoomChangeCode(-400);
    World().requestQuit();
  }
}

char* Error_LayoutDialogText(const char* text) {
  const char* msg = Or(text, "");
  // Tabs grow to seven spaces and can pass this limit. 100 tabs give a limit of 455: the line is
  // cut from 700 to 455 spaces, and after the 47 bytes of the opening rule the result is cut to
  // 455 again, leaving 408 spaces.
  size_t limit = 2 * std::strlen(msg) + 255;  // each working text holds at most this much
  std::string out = "\r\n" + std::string(43, '_') + "\r\n";
  std::string line;
  for (const char* p = msg; *p; ++p) {
    char c = *p;
    if (c == '\r' || c == '\n') {
      out += line + "\r\n";
      line.clear();
      if (p[1] == '\r' || p[1] == '\n') ++p;  // CR LF, LF CR and LF LF count as one line end
    } else if (c == '\t') {
      line.append(7, ' ');
    } else {
      line += c;
    }
    if (line.size() > limit) line.resize(limit);
    if (out.size() > limit) out.resize(limit);
  }
  // The last line has no line end of its own and is still waiting in line when the loop stops.
  out += line;
  if (out.size() > limit) out.resize(limit);
  return String_Duplicate(out.c_str());
}

// The return value is true for Abort. Without a dialog hook it is false, which Error_Display
// treats like Ignore.
bool Error_ShowDialog(const char* text, bool mayIgnore) {
  LeaveFullScreen();
  char* laidOut = Error_LayoutDialogText(text);
  // The old text is freed only after the new layout exists, so text may be the form's own.
  QV_FREE(Core_ErrorState().form.text);
  Core_ErrorState().form.text = laidOut;
  Core_ErrorState().form.mayIgnore = mayIgnore;
  return Core_ErrorState().hooks.showDialog ? Core_ErrorState().hooks.showDialog(Core_ErrorState().form.text ? Core_ErrorState().form.text : "", mayIgnore) : false;
}

const ErrorForm& Error_Form() { return Core_ErrorState().form; }
const char* ErrorForm_CopyText() { return Core_ErrorState().form.text; }

void ErrorForm_Clear() {
  QV_FREE(Core_ErrorState().form.text);
  // Cleared so that the next Error_ShowDialog or ErrorForm_Clear does not free the same block
  // again.
  Core_ErrorState().form.text = nullptr;
}

void Error_CreateForms() {
  Core_GeneralLog()->Output("Create Score Form\n");
  Core_GeneralLog()->Output("Create Load Form\n");
  Core_GeneralLog()->Output("Create Error Form\n");
  ErrorForm_Clear();
  Core_ErrorState().form.mayIgnore = false;
}

// ---- event names ----------------------------------------------------------------------------

namespace {

// Writes into the one eventName buffer of the core's state, cutting text that does not fit. The
// next call overwrites the result.
const char* Put(const char* format, ...) QV_PRINTF(1, 2);
const char* Put(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(Core_State().eventName, sizeof Core_State().eventName, format, args);
  va_end(args);
  return Core_State().eventName;
}

// Copies a name into eventPart, a buffer apart from the one Put writes, so the argument and the
// output do not overlap. A null name, as for an object the world does not know, becomes
// "<undefined>".
const char* Part(const char* text) {
  std::snprintf(Core_State().eventPart, sizeof Core_State().eventPart, "%s", text ? text : "<undefined>");
  return Core_State().eventPart;
}
}  // namespace

// Returns either a literal or a static buffer that the next formatted key name overwrites.
const char* Event_KeyName(int32_t key) {
  static char buffer[32];
  switch (key) {
    case 0: return "<no key>";
    case 1: return "<any key>";
    case 8: return "<Backspace>";
    case 9: return "<Tab>";
    case 13: return "<Enter>";
    case 16: return "<Shift>";
    case 17: return "<Ctrl>";
    case 18: return "<Alt>";
    case 27: return "<Escape>";
    case 32: return "<Space>";
    case 33: return "<Page Up>";
    case 34: return "<Page Down>";
    case 35: return "<End>";
    case 36: return "<Home>";
    case 37: return "<Left>";
    case 38: return "<Up>";
    case 39: return "<Right>";
    case 40: return "<Down>";
    case 45: return "<Insert>";
    case 46: return "<Delete>";
    case 106: return "Keypad *";
    case 107: return "Keypad +";
    case 109: return "Keypad -";
    case 110: return "Keypad .";
    case 111: return "Keypad /";
    default: break;
  }
  // The codes of digits and capital letters are their own characters: 65 gives "A-key".
  if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) {
    std::snprintf(buffer, sizeof buffer, "%c-key", static_cast<char>(key));
    return buffer;
  }
  if (key >= 96 && key <= 105) {
    std::snprintf(buffer, sizeof buffer, "Keypad-%d", key - 96);
    return buffer;
  }
  // 112 gives "F1" and 123 gives "F12".
  if (key >= 112 && key <= 123) {
    std::snprintf(buffer, sizeof buffer, "F%d", key - 111);
    return buffer;
  }
  return "<unknown>";
}

const char* Event_MouseName(int32_t n) {
  static const char* const kFirst[] = {"Left Button",    "Right Button",     "Middle Button",
                                       "No Button",      "Left Pressed",     "Right Pressed",
                                       "Middle Pressed", "Left Released",    "Right Released",
                                       "Middle Released", "Mouse Enter",     "Mouse Leave"};
  static const char* const kGlob[] = {"Glob Left Button",    "Glob Right Button",
                                      "Glob Middle Button",  "Glob Left Pressed",
                                      "Glob Right Pressed",  "Glob Middle Pressed",
                                      "Glob Left Released",  "Glob Right Released",
                                      "Glob Middle Released"};
  static const char* const kDirs[] = {"Left", "Right", "Up", "Down"};
  static char buffer[64];
  if (n >= 0 && n <= 11) return kFirst[n];
  for (int32_t stick = 1; stick <= 2; ++stick) {
    // Each stick has four directions from its base and eight buttons from base + 5. For stick 1,
    // 16 is "Left", 21 is button 1 (21 - 16 - 4) and 28 is button 8; 20 lies in the gap and ends
    // as "<unknown>".
    int32_t base = stick == 1 ? 16 : 31;
    if (n >= base && n < base + 4) {
      std::snprintf(buffer, sizeof buffer, "Joystick %d %s", stick, kDirs[n - base]);
      return buffer;
    }
    if (n >= base + 5 && n <= base + 12) {
      std::snprintf(buffer, sizeof buffer, "Joystick %d Button %d", stick, n - base - 4);
      return buffer;
    }
  }
  // The table has nine entries, for 50 to 58; 59 belongs to nothing.
  if (n >= 50 && n <= 58) return kGlob[n - 50];
  if (n == 60) return "Mouse Wheel Up";
  if (n == 61) return "Mouse Wheel Down";
  return "<unknown>";
}

const char* Event_OtherName(int32_t n) {
  static const char* const kFirst[] = {"Outside Room", "Intersect Boundary", "Game Start",
                                       "Game End",     "Room Start",         "Room End",
                                       "No More Lives", "Animation End",     "End Of Path",
                                       "No More Health"};
  static char buffer[64];
  if (n >= 0 && n <= 9) return kFirst[n];
  // Numbered from zero: 10 gives "User Defined 0" and 25 gives "User Defined 15".
  if (n >= 10 && n <= 25) {
    std::snprintf(buffer, sizeof buffer, "User Defined %d", n - 10);
    return buffer;
  }
  if (n == 30) return "Close Button";
  if (n >= 40 && n <= 47) {
    std::snprintf(buffer, sizeof buffer, "Outside View %d", n - 40);
    return buffer;
  }
  if (n >= 50 && n <= 57) {
    std::snprintf(buffer, sizeof buffer, "Boundary View %d", n - 50);
    return buffer;
  }
  return "<unknown>";
}

const char* Event_AsyncName(int32_t n) {
  switch (n) {
    case 60: return "Image Loaded";
    case 61: return "Sound Loaded";
    case 62: return "HTTP";
    case 63: return "Dialog";
    case 67: return "Cloud";
    case 68: return "Networking";
    case 69: return "Steam";
    case 70: return "Social";
    case 71: return "Push";
    default: return "<unknown>";
  }
}

// The long form, used in run-time reports. The result is a literal or the shared eventName buffer,
// so it holds only until the next name is built.
const char* Event_Describe(int32_t type, int32_t number) {
  switch (type) {
    case 0: return "Create Event";
    case 1: return "Destroy Event";
    case 2: return Put("Alarm Event for alarm %d", number);
    case 3: return Put(" Step Event%d", number);
    // Here number is an object's index, not a code, and is looked up in the world.
    case 4: return Put(" Step Event%s", Part(World().objectName(number)));
    case 5: return Put("Keyboard Event for %s Key", Part(Event_KeyName(number)));
    case 6: return Put("Mouse Event for %s", Part(Event_MouseName(number)));
    case 7:
      // Type 7 covers two families, split at 60: 30 gives "Other Event: Close Button" and 62 gives
      // "Async Event: HTTP".
      if (number < 60) return Put("Other Event: %s", Part(Event_OtherName(number)));
      return Put("Async Event: %s", Part(Event_AsyncName(number)));
    case 8: return "Draw Event";
    case 9: return Put("Key Press Event for %s Key", Part(Event_KeyName(number)));
    case 10: return Put("Key Release Event for %s Key", Part(Event_KeyName(number)));
    default: return "<Unknown Event>";
  }
}

// The short form of Event_Describe, with the same type numbers and the same buffer, so a result of
// one does not survive a formatted result of the other.
const char* Event_ShortName(int32_t type, int32_t number) {
  switch (type) {
    case 0: return "Create";
    case 1: return "Destroy";
    case 2: return Put("Alarm %d", number);
    // Any number other than 1 or 2 is named as the plain step.
    case 3: return number == 1 ? "BeginStep" : number == 2 ? "EndStep" : "Step";
    case 4: return Put("%s", Part(World().objectName(number)));
    case 5: return Put("%s", Part(Event_KeyName(number)));
    case 6: return Put("%s", Part(Event_MouseName(number)));
    case 7: return Put("%s", Part(number < 60 ? Event_OtherName(number) : Event_AsyncName(number)));
    case 8: return "Draw";
    case 9: return Put("press %s", Part(Event_KeyName(number)));
    case 10: return Put("release %s", Part(Event_KeyName(number)));
    default: return "<Unknown Event>";
  }
}
