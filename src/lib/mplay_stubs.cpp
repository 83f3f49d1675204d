#include "lib/mplay_stubs.h"

#include "core/builtin_result.h"
#include "core/builtin_table.h"
#include "core/real_convert.h"
#include "core/registration_table.h"
#include "core/script_value.h"

namespace {

// The only state: the session mode that mplay_session_mode stores and nothing reads. The last
// message (id, value, sender) and the player lists stay empty, so their built-ins answer the
// empty forms directly.
struct MPlayState {
  bool sessionMode = false;
};
MPlayState& State() {
  static MPlayState s;
  return s;
}

void F_False(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue*) { SetReal(result, 0); }
void F_EmptyText(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue*) { SetText(result, ""); }
// Leaves the result as the caller prepared it.
void F_NoneSet(ScriptValue&, CInstance*, CInstance*, int, ScriptValue*) {}

void F_SessionMode(ScriptValue&, CInstance*, CInstance*, int argc, ScriptValue* args) {
  if (argc >= 1) State().sessionMode = qv::RoundToInt32(args[0].real) > 0;
}

// No message was ever received, so its sender has no name.
void F_MessageName(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue*) { SetText(result, "(unknown)"); }

QV_REGISTRATION_TABLE constexpr BuiltinEntry kFunctions[] = {
    {"mplay_init_ipx", F_False, 0},
    {"mplay_init_tcpip", F_False, 1},
    {"mplay_init_modem", F_False, 2},
    {"mplay_init_serial", F_False, 5},
    {"mplay_connect_status", F_False, 0},
    {"mplay_end", F_NoneSet, 0},
    {"mplay_session_mode", F_SessionMode, 1},
    {"mplay_session_create", F_False, 3},
    {"mplay_session_find", F_False, 0},
    {"mplay_session_name", F_EmptyText, 1},
    {"mplay_session_join", F_False, 2},
    {"mplay_session_status", F_False, 0},
    {"mplay_session_end", F_NoneSet, 0},
    {"mplay_player_find", F_False, 0},
    {"mplay_player_name", F_EmptyText, 1},
    {"mplay_player_id", F_False, 1},
    {"mplay_data_write", F_False, 2},
    {"mplay_data_read", F_False, 1},
    {"mplay_data_mode", F_NoneSet, 1},
    {"mplay_message_send", F_False, 3},
    {"mplay_message_send_guaranteed", F_False, 3},
    {"mplay_message_receive", F_False, 1},
    {"mplay_message_id", F_False, 0},
    {"mplay_message_value", F_False, 0},
    {"mplay_message_player", F_False, 0},
    {"mplay_message_name", F_MessageName, 0},
    {"mplay_message_count", F_False, 1},
    {"mplay_message_clear", F_NoneSet, 1},
    {"mplay_ipaddress", F_EmptyText, 0},
};

}  // namespace

void InitMPlayFunctions() {
  Builtin_RegisterAll(kFunctions);
}
