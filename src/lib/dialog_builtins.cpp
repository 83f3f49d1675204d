// Message, question and input dialogs with their asynchronous forms, the file-name dialogs, the
// splash and show built-ins, and the legacy dialog built-ins this platform does not offer.
#include "lib/dialog_builtins.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/text_helpers.h"
#include "core/world_interface.h"
#include "data/file_sandbox.h"
#include "lib/dialogs.h"
#include "lib/file_builtins_common.h"
#include "lib/highscore.h"
#include "platform/dialog_backend.h"
#include "platform/platform_hooks.h"

using namespace file_builtin;

namespace {

// A file name the dialogs take or give stays below this many bytes.
constexpr size_t kFileNameLimit = 259;

// One set of values for the whole program, kept from call to call until a built-in overwrites it.
// The flags are plain bool members because F_SplashSetFlag picks them by member pointer.
struct SplashSettings {
  std::string caption;
  bool fullScreen = false, mainWindow = false, border = false, top = false, interrupt = false;
  bool cursor = false, adapt = false, stopKey = false, stopMouse = false;
  double scale = 0;
  int32_t width = 0, height = 0, colour = 0;
};
// The function-local static is built on the first call, so it needs no start-up order with other
// globals.
SplashSettings& Splash() {
  static SplashSettings s;
  return s;
}

// The hook is tested because it may be unset; input is then left as it is.
void ClearInput() {
  if (World().clearInput != nullptr) World().clearInput();
}

// Whole values print without a fraction unless the caller wants two decimals: 5 gives "5", or
// "5.00" with twoDecimalsAlways, and 2.5 gives "2.50" either way.
std::string RealText(double v, bool twoDecimalsAlways) {
  char buf[64];
  if (!twoDecimalsAlways && v == std::nearbyint(v)) {
    std::snprintf(buf, sizeof buf, "%.0f", v + 0.0);  // + 0.0: -0 prints as 0, as an integer would
  } else {
    std::snprintf(buf, sizeof buf, "%.2f", v);
  }
  return buf;
}

// Works on a copy, so the script's own string keeps its "#" characters.
std::string HashRewritten(const ScriptValue& v) {
  std::string s = ScriptValue_Text(v);
  String_HashToNewline(s.data());
  // The rewrite happens in place and can leave the text shorter than the string's stored size.
  // Cutting at the first zero byte brings size() back in step, which the empty() test in
  // F_ShowMessage relies on.
  s.resize(std::char_traits<char>::length(s.c_str()));
  return s;
}

// The text a message shows: a string with "#" line breaks, or a real as "%d" or "%.2f".
std::string MessageText(int argc, ScriptValue* args) {
  const ScriptValue& v = Arg(argc, args, 0);
  return ScriptValue_Kind(v) == VALUE_STRING ? HashRewritten(v) : RealText(v.real, false);
}

// The default of an input dialog: a string with "#" line breaks, else the real as the caller says.
std::string InputDefault(const ScriptValue& v, bool asInteger) {
  if (ScriptValue_Kind(v) == VALUE_STRING) return HashRewritten(v);
  // A real 2.5 becomes "2" as an integer, since nearbyint takes halves to the even neighbour by
  // default, and "2.50" otherwise.
  return asInteger ? RealText(std::nearbyint(v.real), false) : RealText(v.real, true);
}

// The number at the start of a text (blanks skipped; sign, digits, fraction, exponent); 0 when
// the text does not start with one.
double LeadingNumber(const std::string& text) {
  // First finds the end of the number by hand and only then converts. The scan admits digits and
  // dots alone, so "0x1F" yields 0 and words such as "inf" are not read as numbers, although
  // strtod would accept them.
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  size_t j = i;
  if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
  const size_t digits = j;
  while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.')) ++j;
  // Nothing numeric after the optional sign, as in "-" or "abc", ends here with 0.
  if (j == digits) return 0;
  // The exponent counts only when a digit follows the "e" and its optional sign. "2e3x" gives
  // 2000, while "2em" stops before the "e" and gives 2.
  if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
    size_t k = j + 1;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    if (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) {
      while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
      j = k;
    }
  }
  // strtod sees just the scanned piece. With a second dot, as in "1.2.3", it stops there by itself
  // and returns 1.2.
  return std::strtod(text.substr(i, j - i).c_str(), nullptr);
}

// An empty text opens no dialog, yet input is still cleared and the result is still 1.
FILE_ROUTINE(F_ShowMessage) {
  const std::string text = MessageText(argc, args);
  if (!text.empty()) Dialog_ShowMessage(text.c_str());
  ClearInput();
  SetReal(result, 1);
}

// Unlike F_ShowMessage, an empty text is queued too, so the script gets a request id in that case
// as well.
FILE_ROUTINE(F_ShowMessageAsync) {
  const std::string text = MessageText(argc, args);
  SetReal(result, Dialog_MessageAsync(Dialog_Caption(), text.c_str()));
  ClearInput();
}

// The question comes through Text, not MessageText, so HashRewritten and RealText are not applied
// to it here.
FILE_ROUTINE(F_ShowQuestion) {
  SetReal(result, Question_Show(Dialog_Caption(), Text(argc, args, 0)) ? 1 : 0);
  ClearInput();
}

FILE_ROUTINE(F_ShowQuestionAsync) {
  SetReal(result, Dialog_QuestionAsync(Dialog_Caption(), Text(argc, args, 0)));
  ClearInput();
}

// The second argument is a switch that counts as on from 0.5 up. The result is left untouched.
FILE_ROUTINE(F_ShowError) { Error_ReportRuntime(Text(argc, args, 0), Real(argc, args, 1) >= 0.5); }

FILE_ROUTINE(F_GetString) {
  // A real default shows two decimals here, so 3 is offered as "3.00".
  const std::string def = InputDefault(Arg(argc, args, 1), false);
  std::string answer;
  // Cancelling gives an empty string, not the default that was offered.
  if (!InputQuery_Show(Dialog_Caption(), Text(argc, args, 0), def.c_str(), &answer)) answer.clear();
  SetText(result, answer);
  ClearInput();
}

// Cancelling returns the rounded default, or 0 when the default was a string. After OK the typed
// text goes through LeadingNumber and keeps its fraction: with default 2.5 the box offers "2",
// cancel returns 2, and typing "3.7 m" returns 3.7.
FILE_ROUTINE(F_GetInteger) {
  const ScriptValue& d = Arg(argc, args, 1);
  double value = ScriptValue_Kind(d) == VALUE_STRING ? 0 : std::nearbyint(d.real);
  const std::string def = InputDefault(d, true);
  std::string answer;
  if (InputQuery_Show(Dialog_Caption(), Text(argc, args, 0), def.c_str(), &answer)) value = LeadingNumber(answer);
  SetReal(result, value);
  ClearInput();
}

// get_string_async and get_integer_async are the same built-in.
FILE_ROUTINE(F_GetStringAsync) {
  // Because both names share this routine, a real default is shown as an integer for
  // get_string_async too: 3 appears as "3", where F_GetString shows "3.00".
  const std::string def = InputDefault(Arg(argc, args, 1), true);
  SetReal(result, Dialog_InputAsync(Dialog_Caption(), Text(argc, args, 0), def.c_str()));
}

FILE_ROUTINE(F_GetLoginAsync) {
  // Anything but exactly two strings queues nothing and leaves the result as the caller set it.
  if (argc != 2 || !IsText(argc, args, 0) || !IsText(argc, args, 1)) return;
  // No caption is passed: the two strings are the user name and password to start with, and
  // ShowNext in dialogs.cpp supplies the title.
  SetReal(result, Dialog_LoginAsync(Text(argc, args, 0), Text(argc, args, 1)));
}

// The file dialogs: a chosen path is allowed to the file built-ins (read for open, write for
// save) and becomes the result; a cancelled dialog gives "".
void FileDialog(ScriptValue& result, int argc, ScriptValue* args, int wantedArgs, bool save) {
  // Set first, so that wrong arguments, a cancelled dialog and an empty choice all end with the
  // same empty string.
  SetText(result, "");
  // The count must match exactly and every argument must be a string; otherwise no dialog opens,
  // though input is still cleared at the end.
  bool allText = argc == wantedArgs;
  for (int i = 0; i < wantedArgs && allText; ++i) allText = IsText(argc, args, i);
  if (allText) {
    DialogSpec spec;
    spec.kind = save ? DialogKind::SaveFile : DialogKind::OpenFile;
    spec.filter = Text(argc, args, 0);
    spec.initial = Text(argc, args, 1);
    // A starting name that is too long is cut rather than refused.
    if (spec.initial.size() > kFileNameLimit) spec.initial.resize(kFileNameLimit);
    // Only the _ext forms carry a folder and a caption; the two-argument forms leave those fields
    // at their defaults.
    if (wantedArgs == 4) {
      spec.folder = Text(argc, args, 2);
      spec.caption = Text(argc, args, 3);
    }
    DialogAnswer a = Dialog_Backend().RunModal(spec);
    if (a.confirmed && !a.text.empty()) {
      // The list entry is made from the full path, while the script receives the text just as the
      // dialog returned it.
      const std::string path = LoadSave_FullPath(a.text.c_str());
      if (save) {
        LoadSave_AddToSaveList(path.c_str());
      } else {
        LoadSave_AddToOpenList(path.c_str());
      }
      SetText(result, a.text);
    }
  }
  ClearInput();
}

FILE_ROUTINE(F_GetOpenFilename) { FileDialog(result, argc, args, 2, false); }
FILE_ROUTINE(F_GetSaveFilename) { FileDialog(result, argc, args, 2, true); }
FILE_ROUTINE(F_GetOpenFilenameExt) { FileDialog(result, argc, args, 4, false); }
FILE_ROUTINE(F_GetSaveFilenameExt) { FileDialog(result, argc, args, 4, true); }

// ---- splash and show ----------------------------------------------------------------------

FILE_ROUTINE(F_SplashSetCaption) { Splash().caption = IsText(argc, args, 0) ? Text(argc, args, 0) : ""; }

// The flag is a template argument, so each splash_set_ name gets its own routine without a
// hand-written body. An argument that rounds to 0 or less switches the flag off.
template <bool SplashSettings::*Flag>
FILE_ROUTINE(F_SplashSetFlag) {
  Splash().*Flag = Round(argc, args, 0) > 0;
}

FILE_ROUTINE(F_SplashSetScale) { Splash().scale = Real(argc, args, 0); }
FILE_ROUTINE(F_SplashSetSize) {
  Splash().width = Round(argc, args, 0);
  Splash().height = Round(argc, args, 1);
}
FILE_ROUTINE(F_SplashSetColor) { Splash().colour = Round(argc, args, 0); }

// loopArg is the index of the loop argument: 1 for splash_show_video and 2 for show_video, whose
// index 1 holds the full-screen choice. Input is cleared whether or not the video could be shown.
void ShowVideo(int argc, ScriptValue* args, int loopArg) {
  if (!Platform_ShowVideo(Text(argc, args, 0), Round(argc, args, loopArg) > 0))
    ReportError("Video file not found (or name too long).");
  ClearInput();
}
// delayArg plays the same part as loopArg in ShowVideo, but the value is passed on as a number
// instead of a switch.
void ShowImage(int argc, ScriptValue* args, int delayArg) {
  if (!Platform_ShowImage(Text(argc, args, 0), Round(argc, args, delayArg))) ReportError("Image file not found.");
  ClearInput();
}
void ShowTextFile(int argc, ScriptValue* args, int delayArg) {
  if (!Platform_ShowText(Text(argc, args, 0), Round(argc, args, delayArg))) ReportError("Text file not found.");
  ClearInput();
}
// Sets both flags to opposite values from one argument, replacing what splash_set_fullscreen and
// splash_set_main stored before. The change outlasts the show call, so later splash_show_ calls
// find it too.
void SetShowWindow(int argc, ScriptValue* args) {
  Splash().fullScreen = Round(argc, args, 1) > 0;
  Splash().mainWindow = !Splash().fullScreen;
}

FILE_ROUTINE(F_SplashShowVideo) { ShowVideo(argc, args, 1); }
FILE_ROUTINE(F_SplashShowImage) { ShowImage(argc, args, 1); }
FILE_ROUTINE(F_SplashShowText) { ShowTextFile(argc, args, 1); }
// The window choice is stored before the video starts; the same order holds for images and texts
// below.
FILE_ROUTINE(F_ShowVideo) {
  SetShowWindow(argc, args);
  ShowVideo(argc, args, 2);
}
FILE_ROUTINE(F_ShowImage) {
  SetShowWindow(argc, args);
  ShowImage(argc, args, 2);
}
FILE_ROUTINE(F_ShowText) {
  SetShowWindow(argc, args);
  // The colour takes index 2 here, which moves the delay to index 3. It overwrites the value from
  // splash_set_color.
  Splash().colour = Round(argc, args, 2);
  ShowTextFile(argc, args, 3);
}

// ---- not available here -------------------------------------------------------------------

enum class Unavailable { Zero, ZeroClear, OneClear, EmptyTextClear };
// One row describes a whole built-in: the name and argument count to register, the line to log and
// the answer to give.
struct UnavailableEntry {
  const char* name;
  int32_t argCount;
  const char* line;
  Unavailable answer;
};
// Rows are addressed by position through UnavailableAt<N>. Inserting or moving a row shifts the
// numbers after it, so the registration list below has to change along with it.
constexpr UnavailableEntry kUnavailable[] = {
    {"show_info", 0, "show_info(str) not supported\n", Unavailable::ZeroClear},
    {"load_info", 1, "load_info(str) not supported\n", Unavailable::Zero},
    {"show_message_ext", 4, "show_message_ext(str,but1,but2,but3) not impleneted\n", Unavailable::OneClear},
    {"message_background", 1, "message_background(back) not impleneted\n", Unavailable::Zero},
    {"message_button", 1, "message_button(spr) not impleneted\n", Unavailable::Zero},
    {"message_alpha", 1, "message_alpha(alpha) not impleneted\n", Unavailable::Zero},
    {"message_text_font", 4, "message_text_font(name,size,color,style) not impleneted\n", Unavailable::Zero},
    {"message_button_font", 4, "message_button_font(name,size,color,style) not impleneted\n", Unavailable::Zero},
    {"message_input_font", 4, "message_input_font(name,size,color,style) not impleneted\n", Unavailable::Zero},
    {"message_mouse_color", 1, "message_mouse_color(col) not impleneted\n", Unavailable::Zero},
    {"message_input_color", 1, "message_input_color(col) not impleneted\n", Unavailable::Zero},
    {"message_position", 2, "message_position(x,y) not impleneted\n", Unavailable::Zero},
    {"message_size", 2, "message_size(w,h)not impleneted\n", Unavailable::Zero},
    {"message_caption", 2, "message_caption(show,str) not impleneted\n", Unavailable::Zero},
    {"show_menu", 2, "show_menu(str,default) not implemented.\n", Unavailable::ZeroClear},
    {"show_menu_pos", 4, "show_menu_pos(X,Y,str,default) not implemented.\n", Unavailable::ZeroClear},
    {"get_color", 1, "get_color(def) is not implemented\n", Unavailable::ZeroClear},
    {"get_directory", 1, "get_directory(dname) not implemented.\n", Unavailable::EmptyTextClear},
    {"get_directory_alt", 2, "get_directory_alt(capt,root) not implemented.\n", Unavailable::EmptyTextClear},
};

// A routine is not told under which name it was called, so the row number is compiled in and each
// row gets its own instance.
template <int N>
FILE_ROUTINE(F_Unavailable) {
  const UnavailableEntry& e = kUnavailable[N];
  // The line is passed as an argument to "%s", so a percent sign in a row would print as it
  // stands.
  FILE_LOG("%s", e.line);
  if (e.answer == Unavailable::EmptyTextClear) {
    SetText(result, "");
  } else {
    SetReal(result, e.answer == Unavailable::OneClear ? 1 : 0);
  }
  // Zero is the one answer that leaves input alone; the three others end in Clear and do clear it.
  if (e.answer != Unavailable::Zero) ClearInput();
}

// Takes name, routine and count from the same row N, so the three cannot drift apart.
template <int N>
BuiltinEntry UnavailableAt() {
  return {kUnavailable[N].name, F_Unavailable<N>, kUnavailable[N].argCount};
}

}  // namespace

// Puts this file's routines, the highscore routines and the unavailable rows into one list. The
// names beside the UnavailableAt calls show which row each number means and must be kept in step
// with kUnavailable.
void InitInteractionDialogFunctions() {
  Builtin_RegisterAll({
      {"splash_set_caption", F_SplashSetCaption, 1},
      {"splash_set_fullscreen", F_SplashSetFlag<&SplashSettings::fullScreen>, 1},
      {"splash_set_border", F_SplashSetFlag<&SplashSettings::border>, 1},
      {"splash_set_size", F_SplashSetSize, 2},
      {"splash_set_adapt", F_SplashSetFlag<&SplashSettings::adapt>, 1},
      {"splash_set_top", F_SplashSetFlag<&SplashSettings::top>, 1},
      {"splash_set_color", F_SplashSetColor, 1},
      {"splash_set_main", F_SplashSetFlag<&SplashSettings::mainWindow>, 1},
      {"splash_set_scale", F_SplashSetScale, 1},
      {"splash_set_cursor", F_SplashSetFlag<&SplashSettings::cursor>, 1},
      {"splash_set_interrupt", F_SplashSetFlag<&SplashSettings::interrupt>, 1},
      {"splash_set_stop_key", F_SplashSetFlag<&SplashSettings::stopKey>, 1},
      {"splash_set_stop_mouse", F_SplashSetFlag<&SplashSettings::stopMouse>, 1},
      {"splash_show_video", F_SplashShowVideo, 2},
      {"splash_show_image", F_SplashShowImage, 2},
      {"splash_show_text", F_SplashShowText, 2},
      {"show_image", F_ShowImage, 3},
      {"show_video", F_ShowVideo, 3},
      {"show_text", F_ShowText, 4},
      {"show_message", F_ShowMessage, 1},
      {"show_question", F_ShowQuestion, 1},
      {"show_message_async", F_ShowMessageAsync, 1},
      {"show_question_async", F_ShowQuestionAsync, 1},
      {"show_error", F_ShowError, 2},
      UnavailableAt<0>(),  // show_info
      UnavailableAt<1>(),  // load_info
      {"highscore_show", F_HighscoreShow, 1},
      {"highscore_set_background", F_HighscoreSetBackground, 1},
      {"highscore_set_border", F_HighscoreSetBorder, 1},
      {"highscore_set_font", F_HighscoreSetFont, 3},
      {"highscore_set_strings", F_HighscoreSetStrings, 3},
      {"highscore_set_colors", F_HighscoreSetColors, 3},
      {"highscore_show_ext", F_HighscoreShowExt, 7},
      {"highscore_clear", F_HighscoreClear, 0},
      {"highscore_add", F_HighscoreAdd, 2},
      {"highscore_add_current", F_HighscoreAddCurrent, 0},
      {"highscore_value", F_HighscoreValue, 1},
      {"highscore_name", F_HighscoreName, 1},
      {"draw_highscore", F_DrawHighscore, 4},
      UnavailableAt<2>(),   // show_message_ext
      UnavailableAt<3>(),   // message_background
      UnavailableAt<4>(),   // message_button
      UnavailableAt<5>(),   // message_alpha
      UnavailableAt<6>(),   // message_text_font
      UnavailableAt<7>(),   // message_button_font
      UnavailableAt<8>(),   // message_input_font
      UnavailableAt<9>(),   // message_mouse_color
      UnavailableAt<10>(),  // message_input_color
      UnavailableAt<11>(),  // message_position
      UnavailableAt<12>(),  // message_size
      UnavailableAt<13>(),  // message_caption
      UnavailableAt<14>(),  // show_menu
      UnavailableAt<15>(),  // show_menu_pos
      {"get_integer", F_GetInteger, 2},
      {"get_integer_async", F_GetStringAsync, 2},
      {"get_string", F_GetString, 2},
      {"get_string_async", F_GetStringAsync, 2},
      {"get_login_async", F_GetLoginAsync, 2},
      UnavailableAt<16>(),  // get_color
      {"get_open_filename", F_GetOpenFilename, 2},
      {"get_save_filename", F_GetSaveFilename, 2},
      {"get_open_filename_ext", F_GetOpenFilenameExt, 4},
      {"get_save_filename_ext", F_GetSaveFilenameExt, 4},
      UnavailableAt<17>(),  // get_directory
      UnavailableAt<18>(),  // get_directory_alt
  });
  // Replaces the caption DialogState starts with. The built-ins above read it through
  // Dialog_Caption at each call, so a later change applies to the next dialog.
  Dialog_SetCaption("Quorvex:Vantil");
}
