/*
 * Lets scripts bind functions of outside libraries and call them, by translating script arguments
 * for the DLL table. The define routines work out which parameters are strings and meet in Define,
 * which turns the table's answer into the script's id. The call routines take that id as their
 * first argument and pass the rest on unchanged. Nothing is kept here between calls, so a script
 * has to hold on to the id.
 */
#include "lib/external_builtins.h"

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/real_convert.h"
#include "core/registration_table.h"
#include "data/dll_table.h"
#include "data/game_data.h"

using qv::RoundToInt32;

namespace {

constexpr int32_t kTypeString = 1;  // ty_string; every other type is a real

bool IsStringType(const ScriptValue& v) { return RoundToInt32(v.real) == kTypeString; }

void Define(ScriptValue& result, const ScriptValue& dll, const ScriptValue& name,
            int32_t callType, int32_t argc, const bool* argIsString, const ScriptValue& resType) {
  int32_t id = DLL_Define(ScriptValue_Text(dll), ScriptValue_Text(name), callType, argc,
                          argIsString, IsStringType(resType));
  if (id < 0) Error_ReportRuntime("Error defining an external function.", false);
  // The result may already hold a value, so it is released before being overwritten. A negative id
  // is still stored after the error is reported.
  ScriptValue_Free(&result);
  result = ScriptValue_Real(id);
}

void F_ExternalDefine(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  // The layout is dll, name, call type, result type, argument count, then one type per argument.
  // With 7 arguments the count must be 2. Requiring equality with argc - 5 also rules out negative
  // counts.
  const int32_t argnumb = argc >= 5 ? RoundToInt32(args[4].real) : -1;
  if (argc < 5 || argnumb != argc - 5) {
    Error_ReportRuntime("Wrong number of arguments to external_define()", false);
    return;
  }
  // Must come before the loop below, which writes one flag per argument into a fixed array.
  if (argnumb > DLL_MAX_ARGUMENTS) {
    Error_ReportRuntime("DLL functions can have at most 16 arguments", false);
    return;
  }
  bool strings[DLL_MAX_ARGUMENTS] = {};
  for (int32_t i = 0; i < argnumb; ++i) strings[i] = IsStringType(args[5 + i]);
  if (argnumb > 4) {
    for (int32_t i = 0; i < argnumb; ++i) {
      if (strings[i]) {
        Error_ReportRuntime("DLL functions with more than 4 arguments cannot have string arguments", false);
        return;
      }
    }
  }
  Define(result, args[0], args[1], RoundToInt32(args[2].real), argnumb, strings, args[3]);
}

// external_defineN for N of 0..4: (dll, name, type1 .. typeN, restype).
template <int N>
void F_ExternalDefineTyped(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue* args) {
  bool strings[DLL_MAX_ARGUMENTS] = {};
  for (int i = 0; i < N; ++i) strings[i] = IsStringType(args[2 + i]);
  // The result type follows the N argument types: for N = 2 the types are args[2] and args[3], and
  // the result type is args[4].
  Define(result, args[0], args[1], DLL_CALL_CDECL, N, strings, args[2 + N]);
}

// external_defineN for N of 5..8: (dll, name, restype), every argument real.
template <int N>
void F_ExternalDefineReals(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue* args) {
  // With no types in the argument list, the result type sits at args[2] whatever N is.
  Define(result, args[0], args[1], DLL_CALL_CDECL, N, nullptr, args[2]);
}

void F_ExternalCall(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  // Registered with count -1, so the list can be empty and args[0] needs this guard.
  if (argc < 1) return;
  DLL_Call(RoundToInt32(args[0].real), argc - 1, args + 1, &result);
}

template <int N>
void F_ExternalCallFixed(ScriptValue& result, CInstance*, CInstance*, int, ScriptValue* args) {
  DLL_Call(RoundToInt32(args[0].real), N, args + 1, &result);
}

void F_ExternalFree(ScriptValue&, CInstance*, CInstance*, int, ScriptValue* args) {
  DLL_Free(ScriptValue_Text(args[0]));
}

// The last number is the script argument count: N + 3 for the typed defines, 3 for the all-real
// ones, N + 1 for the fixed calls.
QV_REGISTRATION_TABLE const BuiltinEntry kExternal[] = {
    {"external_define", F_ExternalDefine, -1},
    {"external_call", F_ExternalCall, -1},
    {"external_free", F_ExternalFree, 1},
    {"external_define0", F_ExternalDefineTyped<0>, 3},
    {"external_call0", F_ExternalCallFixed<0>, 1},
    {"external_define1", F_ExternalDefineTyped<1>, 4},
    {"external_call1", F_ExternalCallFixed<1>, 2},
    {"external_define2", F_ExternalDefineTyped<2>, 5},
    {"external_call2", F_ExternalCallFixed<2>, 3},
    {"external_define3", F_ExternalDefineTyped<3>, 6},
    {"external_call3", F_ExternalCallFixed<3>, 4},
    {"external_define4", F_ExternalDefineTyped<4>, 7},
    {"external_call4", F_ExternalCallFixed<4>, 5},
    {"external_define5", F_ExternalDefineReals<5>, 3},
    {"external_call5", F_ExternalCallFixed<5>, 6},
    {"external_define6", F_ExternalDefineReals<6>, 3},
    {"external_call6", F_ExternalCallFixed<6>, 7},
    {"external_define7", F_ExternalDefineReals<7>, 3},
    {"external_call7", F_ExternalCallFixed<7>, 8},
    {"external_define8", F_ExternalDefineReals<8>, 3},
    {"external_call8", F_ExternalCallFixed<8>, 9},
};

}  // namespace

void InitExternalFunctions() {
  if (GameData_SteamSwitch()) return;
  for (const BuiltinEntry& e : kExternal) Code_Function_Register(e.name, e.routine, e.argCount);
}
