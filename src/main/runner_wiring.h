// Connects the areas of the runner at start-up: the hooks that lower areas offer are given the
// routines of the areas above them. This is the one place that knows every area.
#pragma once

#include <string>
#include <vector>

struct RunnerOptions {
  bool treeInterpreter = false;  // "-oldexec": code made from text runs on the tree interpreter
  bool noErrorDialogs = false;   // "-noerrors": errors are logged, never shown in a dialog
};

// Before the game data is read: built-in registration, chunk loaders, preparation steps, the
// virtual machine.
void Runner_Connect(const RunnerOptions& options);
// After the header pass: what depends on the loaded code table.
void Runner_ConnectLoadedData();
// Once the window and the device are open: the remote interface, the virtual machine, the
// debugger's server (when the game data asks for it) and the score, load and error forms.
void Runner_StartServices();
void Runner_Disconnect();
// The early start-up: built-in constants, the index-error and fatal-exit hooks, the world's run
// state and its hooks. Runs before the game data is read.
void Run_EarlyInitWiring();

// Registers every built-in family in its fixed order, logging each label first.
void InitQVSFunctions();

// "Table.field" of every hook that the wiring left null though its table does not name it
// optional; checked once start-up has connected everything (Runner_CheckWiring stops a test
// build at the first start-up that leaves one).
std::vector<std::string> Runner_UnsetHooks();
void Runner_CheckWiring();
