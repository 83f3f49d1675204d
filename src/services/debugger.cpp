/*
 * Answers a remote debugger's binary requests and holds the game while it is paused.
 * Debug_HandleRequests checks and splits a received block, then either changes the run control or
 * builds a reply in one shared buffer and sends it through a hook. Control passes between the
 * request handlers and Debug_PauseLoop through g_RunGlobals.debugPaused and stepRequested, which
 * the handlers set while the loop polls the server. Console text gathers in the state until a
 * reply carries it off. Game access goes largely through hooks, most of them tested for null
 * before the call, so an unset one gives a placeholder or no action.
 */
#include "services/debugger.h"

#include <cstring>

#include "core/buffer.h"
#include "core/builtin_table.h"
#include "core/console.h"
#include "core/debug_records.h"
#include "core/run_globals.h"
#include "core/threads.h"
#include "core/variables.h"

DebuggerState& Debugger_State() {
  static DebuggerState state;
  return state;
}

void Debugger_SetHooks(const DebuggerHooks& hooks) { Debugger_State().hooks = hooks; }

// Puts every field but the hooks back to its default. The reply buffer goes too, so a pointer
// obtained from Reply() must not be kept across a reset.
void Debugger_Reset() {
  DebuggerState& d = Debugger_State();
  const DebuggerHooks hooks = d.hooks;
  d = DebuggerState{};
  d.hooks = hooks;
}

namespace {

DebuggerState& D() { return Debugger_State(); }

// Rewinds the one shared buffer and writes the two header words. A second call overwrites a reply
// not yet sent, so each handler finishes with Send before another begins. The state owns the
// buffer.
IBuffer* Reply() {
  DebuggerState& d = D();
  if (!d.reply) d.reply = std::make_unique<Buffer_Standard>(4096, BUFFER_GROW, 1);
  d.reply->Seek(BUFFER_SEEK_START, 0);
  d.reply->WriteU32(kDebugRequestWord);
  d.reply->WriteU32(kDebugHeaderWords);
  return d.reply.get();
}

// The write position is the reply's length: bytes left further on by a longer earlier reply are
// not sent. A writer that seeks back must therefore leave the position at the true end.
void Send(void* connection, IBuffer* reply) {
  if (D().hooks.send) D().hooks.send(connection, reply->Data(), static_cast<size_t>(reply->Tell()));
}

// ---- reading requests: every read is checked against the request's own bytes --------------------

struct RequestReader {
  const uint8_t* bytes;
  uint32_t length;  // the request's bytes
  uint32_t at = 16;  // the item count, then the items
  // The subtraction is unsigned and relies on `at` never passing `length`. Debug_HandleRequests
  // ensures this at the start by refusing list requests under 20 bytes, and both readers advance
  // only after their check.
  bool U32(uint32_t* out) {
    if (length - at < 4) return false;
    std::memcpy(out, bytes + at, 4);
    at += 4;
    return true;
  }
  // A counted string whose last counted byte is its NUL; points into the request.
  bool String(const char** out) {
    // For "hp" the count is 3: two letters and the NUL. A zero count is refused first, since `at +
    // n - 1` would otherwise point before the string.
    uint32_t n;
    if (!U32(&n) || n == 0 || n > length - at || bytes[at + n - 1] != '\0') return false;
    *out = reinterpret_cast<const char*>(bytes + at);
    at += n;
    return true;
  }
};

uint32_t Word(const uint8_t* p) {
  uint32_t w;
  // Copied rather than cast, because a request can start at an address that is not a multiple of
  // four, for example after a watch text of odd length.
  std::memcpy(&w, p, 4);
  return w;
}

// ---- replies ---------------------------------------------------------------------------------------

void SendStatus(void* connection) {
  IBuffer* r = Reply();
  r->WriteU32(g_RunGlobals.debugPaused ? 1 : 0);
  Debug_SendOutput(r);
  Send(connection, r);
}

void WriteFunctions(IBuffer* r) {
  r->WriteU32(static_cast<uint32_t>(Code_Function_Count()));
  for (int32_t i = 0; i < Code_Function_Count(); ++i) {
    const BuiltinFunction* f = Code_Function_Get(i);
    // A missing entry still writes an empty name, so the number of names matches the count sent
    // before them.
    Debug_WriteString(r, f ? f->name : "");
  }
  r->WriteU32(static_cast<uint32_t>(Variable_BuiltInCount()));
  for (int32_t i = 0; i < Variable_BuiltInCount(); ++i) Debug_WriteString(r, Variable_BuiltInName(i));
  r->WriteU32(static_cast<uint32_t>(Code_Variable_UserCount()));
  for (int32_t i = 0; i < Code_Variable_UserCount(); ++i) {
    const int32_t id = VARIABLE_ID_USER_BASE + i;
    r->WriteU32(static_cast<uint32_t>(id));
    Debug_WriteString(r, Code_Variable_NameOf(id));
  }
  if (D().hooks.writeStrings) {
    D().hooks.writeStrings(r);
  } else {
    r->WriteU32(0);
    r->WriteU32(0);
  }
}

// Section tags read as four characters big-endian: the bytes go out reversed.
enum : uint32_t {
  kTagVersion = 0x5645525F,  // VER_
  kTagCode = 0x434F4445,     // CODE
  kTagObjects = 0x4F424A5F,  // OBJ_
  kTagScripts = 0x53435254,  // SCRT
  kTagFunctions = 0x46554E43,  // FUNC
};

void Section(IBuffer* r, uint32_t tag, void (*writer)(IBuffer*)) {
  r->WriteU32(tag);
  if (writer) {
    writer(r);
  } else {
    r->WriteU32(0);
  }
}

void SendGameData(void* connection) {
  IBuffer* r = Reply();
  const DebuggerHooks& h = D().hooks;
  r->WriteU32(DEBUG_GAME_DATA);
  r->WriteU32(kTagVersion);
  r->WriteU32(1);
  Section(r, kTagCode, h.writeCode);
  Section(r, kTagObjects, h.writeObjects);
  Section(r, kTagScripts, h.writeScripts);
  Section(r, kTagFunctions, WriteFunctions);
  Send(connection, r);
}

void SendVMState(void* connection) {
  IBuffer* r = Reply();
  const DebuggerHooks& h = D().hooks;
  // A running game gets a reply of just the two header words; its collected output stays for a
  // later reply.
  if (g_RunGlobals.debugPaused) {
    if (h.writeCall) {
      h.writeCall(r);
    } else {
      r->WriteU32(0xFFFFFFFFu);
    }
    VM_WriteDebugVariables(r, Variable_GlobalStore());
    Debug_SendOutput(r);
    if (h.writeDs) {
      h.writeDs(r);
    } else {
      for (int k = 0; k < 6; ++k) r->WriteU32(0);
    }
  }
  Send(connection, r);
}

// The three list requests: u32 command, u32 total length (patched), u32 n, the items.
template <typename Item>
bool SendList(void* connection, uint32_t command, RequestReader& in, Item item) {
  uint32_t n;
  if (!in.U32(&n)) return false;
  IBuffer* r = Reply();
  r->WriteU32(command);
  const int32_t lengthAt = Debug_BeginCount(r);
  r->WriteU32(n);
  // A count too large for the request ends here once an item can't be read. Nothing has been sent
  // by then, and the next Reply() overwrites the partial answer.
  for (uint32_t i = 0; i < n; ++i)
    if (!item(r)) return false;
  Debug_PatchU32(r, lengthAt, static_cast<uint32_t>(r->Tell()));
  Send(connection, r);
  return true;
}

bool SendInstances(void* connection, RequestReader& in) {
  // Every id must lie inside the request before anything is answered.
  return SendList(connection, DEBUG_INSTANCES, in, [&](IBuffer* r) {
    uint32_t id;
    if (!in.U32(&id)) return false;
    const int32_t start = r->Tell();
    r->WriteU32(id);
    if (!D().hooks.writeInstance || !D().hooks.writeInstance(r, static_cast<int32_t>(id))) {
      // Drops whatever the hook wrote before failing, along with the id. With the first item
      // starting at byte 20, the reply continues at 24 after the marker word.
      r->Seek(BUFFER_SEEK_START, start);
      r->WriteU32(0xFFFFFFFFu);
    }
    return true;
  });
}

bool SendWatches(void* connection, RequestReader& in) {
  return SendList(connection, DEBUG_WATCHES, in, [&](IBuffer* r) {
    uint32_t id;
    const char* text;
    if (!in.U32(&id) || !in.String(&text)) return false;
    ScriptValue result{};
    // Watches are evaluated as they are read, so the earlier ones have already run when a later
    // item proves malformed and the reply is given up.
    Debug_EvaluateWatch(text, &result);
    r->WriteU32(id);
    VM_WriteDebugValue(&result, r);
    ScriptValue_Free(&result);
    return true;
  });
}

bool SendArrays(void* connection, RequestReader& in) {
  return SendList(connection, DEBUG_ARRAYS, in, [&](IBuffer* r) {
    uint32_t identity;
    if (!in.U32(&identity)) return false;
    r->WriteU32(identity);
    // Only a block the registry knows is followed; anything else has no rows.
    const auto* block = static_cast<const ScriptArray*>(Buffer_AddressFromHandle(identity));
    // The identity comes from the debugger and may name an array freed since, so the block must
    // not be read before this check. Debug_StartServer turns on the tracking behind it.
    if (!ScriptArray_IsLive(block)) {
      r->WriteU32(0);
      return true;
    }
    r->WriteU32(static_cast<uint32_t>(block->rowCount));
    for (int32_t row = 0; row < block->rowCount; ++row) {
      const ScriptArrayRow& items = block->rows[row];
      r->WriteU32(static_cast<uint32_t>(items.length));
      for (int32_t i = 0; i < items.length; ++i) VM_WriteDebugValue(&items.items[i], r);
    }
    return true;
  });
}

bool Malformed(const char* why) {
  Core_GeneralLog()->Output("Debugger: malformed request (%s); the rest of the block is dropped\n", why);
  return false;
}

bool IsListCommand(uint32_t command) {
  return command == DEBUG_INSTANCES || command == DEBUG_WATCHES || command == DEBUG_ARRAYS;
}

}  // namespace

// ---- requests ---------------------------------------------------------------------------------------

bool Debug_HandleRequests(void* connection, const uint8_t* bytes, size_t count) {
  size_t pos = 0;
  while (pos < count) {
    const uint8_t* p = bytes + pos;
    const size_t rest = count - pos;
    if (rest < 16) return Malformed("cut short");
    if (Word(p) != kDebugRequestWord || Word(p + 4) != kDebugHeaderWords) return Malformed("bad header");
    const uint32_t command = Word(p + 8);
    uint32_t size = kDebugHeaderWords;
    if (IsListCommand(command)) {
      size = Word(p + 12);
      // The least size is the 16 bytes before the items plus the item count. An instance request
      // for one id takes 24, so the next request would start 24 bytes on.
      if (size < 20 || size > kDebugMaxRequest) return Malformed("bad length");
    }
    if (size > rest) return Malformed("cut short");
    RequestReader in{p, size};
    bool ok = true;
    switch (command) {
      case DEBUG_STATUS: SendStatus(connection); break;
      case DEBUG_GAME_DATA: SendGameData(connection); break;
      case DEBUG_PAUSE: Debug_SetPaused(true); break;
      case DEBUG_RUN: Debug_SetPaused(false); break;
      case DEBUG_STEP: Debug_Step(false); break;
      case DEBUG_STEP_LINE: Debug_Step(true); break;
      case DEBUG_INSTANCES: ok = SendInstances(connection, in); break;
      case DEBUG_BREAKPOINT:
        if (D().hooks.setBreakpoint && !D().hooks.setBreakpoint(Word(p + 12), p[16] != 0))
          Core_GeneralLog()->Output("Debugger: no instruction at 0x%08X; breakpoint ignored\n", Word(p + 12));
        break;
      case DEBUG_WATCHES: ok = SendWatches(connection, in); break;
      case DEBUG_VM_STATE: SendVMState(connection); break;
      case DEBUG_ARRAYS: ok = SendArrays(connection, in); break;
      default: break;  // unknown commands are skipped without a reply
    }
    if (!ok) return Malformed("items past the request's length");
    pos += size;
  }
  return true;
}

// ---- control ----------------------------------------------------------------------------------------

void Debug_SetPaused(bool paused) {
  g_RunGlobals.debugPaused = paused;
  if (D().hooks.cancelLineStep) D().hooks.cancelLineStep();
}

// A step by line releases the pause, so Debug_PauseLoop returns 0. The other kind leaves the game
// paused and sets a flag that makes the loop return 1. The pause flag is written directly because
// Debug_SetPaused would also call cancelLineStep, right after the step was requested.
void Debug_Step(bool byLine) {
  DebuggerState& d = D();
  if (d.hooks.requestStep) d.hooks.requestStep(byLine);
  if (byLine) {
    g_RunGlobals.debugPaused = false;
  } else {
    d.stepRequested = true;
  }
}

void Debug_StartServer() {
  DebuggerState& d = D();
  if (d.started) return;
  Core_GeneralLog()->Output("Start Server\n");
  d.remoteOutput = true;
  // A failed start leaves `started` false, so a later call tries again, while output is already
  // being collected.
  if (!d.hooks.startServer || !d.hooks.startServer(d.port)) return;  // logged by the server
  d.started = true;
  ScriptArray_TrackLive(true);
}

void Debug_Tick() {
  DebuggerState& d = D();
  if (!d.started) return;
  // Breakpoints are disarmed while requests are handled and armed again afterwards, so a change
  // made by a request is in place before the game goes on.
  if (d.hooks.disarmBreakpoints) d.hooks.disarmBreakpoints();
  if (d.hooks.pollServer) d.hooks.pollServer();
  if (d.hooks.armBreakpoints) d.hooks.armBreakpoints();
}

int32_t Debug_PauseLoop() {
  DebuggerState& d = D();
  // Clears a step left from before the pause, which would otherwise end this one on its first
  // pass.
  d.stepRequested = false;
  g_RunGlobals.debugPaused = true;
  while (g_RunGlobals.debugPaused) {
    if (d.hooks.pumpMessages) d.hooks.pumpMessages();
    if (d.hooks.pollServer) d.hooks.pollServer();
    // Tested after the poll, which is where a step request arrives. The pause flag is still set on
    // this return unless something else cleared it.
    if (d.stepRequested) {
      d.stepRequested = false;
      return 1;
    }
    // A closed window ends the run: the game is not held for a debugger any more.
    if (!g_RunGlobals.running || (d.hooks.runEnding && d.hooks.runEnding())) {
      g_RunGlobals.debugPaused = false;
      break;
    }
    Thread_Sleep(1);  // the poll does not wait: keep the held game off the processor
  }
  return 0;
}

void Debug_InitRemoteInterface() {}

void Debug_CommandHook() {}

void Debug_Connected(void* connection) {
  D().connection = connection;
  Debug_CommandHook();
}

void Debug_Disconnected() {
  DebuggerState& d = D();
  d.connection = nullptr;
  if (d.hooks.clearBreakpoints) d.hooks.clearBreakpoints();
  // A step still pending would stop the game for a debugger that is gone.
  if (d.hooks.cancelSteps) d.hooks.cancelSteps();
  // Cleared together with the pause so that a waiting Debug_PauseLoop ends with 0 and not as a
  // step.
  d.stepRequested = false;
  Debug_SetPaused(false);
}

// ---- output and watches -------------------------------------------------------------------------------

void Debug_AppendOutput(const char* text) {
  DebuggerState& d = D();
  if (!d.remoteOutput || text == nullptr) return;
  const size_t n = std::strlen(text);
  // A text that doesn't fit leaves the collected output as it is, so a shorter one later may still
  // be added.
  if (d.output.size() + n > kDebugOutputLimit) return;  // dropped whole
  d.output.append(text, n);
}

void Debug_SendOutput(IBuffer* reply) {
  Debug_WriteString(reply, D().output.c_str());
  // Each piece of output goes into one reply only, whether a status or a paused VM state.
  D().output.clear();
}

void Debug_EvaluateWatch(const char* text, ScriptValue* result) {
  // The caller must pass an initialized value, as SendWatches does, and free it afterwards. The
  // zero set next is what the evaluator starts from.
  ScriptValue_Free(result);
  *result = ScriptValue_Real(0);
  const DebuggerHooks& h = D().hooks;
  if (!h.evaluate || !h.evaluate(text, result)) {
    // Releases anything the evaluator stored before failing, so that the message can replace it.
    ScriptValue_Free(result);
    *result = ScriptValue_String("Unable to evaluate");
  }
}
