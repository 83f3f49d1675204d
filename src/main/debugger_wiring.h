// Connects the remote debugger (services) to the virtual machine, the world, the ds tables and
// the debugger's server.
#pragma once

// The hooks; before the game data is read.
void Debugger_Connect();
// After the header is known: starts the link when the game data's debug byte is 0.
void Debugger_StartIfEnabled();
void Debugger_Disconnect();
// Compiles and runs a watch expression on the evaluation instance (at (0, 0), id 0, object 0,
// in no room), in evaluation mode; false when it does not compile or fails.
struct ScriptValue;
bool Debugger_EvaluateWatch(const char* text, ScriptValue* result);
