// The runner's entry point: reads the command line, starts the core, finds and loads the game
// data (embedded in the executable, named by "-game", or "data.win" beside the executable) and
// shuts down. A file that cannot be loaded ends the run with "Failed to load the game".
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/audio_system.h"
#include "audio/sound_hardware.h"
#include "core/console.h"
#include "core/core_startup.h"
#include "data/file_sandbox.h"
#include "data/game_data.h"
#include "data/game_prepare.h"
#include "main/dialog_wiring.h"
#include "data/dll_table.h"
#include "main/runner_wiring.h"
#include "core/clock.h"
#include "gfx/graphics_startup.h"
#include "platform/test_seams.h"
#include "platform/window.h"
#include "world/particles.h"
#include "world/run_main.h"
#include "world/io_input.h"

// Game data linked into the executable (an .incbin object) defines this pair; a plain runner
// leaves them undefined, and then they read as null.
extern "C" {
extern const unsigned char qv_embedded_data[] __attribute__((weak));
extern const uint32_t qv_embedded_data_size __attribute__((weak));
}

namespace {

struct CommandLine {
  std::string game;
  std::string output;
  std::string debugOutput;
  bool inAWindow = false;
  bool steam = false;
  bool oldExec = false;
  bool noErrors = false;
  bool noAudio = false;
  std::string record, playback;  // input recording file, "-record" / "-playback"
};

// Options with a value take the next argument; unknown options are left for the world layer.
CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine c;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 < argc) *out = argv[++i];
    };
    if (a == "-game") value(&c.game);
    else if (a == "-output") value(&c.output);
    else if (a == "-debugoutput") value(&c.debugOutput);
    else if (a == "-inawindow") c.inAWindow = true;
    else if (a == "-steam") c.steam = true;
    else if (a == "-oldexec") c.oldExec = true;
    else if (a == "-noerrors") c.noErrors = true;
    else if (a == "-noaudio") c.noAudio = true;
    else if (a == "-ext") DLL_SetCallsDisabled(true);  // every outside-library call yields 0
    else if (a == "-record") value(&c.record);
    else if (a == "-playback") value(&c.playback);
  }
  return c;
}

std::string ExecutableFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  buf[n] = '\0';
  std::string path = buf;
  size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Opens the window, starts the game in its first room and runs frames until the game ends,
// the window is closed or "QV_STOP_AFTER_FRAMES" frames have run. The exit code is 0 after a
// normal end and 1 after a fatal error.
int RunGame(const GameHeader& header) {
  g_GeneralLog->Output("Create Window\n");
  g_GeneralLog->Output("Init Graphics\n");
  if (!GR_Startup_OpenWindow(header.windowWidth, header.windowHeight, header.infoFlags,
                             Header_Caption(header))) {
    g_ErrorLog->Output("Failed to open the game window\n");
    return 1;
  }
  Particle_CreateShapeTextures();
  g_GeneralLog->Output("IO Init\n");
  IO_Init();
  Dialogs_AttachToWindow(Header_Caption(header));
  const TestSeams& seams = TestSeams_Get();
  g_GeneralLog->Output("Run_Start\n");
  Run_Start();
  Run_MainLoop(seams.stopAfterFrames);
  StateDump_Capture();
  Run_Finish();
  if (!seams.stateDump.empty() && !StateDump_Write(seams.stateDump))
    g_ErrorLog->Output("Failed to write the state dump %s\n", seams.stateDump.c_str());
  Dialogs_DetachFromWindow();
  IO_End();
  GR_Startup_Close();
  return Run_ExitCode();
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine cmd = ParseCommandLine(argc, argv);
  Core_Init();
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
    std::string beside = ExecutableFolder() + "data.win";
    if (IsFile(beside)) LoadSave_SetGameDataPath(beside.c_str());
  }

  RunnerOptions options;
  options.treeInterpreter = cmd.oldExec;
  options.noErrorDialogs = cmd.noErrors;
  Runner_Connect(options);
  Run_EarlyInitWiring();
  bool loaded = RunnerLoadGame() && Code_Load();
  if (loaded) Runner_ConnectLoadedData();
  loaded = loaded && LoadGameData() && PrepareGameResources();
  int code = 0;
  if (loaded) {
    const GameHeader& h = GameData_Header();
    g_GeneralLog->Output("Game data loaded: %s, version %d, %u bytes, %d rooms in order\n",
                         h.gameName.c_str(), h.version, GameData_ImageSize(),
                         static_cast<int>(h.roomOrder.size()));
    code = RunGame(h);
    Sound_Quit();  // stream threads read sound data inside the game data: stop them first
  } else {
    g_GeneralLog->Output("Failed to load the game\n");
    g_ErrorLog->Output("Failed to load the game\n");
    code = 1;
  }
  GameData_Release();
  Runner_Disconnect();
  Core_Shutdown();
  return code;
}
