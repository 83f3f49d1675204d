#include "main/debugger_wiring.h"
#include "main/debug_form_wiring.h"

#include <cstring>
#include <memory>
#include <string>

#include "core/builtin_table.h"
#include "core/console.h"
#include "core/debug_records.h"
#include "core/error_report.h"
#include "data/game_data.h"
#include "lib/ds_debug.h"
#include "net/net_manager.h"
#include "net/net_server.h"
#include "net/net_socket.h"
#include "platform/test_seams.h"
#include "script/breakpoints.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/codegen.h"
#include "script/debug_code.h"
#include "script/script_hooks.h"
#include "script/vm.h"
#include "services/debugger.h"
#include "world/debug_world.h"
#include "world/instance.h"
#include "world/main_window_proc.h"
#include "world/run_state.h"

namespace {

struct DebuggerWiring {
  std::unique_ptr<zqServer> server;
  // Self and other of every watch: at (0, 0), id 0, object 0, in no room.
  std::unique_ptr<CInstance> evaluationInstance;
};
DebuggerWiring& Wiring() {
  static DebuggerWiring wiring;
  return wiring;
}

// Bytecode names its strings by number, so a text's identity is its number in the table and the
// table's identity is 0 (table identity + number names the text, as with an address).
void WriteStrings(IBuffer* reply) {
  const int32_t n = GameData_StringCount();
  reply->WriteU32(0);
  reply->WriteU32(static_cast<uint32_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    reply->WriteU32(static_cast<uint32_t>(i));
    Debug_WriteString(reply, GameData_String(i));
  }
}

}  // namespace

// One watch: compiled as an expression and run in evaluation mode (errors stop the code and set
// the pending flag, no dialog), never stopping at a step request of the paused code.
bool Debugger_EvaluateWatch(const char* text, ScriptValue* result) {
  DebuggerWiring& w = Wiring();
  if (!w.evaluationInstance) w.evaluationInstance = std::make_unique<CInstance>(0.0f, 0.0f, 0, 0);
  const VMStepRequests steps = VM_SaveStepRequests();
  VM_CancelStepRequests();
  const bool capture = VM_CaptureErrors();
  const bool dialogs = Core_ErrorState().dialogs;
  VM_SetCaptureErrors(true);
  Core_ErrorState().dialogs = false;
  Core_ErrorState().pending = false;
  const std::string source = text;  // the code object keeps the text's address
  CCode* code = CCode::ConstructFromText(source.c_str(), true);
  bool ok = code->Compile("execute_debug_script");
  if (ok) {
    CInstance* self = w.evaluationInstance.get();
    Code_RunOrErrorString(self, self, code, result);
    ok = !Core_ErrorState().pending;
  }
  delete code;
  Core_ErrorState().pending = false;
  Core_ErrorState().dialogs = dialogs;
  VM_SetCaptureErrors(capture);
  VM_RestoreStepRequests(steps);
  return ok;
}

namespace {

bool StartServer(int32_t port) {
  auto server = std::make_unique<zqServer>();
  if (server->Start(0, port, 1, true) != 0) return false;
  Wiring().server = std::move(server);
  // A UDP script socket the link has always made beside its server (nothing reads it).
  Core_GeneralLog()->Output("DebuggerCreateIPSocket\n");
  int32_t id = -1;
  if (Code_Function_Lookup("network_create_socket", &id)) {
    ScriptValue result{}, type = ScriptValue_Real(1);
    Code_Function_Get(id)->routine(result, nullptr, nullptr, 1, &type);
  }
  return true;
}

void PollServer() {
  if (Wiring().server) Wiring().server->Poll();
}

void Send(void* connection, const uint8_t* bytes, size_t count) {
  static_cast<zqSocket*>(connection)->Send(bytes, count);
}

}  // namespace

void Debugger_Connect() {
  DebuggerHooks h;
  h.writeCode = Debug_WriteCode;
  h.writeObjects = Debug_WriteObjects;
  h.writeScripts = Debug_WriteScripts;
  h.writeStrings = WriteStrings;
  h.writeInstance = Debug_WriteInstanceById;
  h.writeCall = VM_WriteDebugCall;
  h.writeDs = VM_WriteDebugDs;
  h.evaluate = Debugger_EvaluateWatch;
  h.setBreakpoint = VM_SetBreakpointAtAddress;
  h.clearBreakpoints = VM_ClearBreakpoints;
  h.armBreakpoints = VM_ArmBreakpoints;
  h.disarmBreakpoints = VM_DisarmBreakpoints;
  h.requestStep = [](bool byLine) { byLine ? VM_RequestStepLine() : VM_RequestBreak(); };
  h.cancelLineStep = VM_CancelLineStep;
  h.cancelSteps = VM_CancelStepRequests;
  h.startServer = StartServer;
  h.pollServer = PollServer;
  h.send = Send;
  h.pumpMessages = ProcessMessages;
  h.runEnding = [] { return g_RunState.quit_requested; };
  Debugger_SetHooks(h);
  NetworkHooks net = Network_State().hooks;
  net.debugConnected = [](zqSocket* c) { Debug_Connected(c); };
  net.debugRequest = [](zqSocket* c, const uint8_t* b, size_t n) { return Debug_HandleRequests(c, b, n); };
  net.debugDisconnected = Debug_Disconnected;
  Network_SetHooks(net);
}

void Debugger_StartIfEnabled() {
  if (GameData_Header().debugOff != 0) return;
  Console_SetDebugHooks(DebugFormWiring_ConsoleHook(), Debug_AppendOutput);
  if (TestSeams_Get().debuggerPort >= 0) Debugger_State().port = TestSeams_Get().debuggerPort;
  Debug_StartServer();
  if (!Debugger_State().started) return;
  Script_SetHook(&ScriptHooks::pauseLoop, [](VMState*) { Debug_PauseLoop(); });
  // Code compiled from text from now on records its lines, so steps by line work in it.
  CodeGen_SetLineInfo(true);
}

void Debugger_Disconnect() {
  Script_SetHook(&ScriptHooks::pauseLoop, nullptr);
  CodeGen_SetLineInfo(false);
  Console_SetDebugHooks(DebugFormWiring_ConsoleHook(), nullptr);
  Wiring().server.reset();
  Wiring().evaluationInstance.reset();
  Debugger_Reset();
  Debugger_SetHooks(DebuggerHooks{});
  ScriptArray_TrackLive(false);
}
