// The remote debugger link: a tool on this machine connects over TCP to 127.0.0.1, reads the
// game's code, objects, instances, variables and ds structures, evaluates watches, pauses the
// game and sets breakpoints in bytecode and steps it. The wire format is in docs/debugger.md.
//
// This area sees only core: the virtual machine, the world, the ds tables and the server are
// reached through the hooks below, which the runner's wiring fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/script_value.h"

class IBuffer;

constexpr uint32_t kDebugRequestWord = 0xBE11C0DEu;
constexpr uint32_t kDebugHeaderWords = 44;
constexpr int32_t kDebugPort = 6502;
// Pending console output kept for the debugger (characters, without the NUL).
constexpr size_t kDebugOutputLimit = 32766;
// The largest request accepted (instances, watches and arrays carry lists; nothing needs more).
constexpr uint32_t kDebugMaxRequest = 1u << 20;

enum DebugCommand : uint32_t {
  DEBUG_STATUS = 1,
  DEBUG_GAME_DATA = 2,
  DEBUG_PAUSE = 3,
  DEBUG_RUN = 4,
  DEBUG_STEP = 5,
  DEBUG_STEP_LINE = 6,
  DEBUG_INSTANCES = 7,
  DEBUG_BREAKPOINT = 8,
  DEBUG_WATCHES = 9,
  DEBUG_VM_STATE = 10,
  DEBUG_ARRAYS = 11,
};

struct DebuggerHooks {
  // Game-data reply sections, each written whole (counts included).
  void (*writeCode)(IBuffer* reply) = nullptr;
  void (*writeObjects)(IBuffer* reply) = nullptr;
  void (*writeScripts)(IBuffer* reply) = nullptr;
  // u32 identity of the string table, u32 count, per string u32 identity and the string.
  void (*writeStrings)(IBuffer* reply) = nullptr;
  // The record of the instance with that id; false (nothing written) when none.
  bool (*writeInstance)(IBuffer* reply, int32_t id) = nullptr;
  // The running bytecode call, or the word 0xFFFFFFFF.
  void (*writeCall)(IBuffer* reply) = nullptr;
  // The six ds families.
  void (*writeDs)(IBuffer* reply) = nullptr;
  // Compiles the text as an expression and runs it with the evaluation instance; false when it
  // does not compile or its run raised an error (the result then holds what the run left).
  bool (*evaluate)(const char* text, ScriptValue* result) = nullptr;
  // Breakpoints and stepping of the virtual machine.
  bool (*setBreakpoint)(uint32_t address, bool set) = nullptr;
  void (*clearBreakpoints)() = nullptr;
  void (*armBreakpoints)() = nullptr;
  void (*disarmBreakpoints)() = nullptr;
  void (*requestStep)(bool byLine) = nullptr;
  void (*cancelLineStep)() = nullptr;
  void (*cancelSteps)() = nullptr;
  // The server: started on 127.0.0.1 (false when it could not be), polled, and the bytes of a
  // reply sent to the connected debugger.
  bool (*startServer)(int32_t port) = nullptr;
  void (*pollServer)() = nullptr;
  void (*send)(void* connection, const uint8_t* bytes, size_t count) = nullptr;
  // Window messages while the pause loop holds the game, and whether the run is ending (a
  // closed window), which lets the game go.
  void (*pumpMessages)() = nullptr;
  bool (*runEnding)() = nullptr;
};

struct DebuggerState {
  DebuggerHooks hooks;
  bool started = false;       // the server exists
  bool remoteOutput = false;  // console output is collected
  void* connection = nullptr; // the connected debugger (handshake done), or none
  bool stepRequested = false; // a step by instruction asked during the pause loop
  int32_t port = kDebugPort;
  std::string output;         // pending console output
  std::unique_ptr<IBuffer> reply;
};
DebuggerState& Debugger_State();

void Debugger_SetHooks(const DebuggerHooks& hooks);

// Starts the link when the game data's debug byte is 0: logs "Start Server", starts the server
// and collects console output from then on. The port is kDebugPort unless a test seam says.
void Debug_StartServer();
// Once per frame after the step: breakpoints out, requests handled, breakpoints back.
void Debug_Tick();
// The virtual machine met a break: hold the game, serving the debugger. 1 when it ended for a
// single step, 0 when the game was resumed.
int32_t Debug_PauseLoop();
// Start-up's place for the link's interface, and the call made once a debugger connection has
// completed its handshake: nothing to do on this platform.
void Debug_InitRemoteInterface();
void Debug_CommandHook();
// The server's side of the connection (calls Debug_CommandHook).
void Debug_Connected(void* connection);
void Debug_Disconnected();
// Handles every request of a received block in order. False for a malformed request: the rest
// of the block is dropped (one log line) and the caller closes the link.
bool Debug_HandleRequests(void* connection, const uint8_t* bytes, size_t count);

void Debug_SetPaused(bool paused);
void Debug_Step(bool byLine);
// Console hook: one message into the pending output (dropped whole when it does not fit).
void Debug_AppendOutput(const char* text);
// The pending output as a string, then emptied.
void Debug_SendOutput(IBuffer* reply);
// One watch into *result ("Unable to evaluate" when it fails).
void Debug_EvaluateWatch(const char* text, ScriptValue* result);

// Back to the start state (tests and shutdown).
void Debugger_Reset();
