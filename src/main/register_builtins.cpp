// The fixed order in which the built-in families are registered. The position of a built-in in
// the table is its function id, so the order is part of the game-data contract. Families that
// are not built yet register nothing under their label. Each built-in's argument names and result
// are in builtin_signatures.txt beside this file; qvref checks that table against the registrations.
#include "audio/sound_builtins.h"
#include "core/console.h"
#include "core/registration_table.h"
#include "lib/action_library.h"
#include "lib/buffer_builtins.h"
#include "lib/d3d_builtins.h"
#include "lib/dialog_builtins.h"
#include "lib/ds_builtins.h"
#include "lib/file_builtins.h"
#include "lib/graphics_builtins.h"
#include "lib/highscore.h"
#include "lib/maths_builtins.h"
#include "lib/misc_builtins.h"
#include "lib/mplay_stubs.h"
#include "lib/platform_services.h"
#include "lib/resource_builtins.h"
#include "lib/vertex_builtins.h"
#include "lib/shader_builtins.h"
#include "main/runner_wiring.h"
#include "net/net_builtins.h"
#include "world/room_requests.h"
#include "services/gamepad.h"
#include "services/store_builtins.h"
#include "world/input_builtins.h"
#include "world/sprite_draw_builtins.h"
#include "world/window_builtins.h"
#include "world/particles.h"
#include "world/physics_module.h"

namespace {

// Drawing, surfaces and tiles, sprite drawing, then the window and display built-ins.
void InitGraphicFamily() {
  InitGraphicsFunctions();
  InitSpriteDrawFunctions();
  InitWindowFunctions();
}

// Buffers, then vertex buffers.
void InitBufferFamily() {
  InitBufferFunctions();
  InitVertexBufferFunctions();
}

// The dialogs, splash and highscore built-ins, then keyboard, mouse and joystick.
void InitInteractionFamily() {
  InitInteractionDialogFunctions();
  InitInputFunctions();
}

// Shaders, then vertex formats, then the store platform's family.
void InitShaderFamily() {
  InitShaderFunctions();
  InitVertexFormatFunctions();
  InitSteamFunctions();
}

// The platform services, then the Windows 8 stubs.
void InitNimbicFamily() {
  InitNimbicFunctions();
  InitWin8Functions();
}

struct Family {
  const char* label;
  void (*registrar)();
};

// Mathematics registers the string family at its own place inside it.
QV_REGISTRATION_TABLE constexpr Family kFamilies[] = {
    {"HighScore..", Score_Load}, {"Game..", InitGameFunctions}, {"Math..", InitMathFunctions},
    {"Graphic..", InitGraphicFamily}, {"Action..", InitActionFunctions}, {"File..", InitFileFunctions},
    {"Resource..", Function_Resource_Init}, {"Interaction..", InitInteractionFamily}, {"3D..", InitD3DFunctions},
    {"Particle..", InitParticleFunctions}, {"Misc..", InitMiscFunctions}, {"DS..", InitDsFunctions},
    {"Sound..", InitSoundFunctions}, {"DPlay..", InitMPlayFunctions}, {"Physics..", InitPhysicsFunctions},
    {"Gamepad..", InitGamepadFunctions}, {"Buffers..", InitBufferFamily},
    {"Networking..", InitNetworkFunctions}, {"Shaders..", InitShaderFamily}, {"Nimbic..", InitNimbicFamily},
};

}  // namespace

void InitQVSFunctions() {
  for (const Family& f : kFamilies) {
    Core_GeneralLog()->Output("%s", f.label);
    if (f.registrar != nullptr) f.registrar();
  }
  Core_GeneralLog()->Output("Fini\n");
}
