// The dialog built-ins over a scripted back end that also records what each dialog was shown:
// the asynchronous queue completing into dialog events one step apart, the modal built-ins'
// texts, defaults and results, the file dialogs' allow-lists, and the unavailable built-ins.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/async_request.h"
#include "lib/dialog_builtins.h"
#include "lib/dialogs.h"
#include "lib/file_fixture.h"
#include "lib/http_builtins.h"
#include "platform/dialog_backend.h"
#include "support/capture_console.h"

namespace {

// Every dialog handed to the back end, modal or not, in the order shown. Tests index it to check
// texts and defaults.
std::vector<DialogSpec> g_shown;
std::string g_defaultLog;

// Wraps the scripted back end: a dialog's spec is recorded before being passed on, while polling
// goes straight through, so answers behave as they would without the wrapper.
class RecordingBackend : public DialogBackend {
 public:
  explicit RecordingBackend(const std::string& answers)
      : inner_(Dialog_MakeScriptedBackend(answers, [](const char* l) { g_defaultLog += l; })) {}
  DialogAnswer RunModal(const DialogSpec& spec) override {
    g_shown.push_back(spec);
    return inner_->RunModal(spec);
  }
  void Open(const DialogSpec& spec) override {
    g_shown.push_back(spec);
    inner_->Open(spec);
  }
  bool Poll(DialogAnswer* out) override { return inner_->Poll(out); }
  bool IsOpen() const override { return inner_->IsOpen(); }

 private:
  std::unique_ptr<DialogBackend> inner_;
};

struct Event {
  int32_t subtype;
  double id, status, value;
  std::string result, username, password;
};
std::vector<Event> g_events;

// Handler given to AsyncRequest_RunStage. It copies the fields out of the event's map while the
// event is being raised, because tests look at them after the stage is over.
void Raise(int32_t subtype, int32_t map) {
  auto text = [&](const char* k) {
    qvtest::Val v = qvtest::CallBuiltin("ds_map_find_value", {map, k});
    return ScriptValue_Kind(v.v) == VALUE_STRING ? v.text() : std::string("<none>");
  };
  auto real = [&](const char* k) { return qvtest::CallBuiltin("ds_map_find_value", {map, k}).real(); };
  g_events.push_back({subtype, real("id"), real("status"), real("value"), text("result"), text("username"),
                      text("password")});
}

}  // namespace

class DialogBuiltins : public FileBuiltins {
 protected:
  static void SetUpTestSuite() {
    FileBuiltins::SetUpTestSuite();
    if (Id("show_message") < 0) InitInteractionDialogFunctions();
  }
  // Also empties the three recording globals, which would otherwise carry over from the test
  // before.
  void SetUp() override {
    FileBuiltins::SetUp();
    AsyncRequest_SetMapHooks({Http_HeaderMap, Http_DestroyMap});
    g_shown.clear();
    g_events.clear();
    g_defaultLog.clear();
  }
  void TearDown() override {
    // Requests and the dialog queue are dropped before the back end, so no dialog left waiting by
    // one test reaches the next.
    AsyncRequest_FreeAll();
    Dialog_Reset();
    Dialog_SetBackend(nullptr);
    FileBuiltins::TearDown();
  }
  // Answers are separated by semicolons and used up one per dialog, in the order the dialogs are
  // shown; a bar splits a login's user name from its password.
  static void Answers(const std::string& answers) { Dialog_SetBackend(std::make_unique<RecordingBackend>(answers)); }
  // One asynchronous stage of the step.
  static void Step() {
    // Polling first hands a finished answer to its request, so that the stage right after can
    // raise the event in the same step.
    Dialog_Poll();
    AsyncRequest_RunStage(Raise);
  }
};

TEST_F(DialogBuiltins, AsyncDialogsCompleteOnePerStepInCallOrder) {
  // In call order: three messages, a string, a login, a cancelled integer, a login with an empty
  // user name, and a question answered with No.
  Answers("ok;ok;ok;ok=12abc;ok=bob|pw;cancel=ignored;ok=|secret;cancel");
  std::vector<double> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(Call("show_message_async", {("m" + std::to_string(i)).c_str()}).real());
  ids.push_back(Call("get_string_async", {"Name?", "x"}).real());
  ids.push_back(Call("get_login_async", {"u", "p"}).real());
  ids.push_back(Call("get_integer_async", {"n?", 2.5}).real());
  ids.push_back(Call("get_login_async", {"", ""}).real());
  ids.push_back(Call("show_question_async", {"q?"}).real());
  // Ids are handed out one after another when the call is made, not when the dialog opens.
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[0] + double(i));
  // Only the oldest request is on screen.
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0].text, "m0");

  for (size_t step = 0; step < ids.size(); ++step) {
    Step();
    // ASSERT, because the checks below index g_events up to ids.size().
    ASSERT_EQ(g_events.size(), step + 1) << "one event per step";
  }
  // An extra step raises nothing, so no answer is delivered twice.
  Step();
  EXPECT_EQ(g_events.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(g_events[i].subtype, 63);
    EXPECT_EQ(g_events[i].id, ids[i]);
  }
  EXPECT_EQ(g_events[0].status, 1);
  EXPECT_EQ(g_events[0].result, "<none>");  // a message map holds only id and status
  const Event& input = g_events[3];
  EXPECT_EQ(input.result, "12abc");
  // The number is read from the start of the text and stops at the first letter: "12abc" gives 12,
  // while the result keeps the whole text.
  EXPECT_EQ(input.value, 12);
  EXPECT_EQ(input.status, 1);
  EXPECT_EQ(g_events[4].username, "bob");
  EXPECT_EQ(g_events[4].password, "pw");
  EXPECT_EQ(g_events[4].status, 4);  // user name length + 1
  const Event& cancelled = g_events[5];
  // The text after "cancel=" is dropped: a cancelled dialog gives an empty result, value 0 and
  // status 0.
  EXPECT_EQ(cancelled.result, "");
  EXPECT_EQ(cancelled.value, 0);
  EXPECT_EQ(cancelled.status, 0);
  EXPECT_EQ(g_events[6].username, "");
  EXPECT_EQ(g_events[6].password, "secret");
  // An empty user name gives status 0 even though the login was confirmed, so the status alone
  // does not tell it from a cancel.
  EXPECT_EQ(g_events[6].status, 0);
  EXPECT_EQ(g_events[7].result, "");  // No
  EXPECT_EQ(g_events[7].status, 0);

  // What the dialogs were shown: the caption, the async integer default written as "%d".
  EXPECT_EQ(g_shown[3].caption, "Quorvex:Vantil");
  EXPECT_EQ(g_shown[3].initial, "x");
  EXPECT_EQ(g_shown[5].initial, "2");
  EXPECT_EQ(g_shown[4].initial, "u");
  EXPECT_EQ(g_shown[4].password, "p");
  EXPECT_EQ(Dialog_QueueLength(), 0);
}

TEST_F(DialogBuiltins, ModalDialogLeavesTheAsynchronousAnswerAlone) {
  Answers("ok=async;ok=modal");
  double id = Call("get_string_async", {"a", ""}).real();
  // The asynchronous dialog opened first and took the first answer. The modal one takes the
  // second, and the first stays waiting until Step polls it.
  EXPECT_EQ(Call("get_string", {"b", ""}).text(), "modal");
  Step();
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].id, id);
  EXPECT_EQ(g_events[0].result, "async");
}

TEST_F(DialogBuiltins, AnswerForAFinishedOrUnknownRequestChangesNothing) {
  Answers("ok=first");
  double id = Call("get_string_async", {"a", ""}).real();
  // Polls without running the stage, so the request is answered but still exists when the late
  // answer arrives.
  Dialog_Poll();
  Dialog_Complete(static_cast<int32_t>(id), 0, "late");  // already answered
  Dialog_Complete(12345, 1, "nobody");
  AsyncRequest_RunStage(Raise);
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].result, "first");
  // The stage has raised the event and removed the request, so this id is now as unknown as 12345
  // and no second event follows.
  Dialog_Complete(static_cast<int32_t>(id), 1, "after delete");  // the request is gone
  Step();
  EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(DialogBuiltins, ModalBuiltinsShowAndReturn) {
  struct Case {
    const char* builtin;
    std::vector<qvtest::Val> args;
    const char* answers;
    const char* shownText;     // null: no dialog
    const char* shownInitial;  // null: not checked
    qvtest::Val result;
  };
  // '#' becomes a carriage return in messages and default texts, but a question keeps it. Whole
  // numbers show without decimals, 2.5 as "2.50". get_integer shows 3.6 rounded to "4" and returns
  // 4 on cancel, yet takes a typed 2.5 as it is; a text default gives 0 on cancel. An empty
  // message, a wrong kind or a missing argument shows no dialog.
  const Case cases[] = {
      {"show_message", {5}, "", "5", nullptr, 1},
      {"show_message", {2.5}, "", "2.50", nullptr, 1},
      {"show_message", {"a#b"}, "", "a\rb", nullptr, 1},
      {"show_message", {""}, "", nullptr, nullptr, 1},
      {"show_question", {"q#"}, "yes", "q#", nullptr, 1},
      {"show_question", {"q"}, "no", "q", nullptr, 0},
      {"show_question", {"q"}, "", "q", nullptr, 0},  // no answer left: No
      {"get_integer", {"p", 3.6}, "cancel", "p", "4", 4},
      {"get_integer", {"p", 3.6}, "ok=2.5", "p", "4", 2.5},
      {"get_integer", {"p", 1}, "ok=  -1.5e2x", "p", "1", -150},
      {"get_integer", {"p", 1}, "ok=abc", "p", "1", 0},
      {"get_integer", {"p", "7"}, "cancel", "p", "7", 0},
      {"get_integer", {"p", -0.4}, "cancel", "p", "0", 0},
      {"get_string", {"p", 3}, "cancel", "p", "3.00", ""},
      {"get_string", {"p", "x#y"}, "ok=typed", "p", "x\ry", "typed"},
      {"get_open_filename", {5, "x"}, "ok=/tmp/x", nullptr, nullptr, ""},
      {"get_save_filename_ext", {"a", "b", "c"}, "ok=/tmp/x", nullptr, nullptr, ""},
      {"get_login_async", {"only one"}, "", nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.builtin) + " " + c.answers);
    Answers(c.answers);
    g_shown.clear();
    qvtest::Val r = Call(c.builtin, c.args);
    if (c.shownText == nullptr) {
      EXPECT_TRUE(g_shown.empty());
    } else {
      ASSERT_EQ(g_shown.size(), 1u);
      EXPECT_EQ(g_shown[0].text, c.shownText);
      if (c.shownInitial != nullptr) EXPECT_EQ(g_shown[0].initial, c.shownInitial);
    }
    // Kinds are compared first, as the branch below picks the accessor by the kind of the result.
    ASSERT_EQ(ScriptValue_Kind(r.v), ScriptValue_Kind(c.result.v));
    if (ScriptValue_Kind(r.v) == VALUE_STRING) {
      EXPECT_EQ(r.text(), c.result.text());
    } else {
      EXPECT_EQ(r.real(), c.result.real());
    }
  }
  // The log is cleared only in SetUp, so it still holds the line from the question case that had
  // no answer left.
  EXPECT_NE(g_defaultLog.find("question dialog takes its default"), std::string::npos);
}

TEST_F(DialogBuiltins, SaveDialogAllowsExactlyTheChosenPath) {
  // Beside the save area's base folder: outside the game folder, the current one and the save area.
  const std::filesystem::path chosen = save_.parent_path().parent_path() / "chosen";
  const std::filesystem::path outside = chosen / "out.txt";
  const std::filesystem::path other = chosen / "other.txt";
  // The folder has to exist so that the first open is refused because of its path and not for want
  // of a folder.
  std::filesystem::create_directories(outside.parent_path());
  Answers("ok=" + outside.string() + ";cancel");
  EXPECT_EQ(Call("file_text_open_write", {outside.c_str()}).real(), -1);
  EXPECT_EQ(Call("get_save_filename", {"Text|*.txt", "out.txt"}).text(), outside.string());
  EXPECT_EQ(g_shown.back().filter, "Text|*.txt");
  // The same open that gave -1 before now works, because the save dialog returned this path.
  double f = Call("file_text_open_write", {outside.c_str()}).real();
  EXPECT_GE(f, 0);
  Call("file_text_write_string", {f, "kept"});
  Call("file_text_close", {f});
  EXPECT_EQ(Get(outside), "kept");
  // A neighbour in the same folder is still refused: the permission covers the one file, not its
  // folder.
  EXPECT_EQ(Call("file_text_open_write", {other.c_str()}).real(), -1);
  EXPECT_EQ(Call("get_open_filename", {"Text|*.txt", ""}).text(), "");  // cancelled
}

TEST_F(DialogBuiltins, UnavailableBuiltinsLogTheirLine) {
  qvtest::CaptureConsole log(&Core_GeneralLog());
  EXPECT_EQ(Call("message_size", {1, 2}).real(), 0);
  EXPECT_EQ(Call("show_message_ext", {"a", "b", "c", "d"}).real(), 1);
  EXPECT_EQ(Call("get_directory", {"x"}).text(), "");
  // The log is compared as a whole, so the wording, line breaks and order of the three messages
  // are all fixed.
  EXPECT_EQ(log.text,
            "message_size(w,h)not impleneted\n"
            "show_message_ext(str,but1,but2,but3) not impleneted\n"
            "get_directory(dname) not implemented.\n");
}

TEST_F(DialogBuiltins, ShowErrorIsFatalFromOneHalf) {
  // The mild case has to come first: the second call sets abort, which would hide what 0.49 does.
  Call("show_error", {"soft", 0.49});
  EXPECT_FALSE(Core_ErrorState().abort);
  EXPECT_NE(LastError().find("soft"), std::string::npos);
  Call("show_error", {"hard", 0.5});
  EXPECT_TRUE(Core_ErrorState().abort);
}

TEST(ScriptedDialogAnswers, EscapesAndDefaults) {
  std::string log;
  // A lambda without captures cannot reach a local variable, so it writes through this static
  // pointer, which is set again on every run.
  static std::string* sink;
  sink = &log;
  // After C++ escaping the first answer reads a\;b\|c|p\\w: a backslash makes the next separator
  // or backslash literal, and only the bare bar divides the name from the password.
  auto backend = Dialog_MakeScriptedBackend("ok=a\\;b\\|c|p\\\\w;;no", [](const char* l) { *sink += l; });
  DialogSpec login;
  login.kind = DialogKind::Login;
  DialogAnswer a = backend->RunModal(login);
  EXPECT_TRUE(a.confirmed);
  EXPECT_EQ(a.text, "a;b|c");
  EXPECT_EQ(a.password, "p\\w");
  DialogSpec question;
  question.kind = DialogKind::Question;
  // The empty entry between the two semicolons is no answer: the question takes "no", which leaves
  // nothing for the message after it.
  EXPECT_FALSE(backend->RunModal(question).confirmed);
  DialogSpec message;
  message.kind = DialogKind::Message;
  message.text = "The host has left the game.";
  EXPECT_TRUE(backend->RunModal(message).confirmed);  // default OK
  // Only the message that ran out of answers is logged, first its text and then the default taken;
  // the two scripted answers leave no line.
  EXPECT_EQ(log, "Message: The host has left the game.\nNo scripted answer left: the message dialog takes its default\n");
}
