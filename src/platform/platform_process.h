// Message boxes, ending the process, and work in a child process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A blocking message box only for an interactive run with a display and no test seam in force;
// otherwise the caption and text go to stderr and the call returns at once.
void Platform_ShowMessageBox(const char* caption, const char* text);
// The runner's entry point declares the run interactive; tests and tools never do, so they
// never wait for a click.
void Platform_SetInteractive(bool interactive);
bool Platform_IsInteractive();
// True when a display is available to show windows on.
bool Platform_HasDisplay();

// Flushes the standard streams and ends the process at once, without exit-time clean-up
// (for fatal paths where the engine's state can no longer be trusted).
[[noreturn]] void Platform_ExitImmediately(int code);
// Ends the process normally (exit-time clean-ups run).
[[noreturn]] void Platform_Exit(int code);

// Once at start-up: a write past the process's file-size limit then fails with EFBIG and is
// reported like any failed write, instead of the signal ending the process mid-save.
void Platform_IgnoreFileSizeSignal();

// Termination requests (SIGTERM, SIGINT). Installed first thing at start-up: until the main loop
// can act on a request the process ends at once, by the signal (a start-up blocked on a display
// that never answers ends too). While the loop runs (deferred), a request is only noted; the
// window's message pumps take it (Platform_TakeTerminationRequest) as a close of the window.
void Platform_CatchTerminationSignals();
void Platform_DeferTermination(bool defer);
// True once for each request noted while deferred.
bool Platform_TakeTerminationRequest();

// Runs `work` in a child process, a copy of this one, and hands back in `output` the bytes it
// returned: outside code that may crash on hostile input cannot take the program down with it.
// False when the child could not be made or did not end normally.
bool Platform_RunIsolated(std::string (*work)(void* context), void* context, std::string* output);

// Starts `program` without a shell, with these arguments and this process's environment, in
// `directory` when one is given; `searchPath` looks the program up in $PATH. Gives the started
// program's id, 0 when it could not be started.
int64_t Platform_StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                              const char* directory, bool searchPath);
// Whether a started program has ended, collecting it when it has (an unknown id has ended). With
// `wait` it returns only once the program ended.
bool Platform_ProgramEnded(int64_t id, bool wait);
