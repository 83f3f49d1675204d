/*
 * Checks how compile and runtime errors become text, which log, dialog and world effects follow,
 * and how events are named. The fixture gives its tests a reset error state, dialogs off, fresh
 * global variables and a FakeWorld whose current event is a step event of object 3. A test then
 * adjusts the event, hooks or state, raises an error, and reads the outcome from Error_LastText, a
 * captured console, g_Dialog or the fake world. Error state and hooks are shared by the whole
 * process, so TearDown resets them for the next test.
 */
#include "core/error_report.h"

#include <gtest/gtest.h>

#include "support/capture_console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/memory_manager.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "core/world_interface.h"
#include "support/fake_world.h"

namespace {

struct ErrorLogCapture : qvtest::CaptureConsole {
  ErrorLogCapture() : CaptureConsole(&Core_ErrorLog()) {}
};

// Lines of 92 hashes frame a report; 92 dashes open the stack and global-variable sections that
// follow it.
const std::string kHashes(92, '#');
const std::string kDashes(92, '-');

// The dialog hook below captures nothing, so it records its calls here and takes its answer from
// here. Setting answerAbort to true plays a user who chooses to abort.
struct DialogRecord {
  int shown = 0;
  bool lastMayIgnore = false;
  std::string lastText;
  bool answerAbort = false;
} g_Dialog;

class ErrorReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    g_Dialog = DialogRecord{};
    Variable_CreateGlobals();
    world.SetObjectName(3, "objPlayer");
    world.event.type = 3;
    world.event.number = 0;
    // The action index counts from zero but is reported from one: 0 here is printed as "action
    // number 1".
    world.event.action = 0;
    world.event.objectIndex = 3;
  }
  void TearDown() override {
    Error_SetHooks(nullptr);
    Error_ResetState();
    Variable_ReleaseAll();
  }
  static void UseDialog() {
    ErrorHooks hooks{};
    hooks.showDialog = [](const char* text, bool mayIgnore) {
      ++g_Dialog.shown;
      g_Dialog.lastMayIgnore = mayIgnore;
      g_Dialog.lastText = text;
      return g_Dialog.answerAbort;
    };
    Error_SetHooks(&hooks);
    // SetUp cleared this flag, so installing the hook has to go together with turning dialogs back
    // on.
    Core_ErrorState().dialogs = true;
  }
  FakeWorld world;
};

}  // namespace

TEST_F(ErrorReportTest, CompileErrorsKeepTheFirstAndFrameThePosition) {
  // Offset 11 is the semicolon in the second line. That line starts at offset 7, so the column is
  // 11 - 7 = 4, shown from one as position 5.
  Error_ReportCompile("x = 1;\ny = ;\n", false, 11, "unexpected symbol");
  Error_ReportCompile("other", false, 0, "second");
  EXPECT_STREQ(Error_LastCompile(), "Error in code at line 2:\n   y = ;\n\nat position 5: unexpected symbol");

  // While pending is set, a further compile error is dropped, as "second" was above. Clearing it
  // lets the next report replace the text.
  Core_ErrorState().pending = false;
  Error_ReportCompile("bad", false, 0, "oops");
  EXPECT_STREQ(Error_LastCompile(), "Error in code at line 1:\n   bad\n\nat position 1: oops");
  Core_ErrorState().pending = false;
  // An offset past the end is pulled back to the text's length: 99 becomes 3, shown as position 4.
  // The true argument picks the one-line expression form.
  Error_ReportCompile("1 +", true, 99, "missing operand");
  EXPECT_STREQ(Error_LastCompile(), "Error in expression: 1 +\n position 4: missing operand");
}

TEST_F(ErrorReportTest, NonFatalBuiltInErrorWithDialogsOff) {
  ErrorLogCapture log;
  Error_ReportRuntime("bad argument", false);
  std::string header = "ERROR in\naction number 1\nof  Step Event0\nfor object objPlayer:\n\n\nbad argument";
  std::string report = kHashes + "\n" + header + "\n" + kHashes + "\n";
  EXPECT_EQ(log.text, "ERROR!!! :: " + report + "\n");
  EXPECT_STREQ(Error_LastText(), report.c_str());
  EXPECT_TRUE(Core_ErrorState().occurred);
  EXPECT_FALSE(Core_ErrorState().abort);
  // The fatal tests expect -400 here. A non-fatal error shows -1, yet the input is still cleared
  // once.
  EXPECT_EQ(world.roomChangeCode, -1);
  EXPECT_EQ(world.inputClears, 1);
  // Showing the last error again (as a debugger might) reads the text before replacing it.
  Error_Display(Error_LastText(), false);
  // Error_Display keeps the text as given, without a second frame, so the stored report stays
  // equal to itself.
  EXPECT_STREQ(Error_LastText(), report.c_str());
}

TEST_F(ErrorReportTest, FatalErrorEndsTheGameAndSilencesLaterErrors) {
  UseDialog();
  Core_ErrorState().allFatal = true;  // the game option: every error is fatal
  ErrorLogCapture log;
  // The call passes false for fatal, but allFatal overrides it: the dialog may not be ignored, and
  // the abort follows although answerAbort is still false.
  Error_ReportRuntime("boom", false);
  EXPECT_EQ(g_Dialog.shown, 1);
  EXPECT_FALSE(g_Dialog.lastMayIgnore);
  EXPECT_TRUE(Core_ErrorState().abort);
  EXPECT_EQ(world.roomChangeCode, -400);
  EXPECT_EQ(world.quitRequests, 1);

  std::string before = log.text;
  Error_Display("later", false);
  Error_ReportRuntime("later again", true);
  EXPECT_EQ(log.text, before);
  EXPECT_EQ(g_Dialog.shown, 1);
}

TEST_F(ErrorReportTest, AbortInTheDialogMakesAnErrorFatal) {
  UseDialog();
  // The error itself is non-fatal and may be ignored, so the abort state and the -400 below come
  // from this answer alone.
  g_Dialog.answerAbort = true;
  Error_Display("choose", false);
  EXPECT_TRUE(g_Dialog.lastMayIgnore);
  std::string laidOut = "\r\n" + std::string(43, '_') + "\r\nchoose";
  EXPECT_EQ(g_Dialog.lastText, laidOut);
  EXPECT_EQ(std::string(ErrorForm_CopyText()), laidOut);
  ErrorForm_Clear();
  EXPECT_EQ(ErrorForm_CopyText(), nullptr);
  EXPECT_TRUE(Core_ErrorState().abort);
  EXPECT_EQ(world.roomChangeCode, -400);
}

TEST_F(ErrorReportTest, ReportHeadersAndVmFraming) {
  struct Vm {
    static bool State(ErrorVmState* out) {
      out->current.hasCode = true;
      out->current.codeName = "gml_Script_inner";
      out->current.hasLineInfo = true;
      // The code names set here appear nowhere in the expected text: with line information
      // present, the directive name is printed instead.
      out->current.directiveName = "qvs_Object_objPlayer_Step_12";
      out->current.line = 4;
      out->current.lineText = "a = b[3];";
      out->callDepth = 1;
      return true;
    }
    static bool Frame(int32_t i, ErrorVmFrame* out) {
      // Index 0 is the direct caller; the current code is reported by State and is not part of
      // this walk.
      if (i == 0) {
        out->hasCode = true;
        out->hasLineInfo = true;
        out->directiveName = "qvs_Object_objPlayer_Create_7";
        out->codeName = "caller";
        out->line = 9;
        out->lineText = "scr();";
        return true;
      }
      if (i == 1) {
        out->hasCode = false;  // the walk stops here
        return true;
      }
      return false;
    }
  };
  ErrorHooks hooks{};
  hooks.vmState = Vm::State;
  hooks.vmFrame = Vm::Frame;
  Error_SetHooks(&hooks);
  ErrorLogCapture log;
  Error_ReportRuntime("index", true);
  // The header says action number 7 although the world's action index is 0. The 7 matches the
  // number ending the caller's directive name, not the 12 ending the current one. The stack
  // section comes after the closing hashes.
  std::string expected = "ERROR!!! :: " + kHashes + "\n" +
                         "FATAL ERROR in\naction number 7\nof  Step Event0\nfor object objPlayer:\n\n\nindex\n" +
                         " at qvs_Object_objPlayer_Step_12 (line 4) - a = b[3];\n" + kHashes + "\n" +
                         kDashes + "\nstack frame is\nqvs_Object_objPlayer_Step_12 (line 4)\n" +
                         "called from - qvs_Object_objPlayer_Create_7 (line 9) - scr();\n\n";
  EXPECT_EQ(log.text, expected);
}

TEST_F(ErrorReportTest, TimeLineAndShaderHeaders) {
  world.SetTimelineName(2, "tlIntro");
  // With type 100000 the event number is printed as the time step, and objectIndex is looked up
  // among time lines, so 2 gives tlIntro.
  world.event.type = 100000;
  world.event.number = 30;
  world.event.objectIndex = 2;
  world.event.action = 1;
  Error_ReportRuntime("m", false);
  EXPECT_EQ(std::string(Error_LastText()),
            kHashes + "\nERROR in\naction number 2\nat time step30\nof time line tlIntro:\n\n\nm\n" + kHashes + "\n");

  // Type -1 with a shader context replaces the action, event and object lines by the shader's
  // name; the true flag gives the "Fragment" wording.
  world.event.type = -1;
  Error_SetShaderContext("shBlur", true);
  Error_ReportRuntime("syntax", true);
  EXPECT_EQ(std::string(Error_LastText()),
            kHashes + "\nFATAL ERROR in Fragment Shader compilation\n\nShaderName: shBlur\n\n\nsyntax\n\n" +
                kHashes + "\n");
}

TEST_F(ErrorReportTest, GlobalsAreDumpedAfterTheReport) {
  int32_t id = 100000 + 7;
  ScriptValue s = ScriptValue_String("hi");
  Variable_SetGlobal(id, -1, &s);
  // Freed before the report is made, yet the dump still prints "hi": the variable keeps its own
  // hold on the text.
  ScriptValue_Free(&s);
  ErrorLogCapture log;
  Error_ReportRuntime("m", false);
  std::string tail = kDashes + "\nGlobal Variables : \n<unknown variable>(100007) = \"hi\"\n";
  // Guards the subtraction below: with a shorter log the unsigned difference would wrap and substr
  // would throw.
  ASSERT_GE(log.text.size(), tail.size());
  EXPECT_EQ(log.text.substr(log.text.size() - tail.size()), tail);
}

TEST(ErrorDialogLayout, TabsAndLineEnds) {
  // A tab fills up to the next multiple of 8, so after "a" it becomes 7 spaces. A line-break
  // character and one directly after it make a single CRLF, which is why "\n\n" leaves no blank
  // line.
  struct Case {
    const char* message;
    const char* body;
  } cases[] = {
      {"a\tb", "a       b"},
      {"x\r\ny\n\nz", "x\r\ny\r\nz"},
      {"p\n\rq\r", "p\r\nq\r\n"},
      {nullptr, ""},
  };
  std::string rule = "\r\n" + std::string(43, '_') + "\r\n";
  for (const Case& c : cases) {
    char* text = Error_LayoutDialogText(c.message);
    EXPECT_EQ(std::string(text), rule + c.body) << (c.message ? c.message : "null");
    QV_FREE(text);
  }
}

TEST(EventNames, DescribeAndShortNames) {
  // Type 7 splits by number: 12 is User Defined 2, 55 is Boundary View 5, and 65 gets the Async
  // prefix though it has no name. The step texts begin with a space, which gives report headers
  // their double space in "of  Step Event0".
  struct Case {
    int32_t type, number;
    const char* describe;
    const char* shortName;
  } cases[] = {
      {0, 0, "Create Event", "Create"},
      {2, 4, "Alarm Event for alarm 4", "Alarm 4"},
      {3, 0, " Step Event0", "Step"},
      {3, 1, " Step Event1", "BeginStep"},
      {5, 37, "Keyboard Event for <Left> Key", "<Left>"},
      {5, 200, "Keyboard Event for <unknown> Key", "<unknown>"},
      {9, 65, "Key Press Event for A-key Key", "press A-key"},
      {10, 100, "Key Release Event for Keypad-4 Key", "release Keypad-4"},
      {5, 112, "Keyboard Event for F1 Key", "F1"},
      {6, 23, "Mouse Event for Joystick 1 Button 3", "Joystick 1 Button 3"},
      {6, 33, "Mouse Event for Joystick 2 Up", "Joystick 2 Up"},
      {6, 58, "Mouse Event for Glob Middle Released", "Glob Middle Released"},
      {7, 12, "Other Event: User Defined 2", "User Defined 2"},
      {7, 55, "Other Event: Boundary View 5", "Boundary View 5"},
      {7, 65, "Async Event: <unknown>", "<unknown>"},
      {7, 68, "Async Event: Networking", "Networking"},
      {8, 0, "Draw Event", "Draw"},
      {11, 0, "<Unknown Event>", "<Unknown Event>"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(Event_Describe(c.type, c.number), c.describe) << c.type << "," << c.number;
    EXPECT_STREQ(Event_ShortName(c.type, c.number), c.shortName) << c.type << "," << c.number;
  }
}

TEST(ErrorForms, StartUpCreatesTheErrorFormAndLogsTheThreeForms) {
  qvtest::CaptureConsole log(&Core_GeneralLog());
  Error_CreateForms();
  EXPECT_EQ(log.text, "Create Score Form\nCreate Load Form\nCreate Error Form\n");
  EXPECT_EQ(Error_Form().text, nullptr);
  EXPECT_FALSE(Error_Form().mayIgnore);
}

TEST_F(ErrorReportTest, LongTextsAreCutWhereTheBuffersEnd) {
  // The report header holds at most 32767 bytes; the framing around it is kept whole.
  std::string message(40000, 'm');
  Error_ReportRuntime(message.c_str(), false);
  std::string text = Error_LastText();
  // The sum is 92 + 1 + 32767 + 1 + 92 + 1 = 32954 bytes: the cut falls on the header and message,
  // so the closing hashes survive.
  EXPECT_EQ(text.size(), kHashes.size() + 1 + 32767 + 1 + kHashes.size() + 1);
  EXPECT_EQ(text.substr(text.size() - kHashes.size() - 1), kHashes + "\n");

  // The dialog text holds at most twice the message length plus 255 bytes.
  std::string tabs(100, '\t');
  char* laidOut = Error_LayoutDialogText(tabs.c_str());
  // Uncut, this would be a 47-byte rule plus 100 tabs of 8 spaces, 847 bytes; the limit is 2 * 100
  // + 255 = 455, rule included.
  EXPECT_EQ(std::strlen(laidOut), 2 * tabs.size() + 255);
  QV_FREE(laidOut);

  // A world that names nothing still gives a report.
  const WorldInterface fake = World();
  WorldInterface nameless = fake;
  nameless.objectName = [](int32_t) -> const char* { return nullptr; };
  World_RegisterInterface(&nameless);
  Error_ReportRuntime("m", false);
  EXPECT_NE(std::string(Error_LastText()).find("for object <undefined>:"), std::string::npos);
  // Type 4 looks its number up as an object, so a missing name shows in the event text too.
  EXPECT_STREQ(Event_Describe(4, 3), " Step Event<undefined>");
  World_RegisterInterface(&fake);
}
