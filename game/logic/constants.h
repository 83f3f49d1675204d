// The game's named values: key codes, weapons, movement, packet commands and ports, and the
// indices of the objects, rooms, sprites, sounds and backgrounds of the game data (its order is
// the contract between the data and this code).
#pragma once

#include <cstdint>

namespace game {

// Key codes of the game; also the user events the host raises on a player (4 to 7 one-shot).
constexpr int32_t KEY_W = 0;                  // jump
constexpr int32_t KEY_A = 1;                  // left
constexpr int32_t KEY_S = 2;                  // crouch
constexpr int32_t KEY_D = 3;                  // right
constexpr int32_t KEY_GLOB_LEFT_PRESSED = 4;  // attack
constexpr int32_t KEY_MOUSEWHEEL_UP = 5;      // next weapon
constexpr int32_t KEY_MOUSEWHEEL_DOWN = 6;    // previous weapon
constexpr int32_t KEY_SPACEBAR = 7;           // interact
constexpr int32_t KEY_SHIFT = 8;              // run

// Weapons.
constexpr int32_t KNIFE = 1;
constexpr int32_t AXE = 2;

// Movement, in pixels per step or per movement call.
constexpr int32_t MaxJumpSpeed = -20;       // vertical speed at the start of a jump
constexpr int32_t PlayerSpeedRunning = 13;
constexpr int32_t PlayerSpeed = 10;
constexpr int32_t CONST_INCREMENT = 2;      // step of the floor following
constexpr int32_t CONST_SLOPE = 100;        // highest step that walking climbs

// Packet commands; CMD_LOBBY and CMD_GAME are also the values of gameState.
constexpr int32_t CMD_LOBBY = 0;
constexpr int32_t CMD_GAME = 1;
// Sub-commands of CMD_GAME.
constexpr int32_t CMD_GAME_START = 2;
constexpr int32_t CMD_GAME_DATA = 3;
constexpr int32_t CMD_KEY = 4;
constexpr int32_t CMD_TRAP_ACTIVATION = 5;
constexpr int32_t CMD_GAME_OVER = 6;

constexpr int32_t MAX_PLAYERS = 10;  // the server's client limit; no announcement at 10 players
constexpr int32_t PORT_BROADCAST = 19051;  // UDP, host announcements
constexpr int32_t PORT_PLAY = 19050;       // TCP, the game

// Objects by index.
enum Object : int32_t {
  objNetworkController = 0, objServerTable, objServerSelectController, btnDirectConnect,
  btnStartGame, btnShowIP, objServerPlayerList, btnReadyUp, btnRefreshLobby, objInfo,
  objMainMenuController, btnBrowseServers, btnStartServer, objBackground, objHelp, objPlayer,
  objHouse, objOtherPlayer, objRm0, objRm1, objRm2, objRm3, objRm4, objRm5, objRm6, objRm7,
  objRm8, objRm9, objRm10, objRm11, objRm12, objRm13, objRm14, objRm15, objRm16, objRm17, objRm18,
  objRm19, objRm20, objRm21, objRm22, objRm23, objRm24, objRm25, objRm26, objRm27, objRm28,
  objRm29, objRm30, objRm31, objRm32, objRmParent, objDoor, objController, objRender, objGui,
  objChandTrap, objFireAxe, objBlood, objTimer, objSound, objMusic, objHelpNextBtn, objHelpScreen,
  objHelpBackBtn, objHelpMainMenuBtn, objMessage, objSpawn, objRestart, objLogo,
};

// Rooms by index, in the order of the room list.
enum Room : int32_t {
  init = 0, MainMenu, helproom, serverBrowser, serverLobby, TraitorLose, TraitorWin, rmGame,
};

// Sprites by index.
enum Sprite : int32_t {
  sprFatalFront = 0, sprPlayerKnifeAttack, sprPlayerAxeAttack, sprPlayerIdle, sprPlayerRunning,
  sprDamageFront, sprFatalBack, sprDamageBack, sprPlayerCrouch, sprPlayerJump, sprTraitor,
  sprInnocent, sprTimer, sprRm1, sprRm2, sprRm3, sprRm4, sprRm5, sprRm6, sprRm7, sprRm8, sprRm9,
  sprRm10, sprRm11, sprRm12, sprRm13, sprRm14, sprRm15, sprRm16, sprRm17, sprRm18, sprRm19,
  sprRm20, sprRm21, sprRm22, sprRm23, sprRm24, sprRm25, sprRm26, sprRm27, sprRm28, sprRm29,
  sprRm30, sprRm31, sprRm32, sprAxe, sprKnife, sprHolder, sprHouse, sprHouseMask, sprView,
  sprDoor, sprServerTable, sprRefreshLobby, sprDirectConnect, sprUnready, sprStartGame, sprShowIP,
  sprReadyUp, sprInfo, sprStartServer, sprBrowseServer, sprBackground, sprhelp, sprChand,
  sprhelpnext, sprhelpscreen, sprhelpback, sprhelpmainmenu, sprLogo, sprFireAxe, sprSound,
  sprMusic,
};

// Sounds by index.
enum Sound : int32_t {
  sndAxe1 = 0, sndAxe2, sndAxe3, sndAxe4, sndAxe5, sndMusic1, sndMusic2, sndMusic3, sndScream1,
  sndScream2, sndScream3,
};

// Backgrounds by index.
enum Background : int32_t {
  background0 = 0, background1, background2,
};

}  // namespace game
