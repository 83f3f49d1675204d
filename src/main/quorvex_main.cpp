// The runner's entry point: reads the command line, starts the core, finds and loads the game
// data (embedded in the executable, named by "-game", or "data.win" beside the executable) and
// shuts down. A file that cannot be loaded ends the run with "Failed to load the game".
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_system.h"
#include "audio/sound_hardware.h"
#include "core/console.h"
#include "core/text_helpers.h"
#include "core/core_startup.h"
#include "core/run_globals.h"
#include "data/file_sandbox.h"
#include "data/game_data.h"
#include "data/game_prepare.h"
#include "data/texture_pages.h"
#include "main/dialog_wiring.h"
#include "main/debug_form_wiring.h"
#include "data/dll_table.h"
#include "main/runner_wiring.h"
#include "core/clock.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_startup.h"
#include "platform/platform_services.h"
#include "platform/test_seams.h"
#include "platform/window.h"
#include "platform/dialog_backend.h"
#include "platform/file_system.h"
#include "platform/flattened_files.h"
#include "world/command_line.h"
#include "world/particles.h"
#include "world/run_main.h"
#include "world/state_dump.h"
#include "world/input_script.h"
#include "world/io_input.h"
#include "platform/platform_memory.h"
#include "platform/platform_process.h"
#include "world/main_window_proc.h"
#include "script/vm.h"

// Game data linked into the executable (an .incbin object) defines this pair; a plain runner
// leaves them undefined, and then they read as null.
extern "C" {
extern const unsigned char qv_embedded_data[] __attribute__((weak));
extern const uint32_t qv_embedded_data_size __attribute__((weak));
}

// The game's compiled code (linked into traitor-house only) defines these; in the plain runner
// they read as null.
void QvGame_RegisterCompiledCode() __attribute__((weak));
bool QvGame_CheckCompiledNames() __attribute__((weak));

namespace {

bool IsFile(const std::string& path) { return platform::Path_IsFile(path.c_str()); }

// Opens the window, then the graphics device on it, before the game data's resources load:
// texture pages, shaders and fonts are made on the device, and opening it starts an empty
// texture table.
bool OpenGameWindow(const GameHeader& header) {
  Core_GeneralLog()->Output("Create Window\n");
  if (!CreateMainWindow(header.windowWidth, header.windowHeight)) {
    Core_ErrorLog()->Output("Failed to open the game window\n");
    return false;
  }
  Core_GeneralLog()->Output("Init Graphics\n");
  if (!GR_Startup_OpenWindow(header.windowWidth, header.windowHeight, header.infoFlags,
                             Header_Caption(header))) {
    Core_ErrorLog()->Output("Failed to open the game window\n");
    return false;
  }
  Core_GeneralLog()->Output("IO Init\n");
  IO_Init();
  Dialogs_AttachToWindow(Header_Caption(header));
  Core_GeneralLog()->Output("Process Messages\n");
  ProcessMessages();
  // One frame, cleared black and shown, while the texture pages still decode: the window's first
  // mapping and swap then cost the game's first frame nothing.
  Core_GeneralLog()->Output("Start Frame\n");
  GR_Startup_ShowCleared();
  Core_GeneralLog()->Output("Part Create Textures\n");
  Particle_CreateShapeTextures();
  return true;
}

void CloseGameWindow() {
  Dialogs_DetachFromWindow();
  IO_End();
  GR_Startup_Close();
}

// Starts the game in its first room and runs frames until the game ends, the window is closed
// or "QV_STOP_AFTER_FRAMES" frames have run. The exit code is 0 after a normal end and
// kFatalExitCode (255, the game's -1) after a fatal error.
int RunGame() {
  const TestSeams& seams = TestSeams_Get();
  Core_GeneralLog()->Output("Run_Start\n");
  Run_Start();
  // From here a termination request is the loop's to act on (as a close of the window).
  Platform_DeferTermination(true);
  Run_MainLoop(seams.stopAfterFrames);
  Platform_DeferTermination(false);
  StateDump_Capture();
  Run_Finish();
  if (!seams.stateDump.empty() && !StateDump_Write(seams.stateDump))
    Core_ErrorLog()->Output("Failed to write the state dump %s\n", seams.stateDump.c_str());
  return Run_ExitCode();
}

// Files shipped flattened ("a@b.txt") move into the folders their names spell, inside the
// game folder only. Test runs leave the folder as it is.
void UnpackGameFolder() {
  if (qv_embedded_data != nullptr || LoadSave_GameDataPath()[0] == '\0') return;
  if (TestSeams_Get().AnySet()) return;
  platform::UnpackResult r = platform::Flattened_Unpack(LoadSave_GameDirectory());
  for (const std::string& why : r.refused)
    Core_GeneralLog()->Output("Left a flattened file where it is: %s\n",
                         Text_EscapeControls(why.c_str()).c_str());
}

// Without game data the runner asks for a file, as a person who started it by hand expects.
// False when nothing was chosen.
bool AskForGameData() {
  DialogSpec spec;
  spec.kind = DialogKind::OpenFile;
  spec.caption = "Open a game";
  spec.filter = "All Files (*.*)|*.*";
  const DialogAnswer answer = Dialog_Backend().RunModal(spec);
  if (!answer.confirmed || answer.text.empty()) return false;
  LoadSave_SetGameDataPath(answer.text.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Platform_CatchTerminationSignals();
  Platform_UseHugePagesForLargeBlocks(argv);
  Platform_IgnoreFileSizeSignal();
  CommandLine cmd = CommandLine_Parse(std::vector<std::string>(argv + 1, argv + argc));
  if (cmd.help) {
    platform::Console_Output("%s", CommandLine_Usage());
    return 0;
  }
  for (const std::string& o : cmd.unknownOptions)
    platform::Console_Error("quorvex: %s is no option of the runner; it is left to the game (quorvex -h lists the options)\n",
                 o.c_str());
  Core_Init();
  if (cmd.debug) g_RunGlobals.overlayFlags = 2;
  if (cmd.ext) DLL_SetCallsDisabled(true);  // every outside-library call yields 0
  Console_SetLogFiles(cmd.debugOutput.c_str(), cmd.output.c_str());
  GameData_SetInAWindow(cmd.inAWindow);
  if (cmd.steam) GameData_SetSteamSwitch(true);
  Audio_SetNoAudio(cmd.noAudio);
  if (!cmd.record.empty()) IO_SetRecordFile(cmd.record.c_str(), false);
  if (!cmd.playback.empty()) IO_SetRecordFile(cmd.playback.c_str(), true);

  if (qv_embedded_data != nullptr && &qv_embedded_data_size != nullptr) {
    // Embedded data wins: "-game" and a data.win beside the executable are both ignored.
    GameData_SetEmbedded(qv_embedded_data, qv_embedded_data_size);
  } else if (!cmd.game.empty()) {
    LoadSave_SetGameDataPath(cmd.game.c_str());
  } else {
    for (const std::string& w : cmd.otherWords)
      if (IsFile(w)) platform::Console_Error("quorvex: to run %s, give -game %s\n", w.c_str(), w.c_str());
    const std::string folder = Platform_ExecutableFolder();
    const std::string beside = folder + "/data.win";
    if (!folder.empty() && IsFile(beside)) LoadSave_SetGameDataPath(beside.c_str());
  }
  if (qv_embedded_data == nullptr && LoadSave_GameDataPath()[0] == '\0' && !AskForGameData()) {
    platform::Console_Error("quorvex: no game data: give -game FILE (quorvex -h lists the options)\n");
    Core_Shutdown();
    return 1;
  }

  UnpackGameFolder();

  RunnerOptions options;
  options.treeInterpreter = cmd.oldExec;
  options.noErrorDialogs = cmd.noErrors;
  Runner_Connect(options);
  Run_EarlyInitWiring();
  if (cmd.debug) DebugFormWiring_Enable();
  if (cmd.trace) VM_SetTrace(true);
  GR_D3D_SetCommandLineSwitches(cmd.software, cmd.intel, cmd.vanillaGFX);
  if (QvGame_RegisterCompiledCode != nullptr) QvGame_RegisterCompiledCode();

  // The start-up sequence, each step logged before it runs.
  bool loaded = RunnerLoadGame();
  if (loaded) Core_GeneralLog()->Output("Get Resolution\n");
  loaded = loaded && Code_Load();
  if (loaded) LoadSave_RemoveStaleTemporaries();  // the save area is known once the header is
  bool windowOpen = false;
  if (loaded) {
    Runner_ConnectLoadedData();
    // The texture pages decode on worker threads while the window and its device are made: each
    // takes a good part of the start.
    TexturePages_StartDecoding();
    windowOpen = OpenGameWindow(GameData_Header());
    loaded = windowOpen;
  }
  if (loaded) {
    Runner_StartServices();
    Core_GeneralLog()->Output("Do The Work\n");
  }
  loaded = loaded && LoadGameData();
  if (loaded && QvGame_CheckCompiledNames != nullptr) loaded = QvGame_CheckCompiledNames();
  if (loaded) Core_GeneralLog()->Output("PrepareGame()\n");
  loaded = loaded && PrepareGameResources();
  if (loaded) GameData_LoadFinished();
  int code = 0;
  if (loaded && !InputScript_Load()) {
    code = 1;  // a test that scripts its input cannot go on without it
  } else if (loaded) {
    const GameHeader& h = GameData_Header();
    Core_GeneralLog()->Output("Game data loaded: %s, version %d, %u bytes, %d rooms in order\n",
                         h.gameName.c_str(), h.version, GameData_ImageSize(),
                         static_cast<int>(h.roomOrder.size()));
    Runner_CheckWiring();
    code = RunGame();
  } else {
    Core_GeneralLog()->Output("Failed to load the game\n");
    Core_ErrorLog()->Output("Failed to load the game\n");
    // One plain line where a person looks first; the log above has the details.
    const std::string& why = GameData_LoadProblem();
    platform::Console_Error("quorvex: %s\n", why.empty() ? "the game could not be loaded (the log above says why)" : why.c_str());
    // A fatal error while the game was prepared (code that does not compile) ends it as one.
    code = Run_ExitCode() != 0 ? Run_ExitCode() : 1;
  }
  if (windowOpen) CloseGameWindow();
  Sound_Quit();  // stream threads read sound data inside the game data: stop them first
  GameData_Release();
  Runner_Disconnect();
  Core_Shutdown();
  return code;
}
