// The older multiplayer built-ins answer failure, zero or empty texts; the "none set" ones leave
// the result as the caller prepared it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_report.h"
#include "lib/mplay_stubs.h"
#include "support/builtin_call.h"

namespace {

using qvtest::Val;

// The outcomes the table below tells apart: the real 0, an empty text, the text "(unknown)", and a
// result the routine never wrote to.
enum class Answer { Zero, Empty, Unknown, Untouched };

struct Case {
  const char* name;
  std::vector<Val> args;
  Answer answer;
};

// The result starts as a text that no routine answers, so one left alone can be told from one set
// to 0 or to an empty text. Both instances are null: these routines have to do without them. An
// unknown name fails the check and returns the sentinel instead of calling through a null record.
Val CallWithSentinel(const char* name, const std::vector<Val>& args) {
  Val result("sentinel");
  const BuiltinFunction* f = Code_Function_Get(qvtest::BuiltinId(name));
  EXPECT_NE(f, nullptr) << name;
  if (f == nullptr) return result;
  std::vector<ScriptValue> raw;
  for (const Val& a : args) raw.push_back(a.v);
  f->routine(result.v, nullptr, nullptr, static_cast<int>(raw.size()), raw.data());
  return result;
}

TEST(MPlayStubs, EveryBuiltinAnswersItsFixedValue) {
  // New records are appended, so the count before registration is the id of the first of them, and
  // the 29th sits at first + 28.
  const int32_t first = Code_Function_Count();
  InitMPlayFunctions();
  EXPECT_EQ(Code_Function_Count() - first, 29);
  EXPECT_STREQ(Code_Function_Get(first)->name, "mplay_init_ipx");
  EXPECT_STREQ(Code_Function_Get(first + 28)->name, "mplay_ipaddress");

  // One row for each of the 29 names. The arguments have plausible kinds; a player, for instance,
  // is given by name in one row and by number in another.
  const std::vector<Case> cases = {
      {"mplay_init_ipx", {}, Answer::Zero},
      {"mplay_init_tcpip", {"127.0.0.1"}, Answer::Zero},
      {"mplay_init_modem", {"a", "b"}, Answer::Zero},
      {"mplay_init_serial", {1, 2, 3, 4, 5}, Answer::Zero},
      {"mplay_connect_status", {}, Answer::Zero},
      {"mplay_end", {}, Answer::Untouched},
      {"mplay_session_mode", {1}, Answer::Untouched},
      {"mplay_session_create", {"s", 4, "me"}, Answer::Zero},
      {"mplay_session_find", {}, Answer::Zero},
      {"mplay_session_name", {0}, Answer::Empty},
      {"mplay_session_join", {0, "me"}, Answer::Zero},
      {"mplay_session_status", {}, Answer::Zero},
      {"mplay_session_end", {}, Answer::Untouched},
      {"mplay_player_find", {}, Answer::Zero},
      {"mplay_player_name", {0}, Answer::Empty},
      {"mplay_player_id", {0}, Answer::Zero},
      {"mplay_data_write", {0, "v"}, Answer::Zero},
      {"mplay_data_read", {0}, Answer::Zero},
      {"mplay_data_mode", {1}, Answer::Untouched},
      {"mplay_message_send", {"bob", 1, 2}, Answer::Zero},
      {"mplay_message_send_guaranteed", {0, 1, "v"}, Answer::Zero},
      {"mplay_message_receive", {"bob"}, Answer::Zero},
      {"mplay_message_id", {}, Answer::Zero},
      {"mplay_message_value", {}, Answer::Zero},
      {"mplay_message_player", {}, Answer::Zero},
      {"mplay_message_name", {}, Answer::Unknown},
      {"mplay_message_count", {0}, Answer::Zero},
      {"mplay_message_clear", {0}, Answer::Untouched},
      {"mplay_ipaddress", {}, Answer::Empty},
  };
  for (const Case& c : cases) {
    Val r = CallWithSentinel(c.name, c.args);
    switch (c.answer) {
      case Answer::Zero:
        // The kind is checked before the number, because the sentinel is a text and reading a
        // number from it would prove little.
        EXPECT_FALSE(r.isString()) << c.name;
        EXPECT_EQ(r.real(), 0) << c.name;
        break;
      case Answer::Empty:
        EXPECT_TRUE(r.isString() && r.text().empty()) << c.name;
        break;
      case Answer::Unknown:
        EXPECT_EQ(r.text(), "(unknown)") << c.name;
        break;
      case Answer::Untouched:
        EXPECT_EQ(r.text(), "sentinel") << c.name;
        break;
    }
  }
  // Looked at once after all calls: answering failure must not raise an error report.
  EXPECT_EQ(qvtest::LastErrorText(), "");
}

}  // namespace
